// The frame-tool dialog on real widgets: its defaults, the mode switch, the name template, the
// coordinate settings taken from a spatial reference or an input file, the frame job it collects and
// the checks of a run before anything is written.
#include <gtest/gtest.h>
#include <qgscoordinatereferencesystem.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "common/utError.h"
#include "frames/SheetFixtures.h"
#include "geodesy/utSheetIndex.h"
#include "geodesy/uttfhao.h"
#include "gis/utGeodatabase.h"
#include "gui/PasTkTool.h"
#include "gui/pascoverset.h"
#include "gui/utFontButton.h"
#include "gui/utKdFormState.h"
#include "gui/utRadioGroup.h"
#include "support/RecordingUserInterface.h"
#include "support/TestFiles.h"
#include "support/TestPostgres.h"

namespace tessaro {
namespace {

using test::RecordingUserInterface;

// Drives a real TFrmTkTool together with the TFrmset it collects from, both built anew for each
// test. The tests put values into the controls, call a handler such as OpenInputFile, edtMapNOExit
// or Button1Click, and then look at the controls, at the error raised, at the boxes recorded by ui
// and at the datasets read back from the output. Members are constructed in the order declared, so
// the folder and frameParameters exist before tool takes a path in the one and the address of the
// other. Errors reach a test in two ways: a direct call raises a TessaroError, while an error met
// during a key event ends up in ui.messages.
class PasTkToolTest : public ::testing::Test {
 protected:
  // QList::value gives an empty string for an index out of range, so a group with nothing chosen
  // fails the comparison instead of stopping the program.
  QString Selected(TRadioGroup* group) { return group->items().value(group->itemIndex()); }
  //! The message of the error \a action raises, empty when it raises none.
  QString ErrorOf(const std::function<void()>& action) {
    // Just TessaroError is turned into text; another exception type passes through and fails the
    // test. An error with an empty message would look the same as no error.
    try {
      action();
    } catch (const TessaroError& e) {
      return e.message();
    }
    return QString();
  }

