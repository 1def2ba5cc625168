// Rendered frame pages against committed reference images, the multi-page PDF, the map under the
// frame and the render command.
#include <cpl_error.h>
#include <gdal_utils.h>
#include <ogr_api.h>
#include <qgsfillsymbol.h>
#include <qgslayout.h>
#include <qgslayoutitemmap.h>
#include <qgsproject.h>
#include <qgssinglesymbolrenderer.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorfilewriter.h>
#include <qgsvectorlayer.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include "app/PageFixtures.h"
#include "app/utClipLayout.h"
#include "app/utExporters.h"
#include "app/utFramePage.h"
#include "gis/utGISRuntime.h"
#include "support/ReferenceImage.h"

namespace tessaro::test {
namespace {

// Compares \a rendered with tests/data/app/<name>.png.
void ExpectLikeReference(const QString& name, const QString& rendered, int mismatches) {
  // The tolerance of 24 is shared by all reference pages here; the caller decides through the last
  // argument how many mismatches its page may have.
  ExpectLikeReferenceImage(TestDataFolder() + QStringLiteral("/app/") + name + QStringLiteral(".png"), rendered, 24,
                           mismatches);
}

// Page millimetres of a map point on the outer map.
QPointF PageOf(QgsLayoutItemMap& map, const QgsPointXY& point) {
  // A linear map from the extent to the item's rectangle on the page, so it holds for an unrotated
  // map with a non-empty extent. Northings grow upwards and page y downwards, hence the distance
  // from yMaximum. With 1200 m of extent over 120 mm that start at 10 mm, a point 600 m from the
  // left edge lies at 10 + 600 / 1200 * 120 = 70 mm.
  const QgsRectangle e = map.extent();
  const QRectF r = map.mapRectToScene(map.rect());
  return QPointF(r.left() + (point.x() - e.xMinimum()) / e.width() * r.width(),
                 r.top() + (e.yMaximum() - point.y()) / e.height() * r.height());
}

// A red polygon layer covering the demo frame and more.
QgsVectorLayer* RedLand() {
  // The layer is returned without an owner: a caller hands it to a project with addMapLayer or
  // holds it in a unique_ptr.
  auto* fill =
      new QgsVectorLayer(QStringLiteral("Polygon?crs=EPSG:2385"), QStringLiteral("land"), QStringLiteral("memory"));
  QgsFeature feature;
  // A square of 3 km a side around the demo frame, whose inner neatline starts at 500000, 3500000.
  // Because it reaches past the frame on every side, red in the band or outside it shows that the
  // map was not clipped.
  feature.setGeometry(QgsGeometry::fromRect(QgsRectangle(499000, 3499000, 502000, 3502000)));
  fill->dataProvider()->addFeature(feature);
  // The layer takes ownership of the renderer. Without an outline the polygon is one plain colour,
  // which lets tests recognise it by its pixel values.
  fill->setRenderer(new QgsSingleSymbolRenderer(
      QgsFillSymbol::createSimple({{QStringLiteral("color"), QStringLiteral("255,0,0")},
                                   {QStringLiteral("outline_style"), QStringLiteral("no")}})));
  return fill;
}

// Gives the page tests a suite name of their own; Open() and sPath, the demo dataset they share,
// come from the base class.
class FramePage : public DemoFrameFixture {};

TEST_F(FramePage, RectangleFrameLooksLikeItsReference) {
  TempFolder folder;
  auto page = BuildFramePage(Open(), QStringLiteral("demo"));
  const QString file = folder.file(QStringLiteral("frame.png"));
  ExportMapFrameView(page->layout(), file);
  ExpectLikeReference(QStringLiteral("frame_page"), file, 400);
}

TEST_F(FramePage, EveryTextAlignmentLooksLikeItsReference) {
  TempFolder folder;
  auto page = BuildFramePage(Open(), QStringLiteral("demo"));
  // The map item belongs to the layout, so the reference is good while page lives. The region
  // below is given by its upper left and lower right map corners: PageOf turns northings over, so
  // the greater northing must come first for a rectangle of positive height. 700 m by 400 m of
  // ground are 70 by 40 mm at 1:10000.
  QgsLayoutItemMap& outer = *FindMapFrame(page->layout());
  // The nine texts and their crosshairs, shown as a zoomed window drawn into the whole page image.
  const QRectF region(PageOf(outer, QgsPointXY(500150, 3500560)), PageOf(outer, QgsPointXY(500850, 3500160)));
  const QString file = folder.file(QStringLiteral("alignments.png"));
  ExportWindowView(page->layout(), region, file);
  ExpectLikeReference(QStringLiteral("text_alignments"), file, 400);
}

TEST_F(FramePage, SizeFollowsTheScaleWithTenMillimetreMargins) {
  TempFolder folder;
  const QString gdb = folder.file(QStringLiteral("scales.gpkg"));
  // The same demo frame is written at twice the scale of the shared one, so the two pages differ
  // by the scale alone.
  WriteDemoFrameDataset(gdb, QStringLiteral("big"), 5000);
  const Workspace ws = OpenWorkspace(gdb);
  auto large = BuildFramePage(ws, QStringLiteral("big"));
  auto normal = BuildFramePage(Open(), QStringLiteral("demo"));
  // The frame's lines span 1180 m across (the texts lie inside that width): 118 mm at 1:10000 and
  // 236 mm at 1:5000, plus 10 mm on each side. Vertically the texts keep their paper size.
  EXPECT_NEAR(PageSize(normal->layout()).width(), 118 + 20, 1e-6);
  EXPECT_NEAR(PageSize(large->layout()).width(), 236 + 20, 1e-6);
  // A lower bound: 1070 m are 214 mm at 1:5000 and the margins add 20 mm, while texts beyond the
  // lines add a height that does not follow the scale.
  EXPECT_GT(PageSize(large->layout()).height(), 2 * 107 + 20);  // lines span 1070 m upwards
  EXPECT_NEAR(FindMapFrame(large->layout())->scale(), 5000, 1e-3);
}

TEST(FramePageGeographic, FrameInDegreesIsLaidOutAtItsScale) {
  // A 1:10000 sheet of 3'45" × 2'30" at 116° E, 40° N, written in Xian 1980 geographic coordinates.
  TempFolder folder;
  const Workspace ws = CreateWorkspace(folder.file(QStringLiteral("geo.gpkg")));
  const FeatureDataset dataset = CreateFeatureDataset(
      ws, QStringLiteral("ygeo"), MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(4610)));
  ASSERT_NE(dataset, nullptr);
  TFrameFields fields;
  FillFrameFields(fields, TFrameGeometryType::Polyline);
  const OutputClass lines = CreateFrameClass(dataset, QStringLiteral("L_geo"), fields);
  CreateAnnoClass(ws, QStringLiteral("a_geo"), dataset, nullptr, 10000);
  {
    // The cursor lives in this scope alone, so it is flushed and gone before Sync and before the
    // page is built from the same workspace.
    TInsertCursor cursor(lines);
    // 2.5 minutes are 2.5 / 60 degrees, so the sheet reaches from 39.9583 to 40 north and from 116
    // to 116.0625 east. The ring below repeats its first corner, which closes the frame line.
    const double w = 116, s = 40 - 2.5 / 60, e = 116 + 3.75 / 60, n = 40;
    const QgsPolylineXY ring = {{w, s}, {w, n}, {e, n}, {e, s}, {w, s}};
    ASSERT_TRUE(InsertLine(lines, cursor, QgsGeometry::fromPolylineXY(ring), TLineCode::Frame));
    ASSERT_TRUE(cursor.Flush());
  }
  ws->Sync();
  auto page = BuildFramePage(ws, QStringLiteral("geo"));
  // About 5337 m × 4630 m on the ground: 533.7 × 463.0 mm at 1:10000, plus the margins.
  const QSizeF size = PageSize(page->layout());
  // The expected figures are rounded ground lengths; one millimetre of tolerance is 10 m on the
  // ground at this scale.
  EXPECT_NEAR(size.width(), 533.7 + 20, 1.0);
  EXPECT_NEAR(size.height(), 463.0 + 20, 1.0);
  QgsLayoutItemMap* outer = FindMapFrame(page->layout());
  // The data are in degrees, but a scale is a ratio of lengths, so the page's map has to use a
  // plane system for the 1:10000 checked next.
  EXPECT_FALSE(outer->crs().isGeographic());
  EXPECT_NEAR(outer->scale(), 10000, 1e-3);
}

TEST(FramePageGeographic, PagesOfFramesReadIntoMemoryShareOnePlaneSystemAndLookTheSame) {
  // Two 1:10000 sheets of one row, west of their zones' meridians, with a text below the frame: read into
  // memory they are moved onto the meridian 0; on the file's own layers they keep their own meridian.
  TempFolder folder;
  const Workspace ws = CreateWorkspace(folder.file(QStringLiteral("geo.gpkg")));
  // The western edges lie 0.0625 degrees apart, which is the 3.75 minutes of a sheet's width: the
  // eastern edge of the first sheet is the western edge of the second.
  const double west[] = {116.375, 116.4375};
  for (int k = 0; k < 2; ++k) {
    const QString base = QStringLiteral("geo%1").arg(k);
    const FeatureDataset dataset = CreateFeatureDataset(
        ws, QStringLiteral("y") + base, MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(4610)));
    ASSERT_NE(dataset, nullptr);
    TFrameFields fields;
    FillFrameFields(fields, TFrameGeometryType::Polyline);
    const OutputClass lines = CreateFrameClass(dataset, QStringLiteral("L_") + base, fields);
    const OutputClass texts = CreateAnnoClass(ws, QStringLiteral("a_") + base, dataset, nullptr, 10000);
    TInsertCursor cursor(lines);
    TAnnoBatch batch(texts);
    // The text below is placed 0.002 degrees south of the frame, about 222 m or 22 mm on paper, so
    // the page has to grow beyond the lines to hold it. A shift between the two plane systems
    // would show in the text as well as in the lines.
    const double w = west[k], s = 40 - 2.5 / 60, e = w + 3.75 / 60, n = 40;
    const QgsPolylineXY ring = {{w, s}, {w, n}, {e, n}, {e, s}, {w, s}};
    ASSERT_TRUE(InsertLine(lines, cursor, QgsGeometry::fromPolylineXY(ring), TLineCode::Frame));
    InsertText(QStringLiteral("示范图幅"), TFontSpec(QStringLiteral("宋体"), 12), w + 0.01, s - 0.002, batch,
               TVerticalAlignment::Top, THorizontalAlignment::Left);
    // Lines and texts are written through separate buffers, and both must be ended before Sync;
    // the loop variables go out of scope with each sheet.
    ASSERT_TRUE(cursor.Flush());
    ASSERT_TRUE(batch.End());
  }
  ws->Sync();
  const TFrameSymbology symbology;
  QgsCoordinateReferenceSystem memorySystems[2];
  for (int k = 0; k < 2; ++k) {
    const QString base = QStringLiteral("geo%1").arg(k);
    const TFrameLayers memory = OpenFrameLayers(ws, base);
    // Guards the meaning of the comparison: if the layers were not read into memory, both pages
    // would be built from the same kind of layer and would agree without proving anything.
    ASSERT_EQ(memory.lines->providerType(), QStringLiteral("memory"));
    TFrameLayers onFile;
    onFile.lines = OpenClassLayer(ws, QStringLiteral("L_") + base);
    onFile.texts = OpenClassLayer(ws, QStringLiteral("a_") + base);
    ASSERT_TRUE(onFile.lines && onFile.texts);
    // These layers are opened one by one rather than through OpenFrameLayers, so their lines get
    // the frame symbology here; without it the images could differ for a reason other than the
    // plane system.
    symbology.StyleLines(*onFile.lines);
    const auto moved = BuildFramePage(memory, 10000, base);
    const auto kept = BuildFramePage(onFile, 10000, base);
    memorySystems[k] = FindMapFrame(moved->layout())->crs();
    // The two maps must use different systems while page size and picture agree, which is the
    // point of the test.
    EXPECT_NE(memorySystems[k], FindMapFrame(kept->layout())->crs());
    EXPECT_NEAR(PageSize(moved->layout()).width(), PageSize(kept->layout()).width(), 1e-6);
    EXPECT_NEAR(PageSize(moved->layout()).height(), PageSize(kept->layout()).height(), 1e-6);
    const QString movedPng = folder.file(QStringLiteral("moved.png")),
                  keptPng = folder.file(QStringLiteral("kept.png"));
    ExportMapFrameView(moved->layout(), movedPng);
    ExportMapFrameView(kept->layout(), keptPng);
    const QImage movedImage(movedPng), keptImage(keptPng);
    // Two images that failed to load are both null and compare equal, so a null image has to stop
    // the test before the comparison.
    ASSERT_FALSE(movedImage.isNull());
    EXPECT_EQ(movedImage, keptImage) << base.toStdString();
    // Two blank pages would be equal too, so dark pixels are counted. Every second pixel of every
    // second row is looked at, a quarter of the image, and more than 20 of them must be darker
    // than mid-grey.
    int dark = 0;  // the frame and the text are drawn
    for (int y = 0; y < movedImage.height(); y += 2)
      for (int x = 0; x < movedImage.width(); x += 2) dark += qGray(movedImage.pixel(x, y)) < 128;
    EXPECT_GT(dark, 20) << base.toStdString();
  }
  // Each pass left its system here: neighbouring sheets read into memory have to share one, so
  // that their pages can be drawn without a system for each.
  EXPECT_EQ(memorySystems[0], memorySystems[1]);
}

