/*
 * Parses command lines, runs commands under one error policy and shows messages and progress on
 * stderr. RunCommandTable records the output mode and picks a command; RunOptionsCommand then
 * parses its options inside Guarded, which turns exceptions into printed errors and exit codes.
 * Results and JSON errors go to stdout, plain errors and notices to stderr. The signal handler and
 * the progress display share atomic flags: the handler counts signals, StepProgress reports a stop
 * to the running work, and StartProgress clears a stop already answered.
 */
#include "cli/support/CliSupport.h"

#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "common/utError.h"
#include "common/utUserInterface.h"

namespace tessaro::cli {

// Gives the first value of the first occurrence. An option that is absent and a flag without
// values both yield nullopt, so a flag has to be tested with Has.
std::optional<QString> CliArgs::Value(const QString& name) const {
  auto it = options.find(name);
  if (it == options.end() || it->second.empty() || it->second.front().isEmpty()) return std::nullopt;
  return it->second.front().front();
}

QStringList CliArgs::Values(const QString& name) const {
  auto it = options.find(name);
  if (it == options.end() || it->second.empty()) return {};
  return it->second.front();
}

// Joins the values of all occurrences in command-line order: --x a --x b gives a, b, where Values
// would give just a.
QStringList CliArgs::All(const QString& name) const {
  QStringList all;
  auto it = options.find(name);
  if (it == options.end()) return all;
  for (const QStringList& values : it->second) all += values;
  return all;
}

// An absent option is nullopt, but one with unreadable text throws. ParseNumber lets "inf" and
// "nan" through; FiniteNumbers below refuses them.
std::optional<double> CliArgs::Number(const QString& name) const {
  const std::optional<QString> text = Value(name);
  if (!text) return std::nullopt;
  const std::optional<double> value = ParseNumber(*text);
  if (!value) throw UsageError(QStringLiteral("--%1 需要一个数值，而不是“%2”").arg(name, *text));
  return value;
}

std::vector<double> CliArgs::FiniteNumbers(const QString& name, int count, const QString& missing) const {
  const QStringList texts = Values(name);
  // An absent option has zero values, so it also ends here with the caller's message when count is
  // positive.
  if (texts.size() != count) throw UsageError(missing);
  std::vector<double> numbers;
  for (const QString& text : texts) {
    const std::optional<double> value = ParseNumber(text);
    if (!value || !std::isfinite(*value)) throw UsageError(QStringLiteral("--%1 的值必须是数: “%2”").arg(name, text));
    numbers.push_back(*value);
  }
  return numbers;
}

namespace {

//! MemAvailable of /proc/meminfo in bytes; 0 when it cannot be read.
long long AvailableMemory() {
  std::FILE* file = std::fopen("/proc/meminfo", "r");
  if (!file) return 0;
  char line[256];
  // Stays 0 if the line is not found, which the caller takes as unknown and not as no memory.
  long long kib = 0;
  while (std::fgets(line, sizeof line, file))
    if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1) break;
  std::fclose(file);
  return kib * 1024;
}

}  // namespace

// The limit is the smaller of the core count and the number of processes that fit in memory. With
// 16 cores, 6 GiB available and 1 GiB per process it is 6, so a request for 10 becomes 6.
int JobsWithinMachine(int asked, long long processBytes, bool given) {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  int limit = cores > 0 ? int(cores) : 1;
  QString reason = QStringLiteral("处理器核数%1").arg(limit);
  const long long available = AvailableMemory();
  if (available > 0 && processBytes > 0 && available / processBytes < limit) {
    // At least one process is allowed even if memory does not suffice for it.
    limit = int(std::max<long long>(1, available / processBytes));
    reason = QStringLiteral("可用内存%1 MB（每个进程约%2 MB）").arg(available >> 20).arg(processBytes >> 20);
  }
  // The request is lowered but not raised; zero or a negative number comes back unchanged. The
  // flag given decides only whether a reduction is announced.
  if (asked <= limit) return asked;
  if (given)
    ShowMessage(QStringLiteral("--jobs %1 超过了%2所能承担的进程数，改为 --jobs %3").arg(asked).arg(reason).arg(limit),
                QString(), MessageIcon::Warning);
  return limit;
}

