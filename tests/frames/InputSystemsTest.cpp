// Inputs in coordinate systems that are none of the program's, framed with tessaro-cli as the operator
// runs it: sheet files, area files and rectangles in UTM, WGS 84, Web Mercator and CGCS2000 degrees come
// out in the CGCS2000 Gauss-Krüger zone of their centre with their corners where PROJ puts them, and a
// Xian 1980 run from WGS 84 needs the operator's seven parameters.
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <cmath>
#include <memory>

#include "CliFixtures.h"
#include "SheetFixtures.h"
#include "settings/utKdSetFile.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

using test::TCliRun;

// A 1:10,000 sheet near Wuhan: UTM zone 50 (117° E) but the 3-degree zone of 114° E; south-west,
// north-west, north-east, south-east.
const std::vector<QPointF> kSheetDegrees = {
    {114.25, 30.5}, {114.25, 30.5 + 2.5 / 60}, {114.3125, 30.5 + 2.5 / 60}, {114.3125, 30.5}};
constexpr int kCgcs2000Zone114 = 4547;  // CGCS2000 3-degree Gauss-Krüger, 114° E, no zone number
constexpr int kXian1980Zone114 = 2383;  // Xian 1980, the same zone
constexpr double kGap = 160;            // map-to-inner-frame gap of a fresh installation at 1:10,000, metres
constexpr double kBand = 80;            // band between the inner and outer frame, metres
const char* const kSevenParameters = "24.5,-123.2,-94.1,0.8,-2.5,1.3,3.6";

TCliRun RunCli(const QStringList& args) {
  return test::RunCli(args + QStringList{"--json"}, 120000);
}

