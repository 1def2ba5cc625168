/*
 * Gives a SQLite connection the geometry functions that index triggers call, and lists the feature
 * classes of a GeoPackage. The functions take the blob of a row and answer from its header flags,
 * its stored envelope or a bare point, so no geometry is parsed in full. The listing starts with
 * one class for each registered feature table; in a series output it then adds one for each
 * dataset's share of such a table, which RowCondition() narrows to its rows.
 */
#include "gis/utGeoPackageFormat.h"

#include <cstring>

#include "gis/utSeriesLayout.h"

namespace tessaro {

namespace {

//! The envelope (min x, max x, min y, max y) of a GeoPackage blob; false for an empty or unreadable one.
bool BlobEnvelope(const unsigned char* bytes, int size, double envelope[4]) {
  if (!bytes || size < 8 || bytes[0] != 'G' || bytes[1] != 'P' || (bytes[3] & 0x10)) return false;
  const bool little = bytes[3] & 1;
  const auto number = [&](int offset, bool littleEndian) {
    unsigned char raw[8];
    for (int i = 0; i < 8; ++i) raw[i] = bytes[offset + (littleEndian ? i : 7 - i)];
    double value;
    std::memcpy(&value, raw, 8);  // the machine is little-endian
    return value;
  };
  // Eight header bytes and four doubles make 40. Z or M ranges come after x and y, so they can be
  // ignored.
  if (((bytes[3] >> 1) & 7) != 0) {
    if (size < 40) return false;
    for (int i = 0; i < 4; ++i) envelope[i] = number(8 + 8 * i, little);
    return true;
  }
  // No envelope: a point's coordinates are its envelope.
  const int wkb = WkbOffsetOfGeoPackageBlob(bytes, size);
  // A WKB point takes 21 bytes: byte order 1, type 4, x and y 8 each. With the WKB at 8, x is read
  // at 13 and y at 21.
  if (wkb < 0 || size < wkb + 21 || WkbTypeOfGeoPackageBlob(bytes, size) != 1) return false;
  const bool wkbLittle = bytes[wkb] == 1;
  envelope[0] = envelope[1] = number(wkb + 5, wkbLittle);
  envelope[2] = envelope[3] = number(wkb + 13, wkbLittle);
  return true;
}

void IsEmptyFunction(sqlite3_context* context, int, sqlite3_value** args) {
  const auto* bytes = static_cast<const unsigned char*>(sqlite3_value_blob(args[0]));
  const int size = sqlite3_value_bytes(args[0]);
  if (!bytes || size < 8) {
    sqlite3_result_null(context);
    return;
  }
  sqlite3_result_int(context, (bytes[3] & 0x10) ? 1 : 0);
}

// Coordinate indexes the order BlobEnvelope fills: 0 min x, 1 max x, 2 min y, 3 max y.
template <int Coordinate>
void EnvelopeFunction(sqlite3_context* context, int, sqlite3_value** args) {
  double envelope[4];
  if (BlobEnvelope(static_cast<const unsigned char*>(sqlite3_value_blob(args[0])), sqlite3_value_bytes(args[0]),
                   envelope))
    sqlite3_result_double(context, envelope[Coordinate]);
  else
    sqlite3_result_null(context);
}

}  // namespace

bool RegisterGeoPackageFunctions(sqlite3* db) {
  const struct {
    const char* name;
    void (*function)(sqlite3_context*, int, sqlite3_value**);
  } functions[] = {{"ST_IsEmpty", IsEmptyFunction},
                   {"ST_MinX", EnvelopeFunction<0>},
                   {"ST_MaxX", EnvelopeFunction<1>},
                   {"ST_MinY", EnvelopeFunction<2>},
                   {"ST_MaxY", EnvelopeFunction<3>}};
  bool ok = true;
  // The call stands before "&& ok", so one failed registration does not keep the later functions
  // from being tried.
  for (const auto& f : functions)
    ok = sqlite3_create_function_v2(db, f.name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, f.function, nullptr,
                                    nullptr, nullptr) == SQLITE_OK &&
         ok;
  return ok;
}

QString TGeoPackageClass::RowCondition() const {
  if (dataset.isEmpty()) return QString();
  // arg() fills %1 only; ?1 stays in the text for the caller to bind.
  return QStringLiteral(" WHERE %1 = ?1").arg(QuotedSqlIdentifier(kSeriesDatasetColumn));
}

bool ReadGeoPackageClasses(sqlite3* db, QHash<QString, TGeoPackageClass>& classes) {
  TSqliteStatement query(db,
                         "SELECT g.table_name, g.column_name, g.geometry_type_name, g.srs_id "
                         "FROM gpkg_geometry_columns g JOIN gpkg_contents c "
                         "ON c.table_name = g.table_name WHERE c.data_type = 'features'");
  if (!query) return false;
  QStringList tables;
  while (query.Step()) {
    const TGeoPackageClass cls{query.Text(0), query.Text(1), query.Text(2), static_cast<int>(query.Int(3)),
                               query.Text(0), QString()};
    classes.insert(cls.name.toUpper(), cls);
    tables << cls.name;
  }
  if (ReadOutputLayout(db, tables) != TOutputLayout::Series) return true;
  std::vector<TSeriesClass> series;
  if (!ReadSeriesClasses(db, tables, series)) return false;
  for (const TSeriesClass& s : series) {
    const auto table = classes.constFind(SeriesTableName(s.role, s.srsId).toUpper());
    if (table == classes.constEnd()) continue;  // its table is missing: the class is missing
    // Copied before the insert below, which can invalidate the iterator. Geometry column, type,
    // srs id and table carry over from the series table.
    TGeoPackageClass cls = *table;
    cls.name = s.className;
    cls.dataset = s.dataset;
    classes.insert(cls.name.toUpper(), cls);
  }
  return true;
}

}  // namespace tessaro