std::optional<double> ParseNumber(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);  // QString::toDouble uses the C locale
  if (!ok) return std::nullopt;
  return value;
}

// Sorts arguments into positional ones and options, throwing UsageError at the first mistake.
// Since nothing is returned in that case, --help beside an unknown option still gives the error.
CliArgs ParseArgs(const QStringList& args, const std::vector<OptionSpec>& specs) {
  CliArgs parsed;
  bool onlyPositional = false;
  for (int i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (onlyPositional || !arg.startsWith(QLatin1String("-")) || arg == QLatin1String("-") ||
        ParseNumber(arg).has_value()) {
      parsed.positional << arg;  // negative numbers are values, not options
      continue;
    }
    if (arg == QLatin1String("--")) {
      onlyPositional = true;
      continue;
    }
    // Help and the quiet and verbose switches are accepted without an entry in specs, which is why
    // FormatHelp adds their lines itself.
    if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
      parsed.options[QStringLiteral("help")].push_back({});
      continue;
    }
    if (arg == QLatin1String("-q") || arg == QLatin1String("--quiet") || arg == QLatin1String("--verbose")) {
      // Assigns instead of appending, so repeating these switches is harmless.
      parsed.options[arg == QLatin1String("--verbose") ? QStringLiteral("verbose") : QStringLiteral("quiet")] = {{}};
      continue;
    }
    QString name = arg.mid(2);
    QString inlineValue;
    bool hasInline = false;
    // Splits at the first "=": --scale=5000 gives the name scale and the value 5000, and a later
    // "=" stays in the value.
    if (const int eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
      inlineValue = name.mid(eq + 1);
      name = name.left(eq);
      hasInline = true;
    }
    auto option = std::find_if(specs.begin(), specs.end(), [&](const OptionSpec& s) { return s.name == name; });
    // Cutting two characters above also shortened single-dash arguments, so "-x" must be refused
    // here whatever name was left.
    if (!arg.startsWith(QLatin1String("--")) || option == specs.end())
      throw UsageError(QStringLiteral("未知选项 %1").arg(arg));
    QStringList values;
    if (hasInline) {
      if (option->valueCount != 1) throw UsageError(QStringLiteral("选项 --%1 的写法不对").arg(name));
      values << inlineValue;
    } else {
      // The following arguments are taken as they are, even with a leading dash: after an option
      // with one value, "--json" becomes that value.
      for (int k = 0; k < option->valueCount; ++k) {
        if (i + 1 >= args.size()) throw UsageError(QStringLiteral("选项 --%1 缺少参数").arg(name));
        values << args[++i];
      }
    }
    // Indexing creates an empty slot at the first use; a slot already filled means the option was
    // given before.
    auto& slot = parsed.options[name];
    if (!slot.empty() && !option->repeatable) throw UsageError(QStringLiteral("选项 --%1 重复").arg(name));
    slot.push_back(values);
  }
  return parsed;
}

QString FormatHelp(const QString& usage, const QString& description, const std::vector<OptionSpec>& specs) {
  QString text = QStringLiteral("用法: %1\n").arg(usage);
  if (!description.isEmpty()) text += QLatin1Char('\n') + description + QLatin1Char('\n');
  if (!specs.empty()) {
    text += QStringLiteral("\n选项:\n");
    for (const OptionSpec& option : specs) {
      QString left = QStringLiteral("--") + option.name;
      // Shows one V for each value the option takes; the width of -24 pads the left column with
      // blanks on the right.
      for (int k = 0; k < option.valueCount; ++k) left += QStringLiteral(" V");
      text += QStringLiteral("  %1  %2\n").arg(left, -24).arg(option.help);
    }
  }
  text += QStringLiteral("  %1  %2\n").arg(QStringLiteral("-q, --quiet"), -24).arg(QStringLiteral("不显示进度和提示"));
  text += QStringLiteral("  %1  %2\n")
              .arg(QStringLiteral("--verbose"), -24)
              .arg(QStringLiteral("显示进度、提示和程序库的消息 (也在 --json 时)"));
  text += QStringLiteral("  %1  %2\n").arg(QStringLiteral("--help"), -24).arg(QStringLiteral("显示本帮助"));
  return text;
}

