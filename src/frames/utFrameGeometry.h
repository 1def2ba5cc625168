// The geometry of rectangular frames as values: frame rectangles, crosshair and kilometre-grid
// positions with their label clamps, graticule steps, the scale bar, the scale text and output names.
// Plane values are metres (x easting, y northing); paper values are 0.1 mm; F is the scale factor.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "geodesy/utDatum.h"
#include "geodesy/utDatumShift.h"

namespace tessaro {

//! Where grid lines and crosshairs of one direction stand: on whole multiples of the interval, or shifted
//! back half an interval (labelled "00 10 20" and "05 15 25" in the frame-parameters dialog).
enum class TGridStyle { WholeIntervals = 0, HalfIntervalShift = 1 };

struct TFrameRect {
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

//! The inner frame around an extent: each side moved out by \a gapMetres and truncated to a whole metre.
TFrameRect InnerFrameRect(double xmin, double xmax, double ymin, double ymax, double gapMetres);
//! The outer frame: the inner frame moved out by the band width \a bandMetres, truncated likewise.
TFrameRect OuterFrameRect(const TFrameRect& inner, double bandMetres);

//! Crosshair positions along one axis of [\a min, \a max]: from the first multiple of \a interval above
//! \a min (a multiple equal to it is skipped), shifted half an interval back for TGridStyle::HalfIntervalShift (and one
//! interval forward again when that falls below \a min), then one per interval while the truncated count
//! allows. Empty when that count is negative.
std::vector<double> CrosshairPositions(double min, double max, double interval, TGridStyle style);

//! One kilometre-grid line: its position and where its label goes.
struct TGridLine {
  double position = 0;
  double labelPosition = 0;
  bool first = false;  //!< i = 0
  bool last = false;   //!< i = n
};

//! Kilometre-grid lines along one axis of the outer frame [\a outerMin, \a outerMax] with band \a band:
//! from the first multiple of \a interval beyond the inner edge (honouring \a style as the crosshairs
//! do). The first label is moved to at least \a labelLow, the last to at most \a labelHigh (both, in
//! this order, for a single line).
std::vector<TGridLine> KmGridLines(double outerMin, double outerMax, double band, double interval, TGridStyle style,
                                   double labelLow, double labelHigh);

//! The leading digits of a kilometre label: \a zonePrefix and the hundreds of kilometres of \a metres.
QString KmLeadText(const QString& zonePrefix, double metres);
//! The last two digits of the whole kilometres of \a metres (all of them when shorter).
QString KmTwoDigitText(double metres);

//! Graticule values between \a from and \a to (degrees) at \a step: from the first step multiple above
//! \a from, as many as the rounded span allows, values at or beyond \a to left out.
std::vector<double> GraticuleValues(double from, double to, double step);

//! \a scaleText with its first "[scale]", in any letter case, replaced by the scale denominator
//! (F × 10000 truncated).
QString ScaleTextFor(const QString& scaleText, double scaleFactor);

//! \a text with every "[datum]", in any letter case, replaced by DatumName(\a datum): a text that names
//! its datum through the placeholder follows the run's datum, a text written out stays as written.
QString DatumTextFor(const QString& text, TDatum datum);

struct TScaleBarTick {
  double x = 0;
  double top = 0;  //!< y of the tick's upper end
  QString label;   //!< empty for unlabelled ticks
};

struct TScaleBarLayout {
  double x0 = 0, x1 = 0, y0 = 0;          //!< baseline
  std::vector<TScaleBarTick> ticks;       //!< the eleven main ticks, left to right
  std::vector<TScaleBarTick> minorTicks;  //!< four per interval, unlabelled
};

//! How far the lower-left block (left end \a leftX, \a leftWidth wide) and the lower-right text (right
//! end \a rightX, \a rightWidth wide) move along the row below a frame so that they keep \a gap from the
//! texts and lines between them (\a centreLeft to \a centreRight; none when centreLeft > centreRight) and
//! from each other: outwards only, the lower-left text to the left (a negative shift), the lower-right
//! one to the right. A width of 0 is no text. Both 0 on a frame wide enough.
struct TLowerRowShifts {
  double left = 0, right = 0;
};
TLowerRowShifts LowerRowShifts(double leftX, double leftWidth, double rightX, double rightWidth, double centreLeft,
                               double centreRight, double gap);

//! How far the titles (line boxes \a titles) rise so that each keeps \a gap above every box of
//! \a below (the texts beside and above the frame) it overlaps across; 0 when none comes near.
double TitleLift(const std::vector<TFrameRect>& titles, const std::vector<TFrameRect>& below, double gap);

//! The scale bar centred on \a xm below the outer frame's bottom edge \a y. \a length, \a tickLength and
//! \a distance are 0.1 mm of paper; the labels come from F alone.
TScaleBarLayout ScaleBarLayout(double xm, double y, double scaleFactor, int length, int tickLength, int distance);

//! \a nameTemplate with its first "[" + \a fieldName + "]" (exact letter case) replaced by \a value.
QString FillNameTemplate(const QString& nameTemplate, const QString& fieldName, const QString& value);

//! The field name between the first "[" and the first "]" of \a text; null when there is none or the
//! "]" comes first, empty but not null for "[]".
QString FieldTokenName(const QString& text);

//! The base name for \a name that is not yet taken: name, name1, name2, … as long as \a taken answers true.
QString UniqueBaseName(const QString& name, const std::function<bool(const QString&)>& taken);

}  // namespace tessaro
