// Large-scale sheets on the plane grid (1:5,000 to 1:500): square sheets (1:5,000 of 40 × 40 cm, the
// others of 50 × 50 cm) and rectangular sheets of 40 × 50 cm (40 cm north–south, 50 cm east–west), with
// their four numberings:
// - the kilometre number of the south-west corner, x (northing) first, then y (easting), joined by a
//   hyphen: "6230.0-10.0"; 1:5,000 to the kilometre, 1:2,000 and 1:1,000 to 0.1 km, 1:500 to 0.01 km
//   (one more decimal where a sheet side is not a whole number of that unit: the 2.5 km of a
//   rectangular 1:5,000 sheet). y is written as the coordinate system has it, with or without the zone;
// - the basic-sheet number of square sheets: the 1:5,000 number, then one Roman numeral I–IV (north-west,
//   north-east, south-west, south-east quarter) per halving: "20-10-II-IV" is a 1:1,000 sheet;
// - the row–column number in a survey area: rows A, B, C … from the north, columns 1, 2, 3 … from the
//   west, "A-1"; rows past Z go on AA, AB …;
// - the serial number in a survey area, left to right and top to bottom, after the area's name: "XX-8".
// Sheets lie on the grid of their size counted from x = 0, y = 0; every corner is a whole number of
// metres, so numbers and edges are exact. Bad input comes back as a status with the operator's message.
#pragma once

#include <QString>

#include "common/utError.h"

namespace tessaro {

//! Shape of the sheets of a grid.
enum class TGridKind : int {
  Square = 0,     //!< 40 × 40 cm at 1:5,000, 50 × 50 cm at 1:2,000–1:500
  Rect40x50 = 1,  //!< 40 cm north–south, 50 cm east–west
};

//! How a sheet of the grid is named.
enum class TGridNumbering : int {
  Kilometre = 0,  //!< "6230.0-10.0"
  Basic = 1,      //!< "20-10-I-II" (square sheets only)
  RowColumn = 2,  //!< "A-1" in a survey area
  Serial = 3,     //!< "XX-8" in a survey area
};

//! Ground size of a sheet, metres.
struct TGridSize {
  long long Height = 0;  //!< north–south (x)
  long long Width = 0;   //!< east–west (y)
};

//! One sheet of the grid; corners in metres of the plane system, x northing and y easting.
struct TGridSheet {
  int Denominator = 0;  //!< 5000, 2000, 1000 or 500
  TGridKind Kind = TGridKind::Square;
  long long South = 0;   //!< x of the south edge
  long long West = 0;    //!< y of the west edge (with the zone number when the system has it)
  long long Height = 0;  //!< north–south size
  long long Width = 0;   //!< east–west size

