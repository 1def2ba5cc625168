/*
 * Converts between positions on the plane grid, sheets and the texts that number them.
 * GridSheetSize is the base of it all: it rejects scales without sheets and gives the whole-metre
 * sides by which corners are computed and checked. Points and boxes are snapped to sheet indexes
 * by SheetIndexAlong, while numbers are parsed into a corner that must fall on the grid.
 * Row-column and serial numbers depend on a survey area, which SurveyAreaOfRange can build from a
 * range of sheets. Most failures come back as a status, but GridRangeOfBox throws.
 */
#include "geodesy/utGridSheets.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>

#include "geodesy/utSheetIndex.h"

namespace tessaro {

namespace {

//! Sheets of 1:5,000 are cut in two along each axis three times down to 1:500.
constexpr int kBasicDenominators[] = {5000, 2000, 1000, 500};
// The order is north-west, north-east, south-west, south-east, so an index is 2 * (0 for north, 1
// for south) + (0 for west, 1 for east). BasicNumber and ReadBasicNumber both rely on it.
const char* const kRomanQuarters[] = {"I", "II", "III", "IV"};

//! Decimals the scale itself writes: 1:5,000 to the km, 1:2,000 and 1:1,000 to 0.1 km, 1:500 to 0.01 km.
int ScaleDecimals(int denominator) {
  return denominator == 5000 ? 0 : denominator == 500 ? 2 : 1;
}

// An exponent of 0 gives 1, which callers use when three decimals already reach the single metre.
long long PowerOfTen(int exponent) {
  long long value = 1;
  for (int k = 0; k < exponent; ++k) value *= 10;
  return value;
}

QString Metres(double value) {
  return QString::number(value, 'f', 3);
}

QString BadNumberText(const QString& text, const QString& why) {
  return QStringLiteral("输入的%1,错误的图幅号: %2").arg(text, why);
}

//! The 0-based index of the sheet of size \a size holding \a value; a value within 1 mm of an edge
//! counts as on it, so that decimal input names the edge it means.
long long SheetIndexAlong(double value, long long size) {
  // For size 2000, the value 1999.9995 is 0.5 mm from the edge at 2000 and gives index 1, while
  // 1999.5 is floored to index 0.
  const double units = value / double(size);
  const double nearest = std::round(units);
  if (std::fabs(value - nearest * double(size)) < 1e-3) return static_cast<long long>(nearest);
  return static_cast<long long>(std::floor(units));
}

// Tests the south-west corner only, so the north or east edge of a sheet may lie exactly on the
// limit.
bool InDomain(const TGridSheet& sheet) {
  return sheet.South >= 0 && sheet.West >= 0 && sheet.South < kMaxGridNorthing && sheet.West < kMaxGridEasting;
}

TGridSheet SheetOfSize(long long denominator, TGridKind kind, const TGridSize& size, long long south, long long west) {
  TGridSheet sheet;
  sheet.Denominator = int(denominator);
  sheet.Kind = kind;
  sheet.South = south;
  sheet.West = west;
  sheet.Height = size.Height;
  sheet.Width = size.Width;
  return sheet;
}

//! Reads digits with an optional fraction as metres; false when the text is not such a number, has
//! other than \a decimals decimals (\a wrongDecimals set), or is too long to be a coordinate.
bool ReadKilometres(const QString& whole, const QString& fraction, int decimals, long long& metres,
                    bool& wrongDecimals) {
  // A missing fraction is captured as empty text, so its size of 0 is right for a scale that
  // writes whole kilometres. When the function returns false, metres is left as it was.
  wrongDecimals = fraction.size() != decimals;
  if (wrongDecimals || whole.size() > 6) return false;
  metres = whole.toLongLong() * 1000;
  // The fraction is scaled by its number of digits: "5" with one decimal adds 5 * 100 = 500 m, and
  // "25" with two adds 25 * 10 = 250 m.
  if (decimals > 0) metres += fraction.toLongLong() * PowerOfTen(3 - decimals);
  return true;
}

// Returns the index into kRomanQuarters, 0 to 3, or -1 for any other text. Lower case letters do
// not match.
int QuarterOfNumeral(const QString& numeral) {
  static const QString kRomanCharacters[] = {QStringLiteral("\u2160"), QStringLiteral("\u2161"),
                                             QStringLiteral("\u2162"), QStringLiteral("\u2163")};
  for (int k = 0; k < 4; ++k)
    if (numeral == QLatin1String(kRomanQuarters[k]) || numeral == kRomanCharacters[k]) return k;
  return -1;
}

//! 0-based row and column of \a sheet in \a area, or a failure.
TItemStatus PlaceInArea(const TSurveyArea& area, const TGridSheet& sheet, long long& row, long long& column) {
  if (sheet.Denominator != area.Denominator || sheet.Kind != area.Kind)
    return TItemStatus::Failed(QStringLiteral("图幅的比例尺或分幅与测区不同"));
  // Zero sides would divide by zero in the remainders below.
  if (area.Rows <= 0 || area.Columns <= 0 || sheet.Height <= 0 || sheet.Width <= 0)
    return TItemStatus::Failed(QStringLiteral("测区没有图幅"));
  // Rows are measured from the north edge downward, so the sheet whose north edge is the area's
  // own has offset 0.
  const long long rowOffset = area.North - sheet.North();
  const long long columnOffset = sheet.West - area.West;
  // The remainder is tested against 0 rather than for its sign, so it also works for the negative
  // offsets of sheets north or west of the area. These divide exactly and then fail the range test
  // as negative rows or columns.
  if (rowOffset % sheet.Height != 0 || columnOffset % sheet.Width != 0)
    return TItemStatus::Failed(QStringLiteral("图幅不在测区的图幅格网上"));
  row = rowOffset / sheet.Height;
  column = columnOffset / sheet.Width;
  if (row < 0 || row >= area.Rows || column < 0 || column >= area.Columns)
    return TItemStatus::Failed(QStringLiteral("图幅%1在测区以外").arg(KilometreNumber(sheet)));
  return {};
}

// Takes 0-based row and column and ignores the status of GridSheetSize, so the area must have
// passed CheckArea and the position its range test before the call.
TGridSheet SheetOfArea(const TSurveyArea& area, long long row, long long column) {
  TGridSize size;
  GridSheetSize(area.Denominator, area.Kind, size);
  // South is the lower edge, hence row + 1: row 0 lies one sheet height below the area's north
  // edge.
  return SheetOfSize(area.Denominator, area.Kind, size, area.North - (row + 1) * size.Height,
                     area.West + column * size.Width);
}

TItemStatus CheckArea(const TSurveyArea& area, const QString& text) {
  TGridSize size;
  if (!GridSheetSize(area.Denominator, area.Kind, size) || area.Rows <= 0 || area.Columns <= 0)
    return TItemStatus::Failed(BadNumberText(text, QStringLiteral("测区没有图幅")));
  return {};
}

}  // namespace

bool IsGridScale(long long denominator) {
  for (int d : kBasicDenominators)
    if (denominator == d) return true;
  return false;
}

QString BadGridScaleText(long long denominator) {
  return QStringLiteral("1:%1没有公里格网分幅: 只有1:5000、1:2000、1:1000和1:500").arg(denominator);
}

QString GridKindText(TGridKind kind) {
  return kind == TGridKind::Square ? QStringLiteral("正方形") : QStringLiteral("矩形40×50");
}

TItemStatus GridSheetSize(long long denominator, TGridKind kind, TGridSize& size) {
  if (!IsGridScale(denominator)) return TItemStatus::Failed(BadGridScaleText(denominator));
  // Paper sides in millimetres times the denominator give millimetres on the ground.
  const long long paperHeight = kind == TGridKind::Square && denominator != 5000 ? 500 : 400;
  // Only the square 1:5,000 sheet is 400 mm wide. Its height is 400 mm as well, whereas the
  // rectangular kind has that height at every scale.
  const long long paperWidth = kind == TGridKind::Square && denominator == 5000 ? 400 : 500;
  // Paper millimetres times the denominator, divided by 1000, give metres: 500 * 500 / 1000 = 250
  // m at 1:500. The division leaves no remainder for the four scales and two paper sides. On
  // failure above, size is untouched.
  size.Height = paperHeight * denominator / 1000;
  size.Width = paperWidth * denominator / 1000;
  return {};
}

QString KilometreText(long long metres, int decimals) {
  const QString whole = QString::number(metres / 1000);
  if (decimals == 0) return whole;
  // Digits beyond the wanted decimals are cut off, not rounded. The padding keeps leading zeros:
  // 10050 m with two decimals gives 50 / 10 = 5, written "05", so the text is "10.05" and not
  // "10.5".
  const long long fraction = (metres % 1000) / PowerOfTen(3 - decimals);
  return whole + QLatin1Char('.') + QStringLiteral("%1").arg(fraction, decimals, 10, QLatin1Char('0'));
}

long long GridLineSpacing(int denominator) {
  return IsGridScale(denominator) ? 100LL * denominator / 1000 : 0;
}

int KilometreDecimals(int denominator, long long sideMetres) {
  // Starts at the scale's own count and grows until the side is a whole number of the last
  // decimal. For 2500 m at 1:5,000, 2500 % 1000 is 500, so one decimal is added; 2500 % 100 is 0
  // and the loop ends with 1.
  int decimals = ScaleDecimals(denominator);
  while (decimals < 3 && sideMetres % PowerOfTen(3 - decimals) != 0) ++decimals;
  return decimals;
}

TItemStatus GridSheetAt(double easting, double northing, long long denominator, TGridKind kind, TGridSheet& sheet) {
  TGridSize size;
  TItemStatus status = GridSheetSize(denominator, kind, size);
  if (!status) return status;
  const QString shown = QStringLiteral("(%1, %2)").arg(Metres(easting), Metres(northing));
  if (!std::isfinite(easting) || !std::isfinite(northing))
    return TItemStatus::Failed(QStringLiteral("点%1不是有限的平面坐标").arg(shown));
  if (easting < 0.0 || northing < 0.0 || easting >= double(kMaxGridEasting) || northing >= double(kMaxGridNorthing))
    return TItemStatus::Failed(
        QStringLiteral("点%1超出范围: 公里格网图幅号只用于 0 <= X < 10000 公里、0 <= Y < 100000 公里").arg(shown));
  const long long row = SheetIndexAlong(northing, size.Height);
  const long long column = SheetIndexAlong(easting, size.Width);
  sheet = SheetOfSize(denominator, kind, size, row * size.Height, column * size.Width);
  // Snapping can carry a point over the limit: northing 9999999.9995 passes the test above but
  // rounds to the sheet starting at 10000000. The sheet has already been overwritten by then, so
  // callers must go by the status.
  if (!InDomain(sheet)) return TItemStatus::Failed(QStringLiteral("点%1所在的图幅超出公里格网图幅号的范围").arg(shown));
  return {};
}

TGridSheet NeighbourSheet(const TGridSheet& sheet, long long rowsNorth, long long columnsEast) {
  TGridSheet neighbour = sheet;
  // Steps by the sheet's own sides, so the result stays on the same grid. No domain test is made
  // here.
  neighbour.South += rowsNorth * sheet.Height;
  neighbour.West += columnsEast * sheet.Width;
  return neighbour;
}

QString KilometreNumber(const TGridSheet& sheet) {
  // The empty text is the failure signal that GridSheetNumber turns into a status.
  if (!InDomain(sheet) || !IsGridScale(sheet.Denominator)) return QString();
  // Each axis has its own decimals, taken from the side along it: a rectangular 1:5,000 sheet is 2
  // km high and 2.5 km wide and gets a number such as "20-12.5".
  return KilometreText(sheet.South, KilometreDecimals(sheet.Denominator, sheet.Height)) + QLatin1Char('-') +
         KilometreText(sheet.West, KilometreDecimals(sheet.Denominator, sheet.Width));
}

// Tests the shape of the text only. Decimals, range and grid are left to ReadKilometreNumber,
// which knows the scale.
bool HasKilometreNumberForm(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^\\d+(\\.\\d+)?-\\d+(\\.\\d+)?$"));
  return pattern.match(text.trimmed()).hasMatch();
}

TItemStatus ReadKilometreNumber(const QString& input, long long denominator, TGridKind kind, TGridSheet& sheet) {
  TGridSize size;
  TItemStatus status = GridSheetSize(denominator, kind, size);
  if (!status) return status;
  const QString text = input.trimmed();
  static const QRegularExpression pattern(QStringLiteral("^(\\d+)(?:\\.(\\d+))?-(\\d+)(?:\\.(\\d+))?$"));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch())
    return TItemStatus::Failed(
        BadNumberText(text, QStringLiteral("公里格网图幅号是图幅西南角的 X 和 Y 公里数, 以“-”相连, 如 6230.0-10.0")));
  // The expected decimals are worked out just as KilometreNumber does it, so a number it writes is
  // accepted again with the same scale and kind.
  const int decimalsX = KilometreDecimals(int(denominator), size.Height);
  const int decimalsY = KilometreDecimals(int(denominator), size.Width);
  long long x = 0, y = 0;
  bool wrongX = false, wrongY = false;
  const bool readX = ReadKilometres(match.captured(1), match.captured(2), decimalsX, x, wrongX);
  const bool readY = ReadKilometres(match.captured(3), match.captured(4), decimalsY, y, wrongY);
  // Wrong decimals are reported before range and grid, because the coordinate was not read in that
  // case and still holds 0.
  if (wrongX || wrongY) {
    const int decimals = wrongX ? decimalsX : decimalsY;
    return TItemStatus::Failed(BadNumberText(
        text, decimals == 0
                  ? QStringLiteral("1:%1%2图幅的公里数取整公里, 不带小数").arg(denominator).arg(GridKindText(kind))
                  : QStringLiteral("1:%1%2图幅的公里数应写到%3位小数")
                        .arg(denominator)
                        .arg(GridKindText(kind))
                        .arg(decimals)));
  }
  sheet = SheetOfSize(denominator, kind, size, x, y);
  // With the decimals right, a failed read means more than six digits before the point. It must be
  // tested along with InDomain, since the coordinate is then still 0 and would pass as valid.
  if (!readX || !readY || !InDomain(sheet))
    return TItemStatus::Failed(BadNumberText(text, QStringLiteral("坐标超出范围 (X < 10000 公里, Y < 100000 公里)")));
  // A corner between grid lines names no sheet: "20.0-10.2" at 1:1,000 square has y = 10200, and
  // 10200 % 500 leaves 200.
  if (x % size.Height != 0 || y % size.Width != 0)
    return TItemStatus::Failed(
        BadNumberText(text, QStringLiteral("西南角不在1:%1%2图幅的格网上 (南北每%3米, 东西每%4米)")
                                .arg(denominator)
                                .arg(GridKindText(kind))
                                .arg(size.Height)
                                .arg(size.Width)));
  return {};
}

