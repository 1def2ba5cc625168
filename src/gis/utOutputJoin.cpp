#include "gis/utOutputJoin.h"

#include <cpl_error.h>
#include <cpl_string.h>
#include <fcntl.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "common/utError.h"
#include "gis/utFileGdbIndexTransforms.h"
#include "gis/utGeodatabase.h"
#include "gis/utSeriesLayout.h"
#include "gis/utSqliteStatement.h"

namespace tessaro {

namespace {

QString DatasetLabel(const TOutputPart& part, const TPartDataset& dataset) {
  return QStringLiteral("部分%1的数据集y%2").arg(part.path, dataset.base);
}

[[noreturn]] void FailJoin(const QString& what, const QString& reason) {
  throw TessaroError(QStringLiteral("合并%1失败：%2").arg(what, reason));
}

// ---------------------------------------------------------------------------------------------------
// GeoPackage: the part attached to the output's connection, every statement inside one transaction
// per part. Class tables are created from the part's own definition, so their columns are the
// writer's, and their rows are copied as stored (blobs, object ids).

//! tessaro_gpkg_srs(blob, srs_id): the GeoPackage geometry \a blob with the srs id of its header set,
//! in the byte order the header declares; anything else is returned unchanged.
void SetGeoPackageBlobSrs(sqlite3_context* context, int, sqlite3_value** values) {
  const int size = sqlite3_value_bytes(values[0]);
  const auto* blob = static_cast<const unsigned char*>(sqlite3_value_blob(values[0]));
  if (sqlite3_value_type(values[0]) != SQLITE_BLOB || size < 8 || blob[0] != 'G' || blob[1] != 'P') {
    sqlite3_result_value(context, values[0]);
    return;
  }
  QByteArray copy(reinterpret_cast<const char*>(blob), size);
  const quint32 srs = quint32(sqlite3_value_int(values[1]));
  const bool littleEndian = (blob[3] & 1) != 0;
  for (int k = 0; k < 4; ++k) copy[4 + k] = char((srs >> (8 * (littleEndian ? k : 3 - k))) & 0xff);
  sqlite3_result_blob(context, copy.constData(), size, SQLITE_TRANSIENT);
}

// The target is a working copy, discarded when the run fails or dies: its journal need not survive
// a crash (kept in memory, a failed part still rolls back), and its file is brought to disk once,
// when the join ends, instead of at every commit.
bool ForgoCrashSafety(sqlite3* db) {
  return sqlite3_exec(db, "PRAGMA journal_mode=MEMORY", nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

//! The join into one target of one format, a part at a time.
class TPartJoin {
 public:
  virtual ~TPartJoin() = default;
  virtual void Join(const TOutputPart& part) = 0;
  //! After the last part: what the target still needs to be complete and on disk.
  virtual void Finish() = 0;
};

namespace {

class TGeoPackageJoin final : public TPartJoin {
 public:
  //! \a ahead: the statements of the tables created before the join, by table name.
  TGeoPackageJoin(const QString& target, const QHash<QString, QString>& ahead) : mTarget(target) {
    for (auto it = ahead.begin(); it != ahead.end(); ++it) mAhead.insert(it.key().toUpper(), {it.key(), it.value()});
    if (sqlite3_open_v2(QFile::encodeName(target).constData(), &mDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      FailJoin(target, Error());
    sqlite3_busy_timeout(mDb, 5000);
    Exec("PRAGMA cache_size=-32768", target);  // every table created reads the schema
    if (!ForgoCrashSafety(mDb) || sqlite3_exec(mDb, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr) != SQLITE_OK)
      FailJoin(target, Error());
    mFile = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_CLOEXEC);
    if (mFile < 0) FailJoin(target, QString::fromLocal8Bit(std::strerror(errno)));
    sqlite3_create_function_v2(mDb, "tessaro_gpkg_srs", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               SetGeoPackageBlobSrs, nullptr, nullptr, nullptr);
  }
  ~TGeoPackageJoin() {
    if (mAttached) {
      sqlite3_exec(mDb, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_exec(mDb, "DETACH DATABASE part", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(mDb);
    if (mFile >= 0) ::close(mFile);
  }
  TGeoPackageJoin(const TGeoPackageJoin&) = delete;
  TGeoPackageJoin& operator=(const TGeoPackageJoin&) = delete;

  //! Drops the tables made ahead that no part took (those of sheets a stopped run did not frame) and
  //! brings the file to disk.
  void Finish() override {
    if (!mAhead.isEmpty()) {
      Exec("BEGIN", mTarget);
      for (const auto& [name, statement] : std::as_const(mAhead))
        Exec(QStringLiteral("DROP TABLE ") + QuotedSqlIdentifier(name), mTarget);
      Exec("COMMIT", mTarget);
      mAhead.clear();
    }
    if (::fsync(mFile) != 0) FailJoin(mTarget, QString::fromLocal8Bit(std::strerror(errno)));
  }

  void Join(const TOutputPart& part) override {
    TSqliteStatement attach(mDb, "ATTACH DATABASE ?1 AS part");
    attach.Bind(1, part.path);
    if (!attach.Run()) FailJoin(part.path, Error());
    mAttached = true;
    Exec("BEGIN", part.path);
    mPartTables = TableDefinitions("part");
    mMainTables = TableDefinitions("main");
    for (const char* shared : {"tessaro_datasets", "tessaro_classes", "tessaro_output", "layer_styles"})
      CopyMissingTable(QString::fromLatin1(shared), part.path);
    // Schema changes first, rows after: every table created makes SQLite prepare the statements
    // that follow anew and read its schema table, so statements are not interleaved with them.
    Exec(
        "CREATE TEMP TABLE IF NOT EXISTS joined_datasets(part_name TEXT PRIMARY KEY COLLATE NOCASE, "
        "joined_name TEXT NOT NULL, sheet INTEGER NOT NULL)",
        part.path);
    Exec(
        "CREATE TEMP TABLE IF NOT EXISTS joined_classes(part_name TEXT PRIMARY KEY COLLATE NOCASE, "
        "joined_name TEXT NOT NULL)",
        part.path);
    Exec("CREATE TEMP TABLE IF NOT EXISTS joined_srs(part_srs INTEGER PRIMARY KEY, srs INTEGER NOT NULL)", part.path);
    for (const char* table : {"joined_datasets", "joined_classes", "joined_srs"})
      Exec(QStringLiteral("DELETE FROM temp.%1").arg(QLatin1String(table)), part.path);
    MapSpatialReferences(part.path);
    const std::vector<std::pair<QString, QString>> classes = NameClasses(part);
    if (PartIsSeries()) {
      JoinSeriesRows(part.path);
      CopyRegistryRows(part.path);
      Exec("COMMIT", part.path);
      Exec("DETACH DATABASE part", part.path);
      mAttached = false;
      return;
    }
    for (const auto& [name, joined] : classes) CreateClassTable(name, joined, part.path);
    for (const auto& [name, joined] : classes)
      Exec(QStringLiteral("INSERT INTO main.%1 SELECT * FROM part.%2")
               .arg(QuotedSqlIdentifier(joined), QuotedSqlIdentifier(name)),
           part.path);
    CopyCatalogueRows(part.path);
    SetBlobSrs(part.path);
    Exec("COMMIT", part.path);
    Exec("DETACH DATABASE part", part.path);
    mAttached = false;
    // Written back while the next parts are joined, the file is soon on disk at the end.
    ::sync_file_range(mFile, 0, 0, SYNC_FILE_RANGE_WRITE);
  }

 private:
  QString Error() const { return mDb ? QString::fromUtf8(sqlite3_errmsg(mDb)) : QStringLiteral("内存不足"); }

  void Exec(const QString& sql, const QString& what) {
    if (sqlite3_exec(mDb, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) FailJoin(what, Error());
  }

  //! The CREATE statements of the tables of schema \a schema, by upper-case name.
  QHash<QString, QString> TableDefinitions(const char* schema) {
    QHash<QString, QString> definitions;
    TSqliteStatement tables(
        mDb, QStringLiteral("SELECT name, sql FROM %1.sqlite_master WHERE type='table'").arg(QLatin1String(schema)));
    while (tables.Step()) definitions.insert(tables.Text(0).toUpper(), tables.Text(1));
    return definitions;
  }

  bool InMain(const QString& table) const { return mMainTables.contains(table.toUpper()); }
  bool InPart(const QString& table) const { return mPartTables.contains(table.toUpper()); }

  //! A table the part has and the output lacks (the registry of a file another program copied, the
  //! style table), with its indexes and triggers and its rows of the GeoPackage's own tables.
  void CopyMissingTable(const QString& table, const QString& what) {
    if (InMain(table) || !InPart(table)) return;
    TSqliteStatement schema(mDb,
                            "SELECT sql FROM part.sqlite_master WHERE tbl_name=?1 AND sql IS NOT NULL "
                            "ORDER BY type<>'table', rowid");
    schema.Bind(1, table);
    QStringList statements;
    while (schema.Step()) statements << schema.Text(0);
    for (const QString& sql : statements) Exec(sql, what);
    for (const char* catalogue : {"gpkg_contents", "gpkg_ogr_contents"}) {
      if (!InMain(QString::fromLatin1(catalogue)) || !InPart(QString::fromLatin1(catalogue))) continue;
      TSqliteStatement row(mDb, QStringLiteral("INSERT INTO main.%1 SELECT * FROM part.%1 WHERE table_name=?1")
                                    .arg(QLatin1String(catalogue)));
      row.Bind(1, table);
      if (!row.Run()) FailJoin(what, Error());
    }
    mMainTables.insert(table.toUpper(), statements.value(0));
  }

  //! The output's srs id for each of the part: the same system keeps its id; a system the output
  //! lacks is added under the part's id when free, else under the next id as the writer numbers.
  void MapSpatialReferences(const QString& what) {
    mSrsRenumbered = false;
    TSqliteStatement record(mDb, "INSERT INTO temp.joined_srs(part_srs, srs) VALUES(?1, ?2)");
    const auto map = [&](int from, int to) {
      record.Bind(1, from);
      record.Bind(2, to);
      if (!record.Run()) FailJoin(what, Error());
      mSrsRenumbered = mSrsRenumbered || from != to;
    };
    TSqliteStatement systems(mDb,
                             "SELECT srs_id, definition, srs_name, organization, organization_coordsys_id, "
                             "description FROM part.gpkg_spatial_ref_sys");
    TSqliteStatement same(mDb, "SELECT definition FROM main.gpkg_spatial_ref_sys WHERE srs_id=?1");
    TSqliteStatement byDefinition(mDb, "SELECT srs_id FROM main.gpkg_spatial_ref_sys WHERE definition=?1 LIMIT 1");
    TSqliteStatement next(mDb, "SELECT MAX(MAX(srs_id) + 1, 100000) FROM main.gpkg_spatial_ref_sys");
    TSqliteStatement insert(mDb,
                            "INSERT INTO main.gpkg_spatial_ref_sys(srs_id, definition, srs_name, organization, "
                            "organization_coordsys_id, description) SELECT ?1, definition, srs_name, organization, "
                            "organization_coordsys_id, description FROM part.gpkg_spatial_ref_sys WHERE srs_id=?2");
    while (systems.Step()) {
      const int srs = int(systems.Int(0));
      const QString definition = systems.Text(1);
      same.Bind(1, srs);
      const bool taken = same.Step();
      const bool identical = taken && same.Text(0) == definition;
      sqlite3_reset(same.get());
      if (identical) {
        map(srs, srs);
        continue;
      }
      byDefinition.Bind(1, definition);
      if (byDefinition.Step()) {
        const int found = int(byDefinition.Int(0));
        sqlite3_reset(byDefinition.get());
        map(srs, found);
        continue;
      }
      sqlite3_reset(byDefinition.get());
      int id = srs;
      if (taken) {
        id = next.Step() ? int(next.Int(0)) : 100000;
        sqlite3_reset(next.get());
      }
      insert.Bind(1, id);
      insert.Bind(2, srs);
      if (!insert.Run()) FailJoin(what, Error());
      map(srs, id);
    }
  }

  //! The names of the part's datasets and classes in the output, recorded in the temporary tables;
  //! the classes (part name, output name) in sheet order.
  std::vector<std::pair<QString, QString>> NameClasses(const TOutputPart& part) {
    QHash<QString, QStringList> classesOfDataset;  // by upper-case dataset name, in the registry's order
    TSqliteStatement list(mDb,
                          "SELECT d.name, c.name FROM part.tessaro_classes c JOIN part.tessaro_datasets d "
                          "ON d.dataset_id = c.dataset_id ORDER BY c.rowid");
    while (list.Step()) classesOfDataset[list.Text(0).toUpper()] << list.Text(1);
    TSqliteStatement dataset(mDb, "INSERT INTO temp.joined_datasets(part_name, joined_name, sheet) VALUES(?1, ?2, ?3)");
    TSqliteStatement cls(mDb, "INSERT INTO temp.joined_classes(part_name, joined_name) VALUES(?1, ?2)");
    std::vector<std::pair<QString, QString>> classes;
    long long sheet = 0;
    for (const TPartDataset& d : part.datasets) {
      const QString what = DatasetLabel(part, d);
      const QString name = QStringLiteral("y") + d.base;
      const QStringList names = classesOfDataset.value(name.toUpper());
      if (names.isEmpty()) FailJoin(what, QStringLiteral("部分中没有这个数据集或它的要素类"));
      dataset.Bind(1, name);
      dataset.Bind(2, QStringLiteral("y") + d.joinedBase);
      dataset.Bind(3, sheet++);
      if (!dataset.Run()) FailJoin(what, Error());
      for (const QString& className : names) {
        if (className.mid(2).compare(d.base, Qt::CaseInsensitive) != 0)
          FailJoin(what, QStringLiteral("要素类%1不属于这个数据集").arg(className));
        const QString joined = className.left(2) + d.joinedBase;
        cls.Bind(1, className);
        cls.Bind(2, joined);
        if (!cls.Run()) FailJoin(what, Error());
        classes.emplace_back(className, joined);
      }
    }
    return classes;
  }

  //! The table \a joined made as the part's \a name is made.
  void CreateClassTable(const QString& name, const QString& joined, const QString& what) {
    const QString definition = mPartTables.value(name.toUpper());
    const QString head = QStringLiteral("CREATE TABLE ") + QuotedSqlIdentifier(name);
    if (!definition.startsWith(head)) FailJoin(what, QStringLiteral("要素类%1的定义无法识别").arg(name));
    const QString statement =
        QStringLiteral("CREATE TABLE ") + QuotedSqlIdentifier(joined) + definition.mid(head.size());
    const auto made = mAhead.find(joined.toUpper());
    if (made != mAhead.end()) {
      const bool same = made->second == statement;
      mAhead.erase(made);
      if (same) return;
      Exec(QStringLiteral("DROP TABLE ") + QuotedSqlIdentifier(joined), what);  // the part defines it otherwise
      mMainTables.remove(joined.toUpper());
    }
    if (InMain(joined)) FailJoin(what, QStringLiteral("输出中已有要素类%1").arg(joined));
    Exec(statement, what);
    mMainTables.insert(joined.toUpper(), QString());
  }

  //! The datasets and classes of the part in the registry, under their names in the output.
  void CopyRegistryRows(const QString& what) {
    Exec(
        "INSERT INTO main.tessaro_datasets(name, srs_id, has_domain, xmin, xmax, ymin, ymax) "
        "SELECT j.joined_name, COALESCE(s.srs, d.srs_id), d.has_domain, d.xmin, d.xmax, d.ymin, d.ymax "
        "FROM temp.joined_datasets j JOIN part.tessaro_datasets d ON d.name = j.part_name "
        "LEFT JOIN temp.joined_srs s ON s.part_srs = d.srs_id ORDER BY j.sheet",
        what);
    Exec(
        "INSERT INTO main.tessaro_classes(name, dataset_id, kind, reference_scale) "
        "SELECT jc.joined_name, md.dataset_id, c.kind, c.reference_scale FROM part.tessaro_classes c "
        "JOIN temp.joined_classes jc ON jc.part_name = c.name "
        "JOIN part.tessaro_datasets pd ON pd.dataset_id = c.dataset_id "
        "JOIN temp.joined_datasets jd ON jd.part_name = pd.name "
        "JOIN main.tessaro_datasets md ON md.name = jd.joined_name ORDER BY jd.sheet, c.rowid",
        what);
  }

  //! The registry, the GeoPackage's own tables and the styles, each in one statement over the names.
  void CopyCatalogueRows(const QString& what) {
    CopyRegistryRows(what);
    Exec(
        "INSERT INTO main.gpkg_contents(table_name, data_type, identifier, description, last_change, min_x, min_y, "
        "max_x, max_y, srs_id) SELECT j.joined_name, c.data_type, "
        "CASE WHEN c.identifier = c.table_name THEN j.joined_name ELSE c.identifier END, c.description, "
        "c.last_change, c.min_x, c.min_y, c.max_x, c.max_y, COALESCE(s.srs, c.srs_id) FROM part.gpkg_contents c "
        "JOIN temp.joined_classes j ON j.part_name = c.table_name "
        "LEFT JOIN temp.joined_srs s ON s.part_srs = c.srs_id ORDER BY c.rowid",
        what);
    Exec(
        "INSERT INTO main.gpkg_geometry_columns(table_name, column_name, geometry_type_name, srs_id, z, m) "
        "SELECT j.joined_name, g.column_name, g.geometry_type_name, COALESCE(s.srs, g.srs_id), g.z, g.m "
        "FROM part.gpkg_geometry_columns g JOIN temp.joined_classes j ON j.part_name = g.table_name "
        "LEFT JOIN temp.joined_srs s ON s.part_srs = g.srs_id ORDER BY g.rowid",
        what);
    if (InMain(QStringLiteral("gpkg_ogr_contents")) && InPart(QStringLiteral("gpkg_ogr_contents")))
      Exec(
          "INSERT INTO main.gpkg_ogr_contents(table_name, feature_count) SELECT j.joined_name, o.feature_count "
          "FROM part.gpkg_ogr_contents o JOIN temp.joined_classes j ON j.part_name = o.table_name",
          what);
    CopyStyles(what);
  }

  //! The geometries of classes whose system has another id in the output carry that id.
  void SetBlobSrs(const QString& what) {
    if (!mSrsRenumbered) return;
    TSqliteStatement classes(mDb,
                             "SELECT j.joined_name, g.column_name, s.srs FROM part.gpkg_geometry_columns g "
                             "JOIN temp.joined_classes j ON j.part_name = g.table_name "
                             "JOIN temp.joined_srs s ON s.part_srs = g.srs_id WHERE s.srs <> g.srs_id");
    QStringList updates;
    while (classes.Step())
      updates << QStringLiteral("UPDATE main.%1 SET %2 = tessaro_gpkg_srs(%2, %3)")
                     .arg(QuotedSqlIdentifier(classes.Text(0)), QuotedSqlIdentifier(classes.Text(1)))
                     .arg(classes.Int(2));
    for (const QString& update : updates) Exec(update, what);
  }

  //! Whether the part stores its datasets in the tables of the series layout.
  bool PartIsSeries() {
    TSqliteStatement recorded(mDb, "SELECT value FROM part.tessaro_output WHERE name = 'layout'");
    return recorded && recorded.Step() && OutputLayoutOfName(recorded.Text(0)) == TOutputLayout::Series;
  }

  //! The rows of the part's series tables appended to the output's tables of the same role and
  //! system (made as the part's are when the output lacks them), each under its dataset's name in
  //! the output, with new object ids, in the part's order; the catalogue's extents and counts grown.
  void JoinSeriesRows(const QString& what) {
    if (!InMain(QStringLiteral("tessaro_output")) || [&] {
          TSqliteStatement recorded(mDb, "SELECT value FROM main.tessaro_output WHERE name = 'layout'");
          return !recorded.Step() || OutputLayoutOfName(recorded.Text(0)) != TOutputLayout::Series;
        }())
      FailJoin(what, QStringLiteral("部分是连续图层布局(series)，输出不是"));
    struct TSeriesTable {
      QString part, joined;
      int srs = 0;
    };
    std::vector<TSeriesTable> tables;
    {
      TSqliteStatement list(mDb,
                            "SELECT c.table_name, COALESCE(s.srs, c.srs_id) FROM part.gpkg_contents c "
                            "LEFT JOIN temp.joined_srs s ON s.part_srs = c.srs_id WHERE c.data_type = 'features' "
                            "ORDER BY c.rowid");
      while (list.Step()) {
        const auto series = SeriesTableOfName(list.Text(0));
        if (!series) continue;
        const int srs = int(list.Int(1));
        tables.push_back({list.Text(0), SeriesTableName(series->first, srs), srs});
      }
    }
    for (const TSeriesTable& t : tables) {
      if (InMain(t.joined)) continue;
      // Made as the part's table is made, its index on the dataset name included.
      TSqliteStatement schema(mDb,
                              "SELECT sql FROM part.sqlite_master WHERE tbl_name=?1 AND sql IS NOT NULL "
                              "ORDER BY type<>'table', rowid");
      schema.Bind(1, t.part);
      QStringList statements;
      while (schema.Step()) statements << schema.Text(0).replace(t.part, t.joined);
      for (const QString& sql : statements) Exec(sql, what);
      mMainTables.insert(t.joined.toUpper(), statements.value(0));
      TSqliteStatement contents(mDb,
                                "INSERT INTO main.gpkg_contents(table_name, data_type, identifier, description, "
                                "last_change, srs_id) SELECT ?2, data_type, ?2, description, last_change, ?3 "
                                "FROM part.gpkg_contents WHERE table_name = ?1");
      TSqliteStatement columns(mDb,
                               "INSERT INTO main.gpkg_geometry_columns(table_name, column_name, geometry_type_name, "
                               "srs_id, z, m) SELECT ?2, column_name, geometry_type_name, ?3, z, m "
                               "FROM part.gpkg_geometry_columns WHERE table_name = ?1");
      for (TSqliteStatement* row : {&contents, &columns}) {
        if (!*row) FailJoin(what, Error());
        row->Bind(1, t.part);
        row->Bind(2, t.joined);
        row->Bind(3, t.srs);
        if (!row->Run()) FailJoin(what, Error());
      }
      if (InMain(QStringLiteral("layer_styles")) && InPart(QStringLiteral("layer_styles"))) {
        TSqliteStatement styles(
            mDb,
            "INSERT INTO main.layer_styles(f_table_catalog, f_table_schema, f_table_name, f_geometry_column, "
            "styleName, styleQML, styleSLD, useAsDefault, description, owner, ui, update_time) "
            "SELECT f_table_catalog, f_table_schema, ?2, f_geometry_column, "
            "CASE WHEN styleName = f_table_name THEN ?2 ELSE styleName END, styleQML, styleSLD, useAsDefault, "
            "description, owner, ui, update_time FROM part.layer_styles WHERE f_table_name = ?1 ORDER BY id");
        if (!styles) FailJoin(what, Error());
        styles.Bind(1, t.part);
        styles.Bind(2, t.joined);
        if (!styles.Run()) FailJoin(what, Error());
      }
    }
    for (const TSeriesTable& t : tables) {
      QStringList columns;
      QString geometry;
      {
        TSqliteStatement info(mDb, QStringLiteral("PRAGMA part.table_info(%1)").arg(QuotedSqlIdentifier(t.part)));
        while (info.Step()) {
          if (sqlite3_column_int(info.get(), 5) != 0) continue;  // the object id: the output numbers its own
          columns << info.Text(1);
        }
        TSqliteStatement g(mDb, "SELECT column_name FROM part.gpkg_geometry_columns WHERE table_name = ?1");
        g.Bind(1, t.part);
        if (g.Step()) geometry = g.Text(0);
      }
      QStringList values;
      for (const QString& column : columns) {
        if (column.compare(kSeriesDatasetColumn, Qt::CaseInsensitive) == 0)
          values << QStringLiteral("j.joined_name");
        else if (column.compare(geometry, Qt::CaseInsensitive) == 0 && t.srs != SeriesTableOfName(t.part)->second)
          values << QStringLiteral("tessaro_gpkg_srs(r.%1, %2)").arg(QuotedSqlIdentifier(column)).arg(t.srs);
        else
          values << QStringLiteral("r.") + QuotedSqlIdentifier(column);
      }
      QStringList quoted;
      for (const QString& column : columns) quoted << QuotedSqlIdentifier(column);
      Exec(QStringLiteral("INSERT INTO main.%1(%2) SELECT %3 FROM part.%4 r JOIN temp.joined_datasets j "
                          "ON j.part_name = r.%5 ORDER BY j.sheet, r.rowid")
               .arg(QuotedSqlIdentifier(t.joined), quoted.join(QLatin1String(", ")), values.join(QLatin1String(", ")),
                    QuotedSqlIdentifier(t.part), QuotedSqlIdentifier(kSeriesDatasetColumn)),
           what);
      TSqliteStatement extent(
          mDb,
          "UPDATE main.gpkg_contents AS c SET min_x = MIN(COALESCE(c.min_x, p.x0), p.x0), "
          "min_y = MIN(COALESCE(c.min_y, p.y0), p.y0), max_x = MAX(COALESCE(c.max_x, p.x1), p.x1), "
          "max_y = MAX(COALESCE(c.max_y, p.y1), p.y1), last_change = p.changed "
          "FROM (SELECT min_x AS x0, min_y AS y0, max_x AS x1, max_y AS y1, last_change AS changed "
          "FROM part.gpkg_contents WHERE table_name = ?1) AS p WHERE c.table_name = ?2 AND p.x0 IS NOT NULL");
      if (!extent) FailJoin(what, Error());
      extent.Bind(1, t.part);
      extent.Bind(2, t.joined);
      if (!extent.Run()) FailJoin(what, Error());
      if (InMain(QStringLiteral("gpkg_ogr_contents"))) {
        TSqliteStatement count(mDb, QStringLiteral("UPDATE main.gpkg_ogr_contents SET feature_count = "
                                                   "(SELECT COUNT(*) FROM main.%1) WHERE table_name = ?1")
                                        .arg(QuotedSqlIdentifier(t.joined)));
        if (!count) FailJoin(what, Error());
        count.Bind(1, t.joined);
        if (!count.Run()) FailJoin(what, Error());
      }
    }
  }

  //! The styles of the classes joined, in one pass over the part's style table, which has no index.
  void CopyStyles(const QString& what) {
    if (!InMain(QStringLiteral("layer_styles")) || !InPart(QStringLiteral("layer_styles"))) return;
    Exec(
        "INSERT INTO main.layer_styles(f_table_catalog, f_table_schema, f_table_name, f_geometry_column, styleName, "
        "styleQML, styleSLD, useAsDefault, description, owner, ui, update_time) "
        "SELECT s.f_table_catalog, s.f_table_schema, j.joined_name, s.f_geometry_column, "
        "CASE WHEN s.styleName=s.f_table_name THEN j.joined_name ELSE s.styleName END, s.styleQML, s.styleSLD, "
        "s.useAsDefault, s.description, s.owner, s.ui, s.update_time "
        "FROM part.layer_styles s JOIN temp.joined_classes j ON j.part_name=s.f_table_name ORDER BY s.id",
        what);
  }

  QString mTarget;
  int mFile = -1;  //!< the target, to bring it to disk
  //! The tables made before the join that no part has taken yet (name, statement), by upper-case name.
  QHash<QString, std::pair<QString, QString>> mAhead;
  sqlite3* mDb = nullptr;
  bool mAttached = false;
  QHash<QString, QString> mPartTables, mMainTables;  //!< CREATE statements by upper-case name
  bool mSrsRenumbered = false;                       //!< a system of the part has another id here
};

// ---------------------------------------------------------------------------------------------------
// File geodatabase: each class created in its feature dataset with the part's reference, domain
// (origin and resolution as stored), fields and metadata, its features copied with their ids.

struct TGdalCloser {
  void operator()(GDALDataset* ds) const { GDALClose(ds); }
};
using TGdalDataset = std::unique_ptr<GDALDataset, TGdalCloser>;

TGdalDataset OpenFileGdb(const QString& path, bool update) {
  const char* drivers[] = {"OpenFileGDB", nullptr};
  return TGdalDataset(GDALDataset::FromHandle(GDALOpenEx(path.toUtf8().constData(),
                                                         GDAL_OF_VECTOR | (update ? GDAL_OF_UPDATE : GDAL_OF_READONLY),
                                                         drivers, nullptr, nullptr)));
}

QString GdalReason() {
  const QString reason = QString::fromUtf8(CPLGetLastErrorMsg());
  return reason.isEmpty() ? QStringLiteral("GDAL 未给出原因") : reason;
}

//! The text of the element \a tag of \a xml, empty when there is none.
QByteArray ElementText(const QByteArray& xml, const char* tag) {
  const QByteArray open = QByteArray("<") + tag + '>';
  const int start = xml.indexOf(open);
  if (start < 0) return QByteArray();
  const int end = xml.indexOf(QByteArray("</") + tag + '>', start);
  return end < 0 ? QByteArray() : xml.mid(start + open.size(), end - start - open.size()).trimmed();
}

//! The one text the driver's special statement \a statement answers for the class \a name.
QByteArray SpecialQuery(GDALDataset& ds, const char* statement, const QString& name) {
  const QByteArray sql = QByteArray(statement) + ' ' + name.toUtf8();
  OGRLayer* result = ds.ExecuteSQL(sql.constData(), nullptr, nullptr);
  QByteArray text;
  if (!result) return text;
  if (std::unique_ptr<OGRFeature> row{result->GetNextFeature()}) text = row->GetFieldAsString(0);
  ds.ReleaseResultSet(result);
  return text;
}

class TFileGdbJoin final : public TPartJoin {
 public:
  explicit TFileGdbJoin(const QString& target) : mTarget(target) { OpenTarget(); }
  ~TFileGdbJoin() override {
    if (mOutput) mOutput->FlushCache();
  }

  void Finish() override {}  // each part is flushed when joined

  void Join(const TOutputPart& part) override {
    TGdalDataset source = OpenFileGdb(part.path, false);
    if (!source) FailJoin(part.path, GdalReason());
    for (const TPartDataset& dataset : part.datasets) {
      // Every class created keeps its files open until the output closes.
      if (mClassesSinceOpen + 3 > kClassesPerOpen) {
        mOutput.reset();
        OpenTarget();
        source = OpenFileGdb(part.path, false);
        if (!source) FailJoin(part.path, GdalReason());
      }
      for (const char* prefix : {"L_", "p_", "a_"})
        CopyClass(*source, QLatin1String(prefix) + dataset.base, QStringLiteral("y") + dataset.joinedBase,
                  QLatin1String(prefix) + dataset.joinedBase, DatasetLabel(part, dataset));
    }
    CPLErrorReset();
    mOutput->FlushCache();
    if (CPLGetLastErrorType() >= CE_Failure) FailJoin(mTarget, GdalReason());
  }

 private:
  const int kClassesPerOpen = [] {
    rlimit limit{};
    const rlim_t files = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    const rlim_t budget = files == RLIM_INFINITY ? 60000 : std::min<rlim_t>(files, 60000);
    return std::max(30, int((budget > 256 ? budget - 256 : 0) / 4));  // the part's files count too
  }();

  void OpenTarget() {
    mOutput = OpenFileGdb(mTarget, true);
    if (!mOutput) FailJoin(mTarget, GdalReason());
    mClassesSinceOpen = 0;
  }

  void CopyClass(GDALDataset& source, const QString& name, const QString& datasetName, const QString& joined,
                 const QString& what) {
    CPLErrorReset();
    OGRLayer* from = source.GetLayerByName(name.toUtf8().constData());
    if (!from) FailJoin(what, QStringLiteral("部分中没有要素类%1").arg(name));
    OGRFeatureDefn* definition = from->GetLayerDefn();
    CPLStringList options;
    options.SetNameValue("FEATURE_DATASET", datasetName.toUtf8().constData());
    options.SetNameValue("GEOMETRY_NAME", from->GetGeometryColumn());
    options.SetNameValue("FID", from->GetFIDColumn());
    const bool nullable = definition->GetGeomFieldCount() == 0 || definition->GetGeomFieldDefn(0)->IsNullable();
    options.SetNameValue("GEOMETRY_NULLABLE", nullable ? "YES" : "NO");
    const QByteArray classDefinition = SpecialQuery(source, "GetLayerDefinition", name);
    // The stored texts themselves: printing the numbers again could change the last digit.
    for (const auto& [tag, option] : {std::pair{"XOrigin", "XORIGIN"}, std::pair{"YOrigin", "YORIGIN"},
                                      std::pair{"XYScale", "XYSCALE"}, std::pair{"XYTolerance", "XYTOLERANCE"}}) {
      const QByteArray value = ElementText(classDefinition, tag);
      if (!value.isEmpty()) options.SetNameValue(option, value.constData());
    }
    const QByteArray documentation = SpecialQuery(source, "GetLayerMetadata", name);
    if (!documentation.isEmpty()) options.SetNameValue("DOCUMENTATION", documentation.constData());
    OGRLayer* to =
        mOutput->CreateLayer(joined.toUtf8().constData(), from->GetSpatialRef(), from->GetGeomType(), options.List());
    if (!to) FailJoin(what, GdalReason());
    ++mClassesSinceOpen;
    if (QString::fromUtf8(to->GetName()) != joined) FailJoin(what, QStringLiteral("要素类%1被改名").arg(joined));
    for (int i = 0; i < definition->GetFieldCount(); ++i)
      if (to->CreateField(definition->GetFieldDefn(i)) != OGRERR_NONE) FailJoin(what, GdalReason());
    from->ResetReading();
    long long copied = 0;
    for (;;) {
      std::unique_ptr<OGRFeature> feature(from->GetNextFeature());
      if (!feature) break;
      OGRFeature row(to->GetLayerDefn());
      if (row.SetFrom(feature.get(), TRUE) != OGRERR_NONE) FailJoin(what, GdalReason());
      row.SetFID(feature->GetFID());
      if (to->CreateFeature(&row) != OGRERR_NONE) FailJoin(what, GdalReason());
      ++copied;
    }
    if (CPLGetLastErrorType() >= CE_Failure) FailJoin(what, GdalReason());
    if (copied != from->GetFeatureCount()) FailJoin(what, QStringLiteral("要素类%1没有读完").arg(name));
    mIndexTransforms.BeforeSync(FileGdbStoredSystemText(*mOutput, to->GetName()));
    if (to->SyncToDisk() != OGRERR_NONE) FailJoin(what, GdalReason());
  }

  QString mTarget;
  TGdalDataset mOutput;
  int mClassesSinceOpen = 0;
  TFileGdbIndexTransforms mIndexTransforms;
};

//! Whether the part keeps every name, so that it can become the output as it is.
bool KeepsItsNames(const TOutputPart& part) {
  for (const TPartDataset& dataset : part.datasets)
    if (dataset.base != dataset.joinedBase) return false;
  return true;
}

}  // namespace

TOutputLayout GeoPackageLayoutOf(const QString& path) {
  if (IsFileGeodatabasePath(path)) return TOutputLayout::Datasets;
  sqlite3* db = nullptr;
  TOutputLayout layout = TOutputLayout::Datasets;
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    TSqliteStatement recorded(db, "SELECT value FROM tessaro_output WHERE name = 'layout'");
    if (recorded && recorded.Step()) layout = OutputLayoutOfName(recorded.Text(0)).value_or(TOutputLayout::Datasets);
  }
  sqlite3_close_v2(db);
  return layout;
}

struct TJoinedTablesAhead::TState {
  std::atomic<bool> stop{false}, ended{false};
  QHash<QString, QString> made;
  std::thread thread;
};

TJoinedTablesAhead::TJoinedTablesAhead(const QString& target, const QStringList& joinedBases)
    : mState(std::make_unique<TState>()) {
  if (IsFileGeodatabasePath(target) || joinedBases.isEmpty()) return;
  if (!QFileInfo::exists(target)) CreateWorkspace(target, TOutputLayout::Datasets);  // empty, closed at once
  std::vector<std::pair<QString, QString>> tables;                                   // name, statement
  for (const QString& base : joinedBases)
    for (const auto& [role, prefix] : {std::pair{TSeriesRole::Lines, "L_"}, std::pair{TSeriesRole::Polygons, "p_"},
                                       std::pair{TSeriesRole::Texts, "a_"}}) {
      const QString name = QLatin1String(prefix) + base;
      tables.emplace_back(name, FrameClassTableSql(role, name));
    }
  TState* state = mState.get();
  state->thread = std::thread([state, path = QFile::encodeName(target), tables = std::move(tables)] {
    sqlite3* db = nullptr;
    const auto exec = [&db](const QByteArray& sql) {
      return sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    bool ok = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              exec("PRAGMA cache_size=-32768") && ForgoCrashSafety(db) && exec("BEGIN");
    for (size_t i = 0; ok && i < tables.size() && !state->stop; ++i) ok = exec(tables[i].second.toUtf8());
    ok = ok && !state->stop && exec("COMMIT");
    if (ok) {
      for (const auto& [name, statement] : tables) state->made.insert(name, statement);
    } else if (db) {
      exec("ROLLBACK");
    }
    sqlite3_close_v2(db);
    state->ended = true;
  });
}

bool TJoinedTablesAhead::Ended() const {
  return !mState->thread.joinable() || mState->ended;
}

TJoinedTablesAhead::~TJoinedTablesAhead() {
  mState->stop = true;
  if (mState->thread.joinable()) mState->thread.join();
}

QHash<QString, QString> TJoinedTablesAhead::Finish() {
  if (mState->thread.joinable()) mState->thread.join();
  return std::exchange(mState->made, {});
}

TOutputJoin::TOutputJoin(const QString& target, TJoinedTablesAhead* ahead) : mTarget(target), mAhead(ahead) {}

TOutputJoin::~TOutputJoin() = default;

bool TOutputJoin::Ready() const {
  return !mAhead || mAhead->Ended();
}

void TOutputJoin::Add(const TOutputPart& part) {
  if (!mJoin) {
    const QHash<QString, QString> made = mAhead ? mAhead->Finish() : QHash<QString, QString>();
    if (!QFileInfo::exists(mTarget)) {
      if (KeepsItsNames(part)) {
        if (std::rename(QFile::encodeName(part.path).constData(), QFile::encodeName(mTarget).constData()) != 0)
          FailJoin(part.path, QString::fromLocal8Bit(std::strerror(errno)));
        return;
      }
      CreateWorkspace(mTarget, GeoPackageLayoutOf(part.path));  // empty, closed at once
    }
    if (IsFileGeodatabasePath(mTarget))
      mJoin = std::make_unique<TFileGdbJoin>(mTarget);
    else
      mJoin = std::make_unique<TGeoPackageJoin>(mTarget, made);
  }
  mJoin->Join(part);
}

void TOutputJoin::Finish() {
  if (!mJoin) {
    // No part joined (none, or only the one moved into place): tables made ahead are still to go.
    const QHash<QString, QString> made = mAhead ? mAhead->Finish() : QHash<QString, QString>();
    if (made.isEmpty() || IsFileGeodatabasePath(mTarget)) return;
    mJoin = std::make_unique<TGeoPackageJoin>(mTarget, made);
  }
  mJoin->Finish();
  mJoin.reset();
}

void JoinOutputParts(const QString& target, const std::vector<TOutputPart>& parts, TJoinedTablesAhead* ahead) {
  TOutputJoin join(target, ahead);
  for (const TOutputPart& part : parts) join.Add(part);
  join.Finish();
}

}  // namespace tessaro
