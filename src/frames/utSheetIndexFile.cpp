/*
 * Writes rectangles of standard map sheets as polygons into a shapefile or GeoPackage, either for
 * a longitude/latitude box or for a plane grid limited by a box or by the areas of another file.
 * Both public writers take the same path: check the request, fill a temporary output beside the
 * target, then rename it into place. The dataset must be finished and closed before the rename,
 * and a guard object deletes the temporary files if an exception ends the run earlier. The two
 * writers share the helpers for datasets, layers, fields and file sets; they differ in how sheets,
 * numbers and coordinate systems are found.
 */
#include "frames/utSheetIndexFile.h"

#include <gdal_priv.h>
#include <ogr_api.h>
#include <ogrsf_frmts.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/utError.h"
#include "common/utUserInterface.h"
#include "geodesy/utlbxy.h"
#include "gis/utCoordSys.h"
#include "gis/utGISRuntime.h"

namespace tessaro {

namespace {

// Both limits are accepted values. 75 is the meridian of three-degree zone 25 and six-degree zone
// 13; 135 is that of zones 45 and 23.
constexpr double kFirstCentralMeridian = 75.0;
constexpr double kLastCentralMeridian = 135.0;
// Sheets handled between two calls to the user interface, and so also the longest wait before a
// cancel is noticed.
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
  // Expects a path already known to end in one of the two extensions: anything that is not a
  // shapefile path loses five characters.
  return path.left(path.size() - (IsShapefilePath(path) ? 4 : 5));
}

//! The files of the output at \a path: the shapefile's parts (with the case of its ".shp") or the one
//! GeoPackage.
QStringList OutputFiles(const QString& path, bool withStaleParts) {
  // The order of this list matters: PutInPlace pairs two lists by index, and SheetIndexFileExists
  // looks at the first three entries.
  if (!IsShapefilePath(path)) return {path};
  // An all-capital ".SHP" gives capital suffixes; any other spelling gives lower-case ones.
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

// Format 'g' drops trailing zeros, so a message shows 114 rather than 114.000, while 114.5 keeps
// its fraction.
QString Degrees(double value) {
  return QString::number(value, 'g', 15);
}

//! Removes the temporary files of a run that did not complete.
class TTemporaryOutput {
 public:
  // Takes the path before any file exists, so that a failure during creation is covered too.
  explicit TTemporaryOutput(const QString& path) : mPath(path) {}
  // Also runs while an exception unwinds. The writers hold their dataset in an inner scope, so it
  // is closed before these files are removed; files that do not exist are simply passed over.
  ~TTemporaryOutput() {
    if (mKeep) return;
    for (const QString& file : OutputFiles(mPath, false)) QFile::remove(file);
    // SQLite's side files, should GDAL have left them after a failure.
    QFile::remove(mPath + QStringLiteral("-journal"));
    QFile::remove(mPath + QStringLiteral("-wal"));
    QFile::remove(mPath + QStringLiteral("-shm"));
  }
  // A copy would delete the files when it went out of scope, while the first object still needed
  // them.
  TTemporaryOutput(const TTemporaryOutput&) = delete;
  TTemporaryOutput& operator=(const TTemporaryOutput&) = delete;

  const QString& Path() const { return mPath; }
  // To be called once the files have their final names; from then on the destructor does nothing.
  void Keep() { mKeep = true; }

 private:
  QString mPath;
  bool mKeep = false;
};

// Closes the dataset when an exception leaves a writer. The regular end goes through
// FinishIndexDataset, which looks at errors raised by closing.
struct TDatasetCloser {
  void operator()(GDALDataset* ds) const { GDALClose(ds); }
};
using DatasetPtr = std::unique_ptr<GDALDataset, TDatasetCloser>;

//! A hidden name beside \a path, with its extension in lower case (GDAL names a shapefile's parts so).
QString TemporaryPathBeside(const QString& path) {
  // The same directory as the target keeps the later rename within one folder. The process number
  // and eight random hexadecimal digits separate simultaneous runs: "Index.SHP" in process 1234
  // becomes something like ".Index.tmp1234-0a1b2c3d.shp".
  const QFileInfo info(path);
  const QString extension = IsShapefilePath(path) ? QStringLiteral(".shp") : QStringLiteral(".gpkg");
  const QString name = QStringLiteral(".%1.tmp%2-%3")
                           .arg(info.completeBaseName())
                           .arg(QCoreApplication::applicationPid())
                           .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
  return info.absoluteDir().filePath(name + extension);
}

// Call it before the first feature is made, since features take their fields from the layer
// definition. The name must be Latin-1, as the message converts it that way.
void AddStringField(OGRLayer& layer, const char* name, int width) {
  OGRFieldDefn field(name, OFTString);
  field.SetWidth(width);
  ResetRuntimeError();
  if (layer.CreateField(&field) != OGRERR_NONE)
    RaiseRuntimeError(QStringLiteral("无法建立字段%1").arg(QString::fromLatin1(name)));
}

//! The sheet's ring through its south-west, north-west, north-east and south-east corners.
OGRPolygon SheetPolygon(const TIndexedSheet& sheet, const TSheetIndexRequest& request, double centralMeridian) {
  // Read the two arrays together: index 0 is south-west, 1 north-west, 2 north-east, 3 south-east.
  // This runs clockwise, the direction shapefiles use for outer rings.
  const double lon[4] = {sheet.Extent.West, sheet.Extent.West, sheet.East, sheet.East};
  const double lat[4] = {sheet.Extent.South, sheet.North, sheet.North, sheet.Extent.South};
  // Built for geographic requests as well, where the central meridian is 0 and the projection is
  // not used.
  const TGaussProjection projection(request.Datum, request.ThreeDegreeZones ? TZoneWidth::Three : TZoneWidth::Six,
                                    centralMeridian, request.AddZoneNumber);
  OGRLinearRing ring;
  for (int k = 0; k < 4; ++k) {
    if (request.Plane) {
      double northing = 0.0, easting = 0.0;
      // Forward takes latitude first and gives northing first, whereas OGR points are x then y;
      // hence the exchanged order in the next call.
      projection.Forward(lat[k], lon[k], northing, easting);
      ring.addPoint(easting, northing);
    } else {
      ring.addPoint(lon[k], lat[k]);
    }
  }
  // Repeats the first corner, so the ring ends with five points.
  ring.closeRings();
  OGRPolygon polygon;
  // The polygon stores its own copy of the ring, so the local one may go out of scope.
  polygon.addRing(&ring);
  return polygon;
}

//! A new, empty shapefile or GeoPackage at \a path; messages name \a shownPath.
DatasetPtr CreateIndexDataset(const QString& path, const QString& shownPath) {
  // The extension alone selects the driver. The temporary path keeps the target's kind, so both
  // lead to the same driver.
  const bool shapefile = IsShapefilePath(path);
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(shapefile ? "ESRI Shapefile" : "GPKG");
  if (!driver) throw TessaroError(QStringLiteral("GDAL 没有 %1 驱动").arg(shapefile ? "ESRI Shapefile" : "GPKG"));
  ResetRuntimeError();
  // Zero size, zero bands and an unknown pixel type are GDAL's way of asking for a vector dataset.
  DatasetPtr ds(driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
  if (!ds) RaiseRuntimeError(QStringLiteral("无法建立文件%1").arg(shownPath));
  return ds;
}

//! The polygon layer of an index in the system \a epsg, in GIS axis order.
OGRLayer* CreatePolygonLayer(GDALDataset& ds, const QString& shownPath, const QString& layerName, int epsg,
                             bool shapefile) {
  OGRSpatialReference srs;
  if (srs.importFromEPSG(epsg) != OGRERR_NONE) RaiseRuntimeError(QStringLiteral("无法建立坐标系统 EPSG:%1").arg(epsg));
  // EPSG defines the geographic systems with latitude first. This setting tells GDAL that the
  // points carry longitude or easting first, as the polygon functions add them.
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  CPLStringList options;
  // Makes the driver store attribute text as UTF-8 and write the .cpg. GeoPackage text is UTF-8 by
  // definition and needs no option.
  if (shapefile) options.SetNameValue("ENCODING", "UTF-8");
  ResetRuntimeError();
  // The returned layer belongs to the dataset and becomes invalid when that is closed.
  OGRLayer* layer = ds.CreateLayer(layerName.toUtf8().constData(), &srs, wkbPolygon, options.List());
  if (!layer) RaiseRuntimeError(QStringLiteral("无法在%1中建立图层").arg(shownPath));
  return layer;
}

//! Commits a GeoPackage's transaction and closes the file.
void FinishIndexDataset(DatasetPtr ds, const QString& shownPath, bool shapefile) {
  // The dataset is taken by value, so it is closed even if the commit fails and raises.
  ResetRuntimeError();
  if (!shapefile && ds->CommitTransaction() != OGRERR_NONE)
    RaiseRuntimeError(QStringLiteral("无法在%1中提交事务").arg(shownPath));
  // Closing writes the shapefile's headers and index; its failure must not pass for success.
  ResetRuntimeError();
  // Ownership is released first; otherwise the deleter would close the same dataset a second time.
  GDALClose(ds.release());
  if (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal)
    RaiseRuntimeError(QStringLiteral("写入%1失败").arg(shownPath));
}

//! Writes to \a path; messages name \a shownPath, the file the operator asked for.
void WriteSheets(const QString& path, const QString& shownPath, const QString& layerName, const TSheetRange& range,
                 const TSheetIndexRequest& request, const TSheetIndexSystem& system) {
  const bool shapefile = IsShapefilePath(path);
  DatasetPtr ds = CreateIndexDataset(path, shownPath);
  OGRLayer* layer = CreatePolygonLayer(*ds, shownPath, layerName, system.Epsg, shapefile);
  // A 1:1,000,000 number such as J50 has three characters; for the other scales the length comes
  // from SheetNumberLength.
  AddStringField(*layer, "NAME", range.ScaleIndex == 0 ? 3 : SheetNumberLength(range.ScaleIndex));
  // The large scales have no old numbers: their OLDNAME stays empty.
  AddStringField(*layer, "OLDNAME", std::max(1, OldNumberMaxLength(range.ScaleIndex)));
  // Looked up once, after both fields exist, to save a search by name for every sheet.
  const int nameIndex = layer->GetLayerDefn()->GetFieldIndex("NAME");
  const int oldNameIndex = layer->GetLayerDefn()->GetFieldIndex("OLDNAME");

  // Starts after layer and fields are made and spans all the inserts; FinishIndexDataset commits
  // it.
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
    // SetGeometry copies the polygon, so the local one may be destroyed at the end of the pass.
    feature.SetGeometry(&polygon);
    ResetRuntimeError();
    if (layer->CreateFeature(&feature) != OGRERR_NONE)
      RaiseRuntimeError(QStringLiteral("写入图幅%1失败").arg(sheet.NewNumber));
    const long long done = k + 1;
    if (done % kProgressBlock == 0 || done == count) {
      // The steps add up to the count: 2500 sheets report 1000, 1000 and, at the last sheet, 500.
      const long long step = done % kProgressBlock == 0 ? kProgressBlock : done % kProgressBlock;
      // A cancel reported with the last sheet does not raise here; PutInPlace asks again before it
      // touches the target. An earlier one leaves through the exception, which closes the dataset
      // without a commit.
      if (UserInterface().StepProgress(int(step)) && done < count)
        throw TessaroError(QStringLiteral("已取消, 没有生成图幅索引文件%1").arg(shownPath));
    }
  }
  FinishIndexDataset(std::move(ds), shownPath, shapefile);
}

void RemoveFiles(const QStringList& files) {
  for (const QString& file : files) {
    const QFileInfo info(file);
    // exists() follows links and is false for a link whose target is gone. The second test finds
    // such a link, which would still occupy the name.
    if (!info.exists() && !info.isSymLink()) continue;
    // A directory of that name is refused, not removed.
    if (info.isDir() || !QFile::remove(file)) throw TessaroError(QStringLiteral("文件%1已存在, 且无法删除").arg(file));
  }
}

//! Moves the complete \a temporary output over \a path (replacing it only with \a overwrite).
void PutInPlace(TTemporaryOutput& temporary, const QString& path, bool overwrite) {
  // A cancel that came while the last sheets were committed still keeps what was there before.
  if (UserInterface().StepProgress(0)) throw TessaroError(QStringLiteral("已取消, 没有生成图幅索引文件%1").arg(path));
  // The target is looked at again because another program may have created it while the sheets
  // were being written.
  const QFileInfo target(path);
  if (SheetIndexFileExists(path)) {
    if (!overwrite) throw TessaroError(QStringLiteral("文件%1已存在, 没有覆盖").arg(path));
    // QFile::rename does not replace an existing file, so the old parts must go first, together
    // with indexes that describe the old contents.
    RemoveFiles(OutputFiles(target.absoluteFilePath(), true));
  }
  // Both lists have the same order and length, so entry i of one belongs to entry i of the other,
  // even when the target's suffixes are in capitals.
  const QStringList from = OutputFiles(temporary.Path(), false);
  const QStringList to = OutputFiles(target.absoluteFilePath(), false);
  for (const QString& file : from)
    if (!QFileInfo::exists(file))
      throw TessaroError(QStringLiteral("写入%1失败: 没有生成%2").arg(path, QFileInfo(file).suffix()));
  // If the rename of part i fails, the parts already moved are deleted under their new names;
  // those still under temporary names are left to the destructor.
  for (int i = 0; i < from.size(); ++i) {
    if (!QFile::rename(from[i], to[i])) {
      for (int j = 0; j < i; ++j) QFile::remove(to[j]);
      throw TessaroError(QStringLiteral("无法写入文件%1").arg(to[i]));
    }
  }
  temporary.Keep();
}

}  // namespace

// A geographic system returns early with the central meridian left at 0. For a plane system the
// checks run from the number itself to its zone and then to the code.
TSheetIndexSystem SheetIndexSystem(const TSheetIndexRequest& request) {
  TSheetIndexSystem system;
  if (!request.Plane) {
    system.Epsg = GeographicSystemCode(request.Datum);
    return system;
  }
  // A box from 113° to 115° has its centre at 114°, which is itself the central meridian of
  // three-degree zone 38.
  const double cm = request.CentralMeridian
                        ? *request.CentralMeridian
                        : CentralMeridianOf(request.ThreeDegreeZones, (request.Box.West + request.Box.East) / 2.0);
  // Must come before the range test: every comparison with NaN is false, so NaN would pass it.
  if (!std::isfinite(cm)) throw TessaroError(QStringLiteral("中央经线必须是有限的数值"));
  if (cm < kFirstCentralMeridian || cm > kLastCentralMeridian)
    throw TessaroError(QStringLiteral("中央经线%1°没有对应的坐标系统: 只有东经75°至135°的中央经线有高斯-克吕格坐标系统")
                           .arg(Degrees(cm)));
  const int zone = ZoneOfMeridian(request.ThreeDegreeZones, cm);
  // Three-degree zone 38 gives 3 × 38 = 114; six-degree zone 20 gives 6 × 20 - 3 = 117.
  const double zoneMeridian = request.ThreeDegreeZones ? 3.0 * zone : 6.0 * zone - 3.0;
  // Exact comparison works because zone meridians are whole numbers that a double holds exactly.
  // 115 is refused for three-degree zones, being no multiple of 3, and 114 for six-degree zones.
  if (cm != zoneMeridian)
    throw TessaroError(QStringLiteral("中央经线%1°不是%2度带的中央经线 (第%3带为%4°), 没有对应的坐标系统")
                           .arg(Degrees(cm))
                           .arg(request.ThreeDegreeZones ? 3 : 6)
                           .arg(zone)
                           .arg(Degrees(zoneMeridian)));
  system.Epsg = ProjectedSystemCode(request.Datum, zone, request.ThreeDegreeZones, request.AddZoneNumber);
  // Zero is the answer for a combination that has no code.
  if (system.Epsg == 0) throw TessaroError(QStringLiteral("中央经线%1°没有对应的坐标系统").arg(Degrees(cm)));
  system.CentralMeridian = cm;
  return system;
}

bool SheetIndexFileExists(const QString& path) {
  const QStringList files = OutputFiles(path, false);
  // A lone .prj or .cpg does not make the name count as taken.
  const int checked = IsShapefilePath(path) ? 3 : 1;  // .shp, .shx, .dbf
  for (int i = 0; i < checked; ++i) {
    const QFileInfo info(files[i]);
    // A link without a target counts as taken, matching the test in RemoveFiles.
    if (info.exists() || info.isSymLink()) return true;
  }
  return false;
}

TSheetIndexResult WriteSheetIndexFile(const QString& path, const TSheetIndexRequest& request) {
  if (!IsShapefilePath(path) && !IsGeoPackagePath(path))
    throw TessaroError(QStringLiteral("图幅索引文件只能是 .shp 或 .gpkg 文件: %1").arg(path));
  const QFileInfo target(path);
  // A path such as "dir/.shp" has a valid extension but nothing before it, and would leave the
  // layer without a name.
  if (target.completeBaseName().isEmpty()) throw TessaroError(QStringLiteral("文件名不能为空"));
  // Everything that can be refused is refused before the disk is touched.
  const TSheetRange range = SheetRangeOfBox(request.Box, request.ScaleIndex);
  const TSheetIndexSystem system = SheetIndexSystem(request);
  if (!target.absoluteDir().exists())
    throw TessaroError(QStringLiteral("目录%1不存在").arg(QDir::toNativeSeparators(target.absolutePath())));
  // An early answer that spares a long run; PutInPlace repeats the check at the end.
  if (!request.Overwrite && SheetIndexFileExists(path))
    throw TessaroError(QStringLiteral("文件%1已存在, 没有覆盖").arg(path));

  TTemporaryOutput temporary(TemporaryPathBeside(target.absoluteFilePath()));
  // The layer name comes from the target, since a GeoPackage keeps it inside the file, where a
  // later rename does not reach.
  WriteSheets(temporary.Path(), path, target.completeBaseName(), range, request, system);
  PutInPlace(temporary, path, request.Overwrite);

  TSheetIndexResult result;
  result.Path = path;
  // Equals the number of features, because WriteSheets writes one for every index of the range.
  result.Count = range.Count();
  result.ScaleDenominator = ScaleDenominator(request.ScaleIndex);
  result.Epsg = system.Epsg;
  return result;
}

// Sheet indexes of the plane grid.

namespace {

// Geometries made by GDAL are given back through its own factory, so that they are freed by the
// library that allocated them.
struct TGeometryDeleter {
  void operator()(OGRGeometry* geometry) const { OGRGeometryFactory::destroyGeometry(geometry); }
};
using GeometryPtr = std::unique_ptr<OGRGeometry, TGeometryDeleter>;

//! The union of the polygons of the first layer of a file, and the EPSG code of its system (0: none known).
struct TIndexAreas {
  GeometryPtr Union;
  int Epsg = 0;
};

// Tries three ways in turn: the authority already named, GDAL's own identification, then a search
// for matching systems. Zero means that none gave an EPSG code.
int EpsgOf(const OGRSpatialReference* layerSystem) {
  if (!layerSystem) return 0;
  // Works on a copy, because AutoIdentifyEPSG changes the object it is called on.
  OGRSpatialReference srs(*layerSystem);
  const char* authority = srs.GetAuthorityName(nullptr);
  if (!authority || !EQUAL(authority, "EPSG")) srs.AutoIdentifyEPSG();
  authority = srs.GetAuthorityName(nullptr);
  if (authority && EQUAL(authority, "EPSG")) return std::atoi(srs.GetAuthorityCode(nullptr));
  // A .prj in ESRI's words names no authority; PROJ finds the system it describes.
  int count = 0;
  int* confidence = nullptr;
  OGRSpatialReferenceH* matches = srs.FindMatches(nullptr, &count, &confidence);
  int code = 0;
  // Matches come with the best first. A confidence below 90 is treated as unknown, so the caller
  // has to ask for a code instead of taking a doubtful one.
  if (count > 0 && confidence[0] >= 90) {
    // Still owned by the array of matches; the code is read out before that array is freed.
    const OGRSpatialReference* best = OGRSpatialReference::FromHandle(matches[0]);
    const char* name = best->GetAuthorityName(nullptr);
    if (name && EQUAL(name, "EPSG")) code = std::atoi(best->GetAuthorityCode(nullptr));
  }
  OSRFreeSRSArray(matches);
  CPLFree(confidence);
  return code;
}

TIndexAreas ReadIndexAreas(const QString& path) {
  ResetRuntimeError();
  DatasetPtr ds(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  if (!ds) RaiseRuntimeError(QStringLiteral("无法打开面文件%1").arg(path));
  if (ds->GetLayerCount() < 1) throw TessaroError(QStringLiteral("面文件%1中没有图层").arg(path));
  // Further layers of a GeoPackage are not read.
  OGRLayer* layer = ds->GetLayer(0);
  OGRMultiPolygon polygons;
  for (const auto& feature : *layer) {
    const OGRGeometry* geometry = feature->GetGeometryRef();
    if (!geometry || geometry->IsEmpty()) continue;
    // Flattening drops the Z and M variants, so polygons with heights are accepted. Points and
    // lines are skipped.
    const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
    if (type == wkbPolygon) {
      // addGeometry stores a copy, which is needed because the feature is freed when the loop
      // moves on.
      polygons.addGeometry(geometry);
    } else if (type == wkbMultiPolygon) {
      for (const OGRPolygon* part : *geometry->toMultiPolygon()) polygons.addGeometry(part);
    }
  }
  if (polygons.IsEmpty()) throw TessaroError(QStringLiteral("面文件%1中没有面").arg(path));
  TIndexAreas areas;
  ResetRuntimeError();
  // Merging turns overlapping and adjoining polygons into one area, so a sheet can be tested
  // against a single geometry.
  areas.Union.reset(polygons.UnionCascaded());
  if (!areas.Union || areas.Union->IsEmpty())
    RaiseRuntimeError(QStringLiteral("面文件%1的面无法合并 (是否有自相交的面?)").arg(path));
  // Read while the dataset is open, as the layer owns its coordinate system.
  areas.Epsg = EpsgOf(layer->GetSpatialRef());
  return areas;
}

// Easting is x and northing is y, with corners in the same clockwise order as SheetPolygon. The
// grid is already plane, so no projection is needed.
OGRPolygon GridSheetPolygon(const TGridSheet& sheet) {
  OGRLinearRing ring;
  ring.addPoint(double(sheet.West), double(sheet.South));
  ring.addPoint(double(sheet.West), double(sheet.North()));
  ring.addPoint(double(sheet.East()), double(sheet.North()));
  ring.addPoint(double(sheet.East()), double(sheet.South));
  ring.closeRings();
  OGRPolygon polygon;
  polygon.addRing(&ring);
  return polygon;
}

//! Whether \a sheet shares a positive area with the prepared \a areas.
bool SheetMeetsAreas(const OGRPolygon& sheet, const OGRGeometry& areas, OGRPreparedGeometryH prepared) {
  // The C interface takes handles without const; the tests only read the sheet.
  const OGRGeometryH handle = OGRGeometry::ToHandle(const_cast<OGRPolygon*>(&sheet));
  // The two prepared tests settle sheets clearly outside or fully inside, leaving the costly
  // intersection for sheets on an area's border.
  if (!OGRPreparedGeometryIntersects(prepared, handle)) return false;
  if (OGRPreparedGeometryContains(prepared, handle)) return true;
  const GeometryPtr common(areas.Intersection(&sheet));
  if (!common) return false;
  // A shared edge or corner intersects too, but as a line or point. If the areas end at x = 500000
  // and the sheet begins there, the result has no area and the sheet is left out.
  const OGRwkbGeometryType type = wkbFlatten(common->getGeometryType());
  if (type == wkbPolygon) return common->toPolygon()->get_Area() > 0.0;
  if (type == wkbMultiPolygon) return common->toMultiPolygon()->get_Area() > 0.0;
  // A border can yield a mix of lines and polygons; the sum of the areas counts just the polygons.
  if (type == wkbGeometryCollection) return common->toGeometryCollection()->get_Area() > 0.0;
  return false;
}

//! Writes the sheets of \a range (those meeting \a areas when given) to \a path; returns their count.
long long WriteGridSheets(const QString& path, const QString& shownPath, const QString& layerName,
                          const TGridRange& range, const TGridIndexRequest& request, const OGRGeometry* areas) {
  const bool shapefile = IsShapefilePath(path);
  DatasetPtr ds = CreateIndexDataset(path, shownPath);
  OGRLayer* layer = CreatePolygonLayer(*ds, shownPath, layerName, request.Epsg, shapefile);
  // Widths in bytes: a serial number carries the area's name, which may be Chinese.
  const int serialWidth = std::max(16, int(request.AreaName.toUtf8().size()) + 16);
  // NAME repeats one of the other four numbers, so it has to be at least as wide as the widest of
  // them.
  AddStringField(*layer, "NAME", std::max(32, serialWidth));
  AddStringField(*layer, "KMNO", 20);
  AddStringField(*layer, "BASICNO", 24);
  AddStringField(*layer, "ROWCOL", 16);
  AddStringField(*layer, "SERIALNO", serialWidth);
  OGRFeatureDefn* definition = layer->GetLayerDefn();
  const int nameIndex = definition->GetFieldIndex("NAME");
  const int kilometreIndex = definition->GetFieldIndex("KMNO");
  const int basicIndex = definition->GetFieldIndex("BASICNO");
  const int rowColumnIndex = definition->GetFieldIndex("ROWCOL");
  const int serialIndex = definition->GetFieldIndex("SERIALNO");

  OGRPreparedGeometryUniquePtr prepared;
  // Prepared once for all the sheets. It stays null without areas, and the loop then skips the
  // test.
  if (areas) prepared.reset(OGRCreatePreparedGeometry(OGRGeometry::ToHandle(const_cast<OGRGeometry*>(areas))));
  // Taken from the whole range, so row and column numbers do not shift when sheets outside the
  // areas are left out.
  const TSurveyArea block = SurveyAreaOfRange(range, request.AreaName);

  if (!shapefile && ds->StartTransaction() != OGRERR_NONE)
    RaiseRuntimeError(QStringLiteral("无法在%1中开始事务").arg(shownPath));
  const long long count = range.Count();
  long long written = 0;
  TProgressScope progress(int(count), QStringLiteral("正在生成图幅索引"));
  for (long long k = 0; k < count; ++k) {
    const TGridSheet sheet = GridRangeSheet(range, k);
    const OGRPolygon polygon = GridSheetPolygon(sheet);
    if (!areas || SheetMeetsAreas(polygon, *areas, prepared.get())) {
      // Counted before the serial number is formed: serials start at 1 and have no gaps. With the
      // area name XX, if the first sheet is skipped, the second becomes XX-1.
      ++written;
      QString basic, rowColumn;
      BasicNumber(sheet, basic);  // rectangular sheets have none: the field stays empty
      RowColumnNumber(block, sheet, rowColumn);
      const QString kilometre = KilometreNumber(sheet);
      const QString serial = request.AreaName.isEmpty()
                                 ? QString::number(written)
                                 : request.AreaName + QLatin1Char('-') + QString::number(written);
      // The integer value of Numbering selects the entry, so this order must follow the order of
      // the enumerators.
      const QString* names[] = {&kilometre, &basic, &rowColumn, &serial};
      OGRFeature feature(definition);
      feature.SetField(nameIndex, names[int(request.Numbering)]->toUtf8().constData());
      feature.SetField(kilometreIndex, kilometre.toUtf8().constData());
      feature.SetField(basicIndex, basic.toUtf8().constData());
      feature.SetField(rowColumnIndex, rowColumn.toUtf8().constData());
      feature.SetField(serialIndex, serial.toUtf8().constData());
      feature.SetGeometry(&polygon);
      ResetRuntimeError();
      if (layer->CreateFeature(&feature) != OGRERR_NONE)
        RaiseRuntimeError(QStringLiteral("写入图幅%1失败").arg(kilometre));
    }
    // Progress counts sheets examined, including those left out, so it reaches the total whatever
    // the areas are.
    const long long done = k + 1;
    if (done % kProgressBlock == 0 || done == count) {
      const long long step = done % kProgressBlock == 0 ? kProgressBlock : done % kProgressBlock;
      if (UserInterface().StepProgress(int(step)) && done < count)
        throw TessaroError(QStringLiteral("已取消, 没有生成图幅索引文件%1").arg(shownPath));
    }
  }
  // Raised before the commit, so an empty index does not reach the target.
  if (written == 0) throw TessaroError(QStringLiteral("没有图幅与面文件%1的面有重叠面积").arg(request.AreasPath));
  FinishIndexDataset(std::move(ds), shownPath, shapefile);
  return written;
}

}  // namespace

void CheckGridSystem(int epsg, const TPlaneBox& box) {
  const TCoordSysClassification system = ClassifyFactoryCode(epsg);
  if (!system.recognised || system.kind != KindProjected)
    throw TessaroError(QStringLiteral("EPSG:%1不是高斯-克吕格平面坐标系统: 公里格网图幅需要西安80、北京54或"
                                      "2000国家大地坐标系的平面坐标")
                           .arg(epsg));
  const QString eastings = QStringLiteral("%1 至 %2").arg(box.West, 0, 'f', 3).arg(box.East, 0, 'f', 3);
  if (system.AddZoneNumber) {
    const int zone = ZoneOfMeridian(system.ThreeDegreeZones, system.CentralMeridian);
    // Zone 38 covers 38000000 to 39000000, both ends included. An easting of 38499500 fits; 499500
    // lacks the zone number and is refused.
    const double first = zone * 1e6;
    if (box.West < first || box.East > first + 1e6)
      throw TessaroError(QStringLiteral("东坐标%1不在EPSG:%2的第%3带内: 该坐标系统的东坐标带带号 (%4 至 %5 米)")
                             .arg(eastings)
                             .arg(epsg)
                             .arg(zone)
                             .arg(first, 0, 'f', 0)
                             .arg(first + 1e6, 0, 'f', 0));
  } else if (box.East > 1e6) {
    // Here 38499500 would be refused, because the system expects plain eastings such as 499500.
    throw TessaroError(
        QStringLiteral("东坐标%1与EPSG:%2不符: 该坐标系统的东坐标不带带号 (小于 1000000 米)").arg(eastings).arg(epsg));
  }
}

TSheetIndexResult WriteGridSheetIndexFile(const QString& path, const TGridIndexRequest& given) {
  if (!IsShapefilePath(path) && !IsGeoPackagePath(path))
    throw TessaroError(QStringLiteral("图幅索引文件只能是 .shp 或 .gpkg 文件: %1").arg(path));
  const QFileInfo target(path);
  if (target.completeBaseName().isEmpty()) throw TessaroError(QStringLiteral("文件名不能为空"));
  if (given.Numbering == TGridNumbering::Basic && given.Kind != TGridKind::Square)
    throw TessaroError(QStringLiteral("基本图号只用于正方形分幅: 矩形分幅请用 km、rowcol 或 serial 编号"));
  // Everything that can be refused is refused before the disk is touched.
  TGridIndexRequest request = given;
  // Union stays null when no areas file is given, which WriteGridSheets takes as "write every
  // sheet of the range".
  TIndexAreas areas;
  if (!request.AreasPath.isEmpty()) {
    areas = ReadIndexAreas(request.AreasPath);
    // A given code and the file's code must agree when both are known; if one is missing the other
    // is used. Nothing is reprojected, so differing systems cannot be combined.
    if (request.Epsg == 0 && areas.Epsg == 0)
      throw TessaroError(QStringLiteral("面文件%1没有可识别的坐标系统: 请给出 EPSG 代码").arg(request.AreasPath));
    if (request.Epsg != 0 && areas.Epsg != 0 && request.Epsg != areas.Epsg)
      throw TessaroError(QStringLiteral("面文件%1的坐标系统 EPSG:%2 与给出的 EPSG:%3 不同")
                             .arg(request.AreasPath)
                             .arg(areas.Epsg)
                             .arg(request.Epsg));
    if (request.Epsg == 0) request.Epsg = areas.Epsg;
    OGREnvelope envelope;
    areas.Union->getEnvelope(&envelope);
    // Replaces any box in the request. The envelope gives the range of candidate sheets, and the
    // areas themselves then select among them.
    request.Box = {envelope.MinX, envelope.MinY, envelope.MaxX, envelope.MaxY};
  }
  const TGridRange range = GridRangeOfBox(request.Box, request.Denominator, request.Kind);
  // Uses the final box and code, so eastings read from an areas file are checked for the zone
  // number as well.
  CheckGridSystem(request.Epsg, request.Box);
  if (!target.absoluteDir().exists())
    throw TessaroError(QStringLiteral("目录%1不存在").arg(QDir::toNativeSeparators(target.absolutePath())));
  if (!request.Overwrite && SheetIndexFileExists(path))
    throw TessaroError(QStringLiteral("文件%1已存在, 没有覆盖").arg(path));

  TTemporaryOutput temporary(TemporaryPathBeside(target.absoluteFilePath()));
  const long long count =
      WriteGridSheets(temporary.Path(), path, target.completeBaseName(), range, request, areas.Union.get());
  PutInPlace(temporary, path, request.Overwrite);

  TSheetIndexResult result;
  result.Path = path;
  // The number of sheets written, which can be smaller than the range when areas are given.
  result.Count = count;
  result.ScaleDenominator = request.Denominator;
  result.Epsg = request.Epsg;
  return result;
}

}  // namespace tessaro
