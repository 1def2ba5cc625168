/*
 * Checks the listing of map sheets that meet a longitude/latitude box. A box and a scale index go
 * through SheetRangeOfBox, which gives rows and columns or throws, and through SheetsMeetingBox,
 * which gives the sheets with their numbers and extents. The results are held against fixed tables
 * and against the single-sheet operations MapNoAt, OldMapNoAt, OldMapNoToNew and MapNoToExtent, so
 * that an index and a typed number cannot drift apart. Valid boxes must also leave the recording
 * user interface without messages.
 */
#include <gtest/gtest.h>

#include <limits>

#include "QStringPrinter.h"
#include "common/utError.h"
#include "geodesy/utSheetIndex.h"
#include "support/RecordingUserInterface.h"

namespace tessaro {
namespace {

using test::RecordingUserInterface;

// West, south, east, north in degrees. Bands are 4° high and lettered from the equator, so 36/4 =
// 9 bands lie below and this is the tenth, J; columns are 6° wide and 0° E opens column 31, so
// 114/6 = 19 gives 50.
constexpr TGeoBox kJ50 = {114.0, 36.0, 120.0, 40.0};

// Keeps the order of the sheets, so comparing the lists checks their order as well as their
// content.
QStringList Numbers(const std::vector<TIndexedSheet>& sheets) {
  QStringList numbers;
  for (const TIndexedSheet& s : sheets) numbers << s.NewNumber;
  return numbers;
}

// The box is exactly one million sheet, so the count is the square of the sheets per side: 12 × 12
// = 144 at index 3, 576 × 576 = 331776 at index 8. Counting a neighbour that merely touches an
// edge would add a row or a column.
TEST(SheetsMeetingBox, SheetsOfEveryScaleInAMillionSheet) {
  const struct {
    int scaleIndex;
    long long count;
    const char* first;  // north-west
    const char* last;   // south-east
  } cases[] = {
      {0, 1, "J50", "J50"},
      {1, 4, "J50B001001", "J50B002002"},
      {2, 16, "J50C001001", "J50C004004"},
      {3, 144, "J50D001001", "J50D012012"},
      {4, 576, "J50E001001", "J50E024024"},
      {5, 2304, "J50F001001", "J50F048048"},
      {6, 9216, "J50G001001", "J50G096096"},
      {7, 36864, "J50H001001", "J50H192192"},
      {8, 331776, "J50I001001", "J50I576576"},
  };
  for (const auto& c : cases) {
    const std::vector<TIndexedSheet> sheets = SheetsMeetingBox(kJ50, c.scaleIndex);
    ASSERT_EQ((long long)sheets.size(), c.count) << c.scaleIndex;
    EXPECT_EQ(sheets.front().NewNumber, c.first) << c.scaleIndex;
    EXPECT_EQ(sheets.back().NewNumber, c.last) << c.scaleIndex;
  }
}

TEST(SheetsMeetingBox, EdgesOfTheBoxNeitherDoubleNorDropSheets) {
  // The first case by hand: sheets of index 6 are 1/16° by 1/24°. Latitude 16.05 lies in band E,
  // which ends at 20°, and (20 - 16.05) × 24 = 94.8 falls in row 095, counted from the north;
  // longitude 88.07 lies in column 45, which starts at 84°, and (88.07 - 84) × 16 = 65.1 falls in
  // column 066.
  const struct {
    const char* name;
    TGeoBox box;
    int scaleIndex;
    QStringList numbers;
  } cases[] = {
      {"box inside one sheet", {88.07, 16.05, 88.08, 16.06}, 6, {"E45G095066"}},
      {"box equal to the sheet, decimal edges", {88.0625, 16.041666666667, 88.125, 16.083333333333}, 6, {"E45G095066"}},
      {"two by two sheets on exact edges",
       {114.0, 40.0 - 2.0 / 24, 114.125, 40.0},
       6,
       {"J50G001001", "J50G001002", "J50G002001", "J50G002002"}},
      {"box a hair past an edge takes the next sheet",
       {114.0, 39.99, 114.0625 + 1e-6, 40.0},
       6,
       {"J50G001001", "J50G001002"}},
      {"box across the corner of four million sheets", {113.9, 39.9, 114.1, 40.1}, 0, {"K49", "K50", "J49", "J50"}},
      {"last sheets before 180° E and 88° N", {179.0, 85.0, 180.0, 88.0}, 1, {"V60B001002", "V60B002002"}},
      {"first sheets at 0° E on the equator", {0.0, 0.0, 0.1, 0.1}, 3, {"A31D012001"}},
  };
  for (const auto& c : cases) {
    // A new recorder for each case, so that a message is reported under the box that caused it.
    RecordingUserInterface ui;
    EXPECT_EQ(Numbers(SheetsMeetingBox(c.box, c.scaleIndex)), c.numbers) << c.name;
    EXPECT_TRUE(ui.messages.isEmpty()) << c.name;
  }
}

// The box crosses 40° N, so the shared edges are also tested where the band letter changes from K
// to J. It covers 2 columns and 3 rows, six sheets in all.
TEST(SheetsMeetingBox, RowsRunNorthToSouthAndShareTheirEdgesExactly) {
  const std::vector<TIndexedSheet> sheets = SheetsMeetingBox({116.3, 39.7, 116.6, 40.1}, 4);
  const TSheetRange range = SheetRangeOfBox({116.3, 39.7, 116.6, 40.1}, 4);
  // The loop below tells rows apart by the parity of k, which holds only for two columns; hence an
  // assertion that stops the test.
  ASSERT_EQ(range.Columns(), 2);
  ASSERT_EQ((long long)sheets.size(), range.Count());
  for (size_t k = 1; k < sheets.size(); ++k) {
    const TIndexedSheet& previous = sheets[k - 1];
    const TIndexedSheet& sheet = sheets[k];
    if (k % 2 == 1) {  // same row, next to the east
      // Compared without a tolerance: neighbours must have the very same edge value, or hairline
      // gaps and overlaps would appear between them.
      EXPECT_EQ(sheet.Extent.West, previous.East) << sheet.NewNumber.toStdString();
      EXPECT_EQ(sheet.Extent.South, previous.Extent.South) << sheet.NewNumber.toStdString();
    } else {  // next row to the south
      // Two back in the list is the sheet of the same column one row to the north. An even k is at
      // least 2 here, so the index stays in range.
      EXPECT_EQ(sheet.North, sheets[k - 2].Extent.South) << sheet.NewNumber.toStdString();
    }
  }
}

TEST(SheetsMeetingBox, NumbersAgreeWithTheSheetNumberOperations) {
  // A box over two 1:1,000,000 columns and bands at every scale but the finest.
  const TGeoBox box = {119.4, 39.6, 120.7, 40.3};
  // The corner at 120° E, 40° N lies inside the box, so both the column number and the band letter
  // change within each list.
  for (int scaleIndex = 0; scaleIndex < 7; ++scaleIndex) {
    RecordingUserInterface ui;
    for (const TIndexedSheet& s : SheetsMeetingBox(box, scaleIndex)) {
      const std::string where = s.NewNumber.toStdString();
      // A point on an edge may belong to the neighbour, so the corners are moved inwards by a
      // thousandth of the sheet.
      const double insetLon = s.Extent.LonSize / 1000, insetLat = s.Extent.LatSize / 1000;
      // Every corner, just inside, lies in this sheet.
      for (const double lon : {s.Extent.West + insetLon, s.East - insetLon})
        for (const double lat : {s.Extent.South + insetLat, s.North - insetLat}) {
          EXPECT_EQ(MapNoAt(lon, lat, scaleIndex), s.NewNumber) << where;
          EXPECT_EQ(OldMapNoAt(lon, lat, scaleIndex), s.OldNumber) << where;
        }
      EXPECT_EQ(OldMapNoToNew(s.OldNumber), s.NewNumber) << where;
      // The maximum is an upper bound for the scale; numbers with fewer digits are shorter, hence
      // no test for equality.
      EXPECT_LE(s.OldNumber.size(), OldNumberMaxLength(scaleIndex)) << where;
      SheetExtent parsed;
      ASSERT_TRUE(MapNoToExtent(s.NewNumber, parsed)) << where;
      EXPECT_EQ(parsed.ScaleIndex, scaleIndex) << where;
      // The corner may differ in its last bits from the one parsed out of the number, while the
      // sizes below must match exactly.
      EXPECT_NEAR(parsed.West, s.Extent.West, 1e-12) << where;
      EXPECT_NEAR(parsed.South, s.Extent.South, 1e-12) << where;
      EXPECT_EQ(parsed.LonSize, s.Extent.LonSize) << where;
      EXPECT_EQ(parsed.LatSize, s.Extent.LatSize) << where;
    }
    EXPECT_TRUE(ui.messages.isEmpty()) << scaleIndex;
  }
}

// The large scales: numbers and extents of the index are those of MapNoAt and MapNoToExtent, bit for
// bit, across the corner of four 1:1,000,000 sheets; they have no old numbers.
TEST(SheetsMeetingBox, LargeScaleSheetsAgreeWithTheSheetNumberOperations) {
  // Column count at index 8, with 96 sheets to a degree: 119.99 × 96 = 11519.04 and 120.01 × 96 =
  // 11520.96, so columns 11519 and 11520 are met, which makes 2.
  const TGeoBox box = {119.99, 39.995, 120.01, 40.004};
  const struct {
    int scaleIndex;
    long long columns, rows;
    const char* northWest;
  } cases[] = {{8, 2, 2, "K50I576576"}, {9, 4, 4, "K50J11511151"}, {10, 8, 6, "K50K23022301"}};
  for (const auto& c : cases) {
    RecordingUserInterface ui;
    const TSheetRange range = SheetRangeOfBox(box, c.scaleIndex);
    EXPECT_EQ(range.Columns(), c.columns) << c.scaleIndex;
    EXPECT_EQ(range.Rows(), c.rows) << c.scaleIndex;
    const std::vector<TIndexedSheet> sheets = SheetsMeetingBox(box, c.scaleIndex);
    ASSERT_FALSE(sheets.empty());
    EXPECT_EQ(sheets.front().NewNumber, c.northWest) << c.scaleIndex;
    for (const TIndexedSheet& s : sheets) {
      const std::string where = s.NewNumber.toStdString();
      EXPECT_EQ(s.NewNumber.size(), SheetNumberLength(c.scaleIndex)) << where;
      EXPECT_TRUE(s.OldNumber.isEmpty()) << where;
      // The corner is passed without an inset: a sheet owns its south-west corner, and rounding
      // must not push the point into the sheet to the west or south.
      EXPECT_EQ(MapNoAt(s.Extent.West, s.Extent.South, c.scaleIndex), s.NewNumber) << where;
      SheetExtent parsed;
      ASSERT_TRUE(MapNoToExtent(s.NewNumber, parsed)) << where;
      EXPECT_EQ(parsed.ScaleIndex, c.scaleIndex) << where;
      EXPECT_EQ(parsed.West, s.Extent.West) << where;
      EXPECT_EQ(parsed.South, s.Extent.South) << where;
      EXPECT_EQ(parsed.LonSize, s.Extent.LonSize) << where;
      EXPECT_EQ(parsed.LatSize, s.Extent.LatSize) << where;
    }
    EXPECT_TRUE(ui.messages.isEmpty()) << c.scaleIndex;
  }
}

TEST(OldNumberMaxLength, LongestOldFormPerScale) {
  // Only eight values are given; the language sets the remaining elements to zero, which is the
  // length expected for scales without old numbers.
  const int expected[kSheetScaleCount] = {4, 6, 9, 8, 10, 12, 13, 15};  // J-50 … J-50-144-(64)-d; none after
  for (int s = 0; s < kSheetScaleCount; ++s) EXPECT_EQ(OldNumberMaxLength(s), expected[s]) << s;
  EXPECT_EQ(OldNumberMaxLength(8), 0);
  // One past the last scale index gives 0 as well, not an error.
  EXPECT_EQ(OldNumberMaxLength(kSheetScaleCount), 0);
}

// Refusal is by exception. The two size cases exceed the limit by their counts: 1152 × 1152 =
// 1,327,104 sheets, and 5760 × 4224 = 24,330,240.
TEST(SheetRangeOfBox, RefusesBadBoxesAndHugeIndexes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    TGeoBox box;
    int scaleIndex;
    const char* message;  // part of the message
  } cases[] = {
      {"west equals east", {114, 36, 114, 40}, 4, "西边经度必须小于东边经度"},
      {"south above north", {114, 40, 115, 36}, 4, "西边经度必须小于东边经度"},
      {"west of 0°", {-1, 36, 1, 40}, 4, "超出范围"},
      {"north of 88°", {114, 87, 115, 89}, 4, "超出范围"},
      {"east of 180°", {179, 36, 181, 40}, 4, "超出范围"},
      {"not a number", {nan, 36, 115, 40}, 4, "不是有限的经纬度"},
      {"bad scale", {114, 36, 115, 40}, kSheetScaleCount, "比例尺错误"},
      {"a million sheet at 1:1,000", {114, 36, 120, 40}, 9, "超过上限1000000个"},
      {"whole hemisphere at 1:5,000", {0, 0, 180, 88}, 7, "超过上限1000000个"},
  };
  for (const auto& c : cases) {
    try {
      SheetRangeOfBox(c.box, c.scaleIndex);
      // Reached only when nothing was thrown; without it a box wrongly accepted would pass
      // unnoticed.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const TessaroError& e) {
      EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << c.name << ": " << e.what();
    }
  }
  // The limit itself is allowed: 1000 × 1000 sheets at 1:5,000.
  EXPECT_EQ(SheetRangeOfBox({100.0, 10.0, 100.0 + 1000.0 / 32, 10.0 + 1000.0 / 48}, 7).Count(), kMaxIndexSheets);
}

}  // namespace
}  // namespace tessaro