namespace {
TOutputMode gOutputMode;
}

// Looks at the raw arguments, before any parsing, so the mode holds even if the parse fails.
// Arguments after "--" are positional and do not count.
void SetOutputMode(const QStringList& args) {
  const int end = args.indexOf(QStringLiteral("--"));
  const QStringList options = end < 0 ? args : QStringList(args.mid(0, end));
  gOutputMode.json = options.contains(QStringLiteral("--json"));
  gOutputMode.quiet = options.contains(QStringLiteral("-q")) || options.contains(QStringLiteral("--quiet"));
  gOutputMode.verbose = options.contains(QStringLiteral("--verbose"));
}

const TOutputMode& OutputMode() {
  return gOutputMode;
}

// Notices are on by default and off with --json; --verbose brings them back there, while --quiet
// wins over both.
bool NoticesShown() {
  return !gOutputMode.quiet && (!gOutputMode.json || gOutputMode.verbose);
}

// The key names must match those read by CommandSpecsFromJson, which turns the array back into the
// same specs.
QByteArray CommandSpecsToJson(const std::vector<CommandSpec>& specs) {
  QJsonArray commands;
  for (const CommandSpec& command : specs) {
    QJsonArray options;
    for (const OptionSpec& option : command.options)
      options.append(QJsonObject{{QStringLiteral("name"), option.name},
                                 {QStringLiteral("values"), option.valueCount},
                                 {QStringLiteral("help"), option.help},
                                 {QStringLiteral("repeatable"), option.repeatable}});
    commands.append(QJsonObject{{QStringLiteral("name"), command.name},
                                {QStringLiteral("help"), command.help},
                                {QStringLiteral("options"), options}});
  }
  return QJsonDocument(commands).toJson(QJsonDocument::Compact);
}

// Unreadable JSON gives an empty list, and a missing field becomes an empty string, 0 or false; no
// error is raised.
std::vector<CommandSpec> CommandSpecsFromJson(const QByteArray& json) {
  std::vector<CommandSpec> specs;
  for (const QJsonValue& entry : QJsonDocument::fromJson(json).array()) {
    const QJsonObject object = entry.toObject();
    CommandSpec command{
        object.value(QStringLiteral("name")).toString(), object.value(QStringLiteral("help")).toString(), {}};
    for (const QJsonValue& value : object.value(QStringLiteral("options")).toArray()) {
      const QJsonObject option = value.toObject();
      command.options.push_back(
          {option.value(QStringLiteral("name")).toString(), option.value(QStringLiteral("values")).toInt(),
           option.value(QStringLiteral("help")).toString(), option.value(QStringLiteral("repeatable")).toBool()});
    }
    specs.push_back(std::move(command));
  }
  return specs;
}

QString VersionText() {
  return QStringLiteral("tessaro-cli %1").arg(QStringLiteral(TESSARO_VERSION));
}

// Sets the output mode before anything is printed, then hands the arguments after the command name
// to the matching entry. An empty command line gets the help on stderr with the usage exit code,
// whereas a request for help prints it on stdout with success.
int RunCommandTable(const QString& usagePrefix, const std::vector<Command>& commands, const QStringList& args) {
  SetOutputMode(args);
  auto help = [&] {
    QString text = QStringLiteral("用法: %1 COMMAND [选项]\n\n命令:\n").arg(usagePrefix);
    for (const Command& c : commands) text += QStringLiteral("  %1  %2\n").arg(c.name, -10).arg(c.summary);
    text += QStringLiteral("\n每个命令都接受 --help。");
    return text;
  };
  if (args.isEmpty()) {
    PrintError(help());
    return kExitUsage;
  }
  if (args.front() == QLatin1String("--help") || args.front() == QLatin1String("-h") ||
      args.front() == QLatin1String("help")) {
    PrintLine(help());
    return kExitOk;
  }
  for (const Command& c : commands)
    if (c.name == args.front()) return c.run(args.mid(1));
  PrintError(QStringLiteral("未知命令 %1\n\n").arg(args.front()) + help());
  return kExitUsage;
}