  test::TempFolder folder;
  RecordingUserInterface ui;
  TFrmset frameParameters;
  // This has to stay the last member: it holds a pointer to frameParameters, and members are
  // destroyed in reverse order, so the dialog goes first.
  TFrmTkTool tool{&frameParameters, nullptr, folder.file("none.set")};
};

TEST_F(PasTkToolTest, FreshDefaultsAndTheModeSwitch) {
  EXPECT_EQ(tool.windowTitle(), QStringLiteral("Brevik"));
  EXPECT_EQ(tool.rgtype->itemIndex(), 1);
  // The default number and the default meridian agree: column 066 of E45 at 1:10,000 runs from 84
  // + 65 × 0.0625 = 88.0625° E, inside the 3-degree zone of 87° E (85.5° to 88.5°).
  EXPECT_EQ(tool.edtMapNO->text(), QStringLiteral("E45G095066"));
  EXPECT_EQ(tool.centerL->value(), 87);
  EXPECT_EQ(tool.centerL->singleStep(), 3);
  EXPECT_TRUE(tool.centerL->alignment() & Qt::AlignRight);
  EXPECT_EQ(tool.gb8054->items(), (QStringList{"西安80", "北京54", "CGCS2000"}));
  EXPECT_EQ(Selected(tool.gb8054), QStringLiteral("西安80"));
  EXPECT_EQ(tool.cbFdf->currentText(), QStringLiteral("3度分带法"));
  // An empty scale is a valid state; CollectFrameParameters turns it into a scale factor of 1.0.
  EXPECT_TRUE(tool.edtMapscale1->text().isEmpty());
  const struct {
    int mode;
    bool file, number;
  } modes[] = {{0, false, true}, {1, true, false}, {2, true, false}};
  for (const auto& m : modes) {
    tool.rgtype->setItemIndex(m.mode);
    // isHidden is asked rather than isVisible because the dialog is not shown here: a child of an
    // unshown window is invisible whatever the mode, while isHidden reports the explicit setting.
    EXPECT_EQ(!tool.gbFile->isHidden(), m.file) << m.mode;
    EXPECT_EQ(!tool.gbMapNO->isHidden(), m.number) << m.mode;
  }
}

// The new field replaces the text from the first "[" to the first "]". Without "[" the replaced
// part starts at the beginning, and without "]" it runs to the end, so "a[b" gives "a[N]", "a]b"
// gives "[N]b", and "abc" is replaced whole. A second pair of brackets stays.
TEST_F(PasTkToolTest, FieldIntoTemplate) {
  const struct {
    const char* before;
    const char* field;
    const char* after;
  } cases[] = {
      {"图[OLD]号", "NAME", "图[NAME]号"},
      {"", "NAME", "[NAME]"},
      {"abc", "NAME", "[NAME]"},
      {"a[b", "N", "a[N]"},
      {"a]b", "N", "[N]b"},
      {"[A][B]", "N", "[N][B]"},
  };
  for (const auto& c : cases) {
    tool.edtFileName->setText(QString::fromUtf8(c.before));
    tool.CbFieldChange(QString::fromUtf8(c.field));
    EXPECT_EQ(tool.edtFileName->text(), QString::fromUtf8(c.after)) << c.before;
  }
}

TEST_F(PasTkToolTest, NameTemplateField) {
  // The bracketed name is looked up among these entries, which is why "[OTHER]" is refused
  // although its brackets are well formed.
  tool.CbField->addItems({"NAME", "CODE"});
  const struct {
    const char* text;
    const char* field;
    const char* error;
  } cases[] = {
      {"", "", "文件名不能为空"},
      {"   ", "", "文件名不能为空"},
      {"图[NAME", "", "文件名格式不正确"},
      {"图NAME]", "", "文件名格式不正确"},
      {"图[name]", "name", ""},
      {"[CODE]号", "CODE", ""},
      {"[OTHER]", "", "文件名中，必须包括字段"},
  };
  for (const auto& c : cases) {
    tool.edtFileName->setText(QString::fromUtf8(c.text));
    QString field;
    // The result is assigned inside the lambda, so field stays empty when the call raises; the
    // error rows therefore expect an empty field. The lookup ignores letter case but returns the
    // name as the template spells it: "图[name]" gives "name", not "NAME".
    EXPECT_EQ(ErrorOf([&]() { field = tool.NameTemplateField(); }), QString::fromUtf8(c.error)) << c.text;
    EXPECT_EQ(field, QString::fromUtf8(c.field)) << c.text;
  }
}

TEST_F(PasTkToolTest, CoordinateSettingsFromASpatialReference) {
  // EPSG:2363 is Xian 1980 in 3-degree zone 39 with the zone number in the eastings, which gives
  // all five settings: plane, datum, zone number added, 3-degree zones and 39 × 3 = 117.
  tool.ApplyMapCoordSys(MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(2363)));
  EXPECT_EQ(Selected(tool.rgjw), QStringLiteral("平面(XY)坐标"));
  EXPECT_EQ(Selected(tool.gb8054), QStringLiteral("西安80"));
  EXPECT_EQ(Selected(tool.rgisband), QStringLiteral("2、加"));
  EXPECT_EQ(tool.cbFdf->currentText(), QStringLiteral("3度分带法"));
  EXPECT_EQ(tool.centerL->value(), 117);

  tool.ApplyMapCoordSys(MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(4214)));
  EXPECT_EQ(Selected(tool.rgjw), QStringLiteral("大地(经纬度)坐标"));
  EXPECT_EQ(Selected(tool.gb8054), QStringLiteral("北京54"));
  // A geographic system has no central meridian, so the 117 of the previous step stays. This check
  // depends on the order of the two calls.
  EXPECT_EQ(tool.centerL->value(), 117);

  // WGS 84 is framed in plane CGCS2000 after a transform.
  EXPECT_EQ(
      ErrorOf([&]() { tool.ApplyMapCoordSys(MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(4326))); }),
      QString());
  EXPECT_EQ(tool.rgjw->itemIndex(), 0);
  EXPECT_EQ(Selected(tool.gb8054), QStringLiteral("CGCS2000"));
  // An empty spatial reference is refused with its own message rather than being taken for some
  // default datum.
  EXPECT_EQ(ErrorOf([&]() { tool.ApplyMapCoordSys(SpatialReference()); }), QStringLiteral("没有定义坐标系统"));
}

