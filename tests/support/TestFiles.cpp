/*
 * Gives tests real files to work with: a temporary folder, a way to fill a file, and a snapshot of
 * names and bytes that can be compared as a map.
 */
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tessaro::test {

TempFolder::TempFolder() : mDir(QDir::tempPath() + QStringLiteral("/tessaro-test-XXXXXX")) {}

QString TempFolder::file(const QString& name) const {
  return mDir.filePath(name);
}

bool WriteTestFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

std::map<QString, QByteArray> FileSnapshot(const QString& path) {
  std::map<QString, QByteArray> files;
  const QFileInfo info(path);
  // A folder is not searched below its first level. A missing path is treated as one file, fails
  // to open and leaves the map empty.
  const QFileInfoList entries =
      info.isDir() ? QDir(path).entryInfoList(QDir::Files | QDir::Hidden) : QFileInfoList{info};
  for (const QFileInfo& entry : entries) {
    QFile file(entry.filePath());
    if (file.open(QIODevice::ReadOnly)) files[entry.fileName()] = file.readAll();
  }
  return files;
}

QString TestDataFolder() {
  return QStringLiteral(TESSARO_TEST_DATA_DIR);
}

}  // namespace tessaro::test
