#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "geodesy/utKrueger.h"
#include "geodesy/utlbxy.h"
#include "support/RecordingUserInterface.h"

namespace tessaro {
namespace {

//! The projection of a national datum (Beijing 1954 or Xian 1980) with its choices.
TGaussProjection NationalProjection(bool beijing54, double L0, bool threeDegreeZones, bool addZoneNumber) {
  return TGaussProjection(beijing54 ? TDatum::Beijing1954 : TDatum::Xian1980,
                          threeDegreeZones ? TZoneWidth::Three : TZoneWidth::Six, L0, addZoneNumber);
}

using test::RecordingUserInterface;

TGaussProjection Cgcs2000(bool threeDegree, double L0, bool zoneNumber) {
  return TGaussProjection(TDatum::CGCS2000, threeDegree ? TZoneWidth::Three : TZoneWidth::Six, L0, zoneNumber);
}

struct ProjDeleter {
  void operator()(PJ* p) const { proj_destroy(p); }
};
using ProjPointer = std::unique_ptr<PJ, ProjDeleter>;

//! The CGCS2000 zone systems: first EPSG code, zone width, zone-number flag and first zone.
struct TZoneFamily {
  int firstCode;
  bool threeDegree, zoneNumber;
  int firstZone, lastZone;
};
constexpr TZoneFamily kFamilies[] = {
    {4491, false, true, 13, 23}, {4502, false, false, 13, 23}, {4513, true, true, 25, 45}, {4534, true, false, 25, 45}};

// Every zone system of EPSG 4491–4554 against PROJ, as a table: latitudes 18°–53° by 5° and 53°,
// across the whole zone and half a degree beyond it (sheets at a zone edge reach over it).
TEST(Cgcs2000Gauss, AgreesWithProjOnEveryZoneSystemForwardAndInverse) {
  PJ_CONTEXT* context = proj_context_create();
  const double latitudes[] = {18, 23, 28, 33, 38, 43, 48, 53};
  const double fractions[] = {-1.0 - 1.0 / 3, -1.0, -0.5, 0.0, 0.5, 1.0, 1.0 + 1.0 / 3};
  const double planeTolerance = 1e-4;   // metres
  const double angleTolerance = 9e-10;  // degrees, 0.1 mm along a meridian
  double worstPlane = 0, worstAngle = 0;
  int systems = 0;
  RecordingUserInterface ui;
  for (const TZoneFamily& family : kFamilies) {
    for (int zone = family.firstZone; zone <= family.lastZone; ++zone) {
      const std::string target = "EPSG:" + std::to_string(family.firstCode + zone - family.firstZone);
      ProjPointer raw(proj_create_crs_to_crs(context, "EPSG:4490", target.c_str(), nullptr));
      ASSERT_TRUE(raw) << target;
      ProjPointer transform(proj_normalize_for_visualization(context, raw.get()));
      ASSERT_TRUE(transform) << target;
      ++systems;
      const double L0 = family.threeDegree ? 3.0 * zone : 6.0 * zone - 3.0;
      const double halfWidth = family.threeDegree ? 1.5 : 3.0;
      for (double lat : latitudes) {
        for (double f : fractions) {
          const double lon = L0 + f * halfWidth;
          const PJ_COORD reference = proj_trans(transform.get(), PJ_FWD, proj_coord(lon, lat, 0, 0));
          const std::string where = target + " " + std::to_string(lat) + " " + std::to_string(lon);
          double X = 0, Y = 0;
          Cgcs2000(family.threeDegree, L0, family.zoneNumber).Forward(lat, lon, X, Y);
          EXPECT_NEAR(X, reference.xy.y, planeTolerance) << where;
          EXPECT_NEAR(Y, reference.xy.x, planeTolerance) << where;
          double B = 0, L = 0;
          ASSERT_TRUE(
              GaussInverse(Cgcs2000(family.threeDegree, L0, family.zoneNumber), reference.xy.y, reference.xy.x, B, L))
              << where;
          EXPECT_NEAR(B, lat, angleTolerance) << where;
          EXPECT_NEAR(L, lon, angleTolerance) << where;
          worstPlane = std::max({worstPlane, std::fabs(X - reference.xy.y), std::fabs(Y - reference.xy.x)});
          worstAngle = std::max({worstAngle, std::fabs(B - lat), std::fabs(L - lon)});
        }
      }
    }
  }
  EXPECT_EQ(systems, 64);
  EXPECT_TRUE(ui.messages.isEmpty());
  RecordProperty("worst_plane_difference_mm", QString::number(worstPlane * 1000, 'g', 3).toStdString());
  RecordProperty("worst_angle_difference_deg", QString::number(worstAngle, 'g', 3).toStdString());
  proj_context_destroy(context);
}

//! PROJ from CGCS2000 geographic to \a target with (lon, lat) and (easting, northing) axes.
ProjPointer Cgcs2000Transform(PJ_CONTEXT* context, const char* target) {
  ProjPointer raw(proj_create_crs_to_crs(context, "EPSG:4490", target, nullptr));
  return raw ? ProjPointer(proj_normalize_for_visualization(context, raw.get())) : ProjPointer();
}

//! \a projection against PROJ's \a transform at one point: the forward projection to 0.1 mm, the inverse
//! of PROJ's plane point back to 1e-9°.
void ExpectAgreesWithProj(PJ* transform, const TGaussProjection& projection, double lat, double lon) {
  const PJ_COORD reference = proj_trans(transform, PJ_FWD, proj_coord(lon, lat, 0, 0));
  double X = 0, Y = 0, B = 0, L = 0;
  projection.Forward(lat, lon, X, Y);
  EXPECT_NEAR(X, reference.xy.y, 1e-4) << lat << " " << lon;
  EXPECT_NEAR(Y, reference.xy.x, 1e-4) << lat << " " << lon;
  ASSERT_TRUE(GaussInverse(projection, reference.xy.y, reference.xy.x, B, L)) << lat << " " << lon;
  EXPECT_NEAR(B, lat, 1e-9) << lat << " " << lon;
  EXPECT_NEAR(L, lon, 1e-9) << lat << " " << lon;
}

// Far from the meridian and near the pole the library functions take over from the series of small
// quantities; the projection stays as exact there.
TEST(Cgcs2000Gauss, AgreesWithProjFarFromTheMeridianAndNearThePole) {
  PJ_CONTEXT* context = proj_context_create();
  const ProjPointer transform = Cgcs2000Transform(context, "EPSG:4548");
  ASSERT_TRUE(transform);
  const TGaussProjection projection = Cgcs2000(true, 117, false);
  const struct {
    double lat, lon;
  } cases[] = {{18, 109}, {18, 125}, {30, 105}, {45, 129}, {53, 107}, {75, 117.5}, {80, 112}, {85, 125}, {30, 117.001}};
  RecordingUserInterface ui;
  for (const auto& c : cases) ExpectAgreesWithProj(transform.get(), projection, c.lat, c.lon);
  EXPECT_TRUE(ui.messages.isEmpty());
  proj_context_destroy(context);
}

// The latitude series are tabulated every 1/64 rad from pole to pole: on the nodes and halfway between
// them (the farthest from a node), both hemispheres, on the meridian and off it, against PROJ.
TEST(Cgcs2000Gauss, AgreesWithProjOnAndBetweenTheLatitudeNodesFromPoleToPole) {
  PJ_CONTEXT* context = proj_context_create();
  const ProjPointer transform = Cgcs2000Transform(context, "EPSG:4549");
  ASSERT_TRUE(transform);
  const TGaussProjection projection = Cgcs2000(true, 120, false);
  const double kDegreesPerNode = 180.0 / 3.14159265358979323846 / 64;
  for (int halfNode = -199; halfNode <= 199; ++halfNode) {  // to 89.1°
    for (double dL : {0.0, 1.5, -3.0})
      ExpectAgreesWithProj(transform.get(), projection, halfNode * 0.5 * kDegreesPerNode, 120 + dL);
  }
  proj_context_destroy(context);
}

TEST(Cgcs2000Gauss, ZoneRulesAndTheMeridian) {
  const struct {
    bool threeDegree, zoneNumber;
    double L0, falseEasting;
  } cases[] = {{true, false, 117, 500000},
               {true, true, 117, 39500000},
               {false, true, 117, 20500000},
               {false, false, 75, 500000}};
  for (const auto& c : cases) {
    double X = 0, Y = 0;
    Cgcs2000(c.threeDegree, c.L0, c.zoneNumber).Forward(35.5, c.L0, X, Y);
    EXPECT_EQ(Y, c.falseEasting) << c.L0 << " " << c.threeDegree;
  }
  // The equator on the meridian is the origin; the meridian arc to 30° N on CGCS2000 (as PROJ gives it).
  double X = 1, Y = 0;
  Cgcs2000(true, 120, false).Forward(0, 120, X, Y);
  EXPECT_EQ(X, 0);
  Cgcs2000(true, 120, false).Forward(30, 120, X, Y);
  EXPECT_NEAR(X, 3320113.398, 0.001);
}

TEST(Cgcs2000Gauss, RoundTripOverChina) {
  std::mt19937_64 random(4490);
  std::uniform_real_distribution<double> lat(18.0, 53.0), offset(-3.5, 3.5);
  RecordingUserInterface ui;
  double worst = 0;
  for (int i = 0; i < 20000; ++i) {
    const double B0 = lat(random), L0 = 117.0, L = L0 + offset(random);
    double X = 0, Y = 0, B = 0, Lb = 0;
    Cgcs2000(false, L0, true).Forward(B0, L, X, Y);
    ASSERT_TRUE(GaussInverse(Cgcs2000(false, L0, true), X, Y, B, Lb));
    worst = std::max({worst, std::fabs(B - B0), std::fabs(Lb - L)});
  }
  EXPECT_LT(worst, 1e-11);
  EXPECT_TRUE(ui.messages.isEmpty());
}

// The general series on the old ellipsoids agrees with the national series of those datums to their
// stated accuracy, so both describe the same projection.
TEST(KruegerSeries, AgreesWithTheNationalSeriesOfTheOldDatums) {
  const struct {
    const char* name;
    bool beijing54;
    double a, inverseFlattening;
  } datums[] = {{"Beijing54", true, 6378245.0, 298.3}, {"Xian80", false, 6378140.0, 298.257}};
  for (const auto& d : datums) {
    const TKruegerSeries series = MakeKruegerSeries(d.a, 1.0 / d.inverseFlattening);
    for (double lat = 18; lat <= 53; lat += 5) {
      for (double dL = -1.5; dL <= 1.5; dL += 0.75) {
        double X = 0, E = 0, Xn = 0, Yn = 0;
        KruegerForward(series, lat, dL, X, E);
        NationalProjection(d.beijing54, 120, true, false).Forward(lat, 120 + dL, Xn, Yn);
        EXPECT_NEAR(X, Xn, 0.002) << d.name << " " << lat << " " << dL;
        EXPECT_NEAR(E + 500000, Yn, 0.002) << d.name << " " << lat << " " << dL;
      }
    }
  }
}

}  // namespace
}  // namespace tessaro
