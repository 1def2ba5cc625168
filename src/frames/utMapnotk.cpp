#include "frames/utMapnotk.h"

#include "common/utError.h"
#include "common/utUserInterface.h"
#include "frames/utSheetSource.h"
#include "frames/utstandardMap.h"
#include "geodesy/utlbxy.h"
#include "gis/utFieldHelpers.h"

namespace tessaro {

TMapnotk::TMapnotk(const QString& outputPath, const SpatialReference& spatialReference, const QgsGeometry& area)
    : TtkBaseClass(outputPath), ClipShape(area), ClipSpatialReference(spatialReference) {}

TMapnotk::~TMapnotk() = default;

void TMapnotk::Run() {
  const TFrameParameters& p = FrameParameters;
  if (!HasOutputPath()) throw TessaroError(QStringLiteral("输出文件名不能为空"));
  if (!ClipSpatialReference || !ClipSpatialReference->IsValid()) throw TessaroError(QStringLiteral("没有定义坐标系统"));
  // The area is taken as plane metres; degrees would give a frame of nonsense.
  if (p.GeographicOutput || ClipSpatialReference->IsGeographic())
    throw TessaroError(QStringLiteral("矩形图廓只能在平面坐标下生成"));
  if (!(p.ScaleFactor > 0) || p.GridInterval <= 0) throw TessaroError(QStringLiteral("参数设置错误"));
  CurrentFeature = TitleFeature;
  if (!ProjectionSettings.AddZoneNumber) FrameParameters.ZonePrefix = SheetZonePrefix();
  FrameClip();
}

void TMapnotk::FrameClip() {
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  if (!ClipShape.isNull()) EnvelopeCoords(ClipShape, xmin, ymin, xmax, ymax);
  const double m = 2000 * FrameParameters.ScaleFactor;
  SetDomainAround(ClipSpatialReference, xmin - m, ymin - m, xmax + m, ymax + m);
  QString name = QStringLiteral("cuttemp");
  PrepareOutput(name, ClipSpatialReference);
  TtkBaseClass::DrawSheet([this] {
    if (ReadClipCorners()) DrawClipSheet();
  });
}

bool TMapnotk::ReadClipCorners() {
  if (SheetPartCount(ClipShape) != 1) {
    ShowMessage(QStringLiteral("图形对象个数错误,只能选一个"));
    return false;
  }
  const std::vector<QPointF> points = SheetShapePoints(ClipShape);
  if (points.size() != 4 && points.size() != 5) {
    ShowMessage(QStringLiteral("对象节点个数错误,可能不是结合图表,因为接幅表只有4，或5个节点"));
    return false;
  }
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  EnvelopeCoords(ClipShape, xmin, ymin, xmax, ymax);
  const TSheetCorners inner = MatchSheetCorners(points, xmin, ymin, xmax, ymax);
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
  TSheetCorners c;
  c.x = InnerX;
  c.y = InnerY;
  return c;
}

TSheetCorners TMapnotk::Outer() const {
  TSheetCorners c;
  c.x = OuterX;
  c.y = OuterY;
  return c;
}

void TMapnotk::DrawClipSheet() {
  for (int k = 0; k < 4; ++k) DrawCornerLabel(k, InnerX[k], InnerY[k]);
  TSheetDrawing inner, outer, extensions;
  inner.lines = QuadrilateralEdges(Inner());
  outer.lines = QuadrilateralEdges(Outer());
  extensions.lines = CornerExtensionLines(Inner(), Outer(), BandWidth);
  DrawSheetItems(*this, inner, 1, false);
  DrawSheetItems(*this, outer, 2, false);
  DrawSheetItems(*this, extensions, 1, false);
  DrawScaleBar((OuterX[0] + OuterX[3]) / 2, (OuterY[0] + OuterY[3]) / 2);
  if (FrameParameters.GridType == 2)
    DrawSheetCrosshairs();
  else
    DrawSheetKmGrid(1);
  DrawLowerLeftTexts(OuterX[0], OuterY[0]);
  DrawLowerRightText(OuterX[3], OuterY[3]);
  DrawScaleText(OuterX[0], OuterX[3], (OuterY[0] + OuterY[3]) / 2);
  DrawUpperRightText(OuterX[2], OuterY[2]);
  DrawTitles(OuterX[1], OuterX[2], (OuterY[1] + OuterY[2]) / 2);
  DrawAdjoiningDiagram();
}

TSheetRect TMapnotk::InscribedRect() const {
  return InscribedRectOf(Inner());
}

TOuterAnchors TMapnotk::OuterAnchors() const {
  return OuterAnchorsOf(Outer());
}

void TMapnotk::DrawSheetKmGrid(int mode) {
  DrawSheetItems(*this, SheetKmGrid(Inner(), Outer(), SheetKmGridSettings(mode, BandWidth)), GridLineCode, false);
}

void TMapnotk::DrawSheetCrosshairs() {
  DrawSheetKmGrid(0);
  const TSheetRect r = InscribedRect();
  DrawCrosshairs(GridLineCode, r.xW, r.xE, r.yS, r.yN);
}

void TMapnotk::DrawAdjoiningDiagram() {
  if (!FrameParameters.DiagramOn) return;
  TSheetLine centre;
  const TSheetDrawing d = PlaneDiagramDrawing(
      OuterAnchors(), BandWidth, [this](const QPointF& point) { return NeighbourName(point); }, centre);
  TSheetDrawing lines;
  lines.lines = d.lines;
  DrawSheetItems(*this, lines, 1, false);
  DrawCentreCell(centre.x1, centre.y1, centre.x2, centre.y2);
  TSheetDrawing names;
  names.texts = d.texts;
  DrawSheetItems(*this, names, 1, false);
}

QString TMapnotk::NeighbourName(const QPointF& point) {
  if (!NameClass) return QString();
  if (!mNames) mNames = std::make_unique<TSheetNameIndex>(*NameClass, FrameParameters.SheetNameField);
  return mNames->NameAt(point.x(), point.y());
}

void TMapnotk::DrawCentreCell(double x1, double y1, double x2, double y2) {
  AddPolygon(SheetRectPolygon(x1, y1, x2, y2), 1);
}

void TMapnotk::PlaceCellName(const QString& name, const TFontSpec& font, double x1, double y1, double x2, double y2) {
  for (const TSheetText& t : CellNameTexts(name, TextHeight(font), {x1, y1, x2, y2}))
    AddText(t.text, font, t.x, t.y, t.vertical, t.horizontal);
}

}  // namespace tessaro
