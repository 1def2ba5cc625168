// The join of the parts of a run framed by several processes: the frame datasets of each part
// copied, in order and under the names the run decided, into the run's one working copy. A
// GeoPackage is joined with SQLite itself (the part attached, its rows copied as they are); a file
// geodatabase with GDAL, class by class into feature datasets of the same reference and domain.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "gis/utSeriesLayout.h"

namespace tessaro {

//! One frame dataset of a part: the base name it has there and the one it takes in the output.
struct TPartDataset {
  QString base;        //!< classes "L_", "p_", "a_" + base, dataset "y" + base
  QString joinedBase;  //!< free in the output and among the datasets joined before it
};

//! A part written by one worker: a geodatabase of the output's kind and its datasets in sheet order.
struct TOutputPart {
  QString path;
  std::vector<TPartDataset> datasets;
};

//! The layout an output at \a path records (a file geodatabase: per dataset); per dataset when it
//! records none.
TOutputLayout GeoPackageLayoutOf(const QString& path);

//! The class tables of the datasets a join is to copy, created in the GeoPackage of the per-dataset
//! layout that the join writes while the parts are still being framed: creating a table costs more
//! the more tables the file has (SQLite reads its schema table for each), and done beforehand on a
//! thread of its own it leaves the join the rows only. The tables are those the writer makes; the
//! join checks each against the part's own and makes it anew where they differ, and removes those
//! of datasets no part holds (a run stopped by Ctrl-C).
class TJoinedTablesAhead {
 public:
  //! Starts creating "L_", "p_" and "a_" + each of \a joinedBases in \a target (a new empty output of
  //! the per-dataset layout when missing), in that order, in one transaction.
  TJoinedTablesAhead(const QString& target, const QStringList& joinedBases);
  //! Stops the thread after its table and waits for it.
  ~TJoinedTablesAhead();
  TJoinedTablesAhead(const TJoinedTablesAhead&) = delete;
  TJoinedTablesAhead& operator=(const TJoinedTablesAhead&) = delete;

  //! Whether the thread has ended (or never began): Finish returns at once.
  bool Ended() const;
  //! Waits for the thread: the statements of the tables created, by table name; none when it failed
  //! (the join then creates every table itself).
  QHash<QString, QString> Finish();

 private:
  struct TState;
  std::unique_ptr<TState> mState;
};

class TPartJoin;

//! The join of JoinOutputParts a part at a time, so that a part is joined as soon as it is written,
//! while the later ones are still framed.
class TOutputJoin {
 public:
  //! \a ahead, when given, must outlive the join.
  explicit TOutputJoin(const QString& target, TJoinedTablesAhead* ahead = nullptr);
  ~TOutputJoin();
  TOutputJoin(const TOutputJoin&) = delete;
  TOutputJoin& operator=(const TOutputJoin&) = delete;

  //! Whether Add would begin at once: the tables made ahead are there.
  bool Ready() const;
  //! The next part in order.
  void Add(const TOutputPart& part);
  //! After the last part: the tables made ahead for no part dropped, the target brought to disk.
  void Finish();

 private:
  QString mTarget;
  TJoinedTablesAhead* mAhead;
  std::unique_ptr<TPartJoin> mJoin;
};

//! Copies the datasets of \a parts, in order, into the geodatabase \a target (".gpkg" or ".gdb"), with
//! their classes, rows, registry entries and styles. A missing \a target becomes the first part, moved
//! into its place when its names stay as they are. The tables of \a ahead, when given, are taken as
//! they are where they match the part's. The parts are read only and left for the caller to remove.
//! TessaroError naming the part and the dataset when a copy fails; \a target then holds what was
//! joined before and is to be discarded.
void JoinOutputParts(const QString& target, const std::vector<TOutputPart>& parts, TJoinedTablesAhead* ahead = nullptr);

}  // namespace tessaro
