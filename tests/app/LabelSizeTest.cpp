// The texts of an output as QGIS itself draws them, with the GeoPackage's own style and through the
// project of the output, in plane and in geographic outputs, at the dataset's scale and zoomed out:
// every text keeps its size on the ground, the size the page gives it.
#include <gtest/gtest.h>
#include <qgsexpressioncontextutils.h>
#include <qgsfeatureiterator.h>
#include <qgslayertree.h>
#include <qgsmaprenderersequentialjob.h>
#include <qgsmapsettings.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>

#include <QImage>
#include <memory>
#include <vector>

#include "app/PageFixtures.h"
#include "app/utFrameProject.h"
#include "gis/utAnnotation.h"
#include "gis/utGeodatabase.h"
#include "support/TestFiles.h"

namespace tessaro::test {
namespace {

constexpr double kDpi = 96;
constexpr double kMillimetresPerPoint = 0.352778;

//! The row of the largest text of an annotation layer.
struct TTextRow {
  QString text, font;
  double points = 0, referenceScale = 0;
  int vertical = 3, horizontal = 0;
  QgsPointXY anchor;
};

TTextRow LargestText(QgsVectorLayer& layer) {
  TTextRow best;
  QgsFeature f;
  QgsFeatureIterator it = layer.getFeatures();
  while (it.nextFeature(f)) {
    const double points = f.attribute(AnnotationField::FontSize).toDouble();
    if (points <= best.points || !f.hasGeometry()) continue;
    best = {f.attribute(AnnotationField::TextString).toString(),
            f.attribute(AnnotationField::FontName).toString(),
            points,
            f.attribute(AnnotationField::ReferenceScale).toDouble(),
            f.attribute(AnnotationField::VerticalAlignment).toInt(),
            f.attribute(AnnotationField::HorizontalAlignment).toInt(),
            f.geometry().asPoint()};
  }
  return best;
}

//! Map settings in the layer's own system around \a centre at 1:\a scale as QGIS computes it.
QgsMapSettings ViewAt(const QgsVectorLayer& layer, const QgsPointXY& centre, double scale, QSize size) {
  QgsMapSettings settings;
  settings.setDestinationCrs(layer.crs());
  settings.setOutputSize(size);
  settings.setOutputDpi(kDpi);
  settings.setBackgroundColor(Qt::white);
  settings.setFlag(Qgis::MapSettingsFlag::Antialiasing, true);
  double halfWidth = layer.crs().isGeographic() ? 0.01 : 1000;
  for (int round = 0; round < 4; ++round) {
    const double halfHeight = halfWidth * size.height() / size.width();
    settings.setExtent(
        QgsRectangle(centre.x() - halfWidth, centre.y() - halfHeight, centre.x() + halfWidth, centre.y() + halfHeight));
    halfWidth *= scale / settings.scale();
  }
  // A map canvas and a layout give their expressions the map's variables.
  QgsExpressionContext context;
  context << QgsExpressionContextUtils::globalScope() << QgsExpressionContextUtils::mapSettingsScope(settings);
  settings.setExpressionContext(context);
  return settings;
}

//! The box of the dark pixels of \a image.
QRect InkOf(const QImage& image) {
  QRect drawn;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 160) drawn |= QRect(x, y, 1, 1);
  return drawn;
}

//! Where the page puts the ink of \a row, in the pixels of \a settings: its paper size at its reference
//! scale shrunk by the view's scale, at its anchor.
QRectF ExpectedInk(const TTextRow& row, const QgsMapSettings& settings) {
  TAnnotationText t;
  t.text = row.text;
  t.font = QFont(row.font);
  const double pixelsPerPoint = kMillimetresPerPoint * kDpi / 25.4;
  t.size = row.points * row.referenceScale / settings.scale() * pixelsPerPoint;
  t.vertical = row.vertical;
  t.horizontal = row.horizontal;
  QRectF box;  // pixels, y up from the anchor
  for (const QPolygonF& part : AnnotationInkBoxes(t)) box |= part.boundingRect();
  const QPointF at = settings.mapToPixel().transform(row.anchor).toQPointF();
  return QRectF(at.x() + box.left(), at.y() - box.bottom(), box.width(), box.height());
}

struct TOutputCase {
  const char* name;
  const char* extension;  // of the output: a GeoPackage carries its own styles, a .gdb opens through the project
  QStringList index;      // a sheet index written first as INDEX, or nothing
  QStringList frames;     // after "frames --out FILE"
  QString base;
};

class LabelSize : public ::testing::TestWithParam<TOutputCase> {};

TEST_P(LabelSize, DefaultStyleAndProjectDrawTextsAtTheirSizeOnTheGround) {
  const TOutputCase& c = GetParam();
  TempFolder folder;
  const QString output = folder.file(QStringLiteral("out") + c.extension);
  const QString index = folder.file(QStringLiteral("index.shp"));
  QString errors;
  if (!c.index.isEmpty())
    ASSERT_EQ(RunTessaroCli(QStringList{"sheet", "index"} + c.index + QStringList{"--out", index}, errors), 0)
        << errors.toStdString();
  QStringList frames = c.frames;
  frames.replaceInStrings(QStringLiteral("INDEX"), index);
  ASSERT_EQ(RunTessaroCli(QStringList{"frames", "--out", output} + frames, errors), 0) << errors.toStdString();
  const QString projectPath = folder.file(QStringLiteral("out.qgz"));
  WriteFrameProject(OpenWorkspace(output), projectPath);
  QgsProject project;
  ASSERT_TRUE(project.read(projectPath)) << project.error().toStdString();
  QgsVectorLayer* projectLayer = nullptr;
  for (QgsMapLayer* layer : project.mapLayers())
    if (layer->name() == QStringLiteral("a_") + c.base) projectLayer = qobject_cast<QgsVectorLayer*>(layer);
  ASSERT_TRUE(projectLayer);

  // The GeoPackage's own style, as QGIS loads it with the layer.
  std::unique_ptr<QgsVectorLayer> ownStyle;
  if (QString(c.extension) == QLatin1String(".gpkg")) {
    ownStyle = std::make_unique<QgsVectorLayer>(output + QStringLiteral("|layername=a_") + c.base,
                                                QStringLiteral("own"), QStringLiteral("ogr"));
    ASSERT_TRUE(ownStyle->isValid());
  }

  const TTextRow row = LargestText(*projectLayer);
  ASSERT_GT(row.points, 0);
  ASSERT_GT(row.referenceScale, 0);
  const QString only = QStringLiteral("\"TextString\" = %1").arg(QgsExpression::quotedString(row.text));
  std::vector<QgsVectorLayer*> layers = {projectLayer};
  if (ownStyle) layers.push_back(ownStyle.get());
  for (QgsVectorLayer* layer : layers) {
    SCOPED_TRACE(layer == projectLayer ? "project" : "GeoPackage style");
    ASSERT_TRUE(layer->labelsEnabled());
    ASSERT_TRUE(layer->setSubsetString(only));
    for (const double zoom : {1.0, 4.0}) {
      SCOPED_TRACE(zoom);
      const QgsMapSettings settings = ViewAt(*layer, row.anchor, row.referenceScale * zoom, QSize(900, 300));
      QgsMapSettings drawn = settings;
      drawn.setLayers({layer});
      QgsMapRendererSequentialJob job(drawn);
      job.start();
      job.waitForFinished();
      const QImage image = job.renderedImage();
      const QRect ink = InkOf(image);
      const QRectF expected = ExpectedInk(row, settings);
      ASSERT_FALSE(ink.isEmpty());
      const QRectF drawnInk(ink.left(), ink.top(), ink.width(), ink.height());
      // Within a pixel and a half; the advances of glyphs hinted at a small pixel size add up along a
      // long line to a little more.
      EXPECT_NEAR(drawnInk.center().x(), expected.center().x(), 1.5);
      EXPECT_NEAR(drawnInk.center().y(), expected.center().y(), 1.5);
      EXPECT_NEAR(drawnInk.height(), expected.height(), 1.5);
      EXPECT_NEAR(drawnInk.width(), expected.width(), 1.5 + 0.015 * expected.width());
      if (HasFailure()) image.save(QDir::temp().filePath(QStringLiteral("tessaro-label-%1.png").arg(c.name)));
    }
  }
}

const QStringList kGeographicIndex = {"--scale", "10000", "--bbox", "116.375", "39.833333", "116.5625", "39.958333"};

INSTANTIATE_TEST_SUITE_P(
    Outputs, LabelSize,
    ::testing::Values(
        TOutputCase{"plane", ".gpkg", {}, {"--mode", "number", "--sheet", "J50G003040"}, QStringLiteral("J50G003040")},
        TOutputCase{"geographic",
                    ".gpkg",
                    {},
                    {"--mode", "number", "--sheet", "J50G003040", "--geographic"},
                    QStringLiteral("J50G003040")},
        TOutputCase{"geographic_50000",
                    ".gpkg",
                    {},
                    {"--mode", "number", "--sheet", "J50E001010", "--geographic"},
                    QStringLiteral("J50E001010")},
        TOutputCase{"geographic_sheet_file",
                    ".gpkg",
                    kGeographicIndex,
                    {"--mode", "sheets", "--input", "INDEX", "--where", "NAME = 'J50G003040'", "--name-template",
                     "[NAME]", "--set", "SheetNameField=NAME", "--scale", "10000"},
                    QStringLiteral("J50G003040")},
        TOutputCase{"geographic_gdb",
                    ".gdb",
                    {},
                    {"--mode", "number", "--sheet", "J50G003040", "--geographic"},
                    QStringLiteral("J50G003040")},
        TOutputCase{
            "plane_gdb", ".gdb", {}, {"--mode", "number", "--sheet", "J50G003040"}, QStringLiteral("J50G003040")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaro::test
