// The desktop program as the operator meets it: its command line, the state of the three windows kept
// from one start to the next, frames made in the three creation modes through the frame-tool dialog on a
// project that is open in the main window, and the snapshot mode of the real executable.
#include <gtest/gtest.h>
#include <qgsmapcanvas.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDialog>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>

#include "common/utError.h"
#include "desktop/utDesktopProgram.h"
#include "frames/AreaFixtures.h"
#include "frames/SheetFixtures.h"
#include "geodesy/utSheetIndex.h"
#include "geodesy/uttfhao.h"
#include "gis/utGeodatabase.h"
#include "gui/PasMain.h"
#include "gui/PasTkTool.h"
#include "gui/pascoverset.h"
#include "gui/utFontButton.h"
#include "gui/utRadioGroup.h"
#include "support/RecordingUserInterface.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

using test::RecordingUserInterface;

TEST(DesktopOptions, CommandLine) {
  const TDesktopOptions o = ParseDesktopOptions({"map.qgz", "--extent", "1,2,3.5,4", "--snapshot", "out.png"});
  EXPECT_EQ(o.project, QStringLiteral("map.qgz"));
  // The extent is optional, so its presence is asserted before it is dereferenced.
  ASSERT_TRUE(o.extent);
  EXPECT_EQ(*o.extent, QgsRectangle(1, 2, 3.5, 4));
  EXPECT_EQ(o.snapshot, QStringLiteral("out.png"));
  EXPECT_TRUE(ParseDesktopOptions({"--version"}).version);
  EXPECT_TRUE(ParseDesktopOptions({"--help"}).help);
  // In order: too few numbers, a left edge of 3 beyond the right edge of 1, text in place of
  // numbers, an option without its value, an unknown option, and two projects.
  const QStringList failures[] = {
      {"--extent", "1,2,3"}, {"--extent", "3,2,1,4"}, {"--extent", "a,b,c,d"}, {"--snapshot"},
      {"--colour"},          {"a.qgz", "b.qgz"},
  };
  for (const QStringList& args : failures)
    EXPECT_THROW(ParseDesktopOptions(args), TessaroError) << args.join(' ').toStdString();
}

// The base of the tests that work with the open project. QgsProject::instance() is shared by the
// whole process, so it is cleared before and after each test. Windows made in a test body are
// destroyed before TearDown runs and before the members below, so the recorder outlives them.
class DesktopProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { QgsProject::instance()->clear(); }
  void TearDown() override { QgsProject::instance()->clear(); }

  //! A QGIS project with the sheet file as its one layer.
  QString WriteProject(const QString& layerPath) {
    auto* layer = new QgsVectorLayer(layerPath, QStringLiteral("sheets"), QStringLiteral("ogr"));
    EXPECT_TRUE(layer->isValid());
    // The project takes ownership of the layer, and the clear below deletes it; the layer's
    // reference system has to be read before that.
    QgsProject::instance()->addMapLayer(layer);
    QgsProject::instance()->setCrs(layer->crs());
    const QString path = folder.file("map.qgz");
    EXPECT_TRUE(QgsProject::instance()->write(path));
    // Empties the project again, so that whatever a test finds loaded later came from opening the
    // written file.
    QgsProject::instance()->clear();
    return path;
  }

  //! Presses "生成图廓" as the operator does; true when the run ended with the elapsed time.
  bool Generate(TFrmTkTool& tool) {
    // Exactly one new message is accepted, so a run that also reports a warning or an error does
    // not count as finished.
    const int before = ui.messages.size();
    tool.Button1->click();
    return ui.messages.size() == before + 1 && ui.messages.last().startsWith(QStringLiteral("完成，用时")) &&
           ui.messages.last().endsWith(QStringLiteral("毫秒"));
  }

  test::TempFolder folder;
  RecordingUserInterface ui;
};