std::unique_ptr<OGRSpatialReference> System(int epsg, const char* proj = nullptr) {
  auto srs = std::make_unique<OGRSpatialReference>();
  EXPECT_EQ(proj ? srs->importFromProj4(proj) : srs->importFromEPSG(epsg), OGRERR_NONE) << epsg;
  srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

//! \a points taken by PROJ from \a from to \a to, (x, y) in GIS order.
std::vector<QPointF> ByProj(const std::vector<QPointF>& points, const OGRSpatialReference& from,
                            const OGRSpatialReference& to) {
  std::unique_ptr<OGRCoordinateTransformation> t(OGRCreateCoordinateTransformation(&from, &to));
  EXPECT_TRUE(t);
  std::vector<QPointF> result;
  for (const QPointF& p : points) {
    double x = p.x(), y = p.y();
    EXPECT_TRUE(t && t->Transform(1, &x, &y));
    result.emplace_back(x, y);
  }
  return result;
}

//! \a degrees in the input system \a epsg: as they are for degrees, through WGS 84 for a projection.
std::vector<QPointF> InInput(const std::vector<QPointF>& degrees, int epsg) {
  if (epsg == 4326 || epsg == 4490) return degrees;
  return ByProj(degrees, *System(4326), *System(epsg));
}

//! Where PROJ puts \a points of the input \a epsg in CGCS2000 zone 114° E: undone to the degrees of
//! their own datum, taken as CGCS2000 degrees (WGS 84 at map accuracy), projected.
std::vector<QPointF> InCgcs2000Zone(const std::vector<QPointF>& points, int epsg) {
  const std::vector<QPointF> degrees =
      epsg == 4326 || epsg == 4490 ? points : ByProj(points, *System(epsg), *System(4326));
  return ByProj(degrees, *System(4490), *System(kCgcs2000Zone114));
}

std::vector<double> Ring(const std::vector<QPointF>& corners) {
  std::vector<double> ring;
  for (const QPointF& p : corners) ring.insert(ring.end(), {p.x(), p.y()});
  ring.insert(ring.end(), {corners[0].x(), corners[0].y()});
  return ring;
}

bool Near(double x, double y, const QPointF& p, double tolerance) {
  return std::fabs(x - p.x()) <= tolerance && std::fabs(y - p.y()) <= tolerance;
}

//! The inner neatline of a standard sheet: corner k to corner k + 1 (south-west first), lines of ID 1.
void ExpectSheetCorners(const test::TStoredSheet& sheet, const std::vector<QPointF>& corners) {
  ASSERT_EQ(corners.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    bool found = false;
    for (const test::TStoredLine& l : sheet.lines)
      found =
          found || (l.id == 1 && Near(l.x1, l.y1, corners[k], 0.001) && Near(l.x2, l.y2, corners[(k + 1) % 4], 0.001));
    EXPECT_TRUE(found) << "edge " << k << " from " << corners[k].x() << " " << corners[k].y();
  }
}

//! The inner frame of a rectangle frame around \a envelope (PROJ's): whole metres a gap outside it, its
//! four edges drawn on across the band.
void ExpectRectangleFrame(const test::TStoredSheet& sheet, const QRectF& envelope) {
  const double xmin = std::trunc(envelope.left() - kGap), xmax = std::trunc(envelope.right() + kGap);
  const double ymin = std::trunc(envelope.top() - kGap), ymax = std::trunc(envelope.bottom() + kGap);
  const struct {
    QPointF from, to;
  } edges[] = {{{xmin, ymin - kBand}, {xmin, ymax + kBand}},
               {{xmax, ymin - kBand}, {xmax, ymax + kBand}},
               {{xmin - kBand, ymax}, {xmax + kBand, ymax}},
               {{xmin - kBand, ymin}, {xmax + kBand, ymin}}};
  for (const auto& e : edges) {
    bool found = false;
    for (const test::TStoredLine& l : sheet.lines)
      found = found || (l.id == 1 && Near(l.x1, l.y1, e.from, 0.001) && Near(l.x2, l.y2, e.to, 0.001));
    EXPECT_TRUE(found) << "edge from " << e.from.x() << " " << e.from.y() << " to " << e.to.x() << " " << e.to.y();
  }
}

QRectF Envelope(const std::vector<QPointF>& points) {
  double xmin = points[0].x(), xmax = xmin, ymin = points[0].y(), ymax = ymin;
  for (const QPointF& p : points) {
    xmin = std::min(xmin, p.x()), xmax = std::max(xmax, p.x());
    ymin = std::min(ymin, p.y()), ymax = std::max(ymax, p.y());
  }
  return QRectF(QPointF(xmin, ymin), QPointF(xmax, ymax));
}

//! PROJ's box around \a box of \a from in \a to, 21 points between the corners of each side.
QRectF BoundsByProj(const QRectF& box, const OGRSpatialReference& from, const OGRSpatialReference& to) {
  std::unique_ptr<OGRCoordinateTransformation> t(OGRCreateCoordinateTransformation(&from, &to));
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  EXPECT_TRUE(t &&
              t->TransformBounds(box.left(), box.top(), box.right(), box.bottom(), &xmin, &ymin, &xmax, &ymax, 21));
  return QRectF(QPointF(xmin, ymin), QPointF(xmax, ymax));
}

const struct TInputCase {
  const char* name;
  int epsg;
} kInputs[] = {{"UTM zone 50 on WGS 84", 32650}, {"WGS 84 degrees", 4326}, {"Web Mercator", 3857}};

TEST(InputSystemsTest, SheetFilesOfOtherSystemsAreFramedInTheZoneOfTheirCentre) {
  test::TempFolder folder;
  for (const TInputCase& c : kInputs) {
    SCOPED_TRACE(c.name);
    const std::vector<QPointF> input = InInput(kSheetDegrees, c.epsg);
    const QString shp =
        test::WritePolygonFile(folder.file(QString("sheets%1.shp").arg(c.epsg)), {{Ring(input)}}, c.epsg);
    const QString out = folder.file(QString("sheets%1.gpkg").arg(c.epsg));
    const TCliRun run =
        RunCli({"frames", "--mode", "sheets", "--input", shp, "--name-template", "[NAME]", "--out", out});
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    const test::TStoredSheet sheet = test::ReadStoredSheet(out, "S0");
    EXPECT_EQ(sheet.epsg, kCgcs2000Zone114);
    ExpectSheetCorners(sheet, InCgcs2000Zone(input, c.epsg));
  }
}

TEST(InputSystemsTest, ClipSheetOfALayerInUtmIsFramedInTheZoneOfItsCentre) {
  test::TempFolder folder;
  const std::vector<QPointF> input = InInput(kSheetDegrees, 32650);
  const QString shp = test::WritePolygonFile(folder.file("layer.shp"), {{Ring(input)}}, 32650);
  const QString out = folder.file("clip.gpkg");
  const TCliRun run = RunCli({"frames", "--mode", "clip-sheet", "--input", shp, "--out", out});
  ASSERT_EQ(run.status, 0) << run.errors.toStdString();
  const test::TStoredSheet sheet = test::ReadStoredSheet(out, "cuttemp");
  EXPECT_EQ(sheet.epsg, kCgcs2000Zone114);
  ExpectSheetCorners(sheet, InCgcs2000Zone(input, 32650));
}

TEST(InputSystemsTest, AreaFilesOfOtherSystemsAreFramedInTheZoneOfTheirCentre) {
  test::TempFolder folder;
  std::vector<TInputCase> inputs(std::begin(kInputs), std::end(kInputs));
  inputs.push_back({"CGCS2000 degrees", 4490});
  for (const TInputCase& c : inputs) {
    SCOPED_TRACE(c.name);
    // A rectangle of the input's own coordinates around the sheet: in the plane its sides lean.
    const QRectF box = Envelope(InInput(kSheetDegrees, c.epsg));
    const std::vector<QPointF> corners = {box.topLeft(), QPointF(box.left(), box.bottom()), box.bottomRight(),
                                          QPointF(box.right(), box.top())};
    const QString shp =
        test::WritePolygonFile(folder.file(QString("areas%1.shp").arg(c.epsg)), {{Ring(corners)}}, c.epsg);
    const QString out = folder.file(QString("areas%1.gpkg").arg(c.epsg));
    const TCliRun run =
        RunCli({"frames", "--mode", "areas", "--input", shp, "--name-template", "[NAME]", "--out", out});
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    const test::TStoredSheet sheet = test::ReadStoredSheet(out, "S0");
    EXPECT_EQ(sheet.epsg, kCgcs2000Zone114);
    ExpectRectangleFrame(sheet, Envelope(InCgcs2000Zone(corners, c.epsg)));
  }
}

TEST(InputSystemsTest, RectanglesInDegreesAreFramedInTheDatumOfTheirSystem) {
  test::TempFolder folder;
  const QRectF box = Envelope(kSheetDegrees);
  const struct {
    const char* name;
    int epsg;
    int frames;
    int degreesOf;  // the system whose degrees the rectangle's are taken as
  } cases[] = {
      {"CGCS2000 degrees", 4490, kCgcs2000Zone114, 4490},
      {"WGS 84 degrees as CGCS2000", 4326, kCgcs2000Zone114, 4490},
      {"Xian 1980 degrees", 4610, kXian1980Zone114, 4610},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString out = folder.file(QString("rect%1.gpkg").arg(c.epsg));
    const TCliRun run =
        RunCli({"frames", "--mode", "rect", "--rect", QString::number(box.left(), 'g', 17),
                QString::number(box.top(), 'g', 17), QString::number(box.right(), 'g', 17),
                QString::number(box.bottom(), 'g', 17), "--epsg", QString::number(c.epsg), "--out", out});
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    const test::TStoredSheet sheet = test::ReadStoredSheet(out, "cuttemp");
    EXPECT_EQ(sheet.epsg, c.frames);
    ExpectRectangleFrame(sheet, BoundsByProj(box, *System(c.degreesOf), *System(c.frames)));
  }
}

TEST(InputSystemsTest, XianFramesFromWgs84NeedTheSevenParameters) {
  test::TempFolder folder;
  const QString shp = test::WritePolygonFile(folder.file("wgs84.shp"), {{Ring(kSheetDegrees)}}, 4326);
  const QStringList sheets = {"frames",          "--mode", "sheets",  "--input", shp,
                              "--name-template", "[NAME]", "--datum", "xian80"};

  const QString refused = folder.file("refused.gpkg");
  const TCliRun without = RunCli(sheets + QStringList{"--out", refused});
  EXPECT_EQ(without.status, 1);
  const QString message = without.json.value("error").toString();
  for (const char* part : {"WGS 84", "1980西安坐标系", "七参数", "--towgs84 DX,DY,DZ,RX,RY,RZ,S"})
    EXPECT_TRUE(message.contains(QString::fromUtf8(part))) << message.toStdString();
  EXPECT_FALSE(QFileInfo::exists(refused));

  // PROJ applies +towgs84 (position vector) from Xian 1980 to WGS 84; the run goes the other way.
  const QString proj = QStringLiteral(
                           "+proj=tmerc +lat_0=0 +lon_0=114 +k=1 +x_0=500000 +y_0=0 +a=6378140 "
                           "+rf=298.257 +towgs84=%1 +units=m +no_defs")
                           .arg(kSevenParameters);
  const std::vector<QPointF> expected = ByProj(kSheetDegrees, *System(4326), *System(0, proj.toUtf8().constData()));
  const QString settings = folder.file("tessaro.set");
  {
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    TKdItemWriter w(file);
    for (const QString& item : QStringList{kWindowMarker, QStringLiteral("TFrmTkTool"),
                                           QStringLiteral("edtToWgs84,Text,%1").arg(kSevenParameters),
                                           kSectionEndMarker, kSectionEndMarker, kFileEndMarker})
      w.WriteString(item);
  }
  const struct {
    const char* name;
    QStringList args;
  } given[] = {{"on the command line", {"--towgs84", kSevenParameters}},
               {"in the settings file", {"--settings", settings}}};
  for (const auto& g : given) {
    SCOPED_TRACE(g.name);
    const QString out = folder.file(QString("xian%1.gpkg").arg(&g - given));
    const TCliRun run = RunCli(sheets + g.args + QStringList{"--out", out});
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    const test::TStoredSheet sheet = test::ReadStoredSheet(out, "S0");
    EXPECT_EQ(sheet.epsg, kXian1980Zone114);
    ExpectSheetCorners(sheet, expected);
  }

  const TCliRun bad = RunCli(sheets + QStringList{"--towgs84", "1,2,3", "--out", folder.file("bad.gpkg")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.json.value("error").toString().startsWith(QStringLiteral("七参数“1,2,3”错误")));
}

}  // namespace
}  // namespace tessaro
