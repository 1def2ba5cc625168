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
#include <array>
#include <cmath>
#include <map>

#include "common/utError.h"
#include "gis/utAnnotation.h"
#include "gis/utClassStyles.h"
#include "gis/utGISPub.h"
#include "gis/utGISRuntime.h"
#include "gis/utSqliteStatement.h"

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
  long long id = 0;  //!< GeoPackage: key of the dataset in the registry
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
  //! Completes the dataset being written; false when it could not be kept.
  virtual bool EndDataset() { return true; }
  //! Drops what was written of the dataset being written, where the format can.
  virtual void DiscardDataset() {}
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
// GeoPackage: every class a feature table of the standard, registered in gpkg_contents (with the
// extent of its data) and gpkg_geometry_columns, its default style in layer_styles; a registry
// records each dataset's name, spatial reference and domain. A dataset is written in one
// transaction committed when its sheet ends, so the file holds complete datasets only.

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
)sql";

enum class TClassRole { None, Lines, Polygons, Texts };

//! The role of a class by its prefix "L_", "p_" or "a_" (any letter case) before a base name.
TClassRole RoleOfClassName(const QString& name) {
  if (name.size() < 3 || name[1] != QLatin1Char('_')) return TClassRole::None;
  switch (name[0].toUpper().unicode()) {
    case 'L':
      return TClassRole::Lines;
    case 'P':
      return TClassRole::Polygons;
    case 'A':
      return TClassRole::Texts;
    default:
      return TClassRole::None;
  }
}

TClassRole RoleOf(const TClassRecord& record) {
  return record.isAnnotation                                  ? TClassRole::Texts
         : record.geometryType == TFrameGeometryType::Polygon ? TClassRole::Polygons
                                                              : TClassRole::Lines;
}

QString GeometryTypeName(TClassRole role) {
  return role == TClassRole::Texts      ? QStringLiteral("POINT")
         : role == TClassRole::Polygons ? QStringLiteral("MULTIPOLYGON")
                                        : QStringLiteral("MULTILINESTRING");
}

QString ClassTableSql(const TClassRecord& record) {
  const QString head = QStringLiteral("CREATE TABLE %1(OBJECTID INTEGER PRIMARY KEY NOT NULL, Shape %2")
                           .arg(QuotedSqlIdentifier(record.name), GeometryTypeName(RoleOf(record)));
  if (!record.isAnnotation) return head + QStringLiteral(", ID MEDIUMINT)");
  return head + QStringLiteral(
                    ", TextString TEXT, FontName TEXT, FontSize DOUBLE, Bold BOOLEAN, Italic BOOLEAN, Underline "
                    "BOOLEAN, Color TEXT, HorizontalAlignment SMALLINT, VerticalAlignment SMALLINT, Angle DOUBLE, "
                    "ReferenceScale DOUBLE)");
}

QString ClassInsertSql(const QString& className, bool annotation) {
  const QString table = QuotedSqlIdentifier(className);
  if (!annotation) return QStringLiteral("INSERT INTO %1(Shape, ID) VALUES(?,?)").arg(table);
  return QStringLiteral("INSERT INTO %1(Shape, %2) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)")
      .arg(table, QLatin1String(kAnnotationColumns));
}

