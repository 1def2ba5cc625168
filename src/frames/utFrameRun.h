// One frame run, the same for the batch tool, the frame tool and clip print: the parameters checked,
// the output held and written through a working copy, the generator run, what it wrote read back, and
// the output replaced by the working copy or kept as it was; a request in, a result out.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "frames/utFrameParameters.h"
#include "frames/utTkBaseClass.h"

namespace tessaro {

//! Makes the generator on \a outputPath, stores it in \a generator and runs it. The generator is
//! stored before it runs, so that a failure still tells what it had written.
using TGeneratorStart = std::function<void(const QString& outputPath, std::unique_ptr<TtkBaseClass>& generator)>;

//! Makes a generator of type \a T from \a args and stores it in \a generator before it runs (as a
//! TGeneratorStart must); the generator, to be set up and run.
template <class T, class... Args>
T& StoreGenerator(std::unique_ptr<TtkBaseClass>& generator, Args&&... args) {
  auto made = std::make_unique<T>(std::forward<Args>(args)...);
  T& run = *made;
  generator = std::move(made);
  return run;
}

//! What the frames of a run wrote into its working copy: its sheets in order and the problems met.
struct TFramesWritten {
  std::vector<TFrameOutputCount> outputs;
  QStringList problems;
  int processes = 1;       //!< the processes that framed them
  bool cancelled = false;  //!< the operator stopped the run before its last sheet
};

//! Frames into the working copy \a workPath, filling \a written as it goes, also when it throws.
using TFrameWork = std::function<void(const QString& workPath, TFramesWritten& written)>;

//! The work of one generator: \a start on the working copy, then the output closed (a failed flush is
//! one of the problems) and the generator's sheets, problems and cancel taken into the written record.
TFrameWork GeneratorWork(const TGeneratorStart& start);

struct TFrameRunRequest {
  //! The output geodatabase (".gdb" folder or ".gpkg" file).
  QString output;
  //! The run writes a new output in place of an existing one; otherwise it adds to it.
  bool replace = false;
  //! A cancelled run that replaces an existing output leaves the old one; otherwise a cancel keeps
  //! the sheets finished by then.
  bool keepOldOutputOnCancel = false;
  //! What the run reads; its parameters are checked before the output is touched.
  TFrameJob job;
  TFrameWork work;
  //! A stop asked for outside the progress display (Ctrl-C of the batch tool); may be empty.
  std::function<bool()> stopRequested;
};

struct TFrameRunResult {
  //! The sheets the run wrote, in order; in the output only when outputReplaced.
  std::vector<TFrameOutputCount> datasets;
  //! Why the run failed, one line per reason; empty when it ended well or was cancelled.
  QStringList failures;
  //! Of a failed run: the datasets its working copy held completely (not written to the output).
  QStringList completed;
  bool cancelled = false;
  //! The output now holds what the run wrote (the working copy was put in its place).
  bool outputReplaced = false;
  //! A cancelled run that was to replace an existing output left the old one (keepOldOutputOnCancel).
  bool keptOldOutput = false;
  qint64 elapsedMs = 0;
  int processes = 1;

  bool Failed() const { return !failures.isEmpty(); }
  //! The failures in one message.
  QString FailureMessage() const { return failures.join(QLatin1Char('\n')); }
};

//! Runs \a request: checks the job's parameters (ValidateFrameParameters), locks the output and
//! prepares its working copy (TOutputGuard: empty with replace or a missing output, a copy
//! otherwise), runs the work on it, and reads the copy back. The output is replaced only when every
//! dataset was written completely and nothing failed: an error, a problem of a sheet, a dataset the
//! copy does not hold completely, no dataset at all (unless cancelled). A cancel keeps the finished
//! sheets, or the old output with keepOldOutputOnCancel. Throws TessaroError for what stops a run
//! before it writes (parameters, the lock, an output that cannot be replaced); everything after is
//! in the result.
TFrameRunResult RunFrameRequest(const TFrameRunRequest& request);

//! What a failed run left: "运行失败，输出…未改变", with the datasets it had completed before.
QString FrameRunFailureNote(const QString& output, const QStringList& completed);
//! The sentence of a cancelled run for the operator: what was kept of \a result in \a output.
QString FrameRunCancelNote(const QString& output, const TFrameRunResult& result);

}  // namespace tessaro
