// The loader of the preview library: the load log and its 3,000-line and one-megabyte rule, a missing library, a
// library without the export.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include "common/utError.h"
#include "gui/utCommLoadDll.h"
#include "gui/utPrintPreview.h"
#include "support/TestFiles.h"
#include "support/ThrownMessage.h"

namespace tessaro {
namespace {

using test::TempFolder;

// Copies built libraries into temporary folders, loads them through TCommLoadDll directly or
// through TPrintPreviewScope, and reads the load log back from disk. FolderWith puts the library
// under the name the loader looks for, and LogLines returns what the load appended. Failures are
// compared as whole message texts taken by test::MessageOf. The scope tests work on shared state:
// the free CallLayoutPreview reaches its loader through PrintPreviewLoader(), which is null again
// after a scope failed to start.
QStringList LogLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A count of 0 leaves an empty file. A lineLength above the natural length pads the line with 'x'
// to that many bytes, and the newline adds one more.
void WriteLogLines(const QString& path, int count, int lineLength = 0) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
  QByteArray line = QStringLiteral("2010.03.05 08:04:09 装入/old/libvellum.so").toUtf8();
  if (lineLength > line.size()) line += QByteArray(lineLength - line.size(), 'x');
  for (int i = 0; i < count; ++i) file.write(line + '\n');
}

// A folder holding a copy of \a library under the preview library's name.
QString FolderWith(const TempFolder& folder, const QString& library) {
  const QString dir = folder.file(QStringLiteral("bin"));
  QDir().mkpath(dir);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns a
  // QString. QFile::copy does not overwrite, so a folder can take one library only.
  EXPECT_TRUE(QFile::copy(library, dir + QStringLiteral("/") + kPreviewLibraryName));
  return dir;
}

TEST(CommLoadDll, LogLineHasTheDateTimeAndTheFolderOfTheLoadedLibrary) {
  const QDateTime when(QDate(2010, 3, 5), QTime(8, 4, 9));
  EXPECT_EQ(DllLogLine(when, QStringLiteral("/opt/tools/"), QStringLiteral("libvellum.so")),
            QStringLiteral("2010.03.05 08:04:09 装入/opt/tools/libvellum.so"));
}

// The limits count what is there before the load: 3000 lines still grow to 3001, while 3001 lines
// start again at one. Size decides alone as well: 20 lines of 60,001 bytes make 1,200,020 bytes
// and are dropped, 2 lines of 100,001 bytes stay.
TEST(CommLoadDll, EachLoadAddsOneLineUntilTheLogPassesThreeThousandLinesOrAMegabyte) {
  const struct {
    // -1 stands for no log file at all, 0 for an empty one.
    int before;
    int after;
    int lineLength;
  } cases[] = {{-1, 1, 0},   {0, 1, 0},      {2999, 3000, 0}, {3000, 3001, 0}, {3001, 1, 0},
               {4500, 1, 0}, {2, 3, 100000}, {1, 1, 1100000}, {20, 1, 60000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    SCOPED_TRACE(c.lineLength);
    TempFolder folder;
    const QString logs = folder.file(QStringLiteral("data/Logs"));
    const QString log = logs + QStringLiteral("/dllLog.Txt");
    // With -1 neither the file nor data/Logs exists, so the loader has to create the folder
    // itself.
    if (c.before >= 0) WriteLogLines(log, c.before, c.lineLength);
    const QString bin = FolderWith(folder, QStringLiteral(TESSARO_PREVIEW_LIBRARY));
    {
      TCommLoadDll loader(kPreviewLibraryName, bin, logs);
      EXPECT_TRUE(loader.isLoaded());
      EXPECT_EQ(loader.logPath(), log);
    }
    const QStringList lines = LogLines(log);
    ASSERT_EQ(lines.size(), c.after);
    const QString expectedEnd = QStringLiteral(" 装入") + QDir(bin).absolutePath() + QStringLiteral("/libvellum.so");
    EXPECT_TRUE(lines.last().endsWith(expectedEnd)) << lines.last().toStdString();
    // The first 19 characters are the time stamp. It holds the current time, so only its form can
    // be checked.
    EXPECT_TRUE(QDateTime::fromString(lines.last().left(19), QStringLiteral("yyyy.MM.dd HH:mm:ss")).isValid());
  }
}

TEST(CommLoadDll, AMissingLibraryFailsWithItsNameAndLogsNothing) {
  TempFolder folder;
  const QString logs = folder.file(QStringLiteral("Logs"));
  EXPECT_EQ(test::MessageOf([&] { TCommLoadDll(kPreviewLibraryName, folder.path(), logs); }),
            QStringLiteral("libvellum.so无法装入,或则文件不存在"));
  EXPECT_FALSE(QFile::exists(logs + QStringLiteral("/dllLog.Txt")));
  // A relative folder is never resolved against the working directory, which holds the library here.
  const QString saved = QDir::currentPath();
  // The working directory belongs to the whole process. MessageOf catches the error, so the line
  // that puts the directory back is reached.
  QDir::setCurrent(QFileInfo(QStringLiteral(TESSARO_PREVIEW_LIBRARY)).absolutePath());
  EXPECT_EQ(test::MessageOf([&] { TCommLoadDll(kPreviewLibraryName, QStringLiteral("."), logs); }),
            QStringLiteral("libvellum.so无法装入,或则文件不存在"));
  QDir::setCurrent(saved);
  // The start-up scope stops the same way and leaves no loader behind.
  EXPECT_EQ(test::MessageOf([&] { TPrintPreviewScope scope(folder.path(), logs); }),
            QStringLiteral("libvellum.so无法装入,或则文件不存在"));
  EXPECT_EQ(PrintPreviewLoader(), nullptr);
  EXPECT_EQ(test::MessageOf([] { CallLayoutPreview(nullptr, 120); }),
            QStringLiteral("libvellum.so无法装入,或则文件不存在"));
}

TEST(CommLoadDll, ALibraryWithoutTheExportFailsAtTheCallAndIsReleased) {
  TempFolder folder;
  const QString bin = FolderWith(folder, QStringLiteral(TESSARO_LIBRARY_WITHOUT_PREVIEW));
  TCommLoadDll loader(kPreviewLibraryName, bin, folder.file(QStringLiteral("Logs")));
  // Loading succeeds without the export; its absence shows only when the function is called.
  ASSERT_TRUE(loader.isLoaded());
  EXPECT_EQ(test::MessageOf([&] { loader.CallLayoutPreview(nullptr, 120); }),
            QStringLiteral("LayeroutPreview输出函数不存在"));
  EXPECT_FALSE(loader.isLoaded());
  // The released library is not used again.
  EXPECT_EQ(loader.GetFunc(QStringLiteral("LayeroutPreview")), nullptr);
  // A released loader answers 0 instead of throwing a second time.
  EXPECT_EQ(loader.CallLayoutPreview(nullptr, 120), 0);
}

TEST(CommLoadDll, ThePreviewButtonKeepsSayingWhyAfterTheLibraryWasReleased) {
  TempFolder folder;
  TPrintPreviewScope scope(FolderWith(folder, QStringLiteral(TESSARO_LIBRARY_WITHOUT_PREVIEW)),
                           folder.file(QStringLiteral("Logs")));
  // The loader itself would return 0 on the second press, so the free function has to repeat the
  // reason.
  for (int press = 0; press < 2; ++press)
    EXPECT_EQ(test::MessageOf([] { CallLayoutPreview(nullptr, 120); }),
              QStringLiteral("LayeroutPreview输出函数不存在"));
}

TEST(CommLoadDll, ThePreviewLibraryExportsLayeroutPreview) {
  TempFolder folder;
  TPrintPreviewScope scope(FolderWith(folder, QStringLiteral(TESSARO_PREVIEW_LIBRARY)),
                           folder.file(QStringLiteral("Logs")));
  ASSERT_NE(PrintPreviewLoader(), nullptr);
  EXPECT_NE(PrintPreviewLoader()->GetFunc(QStringLiteral("LayeroutPreview")), nullptr);
  // A view without a page has nothing to preview.
  EXPECT_EQ(CallLayoutPreview(nullptr, 120), -1);
}

}  // namespace
}  // namespace tessaro
