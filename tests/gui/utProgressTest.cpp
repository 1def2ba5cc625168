// The progress window driven as a generator drives it, with the stop question answered by a script.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "gui/utProgress.h"
#include "support/RecordingUserInterface.h"

namespace tessaro {
namespace {

// Drives the progress functions, which work on one current window shared by the whole program.
// Tests must therefore not leave a window behind for the next one.
class ProgressTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends a test early, so an open window is closed in that case too.
  void TearDown() override { EndProgress(); }

  //! Clicks "取消" from inside the next step's event processing.
  void ClickCancelDuringNextStep() {
    // Needs an open window that was started with cancelling allowed; otherwise there is no button
    // to click.
    QPushButton* button = CurrentProgress()->cancelButton();
    // A timer of 0 fires when events are next processed, which happens inside the following
    // StepProgress. With the button as context object, Qt drops the call if the button is
    // destroyed first.
    QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
  }

  test::RecordingUserInterface ui;
};

TEST_F(ProgressTest, TenStepsShowTenthsAndCloseAfterTheLast) {
  StartProgress(10, QStringLiteral("正在生成图廓"), true);
  TMyProgress* window = CurrentProgress();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->isVisible());  // shown at the first step
  EXPECT_EQ(window->windowTitle(), QStringLiteral("正在生成图廓"));
  EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(window->size(), QSize(326, 96));
  EXPECT_EQ(window->cancelButton()->text(), QStringLiteral("取消"));

