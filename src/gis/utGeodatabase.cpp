#include "gis/utGeodatabase.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <qgsreadwritecontext.h>
#include <qgsvectorlayer.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>

#include "common/utError.h"
#include "gis/utAnnotation.h"
#include "gis/utGISPub.h"
#include "gis/utGISRuntime.h"

namespace tessaro {

namespace {

const QString kSaveFailed = QStringLiteral("保存失败");

// A domain maps onto a precision grid of 2^53 steps, as high-precision geodatabase references do.
constexpr double kGridSteps = 9007199254740990.0;

QString Key(const QString& name) {
  return name.toUpper();
}

QString ReasonText() {
  const QString reason = LastRuntimeErrorText();
  return reason.isEmpty() ? QString() : QStringLiteral("：") + reason;
}

//! Esri-style alignment values of the conventional annotation fields from the codes of the frames.
int VerticalAlignmentValue(int code) {
  return code == 1 ? 0 : code == 2 ? 1 : 3;
}
int HorizontalAlignmentValue(int code) {
  return code == 1 ? 0 : code == 2 ? 1 : 2;
}

QgsGeometry AsMulti(const QgsGeometry& geometry) {
  QgsGeometry multi = geometry;
  if (!multi.isNull() && !multi.isMultipart()) multi.convertToMultiType();
  return multi;
}

bool GeometryFits(const QgsGeometry& geometry, TFrameGeometryType type) {
  if (IsEmptyGeometry(geometry)) return false;
  const auto wanted = type == TFrameGeometryType::Polyline ? QgsWkbTypes::LineGeometry : QgsWkbTypes::PolygonGeometry;
  return geometry.type() == wanted;
}

void CheckFolderOf(const QString& path) {
  const QFileInfo info(path);
  const QFileInfo folder(info.absolutePath());
  if (!folder.exists() || !folder.isDir())
    throw TessaroError(QStringLiteral("输出目录%1不存在").arg(QDir::toNativeSeparators(info.absolutePath())));
  if (!folder.isWritable())
    throw TessaroError(QStringLiteral("输出目录%1不能写入").arg(QDir::toNativeSeparators(info.absolutePath())));
}

void RefuseUnsupportedKind(const QString& path) {
  if (path.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive))
    throw TessaroError(
        QStringLiteral("不支持个人地理数据库(.mdb)：%1，请改用单文件地理数据库 .gpkg 或文件地理数据库 .gdb")
            .arg(QDir::toNativeSeparators(path)));
  if (!IsFileGeodatabasePath(path) && !path.endsWith(QLatin1String(".gpkg"), Qt::CaseInsensitive))
    throw TessaroError(
        QStringLiteral("输出地理数据库%1的扩展名必须是 .gdb 或 .gpkg").arg(QDir::toNativeSeparators(path)));
}

struct TDatasetRecord {
  QString name;
  SpatialReference sr;
  long long id = 0;  //!< GeoPackage: key of the dataset in the shared tables
};

struct TClassRecord {
  QString name;
  QString datasetKey;  //!< upper-case dataset name
  bool isAnnotation = false;
  TFrameGeometryType geometryType = TFrameGeometryType::Polyline;
  double referenceScale = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Workspace base: the in-memory names of the open geodatabase.

class TWorkspaceImpl {
 public:
  virtual ~TWorkspaceImpl() = default;

  QString path;
  TGeodatabaseKind kind = TGeodatabaseKind::FileGeodatabase;
  std::map<QString, TDatasetRecord> datasets;  //!< by upper-case name
  std::map<QString, TClassRecord> classes;     //!< classes inside datasets, by upper-case name
  QHash<int, QString> classKeyOfId;            //!< internal id -> upper-case class name
  int nextClassId = 0;

  bool NameTaken(const QString& name) const {
    const QString key = Key(name);
    return datasets.count(key) || classes.count(key);
  }

  virtual bool CreateDataset(TDatasetRecord& record) = 0;
  //! Creates the class on disk; the record is complete. False with GDAL's error set on failure.
  virtual bool CreateClass(int id, const TClassRecord& record) = 0;
  virtual bool WriteLines(int id, const std::vector<std::pair<QgsGeometry, int>>& lines) = 0;
  virtual bool WritePolygon(int id, const QgsGeometry& polygon, int code) = 0;
  virtual bool WriteTexts(int id, const TClassRecord& record, const std::vector<TAnnoText>& texts) = 0;
  //! The data source of the class \a className for a QGIS layer.
  QString LayerUri(const QString& className) const { return path + QStringLiteral("|layername=") + className; }
  virtual double ReferenceScaleOf(TClassRecord& record) { return record.referenceScale; }
  virtual void Sync() = 0;

  int RegisterClass(const TClassRecord& record) {
    const int id = nextClassId++;
    classes[Key(record.name)] = record;
    classKeyOfId.insert(id, Key(record.name));
    return id;
  }
};

namespace {

// ---------------------------------------------------------------------------------------------------
// File geodatabase through GDAL's OpenFileGDB driver.

struct GdalDatasetCloser {
  void operator()(GDALDataset* ds) const {
    if (ds) GDALClose(ds);
  }
};
using GdalDatasetPtr = std::unique_ptr<GDALDataset, GdalDatasetCloser>;

std::unique_ptr<OGRSpatialReference> ToOgr(const TSpatialReference& sr) {
  auto ogr = std::make_unique<OGRSpatialReference>();
  const int epsg = sr.EpsgCode();
  // Imported by code, the reference keeps its authority: the file then records its WKID.
  if (epsg <= 0 || ogr->importFromEPSG(epsg) != OGRERR_NONE) {
    ogr->Clear();
    if (ogr->importFromWkt(sr.crs.toWkt(QgsCoordinateReferenceSystem::WKT_PREFERRED).toUtf8().constData()) !=
        OGRERR_NONE)
      return nullptr;
  }
  ogr->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return ogr;
}

std::unique_ptr<OGRGeometry> ToOgrGeometry(const QgsGeometry& geometry) {
  const QByteArray wkb = geometry.asWkb();
  OGRGeometry* out = nullptr;
  if (OGRGeometryFactory::createFromWkb(wkb.constData(), nullptr, &out, wkb.size()) != OGRERR_NONE) return nullptr;
  return std::unique_ptr<OGRGeometry>(out);
}

class TFileGdbWorkspace final : public TWorkspaceImpl {
 public:
  GdalDatasetPtr ds;
  std::map<QString, std::unique_ptr<OGRSpatialReference>> ogrReferences;  //!< by upper-case dataset
  QHash<int, OGRLayer*> layers;     //!< classes touched since the dataset was opened
  std::vector<OGRLayer*> unsynced;  //!< classes of the current sheet
  int classesSinceOpen = 0;

