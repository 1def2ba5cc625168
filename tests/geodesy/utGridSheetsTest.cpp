/*
 * Tests the division of the plane into map sheets at 1:5,000 to 1:500, for square and 40 × 50
 * sheets. A sheet is its south-west corner in whole metres plus denominator and shape, and the
 * tests reach the same sheet by different ways: from a plane point, from a number, from an area or
 * from a box. Most tables send a number through its reader, compare the sheet, and write it out
 * again, so reader and writer have to agree. Refusals come back as a status whose reason quotes
 * the input, except for box ranges, which throw. Sheets own their south and west edges, and
 * several tests depend on that rule.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <limits>

#include "QStringPrinter.h"
#include "geodesy/utGridSheets.h"

namespace tessaro {
namespace {

constexpr TGridKind kSquare = TGridKind::Square;
constexpr TGridKind kRect = TGridKind::Rect40x50;

// Ground sizes are in metres and follow from the paper size times the denominator. A square sheet
// is 50 cm a side, but 40 cm at 1:5,000 (0.4 × 5000 = 2000); the rectangular one is 40 cm high and
// 50 cm wide at every scale (0.4 × 500 = 200, 0.5 × 500 = 250). Grid lines lie 10 cm apart on
// paper, hence 100 m at 1:1,000.
TEST(GridSheets, SizesOfEveryScaleAndShape) {
  const struct {
    int denominator;
    TGridKind kind;
    long long height, width, gridLine;
  } cases[] = {
      {5000, kSquare, 2000, 2000, 500}, {2000, kSquare, 1000, 1000, 200}, {1000, kSquare, 500, 500, 100},
      {500, kSquare, 250, 250, 50},     {5000, kRect, 2000, 2500, 500},   {2000, kRect, 800, 1000, 200},
      {1000, kRect, 400, 500, 100},     {500, kRect, 200, 250, 50},
  };
  for (const auto& c : cases) {
    TGridSize size;
    // A refusal ends the test here, because the comparisons below would otherwise read a size that
    // was not filled in.
    ASSERT_TRUE(GridSheetSize(c.denominator, c.kind, size)) << c.denominator;
    EXPECT_EQ(size.Height, c.height) << c.denominator << GridKindText(c.kind).toStdString();
    EXPECT_EQ(size.Width, c.width) << c.denominator << GridKindText(c.kind).toStdString();
    EXPECT_EQ(GridLineSpacing(c.denominator), c.gridLine) << c.denominator;
  }
  TGridSize size;
  // Scales without a sheet size, including zero and a negative one, must be refused with the
  // denominator in the reason, so that the user sees which value was wrong.
  for (long long denominator : {10000LL, 250LL, 0LL, -500LL}) {
    const TItemStatus status = GridSheetSize(denominator, kSquare, size);
    EXPECT_FALSE(status) << denominator;
    EXPECT_TRUE(status.reason().contains(QString::number(denominator))) << status.reason().toStdString();
  }
}

// Kilometre numbers of both shapes at every scale, read and written back; the published examples
// "6230.0-10.0" (1:1,000) and "10.40-27.75" (1:500, on the 200 × 250 m grid of rectangular sheets) among them.
TEST(GridSheets, KilometreNumbersRoundTrip) {
  // The number gives the south edge first and the west edge second, in kilometres; south and west
  // hold the same edges in metres. The count of decimals follows the sheet side: a 1:5,000
  // rectangular sheet is 2000 m high and 2500 m wide, so its south has no decimals and its west
  // has one, as in 20-12.5.
  const struct {
    const char* number;
    int denominator;
    TGridKind kind;
    long long south, west;
  } cases[] = {
      {"6230.0-10.0", 1000, kSquare, 6230000, 10000},
      {"6230.0-10.0", 1000, kRect, 6230000, 10000},
      {"10.40-27.75", 500, kRect, 10400, 27750},
      {"10.50-27.75", 500, kSquare, 10500, 27750},
      {"20-10", 5000, kSquare, 20000, 10000},
      {"20-12.5", 5000, kRect, 20000, 12500},
      {"20-15.0", 5000, kRect, 20000, 15000},
      {"21.0-10.0", 2000, kSquare, 21000, 10000},
      {"3300.8-39501.0", 2000, kRect, 3300800, 39501000},
      {"3312.5-38500.5", 1000, kSquare, 3312500, 38500500},
      {"0.00-0.00", 500, kSquare, 0, 0},
      {"9999.75-99999.75", 500, kSquare, 9999750, 99999750},
  };
  for (const auto& c : cases) {
    TGridSheet sheet;
    const TItemStatus status = ReadKilometreNumber(c.number, c.denominator, c.kind, sheet);
    ASSERT_TRUE(status) << c.number << " " << status.reason().toStdString();
    EXPECT_EQ(sheet.South, c.south) << c.number;
    EXPECT_EQ(sheet.West, c.west) << c.number;
    EXPECT_EQ(sheet.Denominator, c.denominator) << c.number;
    // The text is compared exactly, so the decimals are tested too: 20-15.0 must keep its final
    // zero although 15 km is a whole number.
    EXPECT_EQ(KilometreNumber(sheet), QString::fromUtf8(c.number)) << c.number;
    // The sheet's own south-west corner, and a point just inside its north-east corner, give it back.
    TGridSheet at;
    // The corner lies on the south and west edges, which belong to the sheet itself.
    ASSERT_TRUE(GridSheetAt(double(sheet.West), double(sheet.South), c.denominator, c.kind, at)) << c.number;
    EXPECT_EQ(at, sheet) << c.number;
    // The north and east edges belong to the neighbours, so the point is moved 1 cm inside. That
    // is also far enough from the edge not to be taken for decimal noise.
    ASSERT_TRUE(GridSheetAt(sheet.East() - 0.01, sheet.North() - 0.01, c.denominator, c.kind, at)) << c.number;
    EXPECT_EQ(at, sheet) << c.number;
  }
}

TEST(GridSheets, MalformedAndOffGridKilometreNumbersAreRefusedByName) {
  const struct {
    const char* number;
    int denominator;
    TGridKind kind;
    const char* why;  // a part of the message
  } cases[] = {
      {"10.40-27.75", 500, kSquare, "格网"},   // 10.40 km is no multiple of 250 m
      {"6230.2-10.0", 1000, kSquare, "格网"},  // nor 6230.2 km of 500 m
      {"21-10", 5000, kSquare, "格网"},
      {"6230-10", 1000, kSquare, "1位小数"},
      {"6230.00-10.00", 1000, kSquare, "1位小数"},
      {"10.4-27.75", 500, kRect, "2位小数"},
      {"20.0-10.0", 5000, kSquare, "不带小数"},
      {"20-12", 5000, kRect, "1位小数"},
      {"", 1000, kSquare, "如 6230.0-10.0"},
      {"6230.0", 1000, kSquare, "如 6230.0-10.0"},
      {"6230.0-10.0-1", 1000, kSquare, "如 6230.0-10.0"},
      {"-6230.0-10.0", 1000, kSquare, "如 6230.0-10.0"},
      {"6230.0 - 10.0", 1000, kSquare, "如 6230.0-10.0"},
      {"6230,0-10,0", 1000, kSquare, "如 6230.0-10.0"},
      {"J50K00640941", 500, kSquare, "如 6230.0-10.0"},
      {"12345.0-10.0", 1000, kSquare, "超出范围"},
      {"123.0-1234567.0", 1000, kSquare, "超出范围"},
  };
  for (const auto& c : cases) {
    TGridSheet sheet;
    const TItemStatus status = ReadKilometreNumber(c.number, c.denominator, c.kind, sheet);
    ASSERT_FALSE(status) << c.number;
    // The reason has to quote the number as typed, so that a bad entry can be found among many.
    EXPECT_TRUE(status.reason().contains(QString::fromUtf8(c.number).trimmed())) << status.reason().toStdString();
    EXPECT_TRUE(status.reason().contains(QString::fromUtf8(c.why))) << status.reason().toStdString();
  }
  TGridSheet sheet;
  // The number itself is well formed; the denominator 10000 alone makes it fail.
  EXPECT_FALSE(ReadKilometreNumber("6230.0-10.0", 10000, kSquare, sheet));
}

// The four quarters of each level, counted from the north-west, down to 1:500.
TEST(GridSheets, BasicNumbersNameTheQuartersOfTheFiveThousandSheet) {
  const struct {
    const char* basic;
    int denominator;
    const char* kilometre;
  } cases[] = {
      {"20-10", 5000, "20-10"},
      {"20-10-I", 2000, "21.0-10.0"},
      {"20-10-II", 2000, "21.0-11.0"},
      {"20-10-III", 2000, "20.0-10.0"},
      {"20-10-IV", 2000, "20.0-11.0"},
      {"20-10-IV-I", 1000, "20.5-11.0"},
      {"20-10-IV-I-II", 500, "20.75-11.25"},
      {"20-10-I-I-I", 500, "21.75-10.00"},
      {"20-10-IV-IV-IV", 500, "20.00-11.75"},
      {"3300-38500-III-II", 1000, "3300.5-38500.5"},
  };
  for (const auto& c : cases) {
    TGridSheet sheet;
    // No scale is passed in: the count of Roman parts decides it, from none for 1:5,000 to three
    // for 1:500. The denominator is therefore a result to be checked here.
    const TItemStatus status = ReadBasicNumber(c.basic, sheet);
    ASSERT_TRUE(status) << c.basic << " " << status.reason().toStdString();
    EXPECT_EQ(sheet.Denominator, c.denominator) << c.basic;
    EXPECT_EQ(KilometreNumber(sheet), QString::fromUtf8(c.kilometre)) << c.basic;
    QString basic;
    ASSERT_TRUE(BasicNumber(sheet, basic)) << c.basic;
    EXPECT_EQ(basic, QString::fromUtf8(c.basic));
  }
  // The Roman numeral characters read as the Latin letters.
  TGridSheet typed, latin;
  // U+2163 is the single character for IV and U+2160 the one for I, so this input has one
  // character where the Latin form has two.
  ASSERT_TRUE(ReadBasicNumber(QStringLiteral("20-10-\u2163-\u2160"), typed));
  ASSERT_TRUE(ReadBasicNumber(QStringLiteral("20-10-IV-I"), latin));
  EXPECT_EQ(typed, latin);

  // 21 and 11 are no multiples of the 2 km side of the 1:5,000 sheet, there is no fifth quarter,
  // and a fourth level would go below 1:500. Lower-case numerals, an empty last part and a missing
  // west value are refused as well.
  for (const char* bad : {"21-10", "20-11-I", "20-10-V", "20-10-I-I-I-I", "20-10-", "20", "20-10-i", "A-1"}) {
    TGridSheet sheet;
    const TItemStatus status = ReadBasicNumber(bad, sheet);
    ASSERT_FALSE(status) << bad;
    EXPECT_TRUE(status.reason().contains(QString::fromUtf8(bad))) << status.reason().toStdString();
  }
  // Quartering a square 1:5,000 sheet yields only squares, so a rectangular sheet has no basic
  // number even though its kilometre number is valid.
  TGridSheet rect;
  ASSERT_TRUE(ReadKilometreNumber("10.40-27.75", 500, kRect, rect));
  QString basic;
  EXPECT_FALSE(BasicNumber(rect, basic));
}

// A survey area of 3 rows and 4 columns of rectangular 1:1,000 sheets whose north-west corner is
// x = 3301.2 km, y = 500.0 km.
TEST(GridSheets, RowColumnAndSerialNumbersInASurveyArea) {
  // Rows are lettered from the north and columns counted from the west, both from one, and serials
  // run along each row. B-4 is row 2, column 4: south is 3301200 - 2 × 400 = 3300400, west is
  // 500000 + 3 × 500 = 501500, and the serial is 1 × 4 + 4 = 8.
  TSurveyArea area;
  area.Denominator = 1000;
  area.Kind = kRect;
  // North is the upper edge of row A, not the south edge by which a sheet is numbered, so the
  // sheets of row A have their south at 3300800.
  area.North = 3301200;
  area.West = 500000;
  area.Rows = 3;
  area.Columns = 4;
  area.Name = QStringLiteral("XX");
  const struct {
    const char* rowColumn;
    const char* serial;
    const char* kilometre;
  } cases[] = {
      {"A-1", "XX-1", "3300.8-500.0"}, {"A-4", "XX-4", "3300.8-501.5"},  {"B-4", "XX-8", "3300.4-501.5"},
      {"C-1", "XX-9", "3300.0-500.0"}, {"C-4", "XX-12", "3300.0-501.5"},
  };
  for (const auto& c : cases) {
    TGridSheet sheet;
    // The kilometre number needs no survey area, so it supplies an independent sheet against which
    // both area numberings are tested.
    ASSERT_TRUE(ReadKilometreNumber(c.kilometre, 1000, kRect, sheet)) << c.kilometre;
    QString number;
    ASSERT_TRUE(RowColumnNumber(area, sheet, number)) << c.kilometre;
    EXPECT_EQ(number, QString::fromUtf8(c.rowColumn));
    ASSERT_TRUE(SerialNumber(area, sheet, number)) << c.kilometre;
    EXPECT_EQ(number, QString::fromUtf8(c.serial));
    TGridSheet read;
    ASSERT_TRUE(ReadRowColumnNumber(c.rowColumn, area, read)) << c.rowColumn;
    EXPECT_EQ(read, sheet) << c.rowColumn;
    ASSERT_TRUE(ReadSerialNumber(c.serial, area, read)) << c.serial;
    EXPECT_EQ(read, sheet) << c.serial;
  }
  // Row D and column 5 lie just past the 3 × 4 area and column 0 just before it; the others break
  // the form of capital letters, hyphen and digits.
  for (const char* bad : {"D-1", "A-5", "A-0", "a-1", "A1", "1-A", ""}) {
    TGridSheet sheet;
    EXPECT_FALSE(ReadRowColumnNumber(bad, area, sheet)) << bad;
  }
  // The area has 3 × 4 = 12 sheets, so 13 and 0 are the first values outside. While the area has a
  // name, the serial must carry exactly that name: both YY-1 and the bare 8 are refused.
  for (const char* bad : {"XX-13", "XX-0", "YY-1", "8", "XX-", "XX-1.5"}) {
    TGridSheet sheet;
    const TItemStatus status = ReadSerialNumber(bad, area, sheet);
    ASSERT_FALSE(status) << bad;
    EXPECT_TRUE(status.reason().contains(QString::fromUtf8(bad))) << status.reason().toStdString();
  }
  // A sheet outside the area, or of another scale, has no number in it.
  TGridSheet outside, otherScale;
  // Its south edge is the north edge of the area, so it lies directly above A-1.
  ASSERT_TRUE(ReadKilometreNumber("3301.2-500.0", 1000, kRect, outside));
  // This sheet has the area's denominator and the south-west corner of C-1; it differs only in
  // being square. Position and denominator are thus not enough, the shape has to match too.
  ASSERT_TRUE(ReadKilometreNumber("3300.0-500.0", 1000, kSquare, otherScale));
  QString number;
  EXPECT_FALSE(RowColumnNumber(area, outside, number));
  EXPECT_FALSE(SerialNumber(area, otherScale, number));
  // Without a name the serial number stands alone.
  area.Name.clear();
  // The steps are rows to the north and columns to the east: from the sheet above A-1, one down
  // and one across is A-2, the second sheet.
  ASSERT_TRUE(SerialNumber(area, NeighbourSheet(outside, -1, 1), number));
  EXPECT_EQ(number, QStringLiteral("2"));

  // Letters count without a zero, so Z is followed by AA. Two letters end at 26 + 26 × 26 = 702,
  // which makes 703 the first row with three.
  EXPECT_EQ(RowLetters(1), QStringLiteral("A"));
  EXPECT_EQ(RowLetters(26), QStringLiteral("Z"));
  EXPECT_EQ(RowLetters(27), QStringLiteral("AA"));
  EXPECT_EQ(RowLetters(703), QStringLiteral("AAA"));
  // With 30 rows, AD is the last one: 26 + 4 = 30.
  area.Rows = 30;
  TGridSheet sheet;
  ASSERT_TRUE(ReadRowColumnNumber("AD-2", area, sheet));
  ASSERT_TRUE(RowColumnNumber(area, sheet, number));
  EXPECT_EQ(number, QStringLiteral("AD-2"));
}

// Sheet B-3 (serial 7) of a survey area of 3 rows and 4 columns whose north-west corner is x = 3304 km,
// y = 500 km, at every scale and in both shapes, in all four numberings.
TEST(GridSheets, EveryScaleAndShapeInTheFourNumberings) {
  // Each corner follows from the sheet size: south is 3304000 less two heights and west is 500000
  // plus two widths. For the rectangular 1:500 sheet that is 3304000 - 400 = 3303600 and 500000 +
  // 500 = 500500, written 3303.60-500.50. The area is placed on a multiple of 2 km, so the same
  // corner fits the grid at every scale.
  const struct {
    int denominator;
    TGridKind kind;
    const char* kilometre;
    const char* basic;  // empty: rectangular sheets have none
  } cases[] = {
      {5000, kSquare, "3300-504", "3300-504"},
      {5000, kRect, "3300-505.0", ""},
      {2000, kSquare, "3302.0-502.0", "3302-502-III"},
      {2000, kRect, "3302.4-502.0", ""},
      {1000, kSquare, "3303.0-501.0", "3302-500-II-III"},
      {1000, kRect, "3303.2-501.0", ""},
      {500, kSquare, "3303.50-500.50", "3302-500-I-II-III"},
      {500, kRect, "3303.60-500.50", ""},
  };
  for (const auto& c : cases) {
    // The trace adds the kilometre number to failures inside the loop, whose own messages give
    // just the numbering.
    SCOPED_TRACE(c.kilometre);
    TSurveyArea area;
    area.Denominator = c.denominator;
    area.Kind = c.kind;
    area.North = 3304000;
    area.West = 500000;
    area.Rows = 3;
    area.Columns = 4;
    area.Name = QStringLiteral("XX");
    TGridSheet sheet;
    ASSERT_TRUE(ReadRowColumnNumber("B-3", area, sheet));
    QString number;
    const struct {
      TGridNumbering numbering;
      QString expected;
    } forms[] = {{TGridNumbering::Kilometre, c.kilometre},
                 {TGridNumbering::Basic, c.basic},
                 {TGridNumbering::RowColumn, "B-3"},
                 {TGridNumbering::Serial, "XX-7"}};
    for (const auto& form : forms) {
      const TItemStatus status = GridSheetNumber(sheet, form.numbering, area, number);
      // An empty expected text means that the numbering has to be refused, which is the case for
      // the basic number of rectangular sheets. The text is compared only after success.
      EXPECT_EQ(bool(status), !form.expected.isEmpty()) << int(form.numbering);
      if (status) EXPECT_EQ(number, form.expected) << int(form.numbering);
    }
    TGridSheet read;
    ASSERT_TRUE(ReadKilometreNumber(c.kilometre, c.denominator, c.kind, read));
    EXPECT_EQ(read, sheet);
    ASSERT_TRUE(ReadSerialNumber("XX-7", area, read));
    EXPECT_EQ(read, sheet);
    if (*c.basic) {
      ASSERT_TRUE(ReadBasicNumber(c.basic, read));
      EXPECT_EQ(read, sheet);
    }
  }
}

// The fixed seed repeats the same points on every run, so a failure can be reproduced. 2000 points
// are drawn for each pair of scale and shape.
TEST(GridSheets, RandomPlanePointsLieInTheSheetOfTheirNumber) {
  QRandomGenerator random(20257);
  for (int denominator : {5000, 2000, 1000, 500}) {
    for (TGridKind kind : {kSquare, kRect}) {
      for (int k = 0; k < 2000; ++k) {
        // Eastings without and with a zone number.
        const double easting = random.bounded(1.0) * 1e6 + (k % 2 ? 39e6 : 0.0);
        const double northing = random.bounded(1.0) * 6e6;
        TGridSheet sheet;
        ASSERT_TRUE(GridSheetAt(easting, northing, denominator, kind, sheet));
        // The sheet is half open: a point may equal the west or south edge but must stay below the
        // east and north ones. This gives a point on a shared edge exactly one sheet.
        EXPECT_LE(double(sheet.West), easting);
        EXPECT_LT(easting, double(sheet.East()));
        EXPECT_LE(double(sheet.South), northing);
        EXPECT_LT(northing, double(sheet.North()));
        TGridSheet read;
        const QString number = KilometreNumber(sheet);
        ASSERT_TRUE(ReadKilometreNumber(number, denominator, kind, read)) << number.toStdString();
        // Stops at the first mismatch, since one wrong rule would otherwise fail for thousands of
        // points.
        ASSERT_EQ(read, sheet) << number.toStdString();
        if (kind == kSquare) {
          QString basic;
          ASSERT_TRUE(BasicNumber(sheet, basic));
          ASSERT_TRUE(ReadBasicNumber(basic, read)) << basic.toStdString();
          ASSERT_EQ(read, sheet) << basic.toStdString();
        }
      }
    }
  }
}

TEST(GridSheets, PointsOnEdgesBelongToTheSheetNorthEastAndBadPointsFail) {
  TGridSheet sheet;
  // 10500 is the east edge of the sheet 10.0 and the west edge of 10.5, and 6230000 is likewise
  // shared; the sheet to the north-east takes both.
  ASSERT_TRUE(GridSheetAt(10500.0, 6230000.0, 1000, kSquare, sheet));
  EXPECT_EQ(KilometreNumber(sheet), QStringLiteral("6230.0-10.5"));
  // Decimal noise at an edge names the edge meant.
  ASSERT_TRUE(GridSheetAt(10499.9999999, 6229999.9999999, 1000, kSquare, sheet));
  EXPECT_EQ(KilometreNumber(sheet), QStringLiteral("6230.0-10.5"));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Negative values and NaN fail, and so do the upper limits themselves: northing must stay below
  // 1e7 m and easting below 1e8 m, where the last sheets 9999.75 and 99999.75 end.
  for (const auto& point : {std::pair{-1.0, 10.0}, std::pair{10.0, -0.5}, std::pair{nan, 10.0}, std::pair{10.0, 1e7},
                            std::pair{1e8, 10.0}}) {
    EXPECT_FALSE(GridSheetAt(point.first, point.second, 500, kSquare, sheet)) << point.first << " " << point.second;
  }
  EXPECT_FALSE(GridSheetAt(100.0, 100.0, 25000, kSquare, sheet));
}

// Box corners are given as west, south, east, north in metres. The first case is 2000 / 250 = 8
// rows by 3000 / 250 = 12 columns. Edges 0.1 mm off a grid line count as on it and add no sliver
// sheets, whereas an east edge 100 m past a line takes another column.
TEST(GridSheets, RangeOfABoxCountsSheetsWithArea) {
  const struct {
    const char* name;
    TPlaneBox box;
    int denominator;
    TGridKind kind;
    long long rows, columns;
    const char* first;  // north-west
    const char* last;   // south-east
  } cases[] = {
      {"3 × 2 km at 1:500",
       {500000, 3300000, 503000, 3302000},
       500,
       kSquare,
       8,
       12,
       "3301.75-500.00",
       "3300.00-502.75"},
      {"a box inside one sheet",
       {500010, 3300010, 500020, 3300020},
       1000,
       kSquare,
       1,
       1,
       "3300.0-500.0",
       "3300.0-500.0"},
      {"edges a hair off the grid",
       {499999.9999, 3300000.0001, 501000.0001, 3301000},
       1000,
       kSquare,
       2,
       2,
       "3300.5-500.0",
       "3300.0-500.5"},
      {"a hair past an edge takes the next sheet",
       {500000, 3300000, 500600, 3300500},
       1000,
       kSquare,
       1,
       2,
       "3300.0-500.0",
       "3300.0-500.5"},
      {"rectangular 1:5,000",
       {38500000, 3300000, 38505000, 3304000},
       5000,
       kRect,
       2,
       2,
       "3302-38500.0",
       "3300-38502.5"},
  };
  for (const auto& c : cases) {
    const TGridRange range = GridRangeOfBox(c.box, c.denominator, c.kind);
    EXPECT_EQ(range.Rows(), c.rows) << c.name;
    EXPECT_EQ(range.Columns(), c.columns) << c.name;
    // Index 0 is the north-west sheet and Count - 1 the south-east one, the order in which a
    // survey area counts its serials.
    EXPECT_EQ(KilometreNumber(GridRangeSheet(range, 0)), QString::fromUtf8(c.first)) << c.name;
    EXPECT_EQ(KilometreNumber(GridRangeSheet(range, range.Count() - 1)), QString::fromUtf8(c.last)) << c.name;
    // The survey area of the range numbers its sheets 1 … Count in the range's order.
    const TSurveyArea area = SurveyAreaOfRange(range, QStringLiteral("T"));
    QString serial;
    // The last sheet is enough to link the two orders at their far end: the 8 × 12 range must give
    // T-96.
    ASSERT_TRUE(SerialNumber(area, GridRangeSheet(range, range.Count() - 1), serial)) << c.name;
    EXPECT_EQ(serial, QStringLiteral("T-%1").arg(range.Count())) << c.name;
  }
  // The boxes have no width, a north edge below the south one, a corner outside the allowed plane,
  // too many sheets (4000 × 4000 at 250 m), an unsupported scale or an infinite edge. The function
  // returns the range itself, so it reports these by throwing.
  const struct {
    TPlaneBox box;
    int denominator;
  } bad[] = {
      {{10, 10, 10, 20}, 500},   {{10, 20, 20, 10}, 500},
      {{-10, 10, 20, 20}, 500},  {{10, 10, 20, 2e7}, 500},
      {{0, 0, 1e6, 1e6}, 500},  // 16 million sheets
      {{10, 10, 20, 20}, 10000}, {{std::numeric_limits<double>::infinity(), 0, 1, 1}, 500},
  };
  for (const auto& b : bad) EXPECT_THROW(GridRangeOfBox(b.box, b.denominator, kSquare), TessaroError);
}

}  // namespace
}  // namespace tessaro
