/*
 * Converts latitude and longitude to Gauss-Krüger plane coordinates and back. The TGaussProjection
 * constructor selects a series by datum and works out the easting offsets once; Forward and
 * Inverse then read those members and change nothing in the object. Forward adds the false easting
 * last, and Inverse takes it off first, so both series work on eastings measured from the central
 * meridian. GaussInverse turns the plain failure flag of Inverse into a status with a message.
 */
#include "geodesy/utlbxy.h"

#include <cmath>

#include "common/utError.h"
#include "geodesy/utKrueger.h"
#include "geodesy/utRounding.h"

namespace tessaro {

namespace {

constexpr double kPi = 3.1415926535897932385;
constexpr double kRadiansPerDegree = kPi / 180.0;

}  // namespace

//! Series constants of one datum.
struct TEllipsoidSeries {
  double SecondEccentricitySquared;
  double PolarRadius;  // c, metres
  double A, S1, S3, S5, S7;
  double F[7];  // footpoint polynomial in u, degrees; unused terms are 0
};

constexpr TEllipsoidSeries kKrasovsky = {
    0.0067385254147, 6399698.90178271,
    111134.8611,     32005.7799,
    133.9238,        0.6973,
    0.0039,          {27.11115372595, 9.02468257083, -0.00579740442, -0.00043532572, 0.00004857285, 0.0, 0.0}};

constexpr TEllipsoidSeries kIag75 = {
    0.0067395018195,
    6399596.65198801,
    111133.0047,
    32009.8575,
    133.9602,
    0.6976,
    0.0039,
    {27.11162289465, 9.02483657729, -0.00579850656, -0.000435400029, 0.00004858357, 0.00000215789, -0.00000019404}};

namespace {

//! Clamps a whole number of degrees-derived zones into int range (NaN gives 0).
int ToZoneInt(double value) {
  // The negated test also catches NaN, for which both comparisons are false. A value outside the
  // range becomes 0, not the nearest limit, because converting it to int would be undefined
  // behaviour.
  if (!(value > -2147483648.0 && value < 2147483647.0)) return 0;
  return static_cast<int>(value);
}

}  // namespace

double FalseEasting(bool threeDegreeZones, bool addZoneNumber, double L0) {
  if (!addZoneNumber) return 500000.0;
  // For L0 = 102 in 3-degree zones, 103.5 / 3 = 34.5 gives zone 34 and an offset of 34500000; for
  // L0 = 105 in 6-degree zones, 17.5 gives 17 + 1 = 18.
  const double zone = threeDegreeZones ? std::trunc((L0 + 1.5) / 3.0) : std::trunc(L0 / 6.0) + 1.0;
  return zone * 1000000.0 + 500000.0;
}

int ZoneOfMeridian(bool threeDegreeZones, double L0) {
  return ToZoneInt(threeDegreeZones ? RoundHalfEven(L0 / 3.0) : RoundHalfEven((L0 + 3.0) / 6.0));
}

double CentralMeridianOf(bool threeDegreeZones, double lon) {
  // Longitude 103.4 gives 3 × 34 = 102 in 3-degree zones and 6 × 17 + 3 = 105 in 6-degree zones.
  return threeDegreeZones ? 3.0 * std::trunc((lon + 1.5) / 3.0) : 6.0 * std::trunc(lon / 6.0) + 3.0;
}

TGaussProjection::TGaussProjection(TDatum datum, TZoneWidth zoneWidth, double centralMeridian, bool addZoneNumber)
    : mKind(TSeriesKind::NationalClosedSeries), mCentralMeridian(centralMeridian) {
  switch (datum) {
    case TDatum::Xian1980:
      mSeries = &kIag75;
      break;
    case TDatum::Beijing1954:
      mSeries = &kKrasovsky;
      break;
    case TDatum::CGCS2000:
      mKind = TSeriesKind::KruegerSeries;
      mKruegerSeries = &Cgcs2000Series();
      break;
  }
  // The switch has no default, so a value cast to TDatum that matches no case leaves both pointers
  // null and is refused here, before Forward or Inverse could dereference them.
  if (!mSeries && !mKruegerSeries) throw TessaroError(QStringLiteral("未知的大地基准: %1").arg(int(datum)));
  const bool three = zoneWidth == TZoneWidth::Three;
  mFalseEasting = FalseEasting(three, addZoneNumber, centralMeridian);
  // Kept apart from the 500000 that Inverse subtracts itself; zone 34 gives 34000000 here.
  mZoneNumberEasting = addZoneNumber ? ZoneOfMeridian(three, centralMeridian) * 1000000.0 : 0.0;
}

TGaussProjection::TGaussProjection(const TProjectionSettings& s)
    : TGaussProjection(s.Datum, s.ZoneWidth(), s.CentralMeridian, s.AddZoneNumber) {}

TItemStatus GaussInverse(const TGaussProjection& projection, double X, double Y, double& B, double& L) {
  if (projection.Inverse(X, Y, B, L)) return TItemStatus();
  return TItemStatus::Failed(QStringLiteral("输入的数据,错误"));
}

void TGaussProjection::Forward(double B, double L, double& X, double& Y) const {
  if (mKind == TSeriesKind::KruegerSeries) {
    double E = 0;
    KruegerForward(*mKruegerSeries, B, L - mCentralMeridian, X, E);
    Y = mFalseEasting + E;
    return;
  }
  const TEllipsoidSeries& e = *mSeries;
  const double L0 = mCentralMeridian;
  const double b = B * kRadiansPerDegree;
  const double sinB = std::sin(b);
  const double cosB = std::cos(b);
  // The tangent is taken from the sine and cosine already needed for the arc, which saves a third
  // trigonometric call.
  const double t = sinB / cosB;
  const double t2 = t * t;
  const double eta2 = e.SecondEccentricitySquared * cosB * cosB;
  const double N = e.PolarRadius / std::sqrt(1.0 + eta2);
  // The longitude difference must be in radians here, while the arc below takes B in degrees
  // because e.A is metres per degree.
  const double m = (L - L0) * kRadiansPerDegree * cosB;
  const double m2 = m * m;

  const double sin2 = sinB * sinB;
  const double arc = e.A * B - sinB * (e.S1 + sin2 * (e.S3 + sin2 * (e.S5 + sin2 * e.S7))) * cosB;

  X = arc + N * t * m2 *
                (0.5 + (5.0 - t2 + 9.0 * eta2 + 4.0 * eta2 * eta2) * m2 / 24.0 +
                 (61.0 - 58.0 * t2 + t2 * t2) * m2 * m2 / 720.0);
  Y = mFalseEasting + N * (m + (1.0 - t2 + eta2) * m2 * m * (1.0 / 6.0) +
                           (5.0 - 18.0 * t2 + t2 * t2 + 14.0 * eta2 - 58.0 * eta2 * t2) * m2 * m2 * m * (1.0 / 120.0));
}

bool TGaussProjection::Inverse(double X, double Y, double& B, double& L) const {
  const double L0 = mCentralMeridian;
  const double yPrime = Y - 500000.0 - mZoneNumberEasting;
  if (mKind == TSeriesKind::KruegerSeries) {
    // Results go to locals first, so a failed KruegerInverse cannot disturb the caller's B and L.
    double latitude = 0, dL = 0;
    if (!KruegerInverse(*mKruegerSeries, X, yPrime, latitude, dL)) return false;
    B = latitude;
    L = L0 + dL;
    return true;
  }
  const TEllipsoidSeries& e = *mSeries;
  // The footpoint polynomial is centred on a northing of 3000000 m: there u is 0 and the footpoint
  // latitude is F[0], about 27.11°.
  const double u = X / 1000000.0 - 3.0;

  const double* F = e.F;
  const double footDegrees = F[0] + u * (F[1] + u * (F[2] + u * (F[3] + u * (F[4] + u * (F[5] + u * F[6])))));
  const double bf = footDegrees * kRadiansPerDegree;
  const double cosBf = std::cos(bf);
  const double t = std::sin(bf) / cosBf;  // one sincos instead of cos and tan
  const double t2 = t * t;
  const double eta2 = e.SecondEccentricitySquared * cosBf * cosBf;
  // Divides the easting by the prime vertical radius c / sqrt(1 + eta2), so y is a pure ratio and
  // the series below are in its powers.
  const double y = yPrime * std::sqrt(1.0 + eta2) / e.PolarRadius;
  const double y2 = y * y;

  // The factor 180 / π that turns radians into degrees is folded into the coefficients: 90 is 180
  // / 2, 7.5 is 180 / 24 and 0.25 is 180 / 720. The longitude series does the same with 30 and
  // 1.5, for 180 / 6 and 180 / 120.
  const double latitude = footDegrees - (1.0 + eta2) / kPi * t *
                                            (90.0 * y2 - 7.5 * (5.0 + 3.0 * t2 + eta2 - 9.0 * eta2 * t2) * y2 * y2 +
                                             0.25 * (61.0 + 90.0 * t2 + 45.0 * t2 * t2) * y2 * y2 * y2);
  const double longitude = L0 + (180.0 * y - 30.0 * (1.0 + 2.0 * t2 + eta2) * y2 * y +
                                 1.5 * (5.0 + 28.0 * t2 + 24.0 * t2 * t2) * y2 * y2 * y) /
                                    (kPi * cosBf);

  // Overflow, division by zero and invalid operations all end in an infinity or a NaN here: nothing in
  // the series turns them back into a finite number. Reading the floating-point status instead would
  // cost more than the whole computation.
  const bool failed =
      !std::isfinite(footDegrees) || !std::isfinite(y) || !std::isfinite(latitude) || !std::isfinite(longitude);
  // Must come before the two assignments, since callers rely on B and L keeping their old values
  // after a failure.
  if (failed) return false;
  B = latitude;
  L = longitude;
  return true;
}

}  // namespace tessaro
