// The tracking tools of clip print on a real map canvas: the rubber band shows the shape while it is
// tracked, and the finished shape is the one clicked.
#include <gtest/gtest.h>
#include <qgsmapcanvas.h>
#include <qgsmapmouseevent.h>
#include <qgsrubberband.h>

#include <QApplication>
#include <QGraphicsScene>
#include <QImage>

#include "gui/utTrackTools.h"

namespace tessaro {
namespace {

// Returns the first rubber band found among the scene's items, or null when there is none. The
// test uses null as the sign that the tool has removed its band.
QgsRubberBand* ShownBand(QgsMapCanvas& canvas) {
  for (QGraphicsItem* item : canvas.scene()->items())
    if (auto* band = dynamic_cast<QgsRubberBand*>(item)) return band;
  return nullptr;
}

// Calls the tool's handler directly instead of posting an event to the canvas, so the result is
// there when the call returns. Event types other than press, move and double click do nothing.
void Send(QgsMapTool& tool, QgsMapCanvas& canvas, QEvent::Type type, const QPoint& pixel,
          Qt::MouseButton button = Qt::LeftButton) {
  // A move carries no button, as when the mouse is moved between clicks without dragging.
  QgsMapMouseEvent event(&canvas, type, pixel, type == QEvent::MouseMove ? Qt::NoButton : button,
                         type == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
  if (type == QEvent::MouseButtonPress) tool.canvasPressEvent(&event);
  if (type == QEvent::MouseMove) tool.canvasMoveEvent(&event);
  if (type == QEvent::MouseButtonDblClick) tool.canvasDoubleClickEvent(&event);
}

TEST(TrackTools, TheBandShowsEveryVertexAndTheFloatingOneWhileTracking) {
  for (const bool polygon : {true, false}) {
    SCOPED_TRACE(polygon ? "polygon" : "line");
    QgsMapCanvas canvas;
    canvas.resize(400, 300);
    // The extent has the proportions of the 400 by 300 widget, so map units and pixels are about
    // the same size.
    canvas.setExtent(QgsRectangle(0, 0, 400, 300));
    TTrackVerticesTool tool(&canvas, polygon);
    canvas.setMapTool(&tool);
    QgsGeometry tracked;
    QObject::connect(&tool, &TTrackTool::shapeTracked, [&](const QgsGeometry& g) { tracked = g; });

    Send(tool, canvas, QEvent::MouseButtonPress, QPoint(50, 50));
    Send(tool, canvas, QEvent::MouseMove, QPoint(150, 60));
    QgsRubberBand* band = ShownBand(canvas);
    ASSERT_NE(band, nullptr);
    // One clicked vertex plus the floating one under the mouse. After the second click and move
    // the count is 2 + 1 = 3.
    EXPECT_EQ(band->numberOfVertices(), 2);
    Send(tool, canvas, QEvent::MouseButtonPress, QPoint(150, 60));
    Send(tool, canvas, QEvent::MouseMove, QPoint(120, 200));
    // Looked up again, so the test does not rely on the tool keeping the same band object between
    // clicks.
    band = ShownBand(canvas);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->numberOfVertices(), 3);
    // What the band draws covers the three points: the band is not an empty item.
    const QRectF drawn = band->mapRectToScene(band->boundingRect());
    EXPECT_TRUE(drawn.contains(QPointF(50, 50)) || drawn.adjusted(-2, -2, 2, 2).contains(QPointF(50, 50)))
        << drawn.x() << " " << drawn.y() << " " << drawn.width() << " " << drawn.height();
    // The points span x from 50 to 150 and y from 50 to 200, that is 100 by 150. The limits 90 and
    // 140 leave some tolerance.
    EXPECT_GT(drawn.width(), 90);
    EXPECT_GT(drawn.height(), 140);
    canvas.show();
    QApplication::processEvents();
    const QImage shown = canvas.viewport()->grab().toImage();
    int red = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) {
        const QColor c = shown.pixelColor(x, y);
        // Accepts strong red even when it is blended with the background. More than 100 such
        // pixels must show, which a band that exists but draws nothing would not give.
        if (c.red() > 200 && c.green() < 120) ++red;
      }
    EXPECT_TRUE(band->isVisible());
    EXPECT_GT(red, 100);

    // A double click arrives after a press at the same place, so both are sent. The second ends
    // the shape, removes the band and delivers the geometry through shapeTracked.
    Send(tool, canvas, QEvent::MouseButtonPress, QPoint(120, 200));
    Send(tool, canvas, QEvent::MouseButtonDblClick, QPoint(120, 200));
    EXPECT_EQ(ShownBand(canvas), nullptr);
    ASSERT_FALSE(tracked.isNull());
    EXPECT_EQ(tracked.type(), polygon ? QgsWkbTypes::PolygonGeometry : QgsWkbTypes::LineGeometry);
    // Detached while both objects are alive, since the tool is declared after the canvas and is
    // destroyed first.
    canvas.unsetMapTool(&tool);
  }
}

}  // namespace
}  // namespace tessaro
