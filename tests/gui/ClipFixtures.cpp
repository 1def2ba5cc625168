/*
 * Builds a map of parcels around a TClipPrint, drives its map tools with synthetic mouse events
 * and records the layout windows it shows. SetUp writes the parcels to a shapefile, loads them
 * into a project and a canvas, and connects WatchLayouts last. A layout window is recorded when
 * its signal arrives and rejected from a timer, so no test waits for a user. TearDown releases
 * things in reverse, since the clip tool uses the canvas and the project.
 */
#include "ClipFixtures.h"

#include <qgsfillsymbol.h>
#include <qgslayout.h>
#include <qgslayoutitemmap.h>
#include <qgsmapmouseevent.h>
#include <qgsmaptool.h>
#include <qgssinglesymbolrenderer.h>
#include <qgssymbol.h>

#include <QApplication>
#include <QTimer>

#include "app/utLayoutExtent.h"
#include "frames/SheetFixtures.h"
#include "gui/pasLayout.h"

namespace tessaro::test {

namespace {
// The parcels: a 2 km × 1.5 km block of squares and strips around (kX0, kY0).
std::vector<std::vector<std::vector<double>>> Parcels() {
  // Each parcel is a list of rings, and a ring is a flat run of x and y that ends on its first
  // point.
  std::vector<std::vector<std::vector<double>>> parcels;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 4; ++column) {
      const double x = kX0 + column * 500 + 20, y = kY0 + row * 500 + 20;
      // Odd columns are 310 wide instead of 460 and odd rows 340 high, so neighbours differ in
      // shape. The cells are 500 apart, which keeps gaps between parcels.
      const double w = 460 - (column % 2) * 150, h = 460 - (row % 2) * 120;
      parcels.push_back({{x, y, x, y + h, x + w, y + h, x + w, y, x, y}});
    }
  return parcels;
}
}  // namespace

void ClipMapFixture::SetUp() {
  // The old value is kept and the folder redirected before any object that might look for user
  // data is made.
  savedDataHome = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", folder.file(QStringLiteral("data")).toUtf8());
  project = std::make_unique<QgsProject>();
  const QString path = WritePolygonFile(folder.file(QStringLiteral("parcels.shp")), Parcels(), kClipEpsg);
  parcels = new QgsVectorLayer(path, QStringLiteral("parcels"), QStringLiteral("ogr"));
  ASSERT_TRUE(parcels->isValid());
  // A fixed symbol instead of a random colour, so screenshots compare between runs.
  parcels->setRenderer(new QgsSingleSymbolRenderer(
      QgsFillSymbol::createSimple({{QStringLiteral("color"), QStringLiteral("190,220,170")},
                                   {QStringLiteral("outline_color"), QStringLiteral("60,110,40")}})));
  // The project owns the layer from here on, so the parcels pointer is valid only until the
  // project is reset.
  project->addMapLayer(parcels);
  project->setCrs(QgsCoordinateReferenceSystem::fromEpsgId(kClipEpsg));

  canvas = std::make_unique<QgsMapCanvas>();
  canvas->resize(800, 600);
  canvas->setDestinationCrs(QgsCoordinateReferenceSystem::fromEpsgId(kClipEpsg));
  canvas->setLayers({parcels});
  // A margin of 500 on each side of the 2000 by 1500 block.
  canvas->setExtent(QgsRectangle(kX0 - 500, kY0 - 500, kX0 + 2500, kY0 + 2000));

  map = canvas.get();
  clip = std::make_unique<TClipPrint>(canvas.get(), project.get(), frameTool);
  WatchLayouts(*clip);
}

void ClipMapFixture::WatchLayouts(TClipPrint& clipPrint) {
  QObject::connect(&clipPrint, &TClipPrint::layoutWindowShown, [this, &clipPrint](QWidget* window) {
    // The cast is unchecked: the signal has to carry a TFrmLayout.
    auto* layoutWindow = static_cast<TFrmLayout*>(window);
    TShownLayout s;
    QgsLayout& layout = layoutWindow->page()->layout();
    s.page = PageSize(layout);
    for (QgsLayoutItemMap* map : [&] {
           QList<QgsLayoutItemMap*> maps;
           layout.layoutItems(maps);
           return maps;
         }())
      if (map->id() != kOuterMapName) {
        s.mapArea = map->mapRectToScene(map->rect());
        s.mapExtent = map->extent();
      }
    s.baseName = clipPrint.lastBaseName();
    s.outlineShown = clipPrint.hasClipOutline();
    shown.push_back(s);
    // Deferred until the event loop runs again, and dropped if the window is gone by then.
    // onLayout must finish its work before it returns, because the window is rejected right after.
    QTimer::singleShot(0, window, [this, layoutWindow] {
      if (onLayout) onLayout(layoutWindow);
      layoutWindow->reject();
    });
  });
}

void ClipMapFixture::TearDown() {
  clip.reset();
  canvas.reset();
  project.reset();
  qputenv("XDG_DATA_HOME", savedDataHome);
}

void ClipMapFixture::Mouse(QEvent::Type type, double x, double y, Qt::MouseButton button) {
  QgsMapTool* tool = map->mapTool();
  ASSERT_NE(tool, nullptr);
  const QgsPointXY point(x, y);
  // Rounding to whole pixels shifts the position slightly, so setMapPoint below restores the exact
  // map point for the tool.
  const QPoint pixel = map->getCoordinateTransform()->transform(point).toQPointF().toPoint();
  QgsMapMouseEvent event(map, type, pixel, button,
                         type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button));
  event.setMapPoint(point);
  switch (type) {
    case QEvent::MouseButtonPress:
      tool->canvasPressEvent(&event);
      break;
    case QEvent::MouseMove:
      tool->canvasMoveEvent(&event);
      break;
    case QEvent::MouseButtonRelease:
      tool->canvasReleaseEvent(&event);
      break;
    case QEvent::MouseButtonDblClick:
      tool->canvasDoubleClickEvent(&event);
      break;
    default:
      FAIL() << "not a mouse event";
  }
}

void ClipMapFixture::Drag(double x1, double y1, double x2, double y2) {
  // The tool sees one move, at the midpoint; the end point arrives only with the release.
  Mouse(QEvent::MouseButtonPress, x1, y1);
  Mouse(QEvent::MouseMove, (x1 + x2) / 2, (y1 + y2) / 2);
  Mouse(QEvent::MouseButtonRelease, x2, y2);
}

}  // namespace tessaro::test
