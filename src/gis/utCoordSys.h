// The coordinate systems of the national datums, Beijing 1954, Xian 1980 and CGCS2000: built from their
// EPSG codes (geographic, or Gauss-Krüger in 3-degree and 6-degree zones, with or without the zone number
// in the easting), and recognised again in an existing system as the projection settings.
#pragma once

#include "geodesy/utDatum.h"
#include "gis/utSpatialReference.h"

namespace tessaro {

//! What ClassifySpatialReference makes of a system.
struct TCoordSysClassification {
  bool recognised = false;
  int kind = 0;  //!< KindProjected, KindCgcs2000Geographic, KindBeijingGeographic or KindXianGeographic
  TDatum Datum = TDatum::Xian1980;  //!< projected systems only
  bool IsBeijing54 = false;         //!< projected systems only; Datum == TDatum::Beijing1954
  bool AddZoneNumber = false;       //!< projected systems only
  bool ThreeDegreeZones = true;     //!< projected systems only
  double CentralMeridian = 102.0;   //!< degrees; projected systems only
};

enum CoordSysKind {
  KindProjected = 0,
  KindCgcs2000Geographic = 10,
  KindBeijingGeographic = 20,
  KindXianGeographic = 30
};

constexpr int XianGeographicCode = 4610;
constexpr int BeijingGeographicCode = 4214;
constexpr int Cgcs2000GeographicCode = 4490;

//! EPSG code of the geographic system of a datum: 4610, 4214 or 4490.
int GeographicSystemCode(TDatum datum);

//! EPSG code of the Gauss-Krüger system of a datum for \a zone (25–45 for 3-degree zones, 13–23 for
//! 6-degree zones; central meridians 75° to 135° east); 0 for a zone outside that range.
int ProjectedSystemCode(TDatum datum, int zone, bool threeDegreeZones, bool addZoneNumber);
int ProjectedSystemCode(bool isBeijing54, int zone, bool threeDegreeZones, bool addZoneNumber);

//! Classifies the EPSG \a code: 4610, 4214 and 4490 are the geographic kinds; the projected codes of the
//! three datums (Xian 1980 2327–2390, Beijing 1954 2401–2442, 21413–21423, 21473–21483 and their current
//! EPSG replacements 21453–21463, CGCS2000 4491–4554) give kind 0 with the datum, zone width, variant and
//! central meridian written over \a current. Any other code: not recognised, kind 0, the settings as in
//! \a current.
TCoordSysClassification ClassifyFactoryCode(int code, TCoordSysClassification current = {});

//! ClassifyFactoryCode of the EPSG code of \a sr. Raises TessaroError("没有定义坐标系统") when \a sr has
//! no EPSG code (an undefined or custom system), and TessaroError("坐标系统错误") for a projected system
//! that is none of the program's (UTM, say): its coordinates are not the Gauss-Krüger coordinates the
//! frames compute.
TCoordSysClassification ClassifySpatialReference(const TSpatialReference& sr, TCoordSysClassification current = {});

//! The Gauss-Krüger system of a datum for \a zone, without a domain. Throws TessaroError "失败" when the
//! zone is outside the table or the system cannot be made.
SpatialReference ProjectedSystem(TDatum datum, int zone, bool threeDegreeZones, bool addZoneNumber);
SpatialReference XianProjectedSystem(int zone, bool threeDegreeZones, bool addZoneNumber);
SpatialReference BeijingProjectedSystem(int zone, bool threeDegreeZones, bool addZoneNumber);
SpatialReference Cgcs2000ProjectedSystem(int zone, bool threeDegreeZones, bool addZoneNumber);

//! The geographic system of a datum (4610, 4214, 4490) with the XY domain 0–360 × 0–90. Throws
//! TessaroError "失败" when the system cannot be made.
SpatialReference GeographicSystem(TDatum datum);
SpatialReference XianGeographicSystem();
SpatialReference BeijingGeographicSystem();
SpatialReference Cgcs2000GeographicSystem();

}  // namespace tessaro
