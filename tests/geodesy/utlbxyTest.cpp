/*
 * Tests the Gauss projection of Beijing 1954 and Xian 1980 in both directions, with a few checks
 * of CGCS2000. X is the northing and Y the easting, which includes 500000 m and, on request, the
 * zone number in millions. Forward results are held against worked values and against PROJ, and
 * the inverse against the forward projection. The zone rules are tested apart, because both
 * directions need the same zone to put the number in and take it out. Failures of the inverse must
 * return a reason, leave the outputs alone and show no message.
 */
#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <limits>
#include <memory>

#include "common/utError.h"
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

// B is the latitude, L the longitude and L0 the central meridian, in degrees; X and Y are metres,
// with Y including the false easting.
struct ForwardCase {
  const char* name;
  bool beijing54;
  double B, L, L0;
  bool threeDegree, zoneNumber;
  double X, Y;
  double tolerance;  // metres
};

// With a zone number, Y reads as zone, then 500000, then the distance from the meridian: 120 / 3 =
// 40 gives 40000000 + 500000 + 96490.370. The same point differs by about 57 m in X between the
// two datums, so a mix-up of ellipsoids cannot pass a tolerance of 0.6 mm.
TEST(GaussForward, WorkedExamples) {
  const ForwardCase cases[] = {
      {"Beijing54 30N 121E zoned", true, 30, 121, 120, true, true, 3320593.453, 40596490.370, 0.0006},
      {"Xian80 30N 121E zoned", false, 30, 121, 120, true, true, 3320535.984, 40596488.794, 0.0006},
      {"Beijing54 on meridian", true, 30, 120, 120, true, false, 3320172.407, 500000.0, 0.0006},
      {"Xian80 on meridian", false, 30, 120, 120, true, false, 3320114.946, 500000.0, 0.0006},
  };
  for (const ForwardCase& c : cases) {
    double X = 0, Y = 0;
    NationalProjection(c.beijing54, c.L0, c.threeDegree, c.zoneNumber).Forward(c.B, c.L, X, Y);
    EXPECT_NEAR(X, c.X, c.tolerance) << c.name;
    EXPECT_NEAR(Y, c.Y, c.tolerance) << c.name;
  }
}

// At zero longitude difference nothing is added to the false easting, so the comparison is exact.
// Meridian 117 is zone 39 of the 3-degree system (117 / 3) and zone 20 of the 6-degree one ((117 +
// 3) / 6).
TEST(GaussForward, PointOnCentralMeridianHasExactlyTheFalseEasting) {
  const struct {
    bool threeDegree, zoneNumber;
    double L0, falseEasting;
  } cases[] = {{true, false, 117, 500000}, {true, true, 117, 39500000}, {false, true, 117, 20500000}};
  for (const auto& c : cases) {
    double X = 0, Y = 0;
    NationalProjection(false, c.L0, c.threeDegree, c.zoneNumber).Forward(35.5, c.L0, X, Y);
    EXPECT_EQ(Y, c.falseEasting) << c.L0 << " " << c.threeDegree;
  }
}

TEST(ZoneRules, FalseEastingZoneAndCentralMeridian) {
  EXPECT_EQ(FalseEasting(true, true, 117), 39500000);
  EXPECT_EQ(FalseEasting(false, true, 117), 20500000);
  EXPECT_EQ(FalseEasting(false, false, 117), 500000);
  EXPECT_EQ(FalseEasting(false, true, 84), 15500000);  // not a 6-degree meridian: trunc rule

  // Meridians halfway between two zones go to the even one: 4.5 / 3 = 1.5 and 7.5 / 3 = 2.5 both
  // give 2. Rounding halves upwards would turn the second into 3.
  const struct {
    bool threeDegree;
    double L0;
    int zone;
  } zones[] = {{true, 117, 39}, {false, 117, 20}, {false, 84, 14},  // (84 + 3) / 6 = 14.5, even
               {true, 4.5, 2},  {true, 7.5, 2},   {false, 75, 13}};
  for (const auto& z : zones) EXPECT_EQ(ZoneOfMeridian(z.threeDegree, z.L0), z.zone) << z.L0;

  // A longitude on the border of two zones belongs to the eastern one: 88.5 is 1.5° from both 87
  // and 90 and gives 90, and 90.0 likewise gives 93 in the 6-degree system.
  const struct {
    bool threeDegree;
    double lon, centralMeridian;
  } meridians[] = {{true, 88.5, 90}, {true, 88.4999, 87}, {false, 90.0, 93}, {false, 89.999, 87}, {true, 117, 117}};
  for (const auto& m : meridians) EXPECT_EQ(CentralMeridianOf(m.threeDegree, m.lon), m.centralMeridian) << m.lon;
}

