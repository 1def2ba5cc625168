// What the code that reads GeoPackages with SQLite itself needs of the format: the feature classes
// the file lists, and the geometry blob ("GP", version, flags, srs id, an envelope of 0, 4, 6 or 8
// numbers, then standard WKB).
#pragma once

#include <sqlite3.h>

#include <QHash>
#include <QString>
#include <cstdint>

#include "gis/utSqliteStatement.h"

namespace tessaro {

//! A feature class listed in gpkg_contents.
struct TGeoPackageClass {
  QString name;
  QString geometryColumn;
  QString geometryType;  //!< as gpkg_geometry_columns names it
  int srsId = 0;
};

//! The feature classes of the GeoPackage \a db by upper-case name; false when its tables cannot be read.
inline bool ReadGeoPackageClasses(sqlite3* db, QHash<QString, TGeoPackageClass>& classes) {
  TSqliteStatement query(db, "SELECT g.table_name, g.column_name, g.geometry_type_name, g.srs_id "
                             "FROM gpkg_geometry_columns g JOIN gpkg_contents c "
                             "ON c.table_name = g.table_name WHERE c.data_type = 'features'");
  if (!query) return false;
  while (query.Step()) {
    const TGeoPackageClass cls{query.Text(0), query.Text(1), query.Text(2), static_cast<int>(query.Int(3))};
    classes.insert(cls.name.toUpper(), cls);
  }
  return true;
}

//! Where the WKB of the blob starts; -1 when \a data is no GeoPackage geometry with a body (an empty
//! geometry, flag 0x10, has none).
inline int WkbOffsetOfGeoPackageBlob(const void* data, int size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (!bytes || size < 8 || bytes[0] != 'G' || bytes[1] != 'P') return -1;
  const int envelope = (bytes[3] >> 1) & 7;
  static const int kEnvelopeBytes[] = {0, 32, 48, 48, 64, 0, 0, 0};
  const int offset = 8 + kEnvelopeBytes[envelope];
  if (envelope > 4 || size <= offset || (bytes[3] & 0x10)) return -1;
  return offset;
}

//! The two-dimensional WKB geometry type of the blob (1 point … 6 multipolygon, Z and M codes folded
//! onto it); -1 when the blob or its WKB header cannot be read.
inline int WkbTypeOfGeoPackageBlob(const void* data, int size) {
  const int offset = WkbOffsetOfGeoPackageBlob(data, size);
  if (offset < 0 || size < offset + 5) return -1;
  const auto* wkb = static_cast<const unsigned char*>(data) + offset;
  if (wkb[0] > 1) return -1;
  const bool little = wkb[0] == 1;
  std::uint32_t type = 0;
  for (int i = 0; i < 4; ++i) type |= std::uint32_t(wkb[little ? 1 + i : 4 - i]) << (8 * (little ? i : 3 - i));
  // Extended WKB marks Z, M and the srid in the high bits; ISO WKB adds 1000, 2000 or 3000.
  return int((type & 0x0fffffffu) % 1000u);
}

}  // namespace tessaro
