// The standard sheets of one scale whose extent meets a box of longitudes and latitudes: their new and
// old numbers and extents, in a stable order (rows north to south, each row west to east).
//
// Sheet edges are found in whole sheets of the scale counted from 0° E and from the equator, so every
// edge is computed from one integer: the east edge of a sheet is bit for bit the west edge of the next,
// and no sheet is doubled or dropped along an edge of the box. Northern and eastern hemispheres only,
// as MapNoAt: longitudes 0° to 180° E, latitudes 0° to 88° N.
#pragma once

#include <QString>
#include <vector>

#include "geodesy/uttfhao.h"

namespace tessaro {

//! A box of decimal degrees: west and east longitudes, south and north latitudes.
struct TGeoBox {
  double West = 0.0;
  double South = 0.0;
  double East = 0.0;
  double North = 0.0;
};

//! One sheet of an index.
struct TIndexedSheet {
  QString NewNumber;   //!< J50G001001; 1:1,000,000 sheets in the 3-character form (J50), as MapNoAt
  QString OldNumber;   //!< J-50-1-(1), as OldMapNoAt; empty at the large scales 8–10, which have none
  SheetExtent Extent;  //!< scale index, west and south edges and sizes (degrees)
  double East = 0.0;   //!< east edge (degrees), equal to the west edge of the sheet east of it
  double North = 0.0;  //!< north edge (degrees), equal to the south edge of the sheet north of it
};

//! The block of sheets of one scale that meets a box. Columns count eastward from 0° E and rows
//! northward from the equator, in sheets of the scale, 0-based and inclusive.
struct TSheetRange {
  int ScaleIndex = 0;
  long long FirstColumn = 0;
  long long LastColumn = -1;
  long long FirstRow = 0;
  long long LastRow = -1;

  long long Columns() const { return LastColumn - FirstColumn + 1; }
  long long Rows() const { return LastRow - FirstRow + 1; }
  long long Count() const { return Columns() * Rows(); }
};

//! The most sheets an index may hold; a larger one is refused (a typo in a box must not fill a disk).
constexpr long long kMaxIndexSheets = 1000000;
//! Raises TessaroError when \a count sheets in the box shown as \a shown are more than kMaxIndexSheets.
void RequireIndexSheetCount(long long count, const QString& shown);

//! The sheets of scale \a scaleIndex (0–10) whose extent meets \a box (degrees) with a positive area:
//! a sheet that shares only an edge or a corner with the box is not counted. Box edges within 1e-7 of a
//! sheet edge of the grid of the scale (SheetGridOf) count as on it (as MapNoAt), so decimal input such
//! as 16.041666666667 names the edge it means. Raises TessaroError for a bad scale index, a box that is not finite, is
//! empty (west >= east or south >= north) or leaves 0°–180° E, 0°–88° N, and for more than kMaxIndexSheets sheets.
TSheetRange SheetRangeOfBox(const TGeoBox& box, int scaleIndex);

//! Sheet \a position (0 … range.Count() − 1) of \a range: rows from north to south, each row from
//! west to east.
TIndexedSheet IndexedSheet(const TSheetRange& range, long long position);

//! Every sheet of SheetRangeOfBox, in the order of IndexedSheet. Raises as SheetRangeOfBox.
std::vector<TIndexedSheet> SheetsMeetingBox(const TGeoBox& box, int scaleIndex);

//! The longest old number of a sheet of scale \a scaleIndex (0–7) in characters (J-50-144-(64)-d is 15);
//! 0 for a bad scale index and for the large scales, which have no old numbers.
int OldNumberMaxLength(int scaleIndex);

}  // namespace tessaro