  long long North() const { return South + Height; }
  long long East() const { return West + Width; }
  bool operator==(const TGridSheet& other) const {
    return Denominator == other.Denominator && Kind == other.Kind && South == other.South && West == other.West &&
           Height == other.Height && Width == other.Width;
  }
};

//! Largest x (metres, exclusive) of a grid sheet corner: 10,000 km.
constexpr long long kMaxGridNorthing = 10000000;
//! Largest y (metres, exclusive): 100,000 km, room for a two-digit zone number before the easting.
constexpr long long kMaxGridEasting = 100000000;

//! True for 5000, 2000, 1000 and 500.
bool IsGridScale(long long denominator);
//! The operator's text for a scale that has no grid sheets.
QString BadGridScaleText(long long denominator);
//! "正方形" or "矩形40×50".
QString GridKindText(TGridKind kind);

//! Ground size of a sheet of scale 1:\a denominator and shape \a kind: square 2 km (1:5,000), 1 km, 500 m,
//! 250 m; rectangular 2 × 2.5 km, 800 m × 1 km, 400 × 500 m, 200 × 250 m. Fails for another scale.
TItemStatus GridSheetSize(long long denominator, TGridKind kind, TGridSize& size);

//! Spacing of the kilometre grid drawn on the sheet: 10 cm on paper (50 m at 1:500 … 500 m at 1:5,000);
//! 0 for another scale.
long long GridLineSpacing(int denominator);

//! The sheet of scale 1:\a denominator and shape \a kind holding the plane point (\a easting, \a northing,
//! metres; GDAL's order). A point on an edge, or within 1 mm of it, belongs to the sheet north-east of it.
//! Fails for a bad scale, a point that is not finite or lies outside 0 <= northing < kMaxGridNorthing,
//! 0 <= easting < kMaxGridEasting.
TItemStatus GridSheetAt(double easting, double northing, long long denominator, TGridKind kind, TGridSheet& sheet);

//! The sheet \a rowsNorth sheets north and \a columnsEast sheets east of \a sheet (negative: south, west).
//! The result may lie outside the domain; its number then fails.
TGridSheet NeighbourSheet(const TGridSheet& sheet, long long rowsNorth, long long columnsEast);

//! Decimals of the kilometres of one axis in the numbers of scale 1:\a denominator whose sheets measure
//! \a sideMetres along it: the scale's own (0, 1, 1, 2), or more when the side needs them.
int KilometreDecimals(int denominator, long long sideMetres);

//! \a metres (>= 0) as kilometres with \a decimals (0–3) digits after the point: 6230000, 1 → "6230.0".
QString KilometreText(long long metres, int decimals);

//! Kilometre number of \a sheet ("6230.0-10.0"); empty for a sheet outside the domain.
QString KilometreNumber(const TGridSheet& sheet);
//! True for a text of the kilometre-number form, two decimal numbers joined by "-" ("6230.0-10.0"), which
//! needs its scale (and shape) to be read.
bool HasKilometreNumberForm(const QString& text);
//! The sheet of a kilometre number of scale 1:\a denominator and shape \a kind. Surrounding blanks are
//! ignored. Fails, naming the text, for a scale without grid sheets, a text that is not two decimal
//! numbers joined by "-", numbers with other decimals than the scale writes, and a corner off the grid.
TItemStatus ReadKilometreNumber(const QString& text, long long denominator, TGridKind kind, TGridSheet& sheet);

//! Basic-sheet number of a square \a sheet ("20-10", "20-10-I", "20-10-I-II", "20-10-I-II-III");
//! fails for a rectangular sheet, which has none.
TItemStatus BasicNumber(const TGridSheet& sheet, QString& number);
//! The square sheet of a basic-sheet number: the scale follows from the count of numerals (none: 1:5,000,
//! three: 1:500). The numerals may be written in Latin capitals (I, II, III, IV) or as the Roman numeral
//! characters Ⅰ–Ⅳ. Fails, naming the text, for anything else and for a base off the 2 km grid.
TItemStatus ReadBasicNumber(const QString& text, TGridSheet& sheet);

//! A survey area: a block of sheets of one scale and shape, named for its serial numbers.
struct TSurveyArea {
  int Denominator = 0;
  TGridKind Kind = TGridKind::Square;
  long long North = 0;    //!< x of the north edge of the first row, metres
  long long West = 0;     //!< y of the west edge of the first column, metres
  long long Rows = 0;     //!< > 0
  long long Columns = 0;  //!< > 0
  QString Name;           //!< serial prefix ("XX"); empty: the serial numbers stand alone
};

//! "A" … "Z", "AA" … for 1-based \a row; empty for row < 1.
QString RowLetters(long long row);

//! Row–column number ("A-1") of \a sheet in \a area; fails for a sheet of another scale or shape or
//! outside the area.
TItemStatus RowColumnNumber(const TSurveyArea& area, const TGridSheet& sheet, QString& number);
//! Serial number ("XX-8", or "8" for an area without a name) of \a sheet in \a area; fails as
//! RowColumnNumber.
TItemStatus SerialNumber(const TSurveyArea& area, const TGridSheet& sheet, QString& number);
//! The sheet of \a area named by a row–column number; fails, naming the text, for a malformed number or a
//! row or column outside the area.
TItemStatus ReadRowColumnNumber(const QString& text, const TSurveyArea& area, TGridSheet& sheet);
//! The sheet of \a area named by a serial number (with the area's name and "-" when it has one); fails,
//! naming the text, as ReadRowColumnNumber.
TItemStatus ReadSerialNumber(const QString& text, const TSurveyArea& area, TGridSheet& sheet);

//! The number of \a sheet in \a numbering (the survey area only for row–column and serial numbers).
TItemStatus GridSheetNumber(const TGridSheet& sheet, TGridNumbering numbering, const TSurveyArea& area,
                            QString& number);

//! A plane box, metres, in GDAL's order.
struct TPlaneBox {
  double West = 0.0;   //!< smallest easting
  double South = 0.0;  //!< smallest northing
  double East = 0.0;
  double North = 0.0;
};

//! The block of sheets of one scale and shape that meets a box: rows count northward and columns
//! eastward from x = 0, y = 0, in sheets, inclusive.
struct TGridRange {
  int Denominator = 0;
  TGridKind Kind = TGridKind::Square;
  TGridSize Size;
  long long FirstRow = 0;
  long long LastRow = -1;
  long long FirstColumn = 0;
  long long LastColumn = -1;

  long long Rows() const { return LastRow - FirstRow + 1; }
  long long Columns() const { return LastColumn - FirstColumn + 1; }
  long long Count() const { return Rows() * Columns(); }
};

//! The sheets whose extent meets \a box with a positive area (a sheet that shares only an edge with the
//! box is not counted; box edges within 1 mm of a sheet edge count as on it). Raises TessaroError for a bad
//! scale, a box that is not finite, is empty or leaves the domain of GridSheetAt, and for more than
//! kMaxIndexSheets sheets.
TGridRange GridRangeOfBox(const TPlaneBox& box, long long denominator, TGridKind kind);
//! Sheet \a position (0 … Count() − 1) of \a range: rows from north to south, each from west to east.
TGridSheet GridRangeSheet(const TGridRange& range, long long position);
//! The survey area of the whole range, named \a name.
TSurveyArea SurveyAreaOfRange(const TGridRange& range, const QString& name);

}  // namespace tessaro
