#include "cli/gis/FramesJobs.h"

#include <qgsfeatureiterator.h>
#include <qgsvectorlayer.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>

#include "common/utError.h"
#include "common/utUserInterface.h"
#include "frames/utFrameGeometry.h"
#include "frames/utFrameSource.h"
#include "gis/utFileGdbSeries.h"
#include "gis/utGeodatabase.h"
#include "gis/utOutputGuard.h"
#include "gis/utOutputJoin.h"
#include "gis/utPostgisConnection.h"

namespace tessaro::cli {

namespace {

// Set in the environment of a worker: the id of the run's process, and "FIRST COUNT" of its sheets.
const char* const kParentVariable = "TESSARO_FRAMES_PARENT";
const char* const kSliceVariable = "TESSARO_FRAMES_PART";
// The database a worker writes into, when the run's output is one.
const char* const kOutputVariable = "TESSARO_FRAMES_OUT";

// A worker's start (the GIS runtime, the source opened, the sheets counted) costs about 0.3 s of a
// core; the join of a GeoPackage dataset, its tables made while the workers frame, about 0.35 ms
// against 3.5 ms to frame its sheet. Measured with a join that made the tables itself, 208 sheets in
// two or four processes took no less time than in one (1.3 s); 1,024 sheets on a busy machine took
// as long with 70 sheets a worker as with 100. A worker takes at least 100 sheets, or the run stays
// in one process.
constexpr long long kMinSheetsPerWorker = 100;

// The peak resident size of a frames worker: 129 MB measured framing 220 sheets of 1:10000 in one
// process (/usr/bin/time -v), a little more allowed for larger sheets.
constexpr long long kFramesWorkerBytes = 150ll << 20;

// Lines of a worker on stdout before its result.
const QByteArray kStartedLine = "started";
const char kSheetLinePrefix = '+';

std::atomic<bool> gWorkerStopped{false};

void OnWorkerInterrupt(int) {
  gWorkerStopped = true;
}

void CatchWorkerInterrupt() {
  struct sigaction action {};
  action.sa_handler = OnWorkerInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

//! The user interface of a worker: messages kept for its result, progress reported to the run on
//! stdout, Ctrl-C (from the terminal or passed on by the run) a request to stop after the sheet.
class TWorkerInterface final : public TUserInterface {
 public:
  void ShowMessage(const QString& text, const QString& caption, MessageIcon) override {
    mMessages << (caption.isEmpty() ? text : caption + QStringLiteral(": ") + text);
  }
  bool AskOkCancel(const QString& text, const QString& caption) override {
    ShowMessage(text + QStringLiteral(" (取消)"), caption, MessageIcon::Question);
    return false;
  }
  void StartProgress(int, const QString&, bool) override {
    if (mStarted) return;
    mStarted = true;
    Report(kStartedLine);
  }
  bool StepProgress(int step) override {
    if (step > 0) Report(kSheetLinePrefix + QByteArray::number(step));
    return gWorkerStopped.load();
  }
  void EndProgress() override {}

  const QStringList& Messages() const { return mMessages; }

 private:
  static void Report(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  QStringList mMessages;
  bool mStarted = false;
};

QString ProgramPath() {
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

//! The options of this run for a worker, without those the run answers itself.
QStringList WorkerArguments(const CliArgs& args, const QString& part) {
  static const QSet<QString> kRunOptions = {QStringLiteral("out"), QStringLiteral("overwrite"), QStringLiteral("jobs"),
                                            QStringLiteral("json")};
  QStringList list = {QStringLiteral("frames")};
  for (const auto& [name, occurrences] : args.options) {
    if (kRunOptions.contains(name)) continue;
    for (const QStringList& values : occurrences) list << QStringLiteral("--") + name << values;
  }
  return list << QStringLiteral("--out") << part << QStringLiteral("--jobs") << QStringLiteral("1")
              << QStringLiteral("--json");
}

//! One worker process and what it reported.
struct TFramesWorker {
  std::unique_ptr<QProcess> process;
  TOutputPart part;
  long long first = 0, count = 0;
  bool started = false;
  int done = 0;  //!< sheets it reported finished
  QByteArray pending;
  QJsonObject result;
  bool stopRequested = false;
  bool abandoned = false;  //!< ended by the run before it began framing: nothing of it is kept

  void Read() {
    pending += process->readAllStandardOutput();
    for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
      const QByteArray line = pending.left(end).trimmed();
      pending.remove(0, end + 1);
      if (line == kStartedLine)
        started = true;
      else if (line.startsWith(kSheetLinePrefix))
        done += line.mid(1).toInt();
      else if (line.startsWith('{'))
        result = QJsonDocument::fromJson(line).object();
    }
  }

  bool Running() const { return process->state() != QProcess::NotRunning; }
  //! Whether it ended stopped by Ctrl-C, its part perhaps short.
  bool Stopped() const {
    return process->exitStatus() == QProcess::NormalExit && process->exitCode() == kExitInterrupted;
  }
  //! Whether it ended with its result; a worker that could not start has none.
  bool EndedWell() const {
    return process->exitStatus() == QProcess::NormalExit &&
           (process->exitCode() == kExitOk || process->exitCode() == kExitInterrupted) &&
           result.contains(QStringLiteral("datasets")) && !result.contains(QStringLiteral("error"));
  }

  //! Why the worker failed, as the run reports it.
  QString Failure() const {
    const QString name = QStringLiteral("生成第%1至%2个图幅的进程").arg(first + 1).arg(first + count);
    if (process->error() == QProcess::FailedToStart)
      return QStringLiteral("%1无法启动：%2").arg(name, process->errorString());
    if (process->exitStatus() != QProcess::NormalExit) return QStringLiteral("%1被终止（进程异常结束）").arg(name);
    QString reason = result.value(QStringLiteral("error")).toString();
    if (reason.isEmpty()) reason = QString::fromUtf8(process->readAllStandardError()).trimmed();
    if (reason.isEmpty()) reason = QStringLiteral("退出码%1").arg(process->exitCode());
    return QStringLiteral("%1失败：%2").arg(name, reason);
  }
};

//! Removes the parts, whatever became of the workers; a worker still running is ended first.
struct TPartsRemoval {
  std::vector<TFramesWorker>& workers;
  ~TPartsRemoval() {
    for (TFramesWorker& worker : workers) {
      if (worker.process && worker.Running()) {
        worker.process->kill();
        worker.process->waitForFinished(-1);
      }
      if (!worker.part.path.isEmpty()) RemoveGeodatabaseFiles(worker.part.path);
    }
  }
};

//! The base names the sheets get in the output, decided as one process decides them in sheet order:
//! free among the datasets and classes of \a existing (the output added to, if any) and the names
//! given before.
QStringList DecidedBaseNames(const QStringList& requested, const Workspace& existing) {
  QSet<QString> given;  // upper-case dataset and class names of the sheets named so far
  QStringList bases;
  for (const QString& name : requested) {
    const QString base = FreeDatasetBaseName(name, [&](const QString& datasetName) {
      return given.contains(datasetName.toUpper()) || (existing && DatasetExists(existing, datasetName));
    });
    for (const char* prefix : {"y", "L_", "p_", "a_"}) given.insert((QLatin1String(prefix) + base).toUpper());
    bases << base;
  }
  return bases;
}

//! The database output opened once before the workers start: a connection that fails is told once,
//! and the registry is made before they race for it.
void OpenDatabaseOutput(const CliArgs& args, const QString& out) {
  if (PostgisOutputExists(out)) {
    OpenWorkspace(out);
    return;
  }
  const auto layout = OutputLayoutOfName(args.Value(QStringLiteral("layout")).value_or(QString()));
  CreateWorkspace(out, layout.value_or(TOutputLayout::Series));
}

//! The sheets of each of \a workers workers, in sheet order: from four fifths of an equal share for
//! the first to six fifths for the last, so that the parts tend to end in order and each is joined
//! while the later ones still frame (equal parts end together, the join of all of them after).
std::vector<long long> StaggeredSlices(long long sheets, int workers) {
  const auto weight = [workers](int k) { return workers < 2 ? 1.0 : 0.8 + 0.4 * k / (workers - 1); };
  double whole = 0;
  for (int k = 0; k < workers; ++k) whole += weight(k);
  std::vector<long long> counts;
  long long given = 0;
  double share = 0;
  for (int k = 0; k < workers; ++k) {
    share += weight(k);
    const long long upTo = k + 1 == workers ? sheets : std::llround(double(sheets) * share / whole);
    counts.push_back(upTo - given);
    given = upTo;
  }
  return counts;
}

//! What the worker \a worker reported when it ended: its notices shown (each of \a notices once), its
//! problems added to \a problems, its datasets to its part and to \a outputs under the names decided in
//! \a bases. A part short of its sheets is a failure unless the run was \a cancelled.
void TakeWorkerResult(TFramesWorker& worker, const QStringList& bases, bool cancelled, QSet<QString>& notices,
                      QStringList& problems, std::vector<TFrameOutputCount>& outputs) {
  worker.Read();
  if (worker.abandoned) return;
  for (const QJsonValue& message : worker.result.value(QStringLiteral("messages")).toArray())
    if (!notices.contains(message.toString())) {
      notices.insert(message.toString());
      ShowMessage(message.toString(), QString(), MessageIcon::Warning);
    }
  problems << QJsonValue(worker.result.value(QStringLiteral("problems"))).toVariant().toStringList();
  const QJsonArray datasets = worker.result.value(QStringLiteral("datasets")).toArray();
  // Short only when stopped by Ctrl-C: a part that lost sheets otherwise would go unnoticed.
  if (datasets.size() > worker.count || (!cancelled && datasets.size() != worker.count))
    throw TessaroError(QStringLiteral("生成第%1至%2个图幅的进程写出了%3个数据集，应为%4个")
                           .arg(worker.first + 1)
                           .arg(worker.first + worker.count)
                           .arg(datasets.size())
                           .arg(worker.count));
  for (int i = 0; i < datasets.size(); ++i) {
    const QJsonObject dataset = datasets[i].toObject();
    TFrameOutputCount count;
    // A database run's workers name their sheets themselves.
    count.base = bases.isEmpty() ? dataset.value(QStringLiteral("base")).toString() : bases[int(worker.first) + i];
    count.dataset = QStringLiteral("y") + count.base;
    count.lines = dataset.value(QStringLiteral("lines")).toInt();
    count.polygons = dataset.value(QStringLiteral("polygons")).toInt();
    count.texts = dataset.value(QStringLiteral("texts")).toInt();
    worker.part.datasets.push_back({dataset.value(QStringLiteral("base")).toString(), count.base});
    outputs.push_back(count);
  }
}

}  // namespace

int FramesJobCount(const CliArgs& args, const QString& out) {
  // Measured: 208 sheets into a file geodatabase took 9.9 s in one process and 10.5 s in two, its
  // classes being created once more by the join; 1,000 into a GeoPackage 1.2 to 1.4 times less on 15.
  // A database is written by the workers themselves, each sheet one transaction: no parts to join.
  if (!args.Has(QStringLiteral("jobs")))
    return IsFileGeodatabasePath(out)
               ? 1
               : JobsWithinMachine(std::max(1, QThread::idealThreadCount()), kFramesWorkerBytes, false);
  const std::optional<double> jobs = args.Number(QStringLiteral("jobs"));
  if (!jobs || *jobs != std::floor(*jobs) || *jobs < 1 || *jobs > 1024)
    throw UsageError(QStringLiteral("--jobs 必须是 1 到 1024 的整数"));
  // A file geodatabase of the series layout is written in one process: its parts would be joined
  // class by class, which that layout does not have. The output is opened to tell only when workers
  // were asked for: opening a large per-dataset one costs seconds.
  const bool fileGdbSeries =
      *jobs > 1 && IsFileGeodatabasePath(out) &&
      (OutputLayoutOfName(args.Value(QStringLiteral("layout")).value_or(QString())) == TOutputLayout::Series ||
       (!args.Has(QStringLiteral("overwrite")) && IsFileGdbSeriesPath(out)));
  return fileGdbSeries ? 1 : JobsWithinMachine(int(*jobs), kFramesWorkerBytes, true);
}

int FramesWorkerCount(long long sheets, int jobs) {
  const long long paid = sheets / kMinSheetsPerWorker;
  const int workers = int(std::min<long long>(jobs, paid));
  return workers < 2 ? 1 : workers;
}

QStringList RequestedSheetNames(const TSheetSelection& selection) {
  QgsFeatureRequest request(selection.request);
  request.setFlags(request.flags() | QgsFeatureRequest::NoGeometry);
  QgsFeatureIterator cursor = selection.layer->getFeatures(request);
  QStringList names;
  QgsFeature feature;
  while (cursor.nextFeature(feature))
    names << FillNameTemplate(selection.nameTemplate, selection.field, FrameFieldText(feature, selection.field));
  return names;
}

void FrameInWorkers(const CliArgs& args, const QString& out, const QStringList& requestedNames, int workerCount,
                    const QString& workPath, TFramesWritten& written) {
  // Into a database the workers write themselves, each sheet one transaction: no parts, no join, and
  // a sheet that is there already is refused rather than renamed.
  const bool database = IsPostgresConnection(out);
  QStringList bases, layout;
  bool series = OutputLayoutOfName(args.Value(QStringLiteral("layout")).value_or(QString())) == TOutputLayout::Series;
  if (database) {
    OpenDatabaseOutput(args, out);
  } else {
    const Workspace existing = QFileInfo::exists(workPath) ? OpenWorkspace(workPath) : nullptr;
    bases = DecidedBaseNames(requestedNames, existing);
    // The parts are new files: added to an output of the series layout, they take its layout.
    if (existing && existing->Layout() == TOutputLayout::Series && !args.Has(QStringLiteral("layout"))) {
      layout = QStringList{QStringLiteral("--layout"), OutputLayoutName(TOutputLayout::Series)};
      series = true;
    }
  }
  written.processes = workerCount;
  const long long sheets = requestedNames.size();
  const qint64 runId = QCoreApplication::applicationPid();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kParentVariable), QString::number(runId));
  // The connection, password and all, goes by the environment, not on the workers' command lines.
  if (database) environment.insert(QString::fromLatin1(kOutputVariable), out);

