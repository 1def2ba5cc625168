// The safety of one run's output geodatabase: an exclusive lock for the whole run, a working copy
// beside the target that replaces it only when the run ends well, the removal of what an interrupted
// run left behind, and the checks that an output can be read and holds what a run wrote.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace tessaro {

//! The exclusive hold of one writer on \a target: a file lock on "<target>.lock" beside it, held
//! until destruction and released by the system when the process dies. TessaroError at once when
//! another process holds it. The target is the real file (RealOutputPath), so that a link to an
//! output and the output itself are one output.
class TOutputLock {
 public:
  explicit TOutputLock(const QString& target);
  ~TOutputLock();
  TOutputLock(const TOutputLock&) = delete;
  TOutputLock& operator=(const TOutputLock&) = delete;

 private:
  QString mPath;
  int mFd = -1;
};

//! The name of the working copy of \a target for the process \a pid: a hidden sibling with the
//! target's extension, so that the driver of the kind opens it.
QString WorkingCopyPath(const QString& target, long long pid);
//! The name of the part \a part (from 1) that a worker of the run of process \a pid writes beside
//! \a target: a working copy by its name, so that the next run removes it when the run is killed.
QString PartCopyPath(const QString& target, long long pid, int part);
//! Removes the geodatabase at \a path (a folder or a file with its SQLite journals), if any.
void RemoveGeodatabaseFiles(const QString& path);
//! Where the old file geodatabase \a target waits while the process \a pid moves the new one into its
//! place on a file system that cannot exchange two folders in one step.
QString SetAsidePath(const QString& target, long long pid);
//! The working copies beside \a target that runs left behind (any process id).
QStringList LeftoverWorkingCopies(const QString& target);

//! Whether the folder \a path holds a file geodatabase (its system tables are there).
bool LooksLikeFileGeodatabase(const QString& path);
//! Whether the file \a path is an SQLite database (a GeoPackage or another SQLite file).
bool LooksLikeSqliteFile(const QString& path);
//! Whether the file \a path is a GeoPackage: an SQLite database with a GeoPackage application id.
bool LooksLikeGeoPackage(const QString& path);
//! Whether the GeoPackage \a path holds frame datasets (the registry of this program or classes
//! named L_, p_ or a_), as an output of frames does and a sheet index does not.
bool HoldsFrameDatasets(const QString& path);
//! Whether the file \a path begins as a shapefile's main file (.shp) does.
bool LooksLikeShapefile(const QString& path);

//! The names of the datasets (layers) of the geodatabase at \a path that GDAL cannot open or read
//! through, each with the reason; empty when every one reads. TessaroError when the geodatabase
//! itself cannot be opened.
QStringList UnreadableClasses(const QString& path);

//! Why writes beside \a target may have failed: the file-size limit of the process or a nearly full
//! disk, as a sentence; empty when neither holds.
QString StorageShortage(const QString& target);

//! What one dataset of a run should hold.
struct TExpectedDataset {
  QString base;  //!< the classes are "L_", "p_" and "a_" + base
  long long lines = 0;
  long long polygons = 0;
  long long texts = 0;
};

//! One line per dataset of \a expected that the geodatabase at \a path does not hold completely
//! (a class missing, unreadable, or with fewer features than written); empty when all are there.
QStringList IncompleteDatasets(const QString& path, const std::vector<TExpectedDataset>& expected);

//! The working copy of one run: locks \a target, removes the working copies of interrupted runs
//! (reported through the user interface), refuses to replace what is not a geodatabase of its kind
//! (a file geodatabase folder, a GeoPackage by its application id) or holds classes that cannot be
//! read, and prepares the copy: none when the target is missing or \a replace is set (the run creates
//! it), a full copy of the target otherwise. A target given as a symbolic link is the file it names.
//! The target itself is not touched until Commit; without Commit the copy is removed on destruction.
class TOutputGuard {
 public:
  TOutputGuard(const QString& target, bool replace);
  ~TOutputGuard();
  TOutputGuard(const TOutputGuard&) = delete;
  TOutputGuard& operator=(const TOutputGuard&) = delete;

  //! Where the run writes.
  const QString& WorkPath() const { return mWorkPath; }
  //! The output replaced on Commit, its links followed.
  const QString& Target() const { return mTarget; }
  //! Whether Commit replaces an existing output by a new one (\a replace of an output that exists), so
  //! that a run stopped early must keep the old one instead.
  bool ReplacesOutput() const { return mReplacesOutput; }
  //! Moves the closed working copy into place in one step: the target is either the old output or
  //! the new one, also when the process is killed meanwhile. TessaroError when the move fails.
  void Commit();
  //! Removes the working copy; the target stays as it was.
  void Discard();

 private:
  QString mTarget;
  TOutputLock mLock;
  QString mWorkPath;
  bool mReplacesOutput = false;
  bool mCommitted = false;
};

}  // namespace tessaro
