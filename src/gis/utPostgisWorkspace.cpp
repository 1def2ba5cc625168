// The PostgreSQL/PostGIS back end of the output, through GDAL's PostgreSQL driver, in the series
// layout only: the three tables per coordinate system with PostGIS geometry columns, a spatial index
// and an index on DatasetName, and the registry (tessaro_datasets with a UNIQUE dataset name,
// tessaro_classes, tessaro_output) and QGIS's layer_styles with the tables' default styles in the
// connection's schema. A system without an EPSG code gets a srid of PostGIS's users' range, its
// definition added to spatial_ref_sys. Each dataset is one transaction: a reader never sees half a
// sheet, a writer that dies leaves nothing of its sheet, and of two writers of one sheet the
// constraint lets one succeed.
#include <ogrsf_frmts.h>

#include <QRegularExpression>
#include <array>
#include <set>

#include "common/utError.h"
#include "gis/utClassStyles.h"
#include "gis/utFileGdbSeries.h"
#include "gis/utPostgisConnection.h"
#include "gis/utWorkspaceBackend.h"

namespace tessaro {

namespace {

//! \a value as an SQL string literal. An escape string, whose backslashes mean the same whatever
//! the server's standard_conforming_strings says.
QString SqlText(const QString& value) {
  QString quoted = value;
  quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
  quoted.replace(QLatin1Char('\''), QLatin1String("''"));
  return QLatin1String("E'") + quoted + QLatin1Char('\'');
}

QString SqlName(const QString& name) {
  QString quoted = name;
  quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString PostgisGeometryType(TSeriesRole role) {
  return role == TSeriesRole::Texts      ? QStringLiteral("Point")
         : role == TSeriesRole::Polygons ? QStringLiteral("MultiPolygon")
                                         : QStringLiteral("MultiLineString");
}

QString PostgisColumnsSql(TSeriesRole role) {
  if (role != TSeriesRole::Texts) return QStringLiteral(", \"ID\" integer");
  return QStringLiteral(
      ", \"TextString\" text, \"FontName\" text, \"FontSize\" double precision, \"Bold\" boolean, \"Italic\" boolean, "
      "\"Underline\" boolean, \"Color\" text, \"HorizontalAlignment\" smallint, \"VerticalAlignment\" smallint, "
      "\"Angle\" double precision, \"ReferenceScale\" double precision");
}

QgsWkbTypes::Type SeriesWkbType(TSeriesRole role) {
  return role == TSeriesRole::Texts      ? QgsWkbTypes::Point
         : role == TSeriesRole::Polygons ? QgsWkbTypes::MultiPolygon
                                         : QgsWkbTypes::MultiLineString;
}

// PostGIS leaves the srids from 900000 to 998999 to its users.
constexpr int kFirstOwnSrid = 900000;
constexpr int kLastOwnSrid = 998999;

constexpr std::array<TSeriesRole, 3> kRoles{TSeriesRole::Lines, TSeriesRole::Polygons, TSeriesRole::Texts};

TSeriesRole RoleOfRecord(const TClassRecord& record) {
  return record.isAnnotation                                  ? TSeriesRole::Texts
         : record.geometryType == TFrameGeometryType::Polygon ? TSeriesRole::Polygons
                                                              : TSeriesRole::Lines;
}

//! The first value of the first row of the query \a sql in \a ds; empty when there is none.
QString FirstValue(GDALDataset& ds, const QString& sql) {
  CPLErrorReset();
  OGRLayer* result = ds.ExecuteSQL(sql.toUtf8().constData(), nullptr, nullptr);
  if (!result) return QString();
  std::unique_ptr<OGRFeature> row(result->GetNextFeature());
  const QString value = row && row->IsFieldSetAndNotNull(0) ? QString::fromUtf8(row->GetFieldAsString(0)) : QString();
  row.reset();
  ds.ReleaseResultSet(result);
  return value;
}

//! GDAL's last message as one line: the server's reason without the driver's own preface.
QString ServerReason() {
  QString reason = QString::fromUtf8(CPLGetLastErrorMsg()).trimmed();
  reason.remove(QStringLiteral("PQconnectdb failed."));
  reason = reason.simplified();
  return MaskPassword(reason.isEmpty() ? QStringLiteral("服务器没有回应") : reason);
}

class TPostgisWorkspace final : public TWorkspaceImpl {
 public:
  QString connection;  //!< as GDAL opens it, password included: never shown
  GdalDatasetPtr ds;
  std::map<int, SpatialReference> seriesSystems;  //!< by srid
  std::set<int> systemsInTransaction;             //!< whose tables the open dataset created
  std::map<QString, int> ownSrids;                //!< srids of systems without an EPSG code, by WKT
  bool hasStyleTable = false;
  QString openDatasetKey;
  bool inTransaction = false;
  QString lastError;

  //! Runs \a sql; false with the server's reason kept in lastError.
  bool Exec(const QString& sql) {
    CPLErrorReset();
    OGRLayer* result = ds->ExecuteSQL(sql.toUtf8().constData(), nullptr, nullptr);
    if (result) ds->ReleaseResultSet(result);
    if (CPLGetLastErrorType() >= CE_Failure) {
      lastError = MaskPassword(QString::fromUtf8(CPLGetLastErrorMsg()).trimmed());
      return false;
    }
    return true;
  }

  //! The first value of the first row of the query \a sql; empty when there is none.
  QString QueryValue(const QString& sql) { return FirstValue(*ds, sql); }

  // Through GDAL's transactions, so that its own cursors stay inside them.
  bool Begin() { return Checked(ds->StartTransaction()); }
  bool Commit() { return Checked(ds->CommitTransaction()); }
  void Rollback() { ds->RollbackTransaction(); }
  bool Checked(OGRErr err) {
    if (err == OGRERR_NONE) return true;
    lastError = MaskPassword(QString::fromUtf8(CPLGetLastErrorMsg()).trimmed());
    return false;
  }

  bool RegistryExists() {
    if (!ds->GetLayerByName(kFileGdbDatasetTable) || !ds->GetLayerByName(kFileGdbClassTable)) {
      lastError = QStringLiteral("没有图廓数据集登记表 tessaro_datasets");
      return false;
    }
    return true;
  }

  //! The registry, made once per schema; writers that start together wait for each other's lock.
  bool CreateRegistry() {
    if (!Begin()) return false;
    if (!Exec(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('tessaro registry'))"))) {
      Rollback();
      return false;
    }
    const bool ok =
        Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS tessaro_output(name text PRIMARY KEY, value text NOT NULL)")) &&
        Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS tessaro_datasets(id serial PRIMARY KEY, name text NOT NULL, "
                            "srs_id integer NOT NULL, CONSTRAINT tessaro_datasets_name_unique UNIQUE (name))")) &&
        Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS tessaro_classes(name text PRIMARY KEY, dataset text NOT NULL "
                            "REFERENCES tessaro_datasets(name) ON DELETE CASCADE, kind text NOT NULL, "
                            "reference_scale double precision NOT NULL DEFAULT 0)")) &&
        Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS tessaro_classes_dataset ON tessaro_classes(dataset)")) &&
        Exec(QStringLiteral(
            "INSERT INTO tessaro_output(name, value) VALUES('layout', 'series') ON CONFLICT DO NOTHING")) &&
        // QGIS's own table of layer styles, as its PostgreSQL provider creates it; one made by an
        // older QGIS gets the geometry type column the provider adds.
        Exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS layer_styles(id serial PRIMARY KEY, f_table_catalog varchar, f_table_schema "
            "varchar, f_table_name varchar, f_geometry_column varchar, styleName text, styleQML xml, styleSLD xml, "
            "useAsDefault boolean, description text, owner varchar(63) DEFAULT CURRENT_USER, ui xml, update_time "
            "timestamp DEFAULT CURRENT_TIMESTAMP, type varchar)")) &&
        Exec(QStringLiteral("ALTER TABLE layer_styles ADD COLUMN IF NOT EXISTS type varchar"));
    if (!ok) {
      Rollback();
      return false;
    }
    return Commit();
  }

