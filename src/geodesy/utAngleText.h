// Texts of the printed frame derived from coordinates: degree-minute-second and degree-minute labels,
// kilometre grid labels, and the intersection of two plane lines used when placing them.
#pragma once

#include <QPointF>
#include <QString>

namespace tessaro {

//! Decimal degrees (finite, >= 0) to the coded text D.MMSS (117.5 gives "117.3000"); seconds are rounded
//! halves-to-even and carried into minutes and degrees. A non-finite value gives an empty text.
QString DegToDmsCode(double degrees);

//! Coded text D.MMSS to D°MM′SS″ ("117.3015" gives "117°30′15″"); the code is cut after four digits
//! behind its point. A text without a point has no degrees part.
QString DmsCodeToText(const QString& code);

//! DmsCodeToText(DegToDmsCode(degrees)).
QString DegToDmsText(double degrees);

//! Decimal degrees (finite, >= 0) to the label D°MM′SS″ of a corner or a graticule line: the seconds
//! rounded to 0.01″, with the one or two decimals they then have ("1°01′52.5″" for 1.03125°,
//! "0°00′09.38″" for 1/384°), carried into minutes and degrees. A whole second is written as DegToDmsText
//! writes it. A non-finite value gives an empty text.
QString DegToDmsLabel(double degrees);

//! Decimal degrees (finite, >= 0) to D°MM′, minutes rounded up from 30 seconds ("119.9999" gives
//! "120°00′"). A non-finite value gives an empty text.
QString DegToDmText(double degrees);

//! An angle text cut after its first "°": head ends with the sign, tail is the rest (at most 100
//! characters). Without the sign the head is empty.
struct TAngleTextParts {
  QString head;
  QString tail;
};
TAngleTextParts SplitAtDegreeSign(const QString& text);

//! Kilometre label of a coordinate x (metres, finite, >= 0): the last \a digitsBefore digits of the
//! kilometres, a point, then the first \a digitsAfter digits of the metres within the kilometre, cut and
//! not rounded (KmLabel(2, 2, 3456789.12) gives "56.78"). Negative digit counts count as 0.
QString KmLabel(int digitsBefore, int digitsAfter, double x);

//! Intersection of the line through p1, p2 with the line through p3, p4 (any plane unit). A line is
//! vertical when its x values differ by less than 1e-6; false for two vertical lines or slopes that
//! differ by less than 1e-6.
bool LineIntersection(const QPointF& p1, const QPointF& p2, const QPointF& p3, const QPointF& p4,
                      QPointF& intersection);

}  // namespace tessaro
