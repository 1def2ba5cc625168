// The frame-parameters dialog on real widgets: its defaults come from the frame-control table, the
// visibility rules follow every change (also a restore), the page-change checks hold the operator on a
// page with a wrong value.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

#include "gui/pascoverset.h"
#include "gui/utFontButton.h"
#include "gui/utFrameControlWidgets.h"
#include "gui/utKdFormState.h"
#include "gui/utRadioGroup.h"
#include "support/RecordingUserInterface.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

using test::RecordingUserInterface;

// Compares the dialog with the table in both directions of use: each TFrmset row must have a
// control, and the value read back from that control must equal the default of a fresh
// TFrameControlValues.
TEST(TFrmset, HoldsEveryControlOfTheTableWithItsFreshValue) {
  TFrmset dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("参数设置(距离单位为0.1毫米)"));
  QStringList pages;
  for (int i = 0; i < dialog.PageControl1->count(); ++i) pages << dialog.PageControl1->tabText(i);
  // The order fixes the page numbers used further down: 3 is the grid page, 4 the page with the
  // field name, 5 the scale bar page.
  EXPECT_EQ(pages.join(','), QStringLiteral("基本信息,四周标注,图廓信息,网格信息,接合图表信息,比例尺条"));
  EXPECT_EQ(dialog.PageControl1->currentIndex(), 0);

  const TFrameControlValues fresh;
  TFrameControlValues read;
  for (const TControlField& e : FrameControlTable()) {
    if (e.window != QLatin1String("TFrmset")) continue;
    EXPECT_TRUE(FindControl(&dialog, e.control)) << e.control.toStdString();
    // Overwrites the defaults first. Without this, a control that ReadControlValues skipped would
    // still hold its default in read, and the comparison below would pass wrongly.
    if (e.kind != TControlKind::Font) read.SetValue(e.control, QStringLiteral("changed"));
  }
  ReadControlValues(&dialog, read);
  for (const TControlField& e : FrameControlTable()) {
    if (e.window != QLatin1String("TFrmset")) continue;
    if (e.kind == TControlKind::Font) {
      EXPECT_EQ(read.Font(e.control), fresh.Font(e.control)) << e.control.toStdString();
      EXPECT_EQ(FindControl(&dialog, e.control)->property("tag").toInt(), 89);
    } else {
      EXPECT_EQ(read.Value(e.control), fresh.Value(e.control)) << e.control.toStdString();
    }
  }
  EXPECT_EQ(dialog.edtMapscale->text(), QStringLiteral("10000"));
  EXPECT_EQ(dialog.seForenum->value(), 2);
  EXPECT_EQ(dialog.seafternum->value(), 2);
}

TEST(TFrmset, RangesAndRightAlignedNumbers) {
  TFrmset dialog;
  const struct {
    QSpinBox* spin;
    int minimum, maximum;
  } ranges[] = {
      {dialog.SeX, -200, 200},
      {dialog.SeY, 0, 300},
      {dialog.SEW, 0, 300},
      {dialog.SeH, -100, 200},
      {dialog.seScaleBarlen, 0, 10000},
      {dialog.sescalebarkd, 0, 100},
      {dialog.seScaleBarHeight, 0, 1000},
  };
  for (const auto& r : ranges) {
    EXPECT_EQ(r.spin->minimum(), r.minimum) << r.spin->objectName().toStdString();
    EXPECT_EQ(r.spin->maximum(), r.maximum) << r.spin->objectName().toStdString();
  }
  // Only a minimum span is required here: the range must include -10000 to 100000 but may be
  // wider.
  EXPECT_LE(dialog.seMain->minimum(), -10000);
  EXPECT_GE(dialog.seMain->maximum(), 100000);
  // Goes through all spin boxes of the dialog, so a newly added one must be right-aligned too or
  // be listed among the four digit counts.
  for (QSpinBox* spin : dialog.findChildren<QSpinBox*>()) {
    const bool digitCount = spin == dialog.seForenum || spin == dialog.seafternum || spin == dialog.seannforenum ||
                            spin == dialog.seannafternum;
    EXPECT_EQ(bool(spin->alignment() & Qt::AlignRight), !digitCount) << spin->objectName().toStdString();
  }
}

