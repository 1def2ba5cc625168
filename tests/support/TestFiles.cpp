#include "support/TestFiles.h"

#include <QFile>

namespace tessaro::test {

TempFolder::TempFolder() : mDir(QDir::tempPath() + QStringLiteral("/tessaro-test-XXXXXX")) {}

QString TempFolder::file(const QString& name) const {
  return mDir.filePath(name);
}

bool WriteTestFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString TestDataFolder() {
  return QStringLiteral(TESSARO_TEST_DATA_DIR);
}

}  // namespace tessaro::test