TEST_F(DesktopProgramTest, EveryValueAndFontIsBackAtTheNextStart) {
  const QString settings = folder.file("tessaro.set");
  const TFontSpec leftFont(QStringLiteral("宋体"), 17, true, false, QColor(200, 0, 0));
  const TFontSpec diagramFont(QStringLiteral("MS Sans Serif"), 9, false, true);
  {
    TDesktopWindows w(settings);
    w.main().edtscale->setText(QStringLiteral("5000"));
    TFrmset& s = w.frameParameters();
    // The comma and blank here and the line break in molb check that such characters inside a
    // value survive being stored.
    s.edtmian->setText(QStringLiteral("某县, 土地利用图"));
    s.seMain->setValue(222);
    s.molb->setPlainText(QStringLiteral("第一行\n第二行"));
    s.rgGrid->setItemIndex(2);
    s.SeLineLength->setValue(80);
    s.chkscaleBarShow->setChecked(true);
    s.SeX->setValue(-150);
    s.btnleft->setFontSpec(leftFont);
    // A second button with another family, size and style shows that the fonts are kept per
    // button.
    s.btnjionMap->setFontSpec(diagramFont);
    TFrmTkTool& t = w.frameTool();
    t.rgtype->setItemIndex(0);
    t.edtMapNO->setText(QStringLiteral("J50E001010"));
    t.gb8054->setItemIndex(2);
    t.cbFdf->setCurrentIndex(1);
    t.centerL->setValue(117);
    t.edtMapscale1->setText(QStringLiteral("50000"));
    t.edtoutFile->setText(folder.file("out.gdb"));
    t.reditwhere->setText(QStringLiteral("NAME = 'A'"));
    w.main().close();
  }
  ASSERT_TRUE(QFile::exists(settings));
  TDesktopWindows w(settings);
  EXPECT_EQ(w.main().edtscale->text(), QStringLiteral("5000"));
  TFrmset& s = w.frameParameters();
  EXPECT_EQ(s.edtmian->text(), QStringLiteral("某县, 土地利用图"));
  EXPECT_EQ(s.seMain->value(), 222);
  EXPECT_EQ(s.molb->toPlainText(), QStringLiteral("第一行\n第二行"));
  EXPECT_EQ(s.rgGrid->itemIndex(), 2);
  // The panel has to follow the restored grid choice, not just the choice itself. isHidden tells a
  // widget's own state; isVisible would be false for a widget whose window is not on screen.
  EXPECT_FALSE(s.pnlCross->isHidden());
  EXPECT_EQ(s.SeLineLength->value(), 80);
  EXPECT_TRUE(s.chkscaleBarShow->isChecked());
  EXPECT_EQ(s.SeX->value(), -150);
  EXPECT_EQ(s.btnleft->fontSpec().font.family(), leftFont.font.family());
  EXPECT_EQ(s.btnleft->fontSpec().font.pointSizeF(), 17);
  EXPECT_TRUE(s.btnleft->fontSpec().font.bold());
  EXPECT_EQ(s.btnleft->fontSpec().color, QColor(200, 0, 0));
  EXPECT_TRUE(s.btnjionMap->fontSpec().font.italic());
  EXPECT_EQ(s.btnjionMap->fontSpec().font.pointSizeF(), 9);
  TFrmTkTool& t = w.frameTool();
  EXPECT_EQ(t.rgtype->itemIndex(), 0);
  // Restoring creation mode 0 must also hide the file group, as choosing it by hand would.
  EXPECT_TRUE(t.gbFile->isHidden());
  EXPECT_EQ(t.edtMapNO->text(), QStringLiteral("J50E001010"));
  EXPECT_EQ(t.gb8054->itemIndex(), 2);
  EXPECT_EQ(t.cbFdf->currentIndex(), 1);
  // The list still has its two entries, so restoring the selection added no further one.
  EXPECT_EQ(t.cbFdf->count(), 2);
  EXPECT_EQ(t.centerL->value(), 117);
  EXPECT_EQ(t.edtMapscale1->text(), QStringLiteral("50000"));
  EXPECT_EQ(t.edtoutFile->text(), folder.file("out.gdb"));
  EXPECT_EQ(t.reditwhere->text(), QStringLiteral("NAME = 'A'"));
  EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
}

