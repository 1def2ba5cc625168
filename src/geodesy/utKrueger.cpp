#include "geodesy/utKrueger.h"

#include <array>
#include <cmath>

// The coefficients are those of Krüger (1912) as extended to n⁶ by Karney (2011, eqs. 35–36) and, for
// the conformal latitude, by König and Weise. Departures from the textbook sequence, for speed: the two
// latitude series are tabulated at every 1/64 rad as Taylor series of degree 6 about the node (made once
// per ellipsoid, in long double), so the conformal latitude with its sine and cosine, and the geodetic
// latitude back, take a table look-up and short polynomials evaluated side by side instead of sines; the
// sine and cosine of ξ of the inverse come from the same nodes by angle addition. The Krüger series
// themselves are evaluated as sin 2x times a polynomial in cos 2x (Estrin's scheme) instead of by
// Clenshaw's recurrence. Near the central meridian (forward |λ| < 0.1, inverse |η| < 0.1 and |λ| < 3.2°)
// the remaining angles are found from short Taylor series of small quantities. So the forward projection
// calls no library function and divides nothing, the inverse divides once (off the longest chain of
// dependent operations); farther out the library functions take over. The cost is that of the chains of
// dependent operations more than of the operations: what shortens them pays.

namespace tessaro {
namespace {

constexpr double kPi = 3.1415926535897932385;
constexpr double kRadiansPerDegree = kPi / 180.0;
constexpr double kDegreesPerRadian = 180.0 / kPi;

//! Coefficients q of Σ c[j] sin(2(j+1)x) = sin 2x · Σ q[k] cos^k 2x, from sin(2jx) = sin 2x · U_{j−1}(cos 2x)
//! with the Chebyshev polynomials of the second kind, U_{k+1}(t) = 2t U_k(t) − U_{k−1}(t).
void SinePolynomial(const double (&c)[6], double (&q)[6]) {
  double previous[7] = {};                    // U_{j−2}
  double current[7] = {1, 0, 0, 0, 0, 0, 0};  // U_{j−1}
  for (double& value : q) value = 0;
  for (int j = 0; j < 6; ++j) {
    for (int k = 0; k < 6; ++k) q[k] += c[j] * current[k];
    double next[7] = {};
    for (int k = 0; k < 6; ++k) next[k + 1] = 2.0 * current[k];
    for (int k = 0; k < 7; ++k) next[k] -= previous[k];
    for (int k = 0; k < 7; ++k) {
      previous[k] = current[k];
      current[k] = next[k];
    }
  }
}

//! sin 2x · Σ q[k] t^k with t = cos 2x, by Estrin's scheme.
[[gnu::always_inline]] inline double SineSeries(const double (&q)[6], double sin2, double t) {
  const double t2 = t * t;
  return sin2 * ((q[0] + q[1] * t) + t2 * ((q[2] + q[3] * t) + t2 * (q[4] + q[5] * t)));
}

//! The complex form of SineSeries for ζ = ξ + iη, from sin 2ξ, cos 2ξ, sinh 2η and cosh 2η: the real part
//! in \a re, the imaginary in \a im.
[[gnu::always_inline]] inline void ComplexSineSeries(const double (&q)[6], double sin2xi, double cos2xi,
                                                     double sinh2eta, double cosh2eta, double& re, double& im) {
  // t = cos 2ζ and s = sin 2ζ.
  const double tr = cos2xi * cosh2eta, ti = -sin2xi * sinh2eta;
  const double sr = sin2xi * cosh2eta, si = cos2xi * sinh2eta;
  const double t2r = tr * tr - ti * ti, t2i = 2.0 * tr * ti;
  const double t4r = t2r * t2r - t2i * t2i, t4i = 2.0 * t2r * t2i;
  const double p0r = q[0] + q[1] * tr, p0i = q[1] * ti;
  const double p1r = q[2] + q[3] * tr, p1i = q[3] * ti;
  const double p2r = q[4] + q[5] * tr, p2i = q[5] * ti;
  const double sumR = p0r + (t2r * p1r - t2i * p1i) + (t4r * p2r - t4i * p2i);
  const double sumI = p0i + (t2r * p1i + t2i * p1r) + (t4r * p2i + t4i * p2r);
  re = sr * sumR - si * sumI;
  im = sr * sumI + si * sumR;
}

// The series below are polynomials with constant coefficients: multiplications only, no division.
// Those on the longest chain of dependent operations are split (Estrin's scheme) to shorten it.

//! sin and cos of a small angle (|d| < 0.01 rad, error below 2e-18; below 4e-19 for |d| <= 1/128).
void SinCosSmall(double d, double& s, double& c) {
  const double d2 = d * d;
  s = d + (d * d2) * (-1.0 / 6 + d2 * (1.0 / 120));
  c = (1.0 - d2 * (1.0 / 2)) + (d2 * d2) * (1.0 / 24 - d2 * (1.0 / 720));
}

//! sinh and cosh of a small number (|d| < 0.01, error below 2e-18).
void SinhCoshSmall(double d, double& s, double& c) {
  const double d2 = d * d;
  s = d * (1.0 + d2 * (1.0 / 6 + d2 * (1.0 / 120)));
  c = 1.0 + d2 * (1.0 / 2 + d2 * (1.0 / 24 + d2 * (1.0 / 720)));
}

//! Bound of the arguments the Taylor series below serve; beyond it the library functions do.
constexpr double kSeriesBound = 0.1;

//! sin d and 1 − cos d of |d| < kSeriesBound, error below 3e-19.
void SinVersineSeries(double d, double& s, double& versine) {
  const double d2 = d * d, d4 = d2 * d2;
  s = d * ((1.0 - d2 * (1.0 / 6)) + d4 * ((1.0 / 120 - d2 * (1.0 / 5040)) + d4 * (1.0 / 362880)));
  versine = d2 * ((1.0 / 2 - d2 * (1.0 / 24)) + d4 * ((1.0 / 720 - d2 * (1.0 / 40320)) + d4 * (1.0 / 3628800)));
}

//! sinh d and cosh d of |d| < kSeriesBound, error below 3e-19.
void SinhCoshSeries(double d, double& s, double& c) {
  const double d2 = d * d, d4 = d2 * d2;
  s = d * ((1.0 + d2 * (1.0 / 6)) + d4 * ((1.0 / 120 + d2 * (1.0 / 5040)) + d4 * (1.0 / 362880)));
  c = (1.0 + d2 * (1.0 / 2)) + d4 * ((1.0 / 24 + d2 * (1.0 / 720)) + d4 * (1.0 / 40320 + d2 * (1.0 / 3628800)));
}

//! atanh z of |z| < kSeriesBound, error below 1e-18.
double AtanhSeries(double z) {
  const double z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
  const double low = (1.0 + z2 * (1.0 / 3)) + z4 * (1.0 / 5 + z2 * (1.0 / 7));
  const double high = (1.0 / 9 + z2 * (1.0 / 11)) + z4 * (1.0 / 13 + z2 * (1.0 / 15));
  return z * (low + z8 * high);
}

//! Bound of tan λ up to which the inverse finds χ and λ from the series below: 3.2°, the 6-degree zones
//! and a little beyond their edges.
constexpr double kTanLambdaSeriesBound = 0.056;

//! atan t of |t| < kTanLambdaSeriesBound, error below 2e-20.
double AtanSeries(double t) {
  const double t2 = t * t, t4 = t2 * t2, t8 = t4 * t4;
  const double a = (1.0 - t2 * (1.0 / 3)) + t4 * (1.0 / 5 - t2 * (1.0 / 7));
  const double b = (1.0 / 9 - t2 * (1.0 / 11)) + t4 * (1.0 / 13);
  return t * (a + t8 * b);
}

//! 1 / (1 − x) of |x| <= 0.01 as (1 + x)(1 + x²)(1 + x⁴), relative error below 1.1e-16 (below 1e-18 for
//! |x| <= 0.005): no division.
double InverseOfOneMinus(double x) {
  const double x2 = x * x;
  return ((1.0 + x) * (1.0 + x2)) * (1.0 + x2 * x2);
}

//! √(1 + x) − 1 of 0 <= x < kTanLambdaSeriesBound², error below 1e-19.
double SqrtOnePlusMinusOne(double x) {
  const double x2 = x * x;
  const double low = (1.0 / 2 - x * (1.0 / 8)) + x2 * (1.0 / 16 - x * (5.0 / 128));
  const double high = 7.0 / 256 - x * (21.0 / 1024);
  return x * (low + (x2 * x2) * high);
}

//! atan u of |u| <= 0.003 (the corrections tan(ξ′ − χ) near the meridian), error below 4e-19.
double AtanSmall(double u) {
  const double u2 = u * u;
  return u - (u * u2) * (1.0 / 3 - u2 * (1.0 / 5));
}

//! Index into the node tables of the node k / 64 nearest to \a x (|x| <= π/2), and \a d = x − k / 64
//! (|d| <= 1/128, exact).
int NearestNode(double x, double& d) {
  const int k = static_cast<int>(x * 64.0 + (kLatitudeNodesEachSide + 0.5)) - kLatitudeNodesEachSide;
  d = x - k * kLatitudeNodeSpacing;
  return k + kLatitudeNodesEachSide;
}

//! d · (s[0] + s[1] d + … + s[5] d⁵), by Estrin's scheme.
[[gnu::always_inline]] inline double TaylorWithoutConstant(const double (&s)[6], double d) {
  const double d2 = d * d;
  return d * ((s[0] + s[1] * d) + d2 * ((s[2] + s[3] * d) + d2 * (s[4] + s[5] * d)));
}

//! o[0] + o[1] d + … + o[6] d⁶, by Estrin's scheme.
[[gnu::always_inline]] inline double Taylor(const double (&o)[7], double d) {
  const double d2 = d * d;
  return ((o[0] + o[1] * d) + d2 * (o[2] + o[3] * d)) + (d2 * d2) * ((o[4] + o[5] * d) + d2 * o[6]);
}

//! The Taylor coefficients t[m] of d⁰ … d⁶ of Σ c[j] sin(2(j+1)x) about x = \a x0, in long double: the
//! m-th derivative of sin wx is w^m sin(wx + mπ/2).
void SineSeriesTaylor(const double (&c)[6], long double x0, long double (&t)[7]) {
  for (long double& value : t) value = 0;
  for (int j = 5; j >= 0; --j) {  // the small terms first
    const long double w = 2.0L * (j + 1);
    const long double sine = std::sin(w * x0), cosine = std::cos(w * x0);
    long double scale = c[j];  // c[j] w^m / m!
    for (int m = 0; m <= 6; ++m) {
      if (m > 0) scale *= w / m;
      t[m] += ((m / 2) % 2 == 0 ? scale : -scale) * (m % 2 == 0 ? sine : cosine);
    }
  }
}

//! Coefficients of d⁰ … d⁶ of a power series in d.
using TPowerSeries = std::array<long double, 7>;

//! The product of \a a and \a b, to d⁶.
TPowerSeries Product(const TPowerSeries& a, const TPowerSeries& b) {
  TPowerSeries p{};
  for (int i = 0; i <= 6; ++i)
    for (int j = 0; i + j <= 6; ++j) p[i + j] += a[i] * b[j];
  return p;
}

//! sin(x0 + e(d)) and cos(x0 + e(d)) as power series, to d⁶, of a series \a e without constant term.
void SinCosSeries(long double x0, const TPowerSeries& e, TPowerSeries& sine, TPowerSeries& cosine) {
  const TPowerSeries e2 = Product(e, e), e3 = Product(e2, e), e4 = Product(e3, e), e5 = Product(e4, e),
                     e6 = Product(e5, e);  // e⁷ and beyond start beyond d⁶
  const long double s = std::sin(x0), c = std::cos(x0);
  for (int m = 0; m <= 6; ++m) {
    const long double cosE = (m == 0 ? 1 : 0) - e2[m] / 2 + e4[m] / 24 - e6[m] / 720;
    const long double sinE = e[m] - e3[m] / 6 + e5[m] / 120;
    sine[m] = s * cosE + c * sinE;
    cosine[m] = c * cosE - s * sinE;
  }
}

//! The node tables of \a s from its latitude series. Made in long double and rounded once; the C
//! library's long double sine and cosine have no variants per processor, so the tables are the same on
//! every x86-64 machine.
void MakeLatitudeNodes(TKruegerSeries& s) {
  for (int i = 0; i < kLatitudeNodeCount; ++i) {
    const long double angle = static_cast<long double>(i - kLatitudeNodesEachSide) / 64;
    long double t[7];
    SineSeriesTaylor(s.ToConformal, angle, t);
    TConformalNode& conformal = s.ConformalNodes[i];
    const long double chi = angle + t[0];
    TPowerSeries e{}, sinChi, cosChi;  // e(d) = χ(φₖ + d) − χ(φₖ)
    e[1] = 1 + t[1];
    for (int m = 2; m <= 6; ++m) e[m] = t[m];
    conformal.Chi = static_cast<double>(chi);
    for (int m = 1; m <= 6; ++m) conformal.Slope[m - 1] = static_cast<double>(e[m]);
    SinCosSeries(chi, e, sinChi, cosChi);
    for (int m = 0; m <= 6; ++m) {
      conformal.SinChi[m] = static_cast<double>(sinChi[m]);
      conformal.CosChi[m] = static_cast<double>(cosChi[m]);
    }

    SineSeriesTaylor(s.FromConformal, angle, t);
    TGeodeticNode& geodetic = s.GeodeticNodes[i];
    for (int m = 0; m <= 6; ++m) geodetic.Offset[m] = static_cast<double>(t[m]);
    geodetic.Sin = static_cast<double>(std::sin(angle));
    geodetic.Cos = static_cast<double>(std::cos(angle));
  }
}

//! The conformal latitude χ of the geodetic latitude \a phi (rad), with its sine and cosine.
void ConformalLatitude(const TKruegerSeries& series, double phi, double& chi, double& sinChi, double& cosChi) {
  if (std::fabs(phi) <= kPi / 2) {
    double d;
    const TConformalNode& node = series.ConformalNodes[NearestNode(phi, d)];
    chi = node.Chi + TaylorWithoutConstant(node.Slope, d);
    sinChi = Taylor(node.SinChi, d);
    cosChi = Taylor(node.CosChi, d);
    return;
  }
  // Beyond a pole (or not a number): the series itself.
  const double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
  const double delta =
      SineSeries(series.ToConformalPolynomial, 2.0 * sinPhi * cosPhi, (cosPhi - sinPhi) * (cosPhi + sinPhi));
  double sinDelta, cosDelta;
  SinCosSmall(delta, sinDelta, cosDelta);
  chi = phi + delta;
  sinChi = sinPhi * cosDelta + cosPhi * sinDelta;
  cosChi = cosPhi * cosDelta - sinPhi * sinDelta;
}

//! \a B and \a dL in degrees of the latitude \a phi and the longitude \a lambda (rad); false, and \a B
//! and \a dL unchanged, when they are not finite.
bool ToDegrees(double phi, double lambda, double& B, double& dL) {
  const double latitude = phi * kDegreesPerRadian;
  const double longitude = lambda * kDegreesPerRadian;
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return false;
  B = latitude;
  dL = longitude;
  return true;
}

//! KruegerInverse from ξ and η where the series of small quantities do not serve (far from the central
//! meridian, near a pole): the library functions. Out of line, so that the series path stays lean.
[[gnu::noinline]] bool InverseByLibraryFunctions(const TKruegerSeries& series, double xi, double eta, double& B,
                                                 double& dL) {
  const double sinXi = std::sin(xi), cosXi = std::cos(xi);
  const double sinhEta = std::sinh(eta), coshEta = std::cosh(eta);
  double re, im;
  ComplexSineSeries(series.BetaPolynomial, 2.0 * sinXi * cosXi, (cosXi - sinXi) * (cosXi + sinXi),
                    2.0 * sinhEta * coshEta, coshEta * coshEta + sinhEta * sinhEta, re, im);
  const double sinXiP = std::sin(xi - re), cosXiP = std::cos(xi - re), sinhEtaP = std::sinh(eta - im);
  const double chi = std::atan2(sinXiP, std::sqrt(sinhEtaP * sinhEtaP + cosXiP * cosXiP));
  if (!(std::fabs(chi) <= kPi / 2)) return false;  // not a number
  double dChi;
  const TGeodeticNode& node = series.GeodeticNodes[NearestNode(chi, dChi)];
  return ToDegrees(chi + Taylor(node.Offset, dChi), std::atan2(sinhEtaP, cosXiP), B, dL);
}

}  // namespace

TKruegerSeries MakeKruegerSeries(double a, double f) {
  const double n = f / (2.0 - f);
  const double n2 = n * n, n3 = n2 * n, n4 = n3 * n, n5 = n4 * n, n6 = n5 * n;
  TKruegerSeries s;
  s.RectifyingRadius = a / (1.0 + n) * (1.0 + n2 * (1.0 / 4.0 + n2 * (1.0 / 64.0 + n2 / 256.0)));
  s.InverseRectifyingRadius = 1.0 / s.RectifyingRadius;

  const double alpha[6] = {
      n * (1.0 / 2 + n * (-2.0 / 3 + n * (5.0 / 16 + n * (41.0 / 180 + n * (-127.0 / 288 + n * 7891.0 / 37800))))),
      n2 * (13.0 / 48 + n * (-3.0 / 5 + n * (557.0 / 1440 + n * (281.0 / 630 + n * -1983433.0 / 1935360)))),
      n3 * (61.0 / 240 + n * (-103.0 / 140 + n * (15061.0 / 26880 + n * 167603.0 / 181440))),
      n4 * (49561.0 / 161280 + n * (-179.0 / 168 + n * 6601661.0 / 7257600)),
      n5 * (34729.0 / 80640 + n * -3418889.0 / 1995840),
      n6 * (212378941.0 / 319334400),
  };
  const double beta[6] = {
      n * (1.0 / 2 + n * (-2.0 / 3 + n * (37.0 / 96 + n * (-1.0 / 360 + n * (-81.0 / 512 + n * 96199.0 / 604800))))),
      n2 * (1.0 / 48 + n * (1.0 / 15 + n * (-437.0 / 1440 + n * (46.0 / 105 + n * -1118711.0 / 3870720)))),
      n3 * (17.0 / 480 + n * (-37.0 / 840 + n * (-209.0 / 4480 + n * 5569.0 / 90720))),
      n4 * (4397.0 / 161280 + n * (-11.0 / 504 + n * -830251.0 / 7257600)),
      n5 * (4583.0 / 161280 + n * -108847.0 / 3991680),
      n6 * (20648693.0 / 638668800),
  };
  const double toConformal[6] = {
      n * (-2.0 + n * (2.0 / 3 + n * (4.0 / 3 + n * (-82.0 / 45 + n * (32.0 / 45 + n * 4642.0 / 4725))))),
      n2 * (5.0 / 3 + n * (-16.0 / 15 + n * (-13.0 / 9 + n * (904.0 / 315 + n * -1522.0 / 945)))),
      n3 * (-26.0 / 15 + n * (34.0 / 21 + n * (8.0 / 5 + n * -12686.0 / 2835))),
      n4 * (1237.0 / 630 + n * (-12.0 / 5 + n * -24832.0 / 14175)),
      n5 * (-734.0 / 315 + n * 109598.0 / 31185),
      n6 * (444337.0 / 155925),
  };
  const double fromConformal[6] = {
      n * (2.0 + n * (-2.0 / 3 + n * (-2.0 + n * (116.0 / 45 + n * (26.0 / 45 + n * -2854.0 / 675))))),
      n2 * (7.0 / 3 + n * (-8.0 / 5 + n * (-227.0 / 45 + n * (2704.0 / 315 + n * 2323.0 / 945)))),
      n3 * (56.0 / 15 + n * (-136.0 / 35 + n * (-1262.0 / 105 + n * 73814.0 / 2835))),
      n4 * (4279.0 / 630 + n * (-332.0 / 35 + n * -399572.0 / 14175)),
      n5 * (4174.0 / 315 + n * -144838.0 / 6237),
      n6 * (601676.0 / 22275),
  };
  for (int j = 0; j < 6; ++j) {
    s.Alpha[j] = alpha[j];
    s.Beta[j] = beta[j];
    s.ToConformal[j] = toConformal[j];
    s.FromConformal[j] = fromConformal[j];
  }
  SinePolynomial(s.Alpha, s.AlphaPolynomial);
  SinePolynomial(s.Beta, s.BetaPolynomial);
  SinePolynomial(s.ToConformal, s.ToConformalPolynomial);
  MakeLatitudeNodes(s);
  return s;
}

const TKruegerSeries& Cgcs2000Series() {
  static const TKruegerSeries series = MakeKruegerSeries(kCgcs2000SemiMajorAxis, kCgcs2000Flattening);
  return series;
}

void KruegerForward(const TKruegerSeries& series, double B, double dL, double& X, double& E) {
  double chi, sinChi, cosChi;
  ConformalLatitude(series, B * kRadiansPerDegree, chi, sinChi, cosChi);

  // Conformal sphere to the transverse sphere: tan ξ′ = tan χ / cos λ, tanh η′ = cos χ sin λ. Near the
  // meridian ξ′ = χ + atan u with a small u and η′ comes from its series.
  const double lambda = dL * kRadiansPerDegree;
  double xi, eta, p, z, inverseD2;  // inverseD2 = 1 / (1 − z²) = cosh²η′
  if (std::fabs(lambda) < kSeriesBound) {
    double sinLambda, versine;
    SinVersineSeries(lambda, sinLambda, versine);
    p = cosChi * (1.0 - versine);
    z = cosChi * sinLambda;
    // tan(ξ′ − χ) = sin χ cos χ (1 − cos λ) / (1 − cos²χ (1 − cos λ)).
    xi = chi + AtanSmall(sinChi * cosChi * versine * InverseOfOneMinus(cosChi * cosChi * versine));
    eta = AtanhSeries(z);
    inverseD2 = InverseOfOneMinus(z * z);
  } else {
    p = cosChi * std::cos(lambda);
    z = cosChi * std::sin(lambda);
    xi = std::atan2(sinChi, p);
    eta = std::atanh(z);
    inverseD2 = 1.0 / (sinChi * sinChi + p * p);  // without the cancellation of 1 − z²
  }
  double re, im;
  ComplexSineSeries(series.AlphaPolynomial, 2.0 * sinChi * p * inverseD2, (p - sinChi) * (p + sinChi) * inverseD2,
                    2.0 * z * inverseD2, (1.0 + z * z) * inverseD2, re, im);
  X = series.RectifyingRadius * (xi + re);
  E = series.RectifyingRadius * (eta + im);
}

bool KruegerInverse(const TKruegerSeries& series, double X, double E, double& B, double& dL) {
  const double xi = X * series.InverseRectifyingRadius;
  const double eta = E * series.InverseRectifyingRadius;
  // Beyond a pole or half a world off the meridian there is no point; the sines would give one.
  if (!(std::fabs(xi) <= kPi / 2 && std::fabs(eta) <= kPi)) return false;
  // Within 72° of the equator and near the meridian the angles come from series of small quantities;
  // elsewhere the library functions take over from the start.
  if (!(std::fabs(eta) < kSeriesBound)) return InverseByLibraryFunctions(series, xi, eta, B, dL);
  double dXi;  // ξ − ξₖ
  const TGeodeticNode& node = series.GeodeticNodes[NearestNode(xi, dXi)];
  double sinD, cosD;
  SinCosSmall(dXi, sinD, cosD);
  const double sinXi = node.Sin * cosD + node.Cos * sinD;
  const double cosXi = node.Cos * cosD - node.Sin * sinD;
  if (!(cosXi > 0.3)) return InverseByLibraryFunctions(series, xi, eta, B, dL);
  const double secXi = 1.0 / cosXi;  // divided out while the Krüger series is being summed
  double sinhEta, coshEta;
  SinhCoshSeries(eta, sinhEta, coshEta);
  double re, im;
  ComplexSineSeries(series.BetaPolynomial, 2.0 * sinXi * cosXi, (cosXi - sinXi) * (cosXi + sinXi),
                    2.0 * sinhEta * coshEta, coshEta * coshEta + sinhEta * sinhEta, re, im);
  if (!(std::fabs(re) < 0.01 && std::fabs(im) < 0.01)) return InverseByLibraryFunctions(series, xi, eta, B, dL);
  // ζ′ = ζ − Σ β sin 2jζ; the correction is small and enters by angle addition.
  double sinRe, cosRe, sinhIm, coshIm;
  SinCosSmall(re, sinRe, cosRe);
  SinhCoshSmall(im, sinhIm, coshIm);
  const double sinXiP = sinXi * cosRe - cosXi * sinRe;
  const double cosXiP = cosXi * cosRe + sinXi * sinRe;
  const double sinhEtaP = sinhEta * coshIm - coshEta * sinhIm;

  // Transverse sphere to the conformal sphere: tan λ = sinh η′ / cos ξ′, tan χ = sin ξ′ / r with
  // r = √(sinh²η′ + cos²ξ′) = cos ξ′ √(1 + tan²λ). cos ξ′ = cos ξ (1 − x), x = 1 − cos re − tan ξ sin re.
  const double secXiP = secXi * InverseOfOneMinus((1.0 - cosRe) - sinXi * secXi * sinRe);
  const double tanLambda = sinhEtaP * secXiP;
  if (!(std::fabs(tanLambda) < kTanLambdaSeriesBound)) return InverseByLibraryFunctions(series, xi, eta, B, dL);
  // χ = ξ′ − atan v, v = tan(ξ′ − χ) = sin ξ′ cos ξ′ (q − 1) / (1 + cos²ξ′ (q − 1)), q = r / cos ξ′.
  const double qMinusOne = SqrtOnePlusMinusOne(tanLambda * tanLambda);
  const double v = sinXiP * cosXiP * qMinusOne * InverseOfOneMinus(-cosXiP * cosXiP * qMinusOne);
  const double xiMinusChi = re + AtanSmall(v);  // below 0.002
  // The node of ξ serves χ too (|χ − ξₖ| < 0.01), found while the Krüger series was summed.
  const double dChi = dXi - xiMinusChi;
  // Every quantity of this path is bounded by the tests above: the result is finite.
  B = (xi - xiMinusChi + Taylor(node.Offset, dChi)) * kDegreesPerRadian;
  dL = AtanSeries(tanLambda) * kDegreesPerRadian;
  return true;
}

}  // namespace tessaro