TItemStatus BasicNumber(const TGridSheet& sheet, QString& number) {
  if (sheet.Kind != TGridKind::Square)
    return TItemStatus::Failed(QStringLiteral("矩形分幅没有基本图号, 只有正方形分幅有"));
  TGridSize size;
  TItemStatus status = GridSheetSize(sheet.Denominator, sheet.Kind, size);
  if (!status) return status;
  // Corners must not be negative here, because the integer divisions below round toward zero and
  // would then pick the wrong base sheet.
  if (!InDomain(sheet)) return TItemStatus::Failed(QStringLiteral("图幅超出公里格网图幅号的范围"));
  TGridSize base;
  GridSheetSize(5000, TGridKind::Square, base);
  // Rounds the corner down to the 2 km base sheet: 21500 / 2000 * 2000 = 20000.
  const long long baseSouth = sheet.South / base.Height * base.Height;
  const long long baseWest = sheet.West / base.Width * base.Width;
  number = KilometreText(baseSouth, 0) + QLatin1Char('-') + KilometreText(baseWest, 0);
  // Each halving picks one quarter of the sheet above it, counted from the north-west corner.
  long long side = base.Height;
  // Stops once the level above already has the sheet's scale, so 1:5,000 adds no numeral and 1:500
  // adds three. For a 1:1,000 sheet at south 21500, west 10500, side 1000 gives the north-west
  // quarter I, then side 500 gives the north-east quarter II: "20-10-I-II".
  for (int level = 1; level < 4 && kBasicDenominators[level - 1] != sheet.Denominator; ++level) {
    side /= 2;
    // The remainder is the distance from the south edge of the sheet one level up. Its upper half
    // is row 0, as numerals count from the north while x grows northward.
    const long long lowerRow = (sheet.South - baseSouth) % (2 * side) >= side ? 0 : 1;
    const long long eastColumn = (sheet.West - baseWest) % (2 * side) >= side ? 1 : 0;
    number += QLatin1Char('-') + QLatin1String(kRomanQuarters[lowerRow * 2 + eastColumn]);
  }
  return {};
}