int RunOptionsCommand(const QStringList& args, const std::vector<OptionSpec>& specs, const QString& help,
                      const std::function<int(const CliArgs& options, bool json)>& run) {
  // Decided before ParseArgs runs, so that a mistake in the options themselves can be reported as
  // JSON.
  const bool json = args.contains(QStringLiteral("--json"));
  return Guarded(json, help, [&] {
    const CliArgs parsed = ParseArgs(args, specs);
    if (parsed.Has(QStringLiteral("help"))) {
      PrintLine(help);
      return int(kExitOk);
    }
    return run(parsed, json);
  });
}

// Maps exceptions to exit codes: a UsageError gives kExitUsage and, in text mode, the help as
// well; the others give kExitFailure. The std::exception handler has to stay last, as it would
// catch anything derived from it before a later handler.
int Guarded(bool json, const QString& help, const std::function<int()>& body) {
  try {
    return body();
  } catch (const UsageError& e) {
    if (json) {
      QJsonObject error = ErrorObject(QString::fromUtf8(e.what()));
      error.insert(QStringLiteral("usage"), true);
      PrintJson(error);
    } else {
      PrintError(QString::fromUtf8(e.what()) + QStringLiteral("\n\n") + help);
    }
    return kExitUsage;
  } catch (const TessaroError& e) {
    if (json)
      PrintJson(ErrorObject(e.message()));
    else
      PrintError(e.message());
    return kExitFailure;
  } catch (const std::exception& e) {
    const QString message = QString::fromUtf8(e.what());
    if (json)
      PrintJson(ErrorObject(message));
    else
      PrintError(message);
    return kExitFailure;
  }
}

void PrintLine(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
  std::fputc('\n', stdout);
}

void PrintError(const QString& text) {
  // Pushes out pending results first, so that results and errors keep their order when both
  // streams go to the same terminal or file.
  std::fflush(stdout);
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
  std::fputc('\n', stderr);
}

