// Clip print on maps in degrees: the marked rectangle is framed in the Gauss-Krüger zone of its centre
// in the datum of the map's system, and its page is laid out in that plane system, the frame's corners
// where PROJ puts the rectangle.
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <QAction>
#include <cmath>
#include <memory>

#include "ClipFixtures.h"
#include "frames/SheetFixtures.h"

namespace tessaro {
namespace {

constexpr double kGap = 160;  // map-to-inner-frame gap of a fresh installation at 1:10,000, metres
constexpr double kBand = 80;  // band between the inner and outer frame, metres

class ClipPrintSystemsTest : public test::ClipMapFixture {
 protected:
  void ShowMapIn(int epsg) {
    const QgsCoordinateReferenceSystem crs = QgsCoordinateReferenceSystem::fromEpsgId(epsg);
    project->setCrs(crs);
    canvas->setDestinationCrs(crs);
    canvas->setExtent(QgsRectangle(114.2, 30.45, 114.35, 30.55));
  }
};

//! PROJ's box around \a box of EPSG \a from in EPSG \a to, 21 points between the corners of each side.
QgsRectangle BoundsByProj(const QgsRectangle& box, int from, int to) {
  OGRSpatialReference source, target;
  EXPECT_EQ(source.importFromEPSG(from), OGRERR_NONE);
  EXPECT_EQ(target.importFromEPSG(to), OGRERR_NONE);
  source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> t(OGRCreateCoordinateTransformation(&source, &target));
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  EXPECT_TRUE(t && t->TransformBounds(box.xMinimum(), box.yMinimum(), box.xMaximum(), box.yMaximum(), &xmin, &ymin,
                                      &xmax, &ymax, 21));
  return QgsRectangle(xmin, ymin, xmax, ymax);
}

bool HasLine(const test::TStoredSheet& sheet, double x1, double y1, double x2, double y2) {
  for (const test::TStoredLine& l : sheet.lines)
    if (l.id == 1 && std::fabs(l.x1 - x1) <= 0.001 && std::fabs(l.y1 - y1) <= 0.001 && std::fabs(l.x2 - x2) <= 0.001 &&
        std::fabs(l.y2 - y2) <= 0.001)
      return true;
  return false;
}

TEST_F(ClipPrintSystemsTest, RectangleOnAGeographicMapIsFramedInTheZoneOfItsCentre) {
  const QgsRectangle marked(114.25, 30.5, 114.27, 30.51);
  const struct {
    const char* name;
    int map;
    int frames;     // the Gauss-Krüger system of 114° E in the map's datum
    int degreesOf;  // the system whose degrees the map's are taken as
    int gb8054;
    bool notice;
  } cases[] = {
      {"CGCS2000", 4490, 4547, 4490, 2, false},
      {"Xian 1980", 4610, 2383, 4610, 0, false},
      {"WGS 84 as CGCS2000", 4326, 4547, 4490, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    ui.messages.clear();
    ShowMapIn(c.map);
    clip->mirect->trigger();
    Drag(marked.xMinimum(), marked.yMinimum(), marked.xMaximum(), marked.yMaximum());
    ASSERT_EQ(shown.size(), 1u) << ui.messages.join('\n').toStdString();
    EXPECT_EQ(ui.messages.size(), c.notice ? 1 : 0) << ui.messages.join('\n').toStdString();
    if (c.notice) EXPECT_TRUE(ui.messages.value(0).contains(QStringLiteral("WGS 84")));
    EXPECT_EQ(frameTool.values.Index("gb8054"), c.gb8054);

    const QgsRectangle plane = BoundsByProj(marked, c.degreesOf, c.frames);
    // Laid out as on a plane map: 1:10,000 with at least 30 mm beside and 60 mm above and below, the page
    // grown where the frame's texts need it.
    EXPECT_NEAR(shown[0].mapArea.width(), plane.width() / 10, 1e-4);
    EXPECT_NEAR(shown[0].mapArea.height(), plane.height() / 10, 1e-4);
    EXPECT_GE(shown[0].mapArea.left(), 30 - 1e-9);
    EXPECT_GE(shown[0].mapArea.top(), 60 - 1e-9);
    EXPECT_GE(shown[0].page.width() - shown[0].mapArea.right(), 30 - 1e-9);
    EXPECT_GE(shown[0].page.height() - shown[0].mapArea.bottom(), 60 - 1e-9);
    EXPECT_NEAR(shown[0].mapExtent.xMinimum(), plane.xMinimum(), 0.001);
    EXPECT_NEAR(shown[0].mapExtent.yMaximum(), plane.yMaximum(), 0.001);

    const test::TStoredSheet sheet = test::ReadStoredSheet(TClipPrint::ScratchPath(), shown[0].baseName);
    EXPECT_EQ(sheet.epsg, c.frames);
    const double xmin = std::trunc(plane.xMinimum() - kGap), xmax = std::trunc(plane.xMaximum() + kGap);
    const double ymin = std::trunc(plane.yMinimum() - kGap), ymax = std::trunc(plane.yMaximum() + kGap);
    EXPECT_TRUE(HasLine(sheet, xmin, ymin - kBand, xmin, ymax + kBand));
    EXPECT_TRUE(HasLine(sheet, xmax, ymin - kBand, xmax, ymax + kBand));
    EXPECT_TRUE(HasLine(sheet, xmin - kBand, ymax, xmax + kBand, ymax));
    EXPECT_TRUE(HasLine(sheet, xmin - kBand, ymin, xmax + kBand, ymin));
  }
}

TEST_F(ClipPrintSystemsTest, Wgs84MapFramedInXianNeedsTheSevenParameters) {
  // The map's system sets the datum; a run that is told another one asks for the shift.
  ShowMapIn(4326);
  struct TXianTool final : TClipFrameTool {
    explicit TXianTool(test::TControlValuesFrameTool& inner) : inner(inner) {}
    void ApplyMapCoordSys(const SpatialReference& sr) override { inner.ApplyMapCoordSys(sr); }
    TFrameJob CollectFrameParameters() override {
      TFrameJob job = inner.CollectFrameParameters();
      job.Projection.Datum = TDatum::Xian1980;
      return job;
    }
    test::TControlValuesFrameTool& inner;
  } xian(frameTool);
  TClipPrint xianClip(canvas.get(), project.get(), xian);
  WatchLayouts(xianClip);
  xianClip.mirect->trigger();
  Drag(114.25, 30.5, 114.27, 30.51);
  EXPECT_TRUE(shown.empty());
  ASSERT_EQ(ui.messages.size(), 1);
  EXPECT_TRUE(ui.messages[0].contains(QStringLiteral("七参数"))) << ui.messages[0].toStdString();
  EXPECT_FALSE(xianClip.hasClipOutline());
}

}  // namespace
}  // namespace tessaro
