// The geometry blob of a GeoPackage: "GP", version, flags, srs id, an envelope of 0, 4, 6 or 8 numbers,
// then standard WKB. For the code that reads GeoPackages with SQLite itself.
#pragma once

#include <cstdint>

namespace tessaro {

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
