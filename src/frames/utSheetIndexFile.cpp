#include "frames/utSheetIndexFile.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "common/utError.h"
#include "common/utUserInterface.h"
#include "geodesy/utlbxy.h"
#include "gis/utCoordSys.h"
#include "gis/utGISRuntime.h"

namespace tessaro {

namespace {

constexpr double kFirstCentralMeridian = 75.0;
constexpr double kLastCentralMeridian = 135.0;
constexpr long long kProgressBlock = 1000;

//! Files of a shapefile that this writer makes, and stale ones (indexes, old projection files) that
//! must not survive a replaced file.
const char* const kWrittenShapefileParts[] = {".shp", ".shx", ".dbf", ".prj", ".cpg"};
const char* const kStaleShapefileParts[] = {".qix", ".sbn", ".sbx", ".fix", ".qpj"};

bool IsShapefilePath(const QString& path) {
  return path.endsWith(QLatin1String(".shp"), Qt::CaseInsensitive);
}

bool IsGeoPackagePath(const QString& path) {
  return path.endsWith(QLatin1String(".gpkg"), Qt::CaseInsensitive);
}

//! \a path without its 4- or 5-character extension.
QString Stem(const QString& path) {
  return path.left(path.size() - (IsShapefilePath(path) ? 4 : 5));
}

//! The files of the output at \a path: the shapefile's parts (with the case of its ".shp") or the one
//! GeoPackage.
QStringList OutputFiles(const QString& path, bool withStaleParts) {
  if (!IsShapefilePath(path)) return {path};
  const bool upper = path.endsWith(QLatin1String(".SHP"));
  QStringList files;
  auto add = [&](const char* suffix) {
    const QString s = QString::fromLatin1(suffix);
    files << Stem(path) + (upper ? s.toUpper() : s);
  };
  for (const char* suffix : kWrittenShapefileParts) add(suffix);
  if (withStaleParts)
    for (const char* suffix : kStaleShapefileParts) add(suffix);
  return files;
}

QString Degrees(double value) {
  return QString::number(value, 'g', 15);
}

//! Removes the temporary files of a run that did not complete.
class TTemporaryOutput {
 public:
  explicit TTemporaryOutput(const QString& path) : mPath(path) {}
  ~TTemporaryOutput() {
    if (mKeep) return;
    for (const QString& file : OutputFiles(mPath, false)) QFile::remove(file);
    // SQLite's side files, should GDAL have left them after a failure.
    QFile::remove(mPath + QStringLiteral("-journal"));
    QFile::remove(mPath + QStringLiteral("-wal"));
    QFile::remove(mPath + QStringLiteral("-shm"));
  }
  TTemporaryOutput(const TTemporaryOutput&) = delete;
  TTemporaryOutput& operator=(const TTemporaryOutput&) = delete;

  const QString& Path() const { return mPath; }
  void Keep() { mKeep = true; }