QString Timestamp() {
  return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

//! The table QGIS keeps layer styles in, created the way QGIS creates it (through GDAL, so the
//! table is registered as attributes and counted).
bool CreateStyleTable(GDALDataset& ds) {
  if (ds.GetLayerByName("layer_styles")) return true;
  const char* options[] = {"FID=id", nullptr};
  OGRLayer* layer = ds.CreateLayer("layer_styles", nullptr, wkbNone, const_cast<char**>(options));
  if (!layer) return false;
  struct Def {
    const char* name;
    OGRFieldType type;
    int width;
  };
  const Def defs[] = {{"f_table_catalog", OFTString, 256},
                      {"f_table_schema", OFTString, 256},
                      {"f_table_name", OFTString, 256},
                      {"f_geometry_column", OFTString, 256},
                      {"styleName", OFTString, 30},
                      {"styleQML", OFTString, 0},
                      {"styleSLD", OFTString, 0},
                      {"useAsDefault", OFTInteger, 0},
                      {"description", OFTString, 0},
                      {"owner", OFTString, 30},
                      {"ui", OFTString, 30},
                      {"update_time", OFTDateTime, 0}};
  for (const Def& d : defs) {
    OGRFieldDefn field(d.name, d.type);
    field.SetWidth(d.width);
    if (d.type == OFTInteger) field.SetSubType(OFSTBoolean);
    if (d.type == OFTDateTime) field.SetDefault("CURRENT_TIMESTAMP");
    if (layer->CreateField(&field) != OGRERR_NONE) return false;
  }
  return layer->SyncToDisk() == OGRERR_NONE;
}

//! A class written in the open transaction: its insert statement and the extent of its new rows.
struct TClassTable {
  int srsId = 0;
  TSqliteStatement insert;
  bool hasWritten = false;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;

  void Grow(double x0, double y0, double x1, double y1) {
    xMin = hasWritten ? std::min(xMin, x0) : x0;
    yMin = hasWritten ? std::min(yMin, y0) : y0;
    xMax = hasWritten ? std::max(xMax, x1) : x1;
    yMax = hasWritten ? std::max(yMax, y1) : y1;
    hasWritten = true;
  }
};

class TGeoPackageWorkspace final : public TWorkspaceImpl {
 public:
  sqlite3* db = nullptr;
  bool inTransaction = false;
  bool hasRegistry = false;
  QHash<QString, int> srsIdOfCrs;                      //!< by authid or WKT
  std::map<int, std::unique_ptr<TClassTable>> tables;  //!< by class id, classes written in the transaction
  QString openDatasetKey;                              //!< the dataset created in the transaction
  std::vector<int> classesInTransaction;               //!< classes created in the transaction
  //! The style documents in UTF-8 by reference scale: lines, polygons, texts.
  std::map<double, std::array<QByteArray, 3>> styleDocuments;
  TSqliteStatement insertDataset, insertClass, insertContents, insertGeometryColumn, insertStyle, growExtent;

  ~TGeoPackageWorkspace() override {
    if (!db) return;
    EndDataset();
    tables.clear();
    for (TSqliteStatement* s :
         {&insertDataset, &insertClass, &insertContents, &insertGeometryColumn, &insertStyle, &growExtent})
      s->Finalize();
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
  }

  QString DbError() const { return QString::fromUtf8(sqlite3_errmsg(db)); }

  bool Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  bool Exec(const QString& sql) { return Exec(sql.toUtf8().constData()); }

  bool TableExists(const char* name) {
    TSqliteStatement query(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?");
    query.Bind(1, QString::fromLatin1(name));
    return query.Step();
  }

  [[noreturn]] void FailToOpen(const QString& reason) const {
    throw TessaroError(QStringLiteral("不能打开地理数据库%1：%2").arg(QDir::toNativeSeparators(path), reason));
  }

  void Open(bool created) {
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      FailToOpen(db ? DbError() : QString());
    sqlite3_busy_timeout(db, 5000);
    {
      TSqliteStatement appId(db, "PRAGMA application_id");
      const bool isGeoPackage =
          appId.Step() && (appId.Int(0) == 0x47504B47 || appId.Int(0) == 0x47503130 || appId.Int(0) == 0x47503131) &&
          TableExists("gpkg_contents") && TableExists("gpkg_geometry_columns");
      if (!isGeoPackage) FailToOpen(appId ? QStringLiteral("不是GeoPackage文件") : DbError());
    }
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    // Every table created scans the schema table; keep it in memory while style rows and
    // features stream through the cache.
    Exec("PRAGMA cache_size=-32768");
    hasRegistry = TableExists("tessaro_datasets") && TableExists("tessaro_classes");
    if (!created) LoadNames();
    const bool prepared =
        insertContents.Prepare(db,
                               "INSERT INTO gpkg_contents(table_name, data_type, identifier, description, last_change, "
                               "srs_id) VALUES(?1,'features',?1,'',?2,?3)") &&
        insertGeometryColumn.Prepare(db,
                                     "INSERT INTO gpkg_geometry_columns(table_name, column_name, geometry_type_name, "
                                     "srs_id, z, m) VALUES(?,'Shape',?,?,0,0)") &&
        growExtent.Prepare(
            db,
            "UPDATE gpkg_contents SET min_x=MIN(COALESCE(min_x,?1),?1), min_y=MIN(COALESCE(min_y,?2),?2), "
            "max_x=MAX(COALESCE(max_x,?3),?3), max_y=MAX(COALESCE(max_y,?4),?4), last_change=?5 "
            "WHERE table_name=?6");
    if (!prepared) FailToOpen(DbError());
  }

  //! The registry tables, created with the first dataset written into a file without them.
  bool EnsureRegistry() {
    if (!hasRegistry) {
      if (!Exec(kRegistrySchema)) return false;
      hasRegistry = true;
    }
    if (insertDataset) return true;
    return insertDataset.Prepare(db,
                                 "INSERT INTO tessaro_datasets(name, srs_id, has_domain, xmin, xmax, ymin, ymax) "
                                 "VALUES(?,?,?,?,?,?,?)") &&
           insertClass.Prepare(db,
                               "INSERT INTO tessaro_classes(name, dataset_id, kind, reference_scale) VALUES(?,?,?,?)");
  }

  //! The style table, created through GDAL outside any transaction of this connection.
  bool EnsureStyleTable() {
    if (insertStyle) return true;
    if (!TableExists("layer_styles") && !inTransaction) {
      const char* drivers[] = {"GPKG", nullptr};
      GdalDatasetPtr ds(GDALDataset::FromHandle(
          GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers, nullptr, nullptr)));
      if (!ds || !CreateStyleTable(*ds)) return false;
    }
    return insertStyle.Prepare(db,
                               "INSERT INTO layer_styles(f_table_catalog, f_table_schema, f_table_name, "
                               "f_geometry_column, styleName, styleQML, styleSLD, useAsDefault, description, owner) "
                               "VALUES('', '', ?1, 'Shape', ?1, ?2, '', 1, ?3, '')");
  }

  SpatialReference ReferenceOfSrs(int srsId) {
    TSqliteStatement query(db,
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

  //! The datasets of the registry whose classes are in the file, then the datasets of a file
  //! without them (a copy made by another program): every L_/p_/a_ triple of feature tables.
  void LoadNames() {
    struct TFeatureTable {
      QString name;
      QString geometryType;
      int srsId = 0;
    };
    QHash<QString, TFeatureTable> featureTables;  // by upper-case name
    TSqliteStatement features(db,
                        "SELECT c.table_name, g.geometry_type_name, c.srs_id FROM gpkg_contents c "
                        "JOIN gpkg_geometry_columns g ON g.table_name = c.table_name WHERE c.data_type='features'");
    while (features.Step())
      featureTables.insert(Key(features.Text(0)),
                           {features.Text(0), features.Text(1).toUpper(), static_cast<int>(features.Int(2))});

    if (hasRegistry) {
      TSqliteStatement ds(db, "SELECT dataset_id, name, srs_id, has_domain, xmin, xmax, ymin, ymax FROM tessaro_datasets");
      std::map<long long, QString> keyOfId;
      std::map<long long, TDatasetRecord> records;
      while (ds.Step()) {
        TDatasetRecord record;
        record.id = ds.Int(0);
        record.name = ds.Text(1);
        record.sr = ReferenceOfSrs(static_cast<int>(ds.Int(2)));
        if (record.sr && ds.Int(3)) record.sr->SetDomain(ds.Double(4), ds.Double(5), ds.Double(6), ds.Double(7));
        records[record.id] = record;
      }
      TSqliteStatement cls(db, "SELECT name, dataset_id, kind, reference_scale FROM tessaro_classes");
      while (cls.Step()) {
        auto dataset = records.find(cls.Int(1));
        if (dataset == records.end() || !featureTables.contains(Key(cls.Text(0)))) continue;
        TClassRecord record;
        record.name = cls.Text(0);
        record.datasetKey = Key(dataset->second.name);
        const QString kind = cls.Text(2);
        record.isAnnotation = kind == QLatin1String("annotation");
        record.geometryType =
            kind == QLatin1String("polygon") ? TFrameGeometryType::Polygon : TFrameGeometryType::Polyline;
        record.referenceScale = cls.Double(3);
        datasets[record.datasetKey] = dataset->second;
        RegisterClass(record);
      }
    }

    struct TTriple {
      QString names[3];  // lines, polygons, texts
      int srsId = 0;
    };
    std::map<QString, TTriple> triples;  // by upper-case base name
    for (auto it = featureTables.constBegin(); it != featureTables.constEnd(); ++it) {
      const TClassRole role = RoleOfClassName(it.key());
      if (role == TClassRole::None || classes.count(it.key()) ||
          !it->geometryType.endsWith(GeometryTypeName(role).remove(QLatin1String("MULTI"))))
        continue;
      TTriple& triple = triples[it.key().mid(2)];
      triple.names[static_cast<int>(role) - 1] = it->name;
      if (role == TClassRole::Lines) triple.srsId = it->srsId;
    }
    for (const auto& [base, triple] : triples) {
      if (triple.names[0].isEmpty() || triple.names[1].isEmpty() || triple.names[2].isEmpty()) continue;
      TDatasetRecord dataset;
      dataset.name = QStringLiteral("y") + triple.names[0].mid(2);
      if (NameTaken(dataset.name)) continue;
      dataset.sr = ReferenceOfSrs(triple.srsId);
      const QString datasetKey = Key(dataset.name);
      datasets[datasetKey] = dataset;
      for (TClassRole role : {TClassRole::Lines, TClassRole::Polygons, TClassRole::Texts}) {
        TClassRecord record;
        record.name = triple.names[static_cast<int>(role) - 1];
        record.datasetKey = datasetKey;
        record.isAnnotation = role == TClassRole::Texts;
        record.geometryType = role == TClassRole::Polygons ? TFrameGeometryType::Polygon : TFrameGeometryType::Polyline;
        record.referenceScale = record.isAnnotation ? -1 : 0;  // read on demand
        RegisterClass(record);
      }
    }
  }

  double ReferenceScaleOf(TClassRecord& record) override {
    if (record.referenceScale >= 0) return record.referenceScale;
    TSqliteStatement query;
    query.Prepare(db, QStringLiteral("SELECT ReferenceScale FROM %1 WHERE ReferenceScale > 0 LIMIT 1")
                          .arg(QuotedSqlIdentifier(record.name)));
    record.referenceScale = query.Step() ? query.Double(0) : 0;
    return record.referenceScale;
  }

  bool Begin() {
    if (inTransaction) return true;
    inTransaction = Exec("BEGIN");
    return inTransaction;
  }

  //! The styles of the classes created in the transaction, at the scale of their dataset's texts.
  bool WriteStyles() {
    if (classesInTransaction.empty() || !insertStyle) return true;
    QHash<QString, double> scaleOfDataset;
    for (int id : classesInTransaction) {
      const TClassRecord& record = classes.at(classKeyOfId.value(id));
      if (record.isAnnotation) scaleOfDataset.insert(record.datasetKey, record.referenceScale);
    }
    for (int id : classesInTransaction) {
      const TClassRecord& record = classes.at(classKeyOfId.value(id));
      const double scale = scaleOfDataset.value(record.datasetKey, 0);
      auto documents = styleDocuments.find(scale);
      if (documents == styleDocuments.end()) {
        const TClassStyleDocuments made = FrameClassStyleDocuments(scale);
        documents =
            styleDocuments.emplace(scale, std::array{made.lines.toUtf8(), made.polygons.toUtf8(), made.texts.toUtf8()})
                .first;
      }
      const TClassRole role = RoleOf(record);
      const QByteArray& qml = documents->second[static_cast<int>(role) - 1];
      if (qml.isEmpty()) continue;
      insertStyle.Bind(1, record.name);
      insertStyle.BindUtf8(2, qml);
      insertStyle.Bind(3, role == TClassRole::Texts      ? QStringLiteral("tessaro annotation")
                          : role == TClassRole::Polygons ? QStringLiteral("tessaro polygons")
                                                         : QStringLiteral("tessaro lines"));
      if (!insertStyle.Run()) return false;
    }
    return true;
  }

  bool WriteExtents() {
    const QString now = Timestamp();
    for (const auto& [id, table] : tables) {
      if (!table->hasWritten) continue;
      growExtent.Bind(1, table->xMin);
      growExtent.Bind(2, table->yMin);
      growExtent.Bind(3, table->xMax);
      growExtent.Bind(4, table->yMax);
      growExtent.Bind(5, now);
      growExtent.Bind(6, classes.at(classKeyOfId.value(id)).name);
      if (!growExtent.Run()) return false;
    }
    return true;
  }

  //! After a rollback: the names created in the transaction are gone from the file again.
  void ForgetTransaction() {
    for (int id : classesInTransaction) classes.erase(classKeyOfId.take(id));
    if (!openDatasetKey.isEmpty()) datasets.erase(openDatasetKey);
    srsIdOfCrs.clear();
    hasRegistry = TableExists("tessaro_datasets") && TableExists("tessaro_classes");
    if (!hasRegistry) {
      insertDataset.Finalize();
      insertClass.Finalize();
    }
  }

  void CloseTransaction() {
    inTransaction = false;
    tables.clear();
    classesInTransaction.clear();
    openDatasetKey.clear();
  }

  bool EndDataset() override {
    if (!inTransaction) return true;
    const bool ok = WriteStyles() && WriteExtents() && Exec("COMMIT");
    if (!ok) {
      Exec("ROLLBACK");
      ForgetTransaction();
    }
    CloseTransaction();
    return ok;
  }

  void DiscardDataset() override {
    if (!inTransaction) return;
    Exec("ROLLBACK");
    ForgetTransaction();
    CloseTransaction();
  }

  int SrsIdFor(const TSpatialReference& sr) {
    const QString key = sr.crs.authid().isEmpty() ? sr.crs.toWkt() : sr.crs.authid();
    auto it = srsIdOfCrs.constFind(key);
    if (it != srsIdOfCrs.constEnd()) return *it;
    const int epsg = sr.EpsgCode();
    int srsId = epsg;
    if (epsg <= 0) {
      TSqliteStatement next(db, "SELECT MAX(MAX(srs_id) + 1, 100000) FROM gpkg_spatial_ref_sys");
      srsId = next.Step() ? static_cast<int>(next.Int(0)) : 100000;
    }
    TSqliteStatement insert(db,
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
    if (!record.sr || !record.sr->IsValid() || !EndDataset()) return false;
    EnsureStyleTable();  // without it the classes open unstyled, but they are written
    if (!Begin()) return false;
    openDatasetKey = Key(record.name);
    if (!EnsureRegistry()) return false;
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
    if (!dataset.sr || !Begin() || !EnsureRegistry()) return false;
    const int srsId = SrsIdFor(*dataset.sr);
    if (srsId < 0 || !Exec(ClassTableSql(record))) return false;
    classesInTransaction.push_back(id);  // named now, so that a rollback forgets it
    insertContents.Bind(1, record.name);
    insertContents.Bind(2, Timestamp());
    insertContents.Bind(3, srsId);
    if (!insertContents.Run()) return false;
    insertGeometryColumn.Bind(1, record.name);
    insertGeometryColumn.Bind(2, GeometryTypeName(RoleOf(record)));
    insertGeometryColumn.Bind(3, srsId);
    if (!insertGeometryColumn.Run()) return false;
    const TClassRole role = RoleOf(record);
    insertClass.Bind(1, record.name);
    insertClass.Bind(2, dataset.id);
    insertClass.Bind(3, role == TClassRole::Texts      ? QStringLiteral("annotation")
                        : role == TClassRole::Polygons ? QStringLiteral("polygon")
                                                       : QStringLiteral("line"));
    if (record.isAnnotation)
      insertClass.Bind(4, record.referenceScale);
    else
      insertClass.BindNull(4);
    return insertClass.Run();
  }

  //! The class \a id ready for rows in the open transaction.
  TClassTable* TableOf(int id) {
    auto it = tables.find(id);
    if (it != tables.end()) return it->second.get();
    auto key = classKeyOfId.constFind(id);
    if (key == classKeyOfId.constEnd()) return nullptr;
    const TClassRecord& record = classes.at(*key);
    auto table = std::make_unique<TClassTable>();
    TSqliteStatement srs(db, "SELECT srs_id FROM gpkg_geometry_columns WHERE table_name=?");
    srs.Bind(1, record.name);
    if (!srs.Step()) return nullptr;
    table->srsId = static_cast<int>(srs.Int(0));
    if (!table->insert.Prepare(db, ClassInsertSql(record.name, record.isAnnotation))) return nullptr;
    return tables.emplace(id, std::move(table)).first->second.get();
  }

  bool WriteGeometry(TClassTable& table, const QgsGeometry& geometry, int code) {
    table.insert.BindBlob(1, GeoPackageBlob(geometry, table.srsId));
    table.insert.Bind(2, code);
    if (!table.insert.Run()) return false;
    const QgsRectangle box = geometry.boundingBox();
    table.Grow(box.xMinimum(), box.yMinimum(), box.xMaximum(), box.yMaximum());
    return true;
  }

  bool WriteLines(int id, const std::vector<std::pair<QgsGeometry, int>>& lines) override {
    if (lines.empty()) return true;
    TClassTable* table = Begin() ? TableOf(id) : nullptr;
    if (!table) return false;
    bool ok = true;
    for (const auto& [geometry, code] : lines) ok = WriteGeometry(*table, geometry, code) && ok;
    return ok;
  }

  bool WritePolygon(int id, const QgsGeometry& polygon, int code) override {
    TClassTable* table = Begin() ? TableOf(id) : nullptr;
    return table && WriteGeometry(*table, polygon, code);
  }

  bool WriteTexts(int id, const TClassRecord& record, const std::vector<TAnnoText>& texts) override {
    TClassTable* table = Begin() ? TableOf(id) : nullptr;
    if (!table) return false;
    TSqliteStatement& insert = table->insert;
    bool ok = true;
    for (const TAnnoText& row : texts) {
      const QFont& font = row.symbol.font.font;
      insert.BindBlob(1, GeoPackageBlob(QgsGeometry(new QgsPoint(row.x, row.y)), table->srsId));
      insert.Bind(2, row.text);
      insert.Bind(3, font.family());
      insert.Bind(4, row.symbol.sizePoints);
      insert.Bind(5, font.bold() ? 1 : 0);
      insert.Bind(6, font.italic() ? 1 : 0);
      insert.Bind(7, font.underline() ? 1 : 0);
      insert.Bind(8, row.symbol.font.color.name());
      insert.Bind(9, HorizontalAlignmentValue(row.symbol.horizontalCode));
      insert.Bind(10, VerticalAlignmentValue(row.symbol.verticalCode));
      insert.Bind(11, row.symbol.angle);
      insert.Bind(12, record.referenceScale);
      if (insert.Run())
        table->Grow(row.x, row.y, row.x, row.y);
      else
        ok = false;
    }
    return ok;
  }

  void Sync() override {
    EndDataset();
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
    if (!created || !CreateStyleTable(*created))
      throw TessaroError(QStringLiteral("不能创建地理数据库%1%2").arg(nativePath, ReasonText()));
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
  RefuseUnsupportedKind(path);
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

TClassSource FrameClassSource(const Workspace& ws, const QString& name) {
  if (!ws) return {};
  TWorkspaceImpl& impl = ws->Impl();
  auto it = impl.classes.find(Key(name));
  if (it == impl.classes.end()) return {};
  impl.Sync();
  return {it->second.name, impl.LayerUri(it->second.name)};
}

std::shared_ptr<QgsVectorLayer> OpenFrameClass(const Workspace& ws, const QString& name) {
  const TClassSource source = FrameClassSource(ws, name);
  if (source.uri.isEmpty()) return nullptr;
  QgsVectorLayer::LayerOptions options(true, false);
  auto layer = std::make_shared<QgsVectorLayer>(source.uri, source.name, QStringLiteral("ogr"), options);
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
