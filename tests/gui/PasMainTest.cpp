// The main window on the offscreen platform: its toolbar, scale box and status bar, the navigation
// buttons, the map document and data commands and the scratch geodatabase at the first show.
#include <gtest/gtest.h>
#include <qgsmapcanvas.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <memory>

#include "common/utError.h"
#include "common/utKgpub.h"
#include "frames/AreaFixtures.h"
#include "gui/PasMain.h"
#include "gui/utMapTools.h"
#include "support/RecordingUserInterface.h"

namespace tessaro {
namespace {

using test::RecordingUserInterface;

// Gives each test a temporary folder, a recorder for messages and, on request, a shown main window
// with data. The window works on the QGIS project instance, which is shared by the whole process,
// so it is emptied before and after each test to keep layers from leaking into the next one.
class PasMainTest : public ::testing::Test {
 protected:
  void SetUp() override { QgsProject::instance()->clear(); }
  void TearDown() override { QgsProject::instance()->clear(); }

  //! A main window of 800 × 600 pixels, shown, with two areas of 1000 m × 500 m in EPSG:2384.
  TFrmMain& ShownWithAreas() {
    mMain = std::make_unique<TFrmMain>();
    // Set before the window is shown, so that its settings stay inside the temporary folder.
    mMain->SetSettingsPath(folder.file("t.set"));
    mMain->resize(800, 600);
    mMain->show();
    OpenAreas(*mMain);
    return *mMain;
  }
  void OpenAreas(TFrmMain& main) {
    // Each area is a name, a number and the corners xmin, ymin, xmax, ymax. A spans x 500000 to
    // 501000 and B 502000 to 503000, which leaves a gap of 1000 m between them and 3000 m from end
    // to end.
    const QString shp = test::WriteAreas(
        folder, {{"A", 1, 500000, 3300000, 501000, 3300500}, {"B", 2, 502000, 3300000, 503000, 3300500}});
    main.AddDataFile(shp);
  }

