/*
 * Converts between points, new and old sheet numbers and sheet extents, with the table of scales
 * as the common base. From a point, SheetCellAt finds band, column, row and col in whole grid
 * units, and MapNoAt or OldMapNoAt writes them as text. From text, ReadSheetNumber brings an old
 * number into the new form, has MapNoToExtent check it and compute the extent, then writes the old
 * number again from that extent to compare it with the input. Failures travel as a TItemStatus,
 * and an empty reason is filled in by ReadSheetNumber.
 */
#include "geodesy/uttfhao.h"

#include <climits>
#include <cmath>
#include <optional>

#include "common/utError.h"
#include "geodesy/utlbxy.h"

namespace tessaro {

namespace {

// One scale of the table. The sizes in degrees and the size in grid units describe the same sheet
// and must agree: at 1:2,000, 4 units of 1/384° make the 1/96° of lonSize, and 4 units of 1/576°
// the 1/144° of latSize.
struct TScaleSize {
  double lonSize;
  double latSize;
  int denominator;
  int cellsPerSheet;  // sheet size in units of its grid along each axis
  bool largeScale;    // in the grid of 1:500 sheets, else of 1:5,000 sheets
};

// The position of a row is the scale index and also gives the scale letter, 'A' plus the index, so
// reordering rows would change the meaning of every sheet number.
const TScaleSize kScales[kSheetScaleCount] = {
    {6.0, 4.0, 1000000, 192, false},
    {3.0, 2.0, 500000, 96, false},
    {1.5, 1.0, 250000, 48, false},
    {0.5, 1.0 / 3.0, 100000, 16, false},
    {0.25, 1.0 / 6.0, 50000, 8, false},
    {0.125, 1.0 / 12.0, 25000, 4, false},
    {0.0625, 1.0 / 24.0, 10000, 2, false},
    {0.03125, 1.0 / 48.0, 5000, 1, false},
    {1.0 / 96.0, 1.0 / 144.0, 2000, 4, true},
    {1.0 / 192.0, 1.0 / 288.0, 1000, 2, true},
    {1.0 / 384.0, 1.0 / 576.0, 500, 1, true},
};

//! The band letters of 0°–88° N and the 1:1,000,000 columns of 0°–180° E.
constexpr int kLastBand = 22;  // V
// Column 31 starts at 0° E and each column is 6° wide, so column 60 ends at 180° E.
constexpr long long kFirstColumn = 31;
constexpr long long kLastColumn = 60;

//! An integer in the sense of the typed fields: optional sign, decimal digits, no blanks, in int range.
std::optional<long long> FieldInteger(const QString& text) {
  int i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  // Refuses empty text and a lone sign, so a field cut short by Characters does not read as 0.
  if (i >= text.size()) return std::nullopt;
  long long value = 0;
  for (; i < text.size(); ++i) {
    const ushort c = text[i].unicode();
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Stopping here keeps a long run of digits from overflowing long long. The limit is one above
    // INT_MAX so that -2147483648 can still pass; the range check below refuses the positive
    // value.
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < INT_MIN || value > INT_MAX) return std::nullopt;
  return value;
}

//! Characters \a first … \a last (1-based, inclusive) of \a text; only those that exist.
QString Characters(const QString& text, int first, int last) {
  if (last < first || first > text.size()) return QString();
  return text.mid(first - 1, last - first + 1);
}

QString PadTo(long long value, int digits) {
  return QString::number(value).rightJustified(digits, QLatin1Char('0'));
}

QString PadTo3(long long value) {
  return PadTo(value, 3);
}

//! Digits of the row and of the column in a new number of a scale index.
int RowDigits(int scaleIndex) {
  return SheetNumberLength(scaleIndex) == 12 ? 4 : 3;
}

QChar ScaleLetter(int scaleIndex) {
  return QChar(ushort('A' + scaleIndex));
}

TItemStatus BadNewNumber(const QString& text) {
  return TItemStatus::Failed(QStringLiteral("输入的") + text + QStringLiteral(",错误的图幅号"));
}

const QString kBadSheetNumberText = QStringLiteral("图幅号输入错误");

//! No number, with \a status saying why \a text is no old number.
QString BadOldNumber(const QString& text, TItemStatus& status) {
  status = TItemStatus::Failed(QStringLiteral("输入的") + text + QStringLiteral(",错误的旧图幅号"));
  return QString();
}

//! A part of an old number inside its subdivision: 1 … \a count.
bool InRange(const std::optional<long long>& value, long long count) {
  // A field that FieldInteger could not read counts as out of range, so callers may dereference
  // the value once this returns true.
  return value && *value >= 1 && *value <= count;
}

//! The sheet containing a point: 1:1,000,000 band (1 = A) and column, and the sheet's row (from the
//! north) and column (from the west) inside it, both 1-based.
struct TSheetCell {
  int band = 0;
  int column = 0;
  long long row = 0;
  long long col = 0;
};

// Finds the sheet by integer arithmetic on grid units. On failure cell is left as it was.
TItemStatus SheetCellAt(double lon, double lat, int scaleIndex, TSheetCell& cell) {
  if (scaleIndex < 0 || scaleIndex >= kSheetScaleCount) return TItemStatus::Failed(BadScaleIndexText());
  // Edges are found in whole units of the grid of the scale. A point that snaps onto 180° E or 88° N has
  // no sheet north-east of it.
  const TSheetGrid grid = SheetGridOf(scaleIndex);
  // Snapping comes before the floor: a longitude a hair below an edge through rounding then falls
  // in the sheet east of that edge, not the one west of it.
  const double u = SnapToSheetEdge(lon * grid.UnitsPerDegreeLon);
  const double v = SnapToSheetEdge(lat * grid.UnitsPerDegreeLat);
  // The lower limits test the raw degrees and the upper ones the snapped units. A NaN fails these
  // comparisons and is refused too, before the conversions to integer below.
  const bool inside =
      lon >= 0.0 && lat >= 0.0 && u < 180.0 * grid.UnitsPerDegreeLon && v < 88.0 * grid.UnitsPerDegreeLat;
  if (!inside)
    return TItemStatus::Failed(QStringLiteral("经纬度(%1, %2)超出范围: 只支持东经0°至180°、北纬0°至88°")
                                   .arg(QString::number(lon, 'g', 17), QString::number(lat, 'g', 17)));
  const long long uCell = static_cast<long long>(std::floor(u));
  const long long vCell = static_cast<long long>(std::floor(v));
  const long long cells = grid.UnitsPerSheet;
  const long long perMillion = grid.UnitsPerMillionSheet;
  const long long millionColumn = uCell / perMillion;
  const long long millionRow = vCell / perMillion;
  const long long uInside = uCell - millionColumn * perMillion;
  const long long vInside = vCell - millionRow * perMillion;
  cell.band = int(millionRow) + 1;
  cell.column = int(millionColumn) + 31;
  // Grid units count northward but rows count from the north, hence the reversal. At 1:2,000, with
  // 2304 units per 1:1,000,000 sheet and 4 per sheet, the southernmost unit gives 2303 / 4 + 1 =
  // row 576 and the northernmost gives row 1.
  cell.row = (perMillion - 1 - vInside) / cells + 1;
  cell.col = uInside / cells + 1;
  return TItemStatus();
}

QChar BandLetter(int band) {
  return QChar(ushort('A' + band - 1));
}

}  // namespace

QString BadScaleIndexText() {
  return QStringLiteral(
      "比例尺错误: 只支持 1:1000000、1:500000、1:250000、1:100000、1:50000、1:25000、1:10000、1:5000、"
      "1:2000、1:1000 和 1:500");
}

TSheetGrid SheetGridOf(int scaleIndex) {
  TSheetGrid grid;
  // A bad index gets the default grid instead of reading past the table; callers that need an
  // error must test the index themselves, as SheetCellAt does.
  if (scaleIndex < 0 || scaleIndex >= kSheetScaleCount) return grid;
  // The other scales keep the member defaults of TSheetGrid, so changing those defaults changes
  // their edges.
  if (kScales[scaleIndex].largeScale) {
    grid.UnitsPerDegreeLon = 384.0;
    grid.UnitsPerDegreeLat = 576.0;
    grid.UnitsPerMillionSheet = 2304;
  }
  grid.UnitsPerSheet = kScales[scaleIndex].cellsPerSheet;
  return grid;
}

int SheetNumberLength(int scaleIndex) {
  // At 1:1,000 and 1:500 a 1:1,000,000 sheet has 1152 and 2304 rows, which need four digits each
  // for row and column: 4 + 4 + 4 = 12. At 1:2,000 it has 576, so three digits still do.
  return scaleIndex == 9 || scaleIndex == 10 ? 12 : 10;
}

double SnapToSheetEdge(double units) {
  const double nearest = std::round(units);
  // The tolerance is in grid units, not degrees. Longitude 114.010416666667 times 384 is a little
  // over 43780 and becomes exactly 43780.
  return std::fabs(units - nearest) <= 1e-7 ? nearest : units;
}

bool ScaleLetterSize(QChar letter, double& lonSize, double& latSize) {
  const ushort code = letter.unicode();
  if (code < 'A' || code >= 'A' + kSheetScaleCount) return false;
  lonSize = kScales[code - 'A'].lonSize;
  latSize = kScales[code - 'A'].latSize;
  return true;
}

int ScaleDenominator(int scaleIndex) {
  return scaleIndex >= 0 && scaleIndex < kSheetScaleCount ? kScales[scaleIndex].denominator : 0;
}

int ScaleIndexOfSheetSize(double lonSize, double latSize) {
  // The tolerance is relative, 5 % in each direction. Neighbouring scales differ by a factor of at
  // least two, so one size cannot match two of them.
  constexpr double kTolerance = 0.05;
  for (int i = 0; i < kSheetScaleCount; ++i)
    if (std::fabs(lonSize / kScales[i].lonSize - 1) <= kTolerance &&
        std::fabs(latSize / kScales[i].latSize - 1) <= kTolerance)
      return i;
  return -1;
}

int ScaleIndexOfDenominator(long long denominator) {
  for (int i = 0; i < kSheetScaleCount; ++i)
    if (kScales[i].denominator == denominator) return i;
  return -1;
}

TItemStatus MapNoToExtent(const QString& text, SheetExtent& extent) {
  // Blank text fails with an empty reason, which ReadSheetNumber replaces by its general message.
  // This also ensures that text[0] exists.
  if (text.trimmed().isEmpty()) return TItemStatus::Failed(QString());
  // 'J' is 74, so band 10. A small letter gives 33 or more and is refused by the band limit.
  const double band = double(text[0].unicode()) - 64.0;
  const std::optional<long long> column = FieldInteger(Characters(text, 2, 3));
  const bool zoneInGrid =
      band >= 1.0 && band <= kLastBand && column && *column >= kFirstColumn && *column <= kLastColumn;
  // Up to three characters mean a 1:1,000,000 sheet such as J50; a shorter text fails on its
  // column, because one digit cannot reach 31.
  if (!zoneInGrid || (text.size() > 3 && text.size() < 10)) {
    return BadNewNumber(text);
  }
  SheetExtent result;
  long long row = 1;
  long long col = 1;
  if (text.size() > 3) {
    result.ScaleIndex = int(text[3].unicode()) - 65;
    // ScaleLetterSize must be tested first: it proves that the scale index lies in the table
    // before the index is used further down.
    if (!ScaleLetterSize(text[3], result.LonSize, result.LatSize) ||
        text.size() != SheetNumberLength(result.ScaleIndex)) {
      return BadNewNumber(text);
    }
    const int digits = RowDigits(result.ScaleIndex);
    // With three digits the fields are characters 5–7 and 8–10, with four they are 5–8 and 9–12.
    const std::optional<long long> rowField = FieldInteger(Characters(text, 5, 4 + digits));
    const std::optional<long long> colField = FieldInteger(Characters(text, 5 + digits, 4 + 2 * digits));
    const TSheetGrid grid = SheetGridOf(result.ScaleIndex);
    const long long sheetsPerMillion = grid.UnitsPerMillionSheet / grid.UnitsPerSheet;
    const auto inGrid = [&](const std::optional<long long>& field) {
      return field && *field >= 1 && *field <= sheetsPerMillion;
    };
    if (!inGrid(rowField) || !inGrid(colField)) {
      return BadNewNumber(text);
    }
    row = *rowField;
    col = *colField;
  } else {
    result.ScaleIndex = 0;
    result.LonSize = 6.0;
    result.LatSize = 4.0;
  }
  if (kScales[result.ScaleIndex].largeScale) {
    // Edges as whole 1:500 units from 0° E and the equator, divided once, so that they are bit for bit
    // those of the sheet index.
    const TSheetGrid grid = SheetGridOf(result.ScaleIndex);
    // J50I001001 gives u = 19 × 2304 = 43776 and v = 9 × 2304 + 575 × 4 = 23036, so west is 114°
    // and south is 23036 / 576, which is 40° less 1/144°.
    const long long u = (*column - kFirstColumn) * grid.UnitsPerMillionSheet + (col - 1) * grid.UnitsPerSheet;
    const long long v = (static_cast<long long>(band) - 1) * grid.UnitsPerMillionSheet +
                        (grid.UnitsPerMillionSheet / grid.UnitsPerSheet - row) * grid.UnitsPerSheet;
    result.West = double(u) / grid.UnitsPerDegreeLon;
    result.South = double(v) / grid.UnitsPerDegreeLat;
  } else {
    // J50E001001 gives west 19 × 6 = 114° and south 36 + (24 − 1) / 6, about 39.8333°. Row 1 is
    // the northernmost, so the row is subtracted from the number of rows.
    result.West = double(*column - 31) * 6.0 + double(col - 1) * result.LonSize;
    result.South = (band - 1.0) * 4.0 + (4.0 / result.LatSize - double(row)) * result.LatSize;
  }
  // Written only after all checks have passed, so a refused number leaves the caller's extent
  // unchanged.
  extent = result;
  return TItemStatus();
}

// Reads an old number by character position and works out row and column in the 1:1,000,000 sheet,
// going down through the 1:100,000 sheet for the finer scales. On failure the result is empty and
// kind keeps its value.
QString OldMapNoToNew(const QString& text, int& kind, TItemStatus& status) {
  status = TItemStatus();
  if (text.size() < 4) {
    status = TItemStatus::Failed(QString());
    return QString();
  }
  const QString band = text.left(1);
  const std::optional<long long> millionColumn = FieldInteger(Characters(text, 3, 4));
  if (!millionColumn) return BadOldNumber(text, status);
  // The band letter is copied unchecked; MapNoToExtent tests it later.
  const QString head = band + QString::number(*millionColumn);
  if (text.size() == 4) {
    kind = 0;
    return head;
  }

  int newKind = 0;
  long long row = 0;
  long long col = 0;
  // A five-character text gets a null character here, goes on to the numeric branch and fails
  // there on its empty field.
  const QChar sixth = text.size() >= 6 ? text[5] : QChar();
  if (sixth >= QLatin1Char('A') && sixth <= QLatin1Char('D')) {
    newKind = 1;
    const long long L = sixth.unicode() - 64;
    // Letters run row by row through a 2 × 2 block: C has L = 3, so row 2 and column 1.
    row = (L - 1) / 2 + 1;
    col = (L - 1) % 2 + 1;
  } else if (sixth == QLatin1Char('[')) {
    newKind = 2;
    const int closing = text.indexOf(QLatin1Char(']')) + 1;  // 1-based, 0 when absent
    // The number starts at character 7, so a closing bracket at 8 or later leaves at least one
    // character for it. J-50-[16] has it at 9, and 16 in the 4 × 4 block gives row 4 and column 4.
    if (closing >= 8) {
      const std::optional<long long> n = FieldInteger(Characters(text, 7, closing - 1));
      if (!InRange(n, 16)) return BadOldNumber(text, status);
      row = (*n - 1) / 4 + 1;
      col = (*n - 1) % 4 + 1;
    } else {
      row = col = -1;
    }
  } else {
    const QString rest = text.mid(5);
    const int dash = rest.indexOf(QLatin1Char('-'));
    if (dash < 0) {
      newKind = 3;
      const std::optional<long long> n = FieldInteger(rest);
      if (!InRange(n, 144)) return BadOldNumber(text, status);
      // The 144 sheets lie in 12 rows of 12: number 17 gives row 2 and column 5.
      row = (*n - 1) / 12 + 1;
      col = (*n - 1) % 12 + 1;
    } else {
      const std::optional<long long> h = FieldInteger(rest.left(dash));
      if (!InRange(h, 144)) return BadOldNumber(text, status);
      const long long r100 = (*h - 1) / 12 + 1;
      const long long c100 = (*h - 1) % 12 + 1;
      const QString r2 = rest.mid(dash + 1);
      // A parenthesis and a second dash tell four forms apart: 5-B has neither, 5-B-2 the dash,
      // 5-(24) the parenthesis and 5-(24)-c both.
      const bool hasParenthesis = r2.contains(QLatin1Char('('));
      const int dash2 = r2.indexOf(QLatin1Char('-'));
      if (!hasParenthesis && dash2 < 0) {
        newKind = 4;
        if (r2.isEmpty()) return BadOldNumber(text, status);
        const long long L = r2[0].unicode() - 64;
        if (!InRange(L, 4)) return BadOldNumber(text, status);
        // Each 1:100,000 sheet splits into 2 × 2. J-50-5-B has r100 = 1, c100 = 5 and L = 2, so
        // row 1 and column 8 + 1 + 1 = 10: J50E001010.
        row = 2 * (r100 - 1) + (L - 1) / 2 + 1;
        col = 2 * (c100 - 1) + (L - 1) % 2 + 1;
      } else if (!hasParenthesis) {
        newKind = 5;
        // r2 holds a dash in this branch, so it has a first character.
        const long long L = r2[0].unicode() - 64;
        const std::optional<long long> m = FieldInteger(r2.mid(dash2 + 1));
        if (!InRange(L, 4) || !InRange(m, 4)) return BadOldNumber(text, status);
        const long long r50 = 2 * (r100 - 1) + (L - 1) / 2 + 1;
        const long long c50 = 2 * (c100 - 1) + (L - 1) % 2 + 1;
        // Halves the 1:50,000 sheet once more: J-50-5-B-2 starts from r50 = 1 and c50 = 10 and
        // gives row 1, column 20.
        row = 2 * (r50 - 1) + (*m - 1) / 2 + 1;
        col = 2 * (c50 - 1) + (*m - 1) % 2 + 1;
      } else if (dash2 < 0) {
        newKind = 6;
        const std::optional<long long> k = FieldInteger(Characters(r2, 2, r2.size() - 1));
        if (!InRange(k, 64)) return BadOldNumber(text, status);
        // Each 1:100,000 sheet splits into 8 × 8. In J-50-5-(24), k = 24 gives row 23 / 8 + 1 = 3
        // and column 32 + 7 + 1 = 40.
        row = 8 * (r100 - 1) + (*k - 1) / 8 + 1;
        col = 8 * (c100 - 1) + (*k - 1) % 8 + 1;
      } else {
        newKind = 7;
        const int p = dash2 + 1;  // 1-based position of the "-" in r2
        // Takes what stands between the parentheses: in (24)-c the dash is at p = 5, so characters
        // 2 to 3 are read.
        const std::optional<long long> k = FieldInteger(Characters(r2, 2, p - 2));
        // OldMapNoAt writes this last letter small, so it is raised before the A–D arithmetic.
        const QString quarter = r2.mid(p).toUpper();
        if (!InRange(k, 64) || quarter.isEmpty()) return BadOldNumber(text, status);
        const long long L = quarter[0].unicode() - 64;
        if (!InRange(L, 4)) return BadOldNumber(text, status);
        const long long r10 = 8 * (r100 - 1) + (*k - 1) / 8 + 1;
        const long long c10 = 8 * (c100 - 1) + (*k - 1) % 8 + 1;
        // J-50-5-(24)-c starts from r10 = 3 and c10 = 40; c is the lower left quarter, giving row
        // 6 and column 79: J50H006079.
        row = 2 * (r10 - 1) + (L - 1) / 2 + 1;
        col = 2 * (c10 - 1) + (L - 1) % 2 + 1;
      }
    }
  }
  kind = newKind;
  // Three digits each are enough, since newKind is at most 7 here and the four-digit fields start
  // at index 9.
  return head + ScaleLetter(newKind) + PadTo3(row) + PadTo3(col);
}

QString OldMapNoToNew(const QString& text, int& kind) {
  TItemStatus status;
  return OldMapNoToNew(text, kind, status);
}

QString OldMapNoToNew(const QString& text) {
  int kind = 0;
  return OldMapNoToNew(text, kind);
}

QString NormalizeMapNo(const QString& text, TItemStatus& status) {
  int kind = 0;
  if (text.contains(QLatin1Char('-'))) return OldMapNoToNew(text, kind, status);
  status = TItemStatus();
  // Only the length is tested here; MapNoToExtent checks the letters and digits.
  if (text.size() == 10 || text.size() == 12) return text;
  status = TItemStatus::Failed(kBadSheetNumberText);
  return QString();
}

QString NormalizeMapNo(const QString& text) {
  TItemStatus status;
  return NormalizeMapNo(text, status);
}

TSheetNumber ReadSheetNumber(const QString& text) {
  TSheetNumber sheet;
  sheet.number = NormalizeMapNo(text, sheet.status);
  if (sheet.status) sheet.status = MapNoToExtent(sheet.number, sheet.extent);
  // An old number is read by the position of its parts, so trailing or stray characters
  // ("J-50-5-(24)-cjunk", "J-50-[16]x", "J-50-A-1") would be taken silently: only the sheet's own
  // old number (letters in any case) is.
  if (sheet.status && text.contains(QLatin1Char('-'))) {
    const SheetExtent& e = sheet.extent;
    // The centre is half a sheet from every edge, so rounding in the extent cannot lead to a
    // neighbouring sheet.
    const QString canonical = OldMapNoAt(e.West + e.LonSize / 2, e.South + e.LatSize / 2, e.ScaleIndex);
    // Called for the status it sets; the returned empty string is not needed. The extent already
    // read stays in sheet, so callers must go by the status.
    if (canonical.compare(text, Qt::CaseInsensitive) != 0) BadOldNumber(text, sheet.status);
  }
  if (!sheet.status && sheet.status.reason().isEmpty()) sheet.status = TItemStatus::Failed(kBadSheetNumberText);
  if (!sheet.status) sheet.number.clear();
  return sheet;
}

double MapNoCentralMeridian(const QString& text) {
  const TSheetNumber sheet = ReadSheetNumber(text);
  if (!sheet.status) return -1.0;
  // The west edge, not the centre, chooses the 3-degree zone: a sheet starting at 114° gives 114.
  // Read sheets start at 0° or further east, so -1 cannot be mistaken for a meridian.
  return CentralMeridianOf(true, sheet.extent.West);
}

QString MapNoAt(double lon, double lat, int scaleIndex) {
  TItemStatus status;
  return MapNoAt(lon, lat, scaleIndex, status);
}

QString MapNoAt(double lon, double lat, int scaleIndex, TItemStatus& status) {
  TSheetCell cell;
  status = SheetCellAt(lon, lat, scaleIndex, cell);
  if (!status) return QString();
  const QString million = BandLetter(cell.band) + QString::number(cell.column);
  // A 1:1,000,000 number stays in the short form without scale letter, row and column.
  if (scaleIndex == 0) return million;
  const int digits = RowDigits(scaleIndex);
  return million + ScaleLetter(scaleIndex) + PadTo(cell.row, digits) + PadTo(cell.col, digits);
}

QString OldMapNoAt(double lon, double lat, int scaleIndex) {
  TItemStatus status;
  return OldMapNoAt(lon, lat, scaleIndex, status);
}

QString OldMapNoAt(double lon, double lat, int scaleIndex, TItemStatus& status) {
  // Scales that exist but have no old form get their own message; an index outside the table
  // passes on to SheetCellAt, which refuses it.
  if (scaleIndex >= kOldNumberScaleCount && scaleIndex < kSheetScaleCount) {
    status = TItemStatus::Failed(QStringLiteral("1:%1比例尺没有旧图幅号").arg(kScales[scaleIndex].denominator));
    return QString();
  }
  TSheetCell cell;
  status = SheetCellAt(lon, lat, scaleIndex, cell);
  if (!status) return QString();
  const QString million = BandLetter(cell.band) + QLatin1Char('-') + QString::number(cell.column);
  const long long r = cell.row - 1;  // 0-based from here on
  const long long c = cell.col - 1;
  // Position in a 2 × 2 block, row by row from 0 to 3, the reverse of the (L - 1) / 2 and (L - 1)
  // % 2 steps in OldMapNoToNew.
  auto quarterIndex = [](long long row0, long long col0) { return (row0 % 2) * 2 + col0 % 2; };
  auto hundredThousand = [](long long row100, long long col100) { return QString::number(row100 * 12 + col100 + 1); };
  const QString dash = QStringLiteral("-");
  switch (scaleIndex) {
    case 0:
      return million;
    case 1:
      return million + dash + QChar(ushort('A' + quarterIndex(r, c)));
    case 2:
      return million + QStringLiteral("-[") + QString::number(r * 4 + c + 1) + QLatin1Char(']');
    case 3:
      return million + dash + QString::number(r * 12 + c + 1);
    case 4:
      return million + dash + hundredThousand(r / 2, c / 2) + dash + QChar(ushort('A' + quarterIndex(r, c)));
    case 5: {
      // Halving twice climbs from 1:25,000 through 1:50,000 to 1:100,000, and each level supplies
      // one part of the number.
      const long long r50 = r / 2, c50 = c / 2;
      return million + dash + hundredThousand(r50 / 2, c50 / 2) + dash + QChar(ushort('A' + quarterIndex(r50, c50))) +
             dash + QString::number(quarterIndex(r, c) + 1);
    }
    case 6:
      // Row 3, column 40 is r = 2, c = 39: the 1:100,000 sheet is 0 × 12 + 4 + 1 = 5 and the inner
      // number 2 × 8 + 7 + 1 = 24, so -5-(24).
      return million + dash + hundredThousand(r / 8, c / 8) + QStringLiteral("-(") +
             QString::number((r % 8) * 8 + c % 8 + 1) + QLatin1Char(')');
    // Only index 7 arrives here, as larger and negative indexes have returned above.
    default: {
      const long long r10 = r / 2, c10 = c / 2;
      return million + dash + hundredThousand(r10 / 8, c10 / 8) + QStringLiteral("-(") +
             QString::number((r10 % 8) * 8 + c10 % 8 + 1) + QStringLiteral(")-") +
             QChar(ushort('a' + quarterIndex(r, c)));
    }
  }
}

}  // namespace tessaro
