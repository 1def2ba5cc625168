// Annotation texts drawn as labels: every alignment code and a multi-line text, compared with a
// committed reference image.
#include <gtest/gtest.h>
#include <qgslinesymbol.h>
#include <qgsmaprenderersequentialjob.h>
#include <qgsmapsettings.h>
#include <qgspallabeling.h>
#include <qgsrenderchecker.h>
#include <qgssinglesymbolrenderer.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerlabeling.h>

#include <QDir>
#include <QFileInfo>

#include "gis/utAnnotation.h"
#include "gis/utGeodatabase.h"
#include "support/RecordingUserInterface.h"
#include "support/TestFiles.h"

using namespace tessaro;

namespace {

constexpr double kX0 = 39460000, kY0 = 3455000;  // south-west corner of the 600 m × 450 m view

// Marks an anchor point. The arms are two parts of one geometry, since a single line through the
// four ends would add a slanted stroke.
QgsGeometry Cross(double x, double y) {
  QgsMultiPolylineXY arms{{QgsPointXY(x - 6, y), QgsPointXY(x + 6, y)}, {QgsPointXY(x, y - 6), QgsPointXY(x, y + 6)}};
  return QgsGeometry::fromMultiPolylineXY(arms);
}

// One map metre becomes one pixel, and the equal proportions of view and image keep the renderer
// from widening the extent. The layers are only borrowed, so the caller must keep them alive until
// the call returns.
QImage Render(const QList<QgsMapLayer*>& layers,
              Qgis::TextRenderFormat textFormat = Qgis::TextRenderFormat::AlwaysOutlines) {
  QgsMapSettings settings;
  settings.setTextRenderFormat(textFormat);
  // The same system as in NewTextDataset, so coordinates reach the image without a transformation.
  settings.setDestinationCrs(QgsCoordinateReferenceSystem::fromEpsgId(2383));
  settings.setExtent(QgsRectangle(kX0, kY0, kX0 + 600, kY0 + 450));
  settings.setOutputSize(QSize(600, 450));
  settings.setOutputDpi(96);
  settings.setBackgroundColor(Qt::white);
  settings.setFlag(Qgis::MapSettingsFlag::Antialiasing, true);
  settings.setLayers(layers);
  QgsMapRendererSequentialJob job(settings);
  job.start();
  job.waitForFinished();
  return job.renderedImage();
}

// A GeoPackage in \a folder with the frame dataset "y" + \a base in the system of the view and its
// annotation class at 1:10000 (9 pt ≈ 32 m on the ground).
struct TTextDataset {
  Workspace ws;
  FeatureDataset dataset;
  OutputClass texts;
};

// If the dataset cannot be created, texts stays default-constructed, so tests must assert dataset
// before writing. The folder has to outlive the result, whose GeoPackage lies in it.
TTextDataset NewTextDataset(const test::TempFolder& folder, const QString& base) {
  TTextDataset result;
  result.ws = CreateWorkspace(folder.file(base + QStringLiteral(".gpkg")));
  result.dataset = CreateFeatureDataset(result.ws, QStringLiteral("y") + base,
                                        MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(2383)));
  if (result.dataset)
    result.texts = CreateAnnoClass(result.ws, QStringLiteral("a_") + base, result.dataset, nullptr, 10000);
  return result;
}

}  // namespace