  void FindStyleTable() {
    hasStyleTable = QueryValue(QStringLiteral("SELECT to_regclass('layer_styles') IS NOT NULL")) == QLatin1String("1");
  }

  void LoadNames() {
    std::vector<TFileGdbSeriesDataset> stored;
    std::vector<TSeriesClass> storedClasses;
    std::vector<double> scales;
    if (!ReadFileGdbSeriesRegistry(*ds, stored, storedClasses, &scales))
      throw TessaroError(QStringLiteral("不能读取数据库%1中的数据集登记表%2").arg(path, RuntimeReasonText()));
    for (const TFileGdbSeriesDataset& dataset : stored) {
      TDatasetRecord record;
      record.name = dataset.name;
      record.sr = SystemOf(dataset.srsId);
      datasets[WorkspaceKey(record.name)] = record;
      // A registered dataset's tables were made with it.
      if (record.sr && record.sr->IsValid()) seriesSystems.emplace(dataset.srsId, record.sr);
    }
    for (size_t i = 0; i < storedClasses.size(); ++i) {
      const TSeriesClass& stored = storedClasses[i];
      TClassRecord cls = SeriesClassRecord(stored);
      cls.referenceScale = i < scales.size() ? scales[i] : 0;
      RegisterClass(cls);
    }
  }

