/*
 * Checks the general helpers for program paths, versions, messages, text, dates, deletion and
 * dialog filters. Most tests are tables of input and expected output run through one function,
 * with the input streamed so that a failing row can be told apart. Where a helper talks to the
 * operator, a RecordingUserInterface created beforehand collects the messages and questions and
 * supplies the answers. The deletion tests work on real files and links inside a temporary folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <filesystem>

#include "common/utKgpub.h"
#include "support/RecordingUserInterface.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace tessaro {
namespace {

// A failed ASSERT leaves this helper, not the calling test, which runs on without the file. The
// QFile closes when the helper returns, so the content is on disk before the caller goes on.
void WriteFile(const QString& path, const QByteArray& content = "x") {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(content);
}

// Goes through Qt's file name encoding, so that std::filesystem gets the same bytes as Qt for
// names outside ASCII.
fs::path FsPath(const QString& path) {
  return fs::path(QFile::encodeName(path).toStdString());
}

TEST(ProgramFolder, IsTheFolderOfTheRunningProgramWithTrailingSlash) {
  const QString folder = ProgramFolder();
  ASSERT_TRUE(folder.endsWith(QLatin1Char('/')));
  // Joining folder and file name directly works because of the trailing slash asserted above.
  EXPECT_TRUE(QFileInfo(folder + QFileInfo(ProgramFilePath()).fileName()).isFile());
}

TEST(UserDataFolder, FollowsXdgDataHomeAndIsCreated) {
  test::TempFolder temp;
  // A null value means the variable was not set, which differs from set but empty; the restore
  // below keeps the two apart. UserDataFolder has to run while the variable points at the
  // temporary folder.
  const QByteArray saved = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", QFile::encodeName(temp.path()));
  const QString folder = UserDataFolder();
  if (saved.isNull())
    qunsetenv("XDG_DATA_HOME");
  else
    qputenv("XDG_DATA_HOME", saved);

  EXPECT_EQ(folder, temp.path() + QStringLiteral("/tessaro/"));
  EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST(FileBaseName, DropsFolderAndLastExtension) {
  // The last dot after the last slash counts: "a.b.shp" gives "a.b", while the dot in
  // "/data.d/sheets" belongs to the folder and nothing is cut.
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/data/sheets.shp", "sheets"},
      {"/data/a.b.shp", "a.b"},
      {"/data.d/sheets", "sheets"},
      {"sheets", "sheets"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileBaseName(QString::fromUtf8(c.path)), QString::fromUtf8(c.expected)) << c.path;
}

TEST(ShortVersion, KeepsOneCharacterAfterTheFirstDot) {
  // The cut is by characters, not by version parts: "10.15.2" keeps "10." and one more character,
  // giving "10.1". With no dot, or nothing after it, the text stays as it is.
  const struct {
    const char* version;
    const char* expected;
  } cases[] = {
      {"1.2.0.3", "1.2"}, {"10.15.2", "10.1"}, {"2.10.0.1", "2.1"}, {"", ""}, {"7", "7"}, {"3.", "3."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ShortVersion(QString::fromUtf8(c.version)), QString::fromUtf8(c.expected)) << c.version;
}

TEST(ProgramVersion, GivesTheCompiledInShortVersionForTheProgramFile) {
  test::RecordingUserInterface ui;
  EXPECT_EQ(ProgramVersion(ProgramFilePath()), ShortVersion(QStringLiteral(TESSARO_VERSION)));
  EXPECT_FALSE(ProgramVersion(ProgramFilePath()).isEmpty());
  // The successful lookups above must not show the operator a message.
  EXPECT_TRUE(ui.messages.empty());
}

TEST(ProgramVersion, MissingProgramFileIsReportedAndGivesEmpty) {
  test::TempFolder temp;
  // Three kinds of bad path: a file that does not exist, a folder in place of a file, and a null
  // string. A new recorder for each path keeps the count of one message exact.
  for (const QString& path : {temp.file(QStringLiteral("missing")), temp.path(), QString()}) {
    test::RecordingUserInterface ui;
    EXPECT_TRUE(ProgramVersion(path).isEmpty()) << path.toStdString();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].startsWith(QStringLiteral("获取产品信息时遇到致命错误")));
    EXPECT_EQ(ui.captions[0], QStringLiteral("错误"));
    EXPECT_EQ(ui.icons[0], MessageIcon::Error);
  }
}

TEST(OpenDocument, MissingFileOrFolderIsReportedBeforeOpening) {
  test::TempFolder temp;
  // The result tells the two failures apart: 2 when the folder exists but the file does not, 3
  // when the folder "gone" is missing too. The caption carries the full path.
  const struct {
    QString path;
    int result;
    const char* text;
  } cases[] = {
      {temp.file(QStringLiteral("help.html")), 2, "文件找不到！"},
      {temp.file(QStringLiteral("gone/help.html")), 3, "路径找不到！"},
  };
  for (const auto& c : cases) {
    test::RecordingUserInterface ui;
    EXPECT_EQ(OpenDocument(c.path, QStringLiteral("open")), c.result);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0], QString::fromUtf8(c.text));
    EXPECT_EQ(ui.captions[0], QStringLiteral("打开文件") + c.path);
    EXPECT_EQ(ui.icons[0], MessageIcon::Error);
  }
}

TEST(ConfirmOkCancel, AsksTheOperatorAndGivesTheAnswer) {
  test::RecordingUserInterface ui;
  // The answers are used in order, one per question: the first call gets true, the second false.
  ui.answers = {true, false};
  EXPECT_TRUE(ConfirmOkCancel(QStringLiteral("你确定终止吗"), QStringLiteral("终止")));
  EXPECT_FALSE(ConfirmOkCancel(QStringLiteral("你确定终止吗"), QStringLiteral("终止")));
  EXPECT_EQ(ui.questions.size(), 2);
  EXPECT_EQ(ui.questions[0], QStringLiteral("你确定终止吗"));
}

TEST(EndsWithText, IgnoresLetterCase) {
  // An empty suffix gives false here, unlike QString::endsWith, which accepts it. A text shorter
  // than the suffix, such as "gdb" against ".gdb", is false as well.
  const struct {
    const char* text;
    const char* suffix;
    bool expected;
  } cases[] = {
      {"/out/maps.gdb/x.gdb", ".gdb", true}, {"/out/X.GDB", ".gdb", true}, {"/out/x.gdb.bak", ".gdb", false},
      {"/out/x.mdb", ".gdb", false},         {"/out/x.gdb", "", false},    {"gdb", ".gdb", false},
      {"/out/图幅.GDB", ".Gdb", true},       {"", ".gdb", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EndsWithText(QString::fromUtf8(c.text), QString::fromUtf8(c.suffix)), c.expected)
        << c.text << " / " << c.suffix;
  }
}

TEST(OneCharPerLine, PutsEveryCharacterOnALineOfItsOwn) {
  // The line break follows the last character too. U+20000 takes two UTF-16 units in a QString, so
  // splitting by QChar would tear it apart; the pair has to stay on one line.
  const struct {
    QString text;
    QString expected;
  } cases[] = {
      {QStringLiteral("北京市"), QStringLiteral("北\r\n京\r\n市\r\n")},
      {QStringLiteral("A1"), QStringLiteral("A\r\n1\r\n")},
      {QString::fromUcs4(U"\U00020000x"), QString::fromUcs4(U"\U00020000\r\nx\r\n")},
      {QString(), QString()},
  };
  for (const auto& c : cases) EXPECT_EQ(OneCharPerLine(c.text), c.expected) << c.text.toStdString();
}

TEST(ChineseDigits, WritesEachDecimalDigitAsANumeral) {
  EXPECT_EQ(ChineseDigits(0), QStringLiteral("○"));
  // Digits are written one by one with no place words, so 2009 becomes two, zero, zero, nine. A
  // negative number gives an empty string.
  EXPECT_EQ(ChineseDigits(2009), QStringLiteral("二○○九"));
  EXPECT_EQ(ChineseDigits(1234567890), QStringLiteral("一二三四五六七八九○"));
  EXPECT_TRUE(ChineseDigits(-1).isEmpty());
}

TEST(FillDateTemplate, ReplacesPlaceholdersForTheDate) {
  // Upper-case placeholders give Chinese numerals, lower-case ones plain digits without leading
  // zeros for month and day. Months and days are read as numbers, not digit by digit: 10 is 十, 20
  // is 二十 and 31 is 三十一. In "Yyyyy" the four lower-case letters match first and leave the capital
  // Y, giving "Y2009"; mixed pairs such as "mM" stay.
  const struct {
    QDate date;
    const char* text;
    const char* expected;
  } cases[] = {
      {QDate(2010, 12, 31), "YYYY年MM月DD日", "二○一○年十二月三十一日"},
      {QDate(2010, 12, 31), "yyyy年mm月dd日", "2010年12月31日"},
      {QDate(2009, 7, 10), "DD", "十"},
      {QDate(2009, 7, 20), "YYYY年MM月DD日 YY", "二○○九年七月二十日 ○九"},
      {QDate(2009, 7, 5), "yy-mm-dd", "09-7-5"},
      {QDate(2021, 1, 1), "MM月DD日", "一月一日"},
      {QDate(2021, 10, 9), "MM月DD日", "十月九日"},
      {QDate(2021, 11, 11), "MM月DD日", "十一月十一日"},
      {QDate(2021, 2, 19), "MM月DD日", "二月十九日"},
      {QDate(2021, 3, 21), "MM月DD日", "三月二十一日"},
      {QDate(2021, 4, 30), "MM月DD日", "四月三十日"},
      // Four-letter placeholders go first; case is significant.
      {QDate(2009, 7, 20), "YYYYY", "二○○九Y"},
      {QDate(2009, 7, 20), "YYyy", "○九09"},
      {QDate(2009, 7, 20), "Yyyyy mM Dd", "Y2009 mM Dd"},
      {QDate(2009, 7, 20), "YYYY YYYY", "二○○九 二○○九"},
      {QDate(2009, 7, 20), "制图", "制图"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FillDateTemplate(QString::fromUtf8(c.text), c.date), QString::fromUtf8(c.expected))
        << c.text << " on " << c.date.toString(Qt::ISODate).toStdString();
  }
}

TEST(FillDateTemplate, WithoutADateUsesToday) {
  // The Qt format "yyyy-M-d" leaves out leading zeros, as the lower-case placeholders do.
  EXPECT_EQ(FillDateTemplate(QStringLiteral("yyyy-mm-dd")), QDate::currentDate().toString(QStringLiteral("yyyy-M-d")));
}

// The base of the deletion tests. GoogleTest builds a new fixture for each test, so each starts
// with its own temporary folder. MakeTree lays out files at two depths, one of them hidden,
// because a listing that skips hidden entries would leave the folder non-empty and undeletable.
class DeleteTest : public ::testing::Test {
 protected:
  test::TempFolder temp;
  QString Path(const QString& name) const { return temp.file(name); }
  void MakeTree(const QString& root) {
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/a/b")));
    WriteFile(root + QStringLiteral("/top.txt"));
    WriteFile(root + QStringLiteral("/.hidden"));
    WriteFile(root + QStringLiteral("/a/b/deep.gdbtable"));
  }
};

TEST_F(DeleteTest, FolderTreeWithReadOnlyEntriesIsDeleted) {
  const QString root = Path(QStringLiteral("out.gdb"));
  MakeTree(root);
  const QString readOnlyFile = root + QStringLiteral("/a/locked.txt");
  WriteFile(readOnlyFile);
  // Permissions are taken away after the files are written, since a folder without write
  // permission accepts no new entries. For an ordinary user it does not let its entries be removed
  // either, so deleting "deep.gdbtable" needs the permissions of "a/b" changed first.
  fs::permissions(FsPath(readOnlyFile), fs::perms::owner_read);
  fs::permissions(FsPath(root + QStringLiteral("/a/b")), fs::perms::owner_read | fs::perms::owner_exec);

  EXPECT_EQ(DeleteFolderTree(root), 0);
  EXPECT_FALSE(QFileInfo::exists(root));
}

TEST_F(DeleteTest, MissingFolderOrAFileIsNotAnError) {
  EXPECT_EQ(DeleteFolderTree(Path(QStringLiteral("missing.gdb"))), 0);
  const QString file = Path(QStringLiteral("plain.txt"));
  WriteFile(file);
  EXPECT_EQ(DeleteFolderTree(file), 0);
  EXPECT_TRUE(QFileInfo::exists(file));  // not a folder: left alone
}

TEST_F(DeleteTest, LinksAreRemovedNotFollowed) {
  const QString outside = Path(QStringLiteral("outside"));
  MakeTree(outside);
  const QString root = Path(QStringLiteral("out.gdb"));
  ASSERT_TRUE(QDir().mkpath(root));
  // Three links lie in the doomed folder: to a folder, to a file and to a target that does not
  // exist. Following the first would empty "outside"; testing the last by its target would miss it
  // and leave the root non-empty.
  fs::create_directory_symlink(FsPath(outside), FsPath(root + QStringLiteral("/dirlink")));
  fs::create_symlink(FsPath(outside + QStringLiteral("/top.txt")), FsPath(root + QStringLiteral("/filelink")));
  fs::create_symlink(FsPath(Path(QStringLiteral("nowhere"))), FsPath(root + QStringLiteral("/dangling")));

  EXPECT_EQ(DeleteFolderTree(root), 0);
  EXPECT_FALSE(QFileInfo::exists(root));
  EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/top.txt")));
  EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/a/b/deep.gdbtable")));

  // The folder named is itself a link: only the link goes.
  const QString link = Path(QStringLiteral("link.gdb"));
  fs::create_directory_symlink(FsPath(outside), FsPath(link));
  EXPECT_EQ(DeleteFolderTree(link), 0);
  // isSymLink asks about the entry itself, whereas QFileInfo::exists follows a link to its target.
  EXPECT_FALSE(QFileInfo(link).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/a/b/deep.gdbtable")));
}

TEST_F(DeleteTest, DeleteSilentlyRemovesFilesAndFolders) {
  const QString root = Path(QStringLiteral("temp.gdb"));
  MakeTree(root);
  // DeleteSilently takes files as well as folders and reports whether it deleted something. A
  // missing path is therefore false here, although DeleteFolderTree returns 0 for it.
  EXPECT_TRUE(DeleteSilently(root));
  EXPECT_FALSE(QFileInfo::exists(root));

  const QString file = Path(QStringLiteral("page.pdf"));
  WriteFile(file);
  EXPECT_TRUE(DeleteSilently(file));
  EXPECT_FALSE(QFileInfo::exists(file));

  EXPECT_FALSE(DeleteSilently(Path(QStringLiteral("missing.gdb"))));
  EXPECT_FALSE(DeleteSilently(QString()));
}

TEST_F(DeleteTest, DeleteSilentlyKeepsLinkTargets) {
  const QString outside = Path(QStringLiteral("outside"));
  MakeTree(outside);
  const QString root = Path(QStringLiteral("temp.gdb"));
  ASSERT_TRUE(QDir().mkpath(root));
  // The same rule as for DeleteFolderTree: the link inside the folder goes, the tree it points to
  // stays.
  fs::create_directory_symlink(FsPath(outside), FsPath(root + QStringLiteral("/dirlink")));
  EXPECT_TRUE(DeleteSilently(root));
  EXPECT_FALSE(QFileInfo::exists(root));
  EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/a/b/deep.gdbtable")));
}

TEST(FileDialogFilter, ConvertsPairsToTheDialogForm) {
  // The input alternates description and patterns, split by "|". Patterns parted by ";" become
  // parted by blanks, and the pairs are joined with ";;" as Qt's file dialogs expect. A missing or
  // empty pattern becomes "*", and parentheses already in the description are kept.
  const struct {
    const char* filter;
    const char* expected;
  } cases[] = {
      {"Shape文件|*.shp", "Shape文件 (*.shp)"},
      {"地理数据库|*.gdb;*.gpkg|所有文件|*.*", "地理数据库 (*.gdb *.gpkg);;所有文件 (*.*)"},
      {"帮助(*.html)|*.html", "帮助(*.html) (*.html)"},
      {"图片|", "图片 (*)"},
      {"图片", "图片 (*)"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileDialogFilter(QString::fromUtf8(c.filter)), QString::fromUtf8(c.expected)) << c.filter;
}

TEST(ReplaceExtension, ReplacesOrAppendsTheExtension) {
  // The extension may come with or without its dot. A dot in a folder name or at the start of a
  // file name does not begin an extension, so "/out/.hidden" gets ".gdb" appended.
  const struct {
    const char* path;
    const char* extension;
    const char* expected;
  } cases[] = {
      {"/out/frames.txt", ".gdb", "/out/frames.gdb"}, {"/out/frames", ".gdb", "/out/frames.gdb"},
      {"/out.d/frames", "gdb", "/out.d/frames.gdb"},  {"/out/a.b.tif", ".png", "/out/a.b.png"},
      {"/out/.hidden", ".gdb", "/out/.hidden.gdb"},   {"/out/frames.gdb", ".gdb", "/out/frames.gdb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceExtension(QString::fromUtf8(c.path), QString::fromUtf8(c.extension)),
              QString::fromUtf8(c.expected))
        << c.path;
  }
}

}  // namespace
}  // namespace tessaro