  std::vector<TFramesWorker> workers(static_cast<size_t>(workerCount));
  const TPartsRemoval removal{workers};
  const std::vector<long long> counts = StaggeredSlices(sheets, workerCount);
  long long first = 0;
  for (int k = 0; k < workerCount; ++k) {
    TFramesWorker& worker = workers[size_t(k)];
    worker.first = first;
    worker.count = counts[size_t(k)];
    first += worker.count;
    if (!database) {
      worker.part.path = PartCopyPath(out, runId, k + 1);
      RemoveGeodatabaseFiles(worker.part.path);
    }
    environment.insert(QString::fromLatin1(kSliceVariable),
                       QStringLiteral("%1 %2").arg(worker.first).arg(worker.count));
    worker.process = std::make_unique<QProcess>();
    worker.process->setProcessEnvironment(environment);
    worker.process->start(ProgramPath(),
                          WorkerArguments(args, database ? MaskPassword(out) : worker.part.path) + layout);
  }
  // While the workers frame, this process makes the tables of their datasets in the output, then
  // joins each part as its worker ends, in sheet order.
  std::optional<TJoinedTablesAhead> ahead;
  if (!database && !series && !IsFileGeodatabasePath(workPath)) ahead.emplace(workPath, bases);
  std::optional<TOutputJoin> join;
  if (!database) join.emplace(workPath, ahead ? &*ahead : nullptr);
  QSet<QString> notices;  // the same notice of every worker (a damaged settings file, say) once
  if (const auto* cli = dynamic_cast<const CliUserInterface*>(&UserInterface()))
    for (const QString& notice : cli->Notices()) notices.insert(notice);
  std::vector<TFrameOutputCount> outputs;
  size_t taken = 0;  // the workers whose results were taken, the first ones
  const auto takeNext = [&](bool stopped) {
    TFramesWorker& worker = workers[taken++];
    TakeWorkerResult(worker, bases, stopped, notices, written.problems, outputs);
    // A problem fails the run: nothing more is joined.
    if (join && written.problems.isEmpty() && !worker.part.datasets.empty()) {
      join->Add(worker.part);
      RemoveGeodatabaseFiles(worker.part.path);  // now, not after the last part
    }
  };

