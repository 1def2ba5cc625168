/*
 * Frames map sheets whose features are four-cornered shapes, in plane metres or in degrees. Run
 * settles meridian and scale for a feature, prepares its dataset and calls FrameSheet, which reads
 * the corners into the Inner and Outer arrays and draws from them. The free functions work out
 * lines and texts as a TSheetDrawing and write them through DrawSheetItems on whatever generator
 * they are given. Corner arrays run south-west, north-west, north-east, south-east. For geographic
 * output they hold degrees until CornersToPlane turns them into metres for the grid, while
 * GeoWest, GeoSouth, GeoWidth and GeoHeight keep the degrees; DrawNeatlines has to run before
 * whatever reads BandLon and BandLat.
 */
#include "frames/utstandardMap.h"

#include <qgsfeatureiterator.h>
#include <qgsvectorlayer.h>

#include <QFileInfo>

#include "common/utError.h"
#include "frames/utFrameInput.h"
#include "frames/utFrameLimits.h"
#include "frames/utFrameSource.h"
#include "frames/utSheetSource.h"
#include "geodesy/utAngleText.h"
#include "geodesy/utlbxy.h"
#include "geodesy/uttfhao.h"
#include "gis/utFieldHelpers.h"
#include "gis/utGISPub.h"

namespace tessaro {

namespace {

// Diagram leaves the switch for the final return, so a value outside the enumeration also ends
// with the diagram font. The result refers into p and lives no longer than it.
const TFontSpec& FontOf(const TFrameParameters& p, TSheetFont font) {
  switch (font) {
    case TSheetFont::Big:
      return p.BigNumberFont;
    case TSheetFont::Small:
      return p.SmallNumberFont;
    case TSheetFont::Diagram:
      break;
  }
  return p.DiagramFont;
}

}  // namespace

// Pass direct for coordinates already in the output's system, such as degrees in a geographic
// frame; otherwise they are plane metres, which the writing primitives convert where the output
// needs it.
void DrawSheetItems(TtkBaseClass& g, const TSheetDrawing& drawing, TLineCode lineCode, bool direct) {
  for (const TSheetLine& l : drawing.lines) {
    // An edge whose ends coincide exactly would be stored as a line without length.
    if (l.x1 == l.x2 && l.y1 == l.y2) continue;
    if (direct)
      g.AddLineDirect(lineCode, l.x1, l.y1, l.x2, l.y2);
    else
      g.AddLine(lineCode, l.x1, l.y1, l.x2, l.y2);
  }
  for (const TSheetText& t : drawing.texts) {
    if (direct)
      g.AddTextDirect(t.text, FontOf(g.Job.Parameters, t.font), t.x, t.y, t.vertical, t.horizontal);
    else
      g.AddText(t.text, FontOf(g.Job.Parameters, t.font), t.x, t.y, t.vertical, t.horizontal);
  }
}

// Paper sizes become metres here, so the grid layout needs no scale of its own. A cornerTextWidth
// of 0 is allowed: the width of "00′00″" is the least room kept at the corners. With gapX 5, that
// text 70 wide and a lead of 30, cornerClear is 15 + 70 + 30 = 115.
TKmGridSettings SheetKmGridSettings(const TFrameParameters& p, int mode, double band, double cornerTextWidth) {
  TKmGridSettings s;
  s.mode = mode;
  s.interval = p.GridInterval;
  s.band = band;
  s.gapX = LabelGapX * p.ScaleFactor;
  s.gapY = LabelGapY * p.ScaleFactor;
  s.bigHeight = TextHeight(p.BigNumberFont, p.ScaleFactor);
  s.smallHeight = TextHeight(p.SmallNumberFont, p.ScaleFactor);
  s.labels = p.KmTextOn;
  s.digitsBefore = p.KmDigitsBefore;
  s.digitsAfter = p.KmDigitsAfter;
  s.zonePrefix = p.ZonePrefix;
  s.outerHalfWidth = OuterNeatlineHalfWidth * p.ScaleFactor;
  // The corner's longitude minutes and a lead beside them, each with its gap.
  s.cornerClear = 3 * s.gapX +
                  std::max(cornerTextWidth, TextWidth(p.CornerFont, QStringLiteral("00′00″"), p.ScaleFactor)) +
                  TextWidth(p.BigNumberFont, p.ZonePrefix + QStringLiteral("0"), p.ScaleFactor);
  // The function holds p by reference, so the settings must not outlive the parameters they were
  // made from.
  s.width = [&p](const QString& text, TSheetFont font) {
    return TextWidth(font == TSheetFont::Big ? p.BigNumberFont : p.SmallNumberFont, text, p.ScaleFactor);
  };
  return s;
}

// Lays out the 3 × 3 table of adjoining sheets above the frame. The centre cell is handed back,
// not drawn, because the caller has to put it between the lines and the names.
TSheetDrawing PlaneDiagramDrawing(const TFrameParameters& p, const TOuterAnchors& a, double band,
                                  const std::function<QString(const QPointF&)>& nameAt, TSheetLine& centre) {
  const double f = p.ScaleFactor;
  // The outer corner plus the band is the inner frame's west edge, from which DiagramX counts.
  // With xNW 0, a band of 100, DiagramX 0 and w = 150 the table starts at 100 and its centre cell
  // spans 250 to 400.
  const double x0 = a.xNW + band + p.DiagramX * f;
  const double y0 = a.yNW + p.DiagramY * f;
  const double w = p.DiagramWidth * f;
  const double h = p.DiagramHeight * f;
  TSheetDrawing d;
  d.lines = DiagramTableLines(x0, y0, w, h);
  centre = {x0 + w, y0 + h, x0 + 2 * w, y0 + 2 * h};
  // A sheet made from its number, or a caller without a name lookup, gets the empty table.
  if (p.CreationMode == TCreationMode::BySheetNumber || !nameAt) return d;
  const double xc = (a.xNW + a.xE) / 2, yc = (a.yS + a.yNW) / 2;
  // The size of the inner sheet without the two bands: an outer width of 1200 with a band of 100
  // gives dx = 1000, so the probes for neighbours step by sheets, not by frames.
  const double dx = a.xE - a.xNW - 2 * band, dy = a.yNW - a.yS - 2 * band;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // The middle cell stands for the sheet itself and gets the centre polygon instead of a name.
      if (i == 1 && j == 1) continue;
      const QString name = nameAt(NeighbourProbe(xc, yc, dx, dy, i, j));
      for (TSheetText& t : DiagramNameTexts(p, name, DiagramCell(x0, y0, w, h, i, j))) d.texts.push_back(std::move(t));
    }
  return d;
}

