// tessaro-cli settings show on files written by the program.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>

#include "gui/utFontButton.h"
#include "gui/utKdFormState.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

// RunCli fills this by position in a braced return. Since out and err are both QString, swapping
// them here would still compile but exchange the two streams.
struct TRun {
  // Stays -1 until a run fills it, a value that none of the tests expects as an exit code.
  int status = -1;
  QString out, err;
};

// Starts the program at TESSARO_CLI_PATH as a child process, blocks for at most 60 seconds, and
// returns its exit code with both streams decoded from UTF-8. The streams stay apart because the
// tests check error text and normal output separately.
TRun RunCli(const QStringList& args) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The child keeps the whole environment of the test and changes only this variable. Qt's
  // offscreen platform lets it create GUI objects on a machine without a display.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(TESSARO_CLI_PATH), args);
  process.waitForFinished(60000);
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

class SettingsShowTest : public ::testing::Test {
 protected:
  // Builds two windows in memory and saves them to path before each test. One holds a text field,
  // a check box and a font button; the other has no children, so the file also covers a window
  // without records or fonts.
  void SetUp() override {
    // Object names are the keys of the saved file: they come back as "name", "component" and
    // "button" in the output, so renaming one here means changing the expected text below.
    window.setObjectName(QStringLiteral("TFrmset"));
    auto* edit = new QLineEdit(QStringLiteral("图名,副名"), &window);
    edit->setObjectName(QStringLiteral("edtTitle"));
    auto* check = new QCheckBox(&window);
    check->setObjectName(QStringLiteral("chkShow"));
    // The arguments are traced into the JSON of the first test: size 50 becomes "points", true and
    // false become "bold" and "italic", and QColor(255, 0, 16) becomes "#FF0010" because 16 is 10
    // in hexadecimal.
    auto* font = new TFontButton(QStringLiteral("字体"),
                                 TFontSpec(QStringLiteral("宋体"), 50, true, false, QColor(255, 0, 16)), &window);
    font->setObjectName(QStringLiteral("btntlitle1"));
    empty.setObjectName(QStringLiteral("TFrmTkTool"));
    // The unnamed saver lives only for this statement, so its work is over before a test body
    // reads the file. The list order matters, since the tests expect TFrmset first.
    TKdAppSaveSet({&window, &empty}, path);
  }