  void Touch(OGRLayer* layer) {
    if (std::find(unsynced.begin(), unsynced.end(), layer) == unsynced.end()) unsynced.push_back(layer);
  }

  //! Writes the classes of the sheet completely (tables, indexes, catalogue), so that a finished
  //! sheet stays readable whatever happens to the run, and the close has little left to do.
  bool SyncSheet() {
    bool ok = true;
    for (OGRLayer* layer : unsynced) ok = layer->SyncToDisk() == OGRERR_NONE && ok;
    unsynced.clear();
    return ok;
  }

  //! Every class created keeps its files (two) open until the dataset closes, and reopening reads
  //! the whole catalogue: reopen between sheets only as the process's limit of open files requires.
  const int classesPerOpen = [] {
    rlimit limit{};
    const rlim_t files = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    const rlim_t budget = files == RLIM_INFINITY ? 60000 : std::min<rlim_t>(files, 60000);
    return std::max(30, static_cast<int>((budget > 256 ? budget - 256 : 0) / 3));
  }();

  ~TFileGdbWorkspace() override { ds.reset(); }

  bool OpenDataset() {
    const char* drivers[] = {"OpenFileGDB", nullptr};
    ds.reset(GDALDataset::FromHandle(
        GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers, nullptr, nullptr)));
    classesSinceOpen = 0;
    return ds != nullptr;
  }

  //! Closes and reopens the dataset between sheets once many classes were created.
  bool ReopenIfMany() {
    if (classesSinceOpen < classesPerOpen) return true;
    SyncSheet();
    layers.clear();
    ds.reset();
    return OpenDataset();
  }

  OGRLayer* LayerOf(int id) {
    auto it = layers.constFind(id);
    if (it != layers.constEnd()) return *it;
    auto key = classKeyOfId.constFind(id);
    if (key == classKeyOfId.constEnd() || !ds) return nullptr;
    OGRLayer* layer = ds->GetLayerByName(classes.at(*key).name.toUtf8().constData());
    if (layer) layers.insert(id, layer);
    return layer;
  }

  //! The datasets and classes of an opened file. Layer definitions are not read here: that opens
  //! the files of every class.
  void LoadNames() {
    std::shared_ptr<GDALGroup> root = ds->GetRootGroup();
    if (!root) return;
    QHash<QString, OGRLayer*> layerOfName;
    for (int i = 0; i < ds->GetLayerCount(); ++i) {
      OGRLayer* layer = ds->GetLayer(i);
      layerOfName.insert(QString::fromUtf8(layer->GetName()), layer);
    }
    for (const std::string& groupName : root->GetGroupNames()) {
      auto group = root->OpenGroup(groupName);
      TDatasetRecord record;
      record.name = QString::fromStdString(groupName);
      const QString datasetKey = Key(record.name);
      datasets[datasetKey] = record;
      if (!group) continue;
      for (const std::string& layerName : group->GetVectorLayerNames()) {
        OGRLayer* layer = layerOfName.value(QString::fromStdString(layerName));
        if (!layer) continue;
        TClassRecord cls;
        cls.name = QString::fromStdString(layerName);
        cls.datasetKey = datasetKey;
        const auto type = wkbFlatten(layer->GetGeomType());
        cls.isAnnotation = type == wkbPoint && cls.name.startsWith(QLatin1String("a_"), Qt::CaseInsensitive);
        cls.geometryType =
            type == wkbMultiPolygon || type == wkbPolygon ? TFrameGeometryType::Polygon : TFrameGeometryType::Polyline;
        cls.referenceScale = cls.isAnnotation ? -1 : 0;  // read on demand
        RegisterClass(cls);
      }
    }
  }

  double ReferenceScaleOf(TClassRecord& record) override {
    if (record.referenceScale < 0) record.referenceScale = StoredReferenceScale(record.name);
    return record.referenceScale;
  }

  double StoredReferenceScale(const QString& className) {
    const QString sql = QStringLiteral("GetLayerMetadata %1").arg(className);
    OGRLayer* result = ds->ExecuteSQL(sql.toUtf8().constData(), nullptr, nullptr);
    double scale = 0;
    if (result) {
      if (OGRFeature* f = result->GetNextFeature()) {
        const QString xml = QString::fromUtf8(f->GetFieldAsString(0));
        const auto match =
            QRegularExpression(QStringLiteral("<ReferenceScale>([0-9.eE+-]+)</ReferenceScale>")).match(xml);
        if (match.hasMatch()) scale = match.captured(1).toDouble();
        OGRFeature::DestroyFeature(f);
      }
      ds->ReleaseResultSet(result);
    }
    return scale;
  }

  OGRSpatialReference* OgrReferenceOf(const QString& datasetKey) {
    auto it = ogrReferences.find(datasetKey);
    if (it != ogrReferences.end()) return it->second.get();
    const auto& record = datasets.at(datasetKey);
    if (!record.sr) return nullptr;
    auto ogr = ToOgr(*record.sr);
    OGRSpatialReference* raw = ogr.get();
    ogrReferences[datasetKey] = std::move(ogr);
    return raw;
  }

  bool CreateDataset(TDatasetRecord& record) override {
    if (!record.sr || !record.sr->IsValid() || !ReopenIfMany()) return false;
    // The dataset itself is written with its first class, which carries the reference and the domain.
    auto ogr = ToOgr(*record.sr);
    if (!ogr) return false;
    ogrReferences[Key(record.name)] = std::move(ogr);
    return true;
  }