std::vector<TSheetText> DiagramNameTexts(const TFrameParameters& p, const QString& name, const TSheetLine& cell) {
  std::vector<TSheetText> texts = CellNameTexts(name, cell);
  // A name that fits on one line keeps the place CellNameTexts gave it.
  if (texts.size() == 2) {
    // The halves meet by their ink, a gap apart, not by their line boxes: the boxes of a CJK face
    // are half as tall again as its digits and would push the ink onto the cell's lines.
    const double f = p.ScaleFactor;
    const double gap = LabelGapY * f;
    // With a bottom inset of 6 and a gap of 4 the upper half moves down by 4, which leaves its ink
    // 2 above the middle; the lower half moves up in the same way by its top inset less 2.
    texts[0].y -= TextInkInset(p.DiagramFont, texts[0].text, f).bottom - gap / 2;
    texts[1].y += TextInkInset(p.DiagramFont, texts[1].text, f).top - gap / 2;
  }
  return texts;
}

// Reports a shape that is no sheet through the status instead of throwing, and leaves corners
// untouched then. The wording for a wrong part count comes from the caller, since some callers
// only test the result.
TItemStatus ReadShapeCorners(const QgsGeometry& shape, const QString& partCountMessage, TSheetCorners& corners) {
  if (SheetPartCount(shape) != 1) return TItemStatus::Failed(partCountMessage);
  const std::vector<QPointF> points = SheetShapePoints(shape);
  // A closed ring repeats its first point, so a quadrilateral has four or five.
  if (points.size() != 4 && points.size() != 5)
    return TItemStatus::Failed(QStringLiteral("对象节点个数错误,可能不是结合图表,因为接幅表只有4，或5个节点"));
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  TtkBaseClass::EnvelopeCoords(shape, xmin, ymin, xmax, ymax);
  corners = MatchSheetCorners(points, xmin, ymin, xmax, ymax);
  return TItemStatus();
}

