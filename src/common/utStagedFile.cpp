/*
 * Writes go to a hidden sibling of the target, which Commit renames over it; without a Commit the
 * destructor deletes it. The constructor also clears leftovers of dead processes for the same
 * target.
 */
#include "common/utStagedFile.h"

#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/utError.h"
#include "common/utOutputPath.h"

namespace tessaro {

namespace {

// Staged files of runs that were killed before they could remove them.
void RemoveOrphans(const QDir& folder, const QString& prefix, const QString& suffix) {
  const QStringList names = folder.entryList({prefix + QStringLiteral("*") + suffix}, QDir::Files | QDir::Hidden);
  for (const QString& name : names) {
    bool isNumber = false;
    const qint64 pid = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size()).toLongLong(&isNumber);
    // Signal 0 sends nothing and merely probes the process. ESRCH means it is gone; a process of
    // another user fails with EPERM instead, and its file stays.
    if (isNumber && pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH) QFile::remove(folder.filePath(name));
  }
}

}  // namespace

TStagedFile::TStagedFile(const QString& target) : mTarget(RealOutputPath(target)) {
  const QFileInfo info(mTarget);
  const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
  const QString prefix = QStringLiteral(".%1.partial-").arg(info.completeBaseName());
  RemoveOrphans(info.dir(), prefix, suffix);
  // For "map.v2.shp" and process 4711 the name is ".map.v2.partial-4711.shp". Staying in the
  // target's folder keeps the rename within one file system.
  mPath = info.dir().filePath(prefix + QString::number(qint64(getpid())) + suffix);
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
  // Set after the rename succeeded, so a failed Commit still has its staged file removed.
  mCommitted = true;
}

}  // namespace tessaro