// The tolerance depends on the datum and the distance from the meridian: 1e-8° is about 1 mm along
// a meridian, while the 2e-5° allowed for Beijing 1954 is about 2 m.
TEST(GaussInverse, RoundTripReturnsTheStartPoint) {
  const struct {
    const char* name;
    bool beijing54, threeDegree, zoneNumber;
    double B, L, L0;
    double tolerance;  // degrees
  } cases[] = {
      {"Xian80 30N 3-degree", false, true, false, 30.0, 121.2, 120, 1e-8},
      {"Xian80 30N 6-degree zoned", false, false, true, 30.3, 115.0, 117, 1e-8},
      {"Xian80 23N zoned", false, true, true, 23.0, 112.9, 114, 1e-7},
      {"Beijing54 40N", true, true, false, 40.0, 116.4, 117, 2e-5},
      {"Beijing54 40N 6-degree zoned", true, false, true, 40.0, 119.5, 117, 2e-5},
  };
  RecordingUserInterface ui;
  for (const auto& c : cases) {
    double X = 0, Y = 0, B = 0, L = 0;
    NationalProjection(c.beijing54, c.L0, c.threeDegree, c.zoneNumber).Forward(c.B, c.L, X, Y);
    // The inverse gets the same zone width, meridian and zone flag as the forward step, since Y
    // alone does not tell how its false easting was made.
    ASSERT_TRUE(GaussInverse(NationalProjection(c.beijing54, c.L0, c.threeDegree, c.zoneNumber), X, Y, B, L)) << c.name;
    EXPECT_NEAR(B, c.B, c.tolerance) << c.name;
    EXPECT_NEAR(L, c.L, c.tolerance) << c.name;
  }
  EXPECT_TRUE(ui.messages.isEmpty());
}

TEST(GaussInverse, NonStandardSixDegreeMeridianDoesNotRoundTripWithZoneNumber) {
  // FalseEasting puts zone 15 into Y while the inverse removes zone 14.
  double X = 0, Y = 0, B = 0, L = 0;
  NationalProjection(false, 84, false, true).Forward(30, 85, X, Y);
  ASSERT_TRUE(GaussInverse(NationalProjection(false, 84, false, true), X, Y, B, L));
  // One zone number too many leaves 1000000 m in the easting, roughly ten degrees of longitude at
  // 30° N, so the 1° limit is passed by a wide margin.
  EXPECT_GT(std::fabs(L - 85), 1.0);
}

TEST(GaussInverse, FloatingPointFailureGivesItsReasonAndKeepsTheOutputs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    double X, Y;
    // The point lies past the pole, as a quarter meridian is about 10002 km long. Only the
    // CGCS2000 inverse is expected to refuse it, so the loop skips the national run for this row.
    bool cgcs2000Only;  // the national series give a finite point there
  } cases[] = {{"huge northing", 1e300, 500000, false},
               {"nan", nan, 500000, false},
               {"infinite easting", 3e6, inf, false},
               {"huge easting", 3e6, 1e200, false},
               {"beyond the pole", 1.01e7, 500000, true}};
  const TGaussProjection cgcs2000(TDatum::CGCS2000, TZoneWidth::Three, 117, false);
  for (const auto& c : cases) {
    for (const bool krueger : {false, true}) {
      if (c.cgcs2000Only && !krueger) continue;
      RecordingUserInterface ui;
      // The start values are no plausible result for these points; finding them unchanged
      // afterwards proves that a failed inverse wrote nothing.
      double B = -7, L = -8;
      const TItemStatus status = krueger ? GaussInverse(cgcs2000, c.X, c.Y, B, L)
                                         : GaussInverse(NationalProjection(false, 117, true, false), c.X, c.Y, B, L);
      EXPECT_FALSE(status) << c.name << " " << krueger;
      EXPECT_EQ(status.reason(), QStringLiteral("输入的数据,错误")) << c.name;
      EXPECT_EQ(B, -7) << c.name;
      EXPECT_EQ(L, -8) << c.name;
      EXPECT_TRUE(ui.messages.isEmpty()) << c.name;
    }
  }
}

// The same contract is tested on the member function, which callers can use directly: false is the
// only sign of failure.
TEST(GaussProjection, InverseFailureIsAValueNotAMessage) {
  RecordingUserInterface ui;
  const TGaussProjection projection(TDatum::Xian1980, TZoneWidth::Three, 117, false);
  double B = -7, L = -8;
  EXPECT_FALSE(projection.Inverse(1e300, 500000, B, L));
  EXPECT_EQ(B, -7);
  EXPECT_EQ(L, -8);
  EXPECT_TRUE(ui.messages.isEmpty());
}