void DrawPlaneNeatlines(TtkBaseClass& g, const TSheetCorners& inner, const TSheetCorners& outer) {
  TSheetDrawing innerLines, outerLines;
  innerLines.lines = QuadrilateralEdges(inner);
  outerLines.lines = QuadrilateralEdges(outer);
  DrawSheetItems(g, innerLines, TLineCode::Frame, false);
  DrawSheetItems(g, outerLines, TLineCode::OuterNeatline, false);
}

void DrawPlaneCornerExtensions(TtkBaseClass& g, const TSheetCorners& inner, const TSheetCorners& outer) {
  TSheetDrawing lines;
  lines.lines = CornerExtensionLines(inner, outer, g.BandWidth);
  DrawSheetItems(g, lines, TLineCode::Frame, false);
}

void DrawPlaneMarginalTexts(TtkBaseClass& g, const TSheetCorners& outer) {
  const auto& x = outer.x;
  const auto& y = outer.y;
  // Index order 0, 3, 2, 1 turns the corner arrays' south-west, north-west, north-east, south-east
  // into the south-west, south-east, north-east, north-west that the base expects.
  g.DrawMarginalTextsAround({x[0], x[3], x[2], x[1]}, {y[0], y[3], y[2], y[1]});
}

// The corner labels must be drawn before this: they set CornerBandTextWidth, from which the
// kilometre labels take their distance to the corners.
void DrawPlaneKmGrid(TtkBaseClass& g, const TSheetCorners& inner, const TSheetCorners& outer, int mode) {
  DrawSheetItems(
      g, SheetKmGrid(inner, outer, SheetKmGridSettings(g.Job.Parameters, mode, g.BandWidth, g.CornerBandTextWidth)),
      GridLineCode, false);
}

void DrawPlaneCrosshairs(TtkBaseClass& g, const TSheetCorners& inner, const TSheetCorners& outer) {
  DrawPlaneKmGrid(g, inner, outer, 0);
  // Sheet edges may be slanted, so the crosses are confined to a rectangle parallel to the axes
  // within the inner corners.
  const TSheetRect r = InscribedRectOf(inner);
  g.DrawCrosshairs(GridLineCode, r.xW, r.xE, r.yS, r.yN);
}

// The centre cell comes through a callback because AddPolygon is protected in the generator and
// out of reach for a free function.
void DrawPlaneAdjoiningDiagram(TtkBaseClass& g, const TOuterAnchors& anchors,
                               const std::function<QString(const QPointF&)>& nameAt,
                               const std::function<void(const TSheetLine&)>& drawCentre) {
  if (!g.Job.Parameters.DiagramOn) return;
  TSheetLine centre;
  TSheetDrawing d = PlaneDiagramDrawing(g.Job.Parameters, anchors, g.BandWidth, nameAt, centre);
  // The centre cell goes between the table lines and the names.
  TSheetDrawing names;
  // After the swap d holds the table lines alone, so the first DrawSheetItems writes no names.
  names.texts.swap(d.texts);
  DrawSheetItems(g, d, TLineCode::Frame, false);
  drawCentre(centre);
  DrawSheetItems(g, names, TLineCode::Frame, false);
}

void PlacePlaneCellName(TtkBaseClass& g, const QString& name, const TFontSpec& font, double x1, double y1, double x2,
                        double y2) {
  for (const TSheetText& t : CellNameTexts(name, {x1, y1, x2, y2}))
    g.AddText(t.text, font, t.x, t.y, t.vertical, t.horizontal);
}

// The index is built at the first question and then kept by the caller, who has to reset it when
// nameClass or its contents change. Without a class every name is empty.
QString SheetNameAt(std::unique_ptr<TSheetNameIndex>& index, QgsVectorLayer* nameClass, const QString& nameField,
                    const QPointF& point) {
  if (!nameClass) return QString();
  if (!index) index = std::make_unique<TSheetNameIndex>(*nameClass, nameField);
  return index->NameAt(point.x(), point.y());
}

