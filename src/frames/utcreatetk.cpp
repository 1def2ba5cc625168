/*
 * Frames the envelope of a feature with a rectangular map frame in plane metres and writes it
 * sheet by sheet. RunFrames brings the source into the frames' system, checks the settings and
 * then walks the selected features; for each one the dataset is prepared before the base's
 * DrawSheet opens the cursors that FrameRectangle writes through. FrameRectangle derives an inner
 * and an outer rectangle one BandWidth apart. The grid, graticule and margin steps receive the
 * outer one and step back inwards by the band themselves. CurrentFeature, SourceClass and
 * SourceSpatialReference are the state shared between the steps, and the last two have to change
 * together.
 */
#include "frames/utcreatetk.h"

#include <qgsfeatureiterator.h>
#include <qgsvectorlayer.h>

#include <cmath>

#include "common/utError.h"
#include "common/utUserInterface.h"
#include "frames/utFrameInput.h"
#include "frames/utFrameLimits.h"
#include "frames/utFrameSource.h"
#include "frames/utSheetSource.h"
#include "geodesy/utAngleText.h"
#include "geodesy/utlbxy.h"
#include "gis/utFieldHelpers.h"
#include "gis/utGISPub.h"

namespace tessaro {

Tcreatetk::Tcreatetk(const TFrameJob& job, const QString& outputPath, const QString& sourcePath)
    : TtkBaseClass(job, outputPath) {
  // Without a source path SourceClass stays null, which suits a caller that hands its own extent
  // to FrameRectangle, as TcreateRectTK does.
  if (sourcePath.isEmpty()) return;
  SourcePath = sourcePath;
  SourceClass = OpenShapefileClass(sourcePath);
  // A source that did not open is not reported here: RunFrames throws for it, and NameFieldList
  // returns 0.
  if (SourceClass) SourceSpatialReference = DatasetSpatialReference(*SourceClass);
}

void Tcreatetk::CheckRunSettings(const SpatialReference& spatialReference) const {
  const TFrameParameters& p = Job.Parameters;
  if (!HasOutputPath()) throw TessaroError(QStringLiteral("输出文件名不能为空"));
  // Written as a negated comparison so that NaN is refused together with zero and negative
  // factors.
  if (!(p.ScaleFactor > 0)) throw TessaroError(QStringLiteral("参数设置错误"));
  // The two cases mirror the branches of FrameRectangle: whatever is neither kilometre grid nor
  // crosshairs goes to DrawGraticule there, so it needs positive steps here, while GridInterval is
  // left unchecked.
  const bool kmGrid = p.GridType == TGridType::KilometreGrid || p.GridType == TGridType::Crosshairs;
  if (kmGrid && p.GridInterval <= 0) throw TessaroError(QStringLiteral("参数设置错误"));
  if (!kmGrid && (p.GraticuleLonStep <= 0 || p.GraticuleLatStep <= 0))
    throw TessaroError(QStringLiteral("参数设置错误"));
  if (!spatialReference || !spatialReference->IsValid()) throw TessaroError(QStringLiteral("没有定义坐标系统"));
  // Degrees would land in a plane dataset beside a band polygon in metres.
  if (p.GeographicOutput || spatialReference->IsGeographic())
    throw TessaroError(QStringLiteral("矩形图廓只能在平面坐标下生成"));
  ValidateFrameParameters(p);
}

void Tcreatetk::TransformSourceIntoFrames() {
  // Geographic frames are refused by the check that follows, not transformed into.
  if (Job.Parameters.GeographicOutput) return;
  // A null transform means the source can be framed as it is, so class and reference stay
  // untouched.
  const std::unique_ptr<TInputTransform> transform = FrameInputTransform(SourceSpatialReference, Job, true);
  if (!transform) return;
  SourceClass = TransformedClass(*SourceClass, *transform);
  // The reference must follow the class: the dataset, its domain and CheckRunSettings all take it
  // as the system of the coordinates in SourceClass.
  SourceSpatialReference = transform->Target();
}

// The transformation comes before the check because the check judges the system the frames will be
// drawn in: a geographic source may pass once it has been made plane. The zone prefix follows the
// check and precedes the first label.
void Tcreatetk::RunFrames() {
  if (!SourceClass) throw TessaroError(QStringLiteral("无法打开文件%1").arg(SourcePath));
  TransformSourceIntoFrames();
  CheckRunSettings(SourceSpatialReference);
  ApplySheetZonePrefix();

  const bool cancelled = FrameEachFeature(
      *SourceClass, MakeWhereFilter(),
      [this](const QgsFeature& feature) {
        // FrameOneFeature reads the feature from this member, not from an argument, so it has to
        // be set first.
        CurrentFeature = feature;
        FrameOneFeature();
      },
      FeatureSlice);
  if (cancelled) NoteCancelled();
  CurrentFeature.reset();
}

// Without a current feature or a source it returns silently and no dataset is created.
void Tcreatetk::FrameOneFeature() {
  if (!CurrentFeature || !SourceClass) return;
  PrepareOutputForFeature(*CurrentFeature, TemplateField, NameTemplate, *SourceClass, SourceSpatialReference);
  const QgsGeometry shape(CurrentFeature->geometry());
  DrawSheet([&] {
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    // The frame follows the envelope, so a slanted or irregular area still gets a rectangle
    // parallel to the axes.
    EnvelopeCoords(shape, xmin, ymin, xmax, ymax);
    FrameRectangle(xmin, xmax, ymin, ymax);
  });
}

// All sizes in the parameters are 0.1 mm on paper and become metres through ScaleFactor: a gap of
// 20 (2 mm) at factor 5 (1:50,000) is 100 m.
void Tcreatetk::FrameRectangle(double xmin, double xmax, double ymin, double ymax) {
  const TFrameParameters& p = Job.Parameters;
  const double d = BandWidth;
  const TFrameRect inner = InnerFrameRect(xmin, xmax, ymin, ymax, p.MapToInnerGap * p.ScaleFactor);
  if (p.CornerLabelsOn) DrawCornerLabels(inner);
  DrawInnerFrame(TLineCode::Frame, inner.xmin, inner.ymin, inner.xmax, inner.ymax, d);
  const TFrameRect outer = OuterFrameRect(inner, d);
  // With width 0 the outer frame is a plain neatline with the scale bar on its lower edge; from
  // width 1 on it is the band polygon drawn at the end, without a scale bar.
  if (p.OuterFrameWidth < 1) {
    DrawOuterFrame(TLineCode::OuterNeatline, outer.xmin, outer.ymin, outer.xmax, outer.ymax);
    DrawScaleBar((outer.xmin + outer.xmax) / 2, outer.ymin);
  }
  if (p.GridType == TGridType::KilometreGrid) {
    DrawKmGrid(FullLines, outer.xmin, outer.xmax, outer.ymin, outer.ymax);
  } else if (p.GridType == TGridType::Crosshairs) {
    // Ticks fill the band and the crosses stay inside the inner frame, hence the inset by d on all
    // four sides.
    DrawKmGrid(BandTicks, outer.xmin, outer.xmax, outer.ymin, outer.ymax);
    DrawCrosshairs(TLineCode::Crosshair, outer.xmin + d, outer.xmax - d, outer.ymin + d, outer.ymax - d);
  } else {
    DrawGraticule(outer.xmin, outer.xmax, outer.ymin, outer.ymax);
  }
  DrawMarginTexts(outer.xmin, outer.ymin, outer.xmax, outer.ymax);
  if (p.OuterFrameWidth > 0) DrawOuterBand(outer.xmin, outer.ymin, outer.xmax, outer.ymax);
}

int Tcreatetk::NameFieldList(QStringList& list) const {
  list.clear();
  return SourceClass ? SheetNameFields(*SourceClass, list) : 0;
}

// Corner codes run clockwise from the south-west: 0 south-west, 1 north-west, 2 north-east, 3
// south-east.
void Tcreatetk::DrawCornerLabels(const TFrameRect& inner) {
  DrawCornerLabel(0, inner.xmin, inner.ymin);
  DrawCornerLabel(1, inner.xmin, inner.ymax);
  DrawCornerLabel(2, inner.xmax, inner.ymax);
  DrawCornerLabel(3, inner.xmax, inner.ymin);
}

// Every line overshoots its corners by the band, so the four lines cross and reach the outer
// frame. With x from 0 to 1000 and a band of 100 the bottom line runs from -100 to 1100.
void Tcreatetk::DrawInnerFrame(TLineCode code, double xmin, double ymin, double xmax, double ymax, double band) {
  AddLine(code, xmin, ymin - band, xmin, ymax + band);
  AddLine(code, xmax, ymin - band, xmax, ymax + band);
  AddLine(code, xmin - band, ymax, xmax + band, ymax);
  AddLine(code, xmin - band, ymin, xmax + band, ymin);
}

void Tcreatetk::DrawOuterFrame(TLineCode code, double xmin, double ymin, double xmax, double ymax) {
  AddLine(code, xmin, ymin, xmin, ymax);
  AddLine(code, xmax, ymin, xmax, ymax);
  AddLine(code, xmin, ymax, xmax, ymax);
  AddLine(code, xmin, ymin, xmax, ymin);
}

// The band lies outside the rectangle given, so the outer frame's own size does not shrink with
// its width: width 10 at factor 2 adds 20 m on each side.
void Tcreatetk::DrawOuterBand(double xmin, double ymin, double xmax, double ymax) {
  const double w = Job.Parameters.OuterFrameWidth * Job.Parameters.ScaleFactor;
  const TFrameRect outer{xmin, ymin, xmax, ymax};
  const TFrameRect band{xmin - w, ymin - w, xmax + w, ymax + w};
  AddPolygon(FrameBandPolygon(outer, band), TPolygonCode::OuterBand);
}

void Tcreatetk::DrawMarginTexts(double xmin, double ymin, double xmax, double ymax) {
  // The order here is south-west, south-east, north-east, north-west, unlike that of the corner
  // labels.
  DrawMarginalTextsAround({xmin, xmax, xmax, xmin}, {ymin, ymin, ymax, ymax});
}

// The mode decides only how lines are drawn; labels depend on KmTextOn and the interval and are
// the same for full lines and ticks.
void Tcreatetk::DrawKmGrid(KmGridMode mode, double xmin, double xmax, double ymin, double ymax) {
  using V = TVerticalAlignment;
  using H = THorizontalAlignment;
  const TFrameParameters& p = Job.Parameters;
  const double f = p.ScaleFactor;
  const double interval = p.GridInterval;
  const double d = BandWidth;
  const double gX = LabelGapX * f;
  const double gY = LabelGapY * f;
  const double w = OuterNeatlineHalfWidth * f;  // labels keep clear of the drawn outer neatline
  const double hb = TextHeight(p.BigNumberFont);
  // For hb = 21 m this gives 20 m, so the last two arguments of KmGridLines below stand 160 m
  // inside the left and right edges.
  const double wb = 2 * hb / 2.1;
  // Below 1000 m neighbouring lines can fall into the same kilometre, so they get one full label
  // with the set digits instead of a lead and two digits.
  const bool thousands = interval >= 1000;
  const auto width = [&](const TFontSpec& font, const QString& text) { return TextWidth(font, text, f); };
  // A line closer than the band to an inner corner keeps only its part inside the inner frame: the corner
  // labels stand in the band there.
  const auto nearCorner = [d](double position, double low, double high) {
    // Low and high are outer edges, so the limit lies one band inside the inner frame: for 0 to
    // 10000 and d = 100, lines below 200 or above 9800 count as near, 200 itself does not.
    return position < low + 2 * d || position > high - 2 * d;
  };
  // Keeps indices into the line list, in its order, so that front and back name the first and last
  // line that gets a label.
  const auto labelled = [&](const std::vector<TGridLine>& lines, double low, double high) {
    std::vector<size_t> kept;
    for (size_t i = 0; i < lines.size(); ++i)
      if (!nearCorner(lines[i].position, low, high)) kept.push_back(i);
    return kept;
  };

  // Lines of constant x, labelled in the top and bottom bands.
  const std::vector<TGridLine> columns =
      KmGridLines(xmin, xmax, d, interval, p.GridXStyle, xmin + 8 * wb, xmax - 8 * wb);
  const std::vector<size_t> labelledColumns = labelled(columns, xmin, xmax);
  for (size_t i = 0; i < columns.size(); ++i) {
    const double x = columns[i].position;
    const bool inBand = !nearCorner(x, xmin, xmax);
    if (mode == FullLines) {
      AddLine(GridLineCode, x, inBand ? ymin : ymin + d, x, inBand ? ymax : ymax - d);
    } else if (inBand) {
      AddLine(GridLineCode, x, ymin, x, ymin + d);
      AddLine(GridLineCode, x, ymax, x, ymax - d);
    }
    // A line that passes this test is itself in labelledColumns, so front() and back() below are
    // not called on an empty list.
    if (!p.KmTextOn || !inBand) continue;
    const double top = ymax - w - gY, bottom = ymin + w + gY;
    if (!thousands) {
      const QString t = KmLabel(p.KmDigitsBefore, p.KmDigitsAfter, x);
      AddText(t, p.SmallNumberFont, x + gX, top, V::Top, H::Left);
      AddText(t, p.SmallNumberFont, x + gX, bottom, V::Bottom, H::Left);
      continue;
    }
    if (i == labelledColumns.front() || i == labelledColumns.back()) {
      // The lead ends left of the line and the two digits start right of it, so the grid line runs
      // between them. A single labelled line is front and back at once and gets its lead once.
      const QString lead = KmLeadText(p.ZonePrefix, x);
      AddTextRight(lead, p.BigNumberFont, x - gX, top, V::Top);
      AddTextRight(lead, p.BigNumberFont, x - gX, bottom, V::Bottom);
    }
    const QString two = KmTwoDigitText(x);
    AddText(two, p.SmallNumberFont, x + gX, top, V::Top, H::Left);
    AddText(two, p.SmallNumberFont, x + gX, bottom, V::Bottom, H::Left);
  }

  // Lines of constant y, labelled in the left and right bands, standing a gap above their line.
  const std::vector<TGridLine> rows = KmGridLines(ymin, ymax, d, interval, p.GridYStyle, ymin + hb, ymax - hb);
  const std::vector<size_t> labelledRows = labelled(rows, ymin, ymax);
  for (size_t j = 0; j < rows.size(); ++j) {
    const double y = rows[j].position;
    const bool inBand = !nearCorner(y, ymin, ymax);
    if (mode == FullLines) {
      AddLine(GridLineCode, inBand ? xmin : xmin + d, y, inBand ? xmax : xmax - d, y);
    } else if (inBand) {
      AddLine(GridLineCode, xmin, y, xmin + d, y);
      AddLine(GridLineCode, xmax - d, y, xmax, y);
    }
    if (!p.KmTextOn || !inBand) continue;
    const double above = y + gY;
    if (!thousands) {
      const QString t = KmLabel(p.KmDigitsBefore, p.KmDigitsAfter, y);
      AddText(t, p.SmallNumberFont, xmin + d - gX, above, V::Bottom, H::Right);
      AddText(t, p.SmallNumberFont, xmax - d + gX, above, V::Bottom, H::Left);
      continue;
    }
    // Lead and two digits meet at one point: the lead ends there, the two digits start there.
    const bool end = j == labelledRows.front() || j == labelledRows.back();
    // Northings carry no zone, hence the empty prefix.
    const QString lead = end ? KmLeadText(QString(), y) : QString();
    const QString two = KmTwoDigitText(y);
    // In an end row the digits move right by the lead's width. With xmin 0, w + gX = 10 and a lead
    // 40 wide, the lead fills 10 to 50 and the digits start at 50; in other rows they start at 10.
    const double west = xmin + w + gX + (end ? width(p.BigNumberFont, lead) : 0.0);
    // Counted back from the right edge, so that the two digits end w + gX inside it.
    const double east = xmax - w - gX - width(p.SmallNumberFont, two);
    if (end) {
      AddTextRight(lead, p.BigNumberFont, west, above, V::Bottom);
      AddTextRight(lead, p.BigNumberFont, east, above, V::Bottom);
    }
    AddText(two, p.SmallNumberFont, west, above, V::Bottom, H::Left);
    AddText(two, p.SmallNumberFont, east, above, V::Bottom, H::Left);
  }
}

void Tcreatetk::DrawGraticule(double xmin, double xmax, double ymin, double ymax) {
  const TFrameParameters& p = Job.Parameters;
  const double d = BandWidth;
  const double gX = LabelGapX * p.ScaleFactor, gY = LabelGapY * p.ScaleFactor;
  const double xl = xmin + d, xr = xmax - d, yb = ymin + d, yt = ymax - d;
  double lonA = 0, latA = 0, lonB = 0, latB = 0;
  // The south-west and north-east inner corners alone set the range of degrees from which the
  // lines are picked.
  PlaneToGeo(xl, yb, lonA, latA);
  PlaneToGeo(xr, yt, lonB, latB);

  // Labels in the band, a gap outside the inner frame where their line ends.
  for (double lat : GraticuleValues(latA, latB, p.GraticuleLatStep)) {
    double x = 0, yL = 0, yR = 0;
    GeoToPlane(lonA, lat, x, yL);
    GeoToPlane(lonB, lat, x, yR);
    // The parallel is a straight chord pinned to the inner edges: only the northings at its two
    // ends come from the projection, the easting in x is dropped. Meridians below do the reverse
    // and keep the eastings. Each label stands at its own end's height, since yL and yR differ.
    AddLine(GridLineCode, xl, yL, xr, yR);
    const QString t = MinutesText(lat);
    AddText(t, p.BigNumberFont, xl - gX, yL, TVerticalAlignment::Middle, THorizontalAlignment::Right);
    AddText(t, p.BigNumberFont, xr + gX, yR, TVerticalAlignment::Middle, THorizontalAlignment::Left);
  }
  for (double lon : GraticuleValues(lonA, lonB, p.GraticuleLonStep)) {
    double xB = 0, xT = 0, y = 0;
    GeoToPlane(lon, latA, xB, y);
    GeoToPlane(lon, latB, xT, y);
    AddLine(GridLineCode, xB, yb, xT, yt);
    const QString t = MinutesText(lon);
    AddText(t, p.BigNumberFont, xT, yt + gY, TVerticalAlignment::Bottom, THorizontalAlignment::Centre);
    AddText(t, p.BigNumberFont, xB, yb - gY, TVerticalAlignment::Top, THorizontalAlignment::Centre);
  }
}

}  // namespace tessaro