  SpatialReference SystemOf(int srid) {
    auto it = seriesSystems.find(srid);
    if (it != seriesSystems.end()) return it->second;
    QgsCoordinateReferenceSystem crs;
    if (srid < kFirstOwnSrid) crs = QgsCoordinateReferenceSystem::fromEpsgId(srid);
    if (!crs.isValid()) {
      const QString wkt = QueryValue(QStringLiteral("SELECT srtext FROM spatial_ref_sys WHERE srid = %1").arg(srid));
      crs = QgsCoordinateReferenceSystem::fromWkt(wkt);
      if (crs.isValid()) ownSrids[crs.toWkt(QgsCoordinateReferenceSystem::WKT1_GDAL)] = srid;
    }
    return crs.isValid() ? MakeSpatialReference(crs) : nullptr;
  }

  //! The srid of \a sr: its EPSG code, which PostGIS's spatial_ref_sys lists; for a system without
  //! one the srid of its definition in spatial_ref_sys, a free one of the users' range added there
  //! the first time (in the open transaction). 0 when it can be neither found nor added.
  int SridOf(const TSpatialReference& sr) {
    const int epsg = sr.EpsgCode();
    if (epsg > 0) return epsg;
    const QString wkt = sr.crs.toWkt(QgsCoordinateReferenceSystem::WKT1_GDAL);
    if (wkt.isEmpty()) return 0;
    if (const auto known = ownSrids.find(wkt); known != ownSrids.end()) return known->second;
    if (!inTransaction) return 0;
    const QString find =
        QStringLiteral("SELECT srid FROM spatial_ref_sys WHERE srtext = %1 AND srid BETWEEN %2 AND %3 ORDER BY srid")
            .arg(SqlText(wkt))
            .arg(kFirstOwnSrid)
            .arg(kLastOwnSrid);
    // Two writers of one new system agree on one srid.
    if (!Exec(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('tessaro srs'))"))) return 0;
    QString srid = QueryValue(find);
    if (srid.isEmpty() &&
        Exec(QStringLiteral("INSERT INTO spatial_ref_sys(srid, auth_name, auth_srid, srtext, proj4text) SELECT s, "
                            "'tessaro', s, %1, %2 FROM (SELECT GREATEST(%3, MAX(srid) + 1) AS s FROM spatial_ref_sys "
                            "WHERE srid BETWEEN %3 AND %4) AS free WHERE s <= %4")
                 .arg(SqlText(wkt), SqlText(sr.crs.toProj()))
                 .arg(kFirstOwnSrid)
                 .arg(kLastOwnSrid)))
      srid = QueryValue(find);
    if (srid.toInt() <= 0) return 0;
    ownSrids[wkt] = srid.toInt();
    return srid.toInt();
  }

  //! Whether the three tables of \a srid are in the schema written; they are made in one transaction.
  bool SeriesTablesExist(int srid) {
    QStringList names;
    for (TSeriesRole role : kRoles) names << SqlText(SeriesTableName(role, srid));
    CPLErrorReset();
    OGRLayer* result = ds->ExecuteSQL(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = "
                                                     "current_schema() AND tablename IN (%1)")
                                          .arg(names.join(QLatin1Char(',')))
                                          .toUtf8()
                                          .constData(),
                                      nullptr, nullptr);
    if (!result) return false;
    std::unique_ptr<OGRFeature> row(result->GetNextFeature());
    const bool all = row && row->GetFieldAsInteger64(0) == GIntBig(kRoles.size());
    row.reset();
    ds->ReleaseResultSet(result);
    return all;
  }

