// Geometry of rectangular frames as values, against the worked examples of the frame rules.
#include <gtest/gtest.h>

#include <QSet>
#include <cmath>

#include "frames/utFrameGeometry.h"

namespace tessaro {
namespace {

// Feeds tables of small inputs to the functions that place a frame's rectangles, grid lines, scale
// bar, labels and texts, and compares the results with figures worked out by hand. Rows go in as
// plain values and results come back as values, so the tests share no changing state and can run
// in any order. One result feeds another function: the inner rectangle is the input of the outer
// one. Rectangles and grid positions are whole numbers and are compared exactly, while graticule
// values and text shifts get a small tolerance.
constexpr TGridStyle kWhole = TGridStyle::WholeIntervals;
constexpr TGridStyle kHalf = TGridStyle::HalfIntervalShift;

// The inner edge is truncated before the band is applied. In the last row 500120.7 - 160 =
// 499960.7 becomes 499960, and 499960 - 80.5 = 499879.5 becomes 499879. Truncating just once at
// the end would give 499880, so the order of the two calls and their roundings is part of the
// result.
TEST(FrameGeometryTest, InnerAndOuterFrames) {
  const struct {
    const char* name;
    double xmin, xmax, gap, band;
    double innerMin, innerMax, outerMin, outerMax;
  } cases[] = {
      {"1:10000 defaults", 500120, 503870, 160, 80, 499960, 504030, 499880, 504110},
      {"1:25000 defaults", 500120, 503870, 400, 200, 499720, 504270, 499520, 504470},
      {"fractions truncate toward zero", 500120.7, 503870.9, 160, 80.5, 499960, 504030, 499879, 504110},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TFrameRect inner = InnerFrameRect(c.xmin, c.xmax, 3000000.5, 3001000, c.gap);
    const TFrameRect outer = OuterFrameRect(inner, c.band);
    EXPECT_EQ(inner.xmin, c.innerMin);
    EXPECT_EQ(inner.xmax, c.innerMax);
    EXPECT_EQ(outer.xmin, c.outerMin);
    EXPECT_EQ(outer.xmax, c.outerMax);
    // The same gap and truncation hold for y: with a gap of 160, 3000000.5 - 160 = 2999840.5 gives
    // 2999840.
    EXPECT_EQ(inner.ymin, std::trunc(3000000.5 - c.gap));
  }
}

// The search starts at the first multiple strictly above min, so 3000 yields 4000, while a
// multiple equal to max is kept. The half shift then steps back: from 3200, 4000 - 500 = 3500
// stays, but from 3600 it would lie left of min and moves on to 4500. A first position beyond max
// survives if it is no more than an interval away: 4000 is 700 past 3300 and kept, but 1100 past
// 2900 and dropped.
TEST(FrameGeometryTest, CrosshairPositions) {
  const struct {
    const char* name;
    double min, max;
    TGridStyle style;
    std::vector<double> expected;
  } cases[] = {
      {"style 1 moves back half an interval", 3200, 6000, kHalf, {3500, 4500, 5500}},
      {"style 1 forward again when left of min", 3600, 6000, kHalf, {4500, 5500}},
      {"a multiple on min itself is skipped", 3000, 5000, kWhole, {4000, 5000}},
      {"narrow rectangle still gets the next multiple", 3100, 3300, kWhole, {4000}},
      {"next multiple more than an interval beyond max", 3100, 2900, kWhole, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CrosshairPositions(c.min, c.max, 1000, c.style), c.expected);
  }
}

// Lines are sought between the inner edges, which are the outer edges moved in by the band: 499880
// + 80 = 499960 and 504110 - 80 = 504030 give 500000 to 504000. With the half shift, 499500 lies
// left of 499960 and becomes 500500, but it stays when the inner edge is 499460.
TEST(FrameGeometryTest, KmGridLinesAndLabelClamps) {
  const struct {
    const char* name;
    double outerMin, outerMax, band, interval;
    int style;  //!< TGridStyle: 1 shifted half an interval
    // Bounds for the outermost labels; the lines themselves do not move. The lower bound is
    // applied first and the upper one last, so for a single line at 501000 the bound 501200 raises
    // the label and 500700 then brings it down to 500700.
    double low, high;
    std::vector<double> positions;
    double firstLabel, lastLabel;
  } cases[] = {
      {"lines 500000 to 504000",
       499880,
       504110,
       80,
       1000,
       0,
       0,
       1e9,
       {500000, 501000, 502000, 503000, 504000},
       500000,
       504000},
      {"first label moved right, last left",
       499880,
       504110,
       80,
       1000,
       0,
       500050,
       503900,
       {500000, 501000, 502000, 503000, 504000},
       500050,
       503900},
      {"style 1 shifts half an interval",
       499880,
       504110,
       80,
       1000,
       1,
       0,
       1e9,
       {500500, 501500, 502500, 503500},
       500500,
       503500},
      {"style 1 forward again when left of the inner edge",
       499380,
       503110,
       80,
       1000,
       1,
       0,
       1e9,
       {499500, 500500, 501500, 502500},
       499500,
       502500},
      {"one line, both clamps in order", 500000, 500800, 80, 1000, 0, 501200, 500700, {501000}, 500700, 500700},
      {"next multiple more than an interval beyond", 499950, 500010, 60, 1000, 0, 0, 1e9, {}, 0, 0},
      {"next multiple less than an interval beyond", 500100, 500300, 80, 1000, 0, 0, 1e9, {501000}, 501000, 501000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = KmGridLines(c.outerMin, c.outerMax, c.band, c.interval, TGridStyle(c.style), c.low, c.high);
    std::vector<double> positions;
    for (const auto& l : lines) positions.push_back(l.position);
    EXPECT_EQ(positions, c.positions);
    // An empty result has no front or back to look at, so the label figures of such a row are not
    // used.
    if (lines.empty()) continue;
    EXPECT_TRUE(lines.front().first);
    EXPECT_TRUE(lines.back().last);
    EXPECT_EQ(lines.front().labelPosition, c.firstLabel);
    EXPECT_EQ(lines.back().labelPosition, c.lastLabel);
    // Labels between the first and the last stay on their lines. Writing i + 1 < size instead of i
    // < size - 1 keeps the unsigned arithmetic from wrapping.
    for (size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].labelPosition, lines[i].position);
  }
}

// A kilometre value is split into a lead and its last two digits: 3456789 m is 3456 km, giving
// "34" and "56". A prefix goes before the lead, so "39" and 512 km make "395". Values under ten
// kilometres are not padded with a zero.
TEST(FrameGeometryTest, KilometreLabelTexts) {
  EXPECT_EQ(KmLeadText("39", 512000), "395");
  EXPECT_EQ(KmTwoDigitText(512000), "12");
  EXPECT_EQ(KmLeadText("", 3456789), "34");
  EXPECT_EQ(KmTwoDigitText(3456789), "56");
  EXPECT_EQ(KmTwoDigitText(5000), "5");
}

TEST(FrameGeometryTest, GraticuleValues) {
  const struct {
    const char* name;
    double from, to, step;
    std::vector<double> expected;
    double tolerance;
  } cases[] = {
      {"quarter degrees", 30.1, 30.9, 0.25, {30.25, 30.5, 30.75}, 1e-12},
      {"value equal to the end is left out", 30.1, 30.75, 0.25, {30.25, 30.5}, 1e-12},
      {"a start on a multiple moves on", 30.0, 30.6, 0.25, {30.25, 30.5}, 1e-12},
      {"no value inside", 30.01, 30.02, 0.25, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto values = GraticuleValues(c.from, c.to, c.step);
    // Stops the row on a size mismatch, because the loop below indexes both vectors with the same
    // i.
    ASSERT_EQ(values.size(), c.expected.size());
    for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], c.expected[i], c.tolerance);
  }
}

TEST(FrameGeometryTest, ScaleText) {
  const struct {
    const char* text;
    double factor;
    const char* expected;
  } cases[] = {
      {"比例尺1:[scale]", 1, "比例尺1:10000"},
      {"比例尺1:[SCALE]", 2.5, "比例尺1:25000"},
      {"[scale] [scale]", 5, "50000 [scale]"},
      {"无比例", 1, "无比例"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ScaleTextFor(QString::fromUtf8(c.text), c.factor), QString::fromUtf8(c.expected)) << c.text;
}

// The bar is centred on x = 1000 and its sizes grow with the factor: at 2.5 it is 2500 long, from
// -250 to 2250, with y0 = 5000 - 450 = 4550. Its eleven ticks lie a tenth of the length apart, and
// zero is the third, so two tenths extend to the left of it.
TEST(FrameGeometryTest, ScaleBarTicksAndLabels) {
  const struct {
    double factor;
    QStringList labels;
  } cases[] = {
      {1, {"m200", "100", "0", "", "200", "", "400", "", "600", "", "800m"}},
      {2.5, {"m500", "250", "0", "", "500", "", "1000", "", "1500", "", "2000m"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    const TScaleBarLayout bar = ScaleBarLayout(1000, 5000, c.factor, 1000, 20, 180);
    const double l = 1000 * c.factor, t = 20 * c.factor;
    EXPECT_DOUBLE_EQ(bar.y0, 5000 - 180 * c.factor);
    EXPECT_DOUBLE_EQ(bar.x0, 1000 - l / 2);
    EXPECT_DOUBLE_EQ(bar.x1, 1000 + l / 2);
    ASSERT_EQ(bar.ticks.size(), 11u);
    QStringList labels;
    for (const auto& tick : bar.ticks) labels << tick.label;
    EXPECT_EQ(labels, c.labels);
    EXPECT_DOUBLE_EQ(bar.ticks[2].top, bar.y0 + t);
    EXPECT_DOUBLE_EQ(bar.ticks[3].top, bar.y0 + 3 * t / 4);
    EXPECT_DOUBLE_EQ(bar.ticks[10].x, bar.x1);
    // Fifty divisions have 49 inner points; nine of them fall on the long ticks, which leaves 40.
    ASSERT_EQ(bar.minorTicks.size(), 40u);
    EXPECT_DOUBLE_EQ(bar.minorTicks[0].x, bar.x0 + l / 50);
    EXPECT_DOUBLE_EQ(bar.minorTicks[0].top, bar.y0 + t / 2);
  }
}

// Replacement is case-sensitive and touches the first matching token, leaving other brackets as
// they are.
TEST(FrameGeometryTest, NameTemplatesAndFieldTokens) {
  EXPECT_EQ(FillNameTemplate("图[NAME]", "NAME", "A1"), "图A1");
  EXPECT_EQ(FillNameTemplate("图[CODE]", "NAME", "A1"), "图[CODE]");
  EXPECT_EQ(FillNameTemplate("图[name]", "NAME", "A1"), "图[name]");
  EXPECT_EQ(FillNameTemplate("[NAME]x", "NAME", ""), "x");
  EXPECT_EQ(FillNameTemplate("[NAME][NAME]", "NAME", "B"), "B[NAME]");
  EXPECT_EQ(FieldTokenName("[NAME]市"), "NAME");
  EXPECT_EQ(FieldTokenName("]NAME["), "");
  EXPECT_EQ(FieldTokenName("NAME"), "");
  // Callers tell "no token" from the empty "[]" by null.
  EXPECT_TRUE(FieldTokenName("NAME").isNull());
  // QString treats null and empty as equal, so the comparisons with "" above cannot tell the two
  // apart and isNull is needed.
  EXPECT_TRUE(FieldTokenName("]NAME[").isNull());
  EXPECT_FALSE(FieldTokenName("图[]").isNull());
}

// The plain name is tried first, then suffixes counting up from 1 until the callback reports a
// free one: with A and A1 taken, the result is A2.
TEST(FrameGeometryTest, UniqueBaseNames) {
  const struct {
    const char* name;
    QSet<QString> taken;
    const char* expected;
  } cases[] = {
      {"A", {}, "A"},
      {"A", {"A", "A1"}, "A2"},
      {"cuttemp", {"cuttemp"}, "cuttemp1"},
      {"cuttemp", {"cuttemp", "cuttemp1", "cuttemp2"}, "cuttemp3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UniqueBaseName(c.name, [&](const QString& n) { return c.taken.contains(n); }), c.expected);
}

// Texts keep a gap of 2 from whatever stands in the middle. A left text 35 wide ends at 45 but may
// reach 40 - 2 = 38, so it shifts by -7. A centre whose left exceeds its right, as 1 and 0, means
// that nothing stands there; the two texts then share the overlap plus the gap, (70 - 30 + 2) / 2
// = 21 each.
TEST(FrameGeometryTest, LowerTextsMoveOutOfTheMiddleOfTheRow) {
  // A frame from x = 0 to 100: the lower-left text starts at 10, the lower-right one ends at 90.
  const struct {
    const char* name;
    double leftWidth, rightWidth, centreLeft, centreRight;
    double left, right;  // expected shifts
  } cases[] = {
      {"a wide frame keeps them", 20, 20, 40, 50, 0, 0},
      {"the lower-left text reaching the scale text", 35, 20, 40, 50, -7, 0},
      {"the lower-right text reaching the scale bar", 20, 45, 35, 65, 0, 22},
      {"both on a narrow frame", 60, 60, 45, 55, -27, 27},
      {"no lower-left text", 0, 60, 45, 55, 0, 27},
      {"nothing between them, overlapping", 60, 60, 1, 0, -21, 21},
      {"nothing between them, apart", 30, 30, 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TLowerRowShifts s = LowerRowShifts(10, c.leftWidth, 90, c.rightWidth, c.centreLeft, c.centreRight, 2);
    EXPECT_NEAR(s.left, c.left, 1e-9);
    EXPECT_NEAR(s.right, c.right, 1e-9);
  }
}

// One lift serves all titles, and a text counts if it comes within the gap of 2 sideways. The text
// ending at x = 19 is near the title starting at 20, so its top 104 needs 104 + 2 - 100 = 6; the
// one ending at x = 10 is too far away to matter.
TEST(FrameGeometryTest, TitlesRiseClearOfTheTextsBelowThem) {
  const std::vector<TFrameRect> titles = {{20, 100, 80, 110}, {40, 112, 60, 118}};
  const struct {
    const char* name;
    std::vector<TFrameRect> below;
    double lift;
  } cases[] = {
      {"nothing below", {}, 0},
      {"well below", {{0, 50, 10, 90}}, 0},
      {"a unit text beside the frame reaching past the title's foot", {{12, 60, 19, 104}}, 6},
      {"beside but not under the title", {{0, 60, 10, 104}}, 0},
      {"a text above the right corner", {{70, 95, 85, 99}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(TitleLift(titles, c.below, 2), c.lift, 1e-9);
  }
}

}  // namespace
}  // namespace tessaro
