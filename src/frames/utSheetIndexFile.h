// Sheet index files: one polygon per standard sheet of a scale that meets a box, with the fields NAME
// (new number) and OLDNAME (old number), written as a shapefile or a GeoPackage through OGR with the
// coordinate system of the sheets. These are the sheet files that the standard-sheet frames read.
#pragma once

#include <QString>
#include <optional>

#include "geodesy/utDatum.h"
#include "geodesy/utGridSheets.h"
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

//! A sheet index of the plane grid (1:5,000 to 1:500): the sheets meeting a box or the areas of a file.
struct TGridIndexRequest {
  int Denominator = 500;  //!< 5000, 2000, 1000 or 500
  TGridKind Kind = TGridKind::Square;
  TGridNumbering Numbering = TGridNumbering::Kilometre;  //!< the form written into NAME
  TPlaneBox Box;                                         //!< metres in the system Epsg; unused when AreasPath is given
  QString AreasPath;  //!< a file of polygons (shapefile, GeoPackage): only the sheets meeting them
  int Epsg = 0;       //!< the Gauss-Krüger system of the plane coordinates; 0: that of the areas' file
  QString AreaName;   //!< what the serial numbers start with ("XX" gives XX-1, XX-2 …)
  bool Overwrite = false;
};

//! Refuses (TessaroError) an EPSG code that is not one of the program's Gauss-Krüger systems, and a box
//! (metres) whose eastings lack the zone number the system has, or have one it has not.
void CheckGridSystem(int epsg, const TPlaneBox& box);

//! Writes one polygon per sheet of the grid of \a request that meets its box, or its areas, with a positive
//! area, rows from north to south, each from west to east: NAME (the number of the chosen numbering), KMNO
//! (kilometre number), BASICNO (basic-sheet number; empty for rectangular sheets), ROWCOL (row–column
//! number) and SERIALNO (serial number in the order written). Row–column numbers count in the block of
//! sheets that covers the box or the areas. The system must be one of the program's Gauss-Krüger systems,
//! and the eastings carry the zone number exactly when it does. Written, replaced and refused as
//! WriteSheetIndexFile; raises TessaroError as GridRangeOfBox, and for a bad system or areas file.
TSheetIndexResult WriteGridSheetIndexFile(const QString& path, const TGridIndexRequest& request);

}  // namespace tessaro
