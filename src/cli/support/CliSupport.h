// Shared plumbing of the batch tool: argument parsing, JSON and text output, exit codes and the
// batch tool's user interface (stderr messages, terminal progress bar, Ctrl-C as cancel).
#pragma once

#include "common/utUserInterface.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tessaro::cli {

//! kExitInterrupted: the run stopped at Ctrl-C, as a shell reports a process ended by SIGINT.
enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2, kExitInterrupted = 130 };

//! A mistake on the command line: printed with the usage text, exit status 2.
class UsageError : public std::runtime_error {
public:
  explicit UsageError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

struct OptionSpec {
  QString name;       //!< without the leading "--"
  int valueCount = 0; //!< 0 for a flag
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
//! "--help"/"-h" is always accepted as a flag named "help". Arguments after "--" are positional.
CliArgs ParseArgs(const QStringList& args, const std::vector<OptionSpec>& specs);

//! Parses a number the way every command does (C locale, the whole text); nullopt when it is not one.
std::optional<double> ParseNumber(const QString& text);

//! Help text for a command: its usage line, a description and its options.
QString FormatHelp(const QString& usage, const QString& description, const std::vector<OptionSpec>& specs);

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

//! Dispatches args[0] among \a commands, with "--help" on this level; unknown commands exit 2.
int RunCommandTable(const QString& usagePrefix, const std::vector<Command>& commands, const QStringList& args);

//! Runs \a body, turning errors into the conventions of the batch tool: a TessaroError prints its
//! message (or {"error": …} with \a json) and gives 1, a UsageError prints the usage and gives 2.
int Guarded(bool json, const QString& help, const std::function<int()>& body);

//! A command with options and no sub-command: "--help" prints \a help, otherwise \a run gets the
//! options parsed by \a specs and whether "--json" was given; errors as Guarded.
int RunOptionsCommand(const QStringList& args, const std::vector<OptionSpec>& specs, const QString& help,
                      const std::function<int(const CliArgs& options, bool json)>& run);

void PrintLine(const QString& text);                   //!< stdout, UTF-8, newline
void PrintError(const QString& text);                  //!< stderr, UTF-8, newline
void PrintJson(const QJsonObject& object);             //!< one compact JSON object per line on stdout
QJsonObject ErrorObject(const QString& message);       //!< {"error": message}

//! The batch tool's interface to the operator. Messages go to stderr; progress is a bar on stderr when
//! it is a terminal and plain lines otherwise; Ctrl-C cancels the run after the step in progress, and a
//! second Ctrl-C ends the process at once.
class CliUserInterface final : public TUserInterface {
public:
  CliUserInterface();
  ~CliUserInterface() override;

  void ShowMessage(const QString& text, const QString& caption, MessageIcon icon) override;
  bool AskOkCancel(const QString& text, const QString& caption) override;
  void StartProgress(int total, const QString& title, bool withCancel) override;
  bool StepProgress(int step) override;
  void EndProgress() override;

  //! Whether Ctrl-C was pressed since the progress display opened.
  static bool Interrupted();

private:
  void Draw();

  bool mOpen = false;
  bool mTerminal = false;
  int mTotal = 1;
  int mPosition = 0;
  QString mTitle;
  int mLastPercentShown = -1;
};

}  // namespace tessaro::cli
