// One frame run of the batch tool: the output held and written through a working copy, the
// generator run, what it wrote checked, and the result reported with the exit status.
#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace tessaro {
class TtkBaseClass;
}

namespace tessaro::cli {

//! Makes the generator on \a outputPath, stores it in \a generator and runs it. The generator is
//! stored before it runs, so that a failure still tells what it had written.
using TGeneratorStart = std::function<void(const QString& outputPath, std::unique_ptr<TtkBaseClass>& generator)>;

//! Runs \a start on a working copy of \a out (empty with \a overwrite or when \a out is missing, a
//! copy of \a out otherwise) under an exclusive lock, and replaces \a out by it only when every
//! dataset was written completely. A failure (an error, a problem of a sheet (Problems), a dataset
//! the output does not hold completely, no dataset at all) leaves \a out as it was, names the
//! datasets completed on stderr and is a TessaroError; with \a json it prints {"error", "completed"}
//! instead and returns kExitFailure. Returns kExitOk, or kExitInterrupted after Ctrl-C (the datasets
//! finished by then are kept).
int RunFrameGenerator(const QString& out, bool overwrite, bool json, const TGeneratorStart& start);

}  // namespace tessaro::cli