TEST_F(FramePage, MultiPagePdfKeepsEachPageSize) {
  TempFolder folder;
  const QString gdb = folder.file(QStringLiteral("scales.gpkg"));
  WriteDemoFrameDataset(gdb, QStringLiteral("big"), 5000);
  auto large = BuildFramePage(OpenWorkspace(gdb), QStringLiteral("big"));
  auto normal = BuildFramePage(Open(), QStringLiteral("demo"));
  const QString pdf = folder.file(QStringLiteral("pages.pdf"));
  // The order of the layouts is the order of the pages, and the first one also gives the
  // document's title, which is checked at the end.
  ExportLayoutsToPdf({&normal->layout(), &large->layout()}, pdf);
  const QString info = RunTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                           QStringLiteral("-l"), QStringLiteral("2"), pdf});
  // No output is taken as a missing tool. The export has run by then, so a failure in it is
  // reported even on a machine without poppler.
  if (info.isEmpty()) GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\b")))) << info.toStdString();
  // The sizes are in millimetres, pdfinfo prints points of 1/72 inch. The demo page of 138 mm is
  // 138 / 25.4 * 72 = 391.18 pt wide and the one at 1:5000, 256 mm, is 725.67 pt; a page rounded
  // to 391 pt would miss the tolerance of 0.01.
  const QSizeF expected[] = {PageSize(normal->layout()), PageSize(large->layout())};
  for (int i = 0; i < 2; ++i) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Page\\s+%1 size:\\s+([\\d.]+) x ([\\d.]+) pts").arg(i + 1)).match(info);
    ASSERT_TRUE(m.hasMatch()) << info.toStdString();
    // The page in millimetres, not rounded to whole points.
    EXPECT_NEAR(m.captured(1).toDouble(), expected[i].width() / 25.4 * 72, 0.01) << "page " << i + 1;
    EXPECT_NEAR(m.captured(2).toDouble(), expected[i].height() / 25.4 * 72, 0.01) << "page " << i + 1;
  }
  // The document is titled by the dataset of its first page.
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+ydemo\\n")))) << info.toStdString();
}

TEST_F(FramePage, InnerNeatlineAreaIsTheMapInsideTheBand) {
  const TFrameLayers frame = OpenFrameLayers(Open(), QStringLiteral("demo"));
  // The demo's inner neatline is 1000 m by 600 m. Area and box are both checked, as a missing cell
  // inside would leave the box as it is but lower the area.
  const QgsGeometry inner = InnerNeatlineArea(*frame.lines, frame.polygons.get());
  // Grid lines cut it into cells, band ticks and the diagram above lie outside it.
  EXPECT_NEAR(inner.area(), 1000.0 * 600.0, 1e-3);
  const QgsRectangle box = inner.boundingBox();
  EXPECT_NEAR(box.xMinimum(), 500000, 1e-6);
  EXPECT_NEAR(box.yMaximum(), 3500600, 1e-6);
}