  bool EnsureSeriesTables(const TSpatialReference& sr) {
    lastError.clear();
    const int srid = SridOf(sr);
    if (srid <= 0) {
      if (lastError.isEmpty())
        lastError = QStringLiteral("坐标系%1没有 EPSG 代码，也不能登记到 spatial_ref_sys").arg(sr.crs.description());
      return false;
    }
    if (seriesSystems.count(srid)) return true;
    // Tables made by another writer are left alone, also when it made them while this one waited for
    // the lock: CREATE INDEX IF NOT EXISTS still locks a table against the rows other writers are
    // inserting, until this sheet commits, and deadlocks with one that writes its tables in another order.
    const auto madeAlready = [&] {
      if (!SeriesTablesExist(srid)) return false;
      seriesSystems[srid] = std::make_shared<TSpatialReference>(sr);
      return true;
    };
    if (madeAlready()) return true;
    // Two writers of a new system create its tables one after the other.
    if (!Exec(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('tessaro tables'), %1)").arg(srid))) return false;
    if (madeAlready()) return true;
    for (TSeriesRole role : kRoles) {
      const QString table = SeriesTableName(role, srid);
      const QString quoted = SqlName(table);
      // The dataset's name comes last, after the columns of the class, as in the other formats.
      if (!Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1(\"OBJECTID\" serial PRIMARY KEY, \"Shape\" "
                               "geometry(%2, %3)%4, \"%5\" text NOT NULL)")
                    .arg(quoted, PostgisGeometryType(role))
                    .arg(srid)
                    .arg(PostgisColumnsSql(role), kSeriesDatasetColumn)) ||
          !Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 USING GIST(\"Shape\")")
                    .arg(SqlName(table + QStringLiteral("_shape")), quoted)) ||
          !Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(\"%3\")")
                    .arg(SqlName(table + QStringLiteral("_datasetname")), quoted, kSeriesDatasetColumn)))
        return false;
    }
    seriesSystems[srid] = std::make_shared<TSpatialReference>(sr);
    systemsInTransaction.insert(srid);
    return true;
  }

  //! The default styles of the tables the open dataset created, as the GeoPackage series gets them:
  //! at the scale of the dataset's texts (the texts of every scale are sized by their rows). Under
  //! the lock on the tables' system, so a second writer finds the rows and adds none.
  bool WriteStyles() {
    if (systemsInTransaction.empty() || !hasStyleTable) return true;
    double scale = 0;
    for (const auto& [key, cls] : classes)
      if (cls.datasetKey == openDatasetKey && cls.isAnnotation) scale = cls.referenceScale;
    const TClassStyleDocuments documents = FrameClassStyleDocuments(scale);
    for (int srid : systemsInTransaction)
      for (TSeriesRole role : kRoles) {
        const QString& qml = role == TSeriesRole::Texts      ? documents.texts
                             : role == TSeriesRole::Polygons ? documents.polygons
                                                             : documents.lines;
        if (qml.isEmpty()) continue;
        const QString table = SqlText(SeriesTableName(role, srid));
        const QString type =
            SqlText(QgsWkbTypes::geometryDisplayString(QgsWkbTypes::geometryType(SeriesWkbType(role))));
        if (!Exec(QStringLiteral("INSERT INTO layer_styles(f_table_catalog, f_table_schema, f_table_name, "
                                 "f_geometry_column, styleName, styleQML, useAsDefault, description, type) SELECT "
                                 "current_database(), current_schema(), %1, 'Shape', %1, XMLPARSE(DOCUMENT %2), true, "
                                 "%3, %4 WHERE NOT EXISTS (SELECT 1 FROM layer_styles WHERE f_table_catalog = "
                                 "current_database() AND f_table_schema = current_schema() AND f_table_name = %1 AND "
                                 "f_geometry_column = 'Shape')")
                      .arg(table, SqlText(qml), SqlText(SeriesStyleDescription(role)), type)))
          return false;
      }
    return true;
  }

  bool CreateDataset(TDatasetRecord& record) override {
    if (!record.sr || !record.sr->IsValid() || !EndDataset()) return false;
    if (!Begin()) return false;
    inTransaction = true;
    openDatasetKey = WorkspaceKey(record.name);
    if (!EnsureSeriesTables(*record.sr)) FailDataset(record.name);
    if (!Exec(QStringLiteral("INSERT INTO tessaro_datasets(name, srs_id) VALUES(%1, %2)")
                  .arg(SqlText(record.name))
                  .arg(SridOf(*record.sr)))) {
      const QString reason = lastError;
      const bool taken = reason.contains(QLatin1String("tessaro_datasets_name_unique")) ||
                         reason.contains(QLatin1String("duplicate key"));
      DiscardDataset();
      if (taken)
        throw TessaroError(
            QStringLiteral("图幅数据集%1已由另一个写入者写入数据库%2，本次未写入").arg(record.name, path));
      FailDataset(record.name);
    }
    return true;
  }

  //! Gives the dataset up, with the server's reason in the message rather than a bare failure.
  [[noreturn]] void FailDataset(const QString& name) {
    const QString reason = lastError;
    DiscardDataset();
    throw TessaroError(QStringLiteral("不能在数据库%1中建立图幅数据集%2：%3").arg(path, name, reason));
  }

  bool CreateClass(int, const TClassRecord& record) override {
    if (!inTransaction) return false;
    const char* kind = FileGdbSeriesKindName(RoleOfRecord(record));
    return Exec(
        QStringLiteral("INSERT INTO tessaro_classes(name, dataset, kind, reference_scale) VALUES(%1, %2, '%3', %4)")
            .arg(SqlText(record.name), SqlText(datasets.at(record.datasetKey).name), QLatin1String(kind))
            .arg(record.referenceScale, 0, 'g', 17));
  }

  QString SeriesTableOf(const TClassRecord& record) {
    auto dataset = datasets.find(record.datasetKey);
    if (dataset == datasets.end() || !dataset->second.sr) return QString();
    const int srid = SridOf(*dataset->second.sr);
    return srid <= 0 ? QString() : SeriesTableName(RoleOfRecord(record), srid);
  }

  //! The table of the class \a id and the name of its dataset.
  bool TargetOf(int id, QString& table, QString& datasetName, int& srid) {
    auto key = classKeyOfId.constFind(id);
    if (!inTransaction || key == classKeyOfId.constEnd()) return false;
    const TClassRecord& record = classes.at(*key);
    const TDatasetRecord& dataset = datasets.at(record.datasetKey);
    table = SeriesTableOf(record);
    datasetName = dataset.name;
    srid = SridOf(*dataset.sr);
    return !table.isEmpty();
  }

  static QString GeometrySql(const QgsGeometry& geometry, int srid) {
    return QStringLiteral("ST_GeomFromWKB(decode('%1', 'hex'), %2)")
        .arg(QString::fromLatin1(geometry.asWkb().toHex()))
        .arg(srid);
  }

  // Rows go in batches of one statement each: a sheet's lines cost one round trip per batch.
  static constexpr int kRowsPerStatement = 500;

  bool InsertRows(const QString& table, const QString& columns, const QStringList& rows) {
    for (int first = 0; first < rows.size(); first += kRowsPerStatement)
      if (!Exec(QStringLiteral("INSERT INTO %1(%2) VALUES %3")
                    .arg(SqlName(table), columns, rows.mid(first, kRowsPerStatement).join(QLatin1Char(',')))))
        return false;
    return true;
  }

  bool WriteGeometries(int id, const std::vector<std::pair<QgsGeometry, int>>& shapes) {
    QString table, datasetName;
    int srid = 0;
    if (!TargetOf(id, table, datasetName, srid)) return false;
    QStringList rows;
    const QString name = SqlText(datasetName);
    for (const auto& [geometry, code] : shapes)
      rows << QStringLiteral("(%1, %2, %3)").arg(GeometrySql(AsMulti(geometry), srid), name).arg(code);
    return InsertRows(table, QStringLiteral("\"Shape\", \"DatasetName\", \"ID\""), rows);
  }

  bool WriteLines(int id, const std::vector<std::pair<QgsGeometry, int>>& lines) override {
    return lines.empty() || WriteGeometries(id, lines);
  }

  bool WritePolygon(int id, const QgsGeometry& polygon, int code) override {
    return WriteGeometries(id, {{polygon, code}});
  }

  bool WriteTexts(int id, const TClassRecord& record, const std::vector<TAnnoText>& texts) override {
    if (texts.empty()) return true;
    QString table, datasetName;
    int srid = 0;
    if (!TargetOf(id, table, datasetName, srid)) return false;
    QStringList rows;
    const QString name = SqlText(datasetName);
    for (const TAnnoText& row : texts) {
      const QFont& font = row.symbol.font.font;
      rows << QStringLiteral(
                  "(ST_SetSRID(ST_MakePoint(%1, %2), %3), %4, %5, %6, %7, %8, %9, %10, %11, %12, %13, %14, %15)")
                  .arg(row.x, 0, 'g', 17)
                  .arg(row.y, 0, 'g', 17)
                  .arg(srid)
                  .arg(SqlText(row.text), SqlText(font.family()))
                  .arg(row.symbol.sizePoints, 0, 'g', 17)
                  .arg(font.bold() ? QStringLiteral("true") : QStringLiteral("false"),
                       font.italic() ? QStringLiteral("true") : QStringLiteral("false"),
                       font.underline() ? QStringLiteral("true") : QStringLiteral("false"),
                       SqlText(row.symbol.font.color.name()))
                  .arg(HorizontalAlignmentValue(row.symbol.horizontalCode))
                  .arg(VerticalAlignmentValue(row.symbol.verticalCode))
                  .arg(row.symbol.angle, 0, 'g', 17)
                  .arg(record.referenceScale, 0, 'g', 17)
                  .arg(name);
    }
    return InsertRows(table,
                      QStringLiteral("\"Shape\", \"TextString\", \"FontName\", \"FontSize\", \"Bold\", \"Italic\", "
                                     "\"Underline\", \"Color\", \"HorizontalAlignment\", \"VerticalAlignment\", "
                                     "\"Angle\", \"ReferenceScale\", \"DatasetName\""),
                      rows);
  }

  QString TableOfClass(const TClassRecord& record) override { return SeriesTableOf(record); }
  QString RowFilterOfClass(const TClassRecord& record) override {
    auto dataset = datasets.find(record.datasetKey);
    return dataset == datasets.end() ? QString() : SeriesDatasetFilter(dataset->second.name);
  }
  QString OpenSource() const override { return connection; }
  TProjectLayerSource ProjectLayerSource(const QString& table) const override {
    const auto series = SeriesTableOfName(table);
    if (!series) return {};
    return {QStringLiteral("postgres"),
            QgisPostgresSource(connection, table, SeriesWkbType(series->first), series->second, true)};
  }
  QString Title() const override { return PostgisSchemaOf(connection); }
  QString LayerUri(const QString& table) const override { return connection + QStringLiteral("|layername=") + table; }
  std::vector<TSeriesTables> SeriesTables() override {
    std::vector<TSeriesTables> triples;
    for (const auto& [srid, sr] : seriesSystems)
      triples.push_back({SeriesTableName(TSeriesRole::Lines, srid), SeriesTableName(TSeriesRole::Polygons, srid),
                         SeriesTableName(TSeriesRole::Texts, srid), sr});
    return triples;
  }

  //! After a rollback the dataset and its classes are not in the database: forget their names.
  void ForgetOpenDataset() {
    for (auto it = classKeyOfId.begin(); it != classKeyOfId.end();) {
      if (classes.count(*it) && classes.at(*it).datasetKey == openDatasetKey) {
        classes.erase(*it);
        it = classKeyOfId.erase(it);
      } else {
        ++it;
      }
    }
    datasets.erase(openDatasetKey);
  }

  //! After a rollback: the systems and tables added in the transaction are gone again.
  void ForgetOpenSystems() {
    for (int srid : systemsInTransaction) seriesSystems.erase(srid);
    systemsInTransaction.clear();
    ownSrids.clear();
  }

  bool EndDataset() override {
    if (!inTransaction) return true;
    const bool styled = WriteStyles();
    if (styled && Commit()) {
      inTransaction = false;
      systemsInTransaction.clear();
      openDatasetKey.clear();
      return true;
    }
    DiscardDataset();
    return false;
  }

  void DiscardDataset() override {
    if (!inTransaction) return;
    inTransaction = false;
    const QString reason = lastError;
    Rollback();
    lastError = reason;
    ForgetOpenDataset();
    ForgetOpenSystems();
    openDatasetKey.clear();
  }

  bool Sync() override { return EndDataset(); }

  ~TPostgisWorkspace() override {
    DiscardDataset();  // a dataset not ended is not complete
  }
};

}  // namespace

