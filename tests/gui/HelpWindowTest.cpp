// The frame tool's help: the browser first, the program's own window when no browser takes the file, one
// message for a missing file.
#include <gtest/gtest.h>

#include <QFile>
#include <QTextBrowser>
#include <QWidget>

#include "gui/utHelpWindow.h"
#include "support/RecordingUserInterface.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

// Gives OpenHelp a small page and a function in place of the browser, whose result says whether it
// took the address. On false OpenHelp shows the page in a THelpWindow and returns it; on true, or
// when the file is missing, it returns null. RecordingUserInterface collects the messages, so the
// tests can tell silence from a report.
QString WriteHelp(const test::TempFolder& folder) {
  const QString path = folder.file(QStringLiteral("tessaro.html"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QStringLiteral("<html><body><h1>标准图幅号</h1><p>切割打印</p></body></html>").toUtf8());
  return path;
}

TEST(HelpWindow, ShowsTheHelpItselfWhenNoBrowserTakesIt) {
  test::TempFolder folder;
  const QString help = WriteHelp(folder);
  test::RecordingUserInterface ui;
  QWidget parent;
  QUrl asked;
  THelpWindow* window = OpenHelp(help, &parent, [&](const QUrl& url) {
    asked = url;
    return false;
  });
  EXPECT_EQ(asked.toLocalFile(), help);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->browser()->toPlainText().contains(QStringLiteral("标准图幅号")));
  EXPECT_TRUE(ui.messages.isEmpty());
  // Asked again, the same window comes back.
  EXPECT_EQ(OpenHelp(help, &parent, [](const QUrl&) { return false; }), window);
}

TEST(HelpWindow, TheBrowserTakesItOrAMissingFileIsNamed) {
  test::TempFolder folder;
  const QString help = WriteHelp(folder);
  test::RecordingUserInterface ui;
  QWidget parent;
  EXPECT_EQ(OpenHelp(help, &parent, [](const QUrl&) { return true; }), nullptr);
  // The null result alone would not rule out a window created under the parent and left there.
  EXPECT_EQ(parent.findChild<THelpWindow*>(), nullptr);
  EXPECT_TRUE(ui.messages.isEmpty());

  const QString missing = folder.file(QStringLiteral("none.html"));
  EXPECT_EQ(OpenHelp(missing, &parent, [](const QUrl&) { return false; }), nullptr);
  // Exactly one message, although both the browser and the file failed.
  ASSERT_EQ(ui.messages.size(), 1);
  EXPECT_TRUE(ui.messages.last().contains(missing)) << ui.messages.last().toStdString();
}

}  // namespace
}  // namespace tessaro