  bool CreateClass(int id, const TClassRecord& record) override {
    TDatasetRecord& dataset = datasets.at(record.datasetKey);
    OGRSpatialReference* srs = OgrReferenceOf(record.datasetKey);
    if (!srs) return false;
    CPLStringList options;
    options.SetNameValue("FEATURE_DATASET", dataset.name.toUtf8().constData());
    options.SetNameValue("GEOMETRY_NAME", "Shape");
    options.SetNameValue("FID", "OBJECTID");
    options.SetNameValue("GEOMETRY_NULLABLE", "YES");
    if (dataset.sr->hasDomain) {
      const double span = std::max(dataset.sr->xMax - dataset.sr->xMin, dataset.sr->yMax - dataset.sr->yMin);
      if (span > 0) {
        options.SetNameValue("XORIGIN", CPLSPrintf("%.17g", dataset.sr->xMin));
        options.SetNameValue("YORIGIN", CPLSPrintf("%.17g", dataset.sr->yMin));
        options.SetNameValue("XYSCALE", CPLSPrintf("%.17g", kGridSteps / span));
      }
    }
    OGRwkbGeometryType type = wkbMultiLineString;
    if (record.isAnnotation) {
      type = wkbPoint;
      options.SetNameValue(
          "DOCUMENTATION",
          CPLSPrintf("<metadata><Annotation><ReferenceScale>%.17g</ReferenceScale><ReferenceUnits>esriMeters</"
                     "ReferenceUnits></Annotation></metadata>",
                     record.referenceScale));
    } else if (record.geometryType == TFrameGeometryType::Polygon) {
      type = wkbMultiPolygon;
    }
    OGRLayer* layer = ds->CreateLayer(record.name.toUtf8().constData(), srs, type, options.List());
    if (!layer) return false;
    // A name the format reserves (leading digit, "gdb_", a keyword) would be stored renamed.
    if (QString::fromUtf8(layer->GetName()) != record.name) {
      CPLError(CE_Failure, CPLE_AppDefined, "stored as %s", layer->GetName());
      return false;
    }
    if (record.isAnnotation) {
      if (!CreateAnnotationFields(*layer)) return false;
    } else {
      OGRFieldDefn id("ID", OFTInteger);
      if (layer->CreateField(&id) != OGRERR_NONE) return false;
    }
    layers.insert(id, layer);
    Touch(layer);
    ++classesSinceOpen;
    return true;
  }

  static bool CreateAnnotationFields(OGRLayer& layer) {
    struct Def {
      const QString& name;
      OGRFieldType type;
      OGRFieldSubType subType;
    };
    const Def defs[] = {
        {AnnotationField::TextString, OFTString, OFSTNone},
        {AnnotationField::FontName, OFTString, OFSTNone},
        {AnnotationField::FontSize, OFTReal, OFSTNone},
        {AnnotationField::Bold, OFTInteger, OFSTInt16},
        {AnnotationField::Italic, OFTInteger, OFSTInt16},
        {AnnotationField::Underline, OFTInteger, OFSTInt16},
        {AnnotationField::Color, OFTString, OFSTNone},
        {AnnotationField::HorizontalAlignment, OFTInteger, OFSTInt16},
        {AnnotationField::VerticalAlignment, OFTInteger, OFSTInt16},
        {AnnotationField::Angle, OFTReal, OFSTNone},
        {AnnotationField::ReferenceScale, OFTReal, OFSTNone},
    };
    for (const Def& d : defs) {
      OGRFieldDefn field(d.name.toUtf8().constData(), d.type);
      field.SetSubType(d.subType);
      if (layer.CreateField(&field) != OGRERR_NONE) return false;
    }
    return true;
  }

  bool WriteFeature(OGRLayer* layer, const QgsGeometry& geometry, int code) {
    auto ogrGeometry = ToOgrGeometry(AsMulti(geometry));
    if (!ogrGeometry) return false;
    OGRFeature feature(layer->GetLayerDefn());
    feature.SetGeometryDirectly(ogrGeometry.release());
    feature.SetField("ID", code);
    return layer->CreateFeature(&feature) == OGRERR_NONE;
  }

  bool WriteLines(int id, const std::vector<std::pair<QgsGeometry, int>>& lines) override {
    OGRLayer* layer = LayerOf(id);
    if (!layer) return false;
    Touch(layer);
    bool ok = true;
    for (const auto& [geometry, code] : lines) ok = WriteFeature(layer, geometry, code) && ok;
    return SyncSheet() && ok;  // the line cursor's flush ends the sheet
  }

  bool WritePolygon(int id, const QgsGeometry& polygon, int code) override {
    OGRLayer* layer = LayerOf(id);
    if (layer) Touch(layer);
    return layer && WriteFeature(layer, polygon, code);
  }

  bool WriteTexts(int id, const TClassRecord& record, const std::vector<TAnnoText>& texts) override {
    OGRLayer* layer = LayerOf(id);
    if (!layer) return false;
    Touch(layer);
    OGRFeatureDefn* defn = layer->GetLayerDefn();
    auto index = [defn](const QString& name) { return defn->GetFieldIndex(name.toUtf8().constData()); };
    const int text = index(AnnotationField::TextString), family = index(AnnotationField::FontName),
              size = index(AnnotationField::FontSize), bold = index(AnnotationField::Bold),
              italic = index(AnnotationField::Italic), underline = index(AnnotationField::Underline),
              color = index(AnnotationField::Color), horizontal = index(AnnotationField::HorizontalAlignment),
              vertical = index(AnnotationField::VerticalAlignment), angle = index(AnnotationField::Angle),
              scale = index(AnnotationField::ReferenceScale);
    bool ok = true;
    for (const TAnnoText& row : texts) {
      const QFont& font = row.symbol.font.font;
      OGRFeature feature(defn);
      feature.SetGeometryDirectly(new OGRPoint(row.x, row.y));
      feature.SetField(text, row.text.toUtf8().constData());
      feature.SetField(family, font.family().toUtf8().constData());
      feature.SetField(size, row.symbol.sizePoints);
      feature.SetField(bold, font.bold() ? 1 : 0);
      feature.SetField(italic, font.italic() ? 1 : 0);
      feature.SetField(underline, font.underline() ? 1 : 0);
      feature.SetField(color, row.symbol.font.color.name().toUtf8().constData());
      feature.SetField(horizontal, HorizontalAlignmentValue(row.symbol.horizontalCode));
      feature.SetField(vertical, VerticalAlignmentValue(row.symbol.verticalCode));
      feature.SetField(angle, row.symbol.angle);
      feature.SetField(scale, record.referenceScale);
      ok = layer->CreateFeature(&feature) == OGRERR_NONE && ok;
    }
    return ok;
  }

