// Gauss-Krüger projection between geodetic and plane coordinates for Beijing 1954 (Krasovsky) and
// Xian 1980 (IAG-75), in 3-degree or 6-degree zones, with or without the zone number in Y.
#pragma once

namespace tessaro {

//! The projection settings of a run, filled by the frame tool before every run.
struct TProjectionSettings {
  bool IsBeijing54 = false;       //!< true: Beijing 1954 / Krasovsky; false: Xian 1980 / IAG-75
  bool ThreeDegreeZones = true;   //!< true: 3-degree zones; false: 6-degree zones
  bool AddZoneNumber = false;     //!< Y carries the zone number in its millions
  double CentralMeridian = 102.0; //!< degrees
};

//! The process-wide record read by every frame generator.
extern TProjectionSettings ProjectionSettings;

//! Geodetic B, L (degrees) to plane X (northing), Y (easting) in metres, on the central meridian L0
//! (degrees). Reports nothing.
void GaussForward(bool isBeijing54, double B, double L, double L0, bool threeDegreeZones, bool addZoneNumber,
                  double& X, double& Y);

//! Plane X (northing), Y (easting) in metres to B, L in degrees. On a floating-point failure shows
//! "输入的数据,错误", leaves B and L unchanged and returns false.
bool GaussInverse(bool isBeijing54, double X, double Y, double L0, bool threeDegreeZones, bool addZoneNumber,
                  double& B, double& L);

//! False easting in metres (500000, or with the zone number in the millions).
double FalseEasting(bool threeDegreeZones, bool addZoneNumber, double L0);
//! Zone number of the central meridian L0 (degrees).
int ZoneOfMeridian(bool threeDegreeZones, double L0);
//! Central meridian (degrees) of the zone containing longitude \a lon (degrees).
double CentralMeridianOf(bool threeDegreeZones, double lon);

}  // namespace tessaro