TItemStatus ReadBasicNumber(const QString& input, TGridSheet& sheet) {
  const QString text = input.trimmed();
  const QStringList parts = text.split(QLatin1Char('-'));
  static const QRegularExpression digits(QStringLiteral("^\\d{1,6}$"));
  // The limit of five parts, two coordinates and three numerals, also keeps the lookup in
  // kBasicDenominators below within its four entries.
  if (parts.size() < 2 || parts.size() > 5 || !digits.match(parts[0]).hasMatch() || !digits.match(parts[1]).hasMatch())
    return TItemStatus::Failed(
        BadNumberText(text, QStringLiteral("基本图号是1:5000图幅西南角的整公里数, 再加 I、II、III、IV, 如 20-10-II")));
  TGridSize size;
  GridSheetSize(5000, TGridKind::Square, size);
  long long south = parts[0].toLongLong() * 1000;
  long long west = parts[1].toLongLong() * 1000;
  if (south % size.Height != 0 || west % size.Width != 0)
    return TItemStatus::Failed(BadNumberText(text, QStringLiteral("1:5000图幅的西南角公里数应是2的倍数")));
  // The corner starts as that of the base sheet and moves by half a side for each numeral, the
  // reverse of the loop in BasicNumber. "20-10-II-IV" goes from (20000, 10000) to (21000, 11000)
  // with side 1000, then to (21000, 11500) with side 500.
  long long side = size.Height;
  for (int k = 2; k < parts.size(); ++k) {
    const int quarter = QuarterOfNumeral(parts[k]);
    if (quarter < 0)
      return TItemStatus::Failed(BadNumberText(text, QStringLiteral("“%1”不是 I、II、III 或 IV").arg(parts[k])));
    side /= 2;
    if (quarter < 2) south += side;
    if (quarter % 2 == 1) west += side;
  }
  // Two parts give entry 0, 1:5,000; each numeral moves one entry on, so four parts give 1:1,000.
  const long long denominator = kBasicDenominators[parts.size() - 2];
  GridSheetSize(denominator, TGridKind::Square, size);
  sheet = SheetOfSize(denominator, TGridKind::Square, size, south, west);
  if (!InDomain(sheet))
    return TItemStatus::Failed(BadNumberText(text, QStringLiteral("坐标超出范围 (X < 10000 公里, Y < 100000 公里)")));
  return {};
}