  TProgressScope progress(int(sheets), QStringLiteral("正在生成图廓"));
  int shown = 0;
  bool cancelled = false;
  QString failure;
  for (bool running = true; running;) {
    running = false;
    int done = 0;
    for (TFramesWorker& worker : workers) {
      if (worker.Running()) worker.process->waitForReadyRead(20);
      worker.Read();
      done += worker.done;
      if (worker.Running()) {
        running = true;
      } else if (failure.isEmpty() && !worker.abandoned && !worker.EndedWell()) {
        worker.Read();
        failure = worker.Failure();
      }
    }
    // The others are ended with the parts; in a database they stop after their sheet and keep it.
    if (!failure.isEmpty() && !database) break;
    // A worker stopped by Ctrl-C (the terminal's reaches every process) is taken once the run has seen it.
    while (!cancelled && failure.isEmpty() && taken < workers.size() && !workers[taken].Running() &&
           !workers[taken].Stopped() && (!join || join->Ready()))
      takeNext(false);
    if (!cancelled && UserInterface().StepProgress(std::max(0, done - shown))) cancelled = true;
    shown = std::max(shown, done);
    if (!cancelled && failure.isEmpty()) continue;
    // Each worker stops after its sheet; one that has not begun has nothing to keep.
    for (TFramesWorker& worker : workers) {
      if (!worker.Running() || worker.stopRequested) continue;
      worker.stopRequested = true;
      if (worker.started) {
        ::kill(pid_t(worker.process->processId()), SIGINT);
      } else {
        worker.abandoned = true;
        worker.process->kill();
      }
    }
  }
  if (!failure.isEmpty() && !database) throw TessaroError(failure);

