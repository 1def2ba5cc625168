// Gauss-Krüger projection between geodetic and plane coordinates for Beijing 1954 (Krasovsky) and
// Xian 1980 (IAG-75), in 3-degree or 6-degree zones, with or without the zone number in Y.
//
// Closed series: the meridian arc as a sine series and the footpoint latitude as a polynomial in the
// northing, both with the national numeric coefficients; no iteration. Measured against PROJ's exact
// transverse Mercator on the EPSG systems of the same datum and zone, the forward projection agrees to
// 1.1 mm from 18° N to 53° N within 1.5° (3-degree zones) or 3° (6-degree zones) of the central
// meridian. Forward then inverse, within 1.5° of the meridian, returns the point to 1e-8° at
// 25°–40° N for Xian 1980, 4e-8° at 53° N and 2.5e-7° at 18° N; the shorter Beijing 1954 footpoint series
// leaves 1e-6° at 30° N, 5e-5° at 40°–45° N and 3e-4° at 53° N. Meant for China, 18°–53° N; further
// out the series lose accuracy but stay finite.
#pragma once

namespace tessaro {

//! The projection settings of a run (part of its frame job).
struct TProjectionSettings {
  bool IsBeijing54 = false;        //!< true: Beijing 1954 / Krasovsky; false: Xian 1980 / IAG-75
  bool ThreeDegreeZones = true;    //!< true: 3-degree zones; false: 6-degree zones
  bool AddZoneNumber = false;      //!< Y carries the zone number in its millions
  double CentralMeridian = 102.0;  //!< degrees
};

//! Geodetic latitude B and longitude L (degrees) to plane X (northing) and Y (easting) in metres, on
//! the central meridian L0 (degrees); Y includes FalseEasting. Reports nothing and has no guard.
void GaussForward(bool isBeijing54, double B, double L, double L0, bool threeDegreeZones, bool addZoneNumber, double& X,
                  double& Y);

//! Plane X (northing), Y (easting) in metres to latitude B and longitude L in degrees, on the central
//! meridian L0 (degrees). With \a addZoneNumber the zone of ZoneOfMeridian is removed from Y. On a
//! floating-point failure (overflow, division by zero, invalid operation: an infinite or NaN footpoint,
//! scaled easting or result) shows "输入的数据,错误", leaves B and L unchanged and returns false; it
//! never raises.
bool GaussInverse(bool isBeijing54, double X, double Y, double L0, bool threeDegreeZones, bool addZoneNumber, double& B,
                  double& L);

//! False easting in metres: 500000, or with the zone number in the millions, the zone being
//! trunc((L0 + 1.5) / 3) for 3-degree zones and trunc(L0 / 6) + 1 for 6-degree zones (L0 in degrees).
double FalseEasting(bool threeDegreeZones, bool addZoneNumber, double L0);
//! Zone number of the central meridian L0 (degrees): round(L0 / 3) or round((L0 + 3) / 6), halves to
//! even. For non-standard meridians it may differ from the zone inside FalseEasting.
int ZoneOfMeridian(bool threeDegreeZones, double L0);
//! Central meridian (degrees) of the zone containing longitude \a lon (degrees): 3 × trunc((lon + 1.5) / 3)
//! or 6 × trunc(lon / 6) + 3. A longitude on a 3-degree zone boundary (88.5) lies in the eastern zone.
double CentralMeridianOf(bool threeDegreeZones, double lon);

}  // namespace tessaro
