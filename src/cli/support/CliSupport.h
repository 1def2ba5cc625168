// Shared plumbing of the batch tool: argument parsing, JSON and text output, exit codes and the
// batch tool's user interface (stderr messages, terminal progress bar, Ctrl-C as cancel).
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/utUserInterface.h"

namespace tessaro::cli {

//! kExitInterrupted and kExitTerminated: the run stopped at Ctrl-C (SIGINT) or SIGTERM, as a shell
//! reports a process ended by that signal.
enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2, kExitInterrupted = 130, kExitTerminated = 143 };

//! From now until the process ends, Ctrl-C (SIGINT) and SIGTERM ask the run to stop after the step
//! in progress, so that it cleans up (working copy, lock, staged files) and keeps or replaces its
//! output whole; a second signal ends the process at once with 128 + its number.
void CatchInterrupts();
//! Ctrl-C and SIGTERM wait, blocked, until CatchInterrupts takes them: a signal that comes while the GIS
//! module is loaded is answered by the run instead of ending the process unreported.
void HoldInterrupts();
//! The first of SIGINT and SIGTERM the process received; 0 when none.
int InterruptSignal();
//! How a run stopped by InterruptSignal ends: kExitInterrupted for Ctrl-C, kExitTerminated for SIGTERM.
int InterruptedExitCode();

//! A mistake on the command line: printed with the usage text, exit status 2.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

struct OptionSpec {
  QString name;        //!< without the leading "--"
  int valueCount = 0;  //!< 0 for a flag
  QString help;
  bool repeatable = false;
};

class CliArgs {
 public:
  QStringList positional;
  std::map<QString, std::vector<QStringList>> options;

  bool Has(const QString& name) const { return options.count(name) > 0; }
  //! The first value of an option, if given.
  std::optional<QString> Value(const QString& name) const;
  //! All values of an option given once with several values (e.g. --bbox W S E N).
  QStringList Values(const QString& name) const;
  //! Every occurrence of a repeatable option, one value each.
  QStringList All(const QString& name) const;
  //! The option's value as a number; a non-number is a usage error.
  std::optional<double> Number(const QString& name) const;
  //! The values of a many-valued option (e.g. --bbox W S E N) as finite numbers; a usage error for any
  //! other value. \a missing is the usage error when the option does not carry \a count values.
  std::vector<double> FiniteNumbers(const QString& name, int count, const QString& missing) const;
};

//! Parses \a args against \a specs; unknown options and missing values are usage errors.
//! "--help"/"-h", "--quiet"/"-q" and "--verbose" are always accepted, as flags named "help", "quiet" and
//! "verbose". Arguments after "--" are positional.
CliArgs ParseArgs(const QStringList& args, const std::vector<OptionSpec>& specs);

//! --jobs of \a asked processes within the machine: at most the cores, and as many as the available
//! memory (MemAvailable) holds at \a processBytes each, never below one. A larger number given on the
//! command line (\a given) is lowered with a notice that says so; the default is lowered silently.
int JobsWithinMachine(int asked, long long processBytes, bool given);

//! Parses a number the way every command does (C locale, the whole text); nullopt when it is not one.
std::optional<double> ParseNumber(const QString& text);

//! Help text for a command: its usage line, a description and its options.
QString FormatHelp(const QString& usage, const QString& description, const std::vector<OptionSpec>& specs);

//! What the batch tool says besides its results, read once from the command line of a run.
struct TOutputMode {
  bool json = false;     //!< --json: only JSON on stdout
  bool quiet = false;    //!< -q/--quiet: no progress, no notices
  bool verbose = false;  //!< --verbose: notices, progress and library messages also with --json
};

//! Reads --json, -q/--quiet and --verbose from \a args (before a "--"); every command table does it.
void SetOutputMode(const QStringList& args);
const TOutputMode& OutputMode();
//! Whether progress and notices go to stderr: not with --quiet, with --json only when --verbose asks.
bool NoticesShown();

//! What the batch tool needs to answer a command's help and the mistakes of its options: the help
//! text and the option table. The GIS module's commands hand theirs to tessaro-cli when it is built.
struct CommandSpec {
  QString name;  //!< "render", "sheet index"
  QString help;
  std::vector<OptionSpec> options;
};

//! \a specs as one JSON document (UTF-8), and back.
QByteArray CommandSpecsToJson(const std::vector<CommandSpec>& specs);
std::vector<CommandSpec> CommandSpecsFromJson(const QByteArray& json);

//! The version line of the batch tool: "tessaro-cli " and the program's version.
QString VersionText();

struct Command {
  QString name;
  QString summary;
  std::function<int(const QStringList& args)> run;  //!< args after the command name
};

//! Dispatches args[0] among \a commands, with "--help" on this level; unknown commands exit 2. Sets the
//! output mode from \a args first.
int RunCommandTable(const QString& usagePrefix, const std::vector<Command>& commands, const QStringList& args);

//! Runs \a body, turning errors into the conventions of the batch tool: a TessaroError prints its
//! message (or {"error": …} with \a json) and gives 1, a UsageError prints the usage and gives 2 (with
//! \a json only {"error": …, "usage": true} on stdout).
int Guarded(bool json, const QString& help, const std::function<int()>& body);

//! A command with options and no sub-command: "--help" prints \a help, otherwise \a run gets the
//! options parsed by \a specs and whether "--json" was given; errors as Guarded.
int RunOptionsCommand(const QStringList& args, const std::vector<OptionSpec>& specs, const QString& help,
                      const std::function<int(const CliArgs& options, bool json)>& run);

void PrintLine(const QString& text);              //!< stdout, UTF-8, newline
void PrintError(const QString& text);             //!< stderr, UTF-8, newline
void PrintJson(const QJsonObject& object);        //!< one compact JSON object per line on stdout
QJsonObject ErrorObject(const QString& message);  //!< {"error": message}

//! The batch tool's interface to the operator. Messages go to stderr; progress is a bar on stderr when
//! it is a terminal and plain lines otherwise; Ctrl-C or SIGTERM cancels the run after the step in
//! progress (also one that came before the display opened), and a second one ends the process at once.
class CliUserInterface final : public TUserInterface {
 public:
  CliUserInterface();
  ~CliUserInterface() override;

  void ShowMessage(const QString& text, const QString& caption, MessageIcon icon) override;
  bool AskOkCancel(const QString& text, const QString& caption) override;
  void StartProgress(int total, const QString& title, bool withCancel) override;
  bool StepProgress(int step) override;
  void EndProgress() override;

  //! Whether Ctrl-C or SIGTERM came and is still to be answered: since the last progress display whose
  //! steps answered one (a later display, such as the join of what was finished, runs on).
  static bool Interrupted();
  //! Every message and question shown since the interface was made, also those kept off stderr.
  const QStringList& Notices() const { return mNotices; }

 private:
  void Draw();
  void Notice(const QString& text);

  bool mOpen = false;
  bool mTerminal = false;
  int mTotal = 1;
  int mPosition = 0;
  QString mTitle;
  int mLastPercentShown = -1;
  QStringList mNotices;
};

}  // namespace tessaro::cli
