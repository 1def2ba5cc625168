// The tracking tools of clip print: a pressed point, a line, a dragged rectangle, a dragged circle and a
// polygon, each drawn with a rubber band while it is tracked. A line or polygon ends with a double click or
// a right click, a drag ends when the button is released; Esc cancels.
#pragma once

#include <qgsgeometry.h>
#include <qgsmaptool.h>
#include <qgspointxy.h>

#include <QVector>
#include <memory>
#include <optional>

class QgsRubberBand;

namespace tessaro {

//! Base of the tracking tools: the crosshair cursor, the rubber band and the end of a track.
class TTrackTool : public QgsMapTool {
  Q_OBJECT
 public:
  explicit TTrackTool(QgsMapCanvas* canvas);
  ~TTrackTool() override;

  void keyPressEvent(QKeyEvent* e) override;
  void deactivate() override;

 signals:
  //! A finished track in map coordinates: a point, a line or a simple polygon.
  void shapeTracked(const QgsGeometry& shape);

 protected:
  //! Starts a rubber band of \a type, replacing one that is shown.
  QgsRubberBand& StartRubberBand(QgsWkbTypes::GeometryType type);
  //! Removes the rubber band and emits \a shape unless it is empty.
  void Finish(const QgsGeometry& shape);
  //! Removes the rubber band; nothing is emitted.
  virtual void Cancel();

  std::unique_ptr<QgsRubberBand> mRubberBand;
};

//! The pressed point.
class TTrackPointTool : public TTrackTool {
  Q_OBJECT
 public:
  using TTrackTool::TTrackTool;
  void canvasPressEvent(QgsMapMouseEvent* e) override;
};

//! A rectangle dragged with the left button.
class TTrackRectangleTool : public TTrackTool {
  Q_OBJECT
 public:
  using TTrackTool::TTrackTool;
  void canvasPressEvent(QgsMapMouseEvent* e) override;
  void canvasMoveEvent(QgsMapMouseEvent* e) override;
  void canvasReleaseEvent(QgsMapMouseEvent* e) override;

 protected:
  //! The shape between the press point and \a point.
  virtual QgsGeometry Shape(const QgsPointXY& point) const;
  void Cancel() override;

  //! Where the left button went down; valid while dragging.
  std::optional<QgsPointXY> mStart;
};

//! A circle dragged from its centre with the left button, ending as a simple polygon.
class TTrackCircleTool : public TTrackRectangleTool {
  Q_OBJECT
 public:
  using TTrackRectangleTool::TTrackRectangleTool;

 protected:
  QgsGeometry Shape(const QgsPointXY& point) const override;
};

//! A line or polygon clicked vertex by vertex.
class TTrackVerticesTool : public TTrackTool {
  Q_OBJECT
 public:
  TTrackVerticesTool(QgsMapCanvas* canvas, bool polygon);
  void canvasPressEvent(QgsMapMouseEvent* e) override;
  void canvasMoveEvent(QgsMapMouseEvent* e) override;
  void canvasDoubleClickEvent(QgsMapMouseEvent* e) override;

 protected:
  void Cancel() override;

 private:
  void ShowVertices(const std::optional<QgsPointXY>& floating);
  void End();

  //! A polygon (at least three vertices) rather than a line (at least two).
  bool mPolygon;
  QVector<QgsPointXY> mVertices;
};

//! A line ended by a double click or a right click.
class TTrackLineTool : public TTrackVerticesTool {
  Q_OBJECT
 public:
  explicit TTrackLineTool(QgsMapCanvas* canvas) : TTrackVerticesTool(canvas, false) {}
};

//! A polygon ended by a double click or a right click.
class TTrackPolygonTool : public TTrackVerticesTool {
  Q_OBJECT
 public:
  explicit TTrackPolygonTool(QgsMapCanvas* canvas) : TTrackVerticesTool(canvas, true) {}
};

//! Vertices of the polygon that approximates a circle.
constexpr int kCircleSegments = 72;

}  // namespace tessaro