TEST_F(PasTkToolTest, GeographicInputFileTakesTheMeridianOfItsZone) {
  // 1:10,000 sheets at 116° E in Xian 1980 degrees; centerL stands at the fresh 87.
  const QString shp =
      test::WriteSheetFile(folder.file("sheets.shp"), SheetsMeetingBox({116.0, 39.9, 116.1, 39.95}, 6), 4610);
  tool.OpenInputFile(shp);
  EXPECT_EQ(Selected(tool.rgjw), QStringLiteral("大地(经纬度)坐标"));
  // The box from 116.0° to 116.1° lies in the 3-degree zone from 115.5° to 118.5°, so 87 gives way
  // to 117.
  EXPECT_EQ(tool.centerL->value(), 117);
  // Qt::MatchFixedString ignores letter case unless told otherwise, so the check holds however the
  // field name is capitalised.
  EXPECT_TRUE(tool.CbField->findText(QStringLiteral("NAME"), Qt::MatchFixedString) >= 0);

  // A file inside the zone of centerL keeps it.
  tool.centerL->setValue(114);
  const QString near114 =
      test::WriteSheetFile(folder.file("near.shp"), SheetsMeetingBox({114.2, 39.9, 114.3, 39.95}, 6), 4610);
  tool.OpenInputFile(near114);
  EXPECT_EQ(tool.centerL->value(), 114);

  // Only the six characters of the fixed opening are compared; what follows them in the message is
  // left open.
  EXPECT_EQ(ErrorOf([&]() { tool.OpenInputFile(folder.file("missing.shp")); }).left(6), QStringLiteral("无法打开文件"));
}

TEST_F(PasTkToolTest, InputFileInAnotherSystemTakesTheZoneOfItsCentre) {
  // An area near 89° E, 43.8° N in UTM zone 45 (WGS 84): framed in CGCS2000, 3-degree zone of 90° E.
  const QString shp = test::WritePolygonFile(
      folder.file("utm.shp"), {{{660000, 4853000, 660000, 4854000, 661000, 4854000, 661000, 4853000, 660000, 4853000}}},
      32645);
  // Geographic coordinates are chosen beforehand so that the plane setting expected below can come
  // only from opening the file.
  tool.rgjw->setItemIndex(1);
  EXPECT_EQ(ErrorOf([&]() { tool.OpenInputFile(shp); }), QString());
  EXPECT_EQ(Selected(tool.rgjw), QStringLiteral("平面(XY)坐标"));
  EXPECT_EQ(Selected(tool.gb8054), QStringLiteral("CGCS2000"));
  // An easting of about 660,500 is some 160 km east of the 87° meridian of UTM zone 45, at this
  // latitude nearly 2 degrees, so the centre is near 89° E. That falls in the 3-degree zone from
  // 88.5° to 91.5°, hence 90 and not the 87 of the input.
  EXPECT_EQ(tool.centerL->value(), 90);
  EXPECT_TRUE(tool.CbField->findText(QStringLiteral("NAME"), Qt::MatchFixedString) >= 0);

  // Framed as a sheet in that zone: the dataset carries CGCS2000 3-degree zone 30 (EPSG:4539).
  tool.edtFileName->setText(QStringLiteral("[NAME]"));
  const QString out = folder.file("utm.gpkg");
  tool.edtoutFile->setText(out);
  EXPECT_EQ(ErrorOf([&]() { tool.Button1Click(); }), QString());
  // One notice of the datum step, then the end of the run.
  ASSERT_EQ(ui.messages.size(), 2) << ui.messages.join('\n').toStdString();
  EXPECT_EQ(ui.messages[0],
            QStringLiteral("输入数据是WGS 84坐标: 作为2000国家大地坐标系生成图廓 (两者之差在地图精度以内)"));
  EXPECT_TRUE(ui.messages[1].startsWith(QStringLiteral("完成")));
  const Workspace ws = OpenWorkspace(out);
  // The dataset name is "y" followed by the filled template; S0 is the NAME of the first polygon
  // in the test file.
  ASSERT_EQ(FrameDatasetNames(ws), QStringList{"yS0"});
  EXPECT_EQ(DatasetSpatialReferenceOf(ws, QStringLiteral("yS0"))->EpsgCode(), 4539);

  // The seven parameters are a control of the table: the job carries them and the settings file keeps them.
  tool.edtToWgs84->setText(QStringLiteral("1,2,3,0.1,0.2,0.3,4"));
  EXPECT_EQ(tool.CollectFrameParameters().Parameters.SevenParameters, QStringLiteral("1,2,3,0.1,0.2,0.3,4"));
  const QString settings = folder.file("seven.set");
  TKdAppSaveSet({&tool}, settings);
  // A second pair of windows is built after the save, so the value can reach it only through the
  // settings file.
  TFrmset otherParameters;
  TFrmTkTool restored(&otherParameters, nullptr, settings);
  EXPECT_EQ(restored.edtToWgs84->text(), QStringLiteral("1,2,3,0.1,0.2,0.3,4"));
}

