// Clip print on a real canvas: the five shape modes tracked with synthetic mouse events in map coordinates,
// the pages they give, the scratch classes, the outline and the end of a mode.
#include <gtest/gtest.h>
#include <qgsmapcanvas.h>
#include <qgsmaptoolpan.h>
#include <qgsproject.h>

#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "ClipFixtures.h"
#include "app/utExporters.h"
#include "frames/SheetFixtures.h"
#include "gui/PasMain.h"
#include "gui/pasLayout.h"
#include "gui/pasdialogs.h"

namespace tessaro {
namespace {

using test::kX0;
using test::kY0;

// Drives the clip print the way a user does: a menu item sets the mode, synthetic mouse events
// draw the shape, and the page that results is read from shown. The buffer modes ask for a
// distance in a modal box, so the answer is queued before the mouse event that opens it. A mode
// stays set after its page, which lets a test draw again without a new trigger. The later tests
// cover input that makes no area, failures that must take the outline away, and the main window's
// buttons.
class ClipPrintTest : public test::ClipMapFixture {};

// The map area of \a widthMm × \a heightMm at 1:10000 with at least 30 mm beside it and 60 mm above
// and below; the page grows past that to hold the frame's 50 pt title and its marginal texts.
void ExpectClipPage(const test::TShownLayout& shown, double widthMm, double heightMm) {
  // Callers pass ground metres divided by 10: 1000 m at 1:10000 is 100 mm. The tight tolerance
  // suits dragged rectangles; buffered shapes are checked with a wider one.
  EXPECT_NEAR(shown.mapArea.width(), widthMm, 1e-9);
  EXPECT_NEAR(shown.mapArea.height(), heightMm, 1e-9);
  EXPECT_GE(shown.mapArea.left(), 30 - 1e-9);
  EXPECT_GE(shown.mapArea.top(), 60 - 1e-9);
  EXPECT_GE(shown.page.width() - shown.mapArea.right(), 30 - 1e-9);
  EXPECT_GE(shown.page.height() - shown.mapArea.bottom(), 60 - 1e-9);
  // A fresh installation's title is about 24 cm long.
  EXPECT_GT(shown.page.width(), 240);
}

TEST_F(ClipPrintTest, PopupMenuHasSixItemsBetweenSeparatorsAndShapeItemsSetTheMode) {
  QStringList captions;
  // Separators are written as a dash, so one string comparison covers captions, order and
  // separators.
  for (QAction* action : clip->PopupMenu2()->actions()) captions << (action->isSeparator() ? "-" : action->text());
  EXPECT_EQ(captions.join(','), "点缓冲,-,线缓冲,-,矩 形,-,园 形,-,多边形,-,选择对象");
  const struct {
    QAction* item;
    TClipMode mode;
  } items[] = {{clip->mipointbuffer, TClipMode::PointBuffer},
               {clip->milineBuffer, TClipMode::LineBuffer},
               {clip->mirect, TClipMode::Rectangle},
               {clip->micircle, TClipMode::Circle},
               {clip->mipolygon, TClipMode::Polygon}};
  for (const auto& item : items) {
    // Triggering the item changes the mode and also puts a tool with a cross cursor on the canvas.
    item.item->trigger();
    EXPECT_EQ(clip->clipMode(), item.mode);
    ASSERT_NE(canvas->mapTool(), nullptr);
    EXPECT_EQ(canvas->cursor().shape(), Qt::CrossCursor);
  }
}

TEST_F(ClipPrintTest, DraggedRectangleGivesTheFramedPageAtOneToTenThousand) {
  clip->mirect->trigger();
  // 1000 m x 500 m on the ground, which is 100 mm x 50 mm on the page.
  Drag(kX0, kY0, kX0 + 1000, kY0 + 500);
  ASSERT_EQ(shown.size(), 1u) << ui.messages.join('\n').toStdString();
  EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
  ExpectClipPage(shown[0], 100, 50);
  EXPECT_EQ(shown[0].baseName, "cuttemp");
  // The outline stays while the window is open, and the map shows the area.
  EXPECT_TRUE(shown[0].outlineShown);
  EXPECT_FALSE(clip->hasClipOutline());
  EXPECT_TRUE(canvas->extent().contains(QgsRectangle(kX0, kY0, kX0 + 1000, kY0 + 500)));
  // The map was zoomed to the area: less than twice the 1000 m rectangle is in view.
  EXPECT_LT(canvas->extent().width(), 2000);
  // The frame tool follows the map: Xian 1980, 3-degree zones, 114° E.
  EXPECT_EQ(frameTool.values.Index("gb8054"), 0);
  EXPECT_EQ(frameTool.values.Index("cbFdf"), 0);
  EXPECT_EQ(frameTool.values.Index("centerL"), 114);
  EXPECT_EQ(clip->clipMode(), TClipMode::Rectangle);
}

TEST_F(ClipPrintTest, TheFrameIsBuiltAtThePagesScaleWhateverScaleTheFrameToolHolds) {
  frameTool.values.SetValue("edtMapscale1", "5000");
  // Makes sure the tool really holds the other scale: 5000 / 10000 = 0.5. Otherwise the checks
  // below would prove nothing.
  ASSERT_DOUBLE_EQ(frameTool.CollectFrameParameters().Parameters.ScaleFactor, 0.5);
  clip->mirect->trigger();
  Drag(kX0, kY0, kX0 + 1000, kY0 + 500);
  ASSERT_EQ(shown.size(), 1u) << ui.messages.join('\n').toStdString();
  ExpectClipPage(shown[0], 100, 50);
  const test::TStoredSheet sheet = test::ReadStoredSheet(TClipPrint::ScratchPath(), shown[0].baseName);
  // Without texts the count of wrong reference scales at the end would be 0 and pass.
  ASSERT_FALSE(sheet.texts.empty());
  EXPECT_NE(sheet.Find("比例尺1:10000"), nullptr);
  EXPECT_EQ(sheet.Find("比例尺1:5000"), nullptr);
  EXPECT_EQ(sheet.Count([](const test::TStoredText& t) { return t.referenceScale != 10000; }), 0);
}

TEST_F(ClipPrintTest, TwoRectanglesInARowGiveTwoLayoutsUnderFreshBaseNames) {
  clip->mirect->trigger();
  Drag(kX0, kY0, kX0 + 1000, kY0 + 500);
  // Drawn without another trigger, as the mode outlasts the first page. The area is 500 m x 500 m,
  // so 50 mm x 50 mm.
  Drag(kX0 + 200, kY0 + 100, kX0 + 700, kY0 + 600);
  ASSERT_EQ(shown.size(), 2u) << ui.messages.join('\n').toStdString();
  EXPECT_EQ(shown[0].baseName, "cuttemp");
  // The name of the first page is taken, so the second gets a number behind it.
  EXPECT_EQ(shown[1].baseName, "cuttemp1");
  ExpectClipPage(shown[1], 50, 50);
}

TEST_F(ClipPrintTest, PointBufferedByTheDefaultTenMetresGivesAPageAroundItsFrame) {
  QSize exported;
  onLayout = [&](QWidget* window) {
    const QString png = folder.file("point.png");
    // Exported from within the handler, since the window and its page exist just while it is open.
    ExportMapFrameView(*static_cast<TFrmLayout*>(window)->PageLayoutControl1, png);
    exported = QImage(png).size();
  };
  QString prompt, caption, offered;
  // Captures by reference to hand the texts out; the locals outlive the click that opens the box.
  test::WhenModal<TPromptTextDialog>([&](TPromptTextDialog* box) {
    caption = box->windowTitle();
    prompt = box->promptLabel()->text();
    // Reads the selected text, which also shows that the offered value is preselected and typing
    // replaces it.
    offered = box->edit()->selectedText();
    box->okButton()->click();
  });
  clip->mipointbuffer->trigger();
  // The press alone sets the point and opens the prompt; no release is needed.
  Mouse(QEvent::MouseButtonPress, kX0 + 300, kY0 + 300);
  ASSERT_EQ(shown.size(), 1u) << ui.messages.join('\n').toStdString();
  EXPECT_EQ(caption, "输入缓冲区大小单位米");
  EXPECT_EQ(prompt, "输入缓冲区大小单位米：");
  EXPECT_EQ(offered, "10");
  // The disc's polygon lies within a hair of its circle.
  EXPECT_NEAR(shown[0].mapArea.width(), 2, 1e-3);
  EXPECT_NEAR(shown[0].mapArea.height(), 2, 1e-3);
  EXPECT_GT(shown[0].page.width(), 240);  // the title of the disc's frame
  EXPECT_EQ(exported, PagePixelSize(shown[0].page));
}

TEST_F(ClipPrintTest, BufferPromptAnsweredWithNothingUsableEndsSilently) {
  // Zero, a text that is no number and an empty text: none of them gives a distance to buffer by.
  for (const char* answer : {"0", "abc", ""}) {
    SCOPED_TRACE(answer);
    const QString text = QString::fromUtf8(answer);
    test::WhenModal<TPromptTextDialog>([text](TPromptTextDialog* box) {
      box->edit()->setText(text);
      box->okButton()->click();
    });
    clip->mipointbuffer->trigger();
    Mouse(QEvent::MouseButtonPress, kX0 + 300, kY0 + 300);
  }
  test::WhenModal<TPromptTextDialog>([](TPromptTextDialog* box) { box->cancelButton()->click(); });
  // The mode is still set from the loop, so a press is enough to open the prompt that is cancelled
  // here.
  Mouse(QEvent::MouseButtonPress, kX0 + 300, kY0 + 300);
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
  EXPECT_FALSE(clip->hasClipOutline());
}

TEST_F(ClipPrintTest, LineCircleAndPolygonAreTrackedIntoTheirAreas) {
  // Line: three clicks, a double click on the last; buffered by 50 m.
  test::WhenModal<TPromptTextDialog>([](TPromptTextDialog* box) {
    // The one answer needed in this test: the line mode asks for a distance, the circle and
    // polygon modes do not.
    box->edit()->setText("50");
    box->okButton()->click();
  });
  clip->milineBuffer->trigger();
  Mouse(QEvent::MouseButtonPress, kX0, kY0);
  Mouse(QEvent::MouseButtonPress, kX0 + 400, kY0 + 300);
  Mouse(QEvent::MouseButtonPress, kX0 + 800, kY0);
  // Ends the line at the place of the last click; the repeated point must not change the area.
  Mouse(QEvent::MouseButtonDblClick, kX0 + 800, kY0);
  // Circle: dragged from its centre, 200 m radius.
  clip->micircle->trigger();
  // The press sets the centre and the release a point on the circle, 200 m to the east.
  Drag(kX0 + 500, kY0 + 500, kX0 + 700, kY0 + 500);
  // Polygon: a triangle ended with the right button.
  clip->mipolygon->trigger();
  Mouse(QEvent::MouseButtonPress, kX0, kY0);
  Mouse(QEvent::MouseButtonPress, kX0 + 600, kY0);
  Mouse(QEvent::MouseButtonPress, kX0 + 300, kY0 + 400);
  Mouse(QEvent::MouseButtonPress, kX0 + 300, kY0 + 400, Qt::RightButton);

  ASSERT_EQ(shown.size(), 3u) << ui.messages.join('\n').toStdString();
  // The line spans 800 m x 300 m and grows by 50 m on each side, to -50..850 and -50..350. The
  // circle is 500 ± 200, so 300..700. Curved edges are made of short segments and need a
  // tolerance; the triangle's corners are exact.
  const struct {
    double xmin, ymin, xmax, ymax, tolerance;
  } extents[] = {{kX0 - 50, kY0 - 50, kX0 + 850, kY0 + 350, 1.0},
                 {kX0 + 300, kY0 + 300, kX0 + 700, kY0 + 700, 0.5},
                 {kX0, kY0, kX0 + 600, kY0 + 400, 1e-6}};
  // The pages come in the order in which the shapes were drawn.
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const QgsRectangle& e = shown[i].mapExtent;
    EXPECT_NEAR(e.xMinimum(), extents[i].xmin, extents[i].tolerance);
    EXPECT_NEAR(e.yMinimum(), extents[i].ymin, extents[i].tolerance);
    EXPECT_NEAR(e.xMaximum(), extents[i].xmax, extents[i].tolerance);
    EXPECT_NEAR(e.yMaximum(), extents[i].ymax, extents[i].tolerance);
  }
}

TEST_F(ClipPrintTest, EscapeAClickWithoutDragAndTooFewVerticesMakeNoArea) {
  clip->mirect->trigger();
  Mouse(QEvent::MouseButtonPress, kX0, kY0);
  // Released where it was pressed, so the rectangle has no size.
  Mouse(QEvent::MouseButtonRelease, kX0, kY0);
  Mouse(QEvent::MouseButtonPress, kX0, kY0);
  Mouse(QEvent::MouseMove, kX0 + 300, kY0 + 300);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Sent straight to the active tool in the middle of a drag; the release that follows must find
  // no rectangle to finish.
  canvas->mapTool()->keyPressEvent(&escape);
  Mouse(QEvent::MouseButtonRelease, kX0 + 300, kY0 + 300);
  clip->mipolygon->trigger();
  Mouse(QEvent::MouseButtonPress, kX0, kY0);
  Mouse(QEvent::MouseButtonPress, kX0 + 600, kY0);
  // The right button ends the polygon after two vertices, which enclose no area.
  Mouse(QEvent::MouseButtonPress, kX0 + 600, kY0, Qt::RightButton);
  EXPECT_TRUE(shown.empty());
  // Abandoned shapes are dropped quietly; a message here would be a nuisance at each stray click.
  EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
}

TEST_F(ClipPrintTest, ANavigationToolAfterAClipModeStopsTheClipAction) {
  clip->mirect->trigger();
  QgsMapToolPan pan(canvas.get());
  // Takes the clip tool off the canvas, and with it the clip mode ends, without a call to the clip
  // print.
  canvas->setMapTool(&pan);
  EXPECT_EQ(clip->clipMode(), TClipMode::None);
  Drag(kX0, kY0, kX0 + 1000, kY0 + 500);  // pans now
  EXPECT_TRUE(shown.empty());
  // The tool is a local, so the canvas lets go of it before it is destroyed.
  canvas->unsetMapTool(&pan);
}

TEST_F(ClipPrintTest, MapWithoutCoordinateSystemStopsWithItsMessageAndRemovesTheOutline) {
  canvas->setDestinationCrs(QgsCoordinateReferenceSystem());
  clip->mirect->trigger();
  Drag(kX0, kY0, kX0 + 1000, kY0 + 500);
  EXPECT_TRUE(shown.empty());
  // Comparing the whole list shows that the message appears once and that no other follows it.
  EXPECT_EQ(ui.messages, QStringList{"没有定义坐标系统"});
  EXPECT_FALSE(clip->hasClipOutline());
  // The failure ends this action but not the mode, so the user can draw again once a system is
  // set.
  EXPECT_EQ(clip->clipMode(), TClipMode::Rectangle);
}

TEST_F(ClipPrintTest, AFailingGeneratorIsReportedAndTheActionCleanedUp) {
  // A plain file where the scratch geodatabase should be.
  QFile blocker(TClipPrint::ScratchPath());
  // The blocker has to exist, or the run would succeed and the checks below would fail for another
  // reason.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.write("not a geodatabase");
  blocker.close();
  clip->mirect->trigger();
  Drag(kX0, kY0, kX0 + 1000, kY0 + 500);
  EXPECT_TRUE(shown.empty());
  // Exactly one message, and its icon marks it as an error; its text is left open here.
  ASSERT_EQ(ui.messages.size(), 1);
  EXPECT_EQ(ui.icons.front(), MessageIcon::Error);
  // The outline goes and the mode stays on this path too, as after a page that succeeded.
  EXPECT_FALSE(clip->hasClipOutline());
  EXPECT_EQ(clip->clipMode(), TClipMode::Rectangle);
}

// The main window drives the clip print: its menu button, its navigation buttons and "布局预览".
TEST_F(ClipPrintTest, MainWindowDrivesTheClipPrint) {
  TFrmMain main;
  // The project shared by the whole process, which is why its layers are removed at the end.
  QgsProject* mainProject = QgsProject::instance();
  // A copy, because the project takes ownership of the layer it is given and the original belongs
  // to the fixture.
  auto* layer = parcels->clone();
  mainProject->addMapLayer(layer);
  // A fixed size, so that map coordinates turn into defined pixels for the mouse events.
  main.MapControl1->resize(800, 600);
  main.MapControl1->setDestinationCrs(parcels->crs());
  main.MapControl1->setLayers({layer});
  main.MapControl1->setExtent(canvas->extent());
  TClipPrint mainClip(main.MapControl1, mainProject, frameTool);
  ConnectClipPrint(main, mainClip);
  WatchLayouts(mainClip);
  // Points the fixture's mouse helpers at the main window's canvas; otherwise the drags below
  // would go to the fixture's own.
  map = main.MapControl1;

  main.ToolButton1->trigger();
  EXPECT_TRUE(mainClip.PopupMenu2()->isVisible());
  // The popup would otherwise stay open over the window while the drag is sent.
  mainClip.PopupMenu2()->hide();
  mainClip.mirect->trigger();
  EXPECT_EQ(main.clipMode(), TClipMode::Rectangle);
  Drag(kX0, kY0, kX0 + 1000, kY0 + 500);
  ASSERT_EQ(shown.size(), 1u) << ui.messages.join('\n').toStdString();
  ExpectClipPage(shown[0], 100, 50);
  EXPECT_EQ(main.clipMode(), TClipMode::Rectangle);  // kept after the action

  // A navigation button ends the clip mode; the next drag zooms instead.
  main.btnzoomin->trigger();
  EXPECT_EQ(main.clipMode(), TClipMode::None);
  // The window and the clip print each report a mode, and both have to be reset by the button.
  EXPECT_EQ(mainClip.clipMode(), TClipMode::None);
  EXPECT_EQ(main.MapControl1->mapTool(), main.currentTool());
  Drag(kX0, kY0, kX0 + 1000, kY0 + 500);
  // Still the one page from before, so the second drag made none.
  EXPECT_EQ(shown.size(), 1u);

  // "布局预览" without a selection.
  main.btnpreview->trigger();
  // The list holds this message alone, so the steps before it raised none.
  EXPECT_EQ(ui.messages, QStringList{"没有选择对象"});
  mainProject->removeAllMapLayers();
}

}  // namespace
}  // namespace tessaro
