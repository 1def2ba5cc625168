/*
 * Turns mouse events on the map canvas into finished geometries, drawn as a red rubber band along
 * the way. Each tool gathers its own points and hands the result to Finish, which removes the band
 * and emits the shape. Escape and switching tools both run the virtual Cancel, where derived tools
 * drop their points before the base drops the band. The circle tool reuses the rectangle's
 * dragging and replaces just the computation of the shape.
 */
#include "gui/utTrackTools.h"

#include <qgsmapcanvas.h>
#include <qgsmapmouseevent.h>
#include <qgsrubberband.h>

#include <QKeyEvent>
#include <algorithm>
#include <cmath>

#include "gis/utGISPub.h"

namespace tessaro {

TTrackTool::TTrackTool(QgsMapCanvas* canvas) : QgsMapTool(canvas) {
  setCursor(Qt::CrossCursor);
}

// Defined here, where QgsRubberBand is a complete type, as the unique_ptr needs to delete it.
TTrackTool::~TTrackTool() = default;

void TTrackTool::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    Cancel();
    e->accept();
    return;
  }
  QgsMapTool::keyPressEvent(e);
}

void TTrackTool::deactivate() {
  Cancel();
  QgsMapTool::deactivate();
}

QgsRubberBand& TTrackTool::StartRubberBand(QgsWkbTypes::GeometryType type) {
  mRubberBand = std::make_unique<QgsRubberBand>(mCanvas, type);
  mRubberBand->setStrokeColor(QColor(255, 0, 0));
  mRubberBand->setFillColor(QColor(255, 0, 0, 40));
  mRubberBand->setWidth(1);
  return *mRubberBand;
}

void TTrackTool::Finish(const QgsGeometry& shape) {
  mRubberBand.reset();
  if (!IsEmptyGeometry(shape)) emit shapeTracked(shape);
}

void TTrackTool::Cancel() {
  mRubberBand.reset();
}

void TTrackPointTool::canvasPressEvent(QgsMapMouseEvent* e) {
  if (e->button() == Qt::LeftButton) Finish(QgsGeometry::fromPointXY(e->mapPoint()));
}

void TTrackRectangleTool::canvasPressEvent(QgsMapMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  mStart = e->mapPoint();
  StartRubberBand(QgsWkbTypes::PolygonGeometry);
}

void TTrackRectangleTool::canvasMoveEvent(QgsMapMouseEvent* e) {
  // Shape dereferences mStart without a check, so moves before a left press must stop here.
  if (!mStart || !mRubberBand) return;
  mRubberBand->setToGeometry(Shape(e->mapPoint()));
}

void TTrackRectangleTool::canvasReleaseEvent(QgsMapMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !mStart) return;
  // The shape is computed before the reset because Shape reads mStart. The reset comes before
  // Finish, so slots of shapeTracked find the drag already ended.
  const QgsGeometry shape = Shape(e->mapPoint());
  mStart.reset();
  Finish(shape);  // a click without a drag gives no area
}

QgsGeometry TTrackRectangleTool::Shape(const QgsPointXY& point) const {
  return EnvelopeToPolygon(QgsRectangle(*mStart, point));
}

void TTrackRectangleTool::Cancel() {
  mStart.reset();
  TTrackTool::Cancel();
}

QgsGeometry TTrackCircleTool::Shape(const QgsPointXY& point) const {
  const double radius = mStart->distance(point);
  // A click without a drag has radius 0; the empty geometry keeps Finish from emitting.
  if (radius <= 0) return QgsGeometry();
  QgsPolylineXY ring;
  for (int i = 0; i <= kCircleSegments; ++i) {
    // With 72 segments the vertices lie 5 degrees apart. The modulo gives the 73rd point angle 0
    // again, so the ring closes exactly instead of missing its start by a rounding error.
    const double angle = 2 * M_PI * (i % kCircleSegments) / kCircleSegments;
    ring << QgsPointXY(mStart->x() + radius * std::cos(angle), mStart->y() + radius * std::sin(angle));
  }
  QgsGeometry circle = QgsGeometry::fromPolylineXY(ring);
  NormalizeTrackedShape(circle);
  return circle;
}

TTrackVerticesTool::TTrackVerticesTool(QgsMapCanvas* canvas, bool polygon) : TTrackTool(canvas), mPolygon(polygon) {}

void TTrackVerticesTool::canvasPressEvent(QgsMapMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    End();
  } else if (e->button() == Qt::LeftButton) {
    mVertices << e->mapPoint();
    ShowVertices(std::nullopt);
  }
}

void TTrackVerticesTool::canvasMoveEvent(QgsMapMouseEvent* e) {
  if (!mVertices.isEmpty()) ShowVertices(e->mapPoint());
}

void TTrackVerticesTool::canvasDoubleClickEvent(QgsMapMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // The first click of the double click has placed the last vertex.
  if (mVertices.isEmpty() || mVertices.last() != e->mapPoint()) mVertices << e->mapPoint();
  End();
}

void TTrackVerticesTool::ShowVertices(const std::optional<QgsPointXY>& floating) {
  if (!mRubberBand) StartRubberBand(mPolygon ? QgsWkbTypes::PolygonGeometry : QgsWkbTypes::LineGeometry);
  mRubberBand->reset(mPolygon ? QgsWkbTypes::PolygonGeometry : QgsWkbTypes::LineGeometry);
  QVector<QgsPointXY> shown = mVertices;
  if (floating) shown << *floating;
  // Only an updating addPoint makes the band visible again after reset(): the last one updates.
  for (int i = 0; i < shown.size(); ++i) mRubberBand->addPoint(shown[i], i + 1 == shown.size());
}

void TTrackVerticesTool::End() {
  QVector<QgsPointXY> vertices;
  // The swap empties mVertices before Finish emits, so the next track starts fresh. A right click
  // with no vertices passes through with an empty shape.
  vertices.swap(mVertices);
  // Consecutive repeats (a double click on the last vertex) add nothing.
  vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
  // Stays empty when too few vertices remain after the repeats are removed, and Finish then only
  // removes the band.
  QgsGeometry shape;
  if (mPolygon && vertices.size() >= 3) {
    shape = QgsGeometry::fromPolygonXY({vertices << vertices.first()});
    NormalizeTrackedShape(shape);
  } else if (!mPolygon && vertices.size() >= 2) {
    shape = QgsGeometry::fromPolylineXY(vertices);
  }
  Finish(shape);
}

void TTrackVerticesTool::Cancel() {
  mVertices.clear();
  TTrackTool::Cancel();
}

}  // namespace tessaro
