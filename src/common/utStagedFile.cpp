#include "common/utStagedFile.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/utError.h"

namespace tessaro {

TStagedFile::TStagedFile(const QString& target) : mTarget(target) {
  const QFileInfo info(target);
  const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
  mPath = info.dir().filePath(
      QStringLiteral(".%1.partial-%2%3").arg(info.completeBaseName()).arg(qint64(getpid())).arg(suffix));
  QFile::remove(mPath);
}

TStagedFile::~TStagedFile() {
  if (!mCommitted) QFile::remove(mPath);
}

void TStagedFile::Commit() {
  // rename(2) replaces the target atomically; QFile::rename refuses an existing target.
  if (std::rename(QFile::encodeName(mPath).constData(), QFile::encodeName(mTarget).constData()) != 0)
    throw TessaroError(QStringLiteral("不能写入文件%1: %2")
                           .arg(QDir::toNativeSeparators(mTarget), QString::fromLocal8Bit(std::strerror(errno))));
  mCommitted = true;
}

}  // namespace tessaro
