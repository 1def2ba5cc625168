// The layout window on a real clip-print page: its toolbar, tools and menu, the export dialog and the
// exports, the print preview through the preview library, and screenshots of both windows.
#include <gtest/gtest.h>
#include <qgslayout.h>
#include <qgslayoutview.h>
#include <qgslayoutviewtoolpan.h>
#include <qgslayoutviewtoolselect.h>
#include <qgslayoutviewtoolzoom.h>

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPrintPreviewDialog>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "ClipFixtures.h"
#include "app/utExporters.h"
#include "app/utLayoutExtent.h"
#include "gui/pasLayout.h"
#include "gui/utPrintPreview.h"

namespace tessaro {
namespace {

using test::kX0;
using test::kY0;

// Screenshots go to $TESSARO_SCREENSHOT_DIR when it is set; tests/data/gui/make_screenshots.sh runs this
// under Xvfb.
void SaveScreenshot(QWidget* window, const QString& name) {
  QTest::qWait(300);
  QImage image = window->grab().toImage();
  EXPECT_FALSE(image.isNull());
  const QString dir = qEnvironmentVariable("TESSARO_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  if (QScreen* screen = window->screen(); screen && QGuiApplication::platformName() == QLatin1String("xcb"))
    image = screen->grabWindow(window->winId()).toImage();
  EXPECT_TRUE(image.save(QDir(dir).filePath(name)));
}

class LayoutWindowTest : public test::ClipMapFixture {
 protected:
  //! A rectangle clip of 1000 m × 500 m whose window runs \a inWindow before it closes.
  void WithLayoutWindow(const std::function<void(TFrmLayout*)>& inWindow) {
    onLayout = [&](QWidget* window) {
      auto* layoutWindow = static_cast<TFrmLayout*>(window);
      layoutWindow->openWrittenFile = [this](const QString& fileName) { opened << fileName; };
      inWindow(layoutWindow);
    };
    clip->mirect->trigger();
    Drag(kX0 + 100, kY0 + 100, kX0 + 1100, kY0 + 600);
    ASSERT_EQ(shown.size(), 1u) << ui.messages.join('\n').toStdString();
  }
  //! Answers the export dialog with \a fileName under the filter of \a filterIndex (1 to 6).
  static void AnswerExportDialog(TFrmLayout* window, const QString& fileName, int filterIndex) {
    test::WhenModal<QFileDialog>([=](QFileDialog* dialog) {
      dialog->selectNameFilter(dialog->nameFilters().at(filterIndex - 1));
      // Typed into the name field, as the operator does.
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(fileName);
      static_cast<QDialog*>(dialog)->accept();
    });
  }
  QStringList opened;
};

TEST_F(LayoutWindowTest, WindowHasTheToolbarMenuAndStatusBarOfTheLayout) {
  TFrmLayout window;
  EXPECT_EQ(window.windowTitle(), "布局");
  EXPECT_EQ(window.size(), QSize(870, 500));
  QStringList captions;
  for (QAction* action : window.ToolBar1->actions()) captions << (action->isSeparator() ? "-" : action->text());
  EXPECT_EQ(captions.join(','), "选择,放大,缩小,漫游,-,纸张大小,1:1显示,尺子,-,打印预览");
  EXPECT_EQ(window.btnzoomin->toolTip(), "放大");
  EXPECT_EQ(window.btnzoomin->defaultAction()->statusTip(), "放大目标，可以拉框放大");
  EXPECT_EQ(window.btnpreview->size(), QSize(55, 36));
  EXPECT_EQ(window.btnpreview->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  QStringList menu;
  for (QAction* action : window.MainMenu1->actions().first()->menu()->actions())
    menu << (action->isSeparator() ? "-" : action->text());
  EXPECT_EQ(window.MainMenu1->actions().first()->text(), "文 件");
  EXPECT_EQ(menu.join(','), "输出图片,-,按窗口输出图片");
  const QList<QLabel*> panels = window.StatusBar1->findChildren<QLabel*>();
  ASSERT_EQ(panels.size(), 5);
  EXPECT_EQ(panels[0]->text(), "布局比例:");
  EXPECT_EQ(panels[2]->width(), 200);

  // Every tool shows an icon of the program's own, drawn from its SVG beside the program.
  for (QAction* action : window.ToolBar1->actions()) {
    if (action->isSeparator()) continue;
    SCOPED_TRACE(action->text().toStdString());
    const QImage icon = action->icon().pixmap(QSize(24, 24)).toImage();
    ASSERT_FALSE(icon.isNull());
    int inked = 0;
    for (int y = 0; y < icon.height(); ++y)
      for (int x = 0; x < icon.width(); ++x) inked += qAlpha(icon.pixel(x, y)) > 128;
    EXPECT_GT(inked, 24);
  }
  EXPECT_TRUE(QFileInfo::exists(LayoutIconPath(QStringLiteral("layout-print-preview"))));
}

TEST_F(LayoutWindowTest, ToolButtonsFormOneExclusiveGroupWithANewToolPerClick) {
  WithLayoutWindow([&](TFrmLayout* window) {
    QgsLayoutView* view = window->PageLayoutControl1;
    window->btnzoomin->click();
    EXPECT_TRUE(qobject_cast<QgsLayoutViewToolZoom*>(view->tool()));
    QPointer<QgsLayoutViewTool> first = view->tool();
    window->btnzoomin->click();
    EXPECT_TRUE(first.isNull());  // replaced by a new instance
    window->btnselect->click();
    EXPECT_TRUE(qobject_cast<QgsLayoutViewToolSelect*>(view->tool()));
    window->btnpan->click();
    EXPECT_TRUE(qobject_cast<QgsLayoutViewToolPan*>(view->tool()));
    window->btnzoomout->click();
    int checked = 0;
    for (QToolButton* b : {window->btnselect, window->btnzoomin, window->btnzoomout, window->btnpan})
      checked += b->isChecked();
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(window->btnzoomout->isChecked());
    // The zoom-out tool: a click halves the zoom.
    const double before = view->transform().m11();
    const QPoint centre = view->viewport()->rect().center();
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_NEAR(view->transform().m11(), before / 2, before * 1e-6);
    window->btnprew->click();  // 100 %
    const double actual = view->transform().m11();
    window->btninfo->click();  // whole page
    EXPECT_NE(view->transform().m11(), actual);
    window->btnnext->click();  // the ruler does nothing
  });
}

TEST_F(LayoutWindowTest, ExportsWriteTheWholePageOrWhatTheWindowShows) {
  QImage whole, windowed, pdfSize;
  QString badType;
  QSize page;
  WithLayoutWindow([&](TFrmLayout* window) {
    page = PagePixelSize(PageSize(window->page()->layout()));
    // "输出图片" with the PNG filter: the whole outer map at 96 dpi.
    AnswerExportDialog(window, folder.file("page.png"), 4);
    window->N4->trigger();
    whole = QImage(folder.file("page.png"));
    // Zoomed in, "按窗口输出图片" draws only what the window shows into the page-sized picture.
    window->PageLayoutControl1->scaleSafe(4);
    AnswerExportDialog(window, folder.file("shown.png"), 4);
    window->N2->trigger();
    windowed = QImage(folder.file("shown.png"));
    // The filter's extension is added to a name without one; ".tif" typed by hand is a TIFF.
    AnswerExportDialog(window, folder.file("page"), 6);
    window->N4->trigger();
    AnswerExportDialog(window, folder.file("page.tif"), 1);
    window->N4->trigger();
    // A four-letter JPEG extension is refused before anything is written.
    AnswerExportDialog(window, folder.file("page.jpeg"), 1);
    window->N4->trigger();
    // Cancelling writes and opens nothing.
    test::WhenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    window->N2->trigger();
  });
  // The page at 96 dpi: wider than 160 × 170 mm, the map area and its margins, for the frame's title.
  EXPECT_GT(page.width(), 604);
  EXPECT_EQ(whole.size(), page);
  EXPECT_EQ(windowed.size(), page);
  EXPECT_NE(whole, windowed);
  EXPECT_TRUE(QFile::exists(folder.file("page.pdf")));
  EXPECT_EQ(QImageReader(folder.file("page.tif")).format(), "tiff");
  EXPECT_FALSE(QFile::exists(folder.file("page.jpeg")));
  EXPECT_EQ(ui.messages, QStringList{".JPEG错误的文件类型 (可用: .pdf .png .jpg .bmp .tif .gif .emf)"});
  EXPECT_EQ(opened, (QStringList{folder.file("page.png"), folder.file("shown.png"), folder.file("page.pdf"),
                                 folder.file("page.tif")}));
}

TEST_F(LayoutWindowTest, PreviewShowsThePageThroughThePreviewLibrary) {
  TPrintPreviewScope preview(QFileInfo(QStringLiteral(TESSARO_PREVIEW_LIBRARY)).absolutePath(), folder.file("Logs"));
  QString previewTitle;
  WithLayoutWindow([&](TFrmLayout* window) {
    SaveScreenshot(window, "clip_layout_window.png");
    test::WhenModal<QPrintPreviewDialog>([&](QPrintPreviewDialog* dialog) {
      previewTitle = dialog->windowTitle();
      SaveScreenshot(dialog, "clip_print_preview.png");
      dialog->reject();
    });
    window->btnpreview->click();
  });
  EXPECT_EQ(previewTitle, "打印预览");
  EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
}

}  // namespace
}  // namespace tessaro
