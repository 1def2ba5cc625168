// The loader of the preview library: loads it by absolute path from the program's own folder, notes each
// load in the log "Logs/dllLog.Txt" of the user data folder, looks up its exports and releases it at the end.
#pragma once

#include <QLibrary>
#include <QString>
#include <memory>

class QDateTime;
class QgsLayoutView;

namespace tessaro {

//! Log lines kept before the log is emptied at the next load.
constexpr int kDllLogMaxLines = 3000;
//! Bytes kept before the log is emptied at the next load: a log of a few long lines is bounded too.
constexpr qint64 kDllLogMaxBytes = 1 << 20;

class TCommLoadDll {
 public:
  //! Loads \a libraryName from \a libraryFolder (the program's folder; never a search path or the working
  //! directory) and appends the load to the log in \a logFolder ("Logs/" of the user data folder). Fails
  //! with the name followed by "无法装入,或则文件不存在" when the library cannot be loaded (nothing is
  //! logged then), and with the file system's message when the log cannot be written.
  explicit TCommLoadDll(const QString& libraryName, const QString& libraryFolder = QString(),
                        const QString& logFolder = QString());
  //! Releases the library.
  ~TCommLoadDll();

  TCommLoadDll(const TCommLoadDll&) = delete;
  TCommLoadDll& operator=(const TCommLoadDll&) = delete;

  //! The export \a functionName, or nullptr when no library is loaded. A missing export releases the
  //! library and fails with the name followed by "输出函数不存在".
  QFunctionPointer GetFunc(const QString& functionName);
  //! Calls "LayeroutPreview" with \a layoutControl and \a value and returns its result; 0 when no library
  //! is loaded.
  int CallLayoutPreview(QgsLayoutView* layoutControl, int value);

  const QString& libraryName() const { return mLibraryName; }
  const QString& logPath() const { return mLogPath; }
  bool isLoaded() const { return mLibrary && mLibrary->isLoaded(); }

 private:
  void WriteLog(const QString& loadedFrom);

  QString mLibraryName;
  //! Full path of the load log.
  QString mLogPath;
  std::unique_ptr<QLibrary> mLibrary;
  //! The function found by the last lookup.
  QFunctionPointer mCurrentFunction = nullptr;
};

//! A load-log line: "YYYY.mm.DD hh:nn:ss 装入" + folder (with its trailing "/") + library name.
QString DllLogLine(const QDateTime& when, const QString& folder, const QString& libraryName);

}  // namespace tessaro