  void Sync() override {
    SyncSheet();
    ds->FlushCache();
  }
};

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------------
// GeoPackage: the features of all sheets in three shared tables keyed by dataset, each class a view
// registered in gpkg_contents, the datasets and their classes in two registry tables.

class TStatement {
 public:
  TStatement() = default;
  TStatement(sqlite3* db, const char* sql) { Prepare(db, sql); }
  ~TStatement() { sqlite3_finalize(mStatement); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  bool Prepare(sqlite3* db, const char* sql) {
    sqlite3_finalize(mStatement);
    mStatement = nullptr;
    return sqlite3_prepare_v2(db, sql, -1, &mStatement, nullptr) == SQLITE_OK;
  }
  void Finalize() {
    sqlite3_finalize(mStatement);
    mStatement = nullptr;
  }
  sqlite3_stmt* get() const { return mStatement; }
  explicit operator bool() const { return mStatement != nullptr; }
  void Bind(int i, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(mStatement, i, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
  }
  void Bind(int i, double value) { sqlite3_bind_double(mStatement, i, value); }
  void Bind(int i, long long value) { sqlite3_bind_int64(mStatement, i, value); }
  void Bind(int i, int value) { sqlite3_bind_int(mStatement, i, value); }
  void BindNull(int i) { sqlite3_bind_null(mStatement, i); }
  void BindBlob(int i, const QByteArray& blob) {
    sqlite3_bind_blob(mStatement, i, blob.constData(), blob.size(), SQLITE_TRANSIENT);
  }
  //! Runs a statement that returns no rows; true on success. The statement is reset for reuse.
  bool Run() {
    const int rc = sqlite3_step(mStatement);
    sqlite3_reset(mStatement);
    sqlite3_clear_bindings(mStatement);
    return rc == SQLITE_DONE;
  }
  bool Step() { return sqlite3_step(mStatement) == SQLITE_ROW; }
  QString Text(int col) const {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(mStatement, col)));
  }
  double Double(int col) const { return sqlite3_column_double(mStatement, col); }
  long long Int(int col) const { return sqlite3_column_int64(mStatement, col); }
  bool IsNull(int col) const { return sqlite3_column_type(mStatement, col) == SQLITE_NULL; }

 private:
  sqlite3_stmt* mStatement = nullptr;
};

QString QuotedIdentifier(const QString& name) {
  QString quoted = name;
  quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

//! A GeoPackage geometry blob: header with srs id and envelope, then little-endian WKB.
//! A single part is wrapped as a one-part collection without copying the geometry.
QByteArray GeoPackageBlob(const QgsGeometry& geometry, int srsId) {
  const QgsRectangle box = geometry.boundingBox();
  QByteArray blob;
  blob.reserve(40 + 64);
  blob.append('G').append('P').append(char(0));
  blob.append(char(0x01 | (1 << 1)));  // little endian, xy envelope
  const qint32 srs = srsId;
  blob.append(reinterpret_cast<const char*>(&srs), 4);
  const double envelope[4] = {box.xMinimum(), box.xMaximum(), box.yMinimum(), box.yMaximum()};
  blob.append(reinterpret_cast<const char*>(envelope), sizeof envelope);
  if (geometry.isMultipart() || QgsWkbTypes::flatType(geometry.wkbType()) == QgsWkbTypes::Point) {
    blob.append(geometry.asWkb());
    return blob;
  }
  blob.append(char(0x01));  // little endian
  const quint32 header[2] = {static_cast<quint32>(QgsWkbTypes::multiType(geometry.wkbType())), 1};
  blob.append(reinterpret_cast<const char*>(header), sizeof header);
  blob.append(geometry.asWkb());
  return blob;
}

const char* const kAnnotationColumns =
    "TextString, FontName, FontSize, Bold, Italic, Underline, Color, HorizontalAlignment, VerticalAlignment, Angle, "
    "ReferenceScale";

const char* const kRegistrySchema = R"sql(
CREATE TABLE IF NOT EXISTS tessaro_datasets(
  dataset_id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE, srs_id INTEGER NOT NULL,
  has_domain INTEGER NOT NULL DEFAULT 0, xmin DOUBLE, xmax DOUBLE, ymin DOUBLE, ymax DOUBLE);
CREATE TABLE IF NOT EXISTS tessaro_classes(
  name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, dataset_id INTEGER NOT NULL REFERENCES tessaro_datasets(dataset_id),
  kind TEXT NOT NULL, reference_scale DOUBLE);
CREATE TABLE IF NOT EXISTS tessaro_lines(
  OBJECTID INTEGER PRIMARY KEY, dataset_id INTEGER NOT NULL, Shape GEOMETRY, ID MEDIUMINT);
CREATE INDEX IF NOT EXISTS tessaro_lines_dataset ON tessaro_lines(dataset_id);
CREATE TABLE IF NOT EXISTS tessaro_polygons(
  OBJECTID INTEGER PRIMARY KEY, dataset_id INTEGER NOT NULL, Shape GEOMETRY, ID MEDIUMINT);
CREATE INDEX IF NOT EXISTS tessaro_polygons_dataset ON tessaro_polygons(dataset_id);
CREATE TABLE IF NOT EXISTS tessaro_texts(
  OBJECTID INTEGER PRIMARY KEY, dataset_id INTEGER NOT NULL, Shape GEOMETRY, TextString TEXT, FontName TEXT,
  FontSize DOUBLE, Bold BOOLEAN, Italic BOOLEAN, Underline BOOLEAN, Color TEXT, HorizontalAlignment SMALLINT,
  VerticalAlignment SMALLINT, Angle DOUBLE, ReferenceScale DOUBLE);
CREATE INDEX IF NOT EXISTS tessaro_texts_dataset ON tessaro_texts(dataset_id);
)sql";

class TGeoPackageWorkspace final : public TWorkspaceImpl {
 public:
  sqlite3* db = nullptr;
  bool inTransaction = false;
  QHash<QString, int> srsIdOfCrs;  //!< by authid or WKT
  QHash<int, int> srsOfClass;
  QHash<int, long long> datasetOfClass;
  TStatement insertLine, insertPolygon, insertText, insertDataset, insertClass, insertContents, insertGeometryColumn,
      copyStyle, insertView;
  bool schemaChanged = false;                 //!< views written that other connections do not see yet
  long long styleTemplateId = -1;             //!< layer_styles row copied for every annotation class
  QStringList annotationClassesWithoutStyle;  //!< created before a template existed

  ~TGeoPackageWorkspace() override {
    if (!db) return;
    Commit();
    for (TStatement* s : {&insertLine, &insertPolygon, &insertText, &insertDataset, &insertClass, &insertContents,
                          &insertGeometryColumn, &copyStyle, &insertView})
      s->Finalize();
    PublishSchema();
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
  }

  QString DbError() const { return QString::fromUtf8(sqlite3_errmsg(db)); }

  bool Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

