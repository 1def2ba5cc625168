#include "gis/utCoordSys.h"

#include "common/utError.h"

namespace tessaro {
namespace {

// First codes of the families: 3-degree zones start at zone 25, 6-degree zones at zone 13. EPSG has
// replaced the Beijing 1954 6-degree codes without zone number (21473–21483) by 21453–21463, which PROJ
// gives when it identifies such a system: both are recognised, the first ones are created.
struct TFamily {
  bool isBeijing54;
  bool threeDegreeZones;
  bool addZoneNumber;
  int firstCode;
};

constexpr TFamily kFamilies[] = {
    {false, true, true, 2349},   {false, true, false, 2370},  {false, false, true, 2327},
    {false, false, false, 2338}, {true, true, true, 2401},    {true, true, false, 2422},
    {true, false, true, 21413},  {true, false, false, 21473}, {true, false, false, 21453},
};

int FirstZone(bool threeDegreeZones) {
  return threeDegreeZones ? 25 : 13;
}
int LastZone(bool threeDegreeZones) {
  return threeDegreeZones ? 45 : 23;
}

SpatialReference CreateSystem(int code) {
  const QgsCoordinateReferenceSystem crs =
      code > 0 ? QgsCoordinateReferenceSystem::fromEpsgId(code) : QgsCoordinateReferenceSystem();
  if (!crs.isValid()) throw TessaroError(QStringLiteral("失败"));
  return MakeSpatialReference(crs);
}

SpatialReference GeographicSystem(int code) {
  SpatialReference sr = CreateSystem(code);
  if (sr) sr->SetDomain(0, 360, 0, 90);
  return sr;
}

}  // namespace

int ProjectedSystemCode(bool isBeijing54, int zone, bool threeDegreeZones, bool addZoneNumber) {
  if (zone < FirstZone(threeDegreeZones) || zone > LastZone(threeDegreeZones)) return 0;
  for (const TFamily& family : kFamilies)
    if (family.isBeijing54 == isBeijing54 && family.threeDegreeZones == threeDegreeZones &&
        family.addZoneNumber == addZoneNumber)
      return family.firstCode + zone - FirstZone(threeDegreeZones);
  return 0;
}

TCoordSysClassification ClassifyFactoryCode(int code, TCoordSysClassification current) {
  current.recognised = false;
  current.kind = KindProjected;
  if (code == XianGeographicCode || code == BeijingGeographicCode) {
    current.recognised = true;
    current.kind = code == XianGeographicCode ? KindXianGeographic : KindBeijingGeographic;
    return current;
  }
  for (const TFamily& family : kFamilies) {
    const int zones = LastZone(family.threeDegreeZones) - FirstZone(family.threeDegreeZones) + 1;
    if (code < family.firstCode || code >= family.firstCode + zones) continue;
    const int zone = FirstZone(family.threeDegreeZones) + code - family.firstCode;
    current.recognised = true;
    current.IsBeijing54 = family.isBeijing54;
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
  return ClassifyFactoryCode(code, current);
}

SpatialReference XianProjectedSystem(int zone, bool threeDegreeZones, bool addZoneNumber) {
  return CreateSystem(ProjectedSystemCode(false, zone, threeDegreeZones, addZoneNumber));
}

SpatialReference BeijingProjectedSystem(int zone, bool threeDegreeZones, bool addZoneNumber) {
  return CreateSystem(ProjectedSystemCode(true, zone, threeDegreeZones, addZoneNumber));
}

SpatialReference XianGeographicSystem() {
  return GeographicSystem(XianGeographicCode);
}

SpatialReference BeijingGeographicSystem() {
  return GeographicSystem(BeijingGeographicCode);
}

}  // namespace tessaro
