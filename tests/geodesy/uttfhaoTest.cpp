/*
 * Checks how map sheet numbers are read, converted and found for eleven scales from 1:1,000,000 to
 * 1:500. A new number such as J50G001001 goes through MapNoToExtent to an extent, an old one such
 * as J-50-5 first through OldMapNoToNew, while MapNoAt and OldMapNoAt lead from a point back to a
 * number. Refused input is expected to give an empty or unchanged result, with the reason in a
 * TItemStatus. The recorder's empty message list shows that nothing was reported to the user
 * instead.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <random>

#include "QStringPrinter.h"
#include "geodesy/uttfhao.h"
#include "support/RecordingUserInterface.h"

namespace tessaro {
namespace {

using test::RecordingUserInterface;

// The reason repeats the input as typed, case and blanks included, so the expected text is built
// from the raw test string.
QString BadNew(const QString& number) {
  return QStringLiteral("输入的") + number + QStringLiteral(",错误的图幅号");
}
QString BadOld(const QString& number) {
  return QStringLiteral("输入的") + number + QStringLiteral(",错误的旧图幅号");
}

// The letter gives a 4° band from the equator and the two digits a 6° column, column 31 starting
// at 0°. Rows count from the north edge, columns from the west. For E45G095066, band E spans 16°
// to 20° and column 45 starts at 84°, so west is 84 + 65 × 0.0625 = 88.0625 and south is 20 -
// 95/24 = 16 + 1/24.
TEST(MapNoToExtent, ValidNumbers) {
  const struct {
    const char* number;
    int scaleIndex;
    double west, south, lonSize, latSize;
  } cases[] = {
      {"E45G095066", 6, 88.0625, 16.0 + 1.0 / 24, 0.0625, 1.0 / 24},
      {"J50", 0, 114, 36, 6, 4},
      {"J50A001001", 0, 114, 36, 6, 4},
      {"J50G001001", 6, 114, 40 - 1.0 / 24, 0.0625, 1.0 / 24},  // row 001 touches the north edge
      {"J50G096096", 6, 120 - 0.0625, 36, 0.0625, 1.0 / 24},    // row 096 ends at the south edge
      {"J50H006079", 7, 114 + 78 * 0.03125, 40 - 6.0 / 48, 0.03125, 1.0 / 48},
      {"J50D012012", 3, 119.5, 36, 0.5, 1.0 / 3},
      // The large scales: a 1:5,000 sheet in 3 × 3 at 1:2,000, then 2 × 2 at each scale below it.
      {"J50I016236", 8, 114 + 235.0 / 96, 40 - 16.0 / 144, 1.0 / 96, 1.0 / 144},
      {"J50I576576", 8, 120 - 1.0 / 96, 36, 1.0 / 96, 1.0 / 144},
      {"J50J00320471", 9, 114 + 470.0 / 192, 40 - 32.0 / 288, 1.0 / 192, 1.0 / 288},
      {"J50K00640941", 10, 114 + 940.0 / 384, 40 - 64.0 / 576, 1.0 / 384, 1.0 / 576},
      {"J50K23042304", 10, 120 - 1.0 / 384, 36, 1.0 / 384, 1.0 / 576},
      {"A31K00010001", 10, 0, 4 - 1.0 / 576, 1.0 / 384, 1.0 / 576},
  };
  for (const auto& c : cases) {
    RecordingUserInterface ui;
    SheetExtent e;
    ASSERT_TRUE(MapNoToExtent(QString::fromLatin1(c.number), e)) << c.number;
    EXPECT_EQ(e.ScaleIndex, c.scaleIndex) << c.number;
    // West and south are sums that may round differently from the table's expressions, so they get
    // a tolerance; the sizes below must match exactly.
    EXPECT_NEAR(e.West, c.west, 1e-12) << c.number;
    EXPECT_NEAR(e.South, c.south, 1e-12) << c.number;
    EXPECT_EQ(e.LonSize, c.lonSize) << c.number;
    EXPECT_EQ(e.LatSize, c.latSize) << c.number;
    EXPECT_TRUE(ui.messages.isEmpty()) << c.number;
  }
}

// Grid limits follow the scale: 96 rows and columns at G, 192 at H, 576 at I, 1152 at J and 2304
// at K, so J50G097001 and J50K00012305 lie one past the end. W50, J30 and J61 fall outside the
// bands A to V and the columns 31 to 60.
TEST(MapNoToExtent, RejectedNumbersGiveTheirReason) {
  const struct {
    const char* number;
    bool message;
  } cases[] = {
      {"e45g095066", true},  // lower-case scale letter
      {"E45Z095066", true},
      {"E4xG095066", true},
      {"E45G09a066", true},
      {"E45G095 66", true},
      {"E45G095", true},  // column field missing entirely
      {"J50C0-10-1", true},
      {"E", true},
      {"   ", false},
      {"", false},
      // Bands, columns, rows and sheet columns outside the grid of their scale.
      {"E45G000000", true},
      {"E45H193193", true},
      {"Z99G001001", true},
      {"J50G097001", true},
      {"J50G001097", true},
      {"W50D001001", true},
      {"J30D001001", true},
      {"J61D001001", true},
      {"J00", true},
      {"W50", true},
      {"J50B003001", true},
      {"J50A001002", true},
      {"J50I577001", true},
      {"J50J11531152", true},
      {"J50K00012305", true},
      {"J50K00000001", true},
      // Lengths that do not fit the scale letter: 11, 12 and 13 characters, and short ones.
      {"J50I0160236", true},
      {"J50I01602360", true},
      {"J50G0950660", true},
      {"J50G09506600", true},
      {"J50J0032047", true},
      {"J50J003204710", true},
      {"J50K0064094", true},
      {"J50K006409410", true},
      {"J50J032471", true},
      {"J50K0064 941", true},
      {"J50L00010001", true},
      {"J50G09506", true},
      {"J50G", true},
  };
  for (const auto& c : cases) {
    RecordingUserInterface ui;
    SheetExtent e;
    // No sheet starts west of 0°, so this value shows whether a refused number left the caller's
    // extent alone.
    e.West = -5;
    const TItemStatus status = MapNoToExtent(QString::fromLatin1(c.number), e);
    EXPECT_FALSE(status) << c.number;
    EXPECT_EQ(e.West, -5) << c.number;
    // An empty reason does not mean success: blank input gives a false status without text, so
    // callers must test the status itself.
    EXPECT_EQ(status.reason(), c.message ? BadNew(QString::fromLatin1(c.number)) : QString()) << c.number;
    EXPECT_TRUE(ui.messages.isEmpty()) << c.number;
  }
}

// The kind equals the scale index, and smaller sheets build on the row and column of the sheet
// around them. In J-50-5-(24)-c, sheet 5 of 12 × 12 is row 1, column 5. Number 24 of 8 × 8 inside
// it is row 3, column 8, so row 3, column 4 × 8 + 8 = 40. Letter c is the lower left quarter, so
// row 2 × 2 + 2 = 6, column 39 × 2 + 1 = 79.
TEST(OldMapNoToNew, EveryKind) {
  const struct {
    const char* old;
    const char* converted;
    int kind;
  } cases[] = {
      {"J-50", "J50", 0},
      {"J-50-B", "J50B001002", 1},
      {"J-50-[6]", "J50C002002", 2},
      {"J-50-[16]", "J50C004004", 2},
      {"J-50-5", "J50D001005", 3},
      {"J-50-144", "J50D012012", 3},
      {"J-50-5-B", "J50E001010", 4},
      {"J-50-5-B-4", "J50F002020", 5},
      {"J-50-5-(24)", "J50G003040", 6},
      {"J-50-5-(24)-c", "J50H006079", 7},
      {"J-50-5-(24)-C", "J50H006079", 7},
      {"J-50-[]", "J50C0-10-1", 2},
      {"J-50-[16", "J50C0-10-1", 2},
  };
  for (const auto& c : cases) {
    RecordingUserInterface ui;
    int kind = -1;
    // Empty or unclosed brackets still yield a string, J50C0-10-1; it is MapNoToExtent that
    // refuses it, as its own table shows.
    EXPECT_EQ(OldMapNoToNew(QString::fromLatin1(c.old), kind), QString::fromLatin1(c.converted)) << c.old;
    EXPECT_EQ(kind, c.kind) << c.old;
    EXPECT_TRUE(ui.messages.isEmpty()) << c.old;
  }
}

// Parts are limited to 1 to 144, [1] to [16] and (1) to (64), and a number beyond the 32-bit range
// is refused too. The 1:50,000 letter must be upper case, so J-50-5-b fails, although c and C are
// both accepted after (24).
TEST(OldMapNoToNew, UnreadableNumbers) {
  const struct {
    const char* old;
    bool message;
  } cases[] = {
      {"J-5", false},
      {"J-x0", true},
      {"J-50-x", true},
      {"J-50-", true},
      {"J-50-5-", true},
      {"J-50-5-B-x", true},
      {"J-50-5-()", true},
      {"J-50-5-(x)-a", true},
      {"J-50-5-(24)-", true},
      {"J-50-[x]", true},
      {"J-50-x-A", true},
      {"J-50-5-(", true},
      {"J-50-99999999999", true},
      // Parts outside their subdivision.
      {"J-50-999", true},
      {"J-50-0", true},
      {"J-50-145", true},
      {"J-50-[17]", true},
      {"J-50-[0]", true},
      {"J-50-5-b", true},
      {"J-50-5-E", true},
      {"J-50-145-A", true},
      {"J-50-5-B-5", true},
      {"J-50-5-B-0", true},
      {"J-50-5-E-1", true},
      {"J-50-5-(65)", true},
      {"J-50-5-(0)", true},
      {"J-50-5-(24)-e", true},
      {"J-50-5-(65)-a", true},
  };
  for (const auto& c : cases) {
    RecordingUserInterface ui;
    // The one-argument form cannot return a reason; an empty string is its only sign of failure.
    EXPECT_TRUE(OldMapNoToNew(QString::fromLatin1(c.old)).isEmpty()) << c.old;
    int kind = -1;
    TItemStatus status;
    EXPECT_TRUE(OldMapNoToNew(QString::fromLatin1(c.old), kind, status).isEmpty()) << c.old;
    EXPECT_FALSE(status) << c.old;
    EXPECT_EQ(status.reason(), c.message ? BadOld(QString::fromLatin1(c.old)) : QString()) << c.old;
    EXPECT_TRUE(ui.messages.isEmpty()) << c.old;
  }
}

// A new number of fitting length comes back as it is and an old one is converted. Letter case is
// not checked at this stage, so e45g095066 passes here and is refused later by MapNoToExtent.
TEST(NormalizeMapNo, NewAndOldForms) {
  RecordingUserInterface ui;
  EXPECT_EQ(NormalizeMapNo(QStringLiteral("E45G095066")), QStringLiteral("E45G095066"));
  EXPECT_EQ(NormalizeMapNo(QStringLiteral("e45g095066")), QStringLiteral("e45g095066"));
  EXPECT_EQ(NormalizeMapNo(QStringLiteral("J-50")), QStringLiteral("J50"));
  EXPECT_TRUE(ui.messages.isEmpty());
  EXPECT_EQ(NormalizeMapNo(QStringLiteral("J50J00320471")), QStringLiteral("J50J00320471"));
  EXPECT_TRUE(ui.messages.isEmpty());
  for (const char* text : {"J50G09506", "J50I0160236", "J50J003204710"}) {
    EXPECT_TRUE(NormalizeMapNo(QString::fromLatin1(text)).isEmpty()) << text;
    TItemStatus status;
    EXPECT_TRUE(NormalizeMapNo(QString::fromLatin1(text), status).isEmpty()) << text;
    EXPECT_EQ(status.reason(), QStringLiteral("图幅号输入错误")) << text;
    EXPECT_TRUE(ui.messages.isEmpty()) << text;
  }
}

TEST(MapNoCentralMeridian, ThreeDegreeZoneOfTheWestEdge) {
  const struct {
    const char* number;
    double centralMeridian;
    const char* message;
  } cases[] = {
      {"E45G095066", 87, nullptr},
      {"J-50", 114, nullptr},
      {"J-50-5-(24)-c", 117, nullptr},  // west 116.4375
      {"J50G09506", -1, "图幅号输入错误"},
      {"e45g095066", -1, "输入的e45g095066,错误的图幅号"},
      {"J-50-x", -1, "输入的J-50-x,错误的旧图幅号"},
      {"J-50-[]", -1, "输入的J50C0-10-1,错误的图幅号"},
      {"J50K00640941", 117, nullptr},
      {"J-50-999", -1, "输入的J-50-999,错误的旧图幅号"},
      {"Z99G001001", -1, "输入的Z99G001001,错误的图幅号"},
  };
  for (const auto& c : cases) {
    RecordingUserInterface ui;
    // The call returns a plain number, so -1 is its only sign of failure; the reason comes from
    // ReadSheetNumber for the same text.
    EXPECT_EQ(MapNoCentralMeridian(QString::fromLatin1(c.number)), c.centralMeridian) << c.number;
    const TSheetNumber sheet = ReadSheetNumber(QString::fromLatin1(c.number));
    EXPECT_EQ(bool(sheet.status), c.message == nullptr) << c.number;
    EXPECT_EQ(sheet.status.reason(), c.message ? QString::fromUtf8(c.message) : QString()) << c.number;
    EXPECT_TRUE(ui.messages.isEmpty()) << c.number;
  }
}

// Reading must use up the whole text in its normal spelling: trailing characters, a plus sign and
// leading zeros are refused, as is a part added after a 1:500,000 letter. Only the case of the
// last quarter letter is free.
TEST(ReadSheetNumber, AnOldNumberIsReadOnlyInItsOwnForm) {
  const struct {
    const char* text;
    const char* number;  // nullptr: refused as an old number
  } cases[] = {
      {"J-50-5-(24)-c", "J50H006079"},
      {"J-50-5-(24)-C", "J50H006079"},
      {"J-50-[16]", "J50C004004"},
      {"J-50-5-B-4", "J50F002020"},
      {"J-50-5-(24)-cjunk", nullptr},
      {"J-50-[16]x", nullptr},
      {"J-50-A-1", nullptr},
      {"J-50-5-(+24)", nullptr},
      {"J-50-5-(24)-c ", nullptr},
      {"J-50-005", nullptr},
      {"J-050", nullptr},
  };
  for (const auto& c : cases) {
    const TSheetNumber sheet = ReadSheetNumber(QString::fromLatin1(c.text));
    if (c.number) {
      EXPECT_TRUE(sheet.status) << c.text << ": " << sheet.status.reason().toStdString();
      EXPECT_EQ(sheet.number, QString::fromLatin1(c.number)) << c.text;
    } else {
      EXPECT_FALSE(sheet.status) << c.text;
      EXPECT_TRUE(sheet.number.isEmpty()) << c.text;
      EXPECT_EQ(sheet.status.reason(), QStringLiteral("输入的%1,错误的旧图幅号").arg(QString::fromLatin1(c.text)))
          << c.text;
    }
  }
}

// West and south edges belong to a sheet, north and east edges to its neighbours. Rows count from
// the north, so the south edge needs care: at 16 + 1/24, (20 - lat) × 24 is 95, and rounding down
// and adding one would give row 96, yet 095 is expected. For 116.45, 39.89 at index 7, 2.45 × 32 =
// 78.4 gives column 79 and 0.11 × 48 = 5.28 gives row 6.
TEST(MapNoAt, WorkedSheetsAndEdges) {
  const struct {
    double lon, lat;
    int scaleIndex;
    const char* number;
    const char* old;
  } cases[] = {
      {88.0625, 16.0 + 1.0 / 24, 6, "E45G095066", "E-45-141-(50)"},   // south-west corner is inside
      {88.125, 16.0 + 2.0 / 24, 6, "E45G094067", "E-45-141-(43)"},    // north-east corner is the next sheet
      {88.0625, 16.0416666666667, 6, "E45G095066", "E-45-141-(50)"},  // decimal text of the edge
      {114, 36, 0, "J50", "J-50"},
      {116.45, 39.89, 7, "J50H006079", "J-50-5-(24)-c"},
      {116.45, 39.89, 6, "J50G003040", "J-50-5-(24)"},
      {116.45, 39.89, 5, "J50F002020", "J-50-5-B-4"},
      {116.45, 39.89, 4, "J50E001010", "J-50-5-B"},
      {116.45, 39.89, 3, "J50D001005", "J-50-5"},
      {116.45, 39.89, 2, "J50C001002", "J-50-[2]"},
      {117.5, 39, 1, "J50B001002", "J-50-B"},
      {0, 0, 7, "A31H192001", "A-31-133-(57)-c"},
      {179.99, 87.99, 3, "V60D001012", "V-60-12"},
  };
  // The large scales have no old numbers.
  const struct {
    double lon, lat;
    int scaleIndex;
    const char* number;
    const char* message;
  } large[] = {
      {116.45, 39.89, 8, "J50I016236", "1:2000比例尺没有旧图幅号"},
      {116.45, 39.89, 9, "J50J00320471", "1:1000比例尺没有旧图幅号"},
      {116.45, 39.89, 10, "J50K00640941", "1:500比例尺没有旧图幅号"},
      {88.0625, 16.0 + 1.0 / 24, 10, "E45K22801561", "1:500比例尺没有旧图幅号"},  // corner of E45G095066
      {0, 0, 10, "A31K23040001", "1:500比例尺没有旧图幅号"},
      {179.9999, 87.9999, 8, "V60I001576", "1:2000比例尺没有旧图幅号"},
  };
  for (const auto& c : large) {
    RecordingUserInterface ui;
    EXPECT_EQ(MapNoAt(c.lon, c.lat, c.scaleIndex), QString::fromLatin1(c.number)) << c.lon << " " << c.lat;
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_TRUE(OldMapNoAt(c.lon, c.lat, c.scaleIndex).isEmpty());
    TItemStatus status;
    EXPECT_TRUE(OldMapNoAt(c.lon, c.lat, c.scaleIndex, status).isEmpty());
    EXPECT_EQ(status.reason(), QString::fromUtf8(c.message));
    EXPECT_TRUE(ui.messages.isEmpty());
  }
  for (const auto& c : cases) {
    RecordingUserInterface ui;
    EXPECT_EQ(MapNoAt(c.lon, c.lat, c.scaleIndex), QString::fromLatin1(c.number)) << c.lon << " " << c.lat;
    EXPECT_EQ(OldMapNoAt(c.lon, c.lat, c.scaleIndex), QString::fromLatin1(c.old)) << c.lon << " " << c.lat;
    EXPECT_TRUE(ui.messages.isEmpty());
  }
}

// MapNoAt and MapNoToExtent must undo each other, and an old number must lead back to the same new
// one. The seed is fixed so that a failure repeats, though another standard library may draw other
// points from the same seed.
TEST(MapNoAt, RoundTripsThroughExtentAndOldNumber) {
  std::mt19937_64 random(13989);
  std::uniform_real_distribution<double> lonDistribution(0.0, 180.0), latDistribution(0.0, 88.0);
  RecordingUserInterface ui;
  for (int scale = 0; scale < kSheetScaleCount; ++scale) {
    for (int i = 0; i < 400; ++i) {
      double lon = lonDistribution(random);
      double lat = latDistribution(random);
      if (i % 4 == 0) {  // a sheet corner, exactly as MapNoToExtent computes it
        // Random points hardly ever hit an edge, so every fourth is moved to its sheet's
        // south-west corner, where rounding decides between neighbours.
        SheetExtent e;
        ASSERT_TRUE(MapNoToExtent(MapNoAt(lon, lat, scale), e));
        lon = e.West;
        lat = e.South;
      }
      const QString number = MapNoAt(lon, lat, scale);
      SheetExtent e;
      ASSERT_TRUE(MapNoToExtent(number, e)) << number.toStdString();
      EXPECT_EQ(e.ScaleIndex, scale);
      EXPECT_LE(e.West, lon + 1e-12) << number.toStdString();
      // A point within 1e-12 of the east edge must already be on the next sheet; the north edge
      // follows the same rule.
      EXPECT_LT(lon, e.West + e.LonSize - 1e-12) << number.toStdString();
      EXPECT_LE(e.South, lat + 1e-12) << number.toStdString();
      EXPECT_LT(lat, e.South + e.LatSize - 1e-12) << number.toStdString();
      // Sheets of 1:1,000,000 are written as J50 alone, although SheetNumberLength(0) is 10, the
      // length of the longer spelling J50A001001.
      EXPECT_EQ(number.size(), scale == 0 ? 3 : SheetNumberLength(scale)) << number.toStdString();
      if (scale < kOldNumberScaleCount) {
        int kind = -1;
        const QString old = OldMapNoAt(lon, lat, scale);
        EXPECT_EQ(OldMapNoToNew(old, kind), number) << old.toStdString();
        EXPECT_EQ(kind, scale) << old.toStdString();
      }
      if (i % 4 == 0) {
        EXPECT_EQ(MapNoAt(e.West + e.LonSize / 2, e.South + e.LatSize / 2, scale), number);
      }
    }
  }
  EXPECT_TRUE(ui.messages.isEmpty());
}

// Longitude must be from 0 to below 180 and latitude from 0 to below 88, the top of band V. Values
// a hair under the upper limits, such as 179.9999999999, count as on the edge and so outside, and
// even -1e-12 is refused. NaN needs its own care, since comparisons such as lon < 0 are false for
// it.
TEST(MapNoAt, OutsideTheSupportedAreaIsRejected) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double lon, lat;
    int scaleIndex;
  } cases[] = {
      {-0.5, 30, 6}, {-1e-12, 30, 6}, {100, -0.1, 6}, {180, 30, 6},  {179.9999999999, 30, 6}, {100, 87.99999999999, 6},
      {100, 88, 6},  {nan, 30, 6},    {100, 30, 11},  {100, 30, -1}, {180, 30, 10},           {100, 88, 8}};
  for (const auto& c : cases) {
    RecordingUserInterface ui;
    EXPECT_TRUE(MapNoAt(c.lon, c.lat, c.scaleIndex).isEmpty()) << c.lon << " " << c.lat;
    EXPECT_TRUE(OldMapNoAt(c.lon, c.lat, c.scaleIndex).isEmpty());
    // Each gives its reason: a bad scale, a point outside the area, or a large scale without old numbers.
    for (const bool old : {false, true}) {
      TItemStatus status;
      const QString number =
          old ? OldMapNoAt(c.lon, c.lat, c.scaleIndex, status) : MapNoAt(c.lon, c.lat, c.scaleIndex, status);
      EXPECT_TRUE(number.isEmpty());
      EXPECT_FALSE(status);
      EXPECT_FALSE(status.reason().isEmpty()) << c.lon << " " << c.lat << " " << c.scaleIndex;
    }
    EXPECT_TRUE(ui.messages.isEmpty());
  }
}

// Unknown scales give -1 as an index and 0 as a denominator. A number is four characters plus row
// and column: three digits are enough for 576 at 1:2,000, making 10, while 1152 and 2304 need
// four, making 12.
TEST(ScaleTable, DenominatorsAndLetters) {
  const int denominators[] = {1000000, 500000, 250000, 100000, 50000, 25000, 10000, 5000, 2000, 1000, 500};
  // Ties this table to the library's count, so the build stops if a scale is added there but not
  // here.
  static_assert(std::size(denominators) == kSheetScaleCount);
  for (int i = 0; i < kSheetScaleCount; ++i) {
    EXPECT_EQ(ScaleDenominator(i), denominators[i]);
    EXPECT_EQ(ScaleIndexOfDenominator(denominators[i]), i);
    EXPECT_EQ(SheetNumberLength(i), i >= 9 ? 12 : 10);
  }
  EXPECT_EQ(ScaleIndexOfDenominator(20000), -1);
  EXPECT_EQ(ScaleDenominator(kSheetScaleCount), 0);
  double lon = 0, lat = 0;
  // Sizes in seconds of arc: 37.5″ × 25″, 18.75″ × 12.5″, 9.375″ × 6.25″.
  const struct {
    char letter;
    double lonSeconds, latSeconds;
  } large[] = {{'I', 37.5, 25}, {'J', 18.75, 12.5}, {'K', 9.375, 6.25}};
  for (const auto& c : large) {
    ASSERT_TRUE(ScaleLetterSize(QLatin1Char(c.letter), lon, lat)) << c.letter;
    EXPECT_DOUBLE_EQ(lon * 3600, c.lonSeconds) << c.letter;
    EXPECT_DOUBLE_EQ(lat * 3600, c.latSeconds) << c.letter;
  }
  EXPECT_FALSE(ScaleLetterSize(QLatin1Char('L'), lon, lat));
  EXPECT_FALSE(ScaleLetterSize(QLatin1Char('g'), lon, lat));
}

}  // namespace
}  // namespace tessaro