  void Open(bool created) {
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      const QString reason = db ? DbError() : QString();
      throw TessaroError(QStringLiteral("不能打开地理数据库%1：%2").arg(QDir::toNativeSeparators(path), reason));
    }
    sqlite3_busy_timeout(db, 5000);
    TStatement appId(db, "PRAGMA application_id");
    TStatement contents(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='gpkg_contents'");
    const bool isGeoPackage =
        appId && appId.Step() &&
        (appId.Int(0) == 0x47504B47 || appId.Int(0) == 0x47503130 || appId.Int(0) == 0x47503131) && contents &&
        contents.Step();
    if (!isGeoPackage) {
      const QString reason = appId ? QStringLiteral("不是GeoPackage文件") : DbError();
      throw TessaroError(QStringLiteral("不能打开地理数据库%1：%2").arg(QDir::toNativeSeparators(path), reason));
    }
    appId.Finalize();
    contents.Finalize();
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
    Exec("PRAGMA writable_schema=ON");
    if (!Exec(kRegistrySchema))
      throw TessaroError(QStringLiteral("不能打开地理数据库%1：%2").arg(QDir::toNativeSeparators(path), DbError()));
    if (!created) LoadNames();
    const QByteArray textInsert = QByteArray("INSERT INTO tessaro_texts(dataset_id, Shape, ") + kAnnotationColumns +
                                  ") VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)";
    const bool prepared =
        insertLine.Prepare(db, "INSERT INTO tessaro_lines(dataset_id, Shape, ID) VALUES(?,?,?)") &&
        insertPolygon.Prepare(db, "INSERT INTO tessaro_polygons(dataset_id, Shape, ID) VALUES(?,?,?)") &&
        insertText.Prepare(db, textInsert.constData()) &&
        insertDataset.Prepare(db,
                              "INSERT INTO tessaro_datasets(name, srs_id, has_domain, xmin, xmax, ymin, ymax) "
                              "VALUES(?,?,?,?,?,?,?)") &&
        insertClass.Prepare(db,
                            "INSERT INTO tessaro_classes(name, dataset_id, kind, reference_scale) VALUES(?,?,?,?)") &&
        insertContents.Prepare(db,
                               "INSERT INTO gpkg_contents(table_name, data_type, identifier, description, last_change, "
                               "min_x, min_y, max_x, max_y, srs_id) VALUES(?,'features',?,'',?,?,?,?,?,?)") &&
        insertGeometryColumn.Prepare(db,
                                     "INSERT INTO gpkg_geometry_columns(table_name, column_name, geometry_type_name, "
                                     "srs_id, z, m) VALUES(?,'Shape',?,?,0,0)");
    if (!prepared)
      throw TessaroError(QStringLiteral("不能打开地理数据库%1：%2").arg(QDir::toNativeSeparators(path), DbError()));
    FindStyleTemplate();
  }

  void FindStyleTemplate() {
    TStatement find(db,
                    "SELECT id FROM layer_styles WHERE description='tessaro annotation' AND useAsDefault "
                    "ORDER BY id LIMIT 1");
    if (find && find.Step()) {
      styleTemplateId = find.Int(0);
      copyStyle.Prepare(db,
                        "INSERT INTO layer_styles(f_table_catalog, f_table_schema, f_table_name, f_geometry_column, "
                        "styleName, styleQML, styleSLD, useAsDefault, description, owner, ui) "
                        "SELECT f_table_catalog, f_table_schema, ?1, f_geometry_column, ?1, styleQML, styleSLD, "
                        "useAsDefault, description, owner, ui FROM layer_styles WHERE id=?2");
    }
  }

  SpatialReference ReferenceOfSrs(int srsId) {
    TStatement query(db,
                     "SELECT organization, organization_coordsys_id, definition FROM gpkg_spatial_ref_sys "
                     "WHERE srs_id=?");
    query.Bind(1, srsId);
    if (!query.Step()) return nullptr;
    QgsCoordinateReferenceSystem crs;
    if (query.Text(0).compare(QLatin1String("EPSG"), Qt::CaseInsensitive) == 0)
      crs = QgsCoordinateReferenceSystem::fromEpsgId(static_cast<int>(query.Int(1)));
    if (!crs.isValid()) crs = QgsCoordinateReferenceSystem::fromWkt(query.Text(2));
    if (!crs.isValid()) return nullptr;
    srsIdOfCrs.insert(crs.authid().isEmpty() ? crs.toWkt() : crs.authid(), srsId);
    return MakeSpatialReference(crs);
  }

  void LoadNames() {
    TStatement ds(db, "SELECT dataset_id, name, srs_id, has_domain, xmin, xmax, ymin, ymax FROM tessaro_datasets");
    std::map<long long, QString> keyOfId;
    while (ds.Step()) {
      TDatasetRecord record;
      record.id = ds.Int(0);
      record.name = ds.Text(1);
      record.sr = ReferenceOfSrs(static_cast<int>(ds.Int(2)));
      if (record.sr && ds.Int(3)) record.sr->SetDomain(ds.Double(4), ds.Double(5), ds.Double(6), ds.Double(7));
      keyOfId[record.id] = Key(record.name);
      datasets[Key(record.name)] = record;
    }
    TStatement cls(db, "SELECT name, dataset_id, kind, reference_scale FROM tessaro_classes");
    while (cls.Step()) {
      TClassRecord record;
      record.name = cls.Text(0);
      record.datasetKey = keyOfId[cls.Int(1)];
      const QString kind = cls.Text(2);
      record.isAnnotation = kind == QLatin1String("annotation");
      record.geometryType =
          kind == QLatin1String("polygon") ? TFrameGeometryType::Polygon : TFrameGeometryType::Polyline;
      record.referenceScale = cls.Double(3);
      const int id = RegisterClass(record);
      datasetOfClass.insert(id, cls.Int(1));
    }
  }

  bool Begin() {
    if (inTransaction) return true;
    inTransaction = Exec("BEGIN");
    return inTransaction;
  }
  bool Commit() {
    if (!inTransaction) return true;
    inTransaction = false;
    if (Exec("COMMIT")) {
      SaveMissingStyles();
      return true;
    }
    Exec("ROLLBACK");
    return false;
  }

  int SrsIdFor(const TSpatialReference& sr) {
    const QString key = sr.crs.authid().isEmpty() ? sr.crs.toWkt() : sr.crs.authid();
    auto it = srsIdOfCrs.constFind(key);
    if (it != srsIdOfCrs.constEnd()) return *it;
    const int epsg = sr.EpsgCode();
    int srsId = epsg;
    if (epsg <= 0) {
      TStatement next(db, "SELECT MAX(MAX(srs_id) + 1, 100000) FROM gpkg_spatial_ref_sys");
      srsId = next.Step() ? static_cast<int>(next.Int(0)) : 100000;
    }
    TStatement insert(db,
                      "INSERT OR IGNORE INTO gpkg_spatial_ref_sys(srs_name, srs_id, organization, "
                      "organization_coordsys_id, definition, description) VALUES(?,?,?,?,?,'')");
    insert.Bind(1, sr.crs.description().isEmpty() ? QStringLiteral("Undefined") : sr.crs.description());
    insert.Bind(2, srsId);
    insert.Bind(3, epsg > 0 ? QStringLiteral("EPSG") : QStringLiteral("NONE"));
    insert.Bind(4, epsg > 0 ? epsg : srsId);
    insert.Bind(5, sr.crs.toWkt(QgsCoordinateReferenceSystem::WKT1_GDAL));
    if (!insert.Run()) return -1;
    srsIdOfCrs.insert(key, srsId);
    return srsId;
  }