// The file test sits in the base's argument so that it runs before anything is constructed; an
// empty name passes and makes a generator without sheets, which Run refuses.
TstandardMap::TstandardMap(const TFrameJob& job, const QString& outputPath, const QString& sheetFileName)
    : TtkBaseClass(job, (!sheetFileName.isEmpty() && !QFileInfo(sheetFileName).isFile())
                            ? throw TessaroError(QStringLiteral("文件%1不存在").arg(sheetFileName))
                            : outputPath) {
  CornerSecondFractions = true;
  if (sheetFileName.isEmpty()) return;
  SheetFileName = sheetFileName;
  SheetClass = OpenSheetClass(sheetFileName);
  if (SheetClass) SheetSpatialReference = DatasetSpatialReference(*SheetClass);
  // A sheet file that cannot be opened or has no valid coordinate system stops construction, so
  // with a file name given both members are usable afterwards.
  if (!SheetClass || !SheetSpatialReference || !SheetSpatialReference->IsValid())
    throw TessaroError(sheetFileName + QStringLiteral("必须设置坐标系统"));
}

// Defined here, where TSheetNameIndex is a complete type, because the unique_ptr in mNames needs
// that to delete it.
TstandardMap::~TstandardMap() = default;

// GridType None needs neither an interval nor steps. Graticule steps matter only for geographic
// output, as a plane sheet draws no graticule and records a problem instead.
void TstandardMap::CheckSheetParameters() const {
  const TFrameParameters& p = Job.Parameters;
  if (!(p.ScaleFactor > 0)) throw TessaroError(QStringLiteral("参数设置错误"));
  if ((p.GridType == TGridType::KilometreGrid || p.GridType == TGridType::Crosshairs) && p.GridInterval <= 0)
    throw TessaroError(QStringLiteral("参数设置错误"));
  if (p.GridType == TGridType::Graticule && p.GeographicOutput && !(p.GraticuleLonStep > 0 && p.GraticuleLatStep > 0))
    throw TessaroError(QStringLiteral("参数设置错误"));
  ValidateFrameParameters(p);
}

void TstandardMap::Run() {
  if (!SheetClass) throw TessaroError(QStringLiteral("没有指定图幅文件"));
  if (!HasOutputPath()) throw TessaroError(QStringLiteral("输出文件名不能为空"));
  CheckSheetParameters();
  TransformSheetsIntoFrames();
  // Degrees read as metres (or the reverse) would put every sheet far from its place.
  if (SheetSpatialReference->IsGeographic() != Job.Parameters.GeographicOutput)
    throw TessaroError(Job.Parameters.GeographicOutput
                           ? QStringLiteral("图幅文件%1是平面坐标，不能按大地(经纬度)坐标生成图廓").arg(SheetFileName)
                           : QStringLiteral("图幅文件%1是大地(经纬度)坐标，不能按平面坐标生成图廓").arg(SheetFileName));
  ApplySheetZonePrefix();
  // The index belongs to the class it was built from, which the transformation may just have
  // replaced.
  mNames.reset();

  const bool ownMeridians = MeridianOfEachSheet && Job.Parameters.GeographicOutput;
  // Taken before the loop because SetScaleFactor overwrites the job's value. With a default of 1,
  // a sheet of factor 5 followed by one of unknown scale goes back to 1 and does not inherit the
  // 5.
  const double defaultScaleFactor = Job.Parameters.ScaleFactor;
  const bool cancelled = FrameEachFeature(
      *SheetClass, MakeWhereFilter(),
      [&](const QgsFeature& feature) {
        SheetShape = QgsGeometry(feature.geometry());
        if (ownMeridians) {
          // The centre's x is a longitude here, since the check above lets only geographic sheets
          // through when the output is geographic.
          Job.Projection.CentralMeridian =
              CentralMeridianOf(Job.Projection.ThreeDegreeZones, SheetShape.boundingBox().center().x());
          // The zone in the easting labels depends on the meridian just set, so the prefix is
          // renewed with it.
          ApplySheetZonePrefix();
        }
        // Texts, band and domain follow the sheet's own scale, as for a sheet given by its number.
        if (!Job.ScaleChosen) {
          const double scaleFactor = ScaleFactorOfSheet(feature).value_or(defaultScaleFactor);
          if (scaleFactor != Job.Parameters.ScaleFactor) {
            SetScaleFactor(scaleFactor);
            // The parameters were checked with the former factor only.
            CheckSheetParameters();
          }
        }
        CurrentFeature = feature;
        // Comes after the scale change because the dataset's domain is laid out at the job's
        // scale.
        PrepareOutputForFeature(feature, TemplateField, NameTemplate, *SheetClass, SheetSpatialReference);
        FrameSheet();
      },
      FeatureSlice);
  if (cancelled) NoteCancelled();
}

