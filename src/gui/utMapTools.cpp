/*
 * Turns mouse actions on the map canvas into feature selections or attribute listings. The
 * selection tool remembers the press, draws a rubber band while the mouse moves, and on release
 * converts the pixel box to map units and selects in each vector layer of the canvas. The identify
 * tool passes the hits under a left click to a result dialog that is refilled and reused each
 * time.
 */
#include "gui/utMapTools.h"

#include <qgsmapcanvas.h>
#include <qgsmapmouseevent.h>
#include <qgsrubberband.h>
#include <qgsvectorlayer.h>

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessaro {

namespace {
//! Half the side of the box a click selects with, in pixels.
constexpr int kClickTolerance = 3;
}  // namespace

TSelectFeaturesTool::TSelectFeaturesTool(QgsMapCanvas* canvas) : QgsMapTool(canvas) {
  setCursor(Qt::ArrowCursor);
}

TSelectFeaturesTool::~TSelectFeaturesTool() = default;

void TSelectFeaturesTool::canvasPressEvent(QgsMapMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  mPressAt = e->pos();
  mPressed = true;
}

void TSelectFeaturesTool::canvasMoveEvent(QgsMapMouseEvent* e) {
  if (!mPressed) return;
  // Created on the first move, so a click without movement never shows a box.
  if (!mBox) {
    mBox = std::make_unique<QgsRubberBand>(mCanvas, QgsWkbTypes::PolygonGeometry);
    mBox->setColor(QColor(255, 0, 0, 60));
    mBox->setStrokeColor(Qt::red);
  }
  const QgsPointXY a = toMapCoordinates(mPressAt);
  const QgsPointXY b = toMapCoordinates(e->pos());
  mBox->setToGeometry(QgsGeometry::fromRect(QgsRectangle(a, b)), nullptr);
}

void TSelectFeaturesTool::canvasReleaseEvent(QgsMapMouseEvent* e) {
  if (!mPressed || e->button() != Qt::LeftButton) return;
  mPressed = false;
  mBox.reset();
  QPoint a = mPressAt, b = e->pos();
  // Less than 6 pixels of horizontal plus vertical travel counts as a click. Press at (100,100)
  // and release at (102,103) gives 5, so the box becomes (99,100) to (105,106) around the release
  // point.
  if ((a - b).manhattanLength() < 2 * kClickTolerance) {
    a = e->pos() - QPoint(kClickTolerance, kClickTolerance);
    b = e->pos() + QPoint(kClickTolerance, kClickTolerance);
  }
  // QgsRectangle orders its corners itself, so the drag may run in any direction.
  SelectInMapRect(QgsRectangle(toMapCoordinates(a), toMapCoordinates(b)));
}

void TSelectFeaturesTool::SelectInMapRect(const QgsRectangle& mapRect) {
  for (QgsMapLayer* layer : mCanvas->layers()) {
    auto* vector = qobject_cast<QgsVectorLayer*>(layer);
    if (!vector) continue;
    // Layers may use different coordinate systems, so the rectangle is converted for each one
    // separately.
    QgsRectangle rect = toLayerCoordinates(vector, mapRect);
    // SetSelection drops the previous selection, so a box that touches nothing clears the layer's
    // selection.
    vector->selectByRect(rect, Qgis::SelectBehavior::SetSelection);
  }
}

TIdentifyResults::TIdentifyResults(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("IdentifyResults"));
  setWindowTitle(QStringLiteral("信息查询"));
  mTree = new QTreeWidget(this);
  mTree->setColumnCount(2);
  mTree->setHeaderLabels({QStringLiteral("字段"), QStringLiteral("值")});
  mTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(mTree);
  resize(360, 300);
}

void TIdentifyResults::ShowResults(const QList<QgsMapToolIdentify::IdentifyResult>& results) {
  // Deletes the items of the previous query.
  mTree->clear();
  for (const auto& r : results) {
    auto* top = new QTreeWidgetItem(mTree);
    top->setText(0, r.mLayer ? r.mLayer->name() : QString());
    top->setText(1, QStringLiteral("要素 %1").arg(r.mFeature.id()));
    const QgsFields fields = r.mFeature.fields();
    for (int i = 0; i < fields.count(); ++i) {
      auto* child = new QTreeWidgetItem(top);
      child->setText(0, fields.at(i).name());
      child->setText(1, r.mFeature.attribute(i).toString());
    }
    top->setExpanded(true);
  }
  if (results.isEmpty()) new QTreeWidgetItem(mTree, {QStringLiteral("没有找到要素")});
  // show does not block, so the map stays usable; raise brings forward a window that is already
  // open behind others.
  show();
  raise();
}

// The tool keeps a plain pointer and never deletes the dialog, which must outlive the tool's last
// click.
TIdentifyTool::TIdentifyTool(QgsMapCanvas* canvas, TIdentifyResults* results)
    : QgsMapToolIdentify(canvas), mResults(results) {}

void TIdentifyTool::canvasReleaseEvent(QgsMapMouseEvent* e) {
  if (e->button() == Qt::LeftButton) IdentifyAt(e->pos().x(), e->pos().y());
}

void TIdentifyTool::IdentifyAt(int x, int y) {
  mResults->ShowResults(identify(x, y, TopDownAll, VectorLayer));
}

}  // namespace tessaro
