// Annotation texts drawn as labels: every alignment code and a multi-line text, compared with a
// committed reference image.
#include <gtest/gtest.h>
#include <qgslinesymbol.h>
#include <qgsmaprenderersequentialjob.h>
#include <qgsmapsettings.h>
#include <qgsrenderchecker.h>
#include <qgssinglesymbolrenderer.h>
#include <qgsvectorlayer.h>

#include <QDir>
#include <QFileInfo>

#include "gis/utAnnotation.h"
#include "gis/utGeodatabase.h"
#include "support/RecordingUserInterface.h"
#include "support/TestFiles.h"

using namespace tessaro;

namespace {

constexpr double kX0 = 39460000, kY0 = 3455000;  // south-west corner of the 600 m × 450 m view

QgsGeometry Cross(double x, double y) {
  QgsMultiPolylineXY arms{{QgsPointXY(x - 6, y), QgsPointXY(x + 6, y)}, {QgsPointXY(x, y - 6), QgsPointXY(x, y + 6)}};
  return QgsGeometry::fromMultiPolylineXY(arms);
}

QImage Render(const QList<QgsMapLayer*>& layers) {
  QgsMapSettings settings;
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

}  // namespace

TEST(AnnotationRender, EveryAlignmentAndMultiLineTextsMatchTheReference) {
  test::TempFolder folder;
  test::RecordingUserInterface ui;
  Workspace ws = CreateWorkspace(folder.file("render.gpkg"));
  auto sr = MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(2383));
  FeatureDataset dataset = CreateFeatureDataset(ws, "yR", sr);
  ASSERT_TRUE(dataset);
  TFrameFields lineFields;
  FillFrameFields(lineFields, TFrameGeometryType::Polyline);
  OutputClass lines = CreateFrameClass(dataset, "L_R", lineFields);
  OutputClass texts = CreateAnnoClass(ws, "a_R", dataset, nullptr, 10000);  // 9 pt ≈ 32 m on the ground
  {
    TInsertCursor cursor(lines);
    TAnnoBatch batch(texts);
    const TFontSpec hei("WenQuanYi Zen Hei", 9, false, false, QColor(0, 0, 160));
    const TFontSpec ming("AR PL UMing CN", 9, true, false, QColor(160, 0, 0));
    // Rows: vertical code 1 top, 2 middle, 3 bottom; columns: horizontal code 1 left, 2 centre, 3 right.
    for (int v = 1; v <= 3; ++v) {
      for (int h = 1; h <= 3; ++h) {
        const double x = kX0 + 100 + (h - 1) * 200, y = kY0 + 400 - v * 90;
        InsertLine(lines, cursor, Cross(x, y), TLineCode::Frame);
        TFontSpec font = v == 2 ? ming : hei;
        font.font.setUnderline(v == 3 && h == 2);
        font.font.setItalic(v == 3 && h == 3);
        InsertText(QStringLiteral("图廓%1%2").arg(v).arg(h), font, x, y, batch, v, h);
      }
    }
    const double x = kX0 + 300, y = kY0 + 20;
    InsertLine(lines, cursor, Cross(x, y), TLineCode::Frame);
    InsertText(QStringLiteral("上行\r\n下行"), hei, x, y, batch, 3, 2);
  }
  EXPECT_TRUE(ui.messages.isEmpty());

  auto textLayer = OpenClassLayer(ws, "a_R");
  auto lineLayer = OpenClassLayer(ws, "L_R");
  ASSERT_TRUE(textLayer && lineLayer);
  lineLayer->setRenderer(
      new QgsSingleSymbolRenderer(QgsLineSymbol::createSimple({{"color", "0,0,0"}, {"width", "0.3"}})));
  const QImage image = Render({textLayer.get(), lineLayer.get()});

  const QString rendered = folder.file("annotation_alignment.png");
  ASSERT_TRUE(image.save(rendered));
  const QString reference = test::TestDataFolder() + "/gis/annotation/annotation_alignment.png";
  if (!QFileInfo::exists(reference)) {
    QDir().mkpath(QFileInfo(reference).absolutePath());
    image.save(reference);
    FAIL() << "no reference image; wrote " << reference.toStdString() << " - look at it and commit it";
  }
  QgsRenderChecker checker;
  checker.setColorTolerance(24);
  const bool same = checker.compareImages("annotation_alignment", reference, rendered, 300);
  if (!same) {
    const QString kept = QDir::temp().filePath("annotation_alignment_rendered.png");
    QFile::remove(kept);
    QFile::copy(rendered, kept);
    ADD_FAILURE() << "rendered image differs from the reference; kept at " << kept.toStdString() << "\n"
                  << checker.report().toStdString();
  }
}