TEST_F(PasTkToolTest, SheetNumberSetsTheMeridianWhenLeft) {
  tool.edtMapNO->setText(QStringLiteral("J50E001010"));
  tool.edtMapNOExit();
  // The sheet spans 116.25° to 116.5° E, so the meridian is 117 and differs from the fresh 87; an
  // exit handler that did nothing would be noticed.
  EXPECT_EQ(tool.centerL->value(), int(MapNoCentralMeridian(QStringLiteral("J50E001010"))));
  // 99 marks the state before the call: leaving an unreadable number raises nothing and keeps the
  // meridian, whereas an empty number is an error.
  tool.centerL->setValue(99);
  tool.edtMapNO->setText(QStringLiteral("X99"));
  tool.edtMapNOExit();
  EXPECT_EQ(tool.centerL->value(), 99);
  tool.edtMapNO->clear();
  EXPECT_EQ(ErrorOf([&]() { tool.edtMapNOExit(); }), QStringLiteral("图幅号不能空"));

  // Enter in the edit of the active dialog leaves it: one error box for an empty number.
  tool.rgtype->setItemIndex(0);
  tool.show();
  tool.activateWindow();
  // Keyboard focus is only given in an active window. Without this wait the Return key would test
  // nothing reliable, so the test stops here if activation fails.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&tool));
  tool.edtMapNO->setFocus();
  ui.messages.clear();
  QTest::keyClick(tool.edtMapNO, Qt::Key_Return);
  // Comparing the whole list also catches a second box, which would appear if Return and the loss
  // of focus both ran the check.
  EXPECT_EQ(ui.messages, QStringList{QStringLiteral("图幅号不能空")});
  tool.edtMapNO->setText(QStringLiteral("J50E001010"));
  // The meridian is moved away from 117 first, otherwise the result of the second Return could not
  // be told from the value already there.
  tool.centerL->setValue(75);
  QTest::keyClick(tool.edtMapNO, Qt::Key_Return);
  EXPECT_EQ(tool.centerL->value(), int(MapNoCentralMeridian(QStringLiteral("J50E001010"))));
}

TEST_F(PasTkToolTest, CollectsBothDialogsThroughTheTable) {
  TFrameJob fresh = tool.CollectFrameParameters();
  EXPECT_DOUBLE_EQ(fresh.Parameters.ScaleFactor, 1.0);
  EXPECT_EQ(fresh.Parameters.CreationMode, TCreationMode::BySheetFile);
  EXPECT_FALSE(fresh.Parameters.DiagramOn);
  EXPECT_EQ(fresh.Projection.CentralMeridian, 87);

  tool.edtMapscale1->setText(QStringLiteral("25000"));
  tool.gb8054->setItemIndex(2);
  tool.cbFdf->setCurrentIndex(1);
  tool.rgisband->setItemIndex(1);
  tool.rgjw->setItemIndex(1);
  frameParameters.seMain->setValue(200);
  frameParameters.edtmian->setText(QStringLiteral("某县图"));
  frameParameters.sewd->setValue(300);
  frameParameters.btnjionMap->setFontSpec(TFontSpec(QStringLiteral("宋体"), 14, true));
  const TFrameJob job = tool.CollectFrameParameters();
  // The factor is the scale denominator over 10,000: 25000 / 10000 = 2.5.
  EXPECT_DOUBLE_EQ(job.Parameters.ScaleFactor, 2.5);
  EXPECT_EQ(job.Projection.Datum, TDatum::CGCS2000);
  EXPECT_FALSE(job.Projection.ThreeDegreeZones);
  EXPECT_TRUE(job.Projection.AddZoneNumber);
  EXPECT_TRUE(job.Parameters.GeographicOutput);
  EXPECT_EQ(job.Parameters.MainTitleMargin, 200);
  EXPECT_EQ(job.Parameters.MainTitle, QStringLiteral("某县图"));
  // The spin box holds seconds of arc and the job holds degrees: 300 / 3600 is one twelfth of a
  // degree.
  EXPECT_DOUBLE_EQ(job.Parameters.GraticuleLatStep, 300.0 / 3600);
  EXPECT_EQ(job.Parameters.DiagramFont, TFontSpec(QStringLiteral("宋体"), 14, true));
  // Asking for zone numbers does not fill the prefix at this stage; with geographic output chosen,
  // the collected job leaves it empty.
  EXPECT_TRUE(job.Parameters.ZonePrefix.isEmpty());
}