TEST_F(DesktopProgramTest, FramesInTheThreeModesFromAnOpenProject) {
  // The 3 × 3 sheets at 1:10,000 around E45G095066, on the fresh system (Xian 1980, CM 87).
  const QString sheets =
      test::WriteSheetFile(folder.file("sheets.shp"), SheetsMeetingBox({88.0, 16.0, 88.1875, 16.125}, 6), 2374);
  // Two areas, A and B, which is why the run in mode 2 below steps twice and stores two frames.
  const QString areas = test::WriteAreas(
      folder, {{"A", 1, 500000, 3300000, 503750, 3303000}, {"B", 2, 510000, 3300000, 512000, 3302000}});
  TDesktopWindows w(folder.file("tessaro.set"));
  w.main().resize(900, 600);
  w.main().show();
  // WriteProject leaves the project empty, so the one layer counted next was loaded by
  // OpenMapDocument.
  w.main().OpenMapDocument(WriteProject(sheets));
  EXPECT_EQ(QgsProject::instance()->mapLayers().size(), 1);
  EXPECT_GT(w.main().MapControl1->extent().width(), 1000);
  TFrmTkTool& tool = w.frameTool();
  // The diagram names the neighbours from the field NAME of the sheet file.
  w.frameParameters().edtField->setText(QStringLiteral("NAME"));

  // Mode 0: the sheet number into a GeoPackage that exists already; the operator agrees to delete it.
  const QString numberOut = folder.file("number.gpkg");
  // An output that exists already makes the run ask before replacing it; the one answer given
  // below is used up by that question.
  CreateWorkspace(numberOut);
  tool.rgtype->setItemIndex(0);
  tool.edtMapNO->setText(QStringLiteral("E45G095066"));
  // setText moves no focus, so the handler for leaving the field is called directly.
  tool.edtMapNOExit();
  tool.edtoutFile->setText(numberOut);
  ui.answers = {true};
  EXPECT_TRUE(Generate(tool)) << ui.messages.join('\n').toStdString();
  EXPECT_EQ(ui.questions.size(), 1);
  EXPECT_EQ(test::StoredBases(numberOut), QStringList{QStringLiteral("E45G095066")});
  EXPECT_GT(test::ReadStoredSheet(numberOut, QStringLiteral("E45G095066")).LinesWith(2), 0);

  // A number that gives no sheet is a failure, not a finished run.
  const auto finishedRuns = [&]() { return ui.messages.filter(QStringLiteral("完成，用时")).size(); };
  const int finished = finishedRuns();
  tool.edtMapNO->setText(QStringLiteral("X99"));
  ui.answers = {true};
  // A yes is ready, but it must stay unused: the number is checked before the question, so the
  // question count does not change and the frame stored earlier survives.
  const int questions = ui.questions.size();
  tool.Button1->click();
  // Said once, before the output is asked about: a run that cannot start costs nothing.
  EXPECT_EQ(ui.messages.last(), ReadSheetNumber(QStringLiteral("X99")).status.reason());
  EXPECT_EQ(ui.questions.size(), questions);
  EXPECT_EQ(finishedRuns(), finished);
  EXPECT_EQ(test::StoredBases(numberOut), QStringList{QStringLiteral("E45G095066")});

  // Mode 1: the sheet file, named by its NAME field, into a file geodatabase.
  const QString sheetOut = folder.file("sheets.gdb");
  tool.rgtype->setItemIndex(1);
  tool.OpenInputFile(sheets);
  // The name holds no field in brackets, so choosing NAME replaces it whole with "[NAME]". In mode
  // 2 below, "区[X]" has a bracketed part and just that part changes: "区[NAME]" then gives "区A" and
  // "区B".
  tool.edtFileName->setText(QStringLiteral("图"));
  tool.CbFieldChange(QStringLiteral("NAME"));
  EXPECT_EQ(tool.edtFileName->text(), QStringLiteral("[NAME]"));
  // The condition picks two of the nine sheets, which is the progress total checked below.
  tool.reditwhere->setText(QStringLiteral("NAME = 'E45G095066' OR NAME = 'E45G095067'"));
  tool.edtoutFile->setText(sheetOut);
  EXPECT_TRUE(Generate(tool)) << ui.messages.join('\n').toStdString();
  EXPECT_EQ(test::StoredBases(sheetOut), (QStringList{"E45G095066", "E45G095067"}));
  EXPECT_EQ(ui.progressTotal, 2);
  EXPECT_EQ(ui.progressPosition, 2);
  const test::TStoredSheet sheet = test::ReadStoredSheet(sheetOut, QStringLiteral("E45G095066"));
  EXPECT_EQ(sheet.epsg, 2374);
  // The adjoining-sheet diagram, its neighbours named from the sheet file (a name takes two lines).
  EXPECT_EQ(sheet.polygonsById.count(1), 1u);
  // "95067" is the second half of E45G095067, the neighbouring sheet whose name is split over two
  // lines.
  EXPECT_TRUE(sheet.Find(QStringLiteral("95067")));

  // Mode 2: the areas with a template around the field; no diagram.
  const QString areaOut = folder.file("areas.gpkg");
  tool.rgtype->setItemIndex(2);
  tool.OpenInputFile(areas);
  tool.edtFileName->setText(QStringLiteral("区[X]"));
  tool.CbFieldChange(QStringLiteral("NAME"));
  // The condition left from mode 1 names two sheets and would match neither A nor B.
  tool.reditwhere->clear();
  tool.edtoutFile->setText(areaOut);
  // "生成图廓" is disabled while the generator steps through the areas.
  struct TButtonProbe final : TUserInterface {
    explicit TButtonProbe(QPushButton* b) : button(b) {}
    void ShowMessage(const QString& text, const QString&, MessageIcon) override { messages << text; }
    bool AskOkCancel(const QString&, const QString&) override { return false; }
    void StartProgress(int, const QString&, bool) override {}
    // Called by the generator as it advances, so the button's state is sampled in the middle of
    // the run. Returning false lets the run go on, as the two recorded steps show.
    bool StepProgress(int) override {
      enabledDuringSteps << button->isEnabled();
      return false;
    }
    void EndProgress() override {}
    QPushButton* button;
    QStringList messages;
    QList<bool> enabledDuringSteps;
  } probe(tool.Button1);
  // The probe replaces the recorder for this one run. The recorder is put back right after the
  // click, so that later messages reach it and nothing refers to the probe once it goes out of
  // scope.
  SetUserInterface(&probe);
  tool.Button1->click();
  SetUserInterface(&ui);
  EXPECT_EQ(probe.enabledDuringSteps, (QList<bool>{false, false}));
  ASSERT_EQ(probe.messages.size(), 1) << probe.messages.join('\n').toStdString();
  EXPECT_TRUE(probe.messages.first().startsWith(QStringLiteral("完成，用时")));
  EXPECT_EQ(test::StoredBases(areaOut), (QStringList{"区A", "区B"}));
  // In the sheet file's run the diagram was the polygon with id 1; here there must be none.
  EXPECT_EQ(test::ReadStoredSheet(areaOut, QStringLiteral("区A")).polygonsById.count(1), 0u);
  EXPECT_TRUE(tool.Button1->isEnabled());

  // A failing run shows one error box and leaves the dialog usable.
  tool.edtFileName->setText(QStringLiteral("区[NOPE]"));
  // NOPE is not a field of the area file, so the name is refused although it has brackets. The
  // button must be enabled again on this failing path too.
  tool.Button1->click();
  EXPECT_EQ(ui.messages.last(), QStringLiteral("文件名中，必须包括字段"));
  EXPECT_TRUE(tool.Button1->isEnabled());
}

