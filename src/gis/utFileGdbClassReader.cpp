/*
 * Hands out the layers of one dataset by name or number, closing and reopening it on the way to
 * keep the count of open files bounded. The constructor opens it once and records the layer names;
 * lookups work on that record, so they hold across reopenings. Layer closes the dataset when its
 * quota is used up, Dataset opens it again on demand, and Open starts a new quota. The two free
 * functions recover a scale and frame names from rows and class names alone.
 */
#include "gis/utFileGdbClassReader.h"

#include <cpl_string.h>
#include <ogrsf_frmts.h>

#include <QDir>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "common/utError.h"
#include "common/utOpenFiles.h"
#include "gis/utFileGdbCatalogueCache.h"
#include "gis/utPostgisConnection.h"

namespace tessaro {

namespace {

// Left to everything else the process opens meanwhile: fonts, the databases of PROJ and QGIS, pipes.
constexpr int kReservedFiles = 64;
// A class read from start to end holds its table and its offsets (measured: 6,006 files for 3,000
// classes); its index files are opened only for filtered reads.
constexpr int kFilesPerClass = 2;
constexpr int kFewestLayersPerOpen = 8;

}  // namespace

double ReferenceScaleOfRows(OGRLayer& layer) {
  const int field = layer.GetLayerDefn()->GetFieldIndex("ReferenceScale");
  if (field < 0) return 0;
  layer.ResetReading();
  double scale = 0;
  // Every row of a frame's texts carries the same scale: the first one that has it answers.
  for (OGRFeature* feature = layer.GetNextFeature(); feature && scale <= 0; feature = layer.GetNextFeature()) {
    // A null, zero or negative value lets the search go on. NaN ends it, since NaN <= 0 is false,
    // and the return line turns it into 0.
    if (feature->IsFieldSetAndNotNull(field)) scale = feature->GetFieldAsDouble(field);
    OGRFeature::DestroyFeature(feature);
  }
  layer.ResetReading();
  return std::isfinite(scale) && scale > 0 ? scale : 0;
}

QStringList RootFrameBases(const QStringList& rootClassNames) {
  QSet<QString> polygons, texts;
  for (const QString& name : rootClassNames) {
    if (name.startsWith(QLatin1String("p_"), Qt::CaseInsensitive)) polygons.insert(name.mid(2).toUpper());
    if (name.startsWith(QLatin1String("a_"), Qt::CaseInsensitive)) texts.insert(name.mid(2).toUpper());
  }
  QStringList bases;
  for (const QString& name : rootClassNames) {
    const QString key = name.mid(2).toUpper();
    // With L_ab, P_AB and a_Ab the key is AB throughout and the base is ab. The size test drops a
    // class named just L_, whose key would be empty.
    if (name.size() > 2 && name.startsWith(QLatin1String("L_"), Qt::CaseInsensitive) && polygons.contains(key) &&
        texts.contains(key))
      bases << name.mid(2);
  }
  return bases;
}

TFileGdbClassReader::TFileGdbClassReader(const QString& path, const QStringList& options)
    : mPath(path), mOptions(options) {
  if (!Open()) return;
  for (int i = 0; i < mDataset->GetLayerCount(); ++i) {
    OGRLayer* layer = mDataset->GetLayer(i);
    const QString name = layer ? QString::fromUtf8(layer->GetName()) : QString();
    // A layer GDAL does not return still takes a place, as an empty name, so that a position in
    // mNames stays GDAL's layer number.
    mNames << name;
    // Of names differing only in case the first keeps the key; the others can be reached by number
    // only.
    if (!name.isEmpty() && !mIndexOfKey.contains(name.toUpper())) mIndexOfKey.insert(name.toUpper(), i);
  }
}

TFileGdbClassReader::~TFileGdbClassReader() {
  // The dataset is closed in this body because the member's own destruction comes after it, when
  // the guard is already gone.
  const TFileGdbReverseCloses reverse;
  mDataset.reset();
}

bool TFileGdbClassReader::Open() {
  {
    // The old dataset is closed before the new one opens, so their files do not add up; the block
    // ends the guard before the opening.
    const TFileGdbReverseCloses reverse;
    mDataset.reset();
  }
  CPLStringList options;
  for (const QString& option : mOptions) options.AddString(option.toUtf8().constData());
  // A series output in PostgreSQL has the same classes and registry, read through GDAL's driver of it.
  const bool database = IsPostgresConnection(mPath);
  const char* const drivers[] = {database ? "PostgreSQL" : "OpenFileGDB", nullptr};
  const std::string source = database ? GdalPostgisConnection(mPath).toUtf8().toStdString() : CachedFileGdbPath(mPath);
  mDataset.reset(GDALDataset::FromHandle(
      GDALOpenEx(source.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, options.List(), nullptr)));
  mHandedOut.clear();
  // 1,000 spare files give 500 layers; 10 would give 5, which is raised to 8.
  mLayersPerOpen = std::max<long long>(kFewestLayersPerOpen, SpareFileCount(kReservedFiles) / kFilesPerClass);
  return mDataset != nullptr;
}

QString TFileGdbClassReader::StoredName(const QString& name) const {
  const auto it = mIndexOfKey.constFind(name.toUpper());
  return it == mIndexOfKey.constEnd() ? QString() : mNames.at(*it);
}

OGRLayer* TFileGdbClassReader::Layer(const QString& name) {
  const auto it = mIndexOfKey.constFind(name.toUpper());
  return it == mIndexOfKey.constEnd() ? nullptr : Layer(*it);
}

GDALDataset* TFileGdbClassReader::Dataset() {
  if (!mDataset && !Open())
    throw TessaroError(QStringLiteral("不能再次打开地理数据库%1：%2")
                           .arg(MaskPassword(QDir::toNativeSeparators(mPath)),
                                MaskPassword(WithoutCachePrefix(QString::fromUtf8(CPLGetLastErrorMsg())))));
  return mDataset.get();
}

OGRLayer* TFileGdbClassReader::Layer(int index) {
  if (index < 0 || index >= mNames.size()) return nullptr;
  // With a quota of 8, the ninth different layer closes the dataset, while one of the eight asked
  // for again does not.
  if (mDataset && !mHandedOut.contains(index) && mHandedOut.size() >= mLayersPerOpen) mDataset.reset();
  GDALDataset* dataset = Dataset();
  // Recorded after Dataset(), as a reopening there clears the set. The number dates from the first
  // opening, so a reopened dataset must list its layers in the same order.
  mHandedOut.insert(index);
  return dataset->GetLayer(index);
}

}  // namespace tessaro
