// The coordinate systems of the two national datums, Beijing 1954 and Xian 1980: built from their EPSG
// codes (geographic, or Gauss-Krüger in 3-degree and 6-degree zones, with or without the zone number in
// the easting), and recognised again in an existing system as the four projection settings.
#pragma once

#include "gis/utSpatialReference.h"

namespace tessaro {

//! What ClassifySpatialReference makes of a system.
struct TCoordSysClassification {
  bool recognised = false;
  int kind = 0;                    //!< KindProjected, KindBeijingGeographic or KindXianGeographic
  bool IsBeijing54 = false;        //!< projected systems only
  bool AddZoneNumber = false;      //!< projected systems only
  bool ThreeDegreeZones = true;    //!< projected systems only
  double CentralMeridian = 102.0;  //!< degrees; projected systems only
};

enum CoordSysKind { KindProjected = 0, KindBeijingGeographic = 20, KindXianGeographic = 30 };

constexpr int XianGeographicCode = 4610;
constexpr int BeijingGeographicCode = 4214;

//! EPSG code of the Gauss-Krüger system of a datum for \a zone (25–45 for 3-degree zones, 13–23 for
//! 6-degree zones; central meridians 75° to 135° east); 0 for a zone outside that range.
int ProjectedSystemCode(bool isBeijing54, int zone, bool threeDegreeZones, bool addZoneNumber);

//! Classifies the EPSG \a code: 4610 and 4214 are the geographic kinds; the projected codes of both datums
//! (Xian 1980 2327–2390, Beijing 1954 2401–2442, 21413–21423, 21473–21483 and their current EPSG
//! replacements 21453–21463) give kind 0 with the datum, zone
//! width, variant and central meridian written over \a current. Any other code: not recognised, kind 0,
//! the four settings as in \a current.
TCoordSysClassification ClassifyFactoryCode(int code, TCoordSysClassification current = {});

//! ClassifyFactoryCode of the EPSG code of \a sr. Raises TessaroError("没有定义坐标系统") when \a sr has
//! no EPSG code (an undefined or custom system).
TCoordSysClassification ClassifySpatialReference(const TSpatialReference& sr, TCoordSysClassification current = {});

//! The Gauss-Krüger system of Xian 1980 or Beijing 1954 for \a zone, without a domain. Throws TessaroError
//! "失败" when the zone is outside the table or the system cannot be made.
SpatialReference XianProjectedSystem(int zone, bool threeDegreeZones, bool addZoneNumber);
SpatialReference BeijingProjectedSystem(int zone, bool threeDegreeZones, bool addZoneNumber);

//! The geographic system of Xian 1980 (4610) or Beijing 1954 (4214) with the XY domain 0–360 × 0–90.
//! Throws TessaroError "失败" when the system cannot be made.
SpatialReference XianGeographicSystem();
SpatialReference BeijingGeographicSystem();

}  // namespace tessaro