TEST(DesktopFiles, HelpAndDesktopEntryLieBesideTheProgram) {
  // The path is compiled into the test and names the built executable; the help page and desktop
  // entry are looked for in its folder.
  const QString folder = QFileInfo(QStringLiteral(TESSARO_PROGRAM_PATH)).absolutePath();
  QFile help(folder + QStringLiteral("/tessaro.html"));
  ASSERT_TRUE(help.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(help.readAll());
  for (const char* topic :
       {"标准图幅号", "标准图幅文件", "行政区划文件", "参数设置", "切割打印", "tessaro-cli", ".gpkg"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(topic))) << topic;
  EXPECT_EQ(TFrmTkTool::HelpFilePath().section('/', -1), QStringLiteral("tessaro.html"));

  QFile entry(folder + QStringLiteral("/tessaro.desktop"));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(entry.readAll()).split('\n');
  // The line has to match in full. In a desktop entry "%f" stands for one file handed over by the
  // desktop, which arrives as the project argument.
  EXPECT_TRUE(lines.contains(QStringLiteral("Exec=") + QStringLiteral(TESSARO_PROGRAM_PATH) + QStringLiteral(" %f")));
  // "Icon=" has five characters, so mid(5) leaves the path. An entry without such a line passes.
  for (const QString& line : lines)
    if (line.startsWith(QLatin1String("Icon="))) EXPECT_TRUE(QFileInfo::exists(line.mid(5))) << line.toStdString();
}

TEST_F(DesktopProgramTest, SnapshotOfTheRealProgram) {
  const QString areas = test::WriteAreas(folder, {{"A", 1, 500000, 3300000, 503750, 3303000}});
  const QString project = WriteProject(areas);
  const QString image = folder.file("main.png");
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The offscreen platform lets the program draw without a display, and the data folder of its own
  // keeps the run away from the user's settings.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), folder.file("data"));
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(TESSARO_PROGRAM_PATH),
                {project, QStringLiteral("--extent"), QStringLiteral("499000,3299000,505000,3304000"),
                 QStringLiteral("--snapshot"), image});
  // Waits up to two minutes; reading the exit code makes sense once the process has ended.
  ASSERT_TRUE(program.waitForFinished(120000));
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  const QImage shot(image);
  EXPECT_EQ(shot.size(), QSize(1280, 800));

  // A message in snapshot mode goes to stderr and the exit code is 1: nobody waits for a box.
  program.start(QStringLiteral(TESSARO_PROGRAM_PATH),
                {folder.file("old.mxd"), QStringLiteral("--snapshot"), folder.file("other.png")});
  // The same QProcess is started again after its first run has ended, and it keeps the environment
  // set above.
  ASSERT_TRUE(program.waitForFinished(120000));
  EXPECT_EQ(program.exitCode(), 1);
  EXPECT_TRUE(QString::fromUtf8(program.readAllStandardError()).contains(QStringLiteral("不能读取MXD文档")));
}

