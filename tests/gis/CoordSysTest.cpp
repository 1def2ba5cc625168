/*
 * Checks how the program's Gauss-Krüger and geographic systems are created and recognised again,
 * for the Xian 1980, Beijing 1954 and CGCS2000 datums. Datum, zone, zone width and the zone-number
 * choice lead to an EPSG code and a spatial reference, and classification leads from the code back
 * to those properties. Classification also takes a current state, whose fields can survive in the
 * result, so the tests fill it with values that reveal what was written. Creation outside the zone
 * table and systems that cannot be classified are expected to throw.
 */
#include <gtest/gtest.h>

#include "common/utError.h"
#include "gis/utCoordSys.h"
#include "support/RecordingUserInterface.h"
#include "support/ThrownMessage.h"

namespace tessaro {
namespace {

// Xian 1980 leaves the switch and is created after it, so every path returns a system without a
// default label.
SpatialReference CreateProjected(TDatum datum, int zone, bool threeDegreeZones, bool addZoneNumber) {
  switch (datum) {
    case TDatum::Beijing1954:
      return BeijingProjectedSystem(zone, threeDegreeZones, addZoneNumber);
    case TDatum::CGCS2000:
      return Cgcs2000ProjectedSystem(zone, threeDegreeZones, addZoneNumber);
    case TDatum::Xian1980:
      break;
  }
  return XianProjectedSystem(zone, threeDegreeZones, addZoneNumber);
}

// Codes run on by zone within each family. Xian 1980 in 3° zones without a zone number starts at
// 2370 for zone 25, so zone 39 is 2370 + 14 = 2384; Beijing 1954 in 6° zones without one starts at
// 21473 for zone 13, so zone 20 is 21480.
TEST(CoordSys, CodesOfTheTable) {
  constexpr TDatum X = TDatum::Xian1980, B = TDatum::Beijing1954, C = TDatum::CGCS2000;
  struct Case {
    TDatum datum;
    int zone;
    bool threeDegreeZones, addZoneNumber;
    int code;
  };
  const Case cases[] = {
      {X, 39, true, false, 2384}, {B, 20, false, true, 21420}, {B, 20, false, false, 21480}, {X, 25, true, true, 2349},
      {X, 45, true, false, 2390}, {X, 13, false, true, 2327},  {X, 23, false, false, 2348},  {B, 45, true, true, 2421},
      {B, 25, true, false, 2422}, {B, 23, false, true, 21423}, {B, 13, false, false, 21473}, {C, 13, false, true, 4491},
      {C, 23, false, true, 4501}, {C, 13, false, false, 4502}, {C, 23, false, false, 4512},  {C, 25, true, true, 4513},
      {C, 45, true, true, 4533},  {C, 25, true, false, 4534},  {C, 38, true, false, 4547},   {C, 45, true, false, 4554},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProjectedSystemCode(c.datum, c.zone, c.threeDegreeZones, c.addZoneNumber), c.code) << c.code;
    // The overload with a bool only tells Beijing 1954 from Xian 1980, so CGCS2000 cannot be asked
    // for through it.
    if (c.datum != C)
      EXPECT_EQ(ProjectedSystemCode(c.datum == B, c.zone, c.threeDegreeZones, c.addZoneNumber), c.code) << c.code;
    const SpatialReference sr = CreateProjected(c.datum, c.zone, c.threeDegreeZones, c.addZoneNumber);
    ASSERT_NE(sr, nullptr) << c.code;
    EXPECT_EQ(sr->EpsgCode(), c.code);
    EXPECT_FALSE(sr->IsGeographic());
  }
}

// Creating and recognising are inverse over every zone, the three datums and both variants.
TEST(CoordSys, CreationAndClassificationRoundTrip) {
  test::RecordingUserInterface ui;
  for (const TDatum datum : {TDatum::Xian1980, TDatum::Beijing1954, TDatum::CGCS2000})
    for (const bool threeDegreeZones : {true, false})
      for (const bool addZoneNumber : {true, false}) {
        const int first = threeDegreeZones ? 25 : 13, last = threeDegreeZones ? 45 : 23;
        for (int zone = first; zone <= last; ++zone) {
          const SpatialReference sr = CreateProjected(datum, zone, threeDegreeZones, addZoneNumber);
          ASSERT_NE(sr, nullptr) << zone;
          // Each property starts out wrong, so a field that classification fails to write shows up
          // as a mismatch and cannot pass by chance.
          TCoordSysClassification opposite;
          opposite.Datum = datum == TDatum::Beijing1954 ? TDatum::CGCS2000 : TDatum::Beijing1954;
          opposite.IsBeijing54 = datum != TDatum::Beijing1954;
          opposite.ThreeDegreeZones = !threeDegreeZones;
          opposite.AddZoneNumber = !addZoneNumber;
          opposite.CentralMeridian = -1;
          const TCoordSysClassification c = ClassifySpatialReference(*sr, opposite);
          const std::string where = std::to_string(sr->EpsgCode());
          EXPECT_TRUE(c.recognised) << where;
          EXPECT_EQ(c.kind, KindProjected) << where;
          EXPECT_EQ(c.Datum, datum) << where;
          EXPECT_EQ(c.IsBeijing54, datum == TDatum::Beijing1954) << where;
          EXPECT_EQ(c.ThreeDegreeZones, threeDegreeZones) << where;
          EXPECT_EQ(c.AddZoneNumber, addZoneNumber) << where;
          // Zones 25 to 45 of 3° and 13 to 23 of 6° both span the meridians 75° to 135°: 3 × 25 =
          // 75 and 6 × 13 - 3 = 75.
          EXPECT_DOUBLE_EQ(c.CentralMeridian, threeDegreeZones ? 3.0 * zone : 6.0 * zone - 3) << where;
        }
      }
  EXPECT_TRUE(ui.messages.isEmpty());
}

// Refused codes include the direct neighbours of the families, such as 2326, 2391, 2443, 4489 and
// 4555, which catch a range that is one too wide. Code 21460 is recognised with the same
// properties as 21480, although creation gives only 21480. Geographic systems set the kind and
// leave zone width, zone number and meridian alone.
TEST(CoordSys, ClassifiesCodes) {
  struct Case {
    int code;
    bool recognised;
    int kind;
    bool isBeijing54, threeDegreeZones, addZoneNumber;
    double centralMeridian;
  };
  // The untouched fields keep the sentinel values below.
  const Case cases[] = {
      {2364, true, KindProjected, false, true, true, 120},
      {21480, true, KindProjected, true, false, false, 117},
      {21460, true, KindProjected, true, false, false, 117},
      {4610, true, KindXianGeographic, true, false, true, -1},
      {4214, true, KindBeijingGeographic, true, false, true, -1},
      {4326, false, KindProjected, true, false, true, -1},
      {2400, false, KindProjected, true, false, true, -1},
      {2500, false, KindProjected, true, false, true, -1},
      {21412, false, KindProjected, true, false, true, -1},
      // Inside the Xian 1980 and Beijing 1954 number ranges but not Gauss-Krüger systems of the table.
      {2326, false, KindProjected, true, false, true, -1},
      {2391, false, KindProjected, true, false, true, -1},
      {2443, false, KindProjected, true, false, true, -1},
      {21424, false, KindProjected, true, false, true, -1},
      {21484, false, KindProjected, true, false, true, -1},
      {7030, false, KindProjected, true, false, true, -1},
      {4490, true, KindCgcs2000Geographic, true, false, true, -1},
      {4491, true, KindProjected, false, false, true, 75},
      {4512, true, KindProjected, false, false, false, 135},
      {4547, true, KindProjected, false, true, false, 114},
      {4554, true, KindProjected, false, true, false, 135},
      {4489, false, KindProjected, true, false, true, -1},
      {4555, false, KindProjected, true, false, true, -1},
      {32650, false, KindProjected, true, false, true, -1},
  };
  for (const Case& c : cases) {
    TCoordSysClassification current;
    // No valid kind, and it never survives: even an unrecognised code is expected to come back as
    // KindProjected.
    current.kind = 99;
    current.IsBeijing54 = true;
    current.ThreeDegreeZones = false;
    current.AddZoneNumber = true;
    current.CentralMeridian = -1;
    const TCoordSysClassification r = ClassifyFactoryCode(c.code, current);
    EXPECT_EQ(r.recognised, c.recognised) << c.code;
    EXPECT_EQ(r.kind, c.kind) << c.code;
    EXPECT_EQ(r.IsBeijing54, c.isBeijing54) << c.code;
    EXPECT_EQ(r.ThreeDegreeZones, c.threeDegreeZones) << c.code;
    EXPECT_EQ(r.AddZoneNumber, c.addZoneNumber) << c.code;
    EXPECT_DOUBLE_EQ(r.CentralMeridian, c.centralMeridian) << c.code;
  }
}

TEST(CoordSys, GeographicSystemsCarryTheirDomain) {
  struct Case {
    SpatialReference sr;
    int code;
    int kind;
  };
  const Case cases[] = {{XianGeographicSystem(), 4610, KindXianGeographic},
                        {BeijingGeographicSystem(), 4214, KindBeijingGeographic},
                        {Cgcs2000GeographicSystem(), 4490, KindCgcs2000Geographic}};
  for (const Case& c : cases) {
    // The pointer is asserted first, because the checks below dereference it.
    ASSERT_NE(c.sr, nullptr) << c.code;
    EXPECT_EQ(c.sr->EpsgCode(), c.code);
    EXPECT_TRUE(c.sr->IsGeographic());
    EXPECT_TRUE(c.sr->hasDomain);
    EXPECT_EQ(c.sr->xMin, 0);
    EXPECT_EQ(c.sr->xMax, 360);
    EXPECT_EQ(c.sr->yMin, 0);
    EXPECT_EQ(c.sr->yMax, 90);
    EXPECT_EQ(ClassifySpatialReference(*c.sr).kind, c.kind);
  }
}

TEST(CoordSys, FailuresAndUndefinedSystems) {
  test::RecordingUserInterface ui;
  // A zone outside the table would name a system of another family.
  EXPECT_EQ(test::MessageOf([] { XianProjectedSystem(46, true, true); }), QStringLiteral("失败"));
  // The table's limits matter because the codes run on: Xian zone 46 with a zone number would
  // reach 2349 + 21 = 2370, which is zone 25 without one. Zone 12 here would fall to 21472, just
  // below its family.
  EXPECT_EQ(test::MessageOf([] { BeijingProjectedSystem(12, false, false); }), QStringLiteral("失败"));
  EXPECT_TRUE(ui.messages.isEmpty());

  // A projected system that is none of the program's is refused, a geographic one is only not recognised.
  for (const int code : {32650, 3857, 2000}) {
    const SpatialReference foreign = MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(code));
    // Proves that the system itself could be loaded, so the error expected below is about its kind
    // and not about a failed lookup.
    ASSERT_TRUE(foreign->IsValid()) << code;
    try {
      ClassifySpatialReference(*foreign);
      // Reached only if nothing was thrown; without it, a silent acceptance would pass the test.
      ADD_FAILURE() << code;
    } catch (const TessaroError& e) {
      EXPECT_EQ(e.message(), QStringLiteral("坐标系统错误")) << code;
    }
  }
  const SpatialReference wgs84 = MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(4326));
  EXPECT_FALSE(ClassifySpatialReference(*wgs84).recognised);

  TSpatialReference undefined;
  TSpatialReference custom;
  custom.crs = QgsCoordinateReferenceSystem::fromProj(QStringLiteral("+proj=tmerc +lon_0=111.5 +ellps=IAU76"));
  // This system is valid, with a central meridian of 111.5° that fits neither zone width. It is
  // still expected to give the same message as the empty one, so that message does not imply an
  // invalid system.
  ASSERT_TRUE(custom.IsValid());
  for (const TSpatialReference* sr : {&undefined, &custom}) {
    try {
      ClassifySpatialReference(*sr);
      ADD_FAILURE();
    } catch (const TessaroError& e) {
      EXPECT_EQ(e.message(), QStringLiteral("没有定义坐标系统"));
    }
  }
}

}  // namespace
}  // namespace tessaro
