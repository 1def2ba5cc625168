/*
 * Stops a run by exception when a size is not positive or its grid would crowd the sheet.
 * ValidateFrameParameters needs only the parameters and tests a size only where the chosen grid
 * type, diagram or scale bar uses it. CheckGridLineCount needs the span of an actual sheet as
 * well.
 */
#include "frames/utFrameLimits.h"

#include <cmath>

#include "common/utError.h"
#include "frames/utFrameFields.h"

namespace tessaro {

namespace {

//! Metres of one degree of longitude at 60° latitude, the northern edge of the sheets drawn here.
constexpr double kMinMetresPerDegree = 55500;
//! The closest grid lines on paper, 0.1 mm.
constexpr double kMinPaperSpacing = 10;

QString Shown(double value) {
  return QString::number(value, 'g', 10);
}

void RequirePositive(double value, const char* field) {
  if (!(std::isfinite(value) && value > 0))
    throw TessaroError(QStringLiteral("参数%1必须是正数，而不是%2").arg(QLatin1String(field), Shown(value)));
}

//! A grid of \a spacing map metres closer than 1 mm on paper at \a scaleFactor.
void RequirePrintableSpacing(double spacing, double scaleFactor, const char* field, const QString& shownValue) {
  // Metres divided by F give 0.1 mm of paper: 1000 m at F = 200 (1:2000000) is 5, half a
  // millimetre, and throws. Exactly 10 passes.
  if (spacing / scaleFactor < kMinPaperSpacing)
    throw TessaroError(QStringLiteral("参数%1=%2太小：在1:%3的图上线条间隔不到1毫米，每幅图的线条太多")
                           .arg(QLatin1String(field), shownValue, Shown(scaleFactor * 10000)));
}

}  // namespace

void ValidateFrameParameters(const TFrameParameters& p) {
  CheckFrameFieldRanges(p);
  if (p.GridType == TGridType::KilometreGrid || p.GridType == TGridType::Crosshairs) {
    RequirePositive(p.GridInterval, "GridInterval");
    RequirePrintableSpacing(p.GridInterval, p.ScaleFactor, "GridInterval", QString::number(p.GridInterval));
  }
  if (p.GridType == TGridType::Crosshairs) RequirePositive(p.CrossArmLength, "CrossArmLength");
  if (p.GridType == TGridType::Graticule) {
    RequirePositive(p.GraticuleLonStep, "GraticuleLonStep");
    RequirePositive(p.GraticuleLatStep, "GraticuleLatStep");
    // Degrees are turned into metres before the paper test: 0.01° is 555 m, refused once F exceeds
    // 55.5. The latitude step uses the same factor, which is stricter there because a degree of
    // latitude is about twice as long.
    RequirePrintableSpacing(p.GraticuleLonStep * kMinMetresPerDegree, p.ScaleFactor, "GraticuleLonStep",
                            Shown(p.GraticuleLonStep));
    RequirePrintableSpacing(p.GraticuleLatStep * kMinMetresPerDegree, p.ScaleFactor, "GraticuleLatStep",
                            Shown(p.GraticuleLatStep));
  }
  if (p.DiagramOn) {
    RequirePositive(p.DiagramWidth, "DiagramWidth");
    RequirePositive(p.DiagramHeight, "DiagramHeight");
  }
  if (p.ScaleBarOn) RequirePositive(p.ScaleBarLength, "ScaleBarLength");
}

void CheckGridLineCount(double span, double step, const QString& field) {
  // A zero, negative or NaN step returns uncounted, which also keeps the division defined.
  if (!(step > 0)) return;
  const double lines = std::fabs(span) / step;
  // Negated so that a NaN span throws too. Exactly 5000 lines pass; a span of 600000 at step 100
  // gives 6000 and throws.
  if (!(lines <= kMaxGridLinesPerSheet))
    throw TessaroError(QStringLiteral("%1太小：一幅图上将有约%2条线，超过%3条")
                           .arg(field, Shown(std::floor(lines)), Shown(kMaxGridLinesPerSheet)));
}

}  // namespace tessaro
