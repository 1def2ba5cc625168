#include "common/utOutputPath.h"

#include <QDir>
#include <QFileInfo>

namespace tessaro {

QString RealOutputPath(const QString& path) {
  QFileInfo info(QFileInfo(path).absoluteFilePath());
  // The limit of links the system itself follows in one path (ELOOP beyond it).
  constexpr int kMaxLinks = 40;
  for (int links = 0; links <= kMaxLinks; ++links) {
    if (info.exists()) return info.canonicalFilePath();
    if (!info.isSymLink()) {
      // Not there yet: the name in the real folder, so that two spellings of one folder meet.
      const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
      return folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName());
    }
    // A link to a file still to be written: the write creates the link's target.
    info = QFileInfo(info.symLinkTarget());
  }
  return QFileInfo(path).absoluteFilePath();
}

}  // namespace tessaro