  // Values are collected through the signal because the window closes in the last step, and the
  // final 100 could not be read from the bar afterwards.
  std::vector<int> shown;
  QObject::connect(window->bar(), &QProgressBar::valueChanged, [&shown](int v) { shown.push_back(v); });
  for (int step = 1; step <= 10; ++step) {
    EXPECT_FALSE(StepProgress(1)) << "step " << step;
    // After step 10 the pointer must not be used any more, so the window is looked at only up to
    // step 9. The ASSERT also leaves the test before an early close could make the pointer stale.
    if (step < 10) {
      ASSERT_EQ(CurrentProgress(), window) << "closed early at step " << step;
      EXPECT_TRUE(window->isVisible());
      EXPECT_EQ(window->bar()->text(), QStringLiteral("%1%").arg(step * 10));
    }
  }
  EXPECT_EQ(shown, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  EXPECT_EQ(CurrentProgress(), nullptr);
  EndProgress();  // the generator's own call then does nothing
  EXPECT_EQ(CurrentProgress(), nullptr);
  EXPECT_FALSE(StepProgress(1));  // steps after the close only report the flag
}

TEST_F(ProgressTest, TotalZeroCountsAsOne) {
  // A total of 0 is treated as 1, so a single step gives 1 / 1 = 100 percent and closes the
  // window. Passing false as the last argument leaves out the cancel button.
  StartProgress(0, QStringLiteral("t"), false);
  TMyProgress* window = CurrentProgress();
  EXPECT_EQ(window->cancelButton(), nullptr);
  int last = -1;
  QObject::connect(window->bar(), &QProgressBar::valueChanged, [&last](int v) { last = v; });
  EXPECT_FALSE(StepProgress(1));
  EXPECT_EQ(last, 100);
  EXPECT_EQ(CurrentProgress(), nullptr);
}

TEST_F(ProgressTest, StepOfFiveAddsFive) {
  StartProgress(20, QStringLiteral("t"), true);
  StepProgress(5);
  // The position counts units of work while the bar shows percent: 5 of 20 is 25, and 10 of 20 is
  // 50.
  EXPECT_EQ(CurrentProgress()->position(), 5);
  EXPECT_EQ(CurrentProgress()->bar()->value(), 25);
  StepProgress(5);
  EXPECT_EQ(CurrentProgress()->position(), 10);
  EXPECT_EQ(CurrentProgress()->bar()->value(), 50);
}

TEST_F(ProgressTest, ConfirmedCancelDuringStepThreeStopsAtStepFour) {
  // Answers for the coming questions: true confirms the stop, false declines it.
  ui.answers = {true};
  StartProgress(10, QStringLiteral("正在生成图廓"), true);
  int sheets = 0;
  bool stopped = false;
  for (int sheet = 1; sheet <= 10 && !stopped; ++sheet) {
    ++sheets;
    if (sheet == 3) ClickCancelDuringNextStep();
    // The step returns the flag as it was on entry and processes events after that. The click in
    // step 3 sets the flag too late for its own result, so step 4 is the first to return true and
    // the loop ends with four sheets.
    stopped = StepProgress(1);
    if (sheet == 3) {
      EXPECT_FALSE(stopped) << "the flag of step 3 is the one at its start";
      EXPECT_TRUE(ProgressCancelled());
      ASSERT_NE(CurrentProgress(), nullptr);
    }
  }
  EXPECT_EQ(sheets, 4);
  EXPECT_EQ(CurrentProgress(), nullptr);
  EXPECT_EQ(ui.questions, QStringList{QStringLiteral("你确定终止吗")});

  StartProgress(3, QStringLiteral("t"), true);  // a new window clears the flag
  EXPECT_FALSE(ProgressCancelled());
  EXPECT_FALSE(StepProgress(1));
}

TEST_F(ProgressTest, DeclinedCancelGoesOnAndStaysInFront) {
  ui.answers = {false};
  StartProgress(5, QStringLiteral("t"), true);
  StepProgress(1);
  ClickCancelDuringNextStep();
  EXPECT_FALSE(StepProgress(1));
  EXPECT_EQ(ui.questions.size(), 1);
  // Declining must leave the window open, visible and on top of the others. Two of five steps are
  // done here, so steps 3 to 5 finish the run and close it.
  TMyProgress* window = CurrentProgress();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(window->isVisible());
  for (int step = 3; step <= 5; ++step) EXPECT_FALSE(StepProgress(1));
  EXPECT_EQ(CurrentProgress(), nullptr);
}

TEST_F(ProgressTest, OperatorCannotCloseTheWindow) {
  StartProgress(3, QStringLiteral("t"), true);
  StepProgress(1);
  // close() goes through the window's close event, the same way as a close request by the
  // operator.
  CurrentProgress()->close();
  ASSERT_NE(CurrentProgress(), nullptr);
  EXPECT_TRUE(CurrentProgress()->isVisible());
}

TEST_F(ProgressTest, StartClosesAnOpenWindow) {
  StartProgress(3, QStringLiteral("first"), true);
  // A QPointer turns null when its object is destroyed. This shows that the second start deletes
  // the first window at once and does not merely hide it.
  QPointer<TMyProgress> first = CurrentProgress();
  StartProgress(3, QStringLiteral("second"), true);
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(CurrentProgress()->windowTitle(), QStringLiteral("second"));
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

TEST_F(ProgressTest, RunOfAModalDialogCanStillBeCancelled) {
  QDialog frameTool;
  frameTool.setModal(true);
  // show() makes the dialog the active modal widget without blocking the test, as exec() would.
  frameTool.show();
  ASSERT_EQ(QApplication::activeModalWidget(), &frameTool);
  StartProgress(4, QStringLiteral("正在生成图廓"), true);
  // A modal dialog blocks input to other windows but not to its own children. The progress window
  // must therefore be a child of the dialog for its cancel button to work, while remaining a
  // window of its own.
  EXPECT_EQ(CurrentProgress()->parentWidget(), &frameTool);
  EXPECT_TRUE(CurrentProgress()->isWindow());
  ui.answers = {true};
  ClickCancelDuringNextStep();
  EXPECT_FALSE(StepProgress(1));
  // The click fell into the first step, so the second reports the stop and closes the window after
  // two of four steps.
  EXPECT_TRUE(StepProgress(1));
  EXPECT_EQ(ui.questions, QStringList{QStringLiteral("你确定终止吗")});
  EXPECT_FALSE(CurrentProgress());
}

}  // namespace
}  // namespace tessaro
