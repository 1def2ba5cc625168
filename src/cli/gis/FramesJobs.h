// Frames on every core: the sheets of a run over a source split into contiguous parts, each framed
// by a worker process (this program again) into a part of its own beside the output, and the parts
// joined in sheet order into the run's working copy under the names a single process would give; into
// a database the workers commit their sheets themselves.
#pragma once

#include <qgsfeaturerequest.h>

#include <QString>
#include <QStringList>
#include <memory>

#include "cli/gis/FrameRun.h"
#include "cli/support/CliSupport.h"

class QgsVectorLayer;

namespace tessaro::cli {

//! The sheets of a run over a source: the features \a request selects, named by \a nameTemplate
//! filled with \a field.
struct TSheetSelection {
  std::shared_ptr<QgsVectorLayer> layer;
  QgsFeatureRequest request;
  QString field;
  QString nameTemplate;
};

//! --jobs: the processes a run into \a out may use; when not given, the number of cores, or one for a
//! file geodatabase, whose join costs as much as its framing. UsageError for a value that is not a
//! whole number from 1 to 1024.
int FramesJobCount(const CliArgs& args, const QString& out);
//! How many worker processes \a sheets sheets pay for with at most \a jobs: each worker costs its
//! start, so it must take enough sheets; 1 frames in this process.
int FramesWorkerCount(long long sheets, int jobs);

//! The names the selected sheets ask for, in sheet order (the name template filled per feature).
QStringList RequestedSheetNames(const TSheetSelection& selection);

//! Frames the sheets of \a requestedNames in \a workerCount worker processes, each running \a args
//! on a contiguous part into a part file beside \a out, and joins the parts into \a workPath (the
//! run's working copy, present when the run adds to an output), filling \a written. Ctrl-C stops the
//! workers after their sheet and keeps what they finished; a worker that fails or is killed fails
//! the run. The parts are removed in every case. Into a PostgreSQL database (\a out a connection,
//! \a workPath the same) each worker writes directly, sheet by sheet; a worker that fails (a sheet
//! another writer holds, say) stops the others after their sheet, its reason the first problem in
//! \a written, and what they committed stays.
void FrameInWorkers(const CliArgs& args, const QString& out, const QStringList& requestedNames, int workerCount,
                    const QString& workPath, TFramesWritten& written);

//! The output a worker writes: the run's database when it writes into one (given to the worker out of
//! sight of its command line), \a out otherwise.
QString FramesWorkerOutput(const QString& out);
//! Whether this process is a worker of a parallel frame run.
bool IsFramesWorker();
//! A worker: its end tied to the run that started it, its Ctrl-C a request to stop after the sheet.
void PrepareFramesWorker();
//! The part of the sheets this worker frames; all sheets outside a worker.
TFeatureSlice FramesWorkerSlice();
//! A worker's run: \a start on the new part \a partPath, each finished sheet reported on stdout,
//! then one JSON line with the datasets, problems and messages. Exit 0, 1 on a failure, 130 when
//! stopped by Ctrl-C.
int RunFramesWorker(const QString& partPath, const TGeneratorStart& start);

}  // namespace tessaro::cli
