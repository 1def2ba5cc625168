// Gauss-Krüger projection of a general ellipsoid by Krüger's series in the third flattening n, to the
// sixth order, on the central meridian and without false easting: the series of the datum of today,
// CGCS2000, which TGaussProjection (utlbxy) puts into the zones of the national datums.
//
// The geodetic latitude goes to the conformal latitude by a sine series in n, the conformal sphere to the
// plane by the complex Krüger series, and back the same way; no iteration. Truncating at n⁶ leaves an
// error of well under a micrometre within 4° of the central meridian. Measured against PROJ's exact
// transverse Mercator on EPSG 4490 → 4491–4554, 18° N to 53° N across each zone and 1° beyond it, the
// forward projection agrees to 0.01 µm and the inverse to 1e-13° (the test holds them to 0.1 mm and
// 9e-10°); 12° off the meridian and up to 85° N still to 0.1 mm. Meant for China; further out the result
// is still finite but loses accuracy.
#pragma once

#include <array>

namespace tessaro {

//! Spacing of the tables of the latitude series (rad) and the number of nodes on each side of 0: the nodes
//! k / 64, |k| <= 101, reach beyond ±π/2.
constexpr double kLatitudeNodeSpacing = 1.0 / 64;
constexpr int kLatitudeNodesEachSide = 101;
constexpr int kLatitudeNodeCount = 2 * kLatitudeNodesEachSide + 1;

//! The geodetic → conformal latitude series at the geodetic latitude φₖ = k / 64 rad.
struct TConformalNode {
  double Chi = 0;         //!< χ(φₖ), rad
  double Slope[6] = {};   //!< coefficients of d¹ … d⁶ of χ(φₖ + d) − χ(φₖ)
  double SinChi[7] = {};  //!< coefficients of d⁰ … d⁶ of sin χ(φₖ + d)
  double CosChi[7] = {};  //!< coefficients of d⁰ … d⁶ of cos χ(φₖ + d)
};

//! The conformal → geodetic latitude series at the conformal latitude χₖ = k / 64 rad, and the sine and
//! cosine of that angle.
struct TGeodeticNode {
  double Offset[7] = {};  //!< coefficients of d⁰ … d⁶ of φ(χₖ + d) − (χₖ + d)
  double Sin = 0;         //!< sin(k / 64)
  double Cos = 1;         //!< cos(k / 64)
};

//! Constants of the series of one ellipsoid (the scale on the central meridian is 1).
struct TKruegerSeries {
  double RectifyingRadius = 0;         //!< metres: the meridian arc from the equator is RectifyingRadius × ξ
  double InverseRectifyingRadius = 0;  //!< 1 / RectifyingRadius, per metre
  double Alpha[6] = {};                //!< conformal sphere → plane, coefficients of sin 2jζ
  double Beta[6] = {};                 //!< plane → conformal sphere, coefficients of sin 2jζ
  double ToConformal[6] = {};          //!< geodetic → conformal latitude, coefficients of sin 2jφ
  double FromConformal[6] = {};        //!< conformal → geodetic latitude, coefficients of sin 2jχ

  //! Three of them as sin 2x × a polynomial of degree 5 in cos 2x (coefficients from the constant up),
  //! which evaluates with short dependency chains.
  double AlphaPolynomial[6] = {};
  double BetaPolynomial[6] = {};
  double ToConformalPolynomial[6] = {};

  //! The latitude series as Taylor series about the nearest node, |d| <= 1/128 (index k + 101): no sines.
  std::array<TConformalNode, kLatitudeNodeCount> ConformalNodes;
  std::array<TGeodeticNode, kLatitudeNodeCount> GeodeticNodes;
};

//! Semi-major axis (metres) and flattening of CGCS2000.
constexpr double kCgcs2000SemiMajorAxis = 6378137.0;
constexpr double kCgcs2000Flattening = 1.0 / 298.257222101;

//! The series of the ellipsoid of semi-major axis \a a (metres) and flattening \a f (0 <= f < 1).
TKruegerSeries MakeKruegerSeries(double a, double f);
//! The series of the CGCS2000 ellipsoid, made once.
const TKruegerSeries& Cgcs2000Series();

//! Latitude \a B and longitude from the central meridian \a dL (degrees, |B| < 90) to X, the northing
//! from the equator, and E, the easting from the central meridian (metres, without false easting).
void KruegerForward(const TKruegerSeries& series, double B, double dL, double& X, double& E);
//! The inverse of KruegerForward: X and E (metres) to B and dL (degrees). Gives false and leaves B and
//! dL unchanged for input that is not finite, a northing beyond the pole (|X| above the quarter meridian)
//! or an easting above half a meridian.
bool KruegerInverse(const TKruegerSeries& series, double X, double E, double& B, double& dL);

}  // namespace tessaro