// Looks for a readable sheet number in the template field, then in the sheet name field, and falls
// back on the sheet's size in degrees. The factor is the denominator over 10,000, so 1:50,000
// gives 5. Returns nullopt when neither way leads to a known scale, and Run then uses the default.
std::optional<double> TstandardMap::ScaleFactorOfSheet(const QgsFeature& feature) const {
  for (const QString& field : {TemplateField, Job.Parameters.SheetNameField}) {
    if (field.isEmpty() || feature.fields().lookupField(field) < 0) continue;
    const TSheetNumber sheet = ReadSheetNumber(FrameFieldText(feature, field).trimmed());
    if (sheet.status) return ScaleDenominator(sheet.extent.ScaleIndex) / 10000.0;
  }
  TSheetCorners corners;
  // Only the outcome counts here, so the message is empty and nothing goes into Problems;
  // FrameSheet reports the shape later.
  if (!ReadShapeCorners(feature.geometry(), QString(), corners)) return std::nullopt;
  // Right as they are for geographic output; for plane output the loop below replaces all eight
  // values.
  std::array<double, 4> lon = corners.x, lat = corners.y;
  if (!Job.Parameters.GeographicOutput)
    for (int k = 0; k < 4; ++k) PlaneToGeo(corners.x[k], corners.y[k], lon[k], lat[k]);
  // Corners south-west, north-west, north-east, south-east: the mean of the opposite edges.
  const double lonSize = (lon[3] - lon[0] + lon[2] - lon[1]) / 2;
  // The mean evens out small differences between opposite edges: 0.2501° and 0.2499° give 0.25°.
  const double latSize = (lat[1] - lat[0] + lat[2] - lat[3]) / 2;
  const int scaleIndex = ScaleIndexOfSheetSize(lonSize, latSize);
  if (scaleIndex < 0) return std::nullopt;
  return ScaleDenominator(scaleIndex) / 10000.0;
}

// Class and reference are replaced together, so the comparison of kinds in Run sees the system the
// sheets are really in.
void TstandardMap::TransformSheetsIntoFrames() {
  // A sheet file of the program's own systems is framed as it is: its kind must match the frames'.
  if (!SheetSpatialReference || IsProgramSystem(*SheetSpatialReference)) return;
  const std::unique_ptr<TInputTransform> transform =
      FrameInputTransform(SheetSpatialReference, Job, !Job.Parameters.GeographicOutput);
  if (!transform) return;
  SheetClass = TransformedClass(*SheetClass, *transform);
  SheetSpatialReference = transform->Target();
}

void TstandardMap::FrameSheet() {
  // The base's DrawSheet is named in full because the member without arguments hides it. When the
  // corners cannot be read, the sheet is still closed properly, without any drawing, and the run
  // goes on.
  TtkBaseClass::DrawSheet([this] {
    if (ReadSheetCorners()) DrawSheet();
  });
}

bool TstandardMap::ReadSheetCorners() {
  TSheetCorners inner;
  // A feature without a shape has no corners at all: said as such, not as a wrong count of parts.
  if (SheetShape.isNull() || SheetShape.isEmpty())
    return Record(TItemStatus::Failed(
        QStringLiteral("图幅文件中的要素 FID %1 没有几何形状").arg(CurrentFeature ? CurrentFeature->id() : FID_NULL)));
  // Record files the reason under Problems and returns false, so a bad shape ends this sheet
  // alone.
  if (!Record(ReadShapeCorners(SheetShape, QStringLiteral("图形对象个数错误"), inner))) return false;
  InnerX = inner.x;
  InnerY = inner.y;
  // Works from InnerX and InnerY, which therefore have to be stored first.
  ComputeOuterCorners();
  return true;
}

TSheetCorners TstandardMap::Inner() const {
  return {InnerX, InnerY};
}

TSheetCorners TstandardMap::Outer() const {
  return {OuterX, OuterY};
}

void TstandardMap::SetCorners(const TSheetCorners& inner, const TSheetCorners& outer) {
  InnerX = inner.x;
  InnerY = inner.y;
  OuterX = outer.x;
  OuterY = outer.y;
}

