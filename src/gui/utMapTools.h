// Map tools of the main window that the GIS library does not have in the form the program needs:
// selecting features by click or box on the visible vector layers, and identifying the features under a
// click with a result window listing their attributes.
#pragma once

#include <qgsmaptool.h>
#include <qgsmaptoolidentify.h>

#include <QDialog>
#include <QPoint>
#include <memory>

class QTreeWidget;
class QgsRubberBand;

namespace tessaro {

//! Click: the features of the visible vector layers under the pointer (a few pixels around it); drag: the
//! features the box touches. Each click replaces the selection of every such layer.
class TSelectFeaturesTool : public QgsMapTool {
  Q_OBJECT
 public:
  explicit TSelectFeaturesTool(QgsMapCanvas* canvas);
  ~TSelectFeaturesTool() override;

  void canvasPressEvent(QgsMapMouseEvent* e) override;
  void canvasMoveEvent(QgsMapMouseEvent* e) override;
  void canvasReleaseEvent(QgsMapMouseEvent* e) override;

  //! Selects on every visible vector layer of the canvas the features touching \a mapRect (map units).
  void SelectInMapRect(const QgsRectangle& mapRect);

 private:
  //! Where the press happened, in pixels; valid while the button is down.
  QPoint mPressAt;
  bool mPressed = false;
  std::unique_ptr<QgsRubberBand> mBox;
};

//! The window that lists identified features: one top item per feature (layer name and feature id),
//! one child per attribute (name, value).
class TIdentifyResults : public QDialog {
  Q_OBJECT
 public:
  explicit TIdentifyResults(QWidget* parent = nullptr);
  void ShowResults(const QList<QgsMapToolIdentify::IdentifyResult>& results);
  QTreeWidget* tree() const { return mTree; }

 private:
  QTreeWidget* mTree;
};

//! Identifies the features of all layers under a click and shows them in \a results.
class TIdentifyTool : public QgsMapToolIdentify {
  Q_OBJECT
 public:
  TIdentifyTool(QgsMapCanvas* canvas, TIdentifyResults* results);
  void canvasReleaseEvent(QgsMapMouseEvent* e) override;
  //! Identifies at the pixel \a x, \a y of the canvas and shows the result window.
  void IdentifyAt(int x, int y);

 private:
  TIdentifyResults* mResults;
};

}  // namespace tessaro
