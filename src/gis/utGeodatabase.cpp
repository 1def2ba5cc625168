/*
 * Turns a path into an open workspace and offers the functions that create, fill and read its
 * datasets and classes. Storage is done by a TWorkspaceImpl picked in MakeImpl; the functions here
 * check handles, names and geometry types first and then call it. Output goes from CreateWorkspace
 * to CreateFeatureDataset, then to CreateFrameClass or CreateAnnoClass, then to the writers. Lines
 * and texts wait in a cursor or batch until Flush or End, while a polygon goes to the store at
 * once. Reading goes through FrameClassSource or OpenSeriesTable, which call Sync before a layer
 * is built.
 */
#include "gis/utGeodatabase.h"

#include <qgsvectorlayer.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "common/utError.h"
#include "gis/utAnnotation.h"
#include "gis/utGISPub.h"
#include "gis/utGISRuntime.h"
#include "gis/utPostgisConnection.h"
#include "gis/utWorkspaceBackend.h"

namespace tessaro {

// Gives the last runtime error in a form to append to a message: a full-width colon and the
// reason, or an empty string, so that a message without a reason does not end in a bare colon.
QString RuntimeReasonText() {
  const QString reason = LastRuntimeErrorText();
  return reason.isEmpty() ? QString() : QStringLiteral("：") + reason;
}

namespace {

const QString kSaveFailed = QStringLiteral("保存失败");

// Multi-part shapes pass as well, since type() reports only the family (line or polygon) and not
// the exact WKB type. An empty geometry is refused whatever its type.
bool GeometryFits(const QgsGeometry& geometry, TFrameGeometryType type) {
  if (IsEmptyGeometry(geometry)) return false;
  const auto wanted = type == TFrameGeometryType::Polyline ? QgsWkbTypes::LineGeometry : QgsWkbTypes::PolygonGeometry;
  return geometry.type() == wanted;
}

// Looks at the parent folder, not at the path itself: for out/a.gpkg it tests out, resolved
// against the working directory. Existence comes before write access, so a missing folder gets its
// own message.
void CheckFolderOf(const QString& path) {
  const QFileInfo info(path);
  const QFileInfo folder(info.absolutePath());
  if (!folder.exists() || !folder.isDir())
    throw TessaroError(QStringLiteral("输出目录%1不存在").arg(QDir::toNativeSeparators(info.absolutePath())));
  if (!folder.isWritable())
    throw TessaroError(QStringLiteral("输出目录%1不能写入").arg(QDir::toNativeSeparators(info.absolutePath())));
}

// The .mdb test stands first because the extension test below would also refuse such a path, but
// without saying that personal geodatabases are not supported.
void RefuseUnsupportedKind(const QString& path) {
  if (path.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive))
    throw TessaroError(
        QStringLiteral("不支持个人地理数据库(.mdb)：%1，请改用单文件地理数据库 .gpkg 或文件地理数据库 .gdb")
            .arg(QDir::toNativeSeparators(path)));
  if (!IsFileGeodatabasePath(path) && !path.endsWith(QLatin1String(".gpkg"), Qt::CaseInsensitive))
    throw TessaroError(
        QStringLiteral("输出地理数据库%1的扩展名必须是 .gdb 或 .gpkg").arg(QDir::toNativeSeparators(path)));
}

// A PostgreSQL connection is handed on before the extension and file tests, which only make sense
// for a path on disk. For files, creating demands a path that does not exist yet and opening one
// that does.
std::unique_ptr<TWorkspaceImpl> MakeImpl(const QString& path, bool create, TOutputLayout layout) {
  if (IsPostgresConnection(path)) return MakePostgisWorkspace(path, create, layout);
  RefuseUnsupportedKind(path);
  const QString nativePath = QDir::toNativeSeparators(path);
  if (create) {
    CheckFolderOf(path);
    if (QFileInfo::exists(path))
      throw TessaroError(QStringLiteral("不能创建地理数据库%1：该路径已存在").arg(nativePath));
  } else if (!QFileInfo::exists(path)) {
    throw TessaroError(QStringLiteral("不能打开地理数据库%1：该路径不存在").arg(nativePath));
  }
  // Clears GDAL's last error, so that one left by earlier work is not taken for the reason of a
  // failure in the factories below.
  CPLErrorReset();
  return IsFileGeodatabasePath(path) ? MakeFileGdbWorkspace(path, create, layout)
                                     : MakeGeoPackageWorkspace(path, create, layout);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

TWorkspace::TWorkspace(std::unique_ptr<TWorkspaceImpl> impl) : mImpl(std::move(impl)) {}
// Defaulted here, where TWorkspaceImpl is a complete type; the header only declares it, and there
// the unique_ptr could not delete it.
TWorkspace::~TWorkspace() = default;
const QString& TWorkspace::Path() const {
  return mImpl->path;
}
TGeodatabaseKind TWorkspace::Kind() const {
  return mImpl->kind;
}
TOutputLayout TWorkspace::Layout() const {
  return mImpl->layout;
}
// The reason is read straight after the failed call, because another library call in between could
// replace it.
TItemStatus TWorkspace::Sync() {
  if (mImpl->Sync()) return TItemStatus();
  return TItemStatus::Failed(
      QStringLiteral("保存失败：%1没有完整写入磁盘%2").arg(QDir::toNativeSeparators(mImpl->path), RuntimeReasonText()));
}
bool TWorkspace::EndDataset() {
  return mImpl->EndDataset();
}
void TWorkspace::DiscardDataset() {
  mImpl->DiscardDataset();
}

bool IsFileGeodatabasePath(const QString& path) {
  return path.endsWith(QLatin1String(".gdb"), Qt::CaseInsensitive);
}

void CheckGeodatabaseKind(const QString& path) {
  if (!IsPostgresConnection(path)) RefuseUnsupportedKind(path);
}

// Works character by character, so the length stays the same: "1:500-A.1" becomes "1_500_A_1".
// Different names can meet in one result ("A-1" and "A.1" both give "A_1"), so uniqueness has to
// be tested on the result. An empty name stays empty, and the creating functions refuse it.
QString SanitizeGeodatabaseName(const QString& name) {
  QString result = name;
  for (QChar& c : result) {
    if (c != QLatin1Char('_') && !c.isLetterOrNumber()) c = QLatin1Char('_');
  }
  return result;
}

Workspace CreateWorkspace(const QString& path, TOutputLayout layout) {
  return std::make_shared<TWorkspace>(MakeImpl(path, true, layout));
}
Workspace OpenWorkspace(const QString& path) {
  return std::make_shared<TWorkspace>(MakeImpl(path, false, TOutputLayout::Datasets));
}

FeatureDataset CreateFeatureDataset(const Workspace& ws, const QString& name, const SpatialReference& sr) {
  if (!ws) return nullptr;
  TWorkspaceImpl& impl = ws->Impl();
  TDatasetRecord record;
  record.name = SanitizeGeodatabaseName(name);
  // The name is tested after sanitising, because that is the form stored: with "A_1" present,
  // "A-1" is refused as well.
  if (record.name.isEmpty() || impl.NameTaken(record.name) || !sr || !sr->IsValid()) return nullptr;
  // A copy, so later changes to the caller's reference do not reach the workspace. The record and
  // the returned handle share this one object.
  record.sr = std::make_shared<TSpatialReference>(*sr);
  if (!impl.CreateDataset(record)) return nullptr;
  // Entered only after the backend has made the dataset, so a failed creation leaves no entry
  // behind. NewClass looks for this entry before it adds a class.
  impl.datasets[WorkspaceKey(record.name)] = record;
  auto dataset = std::make_shared<TFeatureDataset>();
  dataset->workspace = ws;
  dataset->name = record.name;
  dataset->spatialReference = record.sr;
  return dataset;
}

// The name is passed on as given, without SanitizeGeodatabaseName, so callers give it in its
// stored form. A null workspace gives false.
bool DatasetExists(const Workspace& ws, const QString& name) {
  return ws && ws->Impl().NameTaken(name);
}

QStringList FrameDatasetNames(const Workspace& ws) {
  QStringList names;
  if (!ws) return names;
  for (const auto& [key, record] : ws->Impl().datasets) names << record.name;
  // The records are held by key, so the stored names are sorted here, ignoring case: b1, C3, A2
  // come out as A2, b1, C3.
  std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  return names;
}

// Fills a missing reference on demand and keeps it in the record, so later calls return it
// directly. Opening the class goes through FrameClassSource, so this query can also write pending
// data to disk.
SpatialReference DatasetSpatialReferenceOf(const Workspace& ws, const QString& datasetName) {
  if (!ws) return nullptr;
  TWorkspaceImpl& impl = ws->Impl();
  auto it = impl.datasets.find(WorkspaceKey(datasetName));
  if (it == impl.datasets.end()) return nullptr;
  if (!it->second.sr && impl.kind == TGeodatabaseKind::FileGeodatabase) {
    // A dataset of an opened file geodatabase: its classes carry the reference.
    for (auto& [key, cls] : impl.classes) {
      if (cls.datasetKey != it->first) continue;
      auto layer = OpenFrameClass(ws, cls.name);
      if (layer && layer->crs().isValid()) it->second.sr = MakeSpatialReference(layer->crs());
      // Only the first class of the dataset is tried. If its layer does not open or has no valid
      // system, the result is nullptr and the next call tries again.
      break;
    }
  }
  return it->second.sr;
}

void FillFrameFields(TFrameFields& fields, TFrameGeometryType type) {
  fields.fields.push_back({QStringLiteral("OBJECTID"), TFieldType::ObjectId, QStringLiteral("Object ID"), false});
  fields.fields.push_back({QStringLiteral("Shape"), TFieldType::Geometry, QStringLiteral("Shape"), true});
  fields.fields.push_back({QStringLiteral("ID"), TFieldType::LongInteger, QString(), true});
  // No reference is given here; a null one means that of the dataset.
  fields.geometry = MakeGeometryDef(nullptr, type);
}

TGeometryDef MakeGeometryDef(const SpatialReference& sr, TFrameGeometryType type) {
  TGeometryDef def;
  def.geometryType = type;
  def.averageNumberOfPoints = type == TFrameGeometryType::Polyline ? 3 : 4;
  def.spatialReference = sr;
  return def;
}

namespace {

// Common part of CreateFrameClass and CreateAnnoClass. Each refusal gives nullptr, which those two
// turn into a TessaroError with their own wording.
OutputClass NewClass(const FeatureDataset& dataset, const QString& name, bool annotation, TFrameGeometryType type,
                     double referenceScale) {
  if (!dataset || !dataset->workspace) return nullptr;
  TWorkspaceImpl& impl = dataset->workspace->Impl();
  TClassRecord record;
  record.name = SanitizeGeodatabaseName(name);
  record.datasetKey = WorkspaceKey(dataset->name);
  record.isAnnotation = annotation;
  record.geometryType = type;
  record.referenceScale = referenceScale;
  if (record.name.isEmpty() || impl.NameTaken(record.name) || !impl.datasets.count(record.datasetKey)) return nullptr;
  CPLErrorReset();
  // Read before RegisterClass, so that the handle carries the same number that CreateClass was
  // given; the writers use it to address the class.
  const int id = impl.nextClassId;
  if (!impl.CreateClass(id, record)) return nullptr;
  impl.RegisterClass(record);
  auto cls = std::make_shared<TOutputClass>();
  cls->dataset = dataset;
  cls->name = record.name;
  cls->isAnnotation = annotation;
  cls->geometryType = type;
  cls->referenceScale = referenceScale;
  cls->internalId = id;
  return cls;
}

}  // namespace

OutputClass CreateFrameClass(const FeatureDataset& dataset, const QString& name, const TFrameFields& fields,
                             const QString&) {
  // The reference scale is 0, as only annotation classes have one.
  OutputClass cls = NewClass(dataset, name, false, fields.geometry.geometryType, 0);
  if (!cls) throw TessaroError(QStringLiteral("不能创立表") + SanitizeGeodatabaseName(name) + RuntimeReasonText());
  return cls;
}

OutputClass CreateAnnoClass(const Workspace& ws, const QString& name, const FeatureDataset& dataset,
                            const SpatialReference& sr, double referenceScale) {
  OutputClass cls;
  // A missing reference on either side counts as a match; only two given systems that differ are
  // refused.
  const bool sameReference = !sr || !dataset || !dataset->spatialReference || sr->crs == dataset->spatialReference->crs;
  // The dataset must belong to this very workspace object, not to a second one opened on the same
  // path. Polyline is only a filler for the geometry type: InsertLine and InsertPolygon refuse
  // annotation classes by their flag.
  if (ws && dataset && dataset->workspace == ws && sameReference)
    cls = NewClass(dataset, name, true, TFrameGeometryType::Polyline, referenceScale);
  if (!cls) throw TessaroError(QStringLiteral("不能创立注记层:") + SanitizeGeodatabaseName(name) + RuntimeReasonText());
  return cls;
}

double AnnotationReferenceScale(const Workspace& ws, const QString& annoClassName) {
  if (!ws) return 0;
  auto& classes = ws->Impl().classes;
  auto it = classes.find(WorkspaceKey(annoClassName));
  return it != classes.end() && it->second.isAnnotation ? ws->Impl().ReferenceScaleOf(it->second) : 0;
}

namespace {
// The pointer is borrowed: it stays valid while the class handle is held, since that holds the
// dataset and, through it, the workspace.
TWorkspaceImpl* ImplOf(const OutputClass& cls) {
  return cls && cls->dataset && cls->dataset->workspace ? &cls->dataset->workspace->Impl() : nullptr;
}

TItemStatus SaveStatus(bool stored) {
  return stored ? TItemStatus() : TItemStatus::Failed(kSaveFailed);
}
}  // namespace

TInsertCursor::TInsertCursor(OutputClass lineClass) : mClass(std::move(lineClass)) {}
// The status of this last write is dropped, so a caller who needs to know the outcome calls Flush
// first. mClass is released only after this body, which keeps the workspace open during the write.
TInsertCursor::~TInsertCursor() {
  Flush();
}

TItemStatus TInsertCursor::Flush() {
  TWorkspaceImpl* impl = ImplOf(mClass);
  if (mPending.empty() && !impl) return TItemStatus();
  const bool ok = impl && impl->WriteLines(mClass->internalId, mPending);
  // Cleared after a failure too: the lines are gone from the buffer, and a second Flush does not
  // write them again.
  mPending.clear();
  return SaveStatus(ok);
}

// Success means that the line was accepted, not that it was stored; that shows in Flush. The class
// given here is only checked, while the line goes to the cursor's own class, so both must be the
// same class.
TItemStatus InsertLine(const OutputClass& lineClass, TInsertCursor& cursor, const QgsGeometry& polyline,
                       TLineCode code) {
  if (!lineClass || lineClass->isAnnotation || !GeometryFits(polyline, TFrameGeometryType::Polyline) ||
      lineClass->geometryType != TFrameGeometryType::Polyline)
    return SaveStatus(false);
  cursor.mPending.emplace_back(polyline, int(code));
  return TItemStatus();
}

TItemStatus InsertPolygon(const OutputClass& polygonClass, const QgsGeometry& polygon, TPolygonCode code) {
  TWorkspaceImpl* impl = ImplOf(polygonClass);
  // The impl test comes first because a null class gives a null impl, and the class is
  // dereferenced right after it.
  const bool ok = impl && !polygonClass->isAnnotation && polygonClass->geometryType == TFrameGeometryType::Polygon &&
                  GeometryFits(polygon, TFrameGeometryType::Polygon) &&
                  impl->WritePolygon(polygonClass->internalId, polygon, int(code));
  return SaveStatus(ok);
}

TTextSymbol MakeTextSymbol(const TFontSpec& font, int value, TVerticalAlignment verticalCode,
                           THorizontalAlignment horizontalCode) {
  TTextSymbol symbol;
  symbol.font = font;
  // Qt returns -1 here for a font whose size was set in pixels, so the font must carry a point
  // size.
  symbol.sizePoints = font.font.pointSizeF();
  symbol.verticalCode = verticalCode;
  symbol.horizontalCode = horizontalCode;
  symbol.angle = 0;
  symbol.value = value;
  return symbol;
}

TAnnoBatch::TAnnoBatch(OutputClass annoClass) : mClass(std::move(annoClass)) {}
TAnnoBatch::~TAnnoBatch() {
  End();
}

// An empty batch succeeds without touching the workspace. As in TInsertCursor::Flush, the texts
// are dropped even when the write fails.
TItemStatus TAnnoBatch::End() {
  if (mPending.empty()) return TItemStatus();
  TWorkspaceImpl* impl = ImplOf(mClass);
  bool ok = false;
  if (impl) {
    // WriteTexts needs the class's record as well as its id, so the record is looked up by name; a
    // class no longer registered makes the batch fail.
    auto it = impl->classes.find(WorkspaceKey(mClass->name));
    if (it != impl->classes.end()) impl->ReferenceScaleOf(it->second);
    ok = it != impl->classes.end() && impl->WriteTexts(mClass->internalId, it->second, mPending);
  }
  mPending.clear();
  return SaveStatus(ok);
}

void InsertText(const QString& text, const TFontSpec& font, double x, double y, TAnnoBatch& annoBatch,
                TVerticalAlignment verticalCode, THorizontalAlignment horizontalCode) {
  // Trimming serves the test only: "  A " is kept with its blanks. A skipped text gives the caller
  // no signal.
  if (text.trimmed().isEmpty()) return;
  annoBatch.mPending.push_back({text, MakeTextSymbol(font, 5, verticalCode, horizontalCode), x, y});
}

GDALDataset* FileGeodatabaseDataset(const Workspace& ws) {
  return ws ? FileGdbDatasetOf(ws->Impl()) : nullptr;
}

// Each failure gives an empty source, so callers test uri. The name is looked up before Sync, so
// asking for an unknown class writes nothing.
TClassSource FrameClassSource(const Workspace& ws, const QString& name) {
  if (!ws) return {};
  TWorkspaceImpl& impl = ws->Impl();
  auto it = impl.classes.find(WorkspaceKey(name));
  if (it == impl.classes.end()) return {};
  // A layer on a class whose rows did not all reach the disk would show a part of it.
  if (!impl.Sync()) return {};
  const QString table = impl.TableOfClass(it->second);
  if (table.isEmpty()) return {};
  return {it->second.name, impl.LayerUri(table), impl.RowFilterOfClass(it->second)};
}

std::shared_ptr<QgsVectorLayer> OpenFrameClass(const Workspace& ws, const QString& name) {
  const TClassSource source = FrameClassSource(ws, name);
  if (source.uri.isEmpty()) return nullptr;
  // The options ask for the default style to be loaded and the extent not to be read from project
  // XML.
  QgsVectorLayer::LayerOptions options(true, false);
  auto layer = std::make_shared<QgsVectorLayer>(source.uri, source.name, QStringLiteral("ogr"), options);
  if (!layer->isValid()) return nullptr;
  if (!source.filter.isEmpty()) layer->setSubsetString(source.filter);
  return layer;
}

std::shared_ptr<QgsVectorLayer> OpenClassLayer(const Workspace& ws, const QString& name, const QString& definition) {
  auto layer = OpenFrameClass(ws, name);
  if (!layer) return nullptr;
  if (IsAnnotationClass(*layer)) ApplyAnnotationStyle(*layer);
  if (!definition.isEmpty()) {
    const QString rows = layer->subsetString();
    // The brackets keep an OR in the definition from escaping the row filter: with rows A and
    // definition B OR C, plain joining would mean (A AND B) OR C and let in rows of other
    // datasets. The two-argument arg() fills both places in one pass, so a "%2" inside rows is
    // left alone.
    layer->setSubsetString(rows.isEmpty() ? definition : QStringLiteral("(%1) AND (%2)").arg(rows, definition));
  }
  return layer;
}

std::vector<TSeriesTables> SeriesTablesOf(const Workspace& ws) {
  return ws ? ws->Impl().SeriesTables() : std::vector<TSeriesTables>();
}

// Opens only a table that SeriesTables lists, in any letter case; other names give nullptr before
// anything is synced. Unlike OpenFrameClass it sets no row filter.
std::shared_ptr<QgsVectorLayer> OpenSeriesTable(const Workspace& ws, const QString& table) {
  if (!ws) return nullptr;
  TWorkspaceImpl& impl = ws->Impl();
  bool known = false;
  for (const TSeriesTables& triple : impl.SeriesTables())
    known = known || QStringList{triple.lines, triple.polygons, triple.texts}.contains(table, Qt::CaseInsensitive);
  if (!known || !impl.Sync()) return nullptr;
  QgsVectorLayer::LayerOptions options(true, false);
  auto layer = std::make_shared<QgsVectorLayer>(impl.LayerUri(table), table, QStringLiteral("ogr"), options);
  if (!layer->isValid()) return nullptr;
  if (IsAnnotationClass(*layer)) ApplyAnnotationStyle(*layer);
  return layer;
}

}  // namespace tessaro