QString RowLetters(long long row) {
  QString letters;
  // The letters have no zero digit, hence the 1 taken off before each division. Row 26 gives "Z"
  // and ends; row 28 gives "B", then 27 / 26 = 1 gives "A" in front: "AB".
  for (; row > 0; row = (row - 1) / 26) letters.prepend(QChar(u'A' + int((row - 1) % 26)));
  return letters;
}

TItemStatus RowColumnNumber(const TSurveyArea& area, const TGridSheet& sheet, QString& number) {
  long long row = 0, column = 0;
  TItemStatus status = PlaceInArea(area, sheet, row, column);
  if (status) number = RowLetters(row + 1) + QLatin1Char('-') + QString::number(column + 1);
  return status;
}

TItemStatus SerialNumber(const TSurveyArea& area, const TGridSheet& sheet, QString& number) {
  long long row = 0, column = 0;
  TItemStatus status = PlaceInArea(area, sheet, row, column);
  if (!status) return status;
  // Counts the full rows above, then the place in the row: in an area of 5 columns, 0-based row 1
  // and column 2 give 1 * 5 + 2 + 1 = 8.
  const QString serial = QString::number(row * area.Columns + column + 1);
  number = area.Name.isEmpty() ? serial : area.Name + QLatin1Char('-') + serial;
  return {};
}

