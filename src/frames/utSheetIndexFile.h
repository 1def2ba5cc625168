// Sheet index files: one polygon per standard sheet of a scale that meets a box, with the fields NAME
// (new number) and OLDNAME (old number), written as a shapefile or a GeoPackage through OGR with the
// coordinate system of the sheets. These are the sheet files that the standard-sheet frames read.
#pragma once

#include <QString>
#include <optional>

#include "geodesy/utDatum.h"
#include "geodesy/utSheetIndex.h"

namespace tessaro {

//! What an index holds and how its sheets are written.
struct TSheetIndexRequest {
  int ScaleIndex = 0;  //!< 0 (1:1,000,000) … 10 (1:500)
  TGeoBox Box;         //!< degrees
  //! false: geographic coordinates of the datum (x = longitude, y = latitude, degrees); true: the
  //! quadrilateral of the four projected corners (x = easting, y = northing, metres), straight edges.
  bool Plane = false;
  TDatum Datum = TDatum::Xian1980;
  bool ThreeDegreeZones = true;
  bool AddZoneNumber = false;
  //! Plane only, degrees. Nothing: the central meridian of the zone of the box's centre. Every sheet is
  //! projected on this one meridian, also sheets that lie outside its zone.
  std::optional<double> CentralMeridian;
  bool Overwrite = false;  //!< replace an existing file instead of refusing
};

//! The coordinate system of an index.
struct TSheetIndexSystem {
  int Epsg = 0;
  double CentralMeridian = 0.0;  //!< degrees; plane only
};

//! What was written.
struct TSheetIndexResult {
  QString Path;
  long long Count = 0;
  int ScaleDenominator = 0;
  int Epsg = 0;
};

//! The system of \a request: 4610 (Xian 1980), 4214 (Beijing 1954) or 4490 (CGCS2000) geographic, or the Gauss-Krüger
//! system of the datum, zone width and zone-number choice for the zone of the central meridian. Raises
//! TessaroError for a central meridian that is not finite, lies outside the systems' 75°–135° E, or is
//! not the central meridian of a zone of the chosen width (its system would describe other coordinates).
TSheetIndexSystem SheetIndexSystem(const TSheetIndexRequest& request);

//! Whether \a path, a ".shp" or ".gpkg" path, is taken: for a shapefile any of its .shp, .shx or .dbf.
bool SheetIndexFileExists(const QString& path);

//! Writes the index of \a request to \a path (".shp" or ".gpkg", any letter case). The file is written
//! beside the target under a temporary name and moved into place only when complete, so a failure or a
//! cancel leaves no partial file and, with Overwrite, keeps the old one. A GeoPackage is written in one
//! transaction, its layer named by the file's base name; a shapefile gets .shp, .shx, .dbf, .prj and a
//! .cpg declaring UTF-8. Progress goes through the user interface; the operator's cancel stops the run.
//! Raises TessaroError (for a bad box or scale as SheetRangeOfBox, a bad system as SheetIndexSystem, a
//! bad or existing path, a runtime failure with its text, a cancel).
TSheetIndexResult WriteSheetIndexFile(const QString& path, const TSheetIndexRequest& request);

}  // namespace tessaro
