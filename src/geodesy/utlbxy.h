// Gauss-Krüger projection between geodetic and plane coordinates for Beijing 1954 (Krasovsky), Xian 1980
// (IAG-75) and CGCS2000, in 3-degree or 6-degree zones, with or without the zone number in Y.
//
// CGCS2000 uses Krüger's series of the general ellipsoid (utKrueger, agreeing with PROJ's exact
// transverse Mercator to 0.01 mm); the two old datums the national closed series below.
//
// Closed series: the meridian arc as a sine series and the footpoint latitude as a polynomial in the
// northing, both with the national numeric coefficients; no iteration. Measured against PROJ's exact
// transverse Mercator on the EPSG systems of the same datum and zone, the forward projection agrees to
// 1.1 mm from 18° N to 53° N within 1.5° (3-degree zones) or 3° (6-degree zones) of the central
// meridian. Forward then inverse, within 1.5° of the meridian, returns the point to 1e-8° at
// 25°–40° N for Xian 1980, 4e-8° at 53° N and 2.5e-7° at 18° N; the shorter Beijing 1954 footpoint series
// leaves 1e-6° at 30° N, 5e-5° at 40°–45° N and 3e-4° at 53° N. Meant for China, 18°–53° N; further
// out the series lose accuracy but stay finite.
//
// TGaussProjection is the projection of one datum, zone width, central meridian and zone-number choice,
// fixed when it is made; GaussInverse gives its inverse with the reason of a failure.
#pragma once

#include "common/utError.h"
#include "geodesy/utDatum.h"

namespace tessaro {

//! The projection settings of a run (part of its frame job).
struct TProjectionSettings {
  TDatum Datum = TDatum::Xian1980;
  bool ThreeDegreeZones = true;    //!< true: 3-degree zones; false: 6-degree zones
  bool AddZoneNumber = false;      //!< Y carries the zone number in its millions
  double CentralMeridian = 102.0;  //!< degrees

  bool IsBeijing54() const { return Datum == TDatum::Beijing1954; }
  TZoneWidth ZoneWidth() const { return ThreeDegreeZones ? TZoneWidth::Three : TZoneWidth::Six; }
};

struct TEllipsoidSeries;
struct TKruegerSeries;

//! Gauss-Krüger projection with its choices fixed, in the manner of an exact transverse Mercator object.
class TGaussProjection {
 public:
  //! \a centralMeridian in degrees. Throws TessaroError for a value that is not one of the datums.
  TGaussProjection(TDatum datum, TZoneWidth zoneWidth, double centralMeridian, bool addZoneNumber);
  explicit TGaussProjection(const TProjectionSettings& settings);

  //! Latitude \a B and longitude \a L (degrees) to northing \a X and easting \a Y (metres, with the false
  //! easting). Reports nothing and has no guard.
  void Forward(double B, double L, double& X, double& Y) const;
  //! Northing \a X and easting \a Y (metres) to latitude \a B and longitude \a L (degrees). On a
  //! floating-point failure (an infinite or NaN footpoint, scaled easting or result) leaves B and L
  //! unchanged and returns false; it never raises and shows nothing.
  bool Inverse(double X, double Y, double& B, double& L) const;

 private:
  //! Which series the projection uses: the national closed series of the old datums, or Krüger's.
  enum class TSeriesKind { NationalClosedSeries, KruegerSeries };

  TSeriesKind mKind = TSeriesKind::NationalClosedSeries;
  const TEllipsoidSeries* mSeries = nullptr;       //!< NationalClosedSeries
  const TKruegerSeries* mKruegerSeries = nullptr;  //!< KruegerSeries
  double mCentralMeridian;
  double mFalseEasting;       //!< added to Y by Forward
  double mZoneNumberEasting;  //!< removed from Y by Inverse besides 500000
};

//! \a projection's Inverse; on a failure "输入的数据,错误".
TItemStatus GaussInverse(const TGaussProjection& projection, double X, double Y, double& B, double& L);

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
