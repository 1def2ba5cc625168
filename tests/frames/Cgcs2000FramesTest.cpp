// Frames in CGCS2000 as the operator runs them with tessaro-cli: by sheet number (large scales
// included), from a sheet index and around areas, in plane and geodetic coordinates; the outputs are read
// back with GDAL and carry the CGCS2000 systems, and the plane corners agree with PROJ.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <cmath>

#include "AreaFixtures.h"
#include "CliFixtures.h"
#include "SheetFixtures.h"
#include "geodesy/uttfhao.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

using test::TCliRun;

TCliRun RunCli(const QStringList& args) {
  return test::RunCli(args + QStringList{"--json"}, 120000);
}

//! Every edge of the inner neatline, corner k to corner k + 1 of south-west, north-west, north-east,
//! south-east, is a line of \a sheet.
void ExpectInnerCorners(const test::TStoredSheet& sheet, const std::vector<QPointF>& corners, double tolerance) {
  ASSERT_EQ(corners.size(), 4u);
  const auto near = [&](double x, double y, const QPointF& p) {
    return std::fabs(x - p.x()) <= tolerance && std::fabs(y - p.y()) <= tolerance;
  };
  for (int k = 0; k < 4; ++k) {
    const QPointF& from = corners[k];
    const QPointF& to = corners[(k + 1) % 4];
    bool found = false;
    for (const test::TStoredLine& l : sheet.lines)
      found = found || (l.id == 1 && near(l.x1, l.y1, from) && near(l.x2, l.y2, to));
    EXPECT_TRUE(found) << "edge " << k << " from " << from.x() << " " << from.y();
  }
}

//! A geodetic sheet draws its inner neatline along the meridians and parallels of the sheet's edges (and
//! a little beyond the corners).
void ExpectGeographicEdges(const test::TStoredSheet& sheet, const QString& number) {
  SheetExtent e;
  ASSERT_TRUE(MapNoToExtent(number, e));
  const double lons[] = {e.West, e.West + e.LonSize}, lats[] = {e.South, e.South + e.LatSize};
  // A line of ID 1 at \a at across the span [low, high] of the other axis.
  const auto drawn = [&](bool meridian, double at, double low, double high) {
    for (const test::TStoredLine& l : sheet.lines) {
      const double a1 = meridian ? l.x1 : l.y1, a2 = meridian ? l.x2 : l.y2;
      const double b1 = meridian ? l.y1 : l.x1, b2 = meridian ? l.y2 : l.x2;
      if (l.id == 1 && std::fabs(a1 - at) < 1e-9 && std::fabs(a2 - at) < 1e-9 && std::min(b1, b2) <= low &&
          std::max(b1, b2) >= high)
        return true;
    }
    return false;
  };
  for (const double lon : lons) EXPECT_TRUE(drawn(true, lon, lats[0], lats[1])) << "meridian " << lon;
  for (const double lat : lats) EXPECT_TRUE(drawn(false, lat, lons[0], lons[1])) << "parallel " << lat;
}

TEST(Cgcs2000FramesTest, SheetsByNumberInPlaneAndGeodeticCoordinates) {
  const struct {
    const char* name;
    QStringList args;
    const char* number;
    int epsg;
    double outerOffset;  // metres or degrees: 8 mm on paper at the sheet's scale, plane only
  } cases[] = {
      {"1:10,000 on the sheet's meridian", {"--sheet", "J50G003040"}, "J50G003040", 4548, 80},
      {"1:500, scale factor 0.05", {"--sheet", "J50K00640941"}, "J50K00640941", 4548, 4},
      {"1:2,000, 6-degree zones with zone number",
       {"--sheet", "J50I016236", "--zones", "6", "--zone-number", "--cm", "117"},
       "J50I016236",
       4498,
       16},
      {"1:1,000 in degrees", {"--sheet", "J50J00320471", "--geographic"}, "J50J00320471", 4490, 0},
      {"old number in degrees", {"--sheet", "J-50-5-(24)-c", "--geographic"}, "J50H006079", 4490, 0},
  };
  test::TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString out = folder.file(QString("n%1.gpkg").arg(&c - cases));
    const TCliRun run = RunCli(QStringList{"frames", "--mode", "number", "--datum", "cgcs2000", "--out", out} + c.args);
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    const QStringList bases = test::StoredBases(out);
    ASSERT_EQ(bases.size(), 1);
    const test::TStoredSheet sheet = test::ReadStoredSheet(out, bases.front());
    EXPECT_EQ(sheet.epsg, c.epsg);
    if (c.epsg == 4490) {
      ExpectGeographicEdges(sheet, c.number);
    } else {
      ExpectInnerCorners(sheet, test::ProjectedCornersByProj(c.number, c.epsg, 4490), 0.001);
      EXPECT_NEAR(sheet.OuterNeatlineOffset().x(), c.outerOffset, 1e-6);
    }
  }
}