// Line networks as WKT (ID 1 and 2 lines; ID 5 lines are no part of it) and the map area they leave.
TEST(InnerNeatlineArea, IsTheFacesOfTheNetworkClearOfTheFramesEdge) {
  // Each line carries the ID its feature gets, and the expected result is given as an area and a
  // box, so a face that is lost, added or shifted is noticed by one of them.
  struct TCase {
    const char* name;
    std::vector<std::pair<int, const char*>> lines;
    double area;
    double box[4];  //!< xmin, ymin, xmax, ymax
  };
  // The outer ring is 120 by 100 and the inner one 100 by 80, a band of 10 all round. The whole
  // frame would have an area of 12000, the map inside the band has 8000. In the last two rows no
  // ring is left in the network, and the expected area is the box around the lines, 0 to 100 by 0
  // to 80.
  const char* outer = "LINESTRING(-10 -10, 110 -10, 110 90, -10 90, -10 -10)";
  const char* inner = "LINESTRING(0 0, 100 0, 100 80, 0 80, 0 0)";
  const TCase cases[] = {
      {"band", {{2, outer}, {1, inner}}, 100 * 80, {0, 0, 100, 80}},
      // Grid lines from band to band and ticks across it cut faces that the area joins again.
      {"grid and ticks",
       {{2, outer},
        {1, inner},
        {1, "LINESTRING(50 -10, 50 90)"},
        {1, "LINESTRING(-10 40, 110 40)"},
        {1, "LINESTRING(0 0, -10 -10)"}},
       100 * 80,
       {0, 0, 100, 80}},
      // A diagram above, apart from the frame, is another part of the network.
      {"diagram apart",
       {{2, outer}, {1, inner}, {1, "LINESTRING(40 100, 60 100, 60 120, 40 120, 40 100)"}},
       100 * 80,
       {0, 0, 100, 80}},
      // Inner and outer neatline coincide: no band, the whole frame.
      {"no band", {{2, inner}, {1, inner}}, 100 * 80, {0, 0, 100, 80}},
      {"only other lines", {{5, inner}, {1, "LINESTRING(0 0, 100 80)"}}, 100 * 80, {0, 0, 100, 80}},
      {"no closed lines", {{1, "LINESTRING(0 0, 100 0)"}, {2, "LINESTRING(0 10, 100 80)"}}, 100 * 80, {0, 0, 100, 80}},
  };
  for (const TCase& c : cases) {
    // A fresh memory layer for each row, so no line of an earlier row takes part. ID is its one
    // field, hence attribute index 0.
    QgsVectorLayer lines(QStringLiteral("LineString?crs=EPSG:2385&field=ID:integer"), QStringLiteral("lines"),
                         QStringLiteral("memory"));
    QgsFeatureList features;
    for (const auto& [id, wkt] : c.lines) {
      QgsFeature feature(lines.fields());
      feature.setAttribute(0, id);
      feature.setGeometry(QgsGeometry::fromWkt(QString::fromLatin1(wkt)));
      features << feature;
    }
    lines.dataProvider()->addFeatures(features);
    // The provider was filled directly, past the layer, so the layer's extent is brought up to
    // date before the area is derived from it.
    lines.updateExtents();
    // No polygon layer is passed: the area has to come from the lines alone.
    const QgsGeometry area = InnerNeatlineArea(lines, nullptr);
    EXPECT_NEAR(area.area(), c.area, 1e-6) << c.name;
    const QgsRectangle box = area.boundingBox();
    const double corners[4] = {box.xMinimum(), box.yMinimum(), box.xMaximum(), box.yMaximum()};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(corners[i], c.box[i], 1e-9) << c.name << " " << i;
  }
}

TEST_F(FramePage, MapIsDrawnUnderTheFrameOnlyInsideTheInnerNeatline) {
  QgsProject project;
  project.setCrs(QgsCoordinateReferenceSystem::fromEpsgId(2385));
  // The project takes ownership of the layer. It is declared before the page and so outlives the
  // layout that draws from it.
  project.addMapLayer(RedLand());

  auto page = BuildFramePage(Open(), QStringLiteral("demo"), &project);
  TempFolder folder;
  const QString file = folder.file(QStringLiteral("map.png"));
  ExportMapFrameView(page->layout(), file);
  const QImage image(file);
  QgsLayoutItemMap& outer = *FindMapFrame(page->layout());
  // Goes from map to page millimetres and then to pixels at 96 per inch, cutting off the fraction:
  // 70 mm are 70 * 96 / 25.4 = 264.6, so pixel 264. The factor has to match the resolution at
  // which ExportMapFrameView writes the image.
  auto pixel = [&](double x, double y) {
    const QPointF mm = PageOf(outer, QgsPointXY(x, y));
    return image.pixel(int(mm.x() * 96 / 25.4), int(mm.y() * 96 / 25.4));
  };
  struct Probe {
    double x, y;
    bool red;
  };
  // The inner neatline runs from 500000 to 501000 and from 3500000 to 3500600. The point at 499960
  // is 40 m west of it, 4 mm on paper and within the band; the one at 499900 is beyond the band.
  // The two inside avoid grid lines and texts, whose dark pixels would not count as red.
  const Probe probes[] = {{500100, 3500100, true},
                          {500900, 3500500, true},  // inside
                          {499960, 3500300, false},
                          {500500, 3500640, false},   // in the band
                          {499900, 3500300, false}};  // outside the frame
  for (const Probe& p : probes) {
    const QRgb c = pixel(p.x, p.y);
    // White paper has full green and black lines have no red, so neither passes for the land's
    // colour; the margins leave room for blending at edges.
    EXPECT_EQ(qRed(c) > 200 && qGreen(c) < 60, p.red) << p.x << ", " << p.y;
  }
}

TEST_F(FramePage, ClipPrintPageLooksLikeItsReference) {
  QgsProject project;
  project.setCrs(QgsCoordinateReferenceSystem::fromEpsgId(2385));
  project.addMapLayer(RedLand());
  // The upper edge dips from 3500500 to 3500300 in the middle. A map cut to the bounding box
  // instead of the area itself would show red in that notch and differ from the reference.
  const QgsGeometry area = QgsGeometry::fromWkt(QStringLiteral(
      "POLYGON((500100 3500100, 500900 3500100, 500900 3500500, 500500 3500300, 500100 3500500, 500100 3500100))"));
  auto page = BuildClipLayout(area, &project, Open(), QStringLiteral("cuttemp"));
  TempFolder folder;
  const QString file = folder.file(QStringLiteral("clip.png"));
  ExportMapFrameView(page->layout(), file);
  // The map only inside the area, the frame over the whole page, the north arrow at the lower left.
  ExpectLikeReference(QStringLiteral("clip_page"), file, 400);
}

TEST_F(FramePage, RenderCommandWritesOnePdfPagePerDataset) {
  const QString cli = QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-cli");
  ASSERT_TRUE(QFile::exists(cli));
  TempFolder folder;
  const QString pdf = folder.file(QStringLiteral("all.pdf"));
  QProcess process;
  // One QProcess serves all runs of this test one after another: each is waited for and its output
  // read before the next start.
  process.start(cli, {QStringLiteral("render"), QStringLiteral("--gdb"), sPath, QStringLiteral("--all"),
                      QStringLiteral("--out"), pdf, QStringLiteral("--json")});
  ASSERT_TRUE(process.waitForFinished(60000));
  const QString jsonErrors = QString::fromUtf8(process.readAllStandardError());
  EXPECT_EQ(process.exitCode(), 0) << jsonErrors.toStdString();
  EXPECT_TRUE(jsonErrors.isEmpty()) << jsonErrors.toStdString();  // with --json nothing but JSON
  const QString out = QString::fromUtf8(process.readAllStandardOutput());
  EXPECT_TRUE(out.contains(QStringLiteral("\"base\":\"cuttemp\""))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("\"base\":\"demo\"")));
  EXPECT_TRUE(QFile::exists(pdf));

  // The report also names what was written, not just the datasets.
  EXPECT_TRUE(out.contains(QStringLiteral("\"out\":")));

  // Progress on stderr, unless -q asks for quiet.
  for (const bool quiet : {false, true}) {
    // The run goes without --json this time, since with it stderr must stay empty. The loud run
    // comes first and shows that the progress text does appear, which gives its absence under -q a
    // meaning.
    QStringList args = {QStringLiteral("render"), QStringLiteral("--gdb"), sPath,
                        QStringLiteral("--all"),  QStringLiteral("--out"), pdf};
    if (quiet) args << QStringLiteral("-q");
    process.start(cli, args);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(errors.contains(QStringLiteral("生成页面")), !quiet) << errors.toStdString();
  }

  // Status 2 is expected for a wrong command line and 1 for a run that was understood but failed.
  struct Failure {
    QStringList args;
    int status;
    QString message;  // part of stderr
  };
  // The folder is never created. It is used for a PDF of all datasets and for a picture of one, as
  // both kinds of output have to report the missing folder.
  const QString missingFolder = folder.file(QStringLiteral("no/such/folder"));
  const Failure failures[] = {
      {{QStringLiteral("--gdb"), sPath, QStringLiteral("--out"), pdf}, 2, QStringLiteral("--base")},  // none chosen
      {{QStringLiteral("--gdb"), sPath, QStringLiteral("--base"), QStringLiteral("nosuch"), QStringLiteral("--out"),
        pdf},
       1,
       QStringLiteral("ynosuch")},
      {{QStringLiteral("--gdb"), sPath, QStringLiteral("--base"), QStringLiteral("demo"), QStringLiteral("--out"),
        folder.file(QStringLiteral("page.jpeg"))},
       1,
       QStringLiteral(".JPEG错误的文件类型 (可用: .pdf .png .jpg .bmp .tif .gif .emf)")},
      // Unwritable outputs name the cause, not a library's debug text.
      {{QStringLiteral("--gdb"), sPath, QStringLiteral("--all"), QStringLiteral("--out"), missingFolder + "/all.pdf"},
       1,
       QStringLiteral("文件夹%1不存在").arg(missingFolder)},
      {{QStringLiteral("--gdb"), sPath, QStringLiteral("--base"), QStringLiteral("demo"), QStringLiteral("--out"),
        missingFolder + "/page.png"},
       1,
       QStringLiteral("文件夹%1不存在").arg(missingFolder)},
  };
  // Each row is checked for its status, for its own message and for the absence of Qt's painter
  // warnings, which appear when drawing starts on a device that could not be opened.
  for (const Failure& f : failures) {
    process.start(cli, QStringList{QStringLiteral("render")} + f.args);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), f.status) << f.args.join(' ').toStdString();
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(errors.contains(f.message)) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("QPainter"))) << errors.toStdString();
  }
  // A refused file type must leave no empty file behind.
  EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("page.jpeg"))));
}

