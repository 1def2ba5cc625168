// The GeoPackage back end of the output, written through SQLite directly.
#include <ogrsf_frmts.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <algorithm>
#include <array>
#include <map>

#include "common/utError.h"
#include "gis/utAnnotation.h"
#include "gis/utClassStyles.h"
#include "gis/utGISPub.h"
#include "gis/utGeoPackageFormat.h"
#include "gis/utSeriesLayout.h"
#include "gis/utSqliteStatement.h"
#include "gis/utWorkspaceBackend.h"

namespace tessaro {

namespace {

// ---------------------------------------------------------------------------------------------------
// GeoPackage: every class a feature table of the standard, registered in gpkg_contents (with the
// extent of its data) and gpkg_geometry_columns, its default style in layer_styles; a registry
// records each dataset's name, spatial reference and domain. A dataset is written in one
// transaction committed when its sheet ends, so the file holds complete datasets only.
// In the series layout (utSeriesLayout.h) the classes of every dataset are rows of three feature
// tables per coordinate system, created with the first dataset of their system; a dataset adds
// rows and registry entries only, so its cost does not grow with the datasets before it.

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
  const std::optional<TSeriesRole> role = SeriesRoleOfClassName(name);
  return role ? TClassRole(int(*role) + 1) : TClassRole::None;  // the roles in the same order
}

TClassRole RoleOf(const TClassRecord& record) {
  return record.isAnnotation                                  ? TClassRole::Texts
         : record.geometryType == TFrameGeometryType::Polygon ? TClassRole::Polygons
                                                              : TClassRole::Lines;
}

TSeriesRole SeriesRoleOf(TClassRole role) {
  return role == TClassRole::Texts      ? TSeriesRole::Texts
         : role == TClassRole::Polygons ? TSeriesRole::Polygons
                                        : TSeriesRole::Lines;
}

QString GeometryTypeName(TClassRole role) {
  return SeriesGeometryTypeName(SeriesRoleOf(role));
}

QString ClassTableSql(const TClassRecord& record) {
  return FrameClassTableSql(SeriesRoleOf(RoleOf(record)), record.name);
}

//! The insert of one row into \a table; a series table takes the dataset's name last.
QString ClassInsertSql(const QString& table, bool annotation, bool series) {
  const QString quoted = QuotedSqlIdentifier(table);
  const QString name = series ? QStringLiteral(", ") + kSeriesDatasetColumn : QString();
  const QString more = series ? QStringLiteral(",?") : QString();
  if (!annotation) return QStringLiteral("INSERT INTO %1(Shape, ID%2) VALUES(?,?%3)").arg(quoted, name, more);
  return QStringLiteral("INSERT INTO %1(Shape, %2%3) VALUES(?,?,?,?,?,?,?,?,?,?,?,?%4)")
      .arg(quoted, QLatin1String(kAnnotationColumns), name, more);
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

//! A table written in the open transaction: its insert statement and the extent of its new rows.
//! A series table keeps its statement from dataset to dataset.
struct TClassTable {
  int srsId = 0;
  bool series = false;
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
  QHash<QString, int> srsIdOfCrs;                          //!< by authid or WKT
  std::map<QString, std::unique_ptr<TClassTable>> tables;  //!< by table name, tables written in the transaction
  QString openDatasetKey;                                  //!< the dataset created in the transaction
  std::vector<int> classesInTransaction;                   //!< classes created in the transaction
  std::map<int, SpatialReference> seriesTriples;           //!< series: the table triples of the file by srs id
  std::vector<int> triplesInTransaction;                   //!< series: triples created in the transaction
  //! Series copy without the registry: its datasets go into the registry when it is created.
  bool unregisteredDatasets = false;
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

  void Open(bool created, TOutputLayout requested) {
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
    // A table that GDAL gave a spatial index calls these from its triggers.
    RegisterGeoPackageFunctions(db);
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    // Every table created scans the schema table; keep it in memory while style rows and
    // features stream through the cache.
    Exec("PRAGMA cache_size=-32768");
    hasRegistry = TableExists("tessaro_datasets") && TableExists("tessaro_classes");
    if (created) {
      layout = requested;
      if (layout == TOutputLayout::Series && !(Exec(kOutputLayoutSchema) && Exec(OutputLayoutRecordSql(layout))))
        FailToOpen(DbError());
    } else {
      LoadNames();
    }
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
    const bool created = !hasRegistry;
    if (!hasRegistry) {
      if (!Exec(kRegistrySchema)) return false;
      hasRegistry = true;
    }
    if (!insertDataset &&
        !(insertDataset.Prepare(db,
                                "INSERT INTO tessaro_datasets(name, srs_id, has_domain, xmin, xmax, ymin, ymax) "
                                "VALUES(?,?,?,?,?,?,?)") &&
          insertClass.Prepare(db,
                              "INSERT INTO tessaro_classes(name, dataset_id, kind, reference_scale) VALUES(?,?,?,?)")))
      return false;
    if (layout != TOutputLayout::Series || !created) return true;
    // A series copy without the registry is read from its rows; once the registry is there it is the
    // list of datasets, so it must hold those as well.
    if (!Exec(kOutputLayoutSchema) || !Exec(OutputLayoutRecordSql(layout))) return false;
    if (!unregisteredDatasets) return true;
    // In the transaction of the dataset being created: a rollback drops these rows too, and the
    // next dataset registers them again.
    for (auto& [key, dataset] : datasets) {
      if (key == openDatasetKey || !dataset.sr) continue;
      if (!InsertDatasetRow(dataset)) return false;
      for (const auto& [classKey, cls] : classes)
        if (cls.datasetKey == key && !InsertClassRow(cls, dataset.id)) return false;
    }
    return true;
  }

  bool InsertDatasetRow(TDatasetRecord& record) {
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

  bool InsertClassRow(const TClassRecord& record, long long datasetId) {
    const TClassRole role = RoleOf(record);
    insertClass.Bind(1, record.name);
    insertClass.Bind(2, datasetId);
    insertClass.Bind(3, role == TClassRole::Texts      ? QStringLiteral("annotation")
                        : role == TClassRole::Polygons ? QStringLiteral("polygon")
                                                       : QStringLiteral("line"));
    if (record.isAnnotation && record.referenceScale >= 0)
      insertClass.Bind(4, record.referenceScale);
    else
      insertClass.BindNull(4);
    return insertClass.Run();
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

  //! The datasets of the registry with their spatial references and domains.
  std::vector<TDatasetRecord> RegisteredDatasets() {
    std::vector<TDatasetRecord> records;
    TSqliteStatement ds(db,
                        "SELECT dataset_id, name, srs_id, has_domain, xmin, xmax, ymin, ymax FROM tessaro_datasets");
    while (ds.Step()) {
      TDatasetRecord record;
      record.id = ds.Int(0);
      record.name = ds.Text(1);
      record.sr = ReferenceOfSrs(static_cast<int>(ds.Int(2)));
      if (record.sr && ds.Int(3)) record.sr->SetDomain(ds.Double(4), ds.Double(5), ds.Double(6), ds.Double(7));
      records.push_back(std::move(record));
    }
    return records;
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
    TSqliteStatement features(
        db,
        "SELECT c.table_name, g.geometry_type_name, c.srs_id FROM gpkg_contents c "
        "JOIN gpkg_geometry_columns g ON g.table_name = c.table_name WHERE c.data_type='features'");
    QStringList tableNames;
    while (features.Step()) {
      featureTables.insert(WorkspaceKey(features.Text(0)),
                           {features.Text(0), features.Text(1).toUpper(), static_cast<int>(features.Int(2))});
      tableNames << features.Text(0);
    }
    layout = ReadOutputLayout(db, tableNames);
    if (layout == TOutputLayout::Series) {
      LoadSeriesNames(tableNames);
      return;
    }

    if (hasRegistry) {
      std::map<long long, TDatasetRecord> records;
      for (TDatasetRecord& record : RegisteredDatasets()) records[record.id] = std::move(record);
      TSqliteStatement cls(db, "SELECT name, dataset_id, kind, reference_scale FROM tessaro_classes");
      while (cls.Step()) {
        auto dataset = records.find(cls.Int(1));
        if (dataset == records.end() || !featureTables.contains(WorkspaceKey(cls.Text(0)))) continue;
        TClassRecord record;
        record.name = cls.Text(0);
        record.datasetKey = WorkspaceKey(dataset->second.name);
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
      const QString datasetKey = WorkspaceKey(dataset.name);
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

  //! The names of a series output: its table triples, the datasets and classes of its registry, or
  //! for a copy without the registry the datasets named in its lines tables.
  void LoadSeriesNames(const QStringList& tableNames) {
    for (const QString& table : tableNames) {
      const auto series = SeriesTableOfName(table);
      if (!series || series->first != TSeriesRole::Lines || !HasDatasetColumn(db, table)) continue;
      if (SpatialReference sr = ReferenceOfSrs(series->second)) seriesTriples[series->second] = sr;
    }
    std::vector<TSeriesClass> found;
    ReadSeriesClasses(db, tableNames, found);
    std::map<QString, long long> idOfDataset;
    if (hasRegistry)
      for (TDatasetRecord& record : RegisteredDatasets()) datasets[WorkspaceKey(record.name)] = std::move(record);
    std::map<QString, double> scaleOfClass;
    if (hasRegistry) {
      TSqliteStatement scales(db,
                              "SELECT name, reference_scale FROM tessaro_classes WHERE reference_scale IS NOT NULL");
      while (scales.Step()) scaleOfClass[WorkspaceKey(scales.Text(0))] = scales.Double(1);
    }
    for (const TSeriesClass& cls : found) {
      const QString datasetKey = WorkspaceKey(cls.dataset);
      if (!datasets.count(datasetKey)) {
        TDatasetRecord record;
        record.name = cls.dataset;
        auto triple = seriesTriples.find(cls.srsId);
        record.sr = triple != seriesTriples.end() ? std::make_shared<TSpatialReference>(*triple->second) : nullptr;
        datasets[datasetKey] = record;
        unregisteredDatasets = true;
      }
      TClassRecord record = SeriesClassRecord(cls);
      auto scale = scaleOfClass.find(WorkspaceKey(cls.className));
      record.referenceScale = !record.isAnnotation ? 0 : scale != scaleOfClass.end() ? scale->second : -1;
      RegisterClass(record);
    }
  }

  //! The series table that holds the rows of \a record; empty when its dataset has no system.
  QString SeriesTableOf(const TClassRecord& record) {
    auto dataset = datasets.find(record.datasetKey);
    if (dataset == datasets.end() || !dataset->second.sr) return QString();
    const int srsId = SrsIdFor(*dataset->second.sr);
    return srsId < 0 ? QString() : SeriesTableName(SeriesRoleOf(RoleOf(record)), srsId);
  }

  QString TableOfClass(const TClassRecord& record) override {
    return layout == TOutputLayout::Series ? SeriesTableOf(record) : record.name;
  }

  QString RowFilterOfClass(const TClassRecord& record) override {
    if (layout != TOutputLayout::Series) return QString();
    auto dataset = datasets.find(record.datasetKey);
    return dataset == datasets.end() ? QString() : SeriesDatasetFilter(dataset->second.name);
  }

  std::vector<TSeriesTables> SeriesTables() override {
    std::vector<TSeriesTables> triples;
    for (const auto& [srsId, sr] : seriesTriples)
      triples.push_back({SeriesTableName(TSeriesRole::Lines, srsId), SeriesTableName(TSeriesRole::Polygons, srsId),
                         SeriesTableName(TSeriesRole::Texts, srsId), sr});
    return triples;
  }

  double ReferenceScaleOf(TClassRecord& record) override {
    if (record.referenceScale >= 0) return record.referenceScale;
    TSqliteStatement query;
    if (layout == TOutputLayout::Series) {
      auto dataset = datasets.find(record.datasetKey);
      const QString table = SeriesTableOf(record);
      if (dataset == datasets.end() || table.isEmpty()) return 0;
      query.Prepare(db, QStringLiteral("SELECT ReferenceScale FROM %1 WHERE %2 = ? AND ReferenceScale > 0 LIMIT 1")
                            .arg(QuotedSqlIdentifier(table), QuotedSqlIdentifier(kSeriesDatasetColumn)));
      query.Bind(1, dataset->second.name);
      record.referenceScale = query.Step() ? query.Double(0) : 0;
      return record.referenceScale;
    }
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
  //! The style documents of the classes of \a role at 1:\a scale, made once per scale.
  const QByteArray& StyleDocument(double scale, TClassRole role) {
    auto documents = styleDocuments.find(scale);
    if (documents == styleDocuments.end()) {
      const TClassStyleDocuments made = FrameClassStyleDocuments(scale);
      documents =
          styleDocuments.emplace(scale, std::array{made.lines.toUtf8(), made.polygons.toUtf8(), made.texts.toUtf8()})
              .first;
    }
    return documents->second[static_cast<int>(role) - 1];
  }

  bool InsertStyle(const QString& table, TClassRole role, double scale) {
    const QByteArray& qml = StyleDocument(scale, role);
    if (qml.isEmpty()) return true;
    insertStyle.Bind(1, table);
    insertStyle.BindUtf8(2, qml);
    insertStyle.Bind(3, SeriesStyleDescription(SeriesRoleOf(role)));
    return insertStyle.Run();
  }

  //! The styles of the classes created in the transaction, at the scale of their dataset's texts; in
  //! the series layout those of the tables created, at the scale of the dataset that created them
  //! (the texts of every scale are sized by their rows).
  bool WriteStyles() {
    if (classesInTransaction.empty() || !insertStyle) return true;
    QHash<QString, double> scaleOfDataset;
    for (int id : classesInTransaction) {
      const TClassRecord& record = classes.at(classKeyOfId.value(id));
      if (record.isAnnotation) scaleOfDataset.insert(record.datasetKey, record.referenceScale);
    }
    if (layout == TOutputLayout::Series) {
      const double scale = scaleOfDataset.value(openDatasetKey, 0);
      for (int srsId : triplesInTransaction)
        for (TClassRole role : {TClassRole::Lines, TClassRole::Polygons, TClassRole::Texts})
          if (!InsertStyle(SeriesTableName(SeriesRoleOf(role), srsId), role, scale)) return false;
      return true;
    }
    for (int id : classesInTransaction) {
      const TClassRecord& record = classes.at(classKeyOfId.value(id));
      if (!InsertStyle(record.name, RoleOf(record), scaleOfDataset.value(record.datasetKey, 0))) return false;
    }
    return true;
  }

  bool WriteExtents() {
    const QString now = Timestamp();
    for (const auto& [name, table] : tables) {
      if (!table->hasWritten) continue;
      growExtent.Bind(1, table->xMin);
      growExtent.Bind(2, table->yMin);
      growExtent.Bind(3, table->xMax);
      growExtent.Bind(4, table->yMax);
      growExtent.Bind(5, now);
      growExtent.Bind(6, name);
      if (!growExtent.Run()) return false;
    }
    return true;
  }

  //! After a rollback: the names created in the transaction are gone from the file again.
  void ForgetTransaction() {
    for (int id : classesInTransaction) classes.erase(classKeyOfId.take(id));
    if (!openDatasetKey.isEmpty()) datasets.erase(openDatasetKey);
    for (int srsId : triplesInTransaction) seriesTriples.erase(srsId);
    tables.clear();  // statements on tables the rollback removed
    srsIdOfCrs.clear();
    hasRegistry = TableExists("tessaro_datasets") && TableExists("tessaro_classes");
    if (!hasRegistry) {
      insertDataset.Finalize();
      insertClass.Finalize();
    }
  }

  void CloseTransaction() {
    inTransaction = false;
    // The statements of the series tables serve the next dataset as well.
    if (layout == TOutputLayout::Series)
      for (auto& [name, table] : tables) table->hasWritten = false;
    else
      tables.clear();
    classesInTransaction.clear();
    triplesInTransaction.clear();
    openDatasetKey.clear();
  }

  bool EndDataset() override {
    if (!inTransaction) return true;
    const bool ok = WriteStyles() && WriteExtents() && Exec("COMMIT");
    if (!ok) {
      Exec("ROLLBACK");
      ForgetTransaction();
    } else if (hasRegistry) {
      unregisteredDatasets = false;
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
    const QString definition = sr.crs.toWkt(QgsCoordinateReferenceSystem::WKT1_GDAL);
    if (epsg <= 0) {
      // A system without a code that the file holds already keeps its id (a series keeps its tables).
      TSqliteStatement stored(db, "SELECT srs_id FROM gpkg_spatial_ref_sys WHERE definition=? LIMIT 1");
      stored.Bind(1, definition);
      if (stored.Step()) {
        srsId = static_cast<int>(stored.Int(0));
        srsIdOfCrs.insert(key, srsId);
        return srsId;
      }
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
    insert.Bind(5, definition);
    if (!insert.Run()) return -1;
    srsIdOfCrs.insert(key, srsId);
    return srsId;
  }

  bool CreateDataset(TDatasetRecord& record) override {
    if (!record.sr || !record.sr->IsValid() || !EndDataset()) return false;
    EnsureStyleTable();  // without it the classes open unstyled, but they are written
    if (!Begin()) return false;
    openDatasetKey = WorkspaceKey(record.name);
    if (!EnsureRegistry() || !InsertDatasetRow(record)) return false;
    return layout != TOutputLayout::Series || EnsureSeriesTriple(*record.sr);
  }

  //! Registers a feature table of the standard in gpkg_contents and gpkg_geometry_columns.
  bool RegisterFeatureTable(const QString& table, TClassRole role, int srsId) {
    insertContents.Bind(1, table);
    insertContents.Bind(2, Timestamp());
    insertContents.Bind(3, srsId);
    if (!insertContents.Run()) return false;
    insertGeometryColumn.Bind(1, table);
    insertGeometryColumn.Bind(2, GeometryTypeName(role));
    insertGeometryColumn.Bind(3, srsId);
    return insertGeometryColumn.Run();
  }

  //! The three series tables of the system of \a sr, created in the open transaction when missing.
  bool EnsureSeriesTriple(const TSpatialReference& sr) {
    const int srsId = SrsIdFor(sr);
    if (srsId < 0) return false;
    if (seriesTriples.count(srsId)) return true;
    triplesInTransaction.push_back(srsId);  // named now, so that a rollback forgets it
    seriesTriples[srsId] = std::make_shared<TSpatialReference>(sr);
    for (TClassRole role : {TClassRole::Lines, TClassRole::Polygons, TClassRole::Texts}) {
      const QString table = SeriesTableName(SeriesRoleOf(role), srsId);
      for (const QString& sql : SeriesTableSql(SeriesRoleOf(role), table))
        if (!Exec(sql)) return false;
      if (!RegisterFeatureTable(table, role, srsId)) return false;
    }
    return true;
  }

  bool CreateClass(int id, const TClassRecord& record) override {
    const TDatasetRecord& dataset = datasets.at(record.datasetKey);
    if (!dataset.sr || !Begin() || !EnsureRegistry()) return false;
    if (layout == TOutputLayout::Series) {
      // The rows go into the series table of the dataset's system: the class is a registry entry.
      if (SeriesTableOf(record).isEmpty()) return false;
      classesInTransaction.push_back(id);
      return InsertClassRow(record, dataset.id);
    }
    const int srsId = SrsIdFor(*dataset.sr);
    if (srsId < 0 || !Exec(ClassTableSql(record))) return false;
    classesInTransaction.push_back(id);  // named now, so that a rollback forgets it
    return RegisterFeatureTable(record.name, RoleOf(record), srsId) && InsertClassRow(record, dataset.id);
  }

  //! The class \a id ready for rows in the open transaction: the table that takes them, and in the
  //! series layout the name of the class's dataset in \a datasetName.
  TClassTable* TableOf(int id, QString& datasetName) {
    auto key = classKeyOfId.constFind(id);
    if (key == classKeyOfId.constEnd()) return nullptr;
    const TClassRecord& record = classes.at(*key);
    const bool series = layout == TOutputLayout::Series;
    if (series) datasetName = datasets.at(record.datasetKey).name;
    const QString name = TableOfClass(record);
    if (name.isEmpty()) return nullptr;
    auto it = tables.find(name);
    if (it != tables.end()) return it->second.get();
    auto table = std::make_unique<TClassTable>();
    TSqliteStatement srs(db, "SELECT srs_id FROM gpkg_geometry_columns WHERE table_name=?");
    srs.Bind(1, name);
    if (!srs.Step()) return nullptr;
    table->srsId = static_cast<int>(srs.Int(0));
    table->series = series;
    if (!table->insert.Prepare(db, ClassInsertSql(name, record.isAnnotation, series))) return nullptr;
    return tables.emplace(name, std::move(table)).first->second.get();
  }

  bool WriteGeometry(TClassTable& table, const QgsGeometry& geometry, int code, const QString& datasetName) {
    table.insert.BindBlob(1, GeoPackageBlob(geometry, table.srsId));
    table.insert.Bind(2, code);
    if (table.series) table.insert.Bind(3, datasetName);
    if (!table.insert.Run()) return false;
    const QgsRectangle box = geometry.boundingBox();
    table.Grow(box.xMinimum(), box.yMinimum(), box.xMaximum(), box.yMaximum());
    return true;
  }

  bool WriteLines(int id, const std::vector<std::pair<QgsGeometry, int>>& lines) override {
    if (lines.empty()) return true;
    QString datasetName;
    TClassTable* table = Begin() ? TableOf(id, datasetName) : nullptr;
    if (!table) return false;
    bool ok = true;
    for (const auto& [geometry, code] : lines) ok = WriteGeometry(*table, geometry, code, datasetName) && ok;
    return ok;
  }

  bool WritePolygon(int id, const QgsGeometry& polygon, int code) override {
    QString datasetName;
    TClassTable* table = Begin() ? TableOf(id, datasetName) : nullptr;
    return table && WriteGeometry(*table, polygon, code, datasetName);
  }

  bool WriteTexts(int id, const TClassRecord& record, const std::vector<TAnnoText>& texts) override {
    QString datasetName;
    TClassTable* table = Begin() ? TableOf(id, datasetName) : nullptr;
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
      if (table->series) insert.Bind(13, datasetName);
      if (insert.Run())
        table->Grow(row.x, row.y, row.x, row.y);
      else
        ok = false;
    }
    return ok;
  }

  bool Sync() override {
    const bool ended = EndDataset();
    return Exec("PRAGMA wal_checkpoint(PASSIVE)") && ended;
  }
};

}  // namespace

std::unique_ptr<TWorkspaceImpl> MakeGeoPackageWorkspace(const QString& path, bool create, TOutputLayout layout) {
  auto impl = std::make_unique<TGeoPackageWorkspace>();
  impl->path = path;
  impl->kind = TGeodatabaseKind::GeoPackage;
  if (create) {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    GdalDatasetPtr created;
    if (driver) created.reset(driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!created || !CreateStyleTable(*created))
      throw TessaroError(
          QStringLiteral("不能创建地理数据库%1%2").arg(QDir::toNativeSeparators(path), RuntimeReasonText()));
  }
  impl->Open(create, layout);
  return impl;
}

}  // namespace tessaro