void TstandardMap::ComputeOuterCorners() {
  const double d = BandWidth;
  if (!Job.Parameters.GeographicOutput) {
    SetCorners(Inner(), OuterCornersOf(Inner(), d, d));
    return;
  }
  // A geographic sheet is treated as a rectangle of meridians and parallels, given by its
  // south-west and north-east corners. These four values stay in degrees when CornersToPlane
  // converts the arrays.
  GeoWest = InnerX[0];
  GeoSouth = InnerY[0];
  GeoWidth = InnerX[2] - InnerX[0];
  GeoHeight = InnerY[2] - InnerY[0];
  // The band's width in degrees is measured at the south-west corner and used for all four
  // corners; 100 m come to about 0.0009° of latitude.
  const double e = LonOffset(InnerX[0], InnerY[0], d);
  const double f = LatOffset(InnerX[0], InnerY[0], d);
  SetCorners(Inner(), OuterCornersOf(Inner(), e, f));
}

void TstandardMap::DrawSheet() {
  const TFrameParameters& p = Job.Parameters;
  const bool geo = p.GeographicOutput;
  // Has to precede the grid, whose kilometre labels keep clear of the widest corner label drawn.
  for (int k = 0; k < 4; ++k) {
    if (geo)
      DrawCornerLabelGeo(k, InnerX[k], InnerY[k]);
    else
      DrawCornerLabel(k, InnerX[k], InnerY[k]);
  }
  DrawNeatlines();
  if (!geo) DrawCornerExtensionLines();
  // The scale bar is centred on the south outer edge, between corners 0 and 3, and takes a plane
  // point in both kinds of output.
  double mx = (OuterX[0] + OuterX[3]) / 2, my = (OuterY[0] + OuterY[3]) / 2;
  if (geo) GeoToPlane(mx, my, mx, my);
  DrawScaleBar(mx, my);
  DrawMarginalTexts();
  if (geo)
    DrawAdjoiningDiagramGeo();
  else
    DrawAdjoiningDiagram();
  // From here on the corner arrays are metres, as the kilometre grid and the crosshairs need them.
  // The diagram and the marginal texts above read degrees and must stay before it.
  if (geo) CornersToPlane();
  switch (p.GridType) {
    case TGridType::KilometreGrid:
      DrawSheetKmGrid(1);
      break;
    case TGridType::Crosshairs:
      DrawSheetCrosshairs();
      break;
    case TGridType::Graticule:
      DrawSheetGraticule();
      break;
    case TGridType::None:
      break;
  }
}

void TstandardMap::DrawNeatlines() {
  if (!Job.Parameters.GeographicOutput) {
    DrawPlaneNeatlines(*this, Inner(), Outer());
    return;
  }
  // Besides the neatlines, the geographic diagram and the graticule labels use these two values.
  BandLon = LonOffset(GeoWest, GeoSouth, BandWidth);
  BandLat = LatOffset(GeoWest, GeoSouth, BandWidth);
  const double w = GeoWest, s = GeoSouth, e = GeoWest + GeoWidth, n = GeoSouth + GeoHeight;
  TSheetDrawing lines;
  lines.lines = GeoInnerNeatline(w, s, e, n, BandLon, BandLat);
  for (const TSheetLine& l : GeoOuterNeatline(w, s, e, n, BandLon, BandLat)) lines.lines.push_back(l);
  // Both neatlines of a geographic sheet carry the Frame code, whereas the plane form gives the
  // outer one a code of its own.
  DrawSheetItems(*this, lines, TLineCode::Frame, true);
}

void TstandardMap::DrawCornerExtensionLines() {
  DrawPlaneCornerExtensions(*this, Inner(), Outer());
}

void TstandardMap::DrawMarginalTexts() {
  if (!Job.Parameters.GeographicOutput) {
    DrawPlaneMarginalTexts(*this, Outer());
    return;
  }
  DrawLowerLeftTextsGeo(InnerX[0], InnerY[0], OuterX[0], OuterY[0]);
  // Longitude from the inner corner and latitude from the outer one: the text lines up with the
  // map's edge but stands outside the frame.
  DrawLowerRightTextGeo(InnerX[3], OuterY[3]);
  DrawScaleTextGeo(OuterX[0], OuterX[3], (OuterY[0] + OuterY[3]) / 2);
  DrawUpperRightTextGeo(InnerX[2], OuterY[2]);
  DrawTitlesGeo(OuterX[1], OuterX[2], (OuterY[1] + OuterY[2]) / 2);
}

