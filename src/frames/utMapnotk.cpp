/*
 * Draws a standard-sheet frame around one four-cornered area in plane metres: neatlines, corner
 * labels, grid, marginal texts and the adjoining-sheet diagram. Run checks the settings, brings
 * the area and the name class into the job's plane system where needed and ends in FrameClip,
 * which prepares the output and draws inside the base class's DrawSheet. There ReadClipCorners
 * fills the inner and outer corner arrays first, because all the drawing steps after it read them.
 * The geometry comes from shared plane functions, which get this object and its corners.
 */
#include "frames/utMapnotk.h"

#include "common/utError.h"
#include "common/utUserInterface.h"
#include "frames/utFrameInput.h"
#include "frames/utFrameLimits.h"
#include "frames/utSheetSource.h"
#include "frames/utstandardMap.h"
#include "geodesy/utlbxy.h"
#include "gis/utFieldHelpers.h"
#include "gis/utGISPub.h"

namespace tessaro {

TMapnotk::TMapnotk(const TFrameJob& job, const QString& outputPath, const SpatialReference& spatialReference,
                   const QgsGeometry& area)
    : TtkBaseClass(job, outputPath), ClipShape(area), ClipSpatialReference(spatialReference) {
  // The area is a standard sheet.
  CornerSecondFractions = true;
}

// Defined here and not in the header, where TSheetNameIndex is only declared: deleting mNames
// needs the complete type.
TMapnotk::~TMapnotk() = default;

void TMapnotk::Run() {
  const TFrameParameters& p = Job.Parameters;
  if (!HasOutputPath()) throw TessaroError(QStringLiteral("输出文件名不能为空"));
  if (!ClipSpatialReference || !ClipSpatialReference->IsValid()) throw TessaroError(QStringLiteral("没有定义坐标系统"));
  // Must come before the test for degrees: an area in WGS 84 is in plane metres by then and
  // passes.
  if (!p.GeographicOutput) TransformClipIntoFrames();
  // The area is taken as plane metres; degrees would give a frame of nonsense.
  if (p.GeographicOutput || ClipSpatialReference->IsGeographic())
    throw TessaroError(QStringLiteral("梯形分幅图廓只能在平面坐标下生成"));
  // The comparison is negated so that a ScaleFactor of NaN is refused too.
  if (!(p.ScaleFactor > 0) || p.GridInterval <= 0) throw TessaroError(QStringLiteral("参数设置错误"));
  ValidateFrameParameters(p);
  CurrentFeature = TitleFeature;
  ApplySheetZonePrefix();
  FrameClip();
}

void TMapnotk::TransformClipIntoFrames() {
  // Degrees of the program's own datums stop below, as they always have.
  if (IsProgramSystem(*ClipSpatialReference)) return;
  const std::unique_ptr<TInputTransform> transform = FrameInputTransform(ClipSpatialReference, Job, true);
  // Shape and system change together, since FrameClip reads the shape's coordinates in
  // ClipSpatialReference.
  ClipShape = transform->Geometry(ClipShape);
  ClipSpatialReference = transform->Target();
  if (!NameClass) return;
  // The names are found at points of the frame's system; their class may lie in a system of its own.
  const SpatialReference names = DatasetSpatialReference(*NameClass);
  // Compares with the system assigned above, so it must follow that assignment. A class without a
  // valid system stays as it is, and its coordinates are taken as the frame's.
  if (names && names->IsValid() && names->crs != ClipSpatialReference->crs)
    NameClass = TransformedClass(*NameClass, TInputTransform(*names, FrameSystemOf(Job, false)));
}

void TMapnotk::FrameClip() {
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  if (!ClipShape.isNull()) EnvelopeCoords(ClipShape, xmin, ymin, xmax, ymax);
  // Room for what is drawn outside the area: a ScaleFactor of 0.5 widens the domain by 1000 m on
  // each side.
  const double m = 2000 * Job.Parameters.ScaleFactor;
  SetDomainAround(ClipSpatialReference, xmin - m, ymin - m, xmax + m, ymax + m);
  QString name = QStringLiteral("cuttemp");
  PrepareOutput(name, ClipSpatialReference);
  // When ReadClipCorners refuses the area, the output is already prepared but none of the sheet is
  // drawn.
  TtkBaseClass::DrawSheet([this] {
    if (ReadClipCorners()) DrawClipSheet();
  });
}

bool TMapnotk::ReadClipCorners() {
  TSheetCorners inner;
  if (!Record(ReadShapeCorners(ClipShape, QStringLiteral("图形对象个数错误,只能选一个"), inner))) return false;
  InnerX = inner.x;
  InnerY = inner.y;
  ComputeOuterCorners();
  return true;
}

void TMapnotk::ComputeOuterCorners() {
  const TSheetCorners outer = OuterCornersOf(Inner(), BandWidth, BandWidth);
  OuterX = outer.x;
  OuterY = outer.y;
}

TSheetCorners TMapnotk::Inner() const {
  return {InnerX, InnerY};
}

TSheetCorners TMapnotk::Outer() const {
  return {OuterX, OuterY};
}

void TMapnotk::DrawClipSheet() {
  for (int k = 0; k < 4; ++k) DrawCornerLabel(k, InnerX[k], InnerY[k]);
  DrawPlaneNeatlines(*this, Inner(), Outer());
  DrawPlaneCornerExtensions(*this, Inner(), Outer());
  // Corners 0 and 3 are the southern ones, so this is the middle of the outer south edge.
  DrawScaleBar((OuterX[0] + OuterX[3]) / 2, (OuterY[0] + OuterY[3]) / 2);
  // Every grid type other than Crosshairs gets the kilometre grid, with mode 1 for full lines.
  if (Job.Parameters.GridType == TGridType::Crosshairs)
    DrawSheetCrosshairs();
  else
    DrawSheetKmGrid(1);
  DrawPlaneMarginalTexts(*this, Outer());
  DrawAdjoiningDiagram();
}

TSheetRect TMapnotk::InscribedRect() const {
  return InscribedRectOf(Inner());
}

TOuterAnchors TMapnotk::OuterAnchors() const {
  return OuterAnchorsOf(Outer());
}

void TMapnotk::DrawSheetKmGrid(int mode) {
  DrawPlaneKmGrid(*this, Inner(), Outer(), mode);
}

void TMapnotk::DrawSheetCrosshairs() {
  DrawPlaneCrosshairs(*this, Inner(), Outer());
}

void TMapnotk::DrawAdjoiningDiagram() {
  DrawPlaneAdjoiningDiagram(
      *this, OuterAnchors(), [this](const QPointF& point) { return NeighbourName(point); },
      [this](const TSheetLine& c) { DrawCentreCell(c.x1, c.y1, c.x2, c.y2); });
}

// mNames is passed by reference, so one index can serve the probes of all the diagram's cells.
QString TMapnotk::NeighbourName(const QPointF& point) {
  return SheetNameAt(mNames, NameClass.get(), Job.Parameters.SheetNameField, point);
}

void TMapnotk::DrawCentreCell(double x1, double y1, double x2, double y2) {
  AddPolygon(EnvelopeToPolygon(QgsRectangle(x1, y1, x2, y2)), TPolygonCode::DiagramCentre);
}

void TMapnotk::PlaceCellName(const QString& name, const TFontSpec& font, double x1, double y1, double x2, double y2) {
  PlacePlaneCellName(*this, name, font, x1, y1, x2, y2);
}

}  // namespace tessaro