  // Short parts only when stopped: a part that lost sheets otherwise would go unnoticed.
  while (taken < workers.size()) takeNext(cancelled || !failure.isEmpty());
  written.outputs.insert(written.outputs.end(), outputs.begin(), outputs.end());
  // What the workers committed stays; the run reads each dataset back and names those it holds whole.
  if (!failure.isEmpty()) written.problems.prepend(failure);
  if (!written.problems.isEmpty() || database) return;
  join->Finish();
}

QString FramesWorkerOutput(const QString& out) {
  return IsFramesWorker() && qEnvironmentVariableIsSet(kOutputVariable) ? qEnvironmentVariable(kOutputVariable) : out;
}

bool IsFramesWorker() {
  return qEnvironmentVariableIsSet(kSliceVariable);
}

void PrepareFramesWorker() {
  const qint64 parent = qEnvironmentVariableIntValue(kParentVariable);
  if (parent > 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != pid_t(parent)) std::_Exit(kExitFailure);
  }
  CatchWorkerInterrupt();
}

TFeatureSlice FramesWorkerSlice() {
  TFeatureSlice slice;
  if (!IsFramesWorker()) return slice;
  const QStringList values = qEnvironmentVariable(kSliceVariable).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (values.size() == 2) {
    slice.first = values[0].toLongLong();
    slice.count = values[1].toLongLong();
  }
  return slice;
}