// Run once per sheet, since a second call would take metres for degrees. Input and output may be
// the same elements because GeoToPlane receives its inputs by value.
void TstandardMap::CornersToPlane() {
  for (int k = 0; k < 4; ++k) {
    GeoToPlane(InnerX[k], InnerY[k], InnerX[k], InnerY[k]);
    GeoToPlane(OuterX[k], OuterY[k], OuterX[k], OuterY[k]);
  }
}

TSheetRect TstandardMap::InscribedRect() const {
  return InscribedRectOf(Inner());
}

TOuterAnchors TstandardMap::OuterAnchors() const {
  return OuterAnchorsOf(Outer());
}

bool TstandardMap::VerticalLineEnds(double x, double& ys, double& yn) const {
  // The namespace is needed: the member of the same name hides the free function.
  return tessaro::VerticalLineEnds(Inner(), Outer(), x, ys, yn);
}

bool TstandardMap::HorizontalLineEnds(double y, double& xw, double& xe) const {
  return tessaro::HorizontalLineEnds(Inner(), Outer(), y, xw, xe);
}

void TstandardMap::DrawSheetKmGrid(int mode) {
  DrawPlaneKmGrid(*this, Inner(), Outer(), mode);
}

void TstandardMap::DrawSheetCrosshairs() {
  DrawPlaneCrosshairs(*this, Inner(), Outer());
}

void TstandardMap::DrawSheetGraticule() {
  const TFrameParameters& p = Job.Parameters;
  // Noted as a problem, not thrown, so a plane sheet is kept without a grid and the following
  // sheets are still framed.
  if (!p.GeographicOutput) {
    Record(TItemStatus::Failed(QStringLiteral("经纬网只有是地理坐标（大地坐标才支持)")));
    return;
  }
  // Rebuilt from the stored degrees, as the corner arrays already hold metres at this point.
  const double w = GeoWest, s = GeoSouth, e = GeoWest + GeoWidth, n = GeoSouth + GeoHeight;
  // Labels a gap outside the inner neatline; a latitude's degrees above and its minutes below its
  // parallel, centred in the band, as at the corners: the whole text is wider than the band.
  const double gapLat = LatOffset(w, s, LabelGapY * p.ScaleFactor);
  TSheetDrawing d;
  for (double lon : SheetGraticuleValues(w, e, p.GraticuleLonStep)) {
    d.lines.push_back({lon, s, lon, n});
    const QString t = DegToDmsLabel(lon);
    d.texts.push_back({t, TSheetFont::Big, lon, n + gapLat, TVerticalAlignment::Bottom, THorizontalAlignment::Centre});
    d.texts.push_back({t, TSheetFont::Big, lon, s - gapLat, TVerticalAlignment::Top, THorizontalAlignment::Centre});
  }
  for (double lat : SheetGraticuleValues(s, n, p.GraticuleLatStep)) {
    d.lines.push_back({w, lat, e, lat});
    const TAngleTextParts t = SplitAtDegreeSign(DegToDmsLabel(lat));
    // Half a band outside the west and east edges, the middle of the band on either side.
    for (const double x : {w - BandLon / 2, e + BandLon / 2}) {
      d.texts.push_back(
          {t.head, TSheetFont::Big, x, lat + gapLat, TVerticalAlignment::Bottom, THorizontalAlignment::Centre});
      d.texts.push_back(
          {t.tail, TSheetFont::Big, x, lat - gapLat, TVerticalAlignment::Top, THorizontalAlignment::Centre});
    }
  }
  DrawSheetItems(*this, d, GridLineCode, true);
}

void TstandardMap::DrawAdjoiningDiagram() {
  DrawPlaneAdjoiningDiagram(
      *this, OuterAnchors(), [this](const QPointF& point) { return NeighbourName(point); },
      [this](const TSheetLine& c) { DrawCentreCell(c.x1, c.y1, c.x2, c.y2); });
}

