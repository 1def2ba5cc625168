/*
 * Maps dataset roles to table names, SQL and QGIS filter text, and reads back from an SQLite
 * handle which layout and classes an output has. The naming functions are plain string work;
 * SeriesTableName and SeriesTableOfName are inverses, so detection depends on both keeping one
 * spelling. The creating functions return SQL text for the caller to run. The reading functions
 * prefer what the output records about itself and fall back to table names combined with a look at
 * the columns.
 */
#include "gis/utSeriesLayout.h"

#include <qgsexpression.h>
#include <sqlite3.h>

#include <QRegularExpression>
#include <QSet>

#include "gis/utSqliteStatement.h"

namespace tessaro {

namespace {

// Indexed by int(role), so the order must follow TSeriesRole. The pattern in SeriesTableOfName
// spells the same words.
const char* const kRoleNames[] = {"lines", "polygons", "texts"};

}  // namespace

// The word is also what OutputLayoutRecordSql stores. If it changed here alone, OutputLayoutOfName
// would no longer recognise the recorded value.
QString OutputLayoutName(TOutputLayout layout) {
  return layout == TOutputLayout::Series ? QStringLiteral("series") : QStringLiteral("datasets");
}

std::optional<TOutputLayout> OutputLayoutOfName(const QString& name) {
  const QString key = name.trimmed().toLower();
  if (key == QLatin1String("series")) return TOutputLayout::Series;
  if (key == QLatin1String("datasets")) return TOutputLayout::Datasets;
  return std::nullopt;
}

QString OutputLayoutText(TOutputLayout layout) {
  return layout == TOutputLayout::Series ? QStringLiteral("连续图层布局(series)")
                                         : QStringLiteral("分数据集布局(datasets)");
}

QString SeriesTableName(TSeriesRole role, int srsId) {
  return QStringLiteral("%1_%2").arg(QLatin1String(kRoleNames[int(role)])).arg(srsId);
}

std::optional<std::pair<TSeriesRole, int>> SeriesTableOfName(const QString& table) {
  // The optional minus admits negative srs ids: "Lines_-1" gives Lines and -1.
  static const QRegularExpression pattern(QStringLiteral("^(lines|polygons|texts)_(-?\\d+)$"),
                                          QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = pattern.match(table);
  if (!match.hasMatch()) return std::nullopt;
  const QString role = match.captured(1).toLower();
  bool ok = false;
  const int srsId = match.captured(2).toInt(&ok);
  // The pattern sets no limit on digits, so "lines_99999999999" matches but overflows int and is
  // refused here.
  if (!ok) return std::nullopt;
  const TSeriesRole r = role == QLatin1String("lines")      ? TSeriesRole::Lines
                        : role == QLatin1String("polygons") ? TSeriesRole::Polygons
                                                            : TSeriesRole::Texts;
  return std::make_pair(r, srsId);
}

std::optional<TSeriesRole> SeriesRoleOfClassName(const QString& className) {
  // Three characters are the letter, the underscore and at least one character of base name, so
  // "L_" alone is refused.
  if (className.size() < 3 || className[1] != QLatin1Char('_')) return std::nullopt;
  switch (className[0].toUpper().unicode()) {
    case 'L':
      return TSeriesRole::Lines;
    case 'P':
      return TSeriesRole::Polygons;
    case 'A':
      return TSeriesRole::Texts;
    default:
      return std::nullopt;
  }
}

QString SeriesDatasetFilter(const QString& datasetName) {
  // Both sides are quoted by QGIS, so an apostrophe in a dataset name stays inside the literal.
  // For "y12" the result is "DatasetName" = 'y12'.
  return QgsExpression::quotedColumnRef(kSeriesDatasetColumn) + QStringLiteral(" = ") +
         QgsExpression::quotedString(datasetName);
}

QString SeriesStyleDescription(TSeriesRole role) {
  return role == TSeriesRole::Texts      ? QStringLiteral("tessaro annotation")
         : role == TSeriesRole::Polygons ? QStringLiteral("tessaro polygons")
                                         : QStringLiteral("tessaro lines");
}

QString FrameClassColumnsSql(TSeriesRole role) {
  // The leading comma belongs to the fragment, because the callers append it directly after the
  // preceding column.
  if (role != TSeriesRole::Texts) return QStringLiteral(", ID MEDIUMINT");
  return QStringLiteral(
      ", TextString TEXT, FontName TEXT, FontSize DOUBLE, Bold BOOLEAN, Italic BOOLEAN, Underline BOOLEAN, Color "
      "TEXT, HorizontalAlignment SMALLINT, VerticalAlignment SMALLINT, Angle DOUBLE, ReferenceScale DOUBLE");
}

QString SeriesGeometryTypeName(TSeriesRole role) {
  return role == TSeriesRole::Texts      ? QStringLiteral("POINT")
         : role == TSeriesRole::Polygons ? QStringLiteral("MULTIPOLYGON")
                                         : QStringLiteral("MULTILINESTRING");
}

QString FrameClassTableSql(TSeriesRole role, const QString& table) {
  return QStringLiteral("CREATE TABLE %1(OBJECTID INTEGER PRIMARY KEY NOT NULL, Shape %2%3)")
      .arg(QuotedSqlIdentifier(table), SeriesGeometryTypeName(role), FrameClassColumnsSql(role));
}

QStringList SeriesTableSql(TSeriesRole role, const QString& table) {
  const QString quoted = QuotedSqlIdentifier(table);
  // The table comes before its index, which needs it to exist, so the statements must run in list
  // order. For "lines_4326" the index is named "lines_4326_DatasetName".
  return {QStringLiteral("CREATE TABLE %1(OBJECTID INTEGER PRIMARY KEY NOT NULL, Shape %2, %3 TEXT NOT NULL%4)")
              .arg(quoted, SeriesGeometryTypeName(role), kSeriesDatasetColumn, FrameClassColumnsSql(role)),
          QStringLiteral("CREATE INDEX %1 ON %2(%3)")
              .arg(QuotedSqlIdentifier(table + QLatin1Char('_') + kSeriesDatasetColumn), quoted, kSeriesDatasetColumn)};
}

const char* const kOutputLayoutSchema =
    "CREATE TABLE IF NOT EXISTS tessaro_output(name TEXT NOT NULL PRIMARY KEY, value TEXT NOT NULL)";

QString OutputLayoutRecordSql(TOutputLayout layout) {
  // The primary key on name makes a second record replace the first. The value needs no escaping,
  // as OutputLayoutName yields one of two fixed words.
  return QStringLiteral("INSERT OR REPLACE INTO tessaro_output(name, value) VALUES('layout', '%1')")
      .arg(OutputLayoutName(layout));
}

bool HasDatasetColumn(sqlite3* db, const QString& table) {
  // Column 1 of table_info is the column's name. A table that does not exist gives no rows, hence
  // false.
  TSqliteStatement info(db, QStringLiteral("PRAGMA table_info(%1)").arg(QuotedSqlIdentifier(table)));
  while (info.Step())
    if (info.Text(1).compare(kSeriesDatasetColumn, Qt::CaseInsensitive) == 0) return true;
  return false;
}

TOutputLayout ReadOutputLayout(sqlite3* db, const QStringList& featureTables) {
  TSqliteStatement recorded(db, "SELECT value FROM tessaro_output WHERE name = 'layout'");
  if (recorded && recorded.Step()) {
    // An unknown recorded word does not end the search; the tables decide then.
    if (const auto layout = OutputLayoutOfName(recorded.Text(0))) return *layout;
  }
  for (const QString& table : featureTables)
    if (SeriesTableOfName(table) && HasDatasetColumn(db, table)) return TOutputLayout::Series;
  return TOutputLayout::Datasets;
}

QStringList DatasetNamesInTable(sqlite3* db, const QString& table) {
  QStringList names;
  // DISTINCT reduces the many feature rows of a dataset to one name.
  TSqliteStatement query(db, QStringLiteral("SELECT DISTINCT %1 FROM %2")
                                 .arg(QuotedSqlIdentifier(kSeriesDatasetColumn), QuotedSqlIdentifier(table)));
  while (query.Step()) names << query.Text(0);
  return names;
}

bool ReadSeriesClasses(sqlite3* db, const QStringList& featureTables, std::vector<TSeriesClass>& classes) {
  TSqliteStatement registered(db,
                              "SELECT c.name, c.kind, d.name, d.srs_id FROM tessaro_classes c "
                              "JOIN tessaro_datasets d ON d.dataset_id = c.dataset_id");
  if (registered) {
    int status = SQLITE_ROW;
    // Steps the raw handle to keep the status code, which tells the normal end of the rows from an
    // error. Classes read before an error stay in the vector.
    while ((status = sqlite3_step(registered.get())) == SQLITE_ROW) {
      const QString kind = registered.Text(1);
      // A kind other than "annotation" or "polygon" counts as lines.
      const TSeriesRole role = kind == QLatin1String("annotation") ? TSeriesRole::Texts
                               : kind == QLatin1String("polygon")  ? TSeriesRole::Polygons
                                                                   : TSeriesRole::Lines;
      classes.push_back({registered.Text(0), registered.Text(2), role, int(registered.Int(3))});
    }
    return status == SQLITE_DONE;
  }
  // A copy without the registry: the datasets are the names in the lines tables.
  for (const QString& table : featureTables) {
    const auto series = SeriesTableOfName(table);
    // One name yields all three classes below, so reading the polygons and texts tables too would
    // list them repeatedly.
    if (!series || series->first != TSeriesRole::Lines || !HasDatasetColumn(db, table)) continue;
    for (const QString& dataset : DatasetNamesInTable(db, table)) {
      // A lone "y" would leave an empty base name, so at least two characters are required.
      if (dataset.size() < 2 || dataset[0].toLower() != QLatin1Char('y')) continue;
      // From "y12" in "lines_4326" come L_12, p_12 and a_12, all with srs id 4326, whether or not
      // the other two tables hold rows for it.
      const QString base = dataset.mid(1);
      classes.push_back({QStringLiteral("L_") + base, dataset, TSeriesRole::Lines, series->second});
      classes.push_back({QStringLiteral("p_") + base, dataset, TSeriesRole::Polygons, series->second});
      classes.push_back({QStringLiteral("a_") + base, dataset, TSeriesRole::Texts, series->second});
    }
  }
  return true;
}

}  // namespace tessaro