TEST_F(FramePage, CommandsReadACopyMadeByOgr2ogr) {
  const QString ogr2ogr = QStandardPaths::findExecutable(QStringLiteral("ogr2ogr"));
  if (ogr2ogr.isEmpty()) GTEST_SKIP() << "ogr2ogr (gdal-bin) is not installed";
  const QString cli = QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-cli");
  TempFolder folder;
  const QString copy = folder.file(QStringLiteral("copy.gpkg"));
  QProcess process;
  process.start(ogr2ogr, {QStringLiteral("-f"), QStringLiteral("GPKG"), copy, sPath});
  ASSERT_TRUE(process.waitForFinished(60000));
  ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  // The order matters: after the loop the process still holds the standard output of the last run,
  // which is not read inside the loop. The project command with --json therefore has to stay last
  // for the final check to find its dataset list.
  const QStringList runs[] = {
      {QStringLiteral("render"), QStringLiteral("--gdb"), copy, QStringLiteral("--all"), QStringLiteral("--out"),
       folder.file(QStringLiteral("copy.pdf"))},
      {QStringLiteral("project"), QStringLiteral("--gdb"), copy, QStringLiteral("--out"),
       folder.file(QStringLiteral("copy.qgz")), QStringLiteral("--json")},
  };
  for (const QStringList& args : runs) {
    process.start(cli, args);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << args.join(' ').toStdString() << process.readAllStandardError().toStdString();
    // The value behind --out is the file this run had to write.
    EXPECT_TRUE(QFile::exists(args.value(args.indexOf(QStringLiteral("--out")) + 1))) << args.join(' ').toStdString();
  }
  EXPECT_TRUE(QString::fromUtf8(process.readAllStandardOutput()).contains(QStringLiteral("\"dataset\":\"ydemo\"")));
}

}  // namespace
}  // namespace tessaro::test

namespace tessaro::test {
namespace {

// What a run of the command line tool left. The status stays -1 when the process did not end by
// itself, so it cannot be mistaken for one of the tool's exit codes.
struct TCliRun {
  int status = -1;
  QString out;
  QString err;
};

TCliRun RunCli(const QStringList& args) {
  QProcess process;
  process.start(QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-cli"), args);
  TCliRun run;
  // After two minutes the run counts as hung: the result keeps status -1 and empty texts, and the
  // QProcess destructor kills the process.
  if (!process.waitForFinished(120000)) return run;
  // Qt defines the exit code for a normal exit; after a crash it has no meaning and -1 is
  // reported.
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

// A file that is missing or cannot be opened reads as empty, the same as an empty file. Tests that
// compare with an old document use non-empty content, so a lost file does not pass as a kept one.
QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

//! The pages of \a pdf drawn at a low resolution, one PNG file's bytes per page.
QList<QByteArray> RenderedPages(const QString& pdf, const QString& folder) {
  // pdftoppm pads the page numbers to one width, page-01 to page-42 for 42 pages, so sorting by
  // name is sorting by page.
  QProcess process;
  process.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-png"), pdf,
                                             folder + QStringLiteral("/page")});
  QList<QByteArray> pages;
  // An empty list stands for a failed or hung drawing. Callers check the number of pages before
  // they compare two lists, as two empty ones would be equal.
  if (!process.waitForFinished(60000) || process.exitCode() != 0) return pages;
  QDir dir(folder);
  for (const QString& name : dir.entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name)) {
    pages << Contents(dir.filePath(name));
    // Each picture is removed once read, because the next document is drawn into the same folder
    // and left-over pages would be counted as its own.
    dir.remove(name);
  }
  return pages;
}

//! The font programs \a pdf embeds: the distinct objects its font descriptors name.
int FontPrograms(const QString& pdf) {
  // Works on the raw bytes of the file, so it finds font descriptors that are not inside
  // compressed streams. "/FontFile2 17 0 R" gives 17; several descriptors that name object 17
  // count once, since the numbers go into a set.
  static const QRegularExpression program(QStringLiteral("/FontFile[23]?\\s+(\\d+)\\s+0\\s+R"));
  const QByteArray bytes = Contents(pdf);
  // Latin-1 makes one character of each byte, and the explicit size carries the conversion past
  // zero bytes in binary streams.
  const QString text = QString::fromLatin1(bytes.constData(), bytes.size());
  QSet<QString> objects;
  for (auto it = program.globalMatch(text); it.hasNext();) objects << it.next().captured(1);
  return objects.size();
}

//! Every staged file left in \a folder (hidden ".….partial-…" names).
QStringList StagedLeftovers(const QString& folder) {
  // The names start with a dot, so they are listed only with QDir::Hidden. Subfolders are not
  // searched: a caller asks for each folder by itself.
  return QDir(folder).entryList({QStringLiteral(".*partial*")}, QDir::Files | QDir::Hidden);
}

// A project handed to render may hold layers of the provider plugins (databases, web services, text files):
// here a polygon of a CSV file, read by the delimited-text provider, drawn red inside the frame.
TEST_F(FramePage, RenderCommandDrawsTheLayersOfAProjectFromAnyProvider) {
  TempFolder folder;
  const QString csv = folder.file(QStringLiteral("land.csv"));
  ASSERT_TRUE(WriteTestFile(
      csv, "id;wkt\n1;POLYGON((499000 3499000,502000 3499000,502000 3502000,499000 3502000,499000 3499000))\n"));
  QgsProject project;
  project.setCrs(QgsCoordinateReferenceSystem::fromEpsgId(2385));
  // The provider reads its options from the URL's query: a semicolon as delimiter, because the WKT
  // itself contains commas, and the wkt column as geometry.
  const QString source =
      QStringLiteral("file://%1?type=csv&delimiter=;&wktField=wkt&geomType=polygon&crs=EPSG:2385").arg(csv);
  auto* land = new QgsVectorLayer(source, QStringLiteral("land"), QStringLiteral("delimitedtext"));
  ASSERT_TRUE(land->isValid());
  land->setRenderer(RedLand()->renderer()->clone());
  project.addMapLayer(land);
  const QString map = folder.file(QStringLiteral("map.qgz"));
  ASSERT_TRUE(project.write(map));

  const QString png = folder.file(QStringLiteral("page.png"));
  const TCliRun run = RunCli({QStringLiteral("render"), QStringLiteral("--gdb"), sPath, QStringLiteral("--base"),
                              QStringLiteral("demo"), QStringLiteral("--map"), map, QStringLiteral("--out"), png});
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  const QImage page(png);
  ASSERT_FALSE(page.isNull());
  // The inner neatline covers 100 by 60 mm of the page. A tenth of the page's pixels is well below
  // that and leaves room for grid lines and texts, yet is out of reach if the layer was not drawn.
  int red = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      const QRgb c = page.pixel(x, y);
      red += qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
    }
  EXPECT_GT(red, page.width() * page.height() / 10);
}

