// A file written beside its target and moved into place only when it is complete, so an existing
// target is never replaced by a partial one (a failed, cancelled or killed run leaves it as it was).
#pragma once

#include <QString>

namespace tessaro {

class TStagedFile {
 public:
  //! Stages \a target: the file to write is a hidden name in the target's folder that keeps its extension.
  //! A target given as a symbolic link is the file the link names: that file is replaced, the link stays.
  explicit TStagedFile(const QString& target);
  //! Removes the staged file unless it was committed.
  ~TStagedFile();
  TStagedFile(const TStagedFile&) = delete;
  TStagedFile& operator=(const TStagedFile&) = delete;

  //! Where to write.
  const QString& Path() const { return mPath; }
  //! The file replaced: \a target with its links followed.
  const QString& Target() const { return mTarget; }
  //! Moves the staged file over the target in one step. TessaroError when it cannot be moved.
  void Commit();

 private:
  QString mTarget;
  QString mPath;
  bool mCommitted = false;
};

}  // namespace tessaro
