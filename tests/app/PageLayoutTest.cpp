// Page-layout helpers and the clip-print page.
#include <qgscategorizedsymbolrenderer.h>
#include <qgsexpressioncontextutils.h>
#include <qgsfeatureiterator.h>
#include <qgsfillsymbol.h>
#include <qgsfillsymbollayer.h>
#include <qgslayertree.h>
#include <qgslayertreelayer.h>
#include <qgslayout.h>
#include <qgslayoutexporter.h>
#include <qgslayoutitemmap.h>
#include <qgslayoutitempicture.h>
#include <qgslinesymbol.h>
#include <qgsproject.h>
#include <qgssinglesymbolrenderer.h>
#include <qgsvectorlayer.h>

#include <QFile>

#include "app/PageFixtures.h"
#include "app/utClipLayout.h"
#include "app/utExporters.h"
#include "common/utError.h"
#include "gis/utAnnotation.h"

namespace tessaro::test {
namespace {

// A project in the frame's system with three layers, the middle one switched off.
std::unique_ptr<QgsProject> ThreeLayerProject() {
  auto project = std::make_unique<QgsProject>();
  // The system is set on the project as well as on the layers, so maps that take their system from
  // the project agree with the data.
  project->setCrs(QgsCoordinateReferenceSystem::fromEpsgId(2385));
  // The project takes ownership of each layer added, so nothing here deletes them.
  for (const char* name : {"roads", "hidden", "rivers"})
    project->addMapLayer(new QgsVectorLayer(QStringLiteral("LineString?crs=EPSG:2385"), QString::fromLatin1(name),
                                            QStringLiteral("memory")));
  // Visibility belongs to the layer's node in the tree and not to the layer, so the node is looked
  // up through the layer, which the project finds by its unique name.
  project->layerTreeRoot()
      ->findLayer(project->mapLayersByName(QStringLiteral("hidden")).front())
      ->setItemVisibilityChecked(false);
  return project;
}

// Joins the layer names in list order, so one string comparison checks which layers are present
// and their drawing order, and a failure prints both lists readably.
std::string Names(const QList<QgsMapLayer*>& layers) {
  QStringList names;
  for (QgsMapLayer* layer : layers) names << layer->name();
  return names.join(QLatin1Char(' ')).toStdString();
}

// Compares position and size separately, so a failure tells a shifted rectangle from a resized
// one. The tolerance is in the unit of the rectangles, page millimetres in the calls below.
void ExpectRect(const QRectF& actual, const QRectF& expected, double tolerance = 1e-6) {
  EXPECT_NEAR(actual.left(), expected.left(), tolerance);
  EXPECT_NEAR(actual.top(), expected.top(), tolerance);
  EXPECT_NEAR(actual.width(), expected.width(), tolerance);
  EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

TEST(CopyLayersToLayout, SharesTheVisibleLayersInDrawingOrderAndClips) {
  auto project = ThreeLayerProject();
  TPageLayout page(project.get(), 100, 100);
  QgsLayoutItemMap* focus = FindMapFrame(page.layout());
  ASSERT_NE(focus, nullptr);
  // A triangle covering half of its bounding square: its area is 500000 and the square's 1000000,
  // so clipping to the bounding box would fail the area check.
  const QgsGeometry clip = QgsGeometry::fromWkt(QStringLiteral("POLYGON((0 0, 1000 0, 0 1000, 0 0))"));
  CopyLayersToLayout(page.layout(), clip, project.get());
  // New layers go on top of the layer tree, so "rivers" draws over "roads".
  EXPECT_EQ(Names(focus->layers()), "rivers roads");
  // Compares pointers: the map shows the project's own layer object and not a clone, so the
  // project has to outlive the page.
  EXPECT_EQ(focus->layers().front(), project->mapLayersByName(QStringLiteral("rivers")).front());

  // The extent leaves 500 units around the triangle on each side, so the clipped extent is the
  // whole triangle and not a part cut off by the map's edge.
  SetMapVisibleExtent(*focus, QgsRectangle(-500, -500, 1500, 1500));
  ASSERT_TRUE(focus->itemClippingSettings()->isActive());
  const QgsGeometry clipped = focus->itemClippingSettings()->clippedMapExtent();
  EXPECT_NEAR(clipped.area(), clip.area(), 1e-3);
  EXPECT_TRUE(clipped.boundingBox().contains(QgsPointXY(999, 1)));

  // Without a project the list is emptied, so layers from an earlier call do not linger on the
  // map.
  CopyLayersToLayout(page.layout(), QgsGeometry(), nullptr);
  EXPECT_TRUE(focus->layers().isEmpty());
}

// Adding the outer map changes what FindMapFrame returns, so code that still needs the inner map
// must keep its pointer from before or look it up by id.
TEST(LayoutHelpers, OuterMapBecomesTheFocusAndCarriesTheNorthArrow) {
  TPageLayout page(nullptr, 160, 170);
  QgsLayoutItemMap* inner = FindMapFrame(page.layout());
  QgsLayoutItemMap* outer = AddOuterMapFrame(page.layout(), QRectF(0, 0, 160, 170));
  EXPECT_NE(outer, inner);
  EXPECT_EQ(FindMapFrame(page.layout()), outer);
  EXPECT_EQ(outer->id(), QStringLiteral("outer Map"));
  // A background would paint over whatever lies beneath the outer map, which covers the whole
  // page.
  EXPECT_FALSE(outer->hasBackground());
  ExpectRect(outer->mapRectToScene(outer->rect()), QRectF(0, 0, 160, 170));

  AddNorthArrow(*outer);
  auto* arrow = dynamic_cast<QgsLayoutItemPicture*>(page.layout().itemById(QStringLiteral("North Arrow")));
  ASSERT_NE(arrow, nullptr);
  EXPECT_TRUE(QFile::exists(arrow->picturePath())) << arrow->picturePath().toStdString();
  EXPECT_EQ(arrow->linkedMap(), outer);
  // The page's lower-left corner; layout y grows downwards.
  ExpectRect(arrow->mapRectToScene(arrow->rect()), QRectF(0, 160, 10, 10));
}

// The first round reads a context before the custom variable exists and then sets it; the second
// has to see 7. A context built once and reused would fail the second round.
TEST(PageLayout, ExpressionContextsCarryTheGlobalVariablesAsTheyChange) {
  TPageLayout page(nullptr, 100, 100);
  QgsLayoutItemMap* map = FindMapFrame(page.layout());
  // globalScope() hands over a new scope that the caller owns. Its values depend on the machine
  // and user, so they serve as the expectation in place of constants.
  const std::unique_ptr<QgsExpressionContextScope> global(QgsExpressionContextUtils::globalScope());
  const QString name = QStringLiteral("tessaro_page_test");
  for (int round = 0; round < 2; ++round) {
    const QgsExpressionContext context = map->createExpressionContext();
    for (const char* variable : {"qgis_version", "qgis_locale", "user_account_name"})
      EXPECT_EQ(context.variable(QString::fromLatin1(variable)), global->variable(QString::fromLatin1(variable)))
          << variable;
    EXPECT_EQ(context.variable(QStringLiteral("layout_pagewidth")).toDouble(), 100);
    // A custom variable set after the first context is in the next one, and gone once removed.
    EXPECT_EQ(context.variable(name), round == 0 ? QVariant() : QVariant(7));
    if (round == 0) QgsExpressionContextUtils::setGlobalVariable(name, 7);
  }
  // Custom global variables are kept in the user's QGIS settings. Left behind, this one would
  // break the first round of the next run, which expects it to be unset.
  QgsExpressionContextUtils::removeGlobalVariable(name);
  EXPECT_FALSE(map->createExpressionContext().hasVariable(name));
}

// A page's maps are placed without building expression contexts nobody reads; one that has data-defined
// properties gets them evaluated with its own variables, and every map's context is whole for drawing.
TEST(PageLayout, PlacingAMapKeepsItsDataDefinedPropertiesAndItsContext) {
  TPageLayout page(nullptr, 200, 200);
  QgsLayoutItemMap* map = FindMapFrame(page.layout());
  map->setCrs(QgsCoordinateReferenceSystem::fromEpsgId(2385));
  // The item is placed before its extent is set, because the scale follows from both: 1000 m
  // across 100 mm is 1:10000.
  PlaceMapItem(*map, QRectF(10, 20, 100, 80));
  SetMapVisibleExtent(*map, QgsRectangle(0, 0, 1000, 800));
  ExpectRect(map->mapRectToScene(map->rect()), QRectF(10, 20, 100, 80));
  EXPECT_NEAR(map->scale(), 10000, 1e-3);
  const QgsExpressionContext plain = map->createExpressionContext();
  EXPECT_EQ(plain.variable(QStringLiteral("map_crs")).toString(), QStringLiteral("EPSG:2385"));
  EXPECT_FALSE(plain.variable(QStringLiteral("map_crs_projection")).toString().isEmpty());

  // The values come from the map's own variables: an empty context would give the fallbacks.
  map->dataDefinedProperties().setProperty(QgsLayoutObject::PositionX,
                                           QgsProperty::fromExpression(QStringLiteral("if(@map_id = 'Map', 30, 0)")));
  map->dataDefinedProperties().setProperty(
      QgsLayoutObject::MapScale, QgsProperty::fromExpression(QStringLiteral("if(@map_id = 'Map', 20000, 1)")));
  // The same calls as before, now overruled by the properties: the left edge goes to 30 instead of
  // 10 and the scale to 20000 instead of 10000. An unresolved @map_id would give 0 and 1.
  PlaceMapItem(*map, QRectF(10, 20, 100, 80));
  SetMapVisibleExtent(*map, QgsRectangle(0, 0, 1000, 800));
  EXPECT_NEAR(map->mapRectToScene(map->rect()).left(), 30, 1e-6);
  EXPECT_NEAR(map->scale(), 20000, 1e-3);
}

// Each drawing of a page's map evaluates its symbols with the map as it is then, not as it was drawn before.
TEST(PageLayout, EachDrawingOfAMapSeesItsCurrentVariables) {
  // Declared before the page, so that it is destroyed after the page that draws its layer.
  QgsProject project;
  project.setCrs(QgsCoordinateReferenceSystem::fromEpsgId(2385));
  auto* layer =
      new QgsVectorLayer(QStringLiteral("Polygon?crs=EPSG:2385"), QStringLiteral("ground"), QStringLiteral("memory"));
  QgsFeature ground;
  // A square of 200 km around the origin covers the middle of the map at both scales, so the pixel
  // read below is ground colour.
  ground.setGeometry(QgsGeometry::fromRect(QgsRectangle(-1e5, -1e5, 1e5, 1e5)));
  layer->dataProvider()->addFeature(ground);
  // No outline, so the fill colour alone decides what is drawn.
  QgsFillSymbol* symbol = QgsFillSymbol::createSimple({{QStringLiteral("outline_style"), QStringLiteral("no")}});
  symbol->symbolLayer(0)->setDataDefinedProperty(
      QgsSymbolLayer::PropertyFillColor,
      QgsProperty::fromExpression(QStringLiteral("if(@map_scale > 15000, '255,0,0', '0,0,255')")));
  layer->setRenderer(new QgsSingleSymbolRenderer(symbol));
  project.addMapLayer(layer);

  TPageLayout page(&project, 100, 100);
  QgsLayoutItemMap* map = FindMapFrame(page.layout());
  CopyLayersToLayout(page.layout(), QgsGeometry(), &project);
  // Draws the map at 1:scale and returns its middle pixel. On a map 100 mm wide, scale / 10 metres
  // give that scale: 10000 gives 1000 m across 0.1 m. The expression switches at 15000, between
  // the two scales used.
  const auto centre = [&](double scale) {
    SetMapVisibleExtent(*map, QgsRectangle(0, 0, scale / 10, scale / 10));
    const QImage image = QgsLayoutExporter(&page.layout()).renderPageToImage(0, QSize(50, 50));
    return QColor(image.pixel(25, 25));
  };
  EXPECT_EQ(centre(10000), QColor(0, 0, 255));
  EXPECT_EQ(centre(20000), QColor(255, 0, 0));
  // Going back to the first scale shows that the red drawing left nothing behind in the symbol.
  EXPECT_EQ(centre(10000), QColor(0, 0, 255));
}

// Gives these tests a suite of their own on top of the GeoPackage that the base class writes once.
// They take the frame stored there as "cuttemp".
class ClipLayout : public DemoFrameFixture {};

TEST_F(ClipLayout, PageSizesFollowTheAreaAtOneToTenThousand) {
  struct Case {
    const char* wkt;
    double pageWidth, pageHeight;
    QRectF mapArea;
    QSize pixels;
  };
  // A radius of 10 m gives a bounding box 20 m wide, which is 2 mm on the page at 1:10000, far
  // smaller than the frame around it.
  const QgsGeometry disc = QgsGeometry::fromPointXY(QgsPointXY(500500, 3500300)).buffer(10, 64);
  // The frame is the demo frame, 1000 m × 600 m: around the disc the page grows to hold it, its outer
  // band and its title kClipFrameMargin inside the page's west and north edges.
  const double titleTop = 76.168449;
  // The rectangle of 1000 m x 500 m becomes 100 mm x 50 mm, with 30 mm left and right and 60 mm
  // above and below: 160 x 170. For the disc the width is 63 + 2 + 63 = 128. Pixels are counted at
  // 96 dpi and cut to whole numbers: 160 / 25.4 x 96 = 604.7 gives 604.
  const Case cases[] = {
      {"POLYGON((500000 3500000, 501000 3500000, 501000 3500500, 500000 3500500, 500000 3500000))", 160, 170,
       QRectF(30, 60, 100, 50), QSize(604, 642)},
      {nullptr, 128, titleTop + 2 + 60, QRectF(63, titleTop, 2, 2), QSize(483, 522)},
  };
  auto project = ThreeLayerProject();
  TempFolder folder;
  for (const Case& c : cases) {
    const QgsGeometry area = c.wkt ? QgsGeometry::fromWkt(QString::fromLatin1(c.wkt)) : disc;
    auto page = BuildClipLayout(area, project.get(), Open(), QStringLiteral("cuttemp"));
    QgsLayout& layout = page->layout();
    const QSizeF size = PageSize(layout);
    EXPECT_NEAR(size.width(), c.pageWidth, 1e-6);
    EXPECT_NEAR(size.height(), c.pageHeight, 1e-6);

    QgsLayoutItemMap* outer = FindMapFrame(layout);
    ASSERT_EQ(outer->id(), QStringLiteral("outer Map"));
    // FindMapFrame now answers with the outer map, so the inner one is fetched by its id.
    auto* inner = dynamic_cast<QgsLayoutItemMap*>(layout.itemById(QStringLiteral("Map")));
    ASSERT_NE(inner, nullptr);
    ExpectRect(inner->mapRectToScene(inner->rect()), c.mapArea);
    EXPECT_NEAR(inner->scale(), 10000, 1e-3);
    EXPECT_NEAR(outer->scale(), 10000, 1e-3);
    const QgsRectangle e = area.boundingBox();
    // One page millimetre is 10 m, so the outer map starts as far west of the area as the inner
    // map lies from the page's left edge: 500000 - 10 x 30 = 499700 in the first case. This keeps
    // both maps in register on the ground.
    EXPECT_NEAR(outer->extent().xMinimum(), e.xMinimum() - 10 * c.mapArea.left(), 1e-3);
    EXPECT_NEAR(outer->extent().yMaximum(), e.yMaximum() + 10 * c.mapArea.top(), 1e-3);
    EXPECT_EQ(Names(inner->layers()), "rivers roads");
    EXPECT_TRUE(inner->itemClippingSettings()->isActive());

    // Both cases export to the same name, so the size is read before the next export overwrites
    // it.
    const QString file = folder.file(QStringLiteral("clip.png"));
    ExportMapFrameView(layout, file);
    EXPECT_EQ(QImage(file).size(), c.pixels);
  }
}

TEST_F(ClipLayout, OuterMapDrawsTheFrameClassesWithTheLineFileSymbols) {
  // No project is passed, so the layers checked here come from the frame in the workspace. The
  // area is the full 1000 m x 600 m of the demo frame.
  auto page = BuildClipLayout(QgsGeometry::fromRect(QgsRectangle(500000, 3500000, 501000, 3500600)), nullptr, Open(),
                              QStringLiteral("cuttemp"));
  QgsLayoutItemMap* outer = FindMapFrame(page->layout());
  const QList<QgsMapLayer*> layers = outer->layers();
  ASSERT_EQ(layers.size(), 3);
  // The list runs from top to bottom: texts over lines over polygons. A layer of another kind
  // would give null and stop at the assertion.
  auto* texts = qobject_cast<QgsVectorLayer*>(layers[0]);
  auto* lines = qobject_cast<QgsVectorLayer*>(layers[1]);
  auto* polygons = qobject_cast<QgsVectorLayer*>(layers[2]);
  ASSERT_TRUE(texts && lines && polygons);
  EXPECT_TRUE(lines->isValid());
  EXPECT_GT(lines->featureCount(), 20);
  EXPECT_EQ(lines->geometryType(), QgsWkbTypes::LineGeometry);
  EXPECT_EQ(polygons->geometryType(), QgsWkbTypes::PolygonGeometry);
  EXPECT_TRUE(texts->labelsEnabled());

  // The line symbols come from line.lyr: by ID, the outer neatline 1 mm, all other lines 0.1 mm.
  struct Width {
    int id;
    double mm;
  };
  auto* renderer = dynamic_cast<QgsCategorizedSymbolRenderer*>(lines->renderer());
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(renderer->classAttribute(), QStringLiteral("ID"));
  for (const Width& w : {Width{0, 0.1}, Width{1, 0.1}, Width{2, 1.0}, Width{3, 0.1}}) {
    // The index is -1 when no category has the value, so it is checked before it is used to
    // subscript the list.
    const int index = renderer->categoryIndexForValue(w.id);
    ASSERT_GE(index, 0) << w.id;
    auto* symbol = dynamic_cast<QgsLineSymbol*>(renderer->categories()[index].symbol());
    ASSERT_NE(symbol, nullptr);
    EXPECT_NEAR(symbol->width(), w.mm, 1e-9) << w.id;
    EXPECT_EQ(symbol->color(), QColor(Qt::black)) << w.id;
  }
  EXPECT_NE(dynamic_cast<QgsCategorizedSymbolRenderer*>(polygons->renderer()), nullptr);
}

// A clip print of small rectangles with the settings of a fresh installation: its 50 pt title and
// the marginal texts are wider than the page the map area alone gives, and the page grows to hold
// every text's ink (measured with the font's metrics, not as the layout measures it), none under the
// north arrow in its lower-left corner.
TEST(ClipLayoutTexts, ThePageHoldsEveryTextOfTheFrame) {
  // At 1:10000 these sides are 10 mm and 30 mm of map, both too narrow for the title.
  // QString::number keeps six significant digits, so the sizes must be multiples of ten: 3300100
  // passes as 3.3001e+06 unchanged, while 3300123 would be rounded.
  for (const int size : {100, 300}) {
    SCOPED_TRACE(size);
    TempFolder folder;
    const QString gpkg = folder.file(QStringLiteral("clip.gpkg"));
    const QgsRectangle area(500000, 3300000, 500000 + size, 3300000 + size);
    QString errors;
    ASSERT_EQ(
        RunTessaroCli({"frames", "--mode", "rect", "--rect", "500000", "3300000", QString::number(area.xMaximum()),
                       QString::number(area.yMaximum()), "--epsg", "2383", "--out", gpkg},
                      errors),
        0)
        << errors.toStdString();
    auto page = BuildClipLayout(QgsGeometry::fromRect(area), nullptr, OpenWorkspace(gpkg), QStringLiteral("cuttemp"));
    // The focus map here is the outer one, so its extent stands for the ground that the whole page
    // covers.
    const QgsRectangle shown = FindMapFrame(page->layout())->extent();
    const QSizeF pageSize = PageSize(page->layout());
    EXPECT_GT(pageSize.width(), size / 10.0 + 2 * kClipHorizontalMargin) << "the title is wider than the map area";

    // The texts are read straight from the output and not from the page's layers, so all those
    // written are measured, whatever the page shows.
    QgsVectorLayer texts(gpkg + QStringLiteral("|layername=a_cuttemp"), QStringLiteral("texts"), QStringLiteral("ogr"));
    ASSERT_TRUE(texts.isValid());
    QgsLayoutItem* arrow = page->layout().itemById(kNorthArrowName);
    ASSERT_TRUE(arrow);
    const QRectF arrowOnPage = arrow->sceneBoundingRect();
    int measured = 0;
    QgsFeature f;
    QgsFeatureIterator it = texts.getFeatures();
    while (it.nextFeature(f)) {
      TAnnotationText t;
      t.text = f.attribute(AnnotationField::TextString).toString();
      // A blank text has no ink to measure.
      if (t.text.trimmed().isEmpty()) continue;
      t.font = QFont(f.attribute(AnnotationField::FontName).toString());
      // Points become paper millimetres, then ground metres through the reference scale: 50 pt is
      // 17.64 mm, and at 1:10000 that is 176.4 m. Size and anchor are then both in map units.
      t.size = f.attribute(AnnotationField::FontSize).toDouble() * 0.352778 *
               f.attribute(AnnotationField::ReferenceScale).toDouble() / 1000;
      t.vertical = f.attribute(AnnotationField::VerticalAlignment).toInt();
      t.horizontal = f.attribute(AnnotationField::HorizontalAlignment).toInt();
      t.angle = f.attribute(AnnotationField::Angle).toDouble();
      t.anchor = f.geometry().asPoint().toQPointF();
      for (const QPolygonF& box : AnnotationInkBoxes(t)) {
        // Map y grows upwards, so top() of this rectangle is its southern edge and bottom() its
        // northern one. That is why bottom() gives the upper edge when the box is turned into page
        // coordinates.
        const QRectF ink = box.boundingRect();
        EXPECT_TRUE(shown.contains(QgsRectangle(ink.left(), ink.top(), ink.right(), ink.bottom())))
            << t.text.toStdString() << " runs off the page";
        // Map metres to page millimetres at 1:10000.
        const QRectF inkOnPage(QPointF((ink.left() - shown.xMinimum()) / 10, (shown.yMaximum() - ink.bottom()) / 10),
                               QPointF((ink.right() - shown.xMinimum()) / 10, (shown.yMaximum() - ink.top()) / 10));
        EXPECT_FALSE(inkOnPage.intersects(arrowOnPage)) << t.text.toStdString() << " under the north arrow";
        ++measured;
      }
    }
    // Without this the checks in the loop would pass on an empty class. It counts ink boxes, and
    // one text may have several.
    EXPECT_GT(measured, 10);
  }
}

// Both bad paths must end in a TessaroError that names the file. EXPECT_THROW would check the type
// but not the message, hence the try block; ADD_FAILURE is reached when nothing is thrown.
TEST_F(ClipLayout, AMissingOrUnreadableLineFileIsAnError) {
  TempFolder folder;
  const QString broken = folder.file(QStringLiteral("line.lyr"));
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a layer definition");
  // Closed before use, so that the unreadable content is on disk when the layer file is opened.
  file.close();
  const QgsGeometry area = QgsGeometry::fromRect(QgsRectangle(500000, 3500000, 501000, 3500600));
  for (const QString& path : {folder.file(QStringLiteral("missing.lyr")), broken}) {
    try {
      BuildClipLayout(area, nullptr, Open(), QStringLiteral("cuttemp"), path);
      ADD_FAILURE() << "no error for " << path.toStdString();
    } catch (const TessaroError& e) {
      EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
    }
  }
}

}  // namespace
}  // namespace tessaro::test
