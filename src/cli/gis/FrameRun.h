// One frame run of the batch tool: the output held and written through a working copy, the
// generator run, what it wrote checked, and the result reported with the exit status.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "frames/utTkBaseClass.h"

namespace tessaro::cli {

//! Makes the generator on \a outputPath, stores it in \a generator and runs it. The generator is
//! stored before it runs, so that a failure still tells what it had written.
using TGeneratorStart = std::function<void(const QString& outputPath, std::unique_ptr<TtkBaseClass>& generator)>;

//! What the frames of a run wrote into its working copy: its sheets in order and the problems met.
struct TFramesWritten {
  std::vector<TFrameOutputCount> outputs;
  QStringList problems;
  int processes = 1;  //!< the processes that framed them
};

//! Frames into the working copy \a workPath, filling \a written as it goes, also when it throws.
using TFrameWork = std::function<void(const QString& workPath, TFramesWritten& written)>;

//! The rules of RunFrameGenerator around \a work, which writes into the working copy in its place.
int RunFrameWork(const QString& out, bool overwrite, bool json, const TFrameWork& work);

//! Runs \a start on a working copy of \a out (empty with \a overwrite or when \a out is missing, a
//! copy of \a out otherwise) under an exclusive lock, and replaces \a out by it only when every
//! dataset was written completely. A failure (an error, a problem of a sheet (Problems), a dataset
//! the output does not hold completely, no dataset at all) leaves \a out as it was, names the
//! datasets completed on stderr and is a TessaroError; with \a json it prints {"error", "completed"}
//! instead and returns kExitFailure. Returns kExitOk, or kExitInterrupted after Ctrl-C (the datasets
//! finished by then are kept).
int RunFrameGenerator(const QString& out, bool overwrite, bool json, const TGeneratorStart& start);

}  // namespace tessaro::cli
