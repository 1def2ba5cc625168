/*
 * Turns decimal degrees and metre coordinates into the texts of a printed sheet frame, and
 * intersects two straight lines. The coded and degree-minute texts split the angle first and carry
 * a full 60 afterwards; the finer label rounds to whole hundredths of a second before dividing, so
 * it needs no carry. The coded text is also an intermediate form, cut by character position to
 * build the text with degree, minute and second signs.
 */
#include "geodesy/utAngleText.h"

#include <cmath>

#include "geodesy/utRounding.h"

namespace tessaro {

namespace {

const QChar kDegreeSign(0x00B0);
const QChar kMinuteSign(0x2032);
const QChar kSecondSign(0x2033);

// Seconds can be 60 here, because they are rounded after the split; the callers deal with the
// carry.
struct TDms {
  double degrees;  // whole degrees, kept as a double so that any finite input formats exactly
  int minutes;
  int seconds;
};

//! D, M and S with S rounded halves-to-even, before any carry.
TDms SplitDegrees(double x) {
  const double d = std::trunc(x) + 0.0;  // no "-0"
  const double m = (x - d) * 60.0;
  const double wholeMinutes = std::trunc(m);
  const double s = RoundHalfEven((m - wholeMinutes) * 60.0);
  return {d, int(wholeMinutes), int(s)};
}

QString WholeNumber(double value) {
  return QString::number(value, 'f', 0);
}

// The fixed width matters to DmsCodeToText, which takes minutes and seconds by position: 5 must
// become "05".
QString TwoDigits(int value) {
  return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

}  // namespace

QString DegToDmsCode(double degrees) {
  if (!std::isfinite(degrees)) return QString();
  TDms dms = SplitDegrees(degrees);
  if (dms.seconds == 60) {
    dms.minutes += 1;
    dms.seconds = 0;
  }
  // Tested after the seconds, whose carry can raise the minutes to 60: 119.9999 splits into 119,
  // 59 and 60 and ends as "120.0000".
  if (dms.minutes == 60) {
    dms.degrees += 1;
    dms.minutes = 0;
  }
  return WholeNumber(dms.degrees) + QLatin1Char('.') + TwoDigits(dms.minutes) + TwoDigits(dms.seconds);
}

QString DmsCodeToText(const QString& code) {
  QString text = code;
  const int point = text.indexOf(QLatin1Char('.'));
  // Cut before the last four characters are taken as MMSS; a fifth decimal would otherwise shift
  // them.
  if (point >= 0) text = text.left(point + 5);
  const QString mmss = text.right(4);
  const QString degrees = point >= 0 ? text.left(point) : QString();
  return degrees + kDegreeSign + mmss.left(2) + kMinuteSign + mmss.mid(2, 2) + kSecondSign;
}

QString DegToDmsText(double degrees) {
  const QString code = DegToDmsCode(degrees);
  return code.isEmpty() ? QString() : DmsCodeToText(code);
}

QString DegToDmsLabel(double degrees) {
  if (!std::isfinite(degrees)) return QString();
  // Whole hundredths of a second: sheet corners lie on them or within a hair of them (1:500 sheets are
  // 9.375″ wide), so neighbouring corners keep labels of their own.
  constexpr double kHundredthsPerDegree = 360000;
  // 1.03125 gives 371250 hundredths: 1 degree leaves 11250, which is 1 minute and 5250, so 52
  // seconds and a fraction of 50, printed as ".5".
  const double hundredths = std::round(degrees * kHundredthsPerDegree);
  const double wholeDegrees = std::floor(hundredths / kHundredthsPerDegree);
  const auto rest = static_cast<long long>(hundredths - wholeDegrees * kHundredthsPerDegree);
  const int minutes = int(rest / 6000);
  const int seconds = int(rest % 6000 / 100);
  const int fraction = int(rest % 100);
  QString text = WholeNumber(wholeDegrees + 0.0) + kDegreeSign + TwoDigits(minutes) + kMinuteSign + TwoDigits(seconds);
  if (fraction != 0) {
    QString decimals = TwoDigits(fraction);
    if (decimals.endsWith(QLatin1Char('0'))) decimals.chop(1);
    text += QLatin1Char('.') + decimals;
  }
  return text + kSecondSign;
}

QString DegToDmText(double degrees) {
  if (!std::isfinite(degrees)) return QString();
  TDms dms = SplitDegrees(degrees);
  // Compares the rounded seconds, so a value of 60 also adds just one minute.
  if (dms.seconds >= 30) dms.minutes += 1;
  if (dms.minutes == 60) {
    dms.degrees += 1;
    dms.minutes = 0;
  }
  return WholeNumber(dms.degrees) + kDegreeSign + TwoDigits(dms.minutes) + kMinuteSign;
}

TAngleTextParts SplitAtDegreeSign(const QString& text) {
  const int sign = text.indexOf(kDegreeSign);
  return {text.left(sign + 1), text.mid(sign + 1, 100)};
}

QString KmLabel(int digitsBefore, int digitsAfter, double x) {
  if (!std::isfinite(x)) return QString();
  digitsBefore = std::max(digitsBefore, 0);
  digitsAfter = std::max(digitsAfter, 0);
  const double km = std::trunc(x / 1000.0);
  const double metres = x - km * 1000.0;

  QString kmText = WholeNumber(km);
  if (kmText.size() > digitsBefore) kmText = kmText.right(digitsBefore);

  // Shortest form with at most 15 significant digits, never in exponent notation.
  QString metresText = QString::number(metres, 'g', 15);
  // Below 0.0001 m the 'g' format switches to an exponent, whose digits would end up in the label.
  if (metresText.contains(QLatin1Char('e'))) {
    metresText = QString::number(metres, 'f', 15);
    while (metresText.endsWith(QLatin1Char('0'))) metresText.chop(1);
    if (metresText.endsWith(QLatin1Char('.'))) metresText.chop(1);
  }
  int point = metresText.indexOf(QLatin1Char('.'));
  if (point < 0) point = metresText.size();
  // Pads the whole metres to three digits, so that 5 m into the kilometre reads "005" and not like
  // 500 m.
  if (point < 3) metresText.prepend(QString(3 - point, QLatin1Char('0')));
  metresText.remove(QLatin1Char('.'));
  metresText += QStringLiteral("0000000000");
  return kmText + QLatin1Char('.') + metresText.left(digitsAfter);
}

bool LineIntersection(const QPointF& p1, const QPointF& p2, const QPointF& p3, const QPointF& p4,
                      QPointF& intersection) {
  const double x1 = p1.x(), y1 = p1.y(), x2 = p2.x(), y2 = p2.y();
  const double x3 = p3.x(), y3 = p3.y(), x4 = p4.x(), y4 = p4.y();
  // A vertical line has no finite slope, so it is handled apart: its x is put into the other
  // line's equation.
  const bool firstVertical = std::fabs(x1 - x2) < 1e-6;
  const bool secondVertical = std::fabs(x3 - x4) < 1e-6;
  if (secondVertical) {
    if (firstVertical) return false;
    const double x = x4;
    intersection = QPointF(x, y2 - (y1 - y2) * (x2 - x) / (x1 - x2));
    return true;
  }
  if (firstVertical) {
    const double x = x2;
    intersection = QPointF(x, y4 - (y3 - y4) * (x4 - x) / (x3 - x4));
    return true;
  }
  const double k1 = (y1 - y2) / (x1 - x2);
  const double c1 = y2 - k1 * x2;
  const double k2 = (y3 - y4) / (x3 - x4);
  const double c2 = y4 - k2 * x4;
  // For nearly parallel lines the division below would blow up; intersection is left untouched.
  if (std::fabs(k2 - k1) < 1e-6) return false;
  const double x = (c1 - c2) / (k2 - k1);
  intersection = QPointF(x, c2 + k2 * x);
  return true;
}

}  // namespace tessaro
