// Geodetic datums and zone widths of the program's plane and geographic coordinate systems.
#pragma once

namespace tessaro {

//! Datum of a run. The values are the item indexes of the datum radio group and are stored as such.
enum class TDatum : int {
  Xian1980 = 0,     //!< Xian 1980, IAG-75 ellipsoid
  Beijing1954 = 1,  //!< Beijing 1954, Krasovsky ellipsoid
  CGCS2000 = 2,     //!< China Geodetic Coordinate System 2000
};

//! Width of the Gauss-Krüger zones in degrees of longitude.
enum class TZoneWidth : int {
  Three = 3,
  Six = 6,
};

}  // namespace tessaro