// Uses isHidden instead of isVisible because the dialog itself is not shown. isVisible would be
// false for all its children, whatever the rules had decided.
TEST(TFrmset, VisibilityFollowsTheChoices) {
  TFrmset d;
  // Design state: kilometre grid, D°M′S″, interval 1000, corner labels on.
  EXPECT_TRUE(d.gbGraticule->isHidden());
  EXPECT_TRUE(d.pnlCross->isHidden());
  EXPECT_TRUE(d.gbGridDigits->isHidden());
  EXPECT_TRUE(d.gbCornerDigits->isHidden());
  EXPECT_FALSE(d.btn4j->isHidden());
  EXPECT_FALSE(d.rgwdalignmode->isHidden());

  const struct {
    int grid;
    bool graticule, fonts, km, cross;
  } grids[] = {{0, false, false, false, false},
               {1, false, true, true, false},
               {2, false, true, true, true},
               {3, true, true, false, false}};
  // The same dialog runs through the choices in turn, so each step must also hide what the one
  // before had shown: going from 2 to 3 hides pnlKm and pnlCross and shows gbGraticule.
  for (const auto& g : grids) {
    d.rgGrid->setItemIndex(g.grid);
    EXPECT_EQ(!d.gbGraticule->isHidden(), g.graticule) << g.grid;
    EXPECT_EQ(!d.gbGridFonts->isHidden(), g.fonts) << g.grid;
    EXPECT_EQ(!d.pnlKm->isHidden(), g.km) << g.grid;
    EXPECT_EQ(!d.pnlCross->isHidden(), g.cross) << g.grid;
  }
  // Choice 0 shows the alignment group, 2 shows the digits group, and 1 shows neither.
  const struct {
    int mode;
    bool align, digits;
  } labels[] = {{0, true, false}, {1, false, false}, {2, false, true}};
  for (const auto& l : labels) {
    d.rgdmsmode->setItemIndex(l.mode);
    EXPECT_EQ(!d.rgwdalignmode->isHidden(), l.align) << l.mode;
    EXPECT_EQ(!d.gbCornerDigits->isHidden(), l.digits) << l.mode;
  }
  // With 500 the digits group replaces rgHor and rgver; going back to 1000 reverses this, so the
  // rule must work both ways.
  d.Seinterval->setValue(500);
  EXPECT_TRUE(d.rgHor->isHidden());
  EXPECT_TRUE(d.rgver->isHidden());
  EXPECT_FALSE(d.gbGridDigits->isHidden());
  d.Seinterval->setValue(1000);
  EXPECT_FALSE(d.rgHor->isHidden());
  EXPECT_TRUE(d.gbGridDigits->isHidden());
  d.Rg4JAnn->setItemIndex(0);
  EXPECT_TRUE(d.btn4j->isHidden());
}

TEST(TFrmset, VisibilityFollowsARestore) {
  test::TempFolder folder;
  const QString path = folder.file("t.set");
  {
    TFrmset saved;
    // These four choices differ from the design state. Each expectation below is therefore the
    // opposite of what a new dialog shows, and a restore that set values without applying the
    // visibility rules would fail.
    saved.rgGrid->setItemIndex(3);
    saved.rgdmsmode->setItemIndex(2);
    saved.Seinterval->setValue(200);
    saved.Rg4JAnn->setItemIndex(0);
    TKdAppSaveSet save({&saved}, path);
  }
  TFrmset restored;
  // The block above has ended, so the saver and the saved dialog are gone and the state can come
  // only from the file.
  TKdAppGetSet load({&restored}, path);
  EXPECT_FALSE(restored.gbGraticule->isHidden());
  EXPECT_TRUE(restored.pnlKm->isHidden());
  EXPECT_FALSE(restored.gbCornerDigits->isHidden());
  EXPECT_TRUE(restored.rgwdalignmode->isHidden());
  EXPECT_FALSE(restored.gbGridDigits->isHidden());
  EXPECT_TRUE(restored.btn4j->isHidden());
}