TItemStatus ReadRowColumnNumber(const QString& input, const TSurveyArea& area, TGridSheet& sheet) {
  const QString text = input.trimmed();
  TItemStatus status = CheckArea(area, text);
  if (!status) return status;
  // The limits on letters and digits keep the row and column far inside the range of long long.
  static const QRegularExpression pattern(QStringLiteral("^([A-Z]{1,4})-(\\d{1,9})$"));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch())
    return TItemStatus::Failed(
        BadNumberText(text, QStringLiteral("行列编号是行号 (A、B、C…) 和列号 (1、2、3…) 以“-”相连, 如 A-1")));
  long long row = 0;
  // Undoes RowLetters: "AB" gives 1, then 1 * 26 + 2 = 28. The pattern demands at least one
  // letter, so row is never below 1 and needs only the upper test.
  for (const QChar letter : match.captured(1)) row = row * 26 + (letter.unicode() - u'A' + 1);
  const long long column = match.captured(2).toLongLong();
  if (row > area.Rows || column < 1 || column > area.Columns)
    return TItemStatus::Failed(BadNumberText(
        text,
        QStringLiteral("测区只有%1行 (A至%2)、%3列").arg(area.Rows).arg(RowLetters(area.Rows)).arg(area.Columns)));
  sheet = SheetOfArea(area, row - 1, column - 1);
  return {};
}