TEST(DesktopStart, WithoutADisplayTheProgramSaysSoAndEnds) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The platform variable goes as well, because a test run set to "offscreen" would otherwise hand
  // the program a working platform.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
  test::TempFolder folder;
  env.insert(QStringLiteral("XDG_DATA_HOME"), folder.file("data"));
  // Opening the window, with or without a project, needs a display and ends with 1. Printing the
  // version and taking a snapshot do not, and end with 0.
  const struct {
    QStringList arguments;
    int exitCode;
    const char* said;
  } cases[] = {
      {{}, 1, "没有可用的显示"},
      {{QStringLiteral("map.qgz")}, 1, "没有可用的显示"},
      {{QStringLiteral("--version")}, 0, "tessaro "},
      {{QStringLiteral("--snapshot"), folder.file("shot.png")}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TESSARO_PROGRAM_PATH), c.arguments);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), c.exitCode);
    // Both streams are joined, so the check does not depend on which one carries the text.
    const QString said = QString::fromUtf8(program.readAllStandardError() + program.readAllStandardOutput());
    EXPECT_TRUE(said.contains(QString::fromUtf8(c.said))) << said.toStdString();
  }
}

TEST(DesktopStart, QtsOwnDialogsSpeakChinese) {
  ASSERT_TRUE(InstallChineseTranslations());
  QFontDialog dialog;
  // A native dialog is drawn by the platform; Qt's own version has the button box searched for
  // below.
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  // button() returns null for a button the box does not have, so this is asserted before its text
  // is read.
  ASSERT_NE(buttons->button(QDialogButtonBox::Ok), nullptr);
  EXPECT_EQ(buttons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
  EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
}

}  // namespace
}  // namespace tessaro
