/*
 * Recognises a geodatabase of the series layout and reads its registry tables back into records.
 * IsFileGdbSeriesPath opens a path just long enough to ask IsFileGdbSeries, which looks for the
 * layout row; ReadFileGdbSeriesRegistry takes an open dataset and joins each class to the system
 * of its dataset. A dataset passed in stays the caller's to close, but the reading position of its
 * registry tables is lost.
 */
#include "gis/utFileGdbSeries.h"

#include <ogrsf_frmts.h>

#include <QFileInfo>
#include <QHash>
#include <memory>

namespace tessaro {

// ReadFileGdbSeriesRegistry compares with the same words and takes an unknown one for lines, so
// both must change together.
const char* FileGdbSeriesKindName(TSeriesRole role) {
  return role == TSeriesRole::Texts ? "texts" : role == TSeriesRole::Polygons ? "polygons" : "lines";
}

bool IsFileGdbSeries(GDALDataset& ds) {
  OGRLayer* output = ds.GetLayerByName(kFileGdbOutputTable);
  if (!output) return false;
  output->ResetReading();
  bool series = false;
  // The loop runs to the end: with several layout rows the last one decides.
  for (std::unique_ptr<OGRFeature> row{output->GetNextFeature()}; row; row.reset(output->GetNextFeature()))
    if (QString::fromUtf8(row->GetFieldAsString("name")) == QLatin1String("layout"))
      series = OutputLayoutOfName(QString::fromUtf8(row->GetFieldAsString("value"))) == TOutputLayout::Series;
  return series;
}

bool IsFileGdbSeriesPath(const QString& path) {
  if (!QFileInfo(path).isDir()) return false;
  // A failed opening is an ordinary no here, so it prints nothing and the caller's GDAL error
  // state is put back.
  CPLErrorStateBackuper keepState;
  CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
  const char* drivers[] = {"OpenFileGDB", nullptr};
  GDALDataset* ds = GDALDataset::FromHandle(
      GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr));
  const bool series = ds && IsFileGdbSeries(*ds);
  if (ds) GDALClose(ds);
  return series;
}

QString FileGdbSeriesRowCondition(const QString& datasetName) {
  QString quoted = datasetName;
  quoted.replace(QLatin1Char('\''), QLatin1String("''"));
  // O'Brien is written as 'O''Brien'. One arg call fills in both values in a single pass, so a %1
  // within a name stays as it is.
  return QStringLiteral("%1 = '%2'").arg(kSeriesDatasetColumn, quoted);
}

// Rows are appended to what the vectors already hold. False comes only from a missing table,
// before anything is appended.
bool ReadFileGdbSeriesRegistry(GDALDataset& ds, std::vector<TFileGdbSeriesDataset>& datasets,
                               std::vector<TSeriesClass>& classes, std::vector<double>* scales) {
  OGRLayer* datasetTable = ds.GetLayerByName(kFileGdbDatasetTable);
  OGRLayer* classTable = ds.GetLayerByName(kFileGdbClassTable);
  if (!datasetTable || !classTable) return false;
  QHash<QString, int> srsOfDataset;  // by upper-case name
  datasetTable->ResetReading();
  for (std::unique_ptr<OGRFeature> row{datasetTable->GetNextFeature()}; row;
       row.reset(datasetTable->GetNextFeature())) {
    TFileGdbSeriesDataset dataset{QString::fromUtf8(row->GetFieldAsString("name")), row->GetFieldAsInteger("srs_id")};
    srsOfDataset.insert(dataset.name.toUpper(), dataset.srsId);
    datasets.push_back(dataset);
  }
  classTable->ResetReading();
  for (std::unique_ptr<OGRFeature> row{classTable->GetNextFeature()}; row; row.reset(classTable->GetNextFeature())) {
    TSeriesClass cls;
    cls.className = QString::fromUtf8(row->GetFieldAsString("name"));
    cls.dataset = QString::fromUtf8(row->GetFieldAsString("dataset"));
    const QString kind = QString::fromUtf8(row->GetFieldAsString("kind"));
    cls.role = kind == QLatin1String("texts")      ? TSeriesRole::Texts
               : kind == QLatin1String("polygons") ? TSeriesRole::Polygons
                                                   : TSeriesRole::Lines;
    auto srs = srsOfDataset.constFind(cls.dataset.toUpper());
    if (srs == srsOfDataset.constEnd()) continue;  // a class whose dataset was discarded
    cls.srsId = *srs;
    classes.push_back(cls);
    // Placed after the skip above so that scales grows with classes: when both start empty,
    // scales[i] belongs to classes[i], which LoadSeriesNames relies on.
    if (scales) scales->push_back(row->GetFieldAsDouble("reference_scale"));
  }
  return true;
}

}  // namespace tessaro