TItemStatus ReadSerialNumber(const QString& input, const TSurveyArea& area, TGridSheet& sheet) {
  const QString text = input.trimmed();
  TItemStatus status = CheckArea(area, text);
  if (!status) return status;
  const QString prefix = area.Name.isEmpty() ? QString() : area.Name + QLatin1Char('-');
  static const QRegularExpression digits(QStringLiteral("^\\d{1,12}$"));
  // Cut off by length before the prefix is compared; the result counts only if startsWith holds
  // below. A text shorter than the prefix leaves nothing, which the digits pattern rejects.
  const QString serial = text.mid(prefix.size());
  if (!text.startsWith(prefix) || !digits.match(serial).hasMatch())
    return TItemStatus::Failed(BadNumberText(text, prefix.isEmpty()
                                                       ? QStringLiteral("流水编号是一个正整数")
                                                       : QStringLiteral("测区“%1”的流水编号形如 %1-1").arg(area.Name)));
  const long long position = serial.toLongLong() - 1;
  // Serial numbers start at 1, so "0" becomes position -1 and is rejected here.
  if (position < 0 || position >= area.Rows * area.Columns)
    return TItemStatus::Failed(BadNumberText(text, QStringLiteral("测区只有%1个图幅").arg(area.Rows * area.Columns)));
  sheet = SheetOfArea(area, position / area.Columns, position % area.Columns);
  return {};
}

TItemStatus GridSheetNumber(const TGridSheet& sheet, TGridNumbering numbering, const TSurveyArea& area,
                            QString& number) {
  switch (numbering) {
    case TGridNumbering::Basic:
      return BasicNumber(sheet, number);
    case TGridNumbering::RowColumn:
      return RowColumnNumber(area, sheet, number);
    case TGridNumbering::Serial:
      return SerialNumber(area, sheet, number);
    case TGridNumbering::Kilometre:
      break;
  }
  // Kilometre numbers leave the switch by break and need no survey area; the area argument is not
  // looked at for them.
  number = KilometreNumber(sheet);
  if (number.isEmpty()) return TItemStatus::Failed(QStringLiteral("图幅超出公里格网图幅号的范围"));
  return {};
}