std::unique_ptr<TWorkspaceImpl> MakePostgisWorkspace(const QString& connection, bool create, TOutputLayout layout) {
  auto impl = std::make_unique<TPostgisWorkspace>();
  impl->connection = GdalPostgisConnection(connection);
  impl->path = MaskPassword(connection);
  impl->kind = TGeodatabaseKind::PostGIS;
  impl->layout = TOutputLayout::Series;
  if (create && layout != TOutputLayout::Series)
    throw TessaroError(QStringLiteral("数据库输出%1只支持%2：PostgreSQL 中不能按%3写入，请用 --layout series")
                           .arg(impl->path, OutputLayoutText(TOutputLayout::Series), OutputLayoutText(layout)));
  const auto open = [&impl] {
    CPLErrorReset();
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    const char* drivers[] = {"PostgreSQL", nullptr};
    impl->ds.reset(GDALDataset::FromHandle(
        GDALOpenEx(impl->connection.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers, nullptr, nullptr)));
    if (!impl->ds) throw TessaroError(QStringLiteral("无法连接数据库%1：%2").arg(impl->path, ServerReason()));
  };
  open();
  // The driver puts a schema that is not there on the search path all the same, and the tables
  // would then be looked for, and made, in public.
  const QString schema = PostgisSchemaOf(connection);
  if (impl->QueryValue(QStringLiteral("SELECT current_schema()")) != schema) {
    if (!create) throw TessaroError(QStringLiteral("数据库%1中没有模式%2").arg(impl->path, schema));
    if (!impl->Exec(QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(SqlName(schema))))
      throw TessaroError(QStringLiteral("不能在数据库%1中建立模式%2：%3").arg(impl->path, schema, impl->lastError));
    open();  // the driver sets its search path when it connects
  }
  if (create ? !impl->CreateRegistry() : !impl->RegistryExists())
    throw TessaroError(QStringLiteral("不能在数据库%1中建立图廓数据集登记表：%2").arg(impl->path, impl->lastError));
  impl->FindStyleTable();
  impl->LoadNames();
  return impl;
}

bool PostgisOutputExists(const QString& connection) {
  CPLErrorStateBackuper keepState;
  CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
  const char* drivers[] = {"PostgreSQL", nullptr};
  GdalDatasetPtr ds(GDALDataset::FromHandle(GDALOpenEx(GdalPostgisConnection(connection).toUtf8().constData(),
                                                       GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr)));
  // A schema that is not there leaves public on the search path, and its registry is not this output's.
  return ds && ds->GetLayerByName(kFileGdbDatasetTable) &&
         FirstValue(*ds, QStringLiteral("SELECT current_schema()")) == PostgisSchemaOf(connection);
}

}  // namespace tessaro
