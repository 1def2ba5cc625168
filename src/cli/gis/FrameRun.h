// One frame run of the batch tool: the engine's frame run (utFrameRun) with its result reported on
// stdout and stderr and as the exit status.
#pragma once

#include <QString>

#include "frames/utFrameRun.h"

namespace tessaro::cli {

//! The rules of RunFrameGenerator around \a work, which writes into the working copy in its place.
int RunFrameWork(const QString& out, bool overwrite, bool json, const TFrameParameters& parameters,
                 const TFrameWork& work);

//! Runs \a start on a working copy of \a out (empty with \a overwrite or when \a out is missing, a
//! copy of \a out otherwise) under an exclusive lock, and replaces \a out by it only when every
//! dataset was written completely (RunFrameRequest). A failure (an error, a problem of a sheet
//! (Problems), a dataset the output does not hold completely, no dataset at all) leaves \a out as it
//! was, names the datasets completed on stderr and is a TessaroError; with \a json it prints
//! {"error", "completed"} instead and returns kExitFailure. Returns kExitOk, or kExitInterrupted
//! after Ctrl-C (the datasets finished by then are kept).
int RunFrameGenerator(const QString& out, bool overwrite, bool json, const TFrameParameters& parameters,
                      const TGeneratorStart& start);

}  // namespace tessaro::cli