TGridRange GridRangeOfBox(const TPlaneBox& box, long long denominator, TGridKind kind) {
  TGridRange range;
  const TItemStatus status = GridSheetSize(denominator, kind, range.Size);
  // Callers of this function expect an exception, so the failed status is rethrown with its own
  // text.
  if (!status) throw TessaroError(status.reason());
  const QString shown =
      QStringLiteral("(%1, %2, %3, %4)").arg(Metres(box.West), Metres(box.South), Metres(box.East), Metres(box.North));
  if (!std::isfinite(box.West) || !std::isfinite(box.South) || !std::isfinite(box.East) || !std::isfinite(box.North))
    throw TessaroError(QStringLiteral("范围%1不是有限的平面坐标").arg(shown));
  if (!(box.West < box.East) || !(box.South < box.North))
    throw TessaroError(QStringLiteral("范围%1错误: 最小 X 必须小于最大 X, 最小 Y 必须小于最大 Y").arg(shown));
  // East and north may equal the limits, unlike a point in GridSheetAt, because they are the outer
  // edges of the box and the sheets end there.
  if (box.West < 0.0 || box.South < 0.0 || box.East > double(kMaxGridEasting) || box.North > double(kMaxGridNorthing))
    throw TessaroError(
        QStringLiteral("范围%1超出范围: 公里格网图幅号只用于 0 <= 北坐标 < 10000 公里、0 <= 东坐标 < 100000 公里")
            .arg(shown));
  range.Denominator = int(denominator);
  range.Kind = kind;
  // A south edge up to 1 mm below a sheet edge already counts as the next row, so a sliver does
  // not bring in an extra row of sheets.
  range.FirstRow = SheetIndexAlong(box.South, range.Size.Height);
  range.FirstColumn = SheetIndexAlong(box.West, range.Size.Width);
  // The sheet holding the north-east corner, unless the corner lies on its south or west edge.
  range.LastRow = SheetIndexAlong(box.North, range.Size.Height);
  range.LastColumn = SheetIndexAlong(box.East, range.Size.Width);
  // With sides of 1000 m, a north edge of 2000 gives index 2, whose sheet only touches the box, so
  // the last row becomes 1. A north edge of 2000.5 keeps row 2.
  if (std::fabs(box.North - double(range.LastRow * range.Size.Height)) < 1e-3) --range.LastRow;
  if (std::fabs(box.East - double(range.LastColumn * range.Size.Width)) < 1e-3) --range.LastColumn;
  // Reached when both edges snap to the same line: 999.9995 to 1000.0005 gives first row 1 and
  // last row 0.
  if (range.Rows() <= 0 || range.Columns() <= 0)
    throw TessaroError(QStringLiteral("范围%1太小, 没有完整的图幅面积").arg(shown));
  RequireIndexSheetCount(range.Count(), shown);
  return range;
}

TGridSheet GridRangeSheet(const TGridRange& range, long long position) {
  // Position 0 is the north-west sheet, and rows count northward, so later rows are subtracted.
  // With 5 columns, position 7 is one row south and two columns east of it. The range must have
  // columns, and position is not checked.
  const long long row = range.LastRow - position / range.Columns();
  const long long column = range.FirstColumn + position % range.Columns();
  return SheetOfSize(range.Denominator, range.Kind, range.Size, row * range.Size.Height, column * range.Size.Width);
}

TSurveyArea SurveyAreaOfRange(const TGridRange& range, const QString& name) {
  TSurveyArea area;
  area.Denominator = range.Denominator;
  area.Kind = range.Kind;
  // LastRow is the index of a south edge, so one more gives the north edge of the block. With this
  // origin, the sheet at position p of GridRangeSheet gets serial number p + 1 in the area.
  area.North = (range.LastRow + 1) * range.Size.Height;
  area.West = range.FirstColumn * range.Size.Width;
  area.Rows = range.Rows();
  area.Columns = range.Columns();
  area.Name = name;
  return area;
}

}  // namespace tessaro
