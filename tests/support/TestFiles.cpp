#include "support/TestFiles.h"

namespace tessaro::test {

TempFolder::TempFolder() : mDir(QDir::tempPath() + QStringLiteral("/tessaro-test-XXXXXX")) {}

QString TempFolder::file(const QString& name) const { return mDir.filePath(name); }

QString TestDataFolder() { return QStringLiteral(TESSARO_TEST_DATA_DIR); }

}  // namespace tessaro::test
