/*
 * Builds one request from the command-line choices, has the frame engine run it, and turns the
 * result into text or a JSON object and an exit status. RunFrameGenerator wraps its generator as
 * work and goes through RunFrameWork, so both obey the same rules. The result is examined in a
 * fixed order: a failure first, then an old output kept after a stop, then the datasets written.
 * Each branch returns or throws, so a later one can rely on the earlier cases being ruled out.
 */
#include "cli/gis/FrameRun.h"

#include <QJsonArray>
#include <QJsonObject>

#include "cli/support/CliSupport.h"
#include "common/utError.h"
#include "frames/utTkBaseClass.h"
#include "gis/utPostgisConnection.h"

namespace tessaro::cli {

namespace {

QJsonObject ResultObject(const QString& out, const std::vector<TFrameOutputCount>& outputs, bool cancelled,
                         qint64 elapsedMs, int processes) {
  QJsonArray datasets;
  for (const TFrameOutputCount& c : outputs)
    datasets.append(QJsonObject{{QStringLiteral("dataset"), c.dataset},
                                {QStringLiteral("base"), c.base},
                                {QStringLiteral("lines"), c.lines},
                                {QStringLiteral("polygons"), c.polygons},
                                {QStringLiteral("texts"), c.texts}});
  // Notices kept off stderr by --json or --quiet are not lost.
  const auto* cli = dynamic_cast<const CliUserInterface*>(&UserInterface());
  // The output may be a database connection, so its password is masked before the name reaches
  // stdout.
  return QJsonObject{{QStringLiteral("out"), MaskPassword(out)},
                     {QStringLiteral("datasets"), datasets},
                     {QStringLiteral("cancelled"), cancelled},
                     {QStringLiteral("elapsed_ms"), double(elapsedMs)},
                     {QStringLiteral("processes"), processes},
                     {QStringLiteral("messages"), QJsonArray::fromStringList(cli ? cli->Notices() : QStringList())}};
}

// With JSON the object is printed whole and the last two arguments go unused; as text, the dataset
// names are read back from the same object.
void PrintFramesResult(bool json, const QJsonObject& result, bool cancelled, qint64 elapsed) {
  if (json) {
    PrintJson(result);
    return;
  }
  for (const QJsonValue& d : result.value(QStringLiteral("datasets")).toArray())
    PrintLine(d.toObject().value(QStringLiteral("dataset")).toString());
  if (cancelled)
    PrintLine(QStringLiteral("已取消，用时%1毫秒；以上数据集已完整写入").arg(elapsed));
  else
    PrintLine(QStringLiteral("完成，用时") + QStringLiteral("%1毫秒").arg(elapsed));
}

}  // namespace

int RunFrameWork(const QString& out, bool overwrite, bool json, const TFrameParameters& parameters,
                 const TFrameWork& work) {
  TFrameRunRequest request;
  request.output = out;
  request.replace = overwrite;
  // The old output is replaced only by a complete new one: a stopped --overwrite keeps it as it was.
  request.keepOldOutputOnCancel = true;
  request.job.Parameters = parameters;
  request.work = work;
  // Sticky: a stop answered by the framing stays a stop while the finished sheets are joined and checked.
  request.stopRequested = [] { return InterruptSignal() != 0; };
  const TFrameRunResult result = RunFrameRequest(request);
  if (result.Failed()) {
    const QString note =
        (result.cancelled ? QStringLiteral("已取消。") : QString()) + FrameRunFailureNote(out, result.completed);
    if (!json) {
      PrintError(note);
      // A plain failure leaves as an exception for the caller to report. A stop is printed here
      // instead, because it has to return the interrupted status.
      if (!result.cancelled) throw TessaroError(result.FailureMessage());
      PrintError(result.FailureMessage());
      return InterruptedExitCode();
    }
    QJsonObject error = ErrorObject(result.FailureMessage());
    error.insert(QStringLiteral("completed"), QJsonArray::fromStringList(result.completed));
    error.insert(QStringLiteral("note"), note);  // stderr stays empty with --json
    if (result.cancelled) error.insert(QStringLiteral("cancelled"), true);
    PrintJson(error);
    return result.cancelled ? InterruptedExitCode() : int(kExitFailure);
  }
  // The datasets were finished in the working copy but did not reach the output, so the JSON lists
  // none. With 3 finished before the stop, the note counts 3 and "datasets" is empty.
  if (result.keptOldOutput) {
    const QString kept =
        QStringLiteral("已取消，用时%1毫秒：输出%2未改变，保留了原来的输出；本次已完成的%3个数据集未写入")
            .arg(result.elapsedMs)
            .arg(out)
            .arg(result.datasets.size());
    if (json) {
      QJsonObject object = ResultObject(out, {}, true, result.elapsedMs, result.processes);
      object.insert(QStringLiteral("kept"), QStringLiteral("old"));
      object.insert(QStringLiteral("note"), kept);
      PrintJson(object);
    } else {
      PrintLine(kept);
    }
    return InterruptedExitCode();
  }
  PrintFramesResult(json, ResultObject(out, result.datasets, result.cancelled, result.elapsedMs, result.processes),
                    result.cancelled, result.elapsedMs);
  // A stop that still wrote datasets lists them like a full run, yet keeps the interrupted status
  // so that scripts can tell the two apart.
  return result.cancelled ? InterruptedExitCode() : int(kExitOk);
}

int RunFrameGenerator(const QString& out, bool overwrite, bool json, const TFrameParameters& parameters,
                      const TGeneratorStart& start) {
  return RunFrameWork(out, overwrite, json, parameters, GeneratorWork(start));
}

}  // namespace tessaro::cli