// The nine anchors lie 100, 300 and 500 m east and 310, 220 and 130 m north of the view's corner,
// and a cross under each makes a shifted text visible. Any change to fonts, texts or positions
// needs a new reference image.
TEST(AnnotationRender, EveryAlignmentAndMultiLineTextsMatchTheReference) {
  test::TempFolder folder;
  test::RecordingUserInterface ui;
  auto [ws, dataset, texts] = NewTextDataset(folder, QStringLiteral("R"));
  ASSERT_TRUE(dataset);
  TFrameFields lineFields;
  FillFrameFields(lineFields, TFrameGeometryType::Polyline);
  OutputClass lines = CreateFrameClass(dataset, "L_R", lineFields);
  {
    // Cursor and batch end with this block, before the classes are opened for reading below.
    TInsertCursor cursor(lines);
    TAnnoBatch batch(texts);
    const TFontSpec hei("WenQuanYi Zen Hei", 9, false, false, QColor(0, 0, 160));
    const TFontSpec ming("AR PL UMing CN", 9, true, false, QColor(160, 0, 0));
    // Rows: vertical code 1 top, 2 middle, 3 bottom; columns: horizontal code 1 left, 2 centre, 3 right.
    for (int v = 1; v <= 3; ++v) {
      for (int h = 1; h <= 3; ++h) {
        const double x = kX0 + 100 + (h - 1) * 200, y = kY0 + 400 - v * 90;
        InsertLine(lines, cursor, Cross(x, y), TLineCode::Frame);
        // A fresh copy for each cell, so the underline of one text does not carry over to the
        // next.
        TFontSpec font = v == 2 ? ming : hei;
        font.font.setUnderline(v == 3 && h == 2);
        font.font.setItalic(v == 3 && h == 3);
        // The casts rely on the enumerators having the values 1 to 3 in the order given above.
        InsertText(QStringLiteral("图廓%1%2").arg(v).arg(h), font, x, y, batch, TVerticalAlignment(v),
                   THorizontalAlignment(h));
      }
    }
    const double x = kX0 + 300, y = kY0 + 20;
    InsertLine(lines, cursor, Cross(x, y), TLineCode::Frame);
    InsertText(QStringLiteral("上行\r\n下行"), hei, x, y, batch, TVerticalAlignment::Bottom,
               THorizontalAlignment::Centre);
  }
  EXPECT_TRUE(ui.messages.isEmpty());

  auto textLayer = OpenClassLayer(ws, "a_R");
  auto lineLayer = OpenClassLayer(ws, "L_R");
  ASSERT_TRUE(textLayer && lineLayer);
  lineLayer->setRenderer(
      new QgsSingleSymbolRenderer(QgsLineSymbol::createSimple({{"color", "0,0,0"}, {"width", "0.3"}})));
  // The first layer in the list is drawn on top, so the texts cover the crosses.
  const QImage image = Render({textLayer.get(), lineLayer.get()});

  const QString rendered = folder.file("annotation_alignment.png");
  ASSERT_TRUE(image.save(rendered));
  const QString reference = test::TestDataFolder() + "/gis/annotation/annotation_alignment.png";
  // Without a reference the run saves its own image and still fails, because an image nobody has
  // looked at proves nothing. The next run compares with the saved one.
  if (!QFileInfo::exists(reference)) {
    QDir().mkpath(QFileInfo(reference).absolutePath());
    image.save(reference);
    FAIL() << "no reference image; wrote " << reference.toStdString() << " - look at it and commit it";
  }
  QgsRenderChecker checker;
  // Lets small differences in edge smoothing through: up to 24 in a colour channel, and beyond
  // that at most 300 of the 270,000 pixels.
  checker.setColorTolerance(24);
  const bool same = checker.compareImages("annotation_alignment", reference, rendered, 300);
  if (!same) {
    // QFile::copy does not overwrite, so a copy left by an earlier run has to go first or it would
    // be mistaken for this one.
    const QString kept = QDir::temp().filePath("annotation_alignment_rendered.png");
    QFile::remove(kept);
    QFile::copy(rendered, kept);
    ADD_FAILURE() << "rendered image differs from the reference; kept at " << kept.toStdString() << "\n"
                  << checker.report().toStdString();
  }
}

// Texts kept as text (PDF, EMF) are drawn without the label engine's outline pictures; they land
// exactly where the label engine draws them: every alignment, several lines, colours, turned texts.
TEST(AnnotationRender, TextsDrawnAsTextLandWhereTheLabelEngineDrawsThem) {
  test::TempFolder folder;
  test::RecordingUserInterface ui;
  auto [ws, dataset, texts] = NewTextDataset(folder, QStringLiteral("T"));
  ASSERT_TRUE(dataset);
  {
    TAnnoBatch batch(texts);
    const TFontSpec hei("WenQuanYi Zen Hei", 9, false, false, QColor(0, 0, 160));
    const TFontSpec ming("AR PL UMing CN", 9, true, true, QColor(160, 0, 0));
    for (int v = 1; v <= 3; ++v)
      for (int h = 1; h <= 3; ++h)
        InsertText(v == 2 ? QStringLiteral("上行%1\r\n下面一行较长").arg(h) : QStringLiteral("图廓%1%2").arg(v).arg(h),
                   v == 2 ? ming : hei, kX0 + 100 + (h - 1) * 200, kY0 + 400 - v * 110, batch, TVerticalAlignment(v),
                   THorizontalAlignment(h));
  }
  auto layer = OpenClassLayer(ws, "a_T");
  ASSERT_TRUE(layer);
  // Every other text turned.
  const int angle = layer->fields().lookupField(AnnotationField::Angle);
  ASSERT_GE(angle, 0);
  QgsFeature feature;
  QgsChangedAttributesMap turns;
  // Feature 2 gets the angle 70 and feature 4 gets 140, so several directions are compared, while
  // odd features keep the angle they were written with.
  for (QgsFeatureIterator it = layer->getFeatures(); it.nextFeature(feature);)
    if (feature.id() % 2 == 0) turns[feature.id()][angle] = 35.0 * feature.id();
  // Goes straight through the provider, without an edit session, so both renderings read the new
  // angles from the data.
  ASSERT_TRUE(layer->dataProvider()->changeAttributeValues(turns));

  // Must run before setLabeling, while the layer still has the labelling it was opened with. The
  // same settings then go into a plain QgsVectorLayerSimpleLabeling, which leaves the drawing to
  // the label engine, so only the drawing path differs between the images.
  const QImage drawnAsText = Render({layer.get()}, Qgis::TextRenderFormat::AlwaysText);
  layer->setLabeling(new QgsVectorLayerSimpleLabeling(layer->labeling()->settings()));
  const QImage byTheLabelEngine = Render({layer.get()}, Qgis::TextRenderFormat::AlwaysText);
  // Two blank images would be equal as well, so a minimum of dark pixels is required. Both text
  // colours count: qGray gives 25 for (0, 0, 160) and 55 for (160, 0, 0), against 255 for the
  // white background.
  int ink = 0;
  for (int y = 0; y < drawnAsText.height(); ++y)
    for (int x = 0; x < drawnAsText.width(); ++x) ink += qGray(drawnAsText.pixel(x, y)) < 160;
  EXPECT_GT(ink, 500);
  EXPECT_TRUE(drawnAsText == byTheLabelEngine);
  if (drawnAsText != byTheLabelEngine) {
    drawnAsText.save(QDir::temp().filePath("astext_drawn.png"));
    byTheLabelEngine.save(QDir::temp().filePath("astext_engine.png"));
  }
}