 private:
  QString mPath;
  bool mKeep = false;
};

struct TDatasetCloser {
  void operator()(GDALDataset* ds) const { GDALClose(ds); }
};
using DatasetPtr = std::unique_ptr<GDALDataset, TDatasetCloser>;

//! A hidden name beside \a path, with its extension in lower case (GDAL names a shapefile's parts so).
QString TemporaryPathBeside(const QString& path) {
  const QFileInfo info(path);
  const QString extension = IsShapefilePath(path) ? QStringLiteral(".shp") : QStringLiteral(".gpkg");
  const QString name = QStringLiteral(".%1.tmp%2-%3")
                           .arg(info.completeBaseName())
                           .arg(QCoreApplication::applicationPid())
                           .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
  return info.absoluteDir().filePath(name + extension);
}

void AddStringField(OGRLayer& layer, const char* name, int width) {
  OGRFieldDefn field(name, OFTString);
  field.SetWidth(width);
  ResetRuntimeError();
  if (layer.CreateField(&field) != OGRERR_NONE)
    RaiseRuntimeError(QStringLiteral("无法建立字段%1").arg(QString::fromLatin1(name)));
}

//! The sheet's ring through its south-west, north-west, north-east and south-east corners.
OGRPolygon SheetPolygon(const TIndexedSheet& sheet, const TSheetIndexRequest& request, double centralMeridian) {
  const double lon[4] = {sheet.Extent.West, sheet.Extent.West, sheet.East, sheet.East};
  const double lat[4] = {sheet.Extent.South, sheet.North, sheet.North, sheet.Extent.South};
  const TGaussProjection projection(request.Datum, request.ThreeDegreeZones ? TZoneWidth::Three : TZoneWidth::Six,
                                    centralMeridian, request.AddZoneNumber);
  OGRLinearRing ring;
  for (int k = 0; k < 4; ++k) {
    if (request.Plane) {
      double northing = 0.0, easting = 0.0;
      projection.Forward(lat[k], lon[k], northing, easting);
      ring.addPoint(easting, northing);
    } else {
      ring.addPoint(lon[k], lat[k]);
    }
  }
  ring.closeRings();
  OGRPolygon polygon;
  polygon.addRing(&ring);
  return polygon;
}

//! Writes to \a path; messages name \a shownPath, the file the operator asked for.
void WriteSheets(const QString& path, const QString& shownPath, const QString& layerName, const TSheetRange& range,
                 const TSheetIndexRequest& request, const TSheetIndexSystem& system) {
  const bool shapefile = IsShapefilePath(path);
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(shapefile ? "ESRI Shapefile" : "GPKG");
  if (!driver) throw TessaroError(QStringLiteral("GDAL 没有 %1 驱动").arg(shapefile ? "ESRI Shapefile" : "GPKG"));
  ResetRuntimeError();
  DatasetPtr ds(driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
  if (!ds) RaiseRuntimeError(QStringLiteral("无法建立文件%1").arg(shownPath));

  OGRSpatialReference srs;
  if (srs.importFromEPSG(system.Epsg) != OGRERR_NONE)
    RaiseRuntimeError(QStringLiteral("无法建立坐标系统 EPSG:%1").arg(system.Epsg));
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);

  CPLStringList options;
  if (shapefile) options.SetNameValue("ENCODING", "UTF-8");
  ResetRuntimeError();
  OGRLayer* layer = ds->CreateLayer(layerName.toUtf8().constData(), &srs, wkbPolygon, options.List());
  if (!layer) RaiseRuntimeError(QStringLiteral("无法在%1中建立图层").arg(shownPath));
  AddStringField(*layer, "NAME", range.ScaleIndex == 0 ? 3 : SheetNumberLength(range.ScaleIndex));
  // The large scales have no old numbers: their OLDNAME stays empty.
  AddStringField(*layer, "OLDNAME", std::max(1, OldNumberMaxLength(range.ScaleIndex)));
  const int nameIndex = layer->GetLayerDefn()->GetFieldIndex("NAME");
  const int oldNameIndex = layer->GetLayerDefn()->GetFieldIndex("OLDNAME");

  if (!shapefile && ds->StartTransaction() != OGRERR_NONE)
    RaiseRuntimeError(QStringLiteral("无法在%1中开始事务").arg(shownPath));
  const long long count = range.Count();
  TProgressScope progress(int(count), QStringLiteral("正在生成图幅索引"));
  for (long long k = 0; k < count; ++k) {
    const TIndexedSheet sheet = IndexedSheet(range, k);
    OGRFeature feature(layer->GetLayerDefn());
    feature.SetField(nameIndex, sheet.NewNumber.toUtf8().constData());
    feature.SetField(oldNameIndex, sheet.OldNumber.toUtf8().constData());
    const OGRPolygon polygon = SheetPolygon(sheet, request, system.CentralMeridian);
    feature.SetGeometry(&polygon);
    ResetRuntimeError();
    if (layer->CreateFeature(&feature) != OGRERR_NONE)
      RaiseRuntimeError(QStringLiteral("写入图幅%1失败").arg(sheet.NewNumber));
    const long long done = k + 1;
    if (done % kProgressBlock == 0 || done == count) {
      const long long step = done % kProgressBlock == 0 ? kProgressBlock : done % kProgressBlock;
      if (UserInterface().StepProgress(int(step)) && done < count)
        throw TessaroError(QStringLiteral("已取消, 没有生成图幅索引文件%1").arg(shownPath));
    }
  }
  ResetRuntimeError();
  if (!shapefile && ds->CommitTransaction() != OGRERR_NONE)
    RaiseRuntimeError(QStringLiteral("无法在%1中提交事务").arg(shownPath));
  // Closing writes the shapefile's headers and index; its failure must not pass for success.
  ResetRuntimeError();
  GDALClose(ds.release());
  if (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal)
    RaiseRuntimeError(QStringLiteral("写入%1失败").arg(shownPath));
}

void RemoveFiles(const QStringList& files) {
  for (const QString& file : files) {
    const QFileInfo info(file);
    if (!info.exists() && !info.isSymLink()) continue;
    if (info.isDir() || !QFile::remove(file)) throw TessaroError(QStringLiteral("文件%1已存在, 且无法删除").arg(file));
  }
}

}  // namespace

TSheetIndexSystem SheetIndexSystem(const TSheetIndexRequest& request) {
  TSheetIndexSystem system;
  if (!request.Plane) {
    system.Epsg = GeographicSystemCode(request.Datum);
    return system;
  }
  const double cm = request.CentralMeridian
                        ? *request.CentralMeridian
                        : CentralMeridianOf(request.ThreeDegreeZones, (request.Box.West + request.Box.East) / 2.0);
  if (!std::isfinite(cm)) throw TessaroError(QStringLiteral("中央经线必须是有限的数值"));
  if (cm < kFirstCentralMeridian || cm > kLastCentralMeridian)
    throw TessaroError(QStringLiteral("中央经线%1°没有对应的坐标系统: 只有东经75°至135°的中央经线有高斯-克吕格坐标系统")
                           .arg(Degrees(cm)));
  const int zone = ZoneOfMeridian(request.ThreeDegreeZones, cm);
  const double zoneMeridian = request.ThreeDegreeZones ? 3.0 * zone : 6.0 * zone - 3.0;
  if (cm != zoneMeridian)
    throw TessaroError(QStringLiteral("中央经线%1°不是%2度带的中央经线 (第%3带为%4°), 没有对应的坐标系统")
                           .arg(Degrees(cm))
                           .arg(request.ThreeDegreeZones ? 3 : 6)
                           .arg(zone)
                           .arg(Degrees(zoneMeridian)));
  system.Epsg = ProjectedSystemCode(request.Datum, zone, request.ThreeDegreeZones, request.AddZoneNumber);
  if (system.Epsg == 0) throw TessaroError(QStringLiteral("中央经线%1°没有对应的坐标系统").arg(Degrees(cm)));
  system.CentralMeridian = cm;
  return system;
}

bool SheetIndexFileExists(const QString& path) {
  const QStringList files = OutputFiles(path, false);
  const int checked = IsShapefilePath(path) ? 3 : 1;  // .shp, .shx, .dbf
  for (int i = 0; i < checked; ++i) {
    const QFileInfo info(files[i]);
    if (info.exists() || info.isSymLink()) return true;
  }
  return false;
}

TSheetIndexResult WriteSheetIndexFile(const QString& path, const TSheetIndexRequest& request) {
  if (!IsShapefilePath(path) && !IsGeoPackagePath(path))
    throw TessaroError(QStringLiteral("图幅索引文件只能是 .shp 或 .gpkg 文件: %1").arg(path));
  const QFileInfo target(path);
  if (target.completeBaseName().isEmpty()) throw TessaroError(QStringLiteral("文件名不能为空"));
  // Everything that can be refused is refused before the disk is touched.
  const TSheetRange range = SheetRangeOfBox(request.Box, request.ScaleIndex);
  const TSheetIndexSystem system = SheetIndexSystem(request);
  if (!target.absoluteDir().exists())
    throw TessaroError(QStringLiteral("目录%1不存在").arg(QDir::toNativeSeparators(target.absolutePath())));
  if (!request.Overwrite && SheetIndexFileExists(path))
    throw TessaroError(QStringLiteral("文件%1已存在, 没有覆盖").arg(path));

  TTemporaryOutput temporary(TemporaryPathBeside(target.absoluteFilePath()));
  WriteSheets(temporary.Path(), path, target.completeBaseName(), range, request, system);
  // A cancel that came while the last sheets were committed still keeps what was there before.
  if (UserInterface().StepProgress(0)) throw TessaroError(QStringLiteral("已取消, 没有生成图幅索引文件%1").arg(path));

  if (SheetIndexFileExists(path)) {
    if (!request.Overwrite) throw TessaroError(QStringLiteral("文件%1已存在, 没有覆盖").arg(path));
    RemoveFiles(OutputFiles(target.absoluteFilePath(), true));
  }
  const QStringList from = OutputFiles(temporary.Path(), false);
  const QStringList to = OutputFiles(target.absoluteFilePath(), false);
  for (const QString& file : from)
    if (!QFileInfo::exists(file))
      throw TessaroError(QStringLiteral("写入%1失败: 没有生成%2").arg(path, QFileInfo(file).suffix()));
  for (int i = 0; i < from.size(); ++i) {
    if (!QFile::rename(from[i], to[i])) {
      for (int j = 0; j < i; ++j) QFile::remove(to[j]);
      throw TessaroError(QStringLiteral("无法写入文件%1").arg(to[i]));
    }
  }
  temporary.Keep();

  TSheetIndexResult result;
  result.Path = path;
  result.Count = range.Count();
  result.ScaleDenominator = ScaleDenominator(request.ScaleIndex);
  result.Epsg = system.Epsg;
  return result;
}

}  // namespace tessaro
