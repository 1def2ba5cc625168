/*
 * Computes the rectangles, line positions and label texts of a map frame from plain values,
 * without drawing or keeping state. Frame coordinates are metres, and paper sizes in 0.1 mm turn
 * into metres when multiplied by the scale factor, as 0.1 mm at 1:10000 is one metre. The outer
 * frame is derived from the finished inner one, and both kilometre-grid functions share
 * FirstPosition. The name-template helpers work as a pair: FieldTokenName finds the field,
 * FillNameTemplate puts in its value.
 */
#include "frames/utFrameGeometry.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "frames/utFrameLimits.h"

namespace tessaro {

// Edges are cut to whole metres toward zero: with a gap of 10, xmin 500.7 gives 490 and xmax
// 1000.7 gives 1010.
TFrameRect InnerFrameRect(double xmin, double xmax, double ymin, double ymax, double gapMetres) {
  return {std::trunc(xmin - gapMetres), std::trunc(ymin - gapMetres), std::trunc(xmax + gapMetres),
          std::trunc(ymax + gapMetres)};
}

// Starts from edges already cut to whole metres, so only a fraction in bandMetres is lost here.
TFrameRect OuterFrameRect(const TFrameRect& inner, double bandMetres) {
  return {std::trunc(inner.xmin - bandMetres), std::trunc(inner.ymin - bandMetres), std::trunc(inner.xmax + bandMetres),
          std::trunc(inner.ymax + bandMetres)};
}

namespace {

// First grid position above \a min, with the half-interval shift when \a style asks for it.
double FirstPosition(double min, double interval, TGridStyle style) {
  // For 1250 and an interval of 1000 this gives 2000; a min of exactly 1000 also gives 2000.
  double first = std::trunc((min + interval) / interval) * interval;
  if (style == TGridStyle::HalfIntervalShift) {
    // The shift can fall below min, which the next line mends: 1700 gives 2000, then 1500, then
    // 2500.
    first -= interval / 2;
    if (min > first) first += interval;
  }
  return first;
}

}  // namespace

std::vector<double> CrosshairPositions(double min, double max, double interval, TGridStyle style) {
  std::vector<double> positions;
  if (interval <= 0) return positions;
  // The count is checked before the list grows, and after the test that keeps a zero interval out
  // of the division.
  CheckGridLineCount(max - min, interval, QStringLiteral("公里网间隔GridInterval"));
  const double first = FirstPosition(min, interval, style);
  const double n = std::trunc((max - first) / interval);
  // Each position is computed from first, so rounding errors do not add up along the row.
  for (int i = 0; i <= n; ++i) positions.push_back(first + i * interval);
  return positions;
}

std::vector<TGridLine> KmGridLines(double outerMin, double outerMax, double band, double interval, TGridStyle style,
                                   double labelLow, double labelHigh) {
  std::vector<TGridLine> lines;
  if (interval <= 0) return lines;
  CheckGridLineCount(outerMax - outerMin, interval, QStringLiteral("公里网间隔GridInterval"));
  // The band is taken off both ends, so lines are counted within the inner frame. With 900 to
  // 4100, a band of 100 and an interval of 1000, the lines are 2000, 3000 and 4000.
  const double first = FirstPosition(outerMin + band, interval, style);
  const double n = std::trunc((outerMax - band - first) / interval);
  for (int i = 0; i <= n; ++i) {
    TGridLine line;
    line.position = first + i * interval;
    line.labelPosition = line.position;
    line.first = i == 0;
    line.last = i == n;
    // Only the labels of the end lines move, and the lines stay in place. A single line is both
    // first and last.
    if (line.first && line.labelPosition < labelLow) line.labelPosition = labelLow;
    if (line.last && line.labelPosition > labelHigh) line.labelPosition = labelHigh;
    lines.push_back(line);
  }
  return lines;
}

QString KmLeadText(const QString& zonePrefix, double metres) {
  return zonePrefix + QString::number(static_cast<long long>(std::trunc(metres / 100000)));
}

// Complements KmLeadText: 3456789 m gives "34" there and "56" here.
QString KmTwoDigitText(double metres) {
  return QString::number(static_cast<long long>(std::trunc(metres / 1000))).right(2);
}

std::vector<double> GraticuleValues(double from, double to, double step) {
  std::vector<double> values;
  if (step <= 0) return values;
  CheckGridLineCount(to - from, step, QStringLiteral("经纬网间隔GraticuleLonStep/GraticuleLatStep"));
  const double first = std::trunc(from / step + 1) * step;
  // nearbyint rounds halves to the even integer in the default rounding mode.
  const double count = std::nearbyint((to - from) / step + 1);
  for (int k = 0; k < count; ++k) {
    const double v = first + k * step;
    // The count may be one too high, so this test decides. From 110.3 to 111.2 by 0.5 it tries
    // 110.5, 111 and 111.5 and drops the last; to itself is excluded.
    if (v < to) values.push_back(v);
  }
  return values;
}

QString ScaleTextFor(const QString& scaleText, double scaleFactor) {
  const auto denominator = static_cast<long long>(std::trunc(scaleFactor * 10000));
  QString text = scaleText;
  const int at = text.indexOf(QStringLiteral("[scale]"), 0, Qt::CaseInsensitive);
  // Replaces the first token only; 7 is the length of "[scale]". A factor of 0.5 turns "1:[scale]"
  // into "1:5000".
  if (at >= 0) text.replace(at, 7, QString::number(denominator));
  return text;
}

QString DatumTextFor(const QString& text, TDatum datum) {
  QString filled = text;
  filled.replace(QStringLiteral("[datum]"), DatumName(datum), Qt::CaseInsensitive);
  return filled;
}

TScaleBarLayout ScaleBarLayout(double xm, double y, double scaleFactor, int length, int tickLength, int distance) {
  TScaleBarLayout bar;
  bar.y0 = y - distance * scaleFactor;
  const double l = length * scaleFactor;
  bar.x0 = xm - l / 2;
  bar.x1 = xm + l / 2;
  const double t = tickLength * scaleFactor;
  // Ground metres of 100 paper units, which is one tenth of the bar when length is 1000.
  const auto u = static_cast<long long>(std::trunc(scaleFactor * 100));
  for (int i = 0; i <= 10; ++i) {
    TScaleBarTick tick;
    tick.x = bar.x0 + l * i / 10;
    // Ticks 3, 5, 7 and 9 are shorter and unlabelled. At factor 1 the labels read m200, 100, 0,
    // 200, 400, 600, 800m, with zero at the third tick.
    const bool shortTick = i == 3 || i == 5 || i == 7 || i == 9;
    tick.top = shortTick ? bar.y0 + 3 * t / 4 : bar.y0 + t;
    if (i == 0)
      tick.label = QStringLiteral("m%1").arg(2 * u);
    else if (i == 1)
      tick.label = QString::number(u);
    else if (i == 10)
      tick.label = QStringLiteral("%1m").arg(8 * u);
    else if (!shortTick)
      tick.label = QString::number((i - 2) * u);
    bar.ticks.push_back(tick);
    // Four half-height ticks split each tenth into five; the last tick starts no further part.
    if (i < 10)
      for (int j = 1; j <= 4; ++j) bar.minorTicks.push_back({tick.x + l * j / 50, bar.y0 + t / 2, QString()});
  }
  return bar;
}

QString FillNameTemplate(const QString& nameTemplate, const QString& fieldName, const QString& value) {
  const QString token = QLatin1Char('[') + fieldName + QLatin1Char(']');
  QString result = nameTemplate;
  const int at = result.indexOf(token, 0, Qt::CaseSensitive);
  if (at >= 0) result.replace(at, token.size(), value);
  return result;
}

// Uses the first bracket of each kind, so "]a[b]" yields an empty name.
QString FieldTokenName(const QString& text) {
  const int open = text.indexOf('[');
  const int close = text.indexOf(']');
  if (open < 0 || close < 0 || close < open) return QString();
  return text.mid(open + 1, close - open - 1);
}

QString UniqueBaseName(const QString& name, const std::function<bool(const QString&)>& taken) {
  QString candidate = name;
  // The number is added to the original name, giving name1, name2 and so on. The loop ends only
  // when taken returns false.
  for (int k = 1; taken(candidate); ++k) candidate = name + QString::number(k);
  return candidate;
}

TLowerRowShifts LowerRowShifts(double leftX, double leftWidth, double rightX, double rightWidth, double centreLeft,
                               double centreRight, double gap) {
  TLowerRowShifts shifts;
  // centreLeft greater than centreRight means there is no centre item. Otherwise each side moves
  // outward just enough: a left text ending at 100 with centreLeft 90 and gap 5 shifts by -15.
  if (centreLeft <= centreRight) {
    if (leftWidth > 0) shifts.left = std::min(0.0, centreLeft - gap - (leftX + leftWidth));
    if (rightWidth > 0) shifts.right = std::max(0.0, centreRight + gap - (rightX - rightWidth));
    return shifts;
  }
  // Nothing between them: each gives way by half of what they lack.
  const double lacking = leftWidth > 0 && rightWidth > 0 ? (leftX + leftWidth + gap) - (rightX - rightWidth) : 0.0;
  // A left text ending at 60, a right one starting at 50 and a gap of 4 lack 14, so each moves 7.
  if (lacking > 0) {
    shifts.left = -lacking / 2;
    shifts.right = lacking / 2;
  }
  return shifts;
}

// Returns one lift that suits all titles, the largest any overlapping pair needs. Items at least
// gap apart sideways are ignored, and 0 means nothing has to move.
double TitleLift(const std::vector<TFrameRect>& titles, const std::vector<TFrameRect>& below, double gap) {
  double lift = 0;
  for (const TFrameRect& t : titles)
    for (const TFrameRect& b : below)
      if (t.xmin < b.xmax + gap && b.xmin < t.xmax + gap) lift = std::max(lift, b.ymax + gap - t.ymin);
  return lift;
}

}  // namespace tessaro
