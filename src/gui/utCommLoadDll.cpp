/*
 * Loads a library in the constructor, records the load and hands out its exports until the object
 * is destroyed. Construction keeps a fixed order: the log folder is made, the library path is
 * checked, the library is loaded, and then WriteLog rewrites the log with one more line. GetFunc
 * and CallLayoutPreview depend on mLibrary, which a failed lookup clears, so after one missing
 * export later calls return nullptr or 0 instead of failing again.
 */
#include "gui/utCommLoadDll.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include "common/utError.h"
#include "common/utKgpub.h"
#include "gui/utPrintPreview.h"

namespace tessaro {
namespace {

using TLayeroutPreview = int (*)(QgsLayoutView*, int);

QString WithSlash(const QString& folder) {
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// A log that does not exist yet has size 0 and fails to open, so the first load starts from an
// empty list and WriteLog creates the file.
QStringList ReadLogLines(const QString& path) {
  QFile file(path);
  QStringList lines;
  // A log past its size is emptied unread, as one past its lines is.
  if (file.size() > kDllLogMaxBytes || !file.open(QIODevice::ReadOnly | QIODevice::Text)) return lines;
  QTextStream in(&file);
  in.setCodec("UTF-8");
  while (!in.atEnd()) lines << in.readLine();
  return lines;
}

}  // namespace

QString DllLogLine(const QDateTime& when, const QString& folder, const QString& libraryName) {
  // Both texts go into one arg call, so a "%2" that happens to stand in the folder name is not
  // replaced by the library name.
  return when.toString(QStringLiteral("yyyy.MM.dd HH:mm:ss ")) + QStringLiteral("装入%1%2").arg(folder, libraryName);
}

TCommLoadDll::TCommLoadDll(const QString& libraryName, const QString& libraryFolder, const QString& logFolder)
    : mLibraryName(libraryName) {
  const QString logs = WithSlash(logFolder.isEmpty() ? UserDataFolder() + QStringLiteral("Logs") : logFolder);
  if (!QDir().mkpath(logs)) throw TessaroError(QStringLiteral("创立目录%1失败").arg(logs));
  mLogPath = logs + QStringLiteral("dllLog.Txt");

  // Only the program's own folder, by absolute path: a bare name would let the loader search the library
  // path, a relative folder the working directory.
  const QString failed = libraryName + QStringLiteral("无法装入,或则文件不存在");
  const QString folder =
      libraryFolder.isEmpty() ? (ProgramFilePath().isEmpty() ? QString() : ProgramFolder()) : WithSlash(libraryFolder);
  if (folder.isEmpty() || QDir::isRelativePath(folder)) throw TessaroError(failed);
  const QString path = QDir::cleanPath(folder + libraryName);
  if (!QFileInfo(path).isFile()) throw TessaroError(failed);
  mLibrary = std::make_unique<QLibrary>(path);
  if (!mLibrary->load()) {
    mLibrary.reset();
    throw TessaroError(failed);
  }
  WriteLog(QFileInfo(path).absolutePath() + QLatin1Char('/'));
}

TCommLoadDll::~TCommLoadDll() {
  if (mLibrary) mLibrary->unload();
}

void TCommLoadDll::WriteLog(const QString& loadedFrom) {
  QStringList lines = ReadLogLines(mLogPath);
  // The check comes before the new line is added: 3000 old lines grow to 3001, and the next load
  // then starts the log again with its own line alone.
  if (lines.size() > kDllLogMaxLines) lines.clear();
  lines << DllLogLine(QDateTime::currentDateTime(), loadedFrom, mLibraryName);
  // The text goes to a temporary file that takes the log's place at commit, so a failed write
  // keeps the old log.
  QSaveFile file(mLogPath);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
    throw TessaroError(QStringLiteral("不能写入文件%1: %2").arg(mLogPath, file.errorString()));
  QTextStream out(&file);
  out.setCodec("UTF-8");
  for (const QString& line : lines) out << line << '\n';
  out.flush();
  if (!file.commit()) throw TessaroError(QStringLiteral("不能写入文件%1: %2").arg(mLogPath, file.errorString()));
}

QFunctionPointer TCommLoadDll::GetFunc(const QString& functionName) {
  // Reset first, so a failed lookup leaves no pointer from an earlier one.
  mCurrentFunction = nullptr;
  if (!isLoaded()) return nullptr;
  mCurrentFunction = mLibrary->resolve(functionName.toLatin1().constData());
  if (!mCurrentFunction) {
    // Released, so a later call finds no library instead of a stale one.
    mLibrary->unload();
    mLibrary.reset();
    throw TessaroError(functionName + QStringLiteral("输出函数不存在"));
  }
  return mCurrentFunction;
}

int TCommLoadDll::CallLayoutPreview(QgsLayoutView* layoutControl, int value) {
  auto preview = reinterpret_cast<TLayeroutPreview>(GetFunc(kLayoutPreviewFunction));
  return preview ? preview(layoutControl, value) : 0;
}

}  // namespace tessaro
