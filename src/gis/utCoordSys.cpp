/*
 * Turns a datum, zone, zone width and easting variant into an EPSG code, builds the system from
 * it, and reads the same settings back from a code. Both directions for projected systems rest on
 * one table, in which a family's codes run on with its zones, so a changed row changes creation
 * and recognition together. The functions named after a datum only fix the datum and pass on to
 * CreateSystem, where a code that gives no valid system ends in an exception.
 */
#include "gis/utCoordSys.h"

#include "common/utError.h"

namespace tessaro {
namespace {

// First codes of the families: 3-degree zones start at zone 25, 6-degree zones at zone 13. EPSG has
// replaced the Beijing 1954 6-degree codes without zone number (21473–21483) by 21453–21463, which PROJ
// gives when it identifies such a system: both are recognised, the first ones are created.
struct TFamily {
  TDatum datum;
  bool threeDegreeZones;
  bool addZoneNumber;
  int firstCode;
};

// The code ranges must not overlap, since ClassifyFactoryCode takes the first family that holds a
// code. ProjectedSystemCode also stops at its first match, so the row of 21473 has to stay before
// that of 21453.
constexpr TFamily kFamilies[] = {
    {TDatum::Xian1980, true, true, 2349},       {TDatum::Xian1980, true, false, 2370},
    {TDatum::Xian1980, false, true, 2327},      {TDatum::Xian1980, false, false, 2338},
    {TDatum::Beijing1954, true, true, 2401},    {TDatum::Beijing1954, true, false, 2422},
    {TDatum::Beijing1954, false, true, 21413},  {TDatum::Beijing1954, false, false, 21473},
    {TDatum::Beijing1954, false, false, 21453}, {TDatum::CGCS2000, false, true, 4491},
    {TDatum::CGCS2000, false, false, 4502},     {TDatum::CGCS2000, true, true, 4513},
    {TDatum::CGCS2000, true, false, 4534},
};

// Both zone widths cover the same meridians: 3 × 25 and 6 × 13 − 3 are 75, 3 × 45 and 6 × 23 − 3
// are 135.
int FirstZone(bool threeDegreeZones) {
  return threeDegreeZones ? 25 : 13;
}
int LastZone(bool threeDegreeZones) {
  return threeDegreeZones ? 45 : 23;
}

SpatialReference CreateSystem(int code) {
  // Code 0, which ProjectedSystemCode gives for a zone out of range, becomes an invalid system
  // here and so raises the same error as a code that cannot be resolved.
  const QgsCoordinateReferenceSystem crs =
      code > 0 ? QgsCoordinateReferenceSystem::fromEpsgId(code) : QgsCoordinateReferenceSystem();
  if (!crs.isValid()) throw TessaroError(QStringLiteral("失败"));
  return MakeSpatialReference(crs);
}

}  // namespace

int GeographicSystemCode(TDatum datum) {
  switch (datum) {
    case TDatum::Beijing1954:
      return BeijingGeographicCode;
    case TDatum::CGCS2000:
      return Cgcs2000GeographicCode;
    case TDatum::Xian1980:
      break;
  }
  return XianGeographicCode;
}

int ProjectedSystemCode(TDatum datum, int zone, bool threeDegreeZones, bool addZoneNumber) {
  // Without this test the sum below would run into the next family: 3-degree zone 46 of the row
  // 4513 would give 4534, a code of the variant without zone number.
  if (zone < FirstZone(threeDegreeZones) || zone > LastZone(threeDegreeZones)) return 0;
  // For CGCS2000, 3-degree zone 39 without zone number, the row 4534 gives 4534 + 39 − 25 = 4548.
  for (const TFamily& family : kFamilies)
    if (family.datum == datum && family.threeDegreeZones == threeDegreeZones && family.addZoneNumber == addZoneNumber)
      return family.firstCode + zone - FirstZone(threeDegreeZones);
  return 0;
}

int ProjectedSystemCode(bool isBeijing54, int zone, bool threeDegreeZones, bool addZoneNumber) {
  return ProjectedSystemCode(isBeijing54 ? TDatum::Beijing1954 : TDatum::Xian1980, zone, threeDegreeZones,
                             addZoneNumber);
}

TCoordSysClassification ClassifyFactoryCode(int code, TCoordSysClassification current) {
  // The caller may pass in earlier settings, so the two result fields are reset before the search.
  // A geographic match leaves Datum and the other projected settings as they came.
  current.recognised = false;
  current.kind = KindProjected;
  const struct {
    int code;
    CoordSysKind kind;
  } geographic[] = {{XianGeographicCode, KindXianGeographic},
                    {BeijingGeographicCode, KindBeijingGeographic},
                    {Cgcs2000GeographicCode, KindCgcs2000Geographic}};
  for (const auto& g : geographic) {
    if (code != g.code) continue;
    current.recognised = true;
    current.kind = g.kind;
    return current;
  }
  for (const TFamily& family : kFamilies) {
    const int zones = LastZone(family.threeDegreeZones) - FirstZone(family.threeDegreeZones) + 1;
    if (code < family.firstCode || code >= family.firstCode + zones) continue;
    // The inverse of ProjectedSystemCode: 4548 lies 14 above 4534, so it is zone 25 + 14 = 39 on
    // the meridian 117°. The 6-degree code 4509 is zone 13 + 7 = 20, and 6 × 20 − 3 gives 117°
    // too.
    const int zone = FirstZone(family.threeDegreeZones) + code - family.firstCode;
    current.recognised = true;
    current.Datum = family.datum;
    current.IsBeijing54 = family.datum == TDatum::Beijing1954;
    current.ThreeDegreeZones = family.threeDegreeZones;
    current.AddZoneNumber = family.addZoneNumber;
    current.CentralMeridian = family.threeDegreeZones ? 3.0 * zone : 6.0 * zone - 3.0;
    return current;
  }
  return current;
}

TCoordSysClassification ClassifySpatialReference(const TSpatialReference& sr, TCoordSysClassification current) {
  const int code = sr.EpsgCode();
  if (code == 0) throw TessaroError(QStringLiteral("没有定义坐标系统"));
  const TCoordSysClassification c = ClassifyFactoryCode(code, current);
  // A geographic system outside the three datums, such as EPSG 4326, passes with recognised false
  // and kind 0. That kind equals KindProjected, so recognised has to be tested first.
  if (!c.recognised && !sr.IsGeographic()) throw TessaroError(QStringLiteral("坐标系统错误"));
  return c;
}

SpatialReference ProjectedSystem(TDatum datum, int zone, bool threeDegreeZones, bool addZoneNumber) {
  return CreateSystem(ProjectedSystemCode(datum, zone, threeDegreeZones, addZoneNumber));
}

SpatialReference XianProjectedSystem(int zone, bool threeDegreeZones, bool addZoneNumber) {
  return ProjectedSystem(TDatum::Xian1980, zone, threeDegreeZones, addZoneNumber);
}

SpatialReference BeijingProjectedSystem(int zone, bool threeDegreeZones, bool addZoneNumber) {
  return ProjectedSystem(TDatum::Beijing1954, zone, threeDegreeZones, addZoneNumber);
}

SpatialReference Cgcs2000ProjectedSystem(int zone, bool threeDegreeZones, bool addZoneNumber) {
  return ProjectedSystem(TDatum::CGCS2000, zone, threeDegreeZones, addZoneNumber);
}

SpatialReference GeographicSystem(TDatum datum) {
  SpatialReference sr = CreateSystem(GeographicSystemCode(datum));
  // SetDomain takes both x bounds before the y bounds: longitude 0 to 360, then latitude 0 to 90.
  if (sr) sr->SetDomain(0, 360, 0, 90);
  return sr;
}

SpatialReference XianGeographicSystem() {
  return GeographicSystem(TDatum::Xian1980);
}

SpatialReference BeijingGeographicSystem() {
  return GeographicSystem(TDatum::Beijing1954);
}

SpatialReference Cgcs2000GeographicSystem() {
  return GeographicSystem(TDatum::CGCS2000);
}

}  // namespace tessaro