TEST_F(PasTkToolTest, ScaleMenuAndKeys) {
  QAction* item = tool.PopupMenu1->findChild<QAction*>(QStringLiteral("N1251"));
  ASSERT_TRUE(item);
  item->trigger();
  EXPECT_EQ(tool.edtMapscale1->text(), QStringLiteral("25000"));
  tool.edtMapscale1->clear();
  // The edit takes digits and one decimal point. Of "1:2.5.0x" the colon, the second point and the
  // letter are dropped, leaving "12.50"; Return then adds nothing.
  QTest::keyClicks(tool.edtMapscale1, QStringLiteral("1:2.5.0x"));
  QTest::keyClick(tool.edtMapscale1, Qt::Key_Return);
  EXPECT_EQ(tool.edtMapscale1->text(), QStringLiteral("12.50"));
}

TEST_F(PasTkToolTest, RunChecksComeBeforeTheOutputIsTouched) {
  // Mode 0 with an empty number: the existing output stays and nothing is asked.
  const QString existing = folder.file("old.gpkg");
  {
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  tool.rgtype->setItemIndex(0);
  tool.edtMapNO->clear();
  tool.edtoutFile->setText(existing);
  EXPECT_EQ(ErrorOf([&]() { tool.Button1Click(); }), QStringLiteral("图幅号不能空"));
  EXPECT_TRUE(QFile::exists(existing));
  EXPECT_TRUE(ui.questions.isEmpty());
  // A malformed number: one box with its reason, before anything is asked.
  tool.edtMapNO->setText(QStringLiteral("J-50-5-(24)-cjunk"));
  const QString malformed = ErrorOf([&]() { tool.Button1Click(); });
  // The expected text comes from the sheet-number reader itself, so this ties the dialog to the
  // reader's reason without fixing its wording here.
  EXPECT_EQ(malformed, ReadSheetNumber(QStringLiteral("J-50-5-(24)-cjunk")).status.reason());
  EXPECT_FALSE(malformed.isEmpty());
  EXPECT_TRUE(ui.messages.isEmpty());
  EXPECT_TRUE(ui.questions.isEmpty());

  // An existing file: the question names a file; Cancel keeps it and runs nothing.
  tool.edtMapNO->setText(QStringLiteral("E45G095066"));
  // The list feeds the replies of the recorded questions in turn; false stands for Cancel.
  // Declining is an ordinary end of the run, so no error is raised.
  ui.answers = {false};
  EXPECT_EQ(ErrorOf([&]() { tool.Button1Click(); }), QString());
  EXPECT_EQ(ui.questions, QStringList{QStringLiteral("文件") + existing + QStringLiteral("已存在，是否删除")});
  EXPECT_TRUE(QFile::exists(existing));
  EXPECT_TRUE(ui.messages.isEmpty());

  // A geodatabase folder written in capitals is a folder.
  const QString gdb = folder.file("OUT.GDB");
  ASSERT_TRUE(QDir().mkpath(gdb));
  tool.edtoutFile->setText(gdb);
  ui.questions.clear();
  ui.answers = {false};
  tool.Button1Click();
  // The wording tells the two kinds of output apart: "目录" for a folder, "文件" for a file.
  EXPECT_EQ(ui.questions, QStringList{QStringLiteral("目录") + gdb + QStringLiteral("已存在，是否删除")});
  EXPECT_TRUE(QFileInfo(gdb).isDir());
  // A declined run must leave the start button usable for the next attempt.
  EXPECT_TRUE(tool.Button1->isEnabled());

  tool.edtoutFile->clear();
  EXPECT_EQ(ErrorOf([&]() { tool.Button1Click(); }), QStringLiteral("输出文件不能为空"));
  tool.rgtype->setItemIndex(2);
  tool.edtFileName->clear();
  // Both the output and the template are empty here and the template is named, so in mode 2 the
  // template is checked before the output.
  EXPECT_EQ(ErrorOf([&]() { tool.Button1Click(); }), QStringLiteral("文件名不能为空"));
}

TEST_F(PasTkToolTest, SheetsAreAddedToADatabaseWithoutAQuestion) {
  test::TestPostgres& server = test::TestPostgres::Shared();
  TESSARO_REQUIRE_POSTGRES(server);
  tool.rgtype->setItemIndex(0);
  tool.edtoutFile->setText(server.Connection(QStringLiteral("tool")));
  // The later sheet number is written first, while the names are expected in ascending order
  // below, so the listing does not follow the order of writing.
  for (const QString& sheet : {QStringLiteral("E45G095066"), QStringLiteral("E45G095065")}) {
    SCOPED_TRACE(sheet.toStdString());
    tool.edtMapNO->setText(sheet);
    ui.messages.clear();
    EXPECT_EQ(ErrorOf([&]() { tool.Button1Click(); }).toStdString(), "");
    EXPECT_TRUE(ui.questions.isEmpty());
    ASSERT_FALSE(ui.messages.isEmpty());
    EXPECT_TRUE(ui.messages.back().startsWith(QStringLiteral("完成"))) << ui.messages.join('\n').toStdString();
  }
  const Workspace ws = OpenWorkspace(tool.edtoutFile->text());
  // The layout group was left at its first entry, yet the database is stored as a series; the
  // choice in rgLayout does not decide it here.
  EXPECT_EQ(ws->Layout(), TOutputLayout::Series);
  EXPECT_EQ(FrameDatasetNames(ws), QStringList({"yE45G095065", "yE45G095066"}));
  // A sheet the database holds already: the run names it and adds nothing.
  const QString again = ErrorOf([&]() { tool.Button1Click(); });
  EXPECT_TRUE(again.contains(QStringLiteral("E45G095065"))) << again.toStdString();
  EXPECT_EQ(FrameDatasetNames(OpenWorkspace(tool.edtoutFile->text())).size(), 2);
}

// The window path of the field table: values the windows can hold but no field takes are refused by
// the run's check, named with their value and range, before the output is asked about.
TEST_F(PasTkToolTest, WindowValuesOutsideTheirFieldsRangeAreRefusedBeforeTheOutput) {
  const QString existing = folder.file("kept.gpkg");
  {
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  tool.rgtype->setItemIndex(0);
  tool.edtoutFile->setText(existing);
  // Each row pairs a change with its undoing because all rows share one frameParameters window; a
  // bad value left behind would be reported in place of the next one. The two text rows go exactly
  // one character over their limits, 201 against 200 and 1001 against 1000.
  const struct {
    const char* name;
    std::function<void()> set;
    std::function<void()> reset;
    QString error;
  } cases[] = {
      {"title margin of 10 m", [&] { frameParameters.seMain->setValue(100000); },
       [&] { frameParameters.seMain->setValue(180); },
       "参数MainTitleMargin=100000超出范围：应在0到10000（0.1毫米）之间"},
      {"diagram of negative height", [&] { frameParameters.SeH->setValue(-50); },
       [&] { frameParameters.SeH->setValue(70); }, "参数DiagramHeight=-50超出范围：应在0到200（0.1毫米）之间"},
      {"title of 201 characters", [&] { frameParameters.edtmian->setText(QString(201, QChar(0x56FE))); },
       [&] { frameParameters.edtmian->setText("某图"); }, "参数MainTitle的长度201超出范围：最多200个字符"},
      {"lower-left note of 1001 characters", [&] { frameParameters.molb->setPlainText(QString(1001, QChar(0x56FE))); },
       [&] { frameParameters.molb->setPlainText("注"); }, "参数LowerLeftText的长度1001超出范围：最多1000个字符"},
      {"font of 2000 points", [&] { frameParameters.btntlitle1->setFontSpec(TFontSpec("宋体", 2000)); },
       [&] { frameParameters.btntlitle1->setFontSpec(TFontSpec("宋体", 50)); },
       "参数MainTitleFont的字号2000超出范围：应在1到1000磅之间"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    ui.questions.clear();
    EXPECT_EQ(ErrorOf([&]() { tool.Button1Click(); }), c.error);
    EXPECT_TRUE(ui.questions.isEmpty());
    // The size is still the single byte written above, so the refused run neither replaced nor
    // extended the file.
    EXPECT_EQ(QFileInfo(existing).size(), 1);
    c.reset();
  }
}

// The frame tool runs through the frame run: an output it replaces stays until a complete run was
// read back; a cancel says "已取消" and what was kept, never "完成".
TEST_F(PasTkToolTest, ReplacesAnOutputOnlyAfterACompleteRunAndSaysWhatACancelKept) {
  constexpr int kPlaneEpsg = 2374;  // the fresh installation's system
  // Four corners of a rectangle 6000 m wide and 4600 m high, starting at the lower left and given
  // without repeating the first point.
  const auto quad = [](double x) {
    return std::vector<double>{x, 3000000, x, 3004600, x + 6000, 3004600, x + 6000, 3000000};
  };
  // A fifth corner stands in the middle of the top edge, 100 m above it. This outline has the
  // wrong number of nodes for a sheet and makes the run fail.
  const std::vector<double> six = {520000, 3000000, 520000, 3004600, 523000, 3004700, 526000, 3004600, 526000, 3000000};
  const QString good =
      test::WritePolygonFile(folder.file("good.shp"), {{quad(500000)}, {quad(510000)}, {quad(530000)}}, kPlaneEpsg);
  // The drawable sheet comes first so that one dataset, yS0, is finished before the failure and
  // has to be named in the message.
  const QString mixed = test::WritePolygonFile(folder.file("mixed.shp"), {{quad(500000)}, {six}}, kPlaneEpsg);
  const QString out = folder.file("sheets.gpkg");
  // Each run sets the consent and clears the messages again, since replies and boxes of an earlier
  // run would otherwise carry over into the checks.
  const auto run = [&](const QString& input) {
    tool.rgtype->setItemIndex(1);
    tool.OpenInputFile(input);
    tool.edtFileName->setText("[NAME]");
    tool.edtoutFile->setText(out);
    ui.answers = {true};
    ui.messages.clear();
    return ErrorOf([&]() { tool.Button1Click(); });
  };
  ASSERT_EQ(run(good), QString());
  // StoredBases lists the names without the leading "y" that the dataset names carry.
  ASSERT_EQ(test::StoredBases(out), (QStringList{"S0", "S1", "S2"}));
  EXPECT_TRUE(ui.messages.last().startsWith(QStringLiteral("完成，用时")));

  // A sheet that cannot be drawn fails the run: the operator agreed to replace, but the old output stays.
  const QString failure = run(mixed);
  EXPECT_TRUE(failure.startsWith(QStringLiteral("对象节点个数错误"))) << failure.toStdString();
  EXPECT_TRUE(
      failure.endsWith(QStringLiteral("运行失败，输出%1未改变；失败前已完成的1个数据集（未写入输出）：yS0").arg(out)))
      << failure.toStdString();
  EXPECT_EQ(test::StoredBases(out), (QStringList{"S0", "S1", "S2"}));

  // Cancelled after the first sheet of a run that replaces: the old output stays, and is named.
  ui.cancelAfterStep = true;
  EXPECT_EQ(run(good), QString());
  ASSERT_FALSE(ui.messages.isEmpty());
  EXPECT_TRUE(ui.messages.last().startsWith(QStringLiteral("已取消，用时"))) << ui.messages.last().toStdString();
  EXPECT_TRUE(ui.messages.last().endsWith(QStringLiteral("输出%1未改变").arg(out))) << ui.messages.last().toStdString();
  // No box may contain the word at all, so a cancelled replacement cannot be mistaken for a
  // finished one.
  EXPECT_TRUE(ui.messages.filter(QStringLiteral("完成")).isEmpty());
  EXPECT_EQ(test::StoredBases(out), (QStringList{"S0", "S1", "S2"}));

  // Cancelled into a new output: the finished sheet is kept, as the batch tool keeps it.
  ASSERT_TRUE(QFile::remove(out));
  EXPECT_EQ(run(good), QString());
  EXPECT_TRUE(ui.messages.last().endsWith(QStringLiteral("取消前完成的1个数据集已完整写入%1").arg(out)))
      << ui.messages.last().toStdString();
  // One of the three sheets in the input was complete when the cancel took effect, and just that
  // one is stored.
  EXPECT_EQ(test::StoredBases(out), QStringList{"S0"});
}

TEST_F(PasTkToolTest, OutputLayoutIsChosenAndKept) {
  EXPECT_EQ(tool.rgLayout->itemIndex(), 0);
  tool.rgtype->setItemIndex(0);
  tool.rgLayout->setItemIndex(1);
  // The same choice is run against a GeoPackage and a file geodatabase, and both must report the
  // series layout when opened again.
  for (const char* name : {"series.gpkg", "series.gdb"}) {
    SCOPED_TRACE(name);
    const QString out = folder.file(name);
    tool.edtoutFile->setText(out);
    EXPECT_EQ(ErrorOf([&]() { tool.Button1Click(); }), QString());
    const Workspace ws = OpenWorkspace(out);
    EXPECT_EQ(ws->Layout(), TOutputLayout::Series);
    EXPECT_EQ(FrameDatasetNames(ws), QStringList{"yE45G095066"});
  }

  const QString settings = folder.file("tool.set");
  TKdAppSaveSet({&tool}, settings);
  TFrmset otherParameters;
  TFrmTkTool restored(&otherParameters, nullptr, settings);
  EXPECT_EQ(restored.rgLayout->itemIndex(), 1);
}

TEST_F(PasTkToolTest, SheetOfThePlaneGridByItsKilometreNumber) {
  EXPECT_EQ(tool.rgSheetGrid->itemIndex(), 0);
  tool.rgtype->setItemIndex(0);
  tool.rgSheetGrid->setItemIndex(1);
  tool.edtMapscale1->setText(QStringLiteral("1000"));
  tool.gb8054->setItemIndex(2);
  tool.rgisband->setItemIndex(1);
  tool.cbFdf->setCurrentIndex(0);
  tool.rgjw->setItemIndex(0);
  // The zone before y gives the meridian of the system.
  tool.edtMapNO->setText(QStringLiteral("3300.0-39500.0"));
  tool.edtMapNOExit();
  EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
  // The leading two digits of 39500.0 are the zone: 39 × 3 = 117, replacing the fresh 87.
  EXPECT_EQ(tool.centerL->value(), 117);

  const QString out = folder.file("grid.gpkg");
  tool.edtoutFile->setText(out);
  EXPECT_EQ(ErrorOf([&]() { tool.Button1Click(); }), QString());
  // Points and hyphens of the number become underscores in the dataset name, while the text drawn
  // on the sheet keeps the number as typed.
  EXPECT_EQ(FrameDatasetNames(OpenWorkspace(out)), QStringList{"y3300_0_39500_0"});
  const test::TStoredSheet stored = test::ReadStoredSheet(out, "3300_0_39500_0");
  // EPSG:4527 is CGCS2000 in 3-degree zone 39 with the zone number in the eastings, matching the
  // four settings made above.
  EXPECT_EQ(stored.epsg, 4527);
  EXPECT_TRUE(stored.Find("3300.0-39500.0"));

  // A number off the grid or a scale without grid sheets is said before the output is touched.
  ui.messages.clear();
  tool.edtMapNO->setText(QStringLiteral("3300.2-39500.0"));
  tool.edtMapNOExit();
  // Leaving the edit reports an off-grid number in a box and returns normally; the run below
  // raises an error for the same number.
  ASSERT_EQ(ui.messages.size(), 1);
  EXPECT_TRUE(ui.messages.front().contains("3300.2-39500.0")) << ui.messages.front().toStdString();
  EXPECT_TRUE(ErrorOf([&]() { tool.Button1Click(); }).contains(QStringLiteral("格网")));
  tool.edtMapNO->setText(QStringLiteral("3300-39500-IV"));
  tool.edtMapscale1->setText(QStringLiteral("10000"));
  EXPECT_TRUE(ErrorOf([&]() { tool.Button1Click(); }).contains(QStringLiteral("比例尺只能是")));
  // After both refusals the first sheet is still the only dataset in the file.
  EXPECT_EQ(FrameDatasetNames(OpenWorkspace(out)), QStringList{"y3300_0_39500_0"});
  // A basic-sheet number of the scale names a square sheet too.
  tool.edtMapscale1->setText(QStringLiteral("2000"));
  ui.answers = {true};
  EXPECT_EQ(ErrorOf([&]() { tool.Button1Click(); }), QString());
  // The operator agreed to replace the file, so the earlier sheet is gone and the new one stands
  // alone, unlike the database output, which gains sheets.
  EXPECT_EQ(FrameDatasetNames(OpenWorkspace(out)), QStringList{"y3300_39500_IV"});

  const QString settings = folder.file("tool.set");
  TKdAppSaveSet({&tool}, settings);
  TFrmset otherParameters;
  TFrmTkTool restored(&otherParameters, nullptr, settings);
  EXPECT_EQ(restored.rgSheetGrid->itemIndex(), 1);
}

TEST_F(PasTkToolTest, SettingsMakesThreeGroupsReadOnly) {
  // btndownClick shows the window modally and would not return by itself. The timer is queued
  // first and fires inside the modal event loop, where it closes the window.
  QTimer::singleShot(0, &frameParameters, &QDialog::reject);
  tool.btndownClick();
  EXPECT_TRUE(frameParameters.morb->isReadOnly());
  EXPECT_TRUE(frameParameters.edtleft->isReadOnly());
  EXPECT_TRUE(frameParameters.molb->isReadOnly());
  EXPECT_TRUE(frameParameters.selb->isReadOnly());
  // One edit outside the locked ones is checked as well, so that locking the whole window would
  // fail.
  EXPECT_FALSE(frameParameters.edtru->isReadOnly());
}

}  // namespace
}  // namespace tessaro
