// Clip print in the assembled program: the main window's "切割打印" and "布局预览" run it with the real
// frame-tool dialog, whose coordinate settings follow the map and whose grid choice frames grid sheets at
// their scale, and a navigation button ends the mode.
#include <gtest/gtest.h>
#include <qgsmapcanvas.h>
#include <qgsmapmouseevent.h>
#include <qgsmaptool.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "app/utLayoutExtent.h"
#include "desktop/utDesktopProgram.h"
#include "frames/SheetFixtures.h"
#include "geodesy/utSheetIndex.h"
#include "gui/PasMain.h"
#include "gui/PasTkTool.h"
#include "gui/pasLayout.h"
#include "gui/pasSetSelectPrint.h"
#include "gui/utClipPrint.h"
#include "gui/utRadioGroup.h"
#include "support/ModalDialogs.h"
#include "support/RecordingUserInterface.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

// A drag with the left button on the map's current tool, in map coordinates.
void DragOnMap(QgsMapCanvas& map, const QgsPointXY& from, const QgsPointXY& to) {
  QgsMapTool* tool = map.mapTool();
  ASSERT_NE(tool, nullptr);
  for (const auto& [type, point] : {std::pair{QEvent::MouseButtonPress, from}, std::pair{QEvent::MouseMove, to},
                                    std::pair{QEvent::MouseButtonRelease, to}}) {
    const QPoint pixel = map.getCoordinateTransform()->transform(point).toQPointF().toPoint();
    QgsMapMouseEvent event(&map, type, pixel, Qt::LeftButton,
                           type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton));
    event.setMapPoint(point);
    if (type == QEvent::MouseButtonPress) tool->canvasPressEvent(&event);
    if (type == QEvent::MouseMove) tool->canvasMoveEvent(&event);
    if (type == QEvent::MouseButtonRelease) tool->canvasReleaseEvent(&event);
  }
}

TEST(ClipPrintDesktop, MainWindowButtonsRunTheClipPrintWithTheFrameTool) {
  test::TempFolder folder;
  test::RecordingUserInterface ui;
  const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", folder.file("data").toUtf8());
  QgsProject::instance()->clear();
  {
    TDesktopWindows w(folder.file("tessaro.set"));
    TFrmMain& main = w.main();
    main.resize(900, 600);
    main.show();
    main.AddDataFile(
        test::WriteSheetFile(folder.file("sheets.shp"), SheetsMeetingBox({88.0, 16.0, 88.1875, 16.125}, 6), 2374));
    TFrmTkTool& tool = w.frameTool();
    tool.gb8054->setItemIndex(1);
    tool.centerL->setValue(117);
    std::vector<QSizeF> pages;
    QObject::connect(&w.clipPrint(), &TClipPrint::layoutWindowShown, [&pages](QWidget* window) {
      auto* layoutWindow = static_cast<TFrmLayout*>(window);
      pages.push_back(PageSize(layoutWindow->page()->layout()));
      QTimer::singleShot(0, layoutWindow, [layoutWindow] { layoutWindow->reject(); });
    });

    // "切割打印", "矩 形", a drag of 1000 m × 500 m.
    main.ToolButton1->trigger();
    EXPECT_TRUE(w.clipPrint().PopupMenu2()->isVisible());
    w.clipPrint().PopupMenu2()->hide();
    w.clipPrint().mirect->trigger();
    EXPECT_EQ(main.clipMode(), TClipMode::Rectangle);
    const QgsPointXY centre = main.MapControl1->extent().center();
    DragOnMap(*main.MapControl1, centre, QgsPointXY(centre.x() + 1000, centre.y() + 500));
    ASSERT_EQ(pages.size(), 1u) << ui.messages.join('\n').toStdString();
    // 160 × 170 mm for the map area and its margins, wider for the frame's 24 cm title.
    EXPECT_GT(pages[0].width(), 240);
    EXPECT_GE(pages[0].height(), 170 - 1e-6);
    // The frame tool took over the map's system: Xian 1980, 87° E.
    EXPECT_EQ(tool.gb8054->itemIndex(), 0);
    EXPECT_EQ(tool.centerL->value(), 87);

    // "布局预览" with one sheet selected, framed as a standard sheet.
    auto* sheets = qobject_cast<QgsVectorLayer*>(QgsProject::instance()->mapLayersByName("sheets").value(0));
    ASSERT_NE(sheets, nullptr);
    sheets->selectByExpression("NAME = 'E45G095066'");
    test::WhenModal<TFrmSelectPrint>([](TFrmSelectPrint* dialog) {
      dialog->RadioGroup1->setItemIndex(1);
      dialog->Button1->click();
    });
    main.btnpreview->trigger();
    ASSERT_EQ(pages.size(), 2u) << ui.messages.join('\n').toStdString();
    EXPECT_EQ(w.clipPrint().lastBaseName(), "cuttemp1");
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();

    // "布局预览" of a sheet of the frame tool's grid (正方形 at 1:500): its grid frame on 50 × 50 cm of map.
    sheets->removeSelection();
    main.AddDataFile(test::WritePolygonFile(
        folder.file("plain.shp"),
        {{{500250, 1770250, 500250, 1770500, 500500, 1770500, 500500, 1770250, 500250, 1770250}}}, 2374));
    auto* plain = qobject_cast<QgsVectorLayer*>(QgsProject::instance()->mapLayersByName("plain").value(0));
    ASSERT_NE(plain, nullptr);
    plain->selectAll();
    tool.rgSheetGrid->setItemIndex(1);
    tool.edtMapscale1->setText("500");
    test::WhenModal<TFrmSelectPrint>([](TFrmSelectPrint* dialog) { dialog->Button1->click(); });
    main.btnpreview->trigger();
    ASSERT_EQ(pages.size(), 3u) << ui.messages.join('\n').toStdString();
    EXPECT_EQ(w.clipPrint().lastBaseName(), "1770_25_500_25");
    EXPECT_GE(pages[2].width(), 560 - 1e-6);
    EXPECT_GE(pages[2].height(), 620 - 1e-6);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();

    // A navigation button ends the clip mode.
    main.btnpan->trigger();
    EXPECT_EQ(main.clipMode(), TClipMode::None);
    EXPECT_EQ(w.clipPrint().clipMode(), TClipMode::None);
  }
  QgsProject::instance()->clear();
  qputenv("XDG_DATA_HOME", savedDataHome);
}

}  // namespace
}  // namespace tessaro