// The degree form of the plane diagram. It relies on BandLat from DrawNeatlines and on corner
// arrays that are still in degrees.
void TstandardMap::DrawAdjoiningDiagramGeo() {
  const TFrameParameters& p = Job.Parameters;
  if (!p.DiagramOn) return;
  const double f = p.ScaleFactor;
  const double w0 = GeoWest, n0 = GeoSouth + GeoHeight;
  const double w = CellLon = LonOffset(w0, n0, p.DiagramWidth * f);
  const double h = CellLat = LatOffset(w0, n0, p.DiagramHeight * f);
  const double x0 = w0 + LonOffset(w0, n0, p.DiagramX * f);
  // The table starts at the inner west edge but counts its height from the outer north edge, hence
  // BandLat here and no BandLon in x0.
  const double y0 = n0 + BandLat + LatOffset(w0, n0, p.DiagramY * f);
  TSheetDrawing lines;
  lines.lines = DiagramTableLines(x0, y0, w, h);
  DrawSheetItems(*this, lines, TLineCode::Frame, true);
  // Stored after the table lines and before the names, the same order as in the plane form.
  DrawCentreCellGeo(x0 + w, y0 + h, x0 + 2 * w, y0 + 2 * h);
  if (p.CreationMode == TCreationMode::BySheetNumber) return;
  const TOuterAnchors a = OuterAnchors();
  const double xc = (a.xNW + a.xE) / 2, yc = (a.yS + a.yNW) / 2;
  // Taken from the inner corners, so no band has to be subtracted as in the plane form.
  const double dx = InnerX[2] - InnerX[0], dy = InnerY[2] - InnerY[0];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (i == 1 && j == 1) continue;
      const QString name = NeighbourName(NeighbourProbe(xc, yc, dx, dy, i, j));
      if (name.isEmpty()) continue;
      const TSheetLine cell = DiagramCell(x0, y0, w, h, i, j);
      PlaceCellNameGeo(name, p.DiagramFont, cell.x1, cell.y1, cell.x2, cell.y2);
    }
}

QString TstandardMap::NeighbourName(const QPointF& point) {
  return SheetNameAt(mNames, SheetClass.get(), Job.Parameters.SheetNameField, point);
}

// Takes plane corners and turns them into degrees for geographic output.
void TstandardMap::DrawCentreCell(double x1, double y1, double x2, double y2) {
  if (Job.Parameters.GeographicOutput) {
    PlaneToGeo(x1, y1, x1, y1);
    PlaneToGeo(x2, y2, x2, y2);
  }
  DrawCentreCellGeo(x1, y1, x2, y2);
}

// Stores the corners as they come, so despite the name it serves plane cells in metres as well.
void TstandardMap::DrawCentreCellGeo(double x1, double y1, double x2, double y2) {
  AddPolygon(EnvelopeToPolygon(QgsRectangle(x1, y1, x2, y2)), TPolygonCode::DiagramCentre);
}

void TstandardMap::PlaceCellName(const QString& name, const TFontSpec& font, double x1, double y1, double x2,
                                 double y2) {
  PlacePlaneCellName(*this, name, font, x1, y1, x2, y2);
}

void TstandardMap::PlaceCellNameGeo(const QString& name, const TFontSpec& font, double x1, double y1, double x2,
                                    double y2) {
  // Laid out as in a plane cell of the same paper size around the cell's centre, then written back
  // in degrees: a name wider than the cell breaks into halves there too.
  double cx = 0, cy = 0;
  GeoToPlane((x1 + x2) / 2, (y1 + y2) / 2, cx, cy);
  const TFrameParameters& p = Job.Parameters;
  // The plane cell is rebuilt from the paper size: a width of 150 at factor 5 is 750 m, 375 on
  // each side of the centre. AddText then takes plane points, unlike the direct calls that drew
  // the table.
  const double halfWidth = p.DiagramWidth * p.ScaleFactor / 2, halfHeight = p.DiagramHeight * p.ScaleFactor / 2;
  const TSheetLine cell{cx - halfWidth, cy - halfHeight, cx + halfWidth, cy + halfHeight};
  for (const TSheetText& t : DiagramNameTexts(p, name, cell)) AddText(t.text, font, t.x, t.y, t.vertical, t.horizontal);
}

int TstandardMap::NameFieldList(QStringList& list) const {
  list.clear();
  return SheetClass ? SheetNameFields(*SheetClass, list) : 0;
}

}  // namespace tessaro
