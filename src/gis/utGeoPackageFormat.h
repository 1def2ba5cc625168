// What the code that reads GeoPackages with SQLite itself needs of the format: the feature classes
// the file holds in either layout, and the geometry blob ("GP", version, flags, srs id, an envelope of 0, 4, 6 or 8
// numbers, then standard WKB).
#pragma once

#include <sqlite3.h>

#include <QHash>
#include <QString>
#include <cstdint>

#include "gis/utSqliteStatement.h"

namespace tessaro {

//! A feature class of a GeoPackage output: a feature table listed in gpkg_contents, or in a series
//! output the rows of one dataset in a series table (utSeriesLayout.h).
struct TGeoPackageClass {
  QString name;  //!< the class's name as stored
  QString geometryColumn;
  QString geometryType;  //!< as gpkg_geometry_columns names it
  int srsId = 0;
  QString table;    //!< the feature table that holds the class: the class itself, or the series table
  QString dataset;  //!< series: the DatasetName of the class's rows; empty otherwise

  //! The SQL condition that selects the class's rows in its table: "" or " WHERE DatasetName = ?1"
  //! (the dataset bound as ?1).
  QString RowCondition() const;
};

//! The feature classes of the GeoPackage \a db by upper-case name, in either layout (a series table
//! itself is listed too, under its own name); false when its tables cannot be read.
bool ReadGeoPackageClasses(sqlite3* db, QHash<QString, TGeoPackageClass>& classes);

//! Registers on \a db the SQL functions the standard's R-tree triggers call (ST_IsEmpty, ST_MinX,
//! ST_MaxX, ST_MinY, ST_MaxY), so that rows can be added to a table that GDAL gave a spatial index.
//! They read the blob's envelope, or a point's coordinates when it has none.
bool RegisterGeoPackageFunctions(sqlite3* db);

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