// Frames at three scales, pages of three sizes: enough pages that render starts worker processes.
class RenderCommand : public ::testing::Test {
 protected:
  // A multiple of three, so each of the three scales below gets 14 datasets.
  static constexpr int kPages = 42;
  // Two digits with a leading zero, p00 to p41, keep the order by name the same as the order by
  // index; without the zero p10 would come before p2. Tests rely on this when they turn page
  // numbers into datasets: page 8 is Base(7), p07.
  static QString Base(int i) { return QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')); }

  // Writing 42 datasets is slow, so it is done once for the suite. The tests share the file and
  // must leave it as it is; one that needs a damaged dataset works on a copy.
  static void SetUpTestSuite() {
    sFolder = std::make_unique<TempFolder>();
    sGdb = sFolder->file(QStringLiteral("pages.gpkg"));
    const double scales[] = {10000, 5000, 25000};
    // The scales take turns, so neighbouring pages have different sizes and a swap of two
    // neighbours shows in the list of page sizes.
    for (int i = 0; i < kPages; ++i) WriteDemoFrameDataset(sGdb, Base(i), scales[i % 3]);
  }
  // The folder is released when the suite ends rather than at the destruction of statics; sGdb
  // names no usable file after that.
  static void TearDownTestSuite() { sFolder.reset(); }

  static inline std::unique_ptr<TempFolder> sFolder;
  static inline QString sGdb;
};

TEST_F(RenderCommand, WorkerProcessesWriteTheDocumentOfOneProcess) {
  if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
    GTEST_SKIP() << "poppler-utils is not installed";
  TempFolder folder;
  // Index 0 holds the results of one process, index 1 those of the run with four jobs; below, the
  // first is checked against fixed expectations and the second against the first.
  QString info[2], text[2];
  int fontPrograms[2] = {0, 0};
  QList<QByteArray> pixels[2];
  const char* jobs[2] = {"1", "4"};
  for (int i = 0; i < 2; ++i) {
    const QString pdf = folder.file(QStringLiteral("jobs%1.pdf").arg(jobs[i]));
    const TCliRun run = RunCli({QStringLiteral("render"), QStringLiteral("--gdb"), sGdb, QStringLiteral("--all"),
                                QStringLiteral("--jobs"), QString::fromLatin1(jobs[i]), QStringLiteral("--out"), pdf,
                                QStringLiteral("--json")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // One report entry per page, also when the pages were drawn by several processes.
    EXPECT_EQ(run.out.count(QStringLiteral("\"base\":")), kPages) << run.out.toStdString();
    info[i] = RunTool(QStringLiteral("pdfinfo"),
                      {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QString::number(kPages), pdf});
    // The page pictures are compared, not the files: the bytes of two PDFs may differ where their
    // pages look the same.
    pixels[i] = RenderedPages(pdf, folder.path());
    text[i] = RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    fontPrograms[i] = FontPrograms(pdf);
  }
  // Picks the line with the number of pages and the numbered size lines, which gives 42 + 1 = 43
  // matches. The rest of pdfinfo's output, such as dates and the file size, may differ between the
  // runs and is left out.
  const QRegularExpression sizes(QStringLiteral("(Pages|Page\\s+\\d+ size):.*"));
  QStringList pageSizes[2];
  for (int i = 0; i < 2; ++i)
    for (auto it = sizes.globalMatch(info[i]); it.hasNext();) pageSizes[i] << it.next().captured(0);
  EXPECT_EQ(pageSizes[0].size(), kPages + 1) << info[0].toStdString();
  EXPECT_EQ(pageSizes[0], pageSizes[1]);
  // Checked before the comparison, since two failed drawings would give two equal empty lists.
  ASSERT_EQ(pixels[0].size(), kPages);
  EXPECT_EQ(pixels[0], pixels[1]);
  // pdftotext ends each page with a form feed, so their number is the number of pages with a text
  // result.
  EXPECT_EQ(text[0].count(QLatin1Char('\f')), kPages);
  EXPECT_EQ(text[0], text[1]);
  EXPECT_TRUE(text[0].contains(QStringLiteral("示范图幅"))) << text[0].left(300).toStdString();
  // U+2E80 to U+2FDF covers the supplement and the Kangxi radicals. They look like the ideographs
  // in print, so the picture comparison cannot notice them, but a search for the ideograph would
  // miss them.
  for (const QChar c : text[0])  // ideographs, not the radicals drawn with their glyphs
    EXPECT_FALSE(c.unicode() >= 0x2E80 && c.unicode() <= 0x2FDF) << QString(c).toStdString();
  // Each part embedded its own subset of each font: the joined document holds one program of each.
  EXPECT_GE(fontPrograms[0], 1);
  EXPECT_EQ(fontPrograms[1], fontPrograms[0]);
  EXPECT_TRUE(StagedLeftovers(folder.path()).isEmpty()) << StagedLeftovers(folder.path()).join(' ').toStdString();
}

// RedLand's polygon as a GeoPackage at \a path.
bool WriteRedLandGeoPackage(const QString& path) {
  // The layer goes into no project here, so the unique_ptr is what deletes it.
  std::unique_ptr<QgsVectorLayer> memory(RedLand());
  QgsVectorFileWriter::SaveVectorOptions options;
  options.driverName = QStringLiteral("GPKG");
  return QgsVectorFileWriter::writeAsVectorFormatV3(memory.get(), path, QgsCoordinateTransformContext(), options) ==
         QgsVectorFileWriter::NoError;
}

// A project at \a map of the layer \a source of \a provider, drawn as RedLand draws.
bool WriteRedLandMap(const QString& source, const QString& provider, const QString& map, bool local) {
  QgsProject project;
  project.setCrs(QgsCoordinateReferenceSystem::fromEpsgId(2385));
  auto* layer = new QgsVectorLayer(source, QStringLiteral("land"), provider);
  // A layer whose provider or source does not work makes the helper return false, so callers fail
  // at their ASSERT_TRUE and not later in a comparison of pages.
  if (!layer->isValid()) return false;
  std::unique_ptr<QgsVectorLayer> red(RedLand());
  // The renderer is cloned because red owns the original and is deleted when the function returns;
  // the clone belongs to the new layer.
  layer->setRenderer(red->renderer()->clone());
  project.addMapLayer(layer);
  // First confirms that the project is classified as the caller expects, and writes the file only
  // if it is. A wrong classification would otherwise test the other way of starting the run
  // without anyone noticing.
  return HasOnlyLocalLayers(project) == local && project.write(map);
}

// A project of local files only: the workers start without logins and provider plugins, the pages are
// those of one process all the same.
TEST_F(RenderCommand, WorkersDrawALocalMapAsOneProcessDoes) {
  if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
    GTEST_SKIP() << "poppler-utils is not installed";
  TempFolder folder;
  const QString land = folder.file(QStringLiteral("land.gpkg"));
  ASSERT_TRUE(WriteRedLandGeoPackage(land));
  const QString map = folder.file(QStringLiteral("map.qgz"));
  ASSERT_TRUE(WriteRedLandMap(land, QStringLiteral("ogr"), map, true));

  QList<QByteArray> pixels[2];
  const char* jobs[2] = {"1", "4"};
  // The workers keep the user's QGIS profile: nothing of it lands in the folder they run in.
  const QString before = QDir::currentPath();
  // Child processes inherit the working folder, so a file that a worker drops into its current
  // folder lands where the test can look for it.
  ASSERT_TRUE(QDir::setCurrent(folder.path()));
  for (int i = 0; i < 2; ++i) {
    const QString pdf = folder.file(QStringLiteral("jobs%1.pdf").arg(jobs[i]));
    const TCliRun run = RunCli({QStringLiteral("render"), QStringLiteral("--gdb"), sGdb, QStringLiteral("--all"),
                                QStringLiteral("--map"), map, QStringLiteral("--jobs"), QString::fromLatin1(jobs[i]),
                                QStringLiteral("--out"), pdf});
    // EXPECT and not ASSERT: an early return from the loop would leave the test process in the
    // temporary folder and disturb the tests that follow.
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    pixels[i] = RenderedPages(pdf, folder.path());
  }
  // Restored before the ASSERT lines below, each of which may end the test.
  QDir::setCurrent(before);
  // This is the file in which QGIS keeps a profile's styles; finding it here would mean that a
  // worker took the current folder for its profile.
  EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("symbology-style.db"))));
  ASSERT_EQ(pixels[0].size(), kPages);
  EXPECT_EQ(pixels[0], pixels[1]);
  // The map is drawn: the pages differ from those without it.
  const QString bare = folder.file(QStringLiteral("bare.pdf"));
  // Both runs would also be equal if neither had drawn the map. One process without --map gives
  // the page to compare with, and it has to look different.
  ASSERT_EQ(RunCli({QStringLiteral("render"), QStringLiteral("--gdb"), sGdb, QStringLiteral("--all"),
                    QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--out"), bare})
                .status,
            0);
  EXPECT_NE(RenderedPages(bare, folder.path()).value(0), pixels[0].value(0));
}

// A layer of a provider plugin (delimited text): the run completes its start before it reads the project,
// and the layer is drawn as the same polygon from a GeoPackage is.
TEST_F(RenderCommand, AMapWithAPluginLayerIsDrawnAsALocalOne) {
  if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
    GTEST_SKIP() << "poppler-utils is not installed";
  TempFolder folder;
  const QString csv = folder.file(QStringLiteral("land.csv"));
  QFile text(csv);
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  // The same corners as RedLand's rectangle, so both maps show the same land and any difference
  // comes from how the layer was loaded.
  text.write("id;wkt\n1;POLYGON((499000 3499000,502000 3499000,502000 3502000,499000 3502000,499000 3499000))\n");
  text.close();
  const QString land = folder.file(QStringLiteral("land.gpkg"));
  ASSERT_TRUE(WriteRedLandGeoPackage(land));
  const QString plugin = folder.file(QStringLiteral("plugin.qgz")), local = folder.file(QStringLiteral("local.qgz"));
  // The last argument is false: the helper insists that this project is not taken for one of local
  // layers, though its CSV file lies on this machine.
  ASSERT_TRUE(WriteRedLandMap(
      QUrl::fromLocalFile(csv).toString() + QStringLiteral("?type=csv&delimiter=;&wktField=wkt&crs=EPSG:2385"),
      QStringLiteral("delimitedtext"), plugin, false));
  ASSERT_TRUE(WriteRedLandMap(land, QStringLiteral("ogr"), local, true));
  QList<QByteArray> pixels[2];
  const QString maps[2] = {plugin, local};
  for (int i = 0; i < 2; ++i) {
    const QString pdf = folder.file(QStringLiteral("map%1.pdf").arg(i));
    // --pages 1 1 keeps the run to the first dataset, as one page is enough to see whether the
    // layer was drawn.
    const TCliRun run = RunCli({QStringLiteral("render"), QStringLiteral("--gdb"), sGdb, QStringLiteral("--all"),
                                QStringLiteral("--pages"), QStringLiteral("1"), QStringLiteral("1"),
                                QStringLiteral("--map"), maps[i], QStringLiteral("--out"), pdf});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    pixels[i] = RenderedPages(pdf, folder.path());
  }
  // The page must exist before the pictures are compared. The GeoPackage map is the reference, and
  // its own drawing is covered by the test before this one.
  ASSERT_EQ(pixels[0].size(), 1);
  EXPECT_EQ(pixels[0], pixels[1]);
}

TEST_F(RenderCommand, PagesChoosesARunOfDatasetsAndBadCountsAreUsageErrors) {
  TempFolder folder;
  const QString pdf = folder.file(QStringLiteral("slice.pdf"));
  // The first number is the page to start with, counted from 1, the second how many follow. From
  // 2, five pages are p01 to p05, and the checks look at both ends: p00 and p06 must be absent,
  // p01 and p05 present.
  const TCliRun run = RunCli({QStringLiteral("render"), QStringLiteral("--gdb"), sGdb, QStringLiteral("--all"),
                              QStringLiteral("--pages"), QStringLiteral("2"), QStringLiteral("5"),
                              QStringLiteral("--out"), pdf, QStringLiteral("--json")});
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_EQ(run.out.count(QStringLiteral("\"base\":")), 5);
  EXPECT_FALSE(run.out.contains(Base(0)) || run.out.contains(Base(6)));
  EXPECT_TRUE(run.out.contains(Base(1)) && run.out.contains(Base(5)));

  // Zero, a fraction, a word and a start past the last page, here 43 of 42, are all to be refused
  // as wrong usage with status 2, not as a failed run with 1.
  const QStringList bad[] = {
      {QStringLiteral("--jobs"), QStringLiteral("0")},
      {QStringLiteral("--jobs"), QStringLiteral("2.5")},
      {QStringLiteral("--pages"), QStringLiteral("0"), QStringLiteral("1")},
      {QStringLiteral("--pages"), QString::number(kPages + 1), QStringLiteral("1")},
      {QStringLiteral("--pages"), QStringLiteral("1"), QStringLiteral("x")},
  };
  for (const QStringList& options : bad) {
    const TCliRun refused = RunCli(QStringList{QStringLiteral("render"), QStringLiteral("--gdb"), sGdb,
                                               QStringLiteral("--all"), QStringLiteral("--out"), pdf} +
                                   options);
    EXPECT_EQ(refused.status, 2) << options.join(' ').toStdString() << refused.err.toStdString();
  }
}

TEST_F(RenderCommand, AFailedRunKeepsTheOldDocument) {
  TempFolder folder;
  const QString gdb = folder.file(QStringLiteral("broken.gpkg"));
  // The shared file must stay whole for the other tests, so the broken dataset goes into a copy.
  ASSERT_TRUE(QFile::copy(sGdb, gdb));
  {
    // The last dataset in name order has texts but no lines: its page cannot be built.
    const Workspace ws = OpenWorkspace(gdb);
    // yzz sorts behind yp41, so good pages come before the bad one and a run that wrote straight
    // into the target would already have damaged it when it fails.
    const FeatureDataset dataset = CreateFeatureDataset(
        ws, QStringLiteral("yzz"), MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(2385)));
    ASSERT_NE(dataset, nullptr);
    CreateAnnoClass(ws, QStringLiteral("a_zz"), dataset, nullptr, 10000);
    ws->Sync();
  }
  const QString pdf = folder.file(QStringLiteral("old.pdf"));
  // Not a real document, just bytes that a render would not produce, so an untouched file is told
  // from a rewritten one by plain comparison.
  const QByteArray old("%PDF-1.4 the document of an earlier run\n");
  for (const char* jobs : {"1", "4"}) {
    {
      // Written anew for each run, so that the result of the first cannot hide a loss in the
      // second. The scope closes the file before the tool starts.
      QFile file(pdf);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(old);
    }
    const TCliRun run = RunCli({QStringLiteral("render"), QStringLiteral("--gdb"), gdb, QStringLiteral("--all"),
                                QStringLiteral("--jobs"), QString::fromLatin1(jobs), QStringLiteral("--out"), pdf});
    EXPECT_EQ(run.status, 1) << "--jobs " << jobs << run.err.toStdString();
    // The message has to name the missing line class, with workers too, where the failure happens
    // in another process and must be passed on.
    EXPECT_TRUE(run.err.contains(QStringLiteral("L_zz"))) << run.err.toStdString();
    EXPECT_EQ(Contents(pdf), old) << "--jobs " << jobs;
    EXPECT_TRUE(StagedLeftovers(folder.path()).isEmpty()) << StagedLeftovers(folder.path()).join(' ').toStdString();
  }
}

TEST_F(RenderCommand, AFailedWriteOfTheJoinedDocumentKeepsTheOldOne) {
  if (QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty()) GTEST_SKIP() << "bash is not installed";
  TempFolder folder;
  const QString pdf = folder.file(QStringLiteral("old.pdf"));
  // The list ends with an open --jobs; each run appends its own number.
  const QStringList args = {QStringLiteral("render"), QStringLiteral("--gdb"), sGdb,
                            QStringLiteral("--all"),  QStringLiteral("--out"), pdf,
                            QStringLiteral("--jobs")};
  ASSERT_EQ(RunCli(args + QStringList{QStringLiteral("1")}).status, 0);
  // The size of a complete document from this very machine, with its own fonts, sets the limit
  // below; a fixed number would not fit everywhere.
  const qint64 whole = QFileInfo(pdf).size();
  const QByteArray old("%PDF-1.4 the document of an earlier run\n");
  // Files may grow to 85 % of the document (a disk that fills up): the parts fit, the joined file not;
  // in one process the document itself does not. Either is said with its cause, the old file kept.
  for (const char* jobs : {"4", "1"}) {
    SCOPED_TRACE(jobs);
    ASSERT_TRUE(WriteTestFile(pdf, old));
    QProcess process;
    // Ignored signals and limits survive exec and are inherited by the workers. With XFSZ ignored,
    // a write past the limit fails with an error instead of killing the process. bash counts
    // ulimit -f in blocks of 1024 bytes: 85 % of 1,000,000 bytes is 850,000, or 830 blocks. The
    // tool's path arrives as $0 and its arguments as $@; exec puts the tool in place of bash, so
    // the exit code is its own.
    process.start(
        QStringLiteral("bash"),
        QStringList{QStringLiteral("-c"),
                    QStringLiteral("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"").arg(whole * 85 / 100 / 1024),
                    QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-cli")} +
            args + QStringList{QString::fromLatin1(jobs)});
    ASSERT_TRUE(process.waitForFinished(120000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // A process killed by the size limit would not exit normally; it has to see the failed write
    // and report it.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("不能写入文件")) && err.contains(QStringLiteral("ulimit -f")) &&
                err.contains(QStringLiteral("原来的%1未改变").arg(pdf)))
        << err.toStdString();
    EXPECT_EQ(Contents(pdf), old);
    EXPECT_TRUE(StagedLeftovers(folder.path()).isEmpty()) << StagedLeftovers(folder.path()).join(' ').toStdString();
  }
}

TEST_F(RenderCommand, BaseOfOneDatasetGivesItsPageOfTheWholeFile) {
  if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
    GTEST_SKIP() << "poppler-utils is not installed";
  TempFolder folder;
  // A copy made by GDAL has no registry: its datasets are its L_/p_/a_ tables.
  const QString copy = folder.file(QStringLiteral("copy.gpkg"));
  {
    // The copy is made through GDAL's C API in this process, so the test does not depend on an
    // installed ogr2ogr.
    GDALDatasetH source = GDALOpenEx(sGdb.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    ASSERT_NE(source, nullptr);
    const char* options[] = {"-f", "GPKG", nullptr};
    GDALVectorTranslateOptions* translate = GDALVectorTranslateOptionsNew(const_cast<char**>(options), nullptr);
    GDALDatasetH copied = GDALVectorTranslate(copy.toUtf8().constData(), nullptr, 1, &source, translate, nullptr);
    GDALVectorTranslateOptionsFree(translate);
    ASSERT_NE(copied, nullptr);
    // Closing writes the copy out completely, so this has to happen before the tool opens it.
    GDALClose(copied);
    GDALClose(source);
  }
  // The page of dataset 8 of the whole file, through the listing of every dataset.
  const QString whole = folder.file(QStringLiteral("whole.pdf"));
  const TCliRun listed = RunCli({QStringLiteral("render"), QStringLiteral("--gdb"), sGdb, QStringLiteral("--all"),
                                 QStringLiteral("--pages"), QStringLiteral("8"), QStringLiteral("1"),
                                 QStringLiteral("--out"), whole, QStringLiteral("--json")});
  ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
  // This page is the common reference for every case below, and it has to be exactly one page for
  // the comparison to mean anything.
  const QList<QByteArray> expected = RenderedPages(whole, folder.path());
  ASSERT_EQ(expected.size(), 1);

  // Three ways to find the same dataset: by its registered name, by P07 in place of p07, and by
  // table names in a file without a registry.
  struct TCase {
    const char* name;
    QString gdb;
    QString base;
  } const cases[] = {
      {"registry", sGdb, Base(7)},
      {"other letter case", sGdb, Base(7).toUpper()},
      {"copy without registry", copy, Base(7)},
  };
  for (const TCase& c : cases) {
    const QString pdf = folder.file(QStringLiteral("one.pdf"));
    const TCliRun run = RunCli({QStringLiteral("render"), QStringLiteral("--gdb"), c.gdb, QStringLiteral("--base"),
                                c.base, QStringLiteral("--out"), pdf, QStringLiteral("--json")});
    ASSERT_EQ(run.status, 0) << c.name << run.err.toStdString();
    // Compares the reports from the "pages": key on. What stands before it may differ between runs
    // that read and write different files.
    EXPECT_EQ(run.out.trimmed().section(QStringLiteral("\"pages\":"), 1),
              listed.out.trimmed().section(QStringLiteral("\"pages\":"), 1))
        << c.name;
    EXPECT_EQ(RenderedPages(pdf, folder.path()), expected) << c.name;
  }
  // An unknown name has to fail in the same way with a registry and without one, as a failed run
  // and not as wrong usage.
  for (const QString& gdb : {sGdb, copy}) {
    const TCliRun missing =
        RunCli({QStringLiteral("render"), QStringLiteral("--gdb"), gdb, QStringLiteral("--base"),
                QStringLiteral("nope"), QStringLiteral("--out"), folder.file(QStringLiteral("x.pdf"))});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("没有图廓数据集ynope"))) << missing.err.toStdString();
  }
}

//! Runs tessaro-cli with \a args and --verbose, sends \a signal to it alone once its progress shows the
//! run under way, and waits for its end.
TCliRun RunStopped(const QStringList& args, int signal) {
  QProcess process;
  // waitForReadyRead watches the current read channel, which is standard output unless told
  // otherwise; the progress comes on standard error.
  process.setReadChannel(QProcess::StandardError);
  process.start(QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-cli"), args + QStringList{QStringLiteral("--verbose")});
  // Reading takes the text out of the process's buffer, so it is collected here and joined with
  // the remainder at the end; otherwise the result would lack the part that was read while
  // waiting.
  QByteArray err;
  while (!err.contains("% (") && process.waitForReadyRead(60000)) err += process.readAllStandardError();
  ::kill(pid_t(process.processId()), signal);
  TCliRun run;
  if (!process.waitForFinished(120000)) return run;
  // A process that dies of the signal itself counts as -1. An exit code such as 130 therefore
  // shows that the tool handled the signal and ended on its own terms.
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(err + process.readAllStandardError());
  return run;
}

// Ctrl-C and SIGTERM, in one process and sent to a run with workers alone: the old document byte for
// byte, the exit code of the signal, no staged file or part folder left.
TEST_F(RenderCommand, AStoppedRunKeepsTheOldDocumentAndExitsWithItsSignal) {
  TempFolder folder;
  const QString pdf = folder.file(QStringLiteral("old.pdf"));
  const QByteArray old("%PDF-1.4 the document of an earlier run\n");
  // The expected status is 128 plus the signal's number, the shell's convention: SIGINT is 2 and
  // gives 130, SIGTERM is 15 and gives 143.
  const struct {
    int signal;
    const char* jobs;
    int status;
  } cases[] = {{SIGINT, "1", 130}, {SIGTERM, "1", 143}, {SIGINT, "4", 130}, {SIGTERM, "4", 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QStringLiteral("signal %1, --jobs %2").arg(c.signal).arg(c.jobs).toStdString());
    ASSERT_TRUE(WriteTestFile(pdf, old));
    const TCliRun run =
        RunStopped({QStringLiteral("render"), QStringLiteral("--gdb"), sGdb, QStringLiteral("--all"),
                    QStringLiteral("--jobs"), QString::fromLatin1(c.jobs), QStringLiteral("--out"), pdf},
                   c.signal);
    EXPECT_EQ(run.status, c.status) << run.err.toStdString();
    // Both parts are needed: that the run was cancelled, and that the named file was left
    // unchanged.
    EXPECT_TRUE(run.err.contains(QStringLiteral("已取消")) &&
                run.err.contains(QStringLiteral("原来的%1未改变").arg(pdf)))
        << run.err.toStdString();
    EXPECT_EQ(Contents(pdf), old);
    EXPECT_TRUE(StagedLeftovers(folder.path()).isEmpty()) << StagedLeftovers(folder.path()).join(' ').toStdString();
  }
}

// More processes than the machine holds are lowered to what it holds, with a notice; the document is
// the same.
TEST_F(RenderCommand, JobsBeyondTheCoresAreLoweredWithANotice) {
  TempFolder folder;
  const QString pdf = folder.file(QStringLiteral("many.pdf"));
  // Three pages keep the run short; what matters is the number asked for, far above the processors
  // of common machines. The run must succeed, so the notice is no error.
  const TCliRun run = RunCli({QStringLiteral("render"), QStringLiteral("--gdb"), sGdb, QStringLiteral("--all"),
                              QStringLiteral("--pages"), QStringLiteral("1"), QStringLiteral("3"),
                              QStringLiteral("--jobs"), QStringLiteral("1000"), QStringLiteral("--out"), pdf});
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(QStringLiteral("--jobs 1000 超过了"))) << run.err.toStdString();
  EXPECT_TRUE(Contents(pdf).startsWith("%PDF"));
}

// The real file behind a link is replaced; the link stays a link.
TEST_F(RenderCommand, ALinkedDocumentIsReplacedWhereItLies) {
  TempFolder folder;
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("real")));
  // The real file lies in another folder than the link, so replacing the link by a file and
  // replacing its target can be told apart.
  const QString real = folder.file(QStringLiteral("real/page.pdf"));
  ASSERT_TRUE(WriteTestFile(real, "%PDF-1.4 old\n"));
  const QString link = folder.file(QStringLiteral("page.pdf"));
  ASSERT_TRUE(QFile::link(real, link));
  const TCliRun run =
      RunCli({QStringLiteral("render"), QStringLiteral("--gdb"), sGdb, QStringLiteral("--all"),
              QStringLiteral("--pages"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("--out"), link});
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  // The old content is 13 bytes long, so a size above 1000 shows that the target itself was
  // written, through the link.
  EXPECT_GT(QFileInfo(real).size(), 1000);
  // Both folders are searched, the link's and the target's, as a staged file could lie beside
  // either.
  EXPECT_TRUE(StagedLeftovers(folder.path()).isEmpty() &&
              StagedLeftovers(folder.file(QStringLiteral("real"))).isEmpty());
}

// A page beyond 10 m a side, or of a size that is no number, is refused for every format before it is
// drawn, naming its size; the old file stays.
TEST_F(RenderCommand, APageLargerThanTenMetresIsRefusedForEveryFormat) {
  TempFolder folder;
  // The first line is 9,500,000 m long, which is 950 m on paper at 1:10000. In the second, 1e308
  // minus -1e308 exceeds the largest double, so the width becomes infinite; a plain check for
  // values that are too large has to catch it along with the first.
  const struct {
    const char* name;
    double from, to;  // the x of a line added to the frame's lines
  } damages[] = {{"a kilometre wide", 500000, 1.0e7}, {"of no finite size", -1.0e308, 1.0e308}};
  for (const auto& d : damages) {
    const QString gdb = folder.file(QStringLiteral("%1.gpkg").arg(QString::fromLatin1(d.name).replace(' ', '_')));
    WriteDemoFrameDataset(gdb);
    {
      // GDAL's messages about the odd geometry are kept out of the test's output. The handler sits
      // on a stack and is popped at the end of the block.
      CPLPushErrorHandler(CPLQuietErrorHandler);
      GDALDatasetH ds =
          GDALOpenEx(gdb.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
      ASSERT_NE(ds, nullptr);
      OGRLayerH lines = GDALDatasetGetLayerByName(ds, "L_demo");
      ASSERT_NE(lines, nullptr);
      // Ownership moves upwards: the Directly calls give the part to the multi-line and the
      // multi-line to the feature, so destroying the feature frees all three.
      OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(lines));
      OGRGeometryH line = OGR_G_CreateGeometry(wkbMultiLineString);
      OGRGeometryH part = OGR_G_CreateGeometry(wkbLineString);
      OGR_G_AddPoint_2D(part, d.from, 3500000);
      OGR_G_AddPoint_2D(part, d.to, 3500000);
      OGR_G_AddGeometryDirectly(line, part);
      OGR_F_SetGeometryDirectly(feature, line);
      ASSERT_EQ(OGR_L_CreateFeature(lines, feature), OGRERR_NONE);
      OGR_F_Destroy(feature);
      // Closing writes the added line to the file before the tool reads it.
      GDALClose(ds);
      CPLPopErrorHandler();
    }
    // A document, a picture and a TIFF, since the limit has to hold whatever the output format.
    for (const char* ext : {".pdf", ".png", ".tif"}) {
      SCOPED_TRACE(std::string(d.name) + ext);
      const QString out = folder.file(QStringLiteral("page") + QString::fromLatin1(ext));
      ASSERT_TRUE(WriteTestFile(out, "old"));
      const TCliRun run =
          RunCli({QStringLiteral("render"), QStringLiteral("--gdb"), gdb, QStringLiteral("--out"), out});
      EXPECT_EQ(run.status, 1) << run.err.toStdString();
      EXPECT_TRUE(run.err.contains(QStringLiteral("ydemo的页面太大")) && run.err.contains(QStringLiteral("毫米")))
          << run.err.toStdString();
      // The file that stood there before must be unchanged, so the refusal has to come before the
      // output is opened for writing.
      EXPECT_EQ(Contents(out), QByteArray("old"));
    }
  }
}

// A file geodatabase whose catalogue or class is cut short fails the render naming what cannot be read;
// with --json nothing but the JSON error is written.
TEST_F(RenderCommand, ADamagedClassFailsTheRunNamingIt) {
  const struct {
    const char* name;
    const char* table;  // the largest table of these is cut to half
    const char* named;
  } cases[] = {{"catalogue", "a00000004.gdbtable", "GDB_Items"}, {"class", "a0000000[9a-f].gdbtable", "_demo"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const QString gdb = folder.file(QStringLiteral("cut.gdb"));
    WriteDemoFrameDataset(gdb);
    // QDir::Size sorts the largest file first, so front() picks the table with the most content
    // among the matches, and cutting it in half is sure to reach into data.
    const QFileInfoList tables = QDir(gdb).entryInfoList({QString::fromLatin1(c.table)}, QDir::Files, QDir::Size);
    ASSERT_FALSE(tables.isEmpty());
    QFile table(tables.front().filePath());
    ASSERT_TRUE(table.open(QIODevice::ReadWrite));
    ASSERT_TRUE(table.resize(table.size() / 2));
    table.close();
    const QString pdf = folder.file(QStringLiteral("cut.pdf"));
    const TCliRun run = RunCli({QStringLiteral("render"), QStringLiteral("--gdb"), gdb, QStringLiteral("--all"),
                                QStringLiteral("--out"), pdf, QStringLiteral("--json")});
    EXPECT_EQ(run.status, 1) << run.out.toStdString();
    // With --json the error belongs on standard output, so the name is looked for there and
    // standard error must stay empty.
    EXPECT_TRUE(run.out.contains(QString::fromLatin1(c.named))) << run.out.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(pdf));
  }
}

TEST_F(RenderCommand, AKilledRunLeavesTheOldDocumentOrTheNewOne) {
  TempFolder folder;
  const QString pdf = folder.file(QStringLiteral("kept.pdf"));
  const QStringList args = {QStringLiteral("render"), QStringLiteral("--gdb"), sGdb,
                            QStringLiteral("--all"),  QStringLiteral("--out"), pdf,
                            QStringLiteral("--jobs")};
  ASSERT_EQ(RunCli(args + QStringList{QStringLiteral("1")}).status, 0);
  // Kept for its size, with which a later complete run is compared.
  const QByteArray complete = Contents(pdf);
  const QByteArray old("%PDF-1.4 the document of an earlier run\n");
  // Kills from the start of the process to past its end, of one process and of a run with workers:
  // the file is always one of the two.
  int run = 0;
  for (int delayMs : {50, 300, 600, 900, 1200, 1500, 1900, 2500}) {
    // Alternates between 1 and 4: 1 + 3 * 0 for the first delay and 1 + 3 * 1 for the second, so
    // short and long delays occur with either number of jobs.
    const QString jobs = QString::number(1 + 3 * (run++ % 2));
    {
      QFile file(pdf);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(old);
    }
    QProcess process;
    process.start(QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-cli"), args + QStringList{jobs});
    ASSERT_TRUE(process.waitForStarted());
    QThread::msleep(delayMs);
    // SIGKILL cannot be handled, so the tool gets no chance to clean up; the target has to be
    // right at every moment.
    process.kill();
    process.waitForFinished();
    const QByteArray now = Contents(pdf);
    // The old bytes also begin with %PDF but have no %%EOF, so anything that is not the old file
    // must carry both marks, and a document cut short fails.
    EXPECT_TRUE(now == old || (now.startsWith("%PDF") && now.contains("%%EOF")))
        << "killed after " << delayMs << " ms with --jobs " << jobs.toStdString() << ": " << now.size();
  }
  // The next runs clear what the killed runs left, beside the target and in the temporary folder.
  ASSERT_EQ(RunCli(args + QStringList{QStringLiteral("1")}).status, 0);
  // Sizes and not bytes, because two runs may differ in details such as the creation date that a
  // PDF records.
  EXPECT_EQ(Contents(pdf).size(), complete.size());
  EXPECT_TRUE(StagedLeftovers(folder.path()).isEmpty()) << StagedLeftovers(folder.path()).join(' ').toStdString();
  ASSERT_EQ(RunCli(args + QStringList{QStringLiteral("4")}).status, 0);
  QStringList partFolders;
  for (const QString& name : QDir::temp().entryList({QStringLiteral("tessaro-render-*")}, QDir::Dirs)) {
    // The third part of the name between hyphens is read as the process that made the folder:
    // tessaro-render-4711-x gives 4711. Names without a number there give 0 and are skipped.
    const qint64 pid = name.section(QLatin1Char('-'), 2, 2).toLongLong();
    // Signal 0 is not delivered, it just asks whether the process can be signalled. Folders of
    // processes still running, such as those of tests run in parallel, are thereby left out of the
    // count.
    if (pid > 0 && kill(pid_t(pid), 0) != 0) partFolders << name;
  }
  EXPECT_TRUE(partFolders.isEmpty()) << partFolders.join(' ').toStdString();
}

}  // namespace
}  // namespace tessaro::test