TEST(Cgcs2000FramesTest, SheetIndexRunsInPlaneAndGeodeticCoordinates) {
  test::TempFolder folder;
  const struct {
    const char* name;
    QStringList indexArgs;
    int epsg;
  } cases[] = {
      {"plane 1:10,000 index", {"--scale", "10000", "--plane"}, 4548},
      {"geodetic 1:10,000 index", {"--scale", "10000"}, 4490},
      {"plane 1:1,000 index with zone number", {"--scale", "1000", "--plane", "--zone-number"}, 4527},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = int(&c - cases);
    const QString index = folder.file(QString("index%1.shp").arg(n));
    const TCliRun made = RunCli(QStringList{"sheet", "index", "--bbox", "116.40", "39.88", "116.45", "39.89", "--datum",
                                            "cgcs2000", "--out", index} +
                                c.indexArgs);
    ASSERT_EQ(made.status, 0) << made.errors.toStdString();
    EXPECT_EQ(made.json.value("epsg").toInt(), c.epsg);

    const QString out = folder.file(QString("sheets%1.gdb").arg(n));
    const TCliRun run = RunCli({"frames", "--mode", "sheets", "--input", index, "--name-template", "[NAME]", "--set",
                                "SheetNameField=NAME", "--out", out});
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    const QStringList bases = test::StoredBases(out);
    ASSERT_EQ(bases.size(), made.json.value("count").toInt());
    for (const QString& base : bases) {
      SCOPED_TRACE(base.toStdString());
      const test::TStoredSheet sheet = test::ReadStoredSheet(out, base);
      EXPECT_EQ(sheet.epsg, c.epsg);
      if (c.epsg == 4490)
        ExpectGeographicEdges(sheet, base);
      else
        ExpectInnerCorners(sheet, test::ProjectedCornersByProj(base, c.epsg, 4490), 0.001);
    }
  }
}

TEST(Cgcs2000FramesTest, AreasFromCgcs2000ShapefilesAndSystemsThatAreNotThePrograms) {
  test::TempFolder folder;
  const std::vector<test::TArea> areas = {{"A", 7, 500120, 3450100, 503870, 3452900}};
  // An Esri-style .prj as desktop programs write it: a name, no EPSG code.
  const QString esriPrj = QStringLiteral(
      R"(PROJCS["CGCS2000_3_Degree_GK_CM_114E",GEOGCS["GCS_China_Geodetic_Coordinate_System_2000",)"
      R"(DATUM["D_China_2000",SPHEROID["CGCS2000",6378137.0,298.257222101]],PRIMEM["Greenwich",0.0],)"
      R"(UNIT["Degree",0.0174532925199433]],PROJECTION["Gauss_Kruger"],PARAMETER["False_Easting",500000.0],)"
      R"(PARAMETER["False_Northing",0.0],PARAMETER["Central_Meridian",114.0],PARAMETER["Scale_Factor",1.0],)"
      R"(PARAMETER["Latitude_Of_Origin",0.0],UNIT["Meter",1.0]])");
  const struct {
    const char* name;
    int epsg;
    bool esri;
    QStringList extra;
    int status;
    QString error;
  } cases[] = {
      {"CGCS2000 zone 39 with zone number", 4527, false, {}, 0, ""},
      {"Esri .prj CGCS2000_3_Degree_GK_CM_114E", 4547, true, {}, 0, ""},
      {"CGCS2000 in degrees is refused as for every datum",
       4547,
       true,
       {"--geographic"},
       1,
       "矩形图廓只能在平面坐标下生成"},
      {"UTM is transformed into the CGCS2000 zone of its centre", 32650, false, {}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder areaFolder;
    std::vector<test::TArea> placed = areas;
    if (c.epsg == 4527)  // the zone number in the easting
      for (test::TArea& a : placed) a.xmin += 39e6, a.xmax += 39e6;
    const QString shp = test::WriteAreas(areaFolder, placed, c.epsg);
    if (c.esri) {
      QFile prj(QString(shp).replace(".shp", ".prj"));
      ASSERT_TRUE(prj.open(QIODevice::WriteOnly | QIODevice::Truncate));
      prj.write(esriPrj.toLatin1());
    }
    const QString out = folder.file(QString("a%1.gpkg").arg(&c - cases));
    const TCliRun run = RunCli(
        QStringList{"frames", "--mode", "areas", "--input", shp, "--name-template", "[NAME]", "--out", out} + c.extra);
    ASSERT_EQ(run.status, c.status) << run.errors.toStdString();
    if (c.status != 0) {
      EXPECT_EQ(run.json.value("error").toString(), c.error);
      continue;
    }
    const test::TStoredSheet sheet = test::ReadStoredSheet(out, "A");
    // The UTM area lies just east of 117° E: CGCS2000 3-degree zone 39, no zone number.
    EXPECT_EQ(sheet.epsg, c.epsg == 32650 ? 4548 : c.epsg);
  }
}

}  // namespace
}  // namespace tessaro