// The ink boxes the page checks measure are where the label engine really draws the glyphs.
TEST(AnnotationRender, InkBoxesMatchTheDrawnGlyphs) {
  const struct {
    const char* text;
    int vertical, horizontal;  // generator codes: 1 top/left, 2 middle/centre, 3 bottom/right
  } cases[] = {
      {"118°45′00″", 1, 1}, {"118°45′00″", 3, 3}, {"87", 2, 2}, {"某某市\r\n土地", 3, 2}, {"4\r\n03", 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    test::TempFolder folder;
    test::RecordingUserInterface ui;
    auto [ws, dataset, texts] = NewTextDataset(folder, QStringLiteral("I"));
    ASSERT_TRUE(dataset);
    const TFontSpec song("宋体", 9, false, false, Qt::black);
    const QPointF anchor(kX0 + 300, kY0 + 225);
    {
      TAnnoBatch batch(texts);
      InsertText(QString::fromUtf8(c.text), song, anchor.x(), anchor.y(), batch, TVerticalAlignment(c.vertical),
                 THorizontalAlignment(c.horizontal));
    }
    auto layer = OpenClassLayer(ws, "a_I");
    ASSERT_TRUE(layer);
    const QImage image = Render({layer.get()});
    // Starts as a null rectangle; uniting it with each dark pixel grows it to the bounds of the
    // ink.
    QRect drawn;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 160) drawn |= QRect(x, y, 1, 1);

    TAnnotationText t;
    t.text = QString::fromUtf8(c.text);
    t.font = QFont(QStringLiteral("宋体"));
    // Text height on the ground: 9 pt × 0.352778 is 3.175 mm, and × 10000 / 1000 makes 31.75 m.
    // The 10000 must match the scale given in NewTextDataset.
    t.size = 9 * 0.352778 * 10000 / 1000;
    // The record numbers alignments differently: vertical 1, 2, 3 become 0, 1, 3, but horizontal
    // 1, 2, 3 become 0, 1, 2.
    t.vertical = c.vertical == 1 ? 0 : c.vertical == 2 ? 1 : 3;
    t.horizontal = c.horizontal - 1;
    t.anchor = anchor;
    QRectF predicted;
    // Map y grows northwards, so the bottom() of this box is its north side and becomes the top in
    // the image.
    for (const QPolygonF& box : AnnotationInkBoxes(t)) predicted |= box.boundingRect();
    // Map metres to image pixels (1 m each, y down).
    const QRectF expected(predicted.left() - kX0, kY0 + 450 - predicted.bottom(), predicted.width(),
                          predicted.height());
    // Within a pixel and a half on one line; the engine spaces lines a little wider (0.07 em) at this size.
    const double tolerance = std::max(1.5, 0.08 * t.size * (QString(t.text).count('\n') + 1) / 2);
    // One line is allowed 1.5 pixels, since 0.08 × 31.75 / 2 = 1.27 is less; two lines are allowed
    // 2.54.
    EXPECT_NEAR(drawn.left(), expected.left(), tolerance);
    // QRect::right() is the last pixel covered, one short of the edge that QRectF reports, hence
    // the + 1 here and at the bottom.
    EXPECT_NEAR(drawn.right() + 1, expected.right(), tolerance);
    EXPECT_NEAR(drawn.top(), expected.top(), tolerance);
    EXPECT_NEAR(drawn.bottom() + 1, expected.bottom(), tolerance);
  }
}
