/*
 * Checks the free geometry, colour and symbol functions against small shapes written as WKT, with
 * no project, layer or data file behind them. Several tests walk a local table that pairs each
 * input with its expected result and prints the row's name or value on failure. The expected areas
 * follow from plain arithmetic on the coordinates, not from another routine. Null, empty and
 * degenerate shapes stand beside ordinary ones, since callers must be able to tell these results
 * apart. The tests share only the Wkt helper, so their order does not matter.
 */
#include <gtest/gtest.h>
#include <qgsfillsymbol.h>
#include <qgsfillsymbollayer.h>
#include <qgslinesymbol.h>
#include <qgslinesymbollayer.h>
#include <qgsmarkersymbol.h>
#include <qgsmarkersymbollayer.h>

#include <cmath>

#include "common/utError.h"
#include "gis/utGISPub.h"
#include "support/RecordingUserInterface.h"
#include "support/ThrownMessage.h"

namespace tessaro {
namespace {

// Text that does not parse gives a null geometry instead of an error, so a typo in a test shape
// shows up as a null input to the function under test.
QgsGeometry Wkt(const char* wkt) {
  return QgsGeometry::fromWkt(QString::fromLatin1(wkt));
}

TEST(GisPubGeometry, EmptinessAndIndependentClones) {
  EXPECT_TRUE(IsEmptyGeometry(QgsGeometry()));
  EXPECT_TRUE(IsEmptyGeometry(Wkt("POLYGON EMPTY")));
  EXPECT_FALSE(IsEmptyGeometry(Wkt("POINT (1 2)")));

  const QgsGeometry original = Wkt("LINESTRING (0 0, 5 5)");
  QgsGeometry copy = CloneGeometry(original);
  // QgsGeometry shares its data between copies and detaches on write, so a plain copy would also
  // survive the translate below. Only the differing pointers prove that the clone is deep.
  EXPECT_NE(copy.constGet(), original.constGet());
  copy.translate(10, 0);
  EXPECT_EQ(original.asWkt(), QStringLiteral("LineString (0 0, 5 5)"));
  EXPECT_TRUE(CloneGeometry(QgsGeometry()).isNull());
}

TEST(GisPubGeometry, EnvelopeToPolygonRunsThroughTheFourCorners) {
  const QgsGeometry polygon = EnvelopeToPolygon(QgsRectangle(0, 0, 10, 5));
  ASSERT_EQ(polygon.type(), QgsWkbTypes::PolygonGeometry);
  EXPECT_DOUBLE_EQ(polygon.area(), 50.0);
  // The ring starts at the lower left corner and goes up first, which makes it clockwise, and the
  // start point is repeated: four corners, five points.
  const QgsPolylineXY ring = polygon.asPolygon().at(0);
  ASSERT_EQ(ring.size(), 5);
  EXPECT_EQ(ring.first(), ring.last());
  EXPECT_EQ(ring[0], QgsPointXY(0, 0));
  EXPECT_EQ(ring[1], QgsPointXY(0, 5));
  EXPECT_EQ(ring[2], QgsPointXY(10, 5));
  EXPECT_EQ(ring[3], QgsPointXY(10, 0));

  // A rectangle without width, here x from 3 to 3, gives a geometry that is empty but not null, so
  // callers have to test with IsEmptyGeometry and not with isNull.
  for (const QgsRectangle& degenerate : {QgsRectangle(), QgsRectangle(3, 1, 3, 7)}) {
    const QgsGeometry empty = EnvelopeToPolygon(degenerate);
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(IsEmptyGeometry(empty));
  }
}

TEST(GisPubGeometry, MakeSegmentLine) {
  EXPECT_EQ(MakeSegmentLine(1, 2, 3, 4).asWkt(), QStringLiteral("LineString (1 2, 3 4)"));
  // Equal end points keep the line type but leave no coordinates, so the type alone does not tell
  // that there is something to draw.
  const QgsGeometry zero = MakeSegmentLine(1, 2, 1, 2);
  EXPECT_EQ(zero.type(), QgsWkbTypes::LineGeometry);
  EXPECT_TRUE(IsEmptyGeometry(zero));
}

TEST(GisPubGeometry, MakeRgbColorReadsRedFromTheLowestByte) {
  struct Case {
    int value;
    int red, green, blue;
  };
  // 16744448 is 0xFF8000: the low byte 0x00 is red, 0x80 = 128 is green and 0xFF = 255 is blue,
  // the reverse of the usual RRGGBB reading.
  const Case cases[] = {{255, 255, 0, 0}, {16744448, 0, 128, 255}, {0x00123456, 0x56, 0x34, 0x12}};
  for (const Case& c : cases) {
    const QColor colour = MakeRgbColor(c.value);
    EXPECT_EQ(colour.red(), c.red) << c.value;
    EXPECT_EQ(colour.green(), c.green) << c.value;
    EXPECT_EQ(colour.blue(), c.blue) << c.value;
  }
  // A negative value means no colour. Taking its low 24 bits instead would give a valid white.
  EXPECT_FALSE(MakeRgbColor(-1).isValid());
}

// Areas of the topological operations, WKT in and area out.
TEST(GisPubGeometry, BufferUnionDifferenceAreas) {
  struct Case {
    const char* name;
    QgsGeometry result;
    double area;
    double tolerance;
  };
  const QgsGeometry outer = Wkt("POLYGON ((0 0, 0 10, 10 10, 10 0, 0 0))");
  const QgsGeometry inner = Wkt("POLYGON ((2 2, 2 8, 8 8, 8 2, 2 2))");
  // The frame is 100 - 36 = 64, the overlapping squares 100 + 100 - 25 = 175, the separate ones 36
  // + 1 = 37. Buffer arcs are polygons slightly smaller than the true circle, hence the wider
  // tolerances; they still demand fine arcs, as a 32-sided polygon of radius 10 has an area of
  // about 312.1 against 314.16.
  const Case cases[] = {
      {"point buffer is a circle", BufferGeometry(Wkt("POINT (100 100)"), 10), M_PI * 100, 0.2},
      {"negative buffer shrinks", BufferGeometry(outer, -1), 64, 1e-9},
      {"line buffer", BufferGeometry(Wkt("LINESTRING (0 0, 100 0)"), 5), 1000 + M_PI * 25, 0.1},
      {"frame band", DifferenceGeometry(outer, inner), 64, 1e-9},
      {"overlapping union", UnionGeometry(outer, Wkt("POLYGON ((5 5, 5 15, 15 15, 15 5, 5 5))")), 175, 1e-9},
      {"disjoint union", UnionGeometry(inner, Wkt("POLYGON ((20 0, 20 1, 21 1, 21 0, 20 0))")), 37, 1e-9},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result.isNull()) << c.name;
    EXPECT_EQ(c.result.type(), QgsWkbTypes::PolygonGeometry) << c.name;
    EXPECT_NEAR(c.result.area(), c.area, c.tolerance) << c.name;
  }
  // The inner square is 6 wide, so shrinking it by 5 from every side leaves nothing: an empty
  // result, while null input stays null.
  EXPECT_TRUE(IsEmptyGeometry(BufferGeometry(inner, -5)));
  EXPECT_TRUE(BufferGeometry(QgsGeometry(), 5).isNull());
}

TEST(GisPubGeometry, UnionWithNothingGivesTheOtherItself) {
  const QgsGeometry polygon = Wkt("POLYGON ((0 0, 0 1, 1 1, 0 0))");
  // Comparing the pointers shows that the other operand is handed back with its data shared, not
  // run through a union that could reorder its points.
  EXPECT_EQ(UnionGeometry(QgsGeometry(), polygon).constGet(), polygon.constGet());
  EXPECT_EQ(UnionGeometry(polygon, QgsGeometry()).constGet(), polygon.constGet());
  EXPECT_TRUE(UnionGeometry(QgsGeometry(), QgsGeometry()).isNull());
}

TEST(GisPubGeometry, PartCountCountsRingsAndPaths) {
  struct Case {
    const char* wkt;
    int parts;
  };
  // Each ring counts, holes included, so a polygon with one hole has 2 parts, and a multipolygon
  // adds up the rings of its members.
  const Case cases[] = {
      {"POLYGON ((0 0, 0 10, 10 10, 10 0, 0 0))", 1},
      {"POLYGON ((0 0, 0 10, 10 10, 10 0, 0 0), (2 2, 2 8, 8 8, 8 2, 2 2))", 2},
      {"MULTIPOLYGON (((0 0, 0 1, 1 1, 0 0)), ((5 5, 5 6, 6 6, 5 5)), ((9 9, 9 10, 10 10, 9 9)))", 3},
      {"LINESTRING (0 0, 1 1)", 1},
      {"MULTILINESTRING ((0 0, 1 1), (2 2, 3 3))", 2},
      {"POLYGON EMPTY", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PartCount(Wkt(c.wkt)), c.parts) << c.wkt;
  // Points and null geometries have no rings or paths to count and are refused, whereas an empty
  // polygon is a valid 0.
  EXPECT_THROW(PartCount(Wkt("POINT (1 1)")), TessaroError);
  EXPECT_THROW(PartCount(QgsGeometry()), TessaroError);
}

TEST(GisPubGeometry, NormalizeTrackedShape) {
  struct Case {
    const char* name;
    const char* wkt;
    QgsWkbTypes::GeometryType type;
    double area;
  };
  // The first polygon crosses itself at (5, 5). Its two triangles of 25 wind in opposite
  // directions and would cancel to 0 in a plain signed area, so 50 is reached only once the
  // crossing is resolved.
  const Case cases[] = {
      {"self-intersecting polygon", "POLYGON ((0 0, 10 10, 10 0, 0 10, 0 0))", QgsWkbTypes::PolygonGeometry, 50},
      {"closed ring becomes its polygon", "LINESTRING (0 0, 0 4, 4 4, 4 0, 0 0)", QgsWkbTypes::PolygonGeometry, 16},
      {"simple polygon stays", "POLYGON ((0 0, 0 3, 3 3, 3 0, 0 0))", QgsWkbTypes::PolygonGeometry, 9},
      {"open line stays a line", "LINESTRING (0 0, 5 5, 10 0)", QgsWkbTypes::LineGeometry, 0},
  };
  for (const Case& c : cases) {
    QgsGeometry g = Wkt(c.wkt);
    // The shape is changed in place and may change its type, as the closed line does, so g must be
    // read again afterwards.
    NormalizeTrackedShape(g);
    EXPECT_EQ(g.type(), c.type) << c.name;
    EXPECT_TRUE(g.isGeosValid()) << c.name;
    EXPECT_NEAR(g.area(), c.area, 1e-9) << c.name;
  }

  // Simplifying a collapsed polygon empties it: the shape as it was comes back.
  const char* collapsed = "POLYGON ((0 0, 5 5, 10 10, 0 0))";
  QgsGeometry flat = Wkt(collapsed);
  NormalizeTrackedShape(flat);
  EXPECT_TRUE(flat.equals(Wkt(collapsed)));

  QgsGeometry point = Wkt("POINT (3 4)");
  NormalizeTrackedShape(point);
  EXPECT_EQ(point.asWkt(), QStringLiteral("Point (3 4)"));
  QgsGeometry nothing;
  NormalizeTrackedShape(nothing);
  EXPECT_TRUE(nothing.isNull());
}

TEST(GisPubGeometry, RingToPolygonClosesAnOpenRing) {
  EXPECT_DOUBLE_EQ(RingToPolygon(Wkt("LINESTRING (0 0, 0 2, 2 2, 2 0)")).area(), 4.0);
  EXPECT_TRUE(RingToPolygon(Wkt("LINESTRING (0 0, 1 1)")).isNull());
  // When an arc starts and ends at the same point, its middle point lies diametrically opposite:
  // here a full circle of radius 1 around (1, 0). Its area is close to pi, not exact, because the
  // arc is turned into straight segments.
  EXPECT_TRUE(IsRing(Wkt("CIRCULARSTRING (0 0, 2 0, 0 0)")));
  EXPECT_NEAR(RingToPolygon(Wkt("CIRCULARSTRING (0 0, 2 0, 0 0)")).area(), M_PI, 0.01);
  EXPECT_FALSE(IsRing(Wkt("LINESTRING (0 0, 1 1, 2 0)")));
}

TEST(GisPubGeometry, MakeSimpleSymbolMapsKindsAndStyles) {
  test::RecordingUserInterface ui;
  const QColor red(255, 0, 0);

  const auto marker = MakeSimpleSymbol(SymbolMarker, 255, 8, 1);
  // The cast gives null for another kind of symbol layer, so the assertion has to come before the
  // dereferences below.
  const auto* markerLayer = dynamic_cast<QgsSimpleMarkerSymbolLayer*>(marker->symbolLayer(0));
  ASSERT_NE(markerLayer, nullptr);
  EXPECT_EQ(marker->type(), Qgis::SymbolType::Marker);
  EXPECT_EQ(markerLayer->shape(), QgsSimpleMarkerSymbolLayerBase::Square);
  EXPECT_EQ(markerLayer->color(), red);
  EXPECT_DOUBLE_EQ(markerLayer->size(), 8);
  // Sizes are in points; with another unit the same number 8 would draw at a different size.
  EXPECT_EQ(markerLayer->sizeUnit(), QgsUnitTypes::RenderPoints);

  struct LineCase {
    int style;
    Qt::PenStyle pen;
  };
  const LineCase lines[] = {{0, Qt::SolidLine},   {1, Qt::DashLine},       {2, Qt::DotLine},
                            {3, Qt::DashDotLine}, {4, Qt::DashDotDotLine}, {5, Qt::NoPen}};
  for (const LineCase& c : lines) {
    const auto line = MakeSimpleSymbol(SymbolLine, 16744448, 1.5, c.style);
    const auto* layer = dynamic_cast<QgsSimpleLineSymbolLayer*>(line->symbolLayer(0));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->penStyle(), c.pen) << c.style;
    EXPECT_EQ(layer->color(), QColor(0, 128, 255));
    EXPECT_DOUBLE_EQ(layer->width(), 1.5);
  }

  struct FillCase {
    int style;
    Qt::BrushStyle brush;
  };
  // A hollow fill is made by the brush style alone; the colour is still set on the layer.
  const FillCase fills[] = {{0, Qt::SolidPattern}, {1, Qt::NoBrush}};
  for (const FillCase& c : fills) {
    const auto fill = MakeSimpleSymbol(SymbolFill, 255, 99, c.style);
    const auto* layer = dynamic_cast<QgsSimpleFillSymbolLayer*>(fill->symbolLayer(0));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->brushStyle(), c.brush) << c.style;
    EXPECT_EQ(layer->color(), red);
  }
  EXPECT_TRUE(ui.messages.isEmpty());

  // No colour given: the symbol keeps its default colour.
  const QColor defaultLine = QgsSimpleLineSymbolLayer().color();
  EXPECT_EQ(MakeSimpleSymbol(SymbolLine, -1, 1, 0)->symbolLayer(0)->color(), defaultLine);

  // A kind outside marker, line and fill is reported through the thrown message only, and nothing
  // reaches the user interface.
  EXPECT_EQ(test::MessageOf([] { MakeSimpleSymbol(4, 255, 1, 0); }), QStringLiteral("错误"));
  EXPECT_TRUE(ui.messages.isEmpty());
}

}  // namespace
}  // namespace tessaro