TEST(GaussProjection, DatumWithoutSeriesIsRefusedWhenTheProjectionIsMade) {
  TProjectionSettings settings;
  // An enum can hold a number that names no enumerator, so the constructor has to test the value.
  // It throws there, before a projection exists that could be used.
  settings.Datum = TDatum(7);  // a stored index that is none of the datums
  try {
    TGaussProjection projection(settings);
    // Reached only if the constructor did not throw.
    FAIL() << "no error";
  } catch (const TessaroError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("未知的大地基准: 7"));
  }
  // CGCS2000 is made from the settings like the others: 30° N on the meridian is its meridian arc.
  settings.Datum = TDatum::CGCS2000;
  // The zone width and the zone flag keep their defaults here; the expected Y of exactly 500000
  // shows that these defaults add no zone number.
  settings.CentralMeridian = 120;
  double X = 0, Y = 0;
  TGaussProjection(settings).Forward(30, 120, X, Y);
  EXPECT_NEAR(X, 3320113.398, 0.001);
  EXPECT_EQ(Y, 500000);
}

// ---- comparison with PROJ's exact transverse Mercator ------------------------------------------

struct ProjDeleter {
  // PROJ objects come from the C library and must be released by proj_destroy, not by delete.
  void operator()(PJ* p) const { proj_destroy(p); }
};
using ProjPointer = std::unique_ptr<PJ, ProjDeleter>;

//! EPSG code of the projected system of a datum, zone width, zone-number flag and zone.
int EpsgCode(bool beijing54, bool threeDegree, bool zoneNumber, int zone) {
  // Codes run upwards by zone from the first zone of each family, 25 for 3-degree and 13 for
  // 6-degree zones. Beijing 1954 in 3-degree zone 39 with zone number is 2401 + 39 - 25 = 2415.
  if (threeDegree) return (beijing54 ? (zoneNumber ? 2401 : 2422) : (zoneNumber ? 2349 : 2370)) + zone - 25;
  return (beijing54 ? (zoneNumber ? 21413 : 21473) : (zoneNumber ? 2327 : 2338)) + zone - 13;
}

TEST(GaussForward, AgreesWithProjTransverseMercatorInsideTheZone) {
  PJ_CONTEXT* context = proj_context_create();
  const int latitudes[] = {18, 23, 28, 33, 38, 43, 48, 53};
  const double fractions[] = {-1.0, -0.5, 0.0, 0.5, 1.0};
  // The first and last zone of each width catch a wrong start of a code range; 39 and 20 both have
  // the meridian 117.
  const struct {
    bool threeDegree;
    int zone;
  } zones[] = {{true, 25}, {true, 39}, {true, 45}, {false, 13}, {false, 20}, {false, 23}};
  const double tolerance = 0.002;  // metres
  double worst = 0;
  for (bool beijing54 : {false, true}) {
    for (const auto& z : zones) {
      for (bool zoneNumber : {false, true}) {
        const int epsg = EpsgCode(beijing54, z.threeDegree, zoneNumber, z.zone);
        const std::string target = "EPSG:" + std::to_string(epsg);
        // The source is the geographic system of the same datum, so the comparison concerns the
        // projection alone and no datum shift enters.
        ProjPointer raw(
            proj_create_crs_to_crs(context, beijing54 ? "EPSG:4214" : "EPSG:4610", target.c_str(), nullptr));
        ASSERT_TRUE(raw) << target;
        // Normalizing fixes the axis order to longitude, latitude on input and easting, northing
        // on output, whatever the EPSG definitions say. That is why X is compared with xy.y and Y
        // with xy.x below.
        ProjPointer transform(proj_normalize_for_visualization(context, raw.get()));
        ASSERT_TRUE(transform) << target;
        const double L0 = z.threeDegree ? 3.0 * z.zone : 6.0 * z.zone - 3.0;
        const double halfWidth = z.threeDegree ? 1.5 : 3.0;
        for (int lat : latitudes) {
          // The fractions are parts of the half width, so -1 and 1 are the zone edges, where the
          // series is farthest from its meridian.
          for (double f : fractions) {
            const double lon = L0 + f * halfWidth;
            const PJ_COORD reference = proj_trans(transform.get(), PJ_FWD, proj_coord(lon, lat, 0, 0));
            double X = 0, Y = 0;
            NationalProjection(beijing54, L0, z.threeDegree, zoneNumber).Forward(lat, lon, X, Y);
            EXPECT_NEAR(X, reference.xy.y, tolerance) << target << " " << lat << " " << lon;
            EXPECT_NEAR(Y, reference.xy.x, tolerance) << target << " " << lat << " " << lon;
            worst = std::max({worst, std::fabs(X - reference.xy.y), std::fabs(Y - reference.xy.x)});
          }
        }
      }
    }
  }
  RecordProperty("worst_difference_mm", std::to_string(worst * 1000));
  // The transforms were made in this context and are released at the end of each loop pass, so
  // none is left when the context goes.
  proj_context_destroy(context);
}

}  // namespace
}  // namespace tessaro