void PrintJson(const QJsonObject& object) {
  PrintLine(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

QJsonObject ErrorObject(const QString& message) {
  return QJsonObject{{QStringLiteral("error"), message}};
}

// --- the batch tool's user interface -------------------------------------------------------------

namespace {
std::atomic<int> gInterrupts{0};   // signals since the last stop a progress display answered
std::atomic<int> gFirstSignal{0};  // for the exit code: sticky for the life of the process
// Set when StepProgress reports a stop; the next StartProgress takes it back and resets the signal
// count.
std::atomic<bool> gStopAnswered{false};
std::atomic<bool> gNoticeShown{true};  // whether the handler may write its notice on stderr

// Runs as a signal handler, so it keeps to atomics, write and _Exit. The exchange stores the first
// signal only, and fetch_add returns the count before this one: 0 lets the work finish its step, 1
// ends the process, with 130 after SIGINT or 143 after SIGTERM.
void OnInterrupt(int signal) {
  int none = 0;
  gFirstSignal.compare_exchange_strong(none, signal);
  if (gInterrupts.fetch_add(1) >= 1) std::_Exit(128 + gFirstSignal.load());  // the second: end at once
  if (!gNoticeShown.load()) return;
  static const char notice[] = "\n已中断：当前这一步完成后停止（再按 Ctrl-C 立即退出）\n";
  const ssize_t ignored = write(STDERR_FILENO, notice, sizeof notice - 1);  // async-signal-safe
  (void)ignored;
}
}  // namespace

void CatchInterrupts() {
  // Worked out here in advance so that the handler merely reads a flag. The output mode must
  // therefore be set before this call.
  gNoticeShown = NoticesShown();
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a read or wait in progress goes on; the run looks at the flag after its step
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // One that came while they were held is delivered now, to the handler.
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigprocmask(SIG_UNBLOCK, &held, nullptr);
}

// Blocked signals stay pending until CatchInterrupts installs the handler and unblocks them. main
// calls this before it loads the GIS module. Several Ctrl-C in that time count as one, since
// pending signals of this kind are not queued.
void HoldInterrupts() {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigprocmask(SIG_BLOCK, &held, nullptr);
}

int InterruptSignal() {
  return gFirstSignal.load();
}

int InterruptedExitCode() {
  // Any state other than a first SIGTERM gives kExitInterrupted, including no signal at all, so
  // ask this only after a stop.
  return InterruptSignal() == SIGTERM ? kExitTerminated : kExitInterrupted;
}

// Tests stderr, not stdout, because the progress bar is drawn there; redirected results do not
// change how it looks.
CliUserInterface::CliUserInterface() : mTerminal(isatty(fileno(stderr)) != 0) {}

CliUserInterface::~CliUserInterface() {
  EndProgress();
}

bool CliUserInterface::Interrupted() {
  return gInterrupts.load() > 0;
}

void CliUserInterface::Notice(const QString& text) {
  // Kept even if the notice is not shown.
  mNotices << text;
  if (!NoticesShown()) return;
  // Ends the progress line, which was drawn without a newline, so the text does not run into it.
  if (mOpen && mTerminal) std::fputc('\n', stderr);
  PrintError(text);
}

void CliUserInterface::ShowMessage(const QString& text, const QString& caption, MessageIcon) {
  Notice(caption.isEmpty() ? text : caption + QStringLiteral(": ") + text);
}

bool CliUserInterface::AskOkCancel(const QString& text, const QString& caption) {
  // The batch tool cannot ask; the question is shown and answered with Cancel, the safe default.
  Notice((caption.isEmpty() ? text : caption + QStringLiteral(": ") + text) + QStringLiteral(" (取消)"));
  return false;
}

void CliUserInterface::StartProgress(int total, const QString& title, bool withCancel) {
  EndProgress();
  mOpen = true;
  mTotal = total;
  mPosition = 0;
  mTitle = title;
  // Integer division makes -1 / 10 equal 0, so off a terminal the first line appears at 10 percent
  // or at the end, not at 1 percent.
  mLastPercentShown = -1;
  // A stop that an earlier display answered is done with; one that came before any was answered stops
  // this display at its first step.
  if (gStopAnswered.exchange(false)) gInterrupts = 0;
  // Comes after the reset above: a held signal delivered by this call must not be wiped out by it.
  CatchInterrupts();
}

bool CliUserInterface::StepProgress(int step) {
  // Read once, so the display and the returned value agree even if a signal arrives during the
  // step.
  const bool cancelled = Interrupted();
  if (cancelled) gStopAnswered = true;
  if (!mOpen) return cancelled;
  if (cancelled) {  // like the window: a confirmed stop closes the display without another step
    EndProgress();
    return cancelled;
  }
  mPosition += step;
  // Draw divides by the total. With a total of 0, the first step of 1 makes it 1, shows 100
  // percent and closes the display.
  if (mTotal < 1) mTotal = 1;
  Draw();
  if (mPosition >= mTotal) EndProgress();
  return cancelled;
}

// May be called repeatedly: StartProgress, StepProgress and the destructor all use it, and only
// the first call after a start writes the newline.
void CliUserInterface::EndProgress() {
  if (!mOpen) return;
  mOpen = false;
  if (mTerminal && NoticesShown()) std::fputc('\n', stderr);
}

void CliUserInterface::Draw() {
  if (!NoticesShown()) return;
  // In plain int the product would overflow once the position passes 21474836.
  const int percent = int(qint64(mPosition) * 100 / mTotal);
  if (mTerminal) {
    const int width = 30;
    // Caps the bar when a step overshoots the total, which keeps the count of blanks from going
    // negative. At 45 percent it shows 13 marks and 17 blanks.
    const int filled = std::min(width, percent * width / 100);
    const QByteArray line =
        QStringLiteral("\r%1 [%2%3] %4% (%5/%6)")
            .arg(mTitle, QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char(' ')))
            .arg(percent)
            .arg(mPosition)
            .arg(mTotal)
            .toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
  } else if (percent / 10 != mLastPercentShown / 10 || mPosition >= mTotal) {
    PrintError(QStringLiteral("%1 %2% (%3/%4)").arg(mTitle).arg(percent).arg(mPosition).arg(mTotal));
  }
  mLastPercentShown = percent;
}

}  // namespace tessaro::cli