  bool CreateDataset(TDatasetRecord& record) override {
    if (!record.sr || !record.sr->IsValid() || !Begin()) return false;
    const int srsId = SrsIdFor(*record.sr);
    if (srsId < 0) return false;
    insertDataset.Bind(1, record.name);
    insertDataset.Bind(2, srsId);
    insertDataset.Bind(3, record.sr->hasDomain ? 1 : 0);
    insertDataset.Bind(4, record.sr->xMin);
    insertDataset.Bind(5, record.sr->xMax);
    insertDataset.Bind(6, record.sr->yMin);
    insertDataset.Bind(7, record.sr->yMax);
    if (!insertDataset.Run()) return false;
    record.id = sqlite3_last_insert_rowid(db);
    return true;
  }

  bool CreateClass(int id, const TClassRecord& record) override {
    const TDatasetRecord& dataset = datasets.at(record.datasetKey);
    if (!Begin()) return false;
    const int srsId = SrsIdFor(*dataset.sr);
    const char* kind = record.isAnnotation                                  ? "annotation"
                       : record.geometryType == TFrameGeometryType::Polygon ? "polygon"
                                                                            : "line";
    insertClass.Bind(1, record.name);
    insertClass.Bind(2, dataset.id);
    insertClass.Bind(3, QString::fromLatin1(kind));
    if (record.isAnnotation)
      insertClass.Bind(4, record.referenceScale);
    else
      insertClass.BindNull(4);
    if (!insertClass.Run()) return false;

    QString columns = QStringLiteral("OBJECTID, Shape, ID");
    QString table = QStringLiteral("tessaro_lines");
    QString geometryType = QStringLiteral("MULTILINESTRING");
    if (record.isAnnotation) {
      columns = QStringLiteral("OBJECTID, Shape, ") + QLatin1String(kAnnotationColumns);
      table = QStringLiteral("tessaro_texts");
      geometryType = QStringLiteral("POINT");
    } else if (record.geometryType == TFrameGeometryType::Polygon) {
      table = QStringLiteral("tessaro_polygons");
      geometryType = QStringLiteral("MULTIPOLYGON");
    }
    const QString select = QStringLiteral("SELECT %1 FROM %2 WHERE dataset_id=%3").arg(columns, table).arg(dataset.id);
    if (!RegisterView(record.name, select)) return false;

    insertContents.Bind(1, record.name);
    insertContents.Bind(2, record.name);
    insertContents.Bind(3, QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
    if (dataset.sr->hasDomain) {
      insertContents.Bind(4, dataset.sr->xMin);
      insertContents.Bind(5, dataset.sr->yMin);
      insertContents.Bind(6, dataset.sr->xMax);
      insertContents.Bind(7, dataset.sr->yMax);
    } else {
      for (int i = 4; i <= 7; ++i) insertContents.BindNull(i);
    }
    insertContents.Bind(8, srsId);
    if (!insertContents.Run()) return false;
    insertGeometryColumn.Bind(1, record.name);
    insertGeometryColumn.Bind(2, geometryType);
    insertGeometryColumn.Bind(3, srsId);
    if (!insertGeometryColumn.Run()) return false;

    if (record.isAnnotation) {
      if (styleTemplateId >= 0) {
        copyStyle.Bind(1, record.name);
        copyStyle.Bind(2, styleTemplateId);
        copyStyle.Run();
      } else {
        annotationClassesWithoutStyle << record.name;
      }
    }
    srsOfClass.insert(id, srsId);
    datasetOfClass.insert(id, dataset.id);
    return true;
  }

  //! Records the view \a name over \a select in the schema table directly. CREATE VIEW would rescan
  //! the whole schema table and clear every table's trigger cache, a cost that grows with every
  //! class already in the file; the row written is the one CREATE VIEW writes, and the schema
  //! version is raised once (Sync, close) so that other connections load the new views.
  bool RegisterView(const QString& name, const QString& select) {
    {
      TStatement check;
      if (!check.Prepare(db, select.toUtf8().constData())) return false;
    }
    if (!insertView && !insertView.Prepare(db,
                                           "INSERT INTO sqlite_master(type, name, tbl_name, rootpage, sql) "
                                           "VALUES('view', ?1, ?1, 0, ?2)"))
      return false;
    insertView.Bind(1, name);
    insertView.Bind(2, QStringLiteral("CREATE VIEW %1 AS %2").arg(QuotedIdentifier(name), select));
    if (!insertView.Run()) return false;
    schemaChanged = true;
    return true;
  }

  //! Makes the views written since the last call visible to every connection.
  void PublishSchema() {
    if (!schemaChanged) return;
    TStatement version(db, "PRAGMA schema_version");
    if (!version.Step()) return;
    const long long next = version.Int(0) + 1;
    version.Finalize();
    if (Exec(QStringLiteral("PRAGMA schema_version=%1").arg(next).toUtf8().constData())) schemaChanged = false;
  }

  //! Saves the annotation style as the default style of the classes created before a template row
  //! existed: QGIS writes the first row, later classes copy it.
  void SaveMissingStyles() {
    if (annotationClassesWithoutStyle.isEmpty()) return;
    const QStringList names = annotationClassesWithoutStyle;
    annotationClassesWithoutStyle.clear();
    if (styleTemplateId < 0) {
      QgsVectorLayer layer(LayerUri(names.first()), names.first(), QStringLiteral("ogr"),
                           QgsVectorLayer::LayerOptions(false, false));
      if (!layer.isValid()) return;
      ApplyAnnotationStyle(layer);
      QString error;
      layer.saveStyleToDatabase(names.first(), QStringLiteral("tessaro annotation"), true, QString(), error);
      FindStyleTemplate();
      if (styleTemplateId < 0) return;
      // Every annotation class carries a copy: keep it to what draws the texts.
      QDomDocument style;
      layer.exportNamedStyle(style, error, QgsReadWriteContext(), QgsMapLayer::Symbology | QgsMapLayer::Labeling);
      TStatement compact(db, "UPDATE layer_styles SET styleQML=?, styleSLD='' WHERE id=?");
      compact.Bind(1, style.toString(-1));
      compact.Bind(2, styleTemplateId);
      compact.Run();
    }
    bool began = false;
    for (int i = 1; i < names.size(); ++i) {
      if (!began) began = Begin();
      copyStyle.Bind(1, names[i]);
      copyStyle.Bind(2, styleTemplateId);
      copyStyle.Run();
    }
    if (began) Commit();
  }

  bool WriteGeometry(TStatement& insert, long long datasetId, int srsId, const QgsGeometry& geometry, int code) {
    insert.Bind(1, datasetId);
    insert.BindBlob(2, GeoPackageBlob(geometry, srsId));
    insert.Bind(3, code);
    return insert.Run();
  }

  bool WriteLines(int id, const std::vector<std::pair<QgsGeometry, int>>& lines) override {
    if (lines.empty()) return Commit();
    if (!Begin()) return false;
    const long long datasetId = datasetOfClass.value(id);
    const int srsId = srsOfClass.value(id);
    bool ok = true;
    for (const auto& [geometry, code] : lines) ok = WriteGeometry(insertLine, datasetId, srsId, geometry, code) && ok;
    return Commit() && ok;
  }

  bool WritePolygon(int id, const QgsGeometry& polygon, int code) override {
    if (!Begin()) return false;
    return WriteGeometry(insertPolygon, datasetOfClass.value(id), srsOfClass.value(id), polygon, code);
  }

  bool WriteTexts(int id, const TClassRecord& record, const std::vector<TAnnoText>& texts) override {
    if (!Begin()) return false;
    const long long datasetId = datasetOfClass.value(id);
    const int srsId = srsOfClass.value(id);
    bool ok = true;
    for (const TAnnoText& row : texts) {
      const QFont& font = row.symbol.font.font;
      insertText.Bind(1, datasetId);
      insertText.BindBlob(2, GeoPackageBlob(QgsGeometry(new QgsPoint(row.x, row.y)), srsId));
      insertText.Bind(3, row.text);
      insertText.Bind(4, font.family());
      insertText.Bind(5, row.symbol.sizePoints);
      insertText.Bind(6, font.bold() ? 1 : 0);
      insertText.Bind(7, font.italic() ? 1 : 0);
      insertText.Bind(8, font.underline() ? 1 : 0);
      insertText.Bind(9, row.symbol.font.color.name());
      insertText.Bind(10, HorizontalAlignmentValue(row.symbol.horizontalCode));
      insertText.Bind(11, VerticalAlignmentValue(row.symbol.verticalCode));
      insertText.Bind(12, row.symbol.angle);
      insertText.Bind(13, record.referenceScale);
      ok = insertText.Run() && ok;
    }
    return ok;  // committed with the lines of the sheet (or by Sync and close)
  }

  void Sync() override {
    Commit();
    PublishSchema();
    Exec("PRAGMA wal_checkpoint(PASSIVE)");
  }
};

std::unique_ptr<TWorkspaceImpl> MakeImpl(const QString& path, bool create) {
  RefuseUnsupportedKind(path);
  const QString nativePath = QDir::toNativeSeparators(path);
  if (create) {
    CheckFolderOf(path);
    if (QFileInfo::exists(path))
      throw TessaroError(QStringLiteral("不能创建地理数据库%1：该路径已存在").arg(nativePath));
  } else if (!QFileInfo::exists(path)) {
    throw TessaroError(QStringLiteral("不能打开地理数据库%1：该路径不存在").arg(nativePath));
  }
  CPLErrorReset();
  if (IsFileGeodatabasePath(path)) {
    auto impl = std::make_unique<TFileGdbWorkspace>();
    impl->path = path;
    impl->kind = TGeodatabaseKind::FileGeodatabase;
    if (create) {
      GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("OpenFileGDB");
      if (driver) impl->ds.reset(driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
      if (!impl->ds) throw TessaroError(QStringLiteral("不能创建地理数据库%1%2").arg(nativePath, ReasonText()));
    } else {
      if (!impl->OpenDataset())
        throw TessaroError(
            QStringLiteral("不能打开地理数据库%1%2")
                .arg(nativePath, ReasonText().isEmpty() ? QStringLiteral("：不是文件地理数据库") : ReasonText()));
      impl->LoadNames();
    }
    return impl;
  }
  auto impl = std::make_unique<TGeoPackageWorkspace>();
  impl->path = path;
  impl->kind = TGeodatabaseKind::GeoPackage;
  if (create) {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    GdalDatasetPtr created;
    if (driver) created.reset(driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!created) throw TessaroError(QStringLiteral("不能创建地理数据库%1%2").arg(nativePath, ReasonText()));
  }
  impl->Open(create);
  return impl;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

TWorkspace::TWorkspace(std::unique_ptr<TWorkspaceImpl> impl) : mImpl(std::move(impl)) {}
TWorkspace::~TWorkspace() = default;
const QString& TWorkspace::Path() const {
  return mImpl->path;
}
TGeodatabaseKind TWorkspace::Kind() const {
  return mImpl->kind;
}
void TWorkspace::Sync() {
  mImpl->Sync();
}

bool IsFileGeodatabasePath(const QString& path) {
  return path.endsWith(QLatin1String(".gdb"), Qt::CaseInsensitive);
}

QString SanitizeGeodatabaseName(const QString& name) {
  QString result = name;
  for (QChar& c : result) {
    if (c != QLatin1Char('_') && !c.isLetterOrNumber()) c = QLatin1Char('_');
  }
  return result;
}

Workspace CreateWorkspace(const QString& path) {
  return std::make_shared<TWorkspace>(MakeImpl(path, true));
}
Workspace OpenWorkspace(const QString& path) {
  return std::make_shared<TWorkspace>(MakeImpl(path, false));
}

FeatureDataset CreateFeatureDataset(const Workspace& ws, const QString& name, const SpatialReference& sr) {
  if (!ws) return nullptr;
  TWorkspaceImpl& impl = ws->Impl();
  TDatasetRecord record;
  record.name = SanitizeGeodatabaseName(name);
  if (record.name.isEmpty() || impl.NameTaken(record.name) || !sr || !sr->IsValid()) return nullptr;
  record.sr = std::make_shared<TSpatialReference>(*sr);
  if (!impl.CreateDataset(record)) return nullptr;
  impl.datasets[Key(record.name)] = record;
  auto dataset = std::make_shared<TFeatureDataset>();
  dataset->workspace = ws;
  dataset->name = record.name;
  dataset->spatialReference = record.sr;
  return dataset;
}

bool DatasetExists(const Workspace& ws, const QString& name) {
  return ws && ws->Impl().NameTaken(name);
}

QStringList FrameDatasetNames(const Workspace& ws) {
  QStringList names;
  if (!ws) return names;
  for (const auto& [key, record] : ws->Impl().datasets) names << record.name;
  std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  return names;
}

SpatialReference DatasetSpatialReferenceOf(const Workspace& ws, const QString& datasetName) {
  if (!ws) return nullptr;
  TWorkspaceImpl& impl = ws->Impl();
  auto it = impl.datasets.find(Key(datasetName));
  if (it == impl.datasets.end()) return nullptr;
  if (!it->second.sr && impl.kind == TGeodatabaseKind::FileGeodatabase) {
    // A dataset of an opened file geodatabase: its classes carry the reference.
    for (auto& [key, cls] : impl.classes) {
      if (cls.datasetKey != it->first) continue;
      auto layer = OpenFrameClass(ws, cls.name);
      if (layer && layer->crs().isValid()) it->second.sr = MakeSpatialReference(layer->crs());
      break;
    }
  }
  return it->second.sr;
}

void FillFrameFields(TFrameFields& fields, TFrameGeometryType type) {
  fields.fields.push_back({QStringLiteral("OBJECTID"), TFieldType::ObjectId, QStringLiteral("Object ID"), false});
  fields.fields.push_back({QStringLiteral("Shape"), TFieldType::Geometry, QStringLiteral("Shape"), true});
  fields.fields.push_back({QStringLiteral("ID"), TFieldType::LongInteger, QString(), true});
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

OutputClass NewClass(const FeatureDataset& dataset, const QString& name, bool annotation, TFrameGeometryType type,
                     double referenceScale) {
  if (!dataset || !dataset->workspace) return nullptr;
  TWorkspaceImpl& impl = dataset->workspace->Impl();
  TClassRecord record;
  record.name = SanitizeGeodatabaseName(name);
  record.datasetKey = Key(dataset->name);
  record.isAnnotation = annotation;
  record.geometryType = type;
  record.referenceScale = referenceScale;
  if (record.name.isEmpty() || impl.NameTaken(record.name) || !impl.datasets.count(record.datasetKey)) return nullptr;
  CPLErrorReset();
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
  OutputClass cls = NewClass(dataset, name, false, fields.geometry.geometryType, 0);
  if (!cls) throw TessaroError(QStringLiteral("不能创立表") + SanitizeGeodatabaseName(name) + ReasonText());
  return cls;
}

OutputClass CreateAnnoClass(const Workspace& ws, const QString& name, const FeatureDataset& dataset,
                            const SpatialReference& sr, double referenceScale) {
  OutputClass cls;
  const bool sameReference = !sr || !dataset || !dataset->spatialReference || sr->crs == dataset->spatialReference->crs;
  if (ws && dataset && dataset->workspace == ws && sameReference)
    cls = NewClass(dataset, name, true, TFrameGeometryType::Polyline, referenceScale);
  if (!cls) throw TessaroError(QStringLiteral("不能创立注记层:") + SanitizeGeodatabaseName(name) + ReasonText());
  return cls;
}

double AnnotationReferenceScale(const Workspace& ws, const QString& annoClassName) {
  if (!ws) return 0;
  auto& classes = ws->Impl().classes;
  auto it = classes.find(Key(annoClassName));
  return it != classes.end() && it->second.isAnnotation ? ws->Impl().ReferenceScaleOf(it->second) : 0;
}

namespace {
TWorkspaceImpl* ImplOf(const OutputClass& cls) {
  return cls && cls->dataset && cls->dataset->workspace ? &cls->dataset->workspace->Impl() : nullptr;
}

TItemStatus SaveStatus(bool stored) {
  return stored ? TItemStatus() : TItemStatus::Failed(kSaveFailed);
}
}  // namespace

TInsertCursor::TInsertCursor(OutputClass lineClass) : mClass(std::move(lineClass)) {}
TInsertCursor::~TInsertCursor() {
  Flush();
}

TItemStatus TInsertCursor::Flush() {
  TWorkspaceImpl* impl = ImplOf(mClass);
  if (mPending.empty() && !impl) return TItemStatus();
  const bool ok = impl && impl->WriteLines(mClass->internalId, mPending);
  mPending.clear();
  return SaveStatus(ok);
}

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
  const bool ok = impl && !polygonClass->isAnnotation && polygonClass->geometryType == TFrameGeometryType::Polygon &&
                  GeometryFits(polygon, TFrameGeometryType::Polygon) &&
                  impl->WritePolygon(polygonClass->internalId, polygon, int(code));
  return SaveStatus(ok);
}

TTextSymbol MakeTextSymbol(const TFontSpec& font, int value, int verticalCode, int horizontalCode) {
  TTextSymbol symbol;
  symbol.font = font;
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

TItemStatus TAnnoBatch::End() {
  if (mPending.empty()) return TItemStatus();
  TWorkspaceImpl* impl = ImplOf(mClass);
  bool ok = false;
  if (impl) {
    auto it = impl->classes.find(Key(mClass->name));
    if (it != impl->classes.end()) impl->ReferenceScaleOf(it->second);
    ok = it != impl->classes.end() && impl->WriteTexts(mClass->internalId, it->second, mPending);
  }
  mPending.clear();
  return SaveStatus(ok);
}

void InsertText(const QString& text, const TFontSpec& font, double x, double y, TAnnoBatch& annoBatch, int verticalCode,
                int horizontalCode) {
  if (text.trimmed().isEmpty()) return;
  annoBatch.mPending.push_back({text, MakeTextSymbol(font, 5, verticalCode, horizontalCode), x, y});
}

GDALDataset* FileGeodatabaseDataset(const Workspace& ws) {
  if (!ws || ws->Kind() != TGeodatabaseKind::FileGeodatabase) return nullptr;
  return static_cast<TFileGdbWorkspace&>(ws->Impl()).ds.get();
}

std::shared_ptr<QgsVectorLayer> OpenFrameClass(const Workspace& ws, const QString& name) {
  if (!ws) return nullptr;
  TWorkspaceImpl& impl = ws->Impl();
  auto it = impl.classes.find(Key(name));
  if (it == impl.classes.end()) return nullptr;
  impl.Sync();
  QgsVectorLayer::LayerOptions options(true, false);
  auto layer =
      std::make_shared<QgsVectorLayer>(impl.LayerUri(it->second.name), it->second.name, QStringLiteral("ogr"), options);
  if (!layer->isValid()) return nullptr;
  return layer;
}

std::shared_ptr<QgsVectorLayer> OpenClassLayer(const Workspace& ws, const QString& name, const QString& definition) {
  auto layer = OpenFrameClass(ws, name);
  if (!layer) return nullptr;
  if (IsAnnotationClass(*layer)) ApplyAnnotationStyle(*layer);
  if (!definition.isEmpty()) layer->setSubsetString(definition);
  return layer;
}

}  // namespace tessaro