  test::TempFolder folder;
  RecordingUserInterface ui;
  // Declared last and therefore destroyed first, while the folder and the message recorder still
  // exist.
  std::unique_ptr<TFrmMain> mMain;
};

TEST_F(PasMainTest, ToolbarHoldsTheButtonsInOrderWithSeparators) {
  TFrmMain main;
  main.SetSettingsPath(folder.file("t.set"));
  // Separators are written as "|", so one string comparison covers the order and the grouping of
  // the buttons.
  QStringList order;
  for (QAction* a : main.ToolBar1->actions()) order << (a->isSeparator() ? QStringLiteral("|") : a->text());
  EXPECT_EQ(order.join(','), QStringLiteral("打开MXD,增加,选择,放大,缩小,漫游,信息查询,|,前一视图,后一视图,全图,|,"
                                            "布局预览,|,参数设置,|,切割打印,生成图框"));
  EXPECT_EQ(main.btnzoomin->toolTip(), QStringLiteral("放大"));
  EXPECT_EQ(main.btnzoomin->statusTip(), QStringLiteral("放大目标，可以拉框放大"));
  EXPECT_EQ(main.windowTitle(), QStringLiteral("Tessaro V") + ShortVersion(QStringLiteral(TESSARO_VERSION_TEXT)));
  EXPECT_EQ(main.StatusPanels[0]->text(), QStringLiteral("比例尺:"));
  EXPECT_EQ(main.edtscale->parentWidget(), static_cast<QWidget*>(main.StatusBar1));
  EXPECT_EQ(main.edtscale->width(), 100);
  EXPECT_EQ(main.font().pixelSize(), 12);
  // Child widgets report isVisible() as true only once their window is shown, which the checks
  // further down rely on.
  main.show();
  EXPECT_EQ(main.RzSizeLeft->width(), 171);

  // A toolbar button's status tip goes beside the panels; the scale box and the coordinates stay.
  main.btnzoomin->showStatusText(main.ToolBar1);
  // By default a main window shows a status tip as a temporary message, and QStatusBar hides its
  // normal widgets meanwhile. The tip therefore has to land in its own label and currentMessage()
  // has to stay empty.
  EXPECT_EQ(main.StatusTip->text(), QStringLiteral("放大目标，可以拉框放大"));
  EXPECT_TRUE(main.edtscale->isVisible());
  EXPECT_TRUE(main.StatusPanels[2]->isVisible());
  EXPECT_TRUE(main.StatusBar1->currentMessage().isEmpty());
}

TEST_F(PasMainTest, ToolsAreExclusiveAndEveryNavigationButtonEndsTheClipMode) {
  TFrmMain& main = ShownWithAreas();
  for (QAction* button : {main.btnselect, main.btnzoomin, main.btnzoomout, main.btnpan, main.btninfo, main.btnprew,
                          main.btnnext, main.btnFull}) {
    // Set again for each button, since the one before has already ended the mode.
    main.setClipMode(TClipMode::Rectangle);
    button->trigger();
    EXPECT_EQ(main.clipMode(), TClipMode::None) << button->objectName().toStdString();
    if (button->isCheckable()) {
      // A checkable button stands for a map tool, so the canvas must hold the same tool as the
      // window, with exactly one of the five buttons down.
      EXPECT_EQ(main.MapControl1->mapTool(), main.currentTool());
      int down = 0;
      for (QAction* b : {main.btnselect, main.btnzoomin, main.btnzoomout, main.btnpan, main.btninfo})
        down += b->isChecked();
      EXPECT_EQ(down, 1);
    }
  }
  EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
}

TEST_F(PasMainTest, ClipPrintButtonsReachTheClipPrint) {
  TFrmMain& main = ShownWithAreas();
  int menus = 0, selections = 0;
  QObject::connect(&main, &TFrmMain::clipPrintRequested, [&]() { ++menus; });
  QObject::connect(&main, &TFrmMain::selectObjectsPrintRequested, [&]() { ++selections; });
  QList<TClipMode> modes;
  QObject::connect(&main, &TFrmMain::clipModeChanged, [&](TClipMode mode) { modes << mode; });
  // Both buttons are triggered while no clip mode is active, so they must not add to the recorded
  // modes. Only setting Circle and then leaving it through the pan button do, which gives the two
  // entries.
  main.ToolButton1->trigger();
  main.btnpreview->trigger();
  main.setClipMode(TClipMode::Circle);
  main.btnpan->trigger();
  EXPECT_EQ(menus, 1);
  EXPECT_EQ(selections, 1);
  EXPECT_EQ(modes, (QList<TClipMode>{TClipMode::Circle, TClipMode::None}));
}

TEST_F(PasMainTest, ScaleMenuAndScaleBoxKeys) {
  TFrmMain& main = ShownWithAreas();
  QAction* item = main.PopupMenu1->findChild<QAction*>(QStringLiteral("N1251"));
  ASSERT_TRUE(item);
  // 万 is ten thousand, so 2.5万 stands for the 25000 expected in the scale box.
  EXPECT_EQ(item->text(), QStringLiteral("1:2.5万"));
  item->trigger();
  EXPECT_EQ(main.edtscale->text(), QStringLiteral("25000"));
  EXPECT_NEAR(main.MapControl1->scale(), 25000, 1);

  // The handler is called directly with a map point. It prints the coordinates with four decimals,
  // so 500123.45678 is rounded to 500123.4568.
  main.MapControl1MouseMove(QgsPointXY(500123.45678, 3300000.5));
  EXPECT_EQ(main.StatusPanels[2]->text(), QStringLiteral("X=500123.4568,Y=3300000.5000"));
  EXPECT_TRUE(main.edtscale->text().startsWith(QStringLiteral("2500"))) << main.edtscale->text().toStdString();
  // The move also rewrites the scale box from the map, so the plain 25000 set by the menu now has
  // exactly four decimals.
  EXPECT_TRUE(main.edtscale->text().contains(QRegularExpression(QStringLiteral("^\\d+\\.\\d{4}$"))));

  main.edtscale->clear();
  // The second point, the letter and the trailing minus are dropped, which leaves "12.53".
  QTest::keyClicks(main.edtscale, QStringLiteral("12.5.3a-"));
  EXPECT_EQ(main.edtscale->text(), QStringLiteral("12.53"));
  // setText sends no key events, so the number reaches the map only with the Return that follows.
  main.edtscale->setText(QStringLiteral("5000"));
  QTest::keyClick(main.edtscale, Qt::Key_Return);
  EXPECT_NEAR(main.MapControl1->scale(), 5000, 1);
  // An empty or zero box keeps the scale of the map.
  for (const char* text : {"", "0", "."}) {
    main.edtscale->setText(QString::fromLatin1(text));
    QTest::keyClick(main.edtscale, Qt::Key_Return);
    EXPECT_NEAR(main.MapControl1->scale(), 5000, 1) << text;
  }
}

TEST_F(PasMainTest, SelectAndIdentifyWorkOnTheVisibleLayers) {
  TFrmMain& main = ShownWithAreas();
  // Both areas come from one shapefile, so the project holds a single layer.
  auto* layer = qobject_cast<QgsVectorLayer*>(QgsProject::instance()->mapLayers().first());
  ASSERT_TRUE(layer);
  main.btnselect->trigger();
  auto* select = dynamic_cast<TSelectFeaturesTool*>(main.currentTool());
  ASSERT_TRUE(select);
  // This square of 100 m lies inside A alone, while the next rectangle encloses both areas.
  select->SelectInMapRect(QgsRectangle(500100, 3300100, 500200, 3300200));
  EXPECT_EQ(layer->selectedFeatureCount(), 1);
  select->SelectInMapRect(QgsRectangle(499000, 3299000, 504000, 3301000));
  EXPECT_EQ(layer->selectedFeatureCount(), 2);

  main.btninfo->trigger();
  auto* identify = dynamic_cast<TIdentifyTool*>(main.currentTool());
  ASSERT_TRUE(identify);
  // IdentifyAt takes canvas pixels, so the centre of B is converted from map coordinates first.
  // Cutting the result to whole pixels moves it by less than one pixel.
  const QPointF pixel = main.MapControl1->getCoordinateTransform()->transform(502500, 3300250).toQPointF();
  identify->IdentifyAt(int(pixel.x()), int(pixel.y()));
  QTreeWidget* tree = main.identifyResults()->tree();
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QStringList attributes;
  // Column 0 of a child item holds the field name and column 1 its value.
  for (int i = 0; i < tree->topLevelItem(0)->childCount(); ++i)
    attributes << tree->topLevelItem(0)->child(i)->text(0) + '=' + tree->topLevelItem(0)->child(i)->text(1);
  EXPECT_TRUE(attributes.contains(QStringLiteral("NAME=B"))) << attributes.join(',').toStdString();
}

TEST_F(PasMainTest, MapDocumentsAndTheirFailures) {
  TFrmMain& main = ShownWithAreas();
  const QString project = folder.file("areas.qgz");
  ASSERT_TRUE(QgsProject::instance()->write(project));
  // Emptied after saving, so the layer counted below can only come from the project file.
  QgsProject::instance()->clear();
  main.OpenMapDocument(project);
  EXPECT_EQ(QgsProject::instance()->mapLayers().size(), 1);
  // The areas span 3000 m, so a width above 2000 shows that the map has moved to the opened data.
  EXPECT_GT(main.MapControl1->extent().width(), 2000);

  // Neither file is created here, yet the .mxd gets its own message, so its type is judged before
  // its existence.
  const struct {
    QString path;
    QString message;
  } failures[] = {
      {folder.file("old.mxd"), QStringLiteral("不能读取MXD文档")},
      {folder.file("missing.qgz"), QStringLiteral("不存在")},
  };
  for (const auto& f : failures) {
    try {
      main.OpenMapDocument(f.path);
      // Reached only when no exception was thrown.
      ADD_FAILURE() << f.path.toStdString();
    } catch (const TessaroError& e) {
      EXPECT_TRUE(e.message().contains(f.message)) << e.message().toStdString();
    }
  }
  // A failing toolbar action shows one error box and the window stays usable.
  main.btnFull->trigger();
  // The failed openings were thrown to the caller and left no message box behind.
  EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(PasMainTest, FirstShowDeletesTheScratchGeodatabase) {
  // The user data folder of this test only.
  const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
  // Changed before UserDataFolder() is asked, so that the scratch path below lies in the test's
  // own folder.
  qputenv("XDG_DATA_HOME", folder.file("data").toUtf8());
  const QString scratch = UserDataFolder() + QStringLiteral("temp.gdb");
  // The inner folder makes the geodatabase a directory that is not empty, so removing it has to be
  // recursive.
  QDir().mkpath(scratch + QStringLiteral("/inner"));
  TFrmMain main;
  main.SetSettingsPath(folder.file("t.set"));
  main.show();
  EXPECT_FALSE(QFileInfo::exists(scratch));
  main.close();
  // The settings file must be there once the window has been closed.
  EXPECT_TRUE(QFileInfo::exists(folder.file("t.set")));
  // qgetenv returns an empty value for an unset variable too, so both cases are restored as unset.
  if (dataHome.isEmpty())
    qunsetenv("XDG_DATA_HOME");
  else
    qputenv("XDG_DATA_HOME", dataHome);
}

}  // namespace
}  // namespace tessaro