TEST(TFrmset, LeavingTheGridPageChecksTheCrosshairArm) {
  constexpr int kGridPage = 3;
  // The arm may be as long as the interval but not longer: 1000 against 1000 leaves the page, 1001
  // is held. The check counts only for grid choice 2, so 5000 passes with choices 1 and 3.
  const struct {
    int grid, arm, interval;
    bool leaves;
  } cases[] = {
      {2, 1000, 1000, true},
      {2, 1001, 1000, false},
      {1, 5000, 1000, true},  // the arm is not shown with a kilometre grid
      {3, 5000, 1000, true},
  };
  for (const auto& c : cases) {
    // Declared before the dialog, so it outlives it and records the message instead of a box
    // waiting for an answer.
    RecordingUserInterface ui;
    TFrmset d;
    d.ChangePage(kGridPage);
    d.rgGrid->setItemIndex(c.grid);
    d.SeLineLength->setValue(c.arm);
    d.Seinterval->setValue(c.interval);
    // ChangePage returns whether the page was left. When it returns false, the grid page must
    // still be current and exactly one message recorded.
    EXPECT_EQ(d.ChangePage(0), c.leaves) << c.grid << " " << c.arm;
    EXPECT_EQ(d.PageControl1->currentIndex(), c.leaves ? 0 : kGridPage);
    EXPECT_EQ(ui.messages, c.leaves ? QStringList() : QStringList{QStringLiteral("十字丝的长度，不能大于间隔")});
  }
}

//! Notes the page the dialog shows when a message comes.
class TPageAtMessage final : public TUserInterface {
 public:
  // Registers itself as the program's user interface for its lifetime. The destructor sets null
  // and does not bring back an earlier one, so these objects must not be nested. Only a reference
  // to the tab widget is kept, so the dialog must outlive this object.
  explicit TPageAtMessage(const QTabWidget& pages) : mPages(pages) { SetUserInterface(this); }
  ~TPageAtMessage() override { SetUserInterface(nullptr); }
  void ShowMessage(const QString&, const QString&, MessageIcon) override { pagesShown << mPages.currentIndex(); }
  bool AskOkCancel(const QString&, const QString&) override { return false; }
  void StartProgress(int, const QString&, bool) override {}
  bool StepProgress(int) override { return false; }
  void EndProgress() override {}
  QList<int> pagesShown;

 private:
  const QTabWidget& mPages;
};

TEST(TFrmset, AFailedCheckIsSaidOnThePageItChecks) {
  constexpr int kGridPage = 3;
  TFrmset d;
  d.ChangePage(kGridPage);
  d.rgGrid->setItemIndex(2);
  d.SeLineLength->setValue(1001);
  d.Seinterval->setValue(1000);
  TPageAtMessage ui(*d.PageControl1);
  // Switches through the tab bar, as an operator's click does, and not through ChangePage. The
  // message must come while page 3 is showing; a recorded 1 would mean that the operator reads it
  // on the page being entered.
  d.PageControl1->tabBar()->setCurrentIndex(1);
  EXPECT_EQ(ui.pagesShown, QList<int>{kGridPage});
  EXPECT_EQ(d.PageControl1->currentIndex(), kGridPage);
  // An arm of 1000 equals the interval and passes, so the switch succeeds and the number of
  // messages stays at 1.
  d.SeLineLength->setValue(1000);
  d.PageControl1->tabBar()->setCurrentIndex(1);
  EXPECT_EQ(d.PageControl1->currentIndex(), 1);
  EXPECT_EQ(ui.pagesShown.size(), 1);
}

TEST(TFrmset, LeavingTheDiagramPageTakesTheBracketsOffTheField) {
  constexpr int kDiagramPage = 4;
  // The result for "a[NAME]b]" is "aNAMEb]": one opening and one closing bracket go, and the last
  // "]" stays. A lone "]" as in "NAME]" neither changes the text nor holds the page.
  const struct {
    const char* field;
    const char* after;
    bool leaves;
  } cases[] = {
      {"[NAME]", "NAME", false},
      {"a[NAME]b]", "aNAMEb]", false},
      {"NAME]", "NAME]", true},
      {"", "", true},
  };
  for (const auto& c : cases) {
    RecordingUserInterface ui;
    TFrmset d;
    d.ChangePage(kDiagramPage);
    d.edtField->setText(QString::fromUtf8(c.field));
    EXPECT_EQ(d.ChangePage(5), c.leaves) << c.field;
    EXPECT_EQ(d.edtField->text(), QString::fromUtf8(c.after));
    if (!c.leaves) {
      EXPECT_EQ(ui.messages, QStringList{QStringLiteral("这里是字段名,不支持嵌套,自动更新了")});
      // The correction has removed the opening bracket, so the same page change now succeeds, even
      // for "aNAMEb]" with its remaining "]".
      EXPECT_TRUE(d.ChangePage(5)) << "second attempt " << c.field;
    }
  }
}

}  // namespace
}  // namespace tessaro