int RunFramesWorker(const QString& partPath, const TGeneratorStart& start) {
  TWorkerInterface ui;
  TUserInterface& before = UserInterface();
  SetUserInterface(&ui);
  CatchWorkerInterrupt();  // again: a progress display shown while the run was prepared restored the default
  std::unique_ptr<TtkBaseClass> generator;
  QString error;
  try {
    if (QFileInfo::exists(partPath)) throw TessaroError(QStringLiteral("部分%1已存在").arg(partPath));
    start(partPath, generator);
  } catch (const TessaroError& e) {
    error = e.message();
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  QJsonArray datasets;
  QStringList problems;
  if (generator) {
    generator->CloseOutput();
    for (const TFrameOutputCount& c : generator->Outputs())
      datasets.append(QJsonObject{{QStringLiteral("dataset"), c.dataset},
                                  {QStringLiteral("base"), c.base},
                                  {QStringLiteral("lines"), c.lines},
                                  {QStringLiteral("polygons"), c.polygons},
                                  {QStringLiteral("texts"), c.texts}});
    problems = generator->Problems();
    generator.reset();
  }
  SetUserInterface(&before);
  QJsonObject result{{QStringLiteral("out"), MaskPassword(partPath)},
                     {QStringLiteral("datasets"), datasets},
                     {QStringLiteral("problems"), QJsonArray::fromStringList(problems)},
                     {QStringLiteral("messages"), QJsonArray::fromStringList(ui.Messages())},
                     {QStringLiteral("cancelled"), gWorkerStopped.load()}};
  if (!error.isEmpty()) result.insert(QStringLiteral("error"), error);
  PrintJson(result);
  if (!error.isEmpty()) return kExitFailure;
  return gWorkerStopped.load() ? kExitInterrupted : kExitOk;
}

}  // namespace tessaro::cli
