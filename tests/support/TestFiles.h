// Temporary folders and small helpers for tests that use real files.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <map>

namespace tessaro::test {

//! A fresh folder removed when the object ends.
class TempFolder {
 public:
  TempFolder();
  QString path() const { return mDir.path(); }
  //! path()/name
  QString file(const QString& name) const;

 private:
  QTemporaryDir mDir;
};

//! Writes \a bytes as the whole file \a path; false when it cannot be written.
bool WriteTestFile(const QString& path, const QByteArray& bytes);

//! Every file of the output at \a path (a file, or a folder's files) with its bytes.
std::map<QString, QByteArray> FileSnapshot(const QString& path);

//! Folder of committed test data (tests/data).
QString TestDataFolder();

}  // namespace tessaro::test
