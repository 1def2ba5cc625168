// The batch tool's progress display: the flag of a step is the one at its start, Ctrl-C stops the run
// after the step in progress, a total below 1 counts as 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <csignal>
#include <cstdio>

#include "cli/support/CliSupport.h"
#include "support/TestFiles.h"

namespace tessaro::cli {
namespace {

//! Sends stderr to a file while alive; text() gives what was written.
class CapturedStderr {
 public:
  CapturedStderr() : mPath(mFolder.file(QStringLiteral("stderr.txt"))) {
    std::fflush(stderr);
    mSaved = dup(STDERR_FILENO);
    const int fd = open(mPath.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~CapturedStderr() { Restore(); }
  QString text() {
    Restore();
    QFile f(mPath);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
  }

 private:
  void Restore() {
    if (mSaved < 0) return;
    std::fflush(stderr);
    dup2(mSaved, STDERR_FILENO);
    close(mSaved);
    mSaved = -1;
  }
  test::TempFolder mFolder;
  QString mPath;
  int mSaved = -1;
};

TEST(CliProgressTest, CtrlCStopsAfterTheStepInProgress) {
  CapturedStderr captured;
  CliUserInterface ui;
  ui.StartProgress(10, QStringLiteral("正在生成图廓"), true);
  EXPECT_FALSE(ui.StepProgress(1));
  EXPECT_FALSE(ui.StepProgress(1));
  std::raise(SIGINT);  // pressed while the third sheet is drawn
  EXPECT_TRUE(ui.StepProgress(1));
  EXPECT_TRUE(ui.StepProgress(1));                     // after the close only the flag
  ui.StartProgress(2, QStringLiteral("again"), true);  // a new run clears it
  EXPECT_FALSE(ui.StepProgress(1));
  ui.EndProgress();
  const QString text = captured.text();
  EXPECT_TRUE(text.contains(QStringLiteral("正在生成图廓 20% (2/10)"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("(3/10)"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("已中断")));
}

TEST(CliProgressTest, TotalBelowOneCountsAsOne) {
  CapturedStderr captured;
  CliUserInterface ui;
  ui.StartProgress(0, QStringLiteral("t"), false);
  EXPECT_FALSE(ui.StepProgress(1));
  ui.EndProgress();
  EXPECT_TRUE(captured.text().contains(QStringLiteral("t 100% (1/1)")));
}

}  // namespace
}  // namespace tessaro::cli