  // Expects exit code 0 for damaged files too, since those are shown as far as they can be read.
  // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
  // Output that is not JSON gives an empty object, and the caller's comparison then fails.
  QJsonObject ShowJson(const QString& file) {
    const TRun run = RunCli({QStringLiteral("settings"), QStringLiteral("show"), file, QStringLiteral("--json")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    return QJsonDocument::fromJson(run.out.toUtf8()).object();
  }

  test::TempFolder folder;
  // Initialised from folder, so folder must stay declared before it.
  QString path = folder.file(QStringLiteral("tessaro.set"));
  QWidget window, empty;
};

TEST_F(SettingsShowTest, JsonListsWindowsRecordsAndFontsInFileOrder) {
  const QJsonObject shown = ShowJson(path);
  // Comparing QJsonObject values ignores the order of keys but not that of array elements.
  // Windows, records and fonts are therefore arrays, which is what makes this a test of file
  // order.
  const QJsonObject expected = QJsonDocument::fromJson(R"({
    "windows": [
      {"name": "TFrmset",
       "records": [{"component": "edtTitle", "property": "Text", "value": "图名,副名"},
                   {"component": "chkShow", "property": "checked", "value": "False"}],
       "fonts": [{"button": "btntlitle1", "face": "宋体", "points": 50, "bold": true, "italic": false,
                  "color": "#FF0010"}]},
      {"name": "TFrmTkTool", "records": [], "fonts": []}
    ],
    "stopped_at": null})")
                                   .object();
  EXPECT_EQ(shown, expected) << QJsonDocument(shown).toJson().toStdString();
}

TEST_F(SettingsShowTest, TextAndDamagedFiles) {
  const TRun text = RunCli({QStringLiteral("settings"), QStringLiteral("show"), path});
  EXPECT_EQ(text.status, 0);
  EXPECT_TRUE(text.out.contains(QStringLiteral("窗口 TFrmset\n  edtTitle.Text = 图名,副名\n")))
      << text.out.toStdString();
  EXPECT_TRUE(text.out.contains(QStringLiteral("字体 btntlitle1：宋体 50 磅 粗体 颜色 #FF0010")));

  QFile full(path);
  ASSERT_TRUE(full.open(QIODevice::ReadOnly));
  const QByteArray bytes = full.readAll();
  const QString cut = folder.file(QStringLiteral("cut.set"));
  QFile out(cut);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  // Dropping five bytes damages only the end of the file, behind the data of both windows. That is
  // why two windows are still expected, together with a stop position.
  out.write(bytes.left(bytes.size() - 5));
  out.close();
  const QJsonObject shown = ShowJson(cut);
  EXPECT_EQ(shown[QStringLiteral("windows")].toArray().size(), 2);
  EXPECT_TRUE(shown[QStringLiteral("stopped_at")].toString().contains(QStringLiteral("字节")));
  const TRun damaged = RunCli({QStringLiteral("settings"), QStringLiteral("show"), cut});
  EXPECT_TRUE(damaged.out.contains(QStringLiteral("文件已损坏，读取停止于"))) << damaged.out.toStdString();
}

TEST_F(SettingsShowTest, ALongTailWithoutItsEndIsShownToWhereItStops) {
  QFile full(path);
  ASSERT_TRUE(full.open(QIODevice::ReadOnly));
  QByteArray bytes = full.readAll();
  full.close();
  // Without its end marker (the last string), followed by many short records.
  int last = bytes.size() - 2;
  while (last > 0 && last + 2 + (quint8(bytes[last]) | quint8(bytes[last + 1]) << 8) != bytes.size()) --last;
  // The loop above walks backwards to the string that ends exactly with the file, reading a
  // two-byte length, low byte first. A last string of 8 bytes would be found at size - 10, because
  // size - 10 + 2 + 8 equals size. Reaching 0 means none was found.
  ASSERT_GT(last, 0);
  bytes.truncate(last);
  constexpr int kRecords = 20000;
  // Each record is 10 bytes: the length 8 in two bytes, then eight characters. The literal is
  // split so that the digits are not read as part of the \x00 escape, and the explicit size is
  // needed because a zero byte would otherwise end the string.
  for (int i = 0; i < kRecords; ++i)
    bytes += QByteArray(
        "\x08\x00"
        "41424344",
        10);
  const QString tail = folder.file(QStringLiteral("tail.set"));
  QFile out(tail);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(bytes);
  out.close();
  const QJsonObject shown = ShowJson(tail);
  const QJsonArray windows = shown[QStringLiteral("windows")].toArray();
  // The first record of the tail reads as the name of a third window, the others as its records.
  ASSERT_EQ(windows.size(), 3);
  EXPECT_EQ(windows.at(0).toObject()[QStringLiteral("name")].toString(), QStringLiteral("TFrmset"));
  // Of the 20000 appended strings one is used up as the window name, which leaves 19999 records.
  EXPECT_EQ(windows.at(2).toObject()[QStringLiteral("records")].toArray().size(), kRecords - 1);
  EXPECT_TRUE(shown[QStringLiteral("stopped_at")].toString().contains(QStringLiteral("缺少结束标记")));
}

TEST_F(SettingsShowTest, MistakesAndMissingFiles) {
  const QString missing = folder.file(QStringLiteral("none.set"));
  const QString huge = folder.file(QStringLiteral("huge.set"));
  {
    // The inner block closes the file before the child process opens it.
    QFile zeros(huge);  // 300 MB of zero bytes, sparse on disk
    ASSERT_TRUE(zeros.open(QIODevice::WriteOnly));
    ASSERT_TRUE(zeros.resize(300LL * 1024 * 1024));
  }
  // One command line with its expected exit code and texts. Status 1 stands for a file that cannot
  // be shown, 2 for a wrong command line. A QString() in err or out accepts whatever was printed,
  // because contains and startsWith hold for an empty string.
  struct Case {
    QStringList args;
    int status;
    QString err, out;
  } cases[] = {
      {{QStringLiteral("show"), missing}, 1, QStringLiteral("不存在"), QString()},
      {{QStringLiteral("show"), missing, QStringLiteral("--json")}, 1, QString(), QStringLiteral("{\"error\":")},
      {{QStringLiteral("show"), huge}, 1, QStringLiteral("不是本程序写的设置文件"), QString()},
      {{QStringLiteral("show"), huge, QStringLiteral("--json")}, 1, QString(), QStringLiteral("{\"error\":")},
      {{QStringLiteral("show")}, 2, QStringLiteral("需要一个设置文件"), QString()},
      {{QStringLiteral("list"), path}, 2, QStringLiteral("未知子命令"), QString()},
  };
  for (const Case& c : cases) {
    const TRun run = RunCli(QStringList{QStringLiteral("settings")} + c.args);
    EXPECT_EQ(run.status, c.status) << c.args.join(' ').toStdString();
    EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(c.out)) << run.out.toStdString();
  }
}

}  // namespace
}  // namespace tessaro
