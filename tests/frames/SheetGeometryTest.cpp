// Standard-sheet geometry as values: corner matching, outer corners, grid positions and labels,
// graticule steps, diagram cells and cell names.
#include <gtest/gtest.h>

#include <cmath>

#include "frames/utFrameGeometry.h"
#include "frames/utFrameSettings.h"
#include "frames/utSheetGeometry.h"
#include "frames/utstandardMap.h"
#include "gis/utFieldHelpers.h"

namespace tessaro {
namespace {

// Gives the corners in the order used throughout these tests: south-west, north-west, north-east,
// south-east. Index k of x and y belongs to the same corner.
TSheetCorners Rect(double xmin, double ymin, double xmax, double ymax) {
  TSheetCorners c;
  c.x = {xmin, xmin, xmax, xmax};
  c.y = {ymin, ymax, ymax, ymin};
  return c;
}

// The ring may start anywhere and run either way, since each corner is found by distance and not
// by its place in the ring. In the projected quadrilateral no point lies on the envelope's
// south-west corner (511900, 3000000); (511950, 3000010) is the nearest.
TEST(SheetGeometryTest, CornersMatchTheNearestPointToEachEnvelopeCorner) {
  const struct {
    const char* name;
    std::vector<QPointF> points;
    TSheetCorners expected;
  } cases[] = {
      {"5-point ring from the south-west", {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}, Rect(0, 0, 10, 10)},
      {"5-point ring from the north-east", {{10, 10}, {10, 0}, {0, 0}, {0, 10}, {10, 10}}, Rect(0, 0, 10, 10)},
      {"4 points, counter-clockwise from the south-east", {{10, 0}, {10, 10}, {0, 10}, {0, 0}}, Rect(0, 0, 10, 10)},
      {"a projected sheet quadrilateral",
       {{511950, 3000010}, {511900, 3004620}, {517700, 3004600}, {517720, 3000000}, {511950, 3000010}},
       {{511950, 511900, 517700, 517720}, {3000010, 3004620, 3004600, 3000000}}},
      // (1, 0) and (0, 1) are both 1 from (0, 0): the lower index wins.
      {"tie at the south-west corner", {{1, 0}, {0, 1}, {10, 10}, {10, 0}}, {{1, 0, 10, 10}, {0, 1, 10, 0}}},
      // (0, 10) and (10, 0) are both 10 from (10, 10): the north-west point serves two corners.
      {"one point for two corners", {{0, 0}, {0, 10}, {10, 0}, {0, 0}}, {{0, 0, 0, 10}, {0, 10, 10, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The envelope is passed in separately, so it is computed here. The starting values lie beyond
    // any test coordinate and are replaced by the first point.
    double xmin = 1e300, ymin = 1e300, xmax = -1e300, ymax = -1e300;
    for (const QPointF& p : c.points) {
      xmin = std::min(xmin, p.x());
      ymin = std::min(ymin, p.y());
      xmax = std::max(xmax, p.x());
      ymax = std::max(ymax, p.y());
    }
    const TSheetCorners got = MatchSheetCorners(c.points, xmin, ymin, xmax, ymax);
    for (int k = 0; k < 4; ++k) {
      // Exact comparison is right here, because a matched corner is one of the input points and
      // not a computed value.
      EXPECT_EQ(got.x[k], c.expected.x[k]) << "corner " << k;
      EXPECT_EQ(got.y[k], c.expected.y[k]) << "corner " << k;
    }
  }
}

TEST(SheetGeometryTest, OuterCornersLieTheBandOutsideTheInnerCorners) {
  const TSheetCorners inner{{511950, 511900, 517700, 517720}, {3000010, 3004620, 3004600, 3000000}};
  const struct {
    const char* name;
    double dx, dy;
  } cases[] = {{"plane band 80 m", 80, 80}, {"no band", 0, 0}, {"geographic band in degrees", 8.3e-4, 7.2e-4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TSheetCorners outer = OuterCornersOf(inner, c.dx, c.dy);
    // Signs in corner order: the two west corners move west, the two south corners south. The band
    // is added along the axes, so a sloped edge keeps its slope.
    const double sx[4] = {-1, -1, 1, 1}, sy[4] = {-1, 1, 1, -1};
    for (int k = 0; k < 4; ++k) {
      EXPECT_DOUBLE_EQ(outer.x[k], inner.x[k] + sx[k] * c.dx);
      EXPECT_DOUBLE_EQ(outer.y[k], inner.y[k] + sy[k] * c.dy);
    }
  }
  // The rectangle takes the inner one of each pair of corner values and so fits inside the sloped
  // sheet: the west side is the larger of 511950 and 511900, the north side the smaller of 3004620
  // and 3004600.
  const TSheetRect r = InscribedRectOf(inner);
  EXPECT_EQ(r.xW, 511950);
  EXPECT_EQ(r.yS, 3000010);
  EXPECT_EQ(r.xE, 517700);
  EXPECT_EQ(r.yN, 3004600);
  // The anchors belong to particular outer corners. xNW and yNW are the north-west corner, 511900
  // - 80 and 3004620 + 80; xE is 517700 + 80 from the north-east corner although the south-east
  // one reaches 517800; yS is 3000000 - 80 from the south-east corner.
  const TOuterAnchors a = OuterAnchorsOf(OuterCornersOf(inner, 80, 80));
  EXPECT_EQ(a.xNW, 511820);
  EXPECT_EQ(a.yS, 2999920);
  EXPECT_EQ(a.xE, 517780);
  EXPECT_EQ(a.yNW, 3004700);
}

// Two lines leave each corner, first the horizontal and then the vertical one, with the corners in
// their usual order. Code that picks lines by index depends on this.
TEST(SheetGeometryTest, ExtensionLinesRunFromEachCornerToTheOuterNeatline) {
  const TSheetCorners inner = Rect(1000, 2000, 5000, 6000);
  const std::vector<TSheetLine> lines = CornerExtensionLines(inner, OuterCornersOf(inner, 80, 80), 80);
  ASSERT_EQ(lines.size(), 8u);
  const TSheetLine expected[] = {{1000, 2000, 920, 2000},  {1000, 2000, 1000, 1920}, {1000, 6000, 920, 6000},
                                 {1000, 6000, 1000, 6080}, {5000, 6000, 5080, 6000}, {5000, 6000, 5000, 6080},
                                 {5000, 2000, 5080, 2000}, {5000, 2000, 5000, 1920}};
  // The far ends are computed as intersections with the outer edges, hence a tolerance instead of
  // equality.
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NEAR(lines[i].x2, expected[i].x2, 1e-9) << i;
    EXPECT_NEAR(lines[i].y2, expected[i].y2, 1e-9) << i;
  }
  // An outer west edge as flat as the horizontal probe gives no horizontal line at the west corners.
  const TSheetCorners flat{{0, 10, 100, 100}, {160, 0, 100, 0}};
  // Moving the corners out by 80 turns the west edge from (0, 160)–(10, 0) into (-80, 80)–(-70,
  // 80), which is level. A horizontal line cannot meet it at one point, so both west corners lose
  // theirs and 8 - 2 = 6 lines remain.
  const std::vector<TSheetLine> skipped = CornerExtensionLines(flat, OuterCornersOf(flat, 80, 80), 80);
  EXPECT_EQ(skipped.size(), 6u);
}

// Grid lines end on the outer neatline at the height it has there. The south edge rises from (0,
// 0) to (100, 10), which is 5 at x = 50; the north edge rises from 100 to 110, which is 105.
TEST(SheetGeometryTest, GridLineEndsFollowSlopedOuterEdges) {
  const TSheetCorners inner{{10, 10, 90, 90}, {10, 90, 100, 20}};
  const TSheetCorners outer{{0, 0, 100, 100}, {0, 100, 110, 10}};
  double ys = 0, yn = 0, xw = 0, xe = 0;
  // The ends are read after the call has returned true.
  ASSERT_TRUE(VerticalLineEnds(inner, outer, 50, ys, yn));
  EXPECT_NEAR(ys, 5, 1e-9);
  EXPECT_NEAR(yn, 105, 1e-9);
  ASSERT_TRUE(HorizontalLineEnds(inner, outer, 50, xw, xe));
  EXPECT_NEAR(xw, 0, 1e-9);
  EXPECT_NEAR(xe, 100, 1e-9);
}

// Positions are multiples of the interval above low + band and up to high - band, so the two ends
// are treated differently. 511920 + 80 = 512000 leaves out 512000, while 514080 - 80 = 514000
// keeps 514000. An interval of 0 gives an empty list.
TEST(SheetGeometryTest, KilometreLinesStartBeyondTheBand) {
  const struct {
    const char* name;
    double low, high, band, interval;
    std::vector<double> expected;
  } cases[] = {
      {"512000 is only 50 m inside", 511950, 515000, 80, 1000, {513000, 514000}},
      {"a line exactly at the band is skipped", 511920, 515000, 80, 1000, {513000, 514000}},
      {"just beyond the band", 511919, 513500, 80, 1000, {512000, 513000}},
      {"one exactly at the east band is drawn", 511950, 514080, 80, 1000, {513000, 514000}},
      {"no multiple between the bands", 511950, 512900, 80, 1000, {}},
      {"half-kilometre interval", 3510000, 3511600, 80, 500, {3510500, 3511000, 3511500}},
      {"interval 0", 0, 1000, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SheetGridPositions(c.low, c.high, c.band, c.interval), c.expected);
  }
}

TEST(SheetGeometryTest, CrosshairColumnsFollowTheHalfIntervalStyle) {
  // 512500 is the first half-kilometre position east of 511800; from 512600 that position is
  // already passed and the next is 513500.
  const struct {
    double xW;
    double first;
  } cases[] = {{511800, 512500}, {512600, 513500}};
  for (const auto& c : cases)
    EXPECT_EQ(CrosshairPositions(c.xW, 516000, 1000, TGridStyle::HalfIntervalShift).front(), c.first) << c.xW;
}

// Finds a label by its text and x alone. The north and south labels of a vertical line share both,
// so the first one stored is returned, and the tests below take it to be the north one. The
// pointer refers into the drawing and is valid while that exists.
const TSheetText* FindText(const TSheetDrawing& d, const QString& text, double x) {
  for (const TSheetText& t : d.texts)
    if (t.text == text && std::fabs(t.x - x) < 1e-6) return &t;
  return nullptr;
}

// Both variants must give the same labels: prefix "39" with easting 513000, and no prefix with
// easting 39513000, both read 395 and 13.
TEST(SheetGeometryTest, KilometreLabelsBigLeadOnTheEndLinesAndTwoDigitsOnEvery) {
  const TSheetCorners inner = Rect(511950, 3000000, 515400, 3003700);
  const TSheetCorners outer = OuterCornersOf(inner, 80, 80);
  TKmGridSettings s;
  s.labels = true;
  s.bigHeight = 30;
  s.smallHeight = 20;
  const struct {
    const char* name;
    QString prefix;
    double shift;  // zone number in the eastings
  } variants[] = {{"zone prefix", "39", 0}, {"zone number in the coordinates", "", 39000000}};
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    s.zonePrefix = v.prefix;
    TSheetCorners in = inner, out = outer;
    // Inner and outer corners are shifted together so that the band stays 80 m wide.
    for (int k = 0; k < 4; ++k) {
      in.x[k] += v.shift;
      out.x[k] += v.shift;
    }
    const TSheetDrawing d = SheetKmGrid(in, out, s);
    // Vertical lines 513000–515000 (3), horizontal 3001000–3003000 (3), full lines band to band.
    ASSERT_EQ(d.lines.size(), 6u);
    // A vertical line runs between the outer edges: 3000000 - 80 to 3003700 + 80.
    EXPECT_EQ(d.lines[0].y1, 2999920);
    EXPECT_EQ(d.lines[0].y2, 3003780);
    const double x0 = 513000 + v.shift;
    // The lead ends 0.5 mm before the line, the two digits start 0.5 mm after it, 0.5 mm inside the band.
    const TSheetText* lead = FindText(d, "395", x0 - 5);
    ASSERT_NE(lead, nullptr);
    EXPECT_EQ(lead->font, TSheetFont::Big);
    EXPECT_EQ(lead->horizontal, THorizontalAlignment::Right);
    EXPECT_EQ(lead->y, 3003780 - 5);
    const TSheetText* km = FindText(d, "13", x0 + 5);
    ASSERT_NE(km, nullptr);
    EXPECT_EQ(km->font, TSheetFont::Small);
    EXPECT_EQ(km->horizontal, THorizontalAlignment::Left);
    // The middle line has no lead; the south texts stand on 0.5 mm above the outer edge.
    EXPECT_EQ(FindText(d, "395", x0 + 1000 - 5), nullptr);
    EXPECT_NE(FindText(d, "14", x0 + 1005), nullptr);
    // South labels have the same text and x as the north ones, so they are told apart by their y
    // and by standing on their bottom edge.
    int south = 0;
    for (const TSheetText& t : d.texts)
      if (t.text == "13" && t.y == 2999920 + 5 && t.vertical == TVerticalAlignment::Bottom) ++south;
    EXPECT_EQ(south, 1);
    // Northing labels: lead "30" without the prefix from 0.5 mm inside the outer west edge, the two digits
    // where it ends, both 0.5 mm above the line.
    const double meet = 511870 + v.shift + 5 + 2 * 30 / 2.1;
    // The lead and the two digits of a northing share one x, the lead ending there and the digits
    // starting. With no width function set, a character counts as its height / 2.1, so two of
    // height 30 take about 28.57 m and the meeting point is 511903.57 before the shift.
    const TSheetText* north = FindText(d, "30", meet);
    ASSERT_NE(north, nullptr);
    EXPECT_EQ(north->horizontal, THorizontalAlignment::Right);
    EXPECT_EQ(north->y, 3001000 + 5);
    const TSheetText* digits = FindText(d, "01", meet);
    ASSERT_NE(digits, nullptr);
    EXPECT_EQ(digits->horizontal, THorizontalAlignment::Left);
  }

  // With the drawn outer neatline and measured widths the east label ends T1 inside its inner edge.
  s.zonePrefix.clear();
  s.outerHalfWidth = 5;
  // A fixed 10 m for each character makes "30" and "01" 20 m wide whatever the font, so the
  // expected positions can be worked out by hand.
  s.width = [](const QString& t, TSheetFont) { return 10.0 * t.size(); };
  const TSheetDrawing d = SheetKmGrid(inner, outer, s);
  const TSheetText* east = FindText(d, "01", 515480 - 5 - 5 - 20);
  // From the outer east edge at 515480 go 5 m for half the neatline, 5 m of clearance and 20 m of
  // digits, leaving 515450. The west side mirrors this, from 511870 to 511900.
  ASSERT_NE(east, nullptr);
  EXPECT_NE(FindText(d, "30", 515480 - 5 - 5 - 20), nullptr);
  EXPECT_NE(FindText(d, "30", 511870 + 5 + 5 + 20), nullptr);

  // Lines nearer a corner than its longitude label needs carry no labels; the leads move inward.
  s.cornerClear = 1100;  // 513000 lies 1050 from the west corner, 515000 400 from the east one
  const TSheetDrawing clear = SheetKmGrid(inner, outer, s);
  EXPECT_EQ(FindText(clear, "13", 513000 + 5), nullptr);
  EXPECT_EQ(FindText(clear, "15", 515000 + 5), nullptr);
  EXPECT_NE(FindText(clear, "5", 514000 - 5), nullptr);  // the only labelled line has the lead
  EXPECT_NE(FindText(clear, "14", 514000 + 5), nullptr);
}

// At an interval below a kilometre the label is a single small text with two decimals, 512500
// giving "12.50", and no big leads are drawn.
TEST(SheetGeometryTest, ShortIntervalLabelsAndLabelSwitch) {
  const TSheetCorners inner = Rect(511950, 3510000, 513400, 3511600);
  const TSheetCorners outer = OuterCornersOf(inner, 80, 80);
  TKmGridSettings s;
  s.interval = 500;
  s.labels = true;
  s.smallHeight = 20;
  s.bigHeight = 30;
  const TSheetDrawing d = SheetKmGrid(inner, outer, s);
  const TSheetText* label = nullptr;
  for (const TSheetText& t : d.texts) {
    EXPECT_EQ(t.font, TSheetFont::Small) << t.text.toStdString();
    if (t.text == "12.50") label = &t;
  }
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->x, 512500 + 5);  // beside its line, not crossed by it
  EXPECT_EQ(label->horizontal, THorizontalAlignment::Left);

  const struct {
    const char* name;
    int mode;
    // Between the bands lie two vertical lines (512500, 513000) and three horizontal ones
    // (3510500, 3511000, 3511500), five in all. Band ticks replace each line by one stroke at
    // either end, which makes ten.
    size_t lines;
  } modes[] = {{"full lines", 1, 5}, {"band ticks", 0, 10}};
  s.labels = false;
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    s.mode = m.mode;
    const TSheetDrawing plain = SheetKmGrid(inner, outer, s);
    EXPECT_TRUE(plain.texts.empty());
    EXPECT_EQ(plain.lines.size(), m.lines);
  }
}

// The sheet's own edges are not graticule lines. 15′ is 900″, so steps of 225″ fall at 225, 450
// and 675; a 1:10,000 sheet is exactly one step wide and high and has none inside.
TEST(SheetGeometryTest, GraticuleCountsFromTheSouthWestCorner) {
  const double w = 117.0, s = 30.0;
  const struct {
    const char* name;
    double width, height;
    std::vector<double> lonSeconds, latSeconds;
  } cases[] = {
      {"1:50,000 sheet", 15.0 / 60, 10.0 / 60, {225, 450, 675}, {150, 300, 450}},
      {"1:10,000 sheet", 3.75 / 60, 2.5 / 60, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> lons = SheetGraticuleValues(w, w + c.width, 225.0 / 3600);
    const std::vector<double> lats = SheetGraticuleValues(s, s + c.height, 150.0 / 3600);
    ASSERT_EQ(lons.size(), c.lonSeconds.size());
    ASSERT_EQ(lats.size(), c.latSeconds.size());
    // Differences are turned into seconds so that the tolerance applies to seconds and not to
    // degrees.
    for (size_t i = 0; i < lons.size(); ++i) EXPECT_NEAR((lons[i] - w) * 3600, c.lonSeconds[i], 1e-6);
    for (size_t i = 0; i < lats.size(); ++i) EXPECT_NEAR((lats[i] - s) * 3600, c.latSeconds[i], 1e-6);
  }
}

TEST(SheetGeometryTest, DiagramAtTenThousandSitsOnTheInnerCornerAboveTheOuterNeatline) {
  TFrameParameters parameters = FreshInstallationParameters();
  // This mode looks up the neighbours' names through the callback; the number mode tested further
  // down leaves the cells without names.
  parameters.CreationMode = TCreationMode::BySheetFile;
  const TSheetCorners outer = OuterCornersOf(Rect(511950, 3000000, 515400, 3003700), 80, 80);
  std::vector<QPointF> probes;
  TSheetLine centre;
  const TSheetDrawing d = PlaneDiagramDrawing(
      parameters, OuterAnchorsOf(outer), 80,
      [&](const QPointF& p) {
        // Recording the points shows where the drawing looks for neighbours, as well as how often.
        probes.push_back(p);
        return QStringLiteral("邻图");
      },
      centre);
  // A table of three by three cells needs four horizontal and four vertical lines. The horizontal
  // ones come first, from the bottom up, so index 3 is the top and index 7 the right edge.
  ASSERT_EQ(d.lines.size(), 8u);
  // Table 390 m × 210 m, left edge on the inner west edge, bottom 20 m above the outer north edge.
  EXPECT_DOUBLE_EQ(d.lines[0].x1, 511950);
  EXPECT_DOUBLE_EQ(d.lines[0].y1, 3003780 + 20);
  EXPECT_DOUBLE_EQ(d.lines[3].y1, 3003800 + 210);
  EXPECT_DOUBLE_EQ(d.lines[7].x1, 511950 + 390);
  // The middle cell comes back through the last argument: one cell of 130 × 70 m in from the
  // table's lower left corner.
  EXPECT_DOUBLE_EQ(centre.x1, 511950 + 130);
  EXPECT_DOUBLE_EQ(centre.y1, 3003800 + 70);
  EXPECT_DOUBLE_EQ(centre.x2, 511950 + 260);
  EXPECT_DOUBLE_EQ(centre.y2, 3003800 + 140);
  // Eight probes one sheet away in each direction, west column first, north row first.
  ASSERT_EQ(probes.size(), 8u);
  // The inner sheet is 3450 m × 3700 m with its centre at (513675, 3001850), so the north-west
  // probe is at (510225, 3005550). The centre itself is not probed.
  EXPECT_DOUBLE_EQ(probes[0].x(), (511950 + 515400) / 2.0 - 3450);
  EXPECT_DOUBLE_EQ(probes[0].y(), (3000000 + 3003700) / 2.0 + 3700);
  EXPECT_DOUBLE_EQ(probes[7].x(), (511950 + 515400) / 2.0 + 3450);
  EXPECT_DOUBLE_EQ(probes[7].y(), (3000000 + 3003700) / 2.0 - 3700);
  EXPECT_EQ(d.texts.size(), 8u);

  parameters.CreationMode = TCreationMode::BySheetNumber;
  probes.clear();
  EXPECT_TRUE(PlaneDiagramDrawing(
                  parameters, OuterAnchorsOf(outer), 80, [&](const QPointF&) { return QString("x"); }, centre)
                  .texts.empty());

  // A negative cell height stacks the rows downwards from the origin.
  const TSheetLine upsideDown = DiagramCell(0, 0, 130, -70, 0, 0);
  // Row 0 is the north row and starts two cell heights from the origin: 2 × -70 = -140, ending at
  // 3 × -70 = -210.
  EXPECT_EQ(upsideDown.y1, -140);
  EXPECT_EQ(upsideDown.y2, -210);
}

// Length is counted in GB18030 bytes, two for each of these Chinese characters and one for a
// letter or digit. The plane form keeps 8 bytes on one line and breaks 10; the geographic form
// keeps 10 and breaks 12. Empty text still gives one empty label.
TEST(SheetGeometryTest, CellNamesOnOneOrTwoLines) {
  const TSheetLine cell{0, 0, 130, 70};
  const struct {
    const char* name;
    QString text;
    QStringList plane;  // lines of the plane form
    QString geo;
  } cases[] = {
      {"four characters fit one line", "东山西岭", {"东山西岭"}, "东山西岭"},
      {"five characters break 2 + 3 in the plane form", "东山西岭村", {"东山", "西岭村"}, "东山西岭村"},
      {"six characters break 3 + 3 in both", "东山西岭南村", {"东山西", "岭南村"}, "东山西\r\n岭南村"},
      {"a ten-letter sheet number", "E45G095066", {"E45G0", "95066"}, "E45G095066"},
      {"empty", "", {""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TSheetText> texts = CellNameTexts(c.text, cell);
    // Stops the case on a wrong number of lines, since the loop below uses the index on the
    // expected list too.
    ASSERT_EQ(int(texts.size()), c.plane.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(texts[i].text, c.plane[int(i)]);
      EXPECT_DOUBLE_EQ(texts[i].x, 65);  // centred by the label engine, not by a width per byte
      EXPECT_EQ(texts[i].horizontal, THorizontalAlignment::Centre);
      EXPECT_DOUBLE_EQ(texts[i].y, 35);
    }
    if (texts.size() == 1) {
      EXPECT_EQ(texts[0].vertical, TVerticalAlignment::Middle);
    } else {
      // Both halves are anchored at the cell's centre, y = 35. The first stands on that point and
      // the second hangs from it, so they do not overlap.
      EXPECT_EQ(texts[0].vertical, TVerticalAlignment::Bottom);
      EXPECT_EQ(texts[1].vertical, TVerticalAlignment::Top);
    }
    EXPECT_EQ(CellNameGeoText(c.text), c.geo);
  }
  // Two bytes for each Chinese character and one for the letter: 2 + 2 + 1.
  EXPECT_EQ(Gb18030Length("东山A"), 5);
  // With an odd number of characters the second half gets the extra one, as in the 2 + 3 break
  // above.
  EXPECT_EQ(SplitHalves("abc"), (std::pair<QString, QString>("a", "bc")));
}

}  // namespace
}  // namespace tessaro
