#include "cli/gis/FrameRun.h"

#include <QJsonArray>
#include <QJsonObject>

#include "cli/support/CliSupport.h"
#include "common/utError.h"
#include "frames/utTkBaseClass.h"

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
  return QJsonObject{{QStringLiteral("out"), out},
                     {QStringLiteral("datasets"), datasets},
                     {QStringLiteral("cancelled"), cancelled},
                     {QStringLiteral("elapsed_ms"), double(elapsedMs)},
                     {QStringLiteral("processes"), processes},
                     {QStringLiteral("messages"), QJsonArray::fromStringList(cli ? cli->Notices() : QStringList())}};
}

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
  request.job.Parameters = parameters;
  request.work = work;
  request.stopRequested = [] { return CliUserInterface::Interrupted(); };
  const TFrameRunResult result = RunFrameRequest(request);
  if (result.Failed()) {
    const QString note = FrameRunFailureNote(out, result.completed);
    if (!json) {
      PrintError(note);
      throw TessaroError(result.FailureMessage());
    }
    QJsonObject error = ErrorObject(result.FailureMessage());
    error.insert(QStringLiteral("completed"), QJsonArray::fromStringList(result.completed));
    error.insert(QStringLiteral("note"), note);  // stderr stays empty with --json
    PrintJson(error);
    return kExitFailure;
  }
  PrintFramesResult(json, ResultObject(out, result.datasets, result.cancelled, result.elapsedMs, result.processes),
                    result.cancelled, result.elapsedMs);
  return result.cancelled ? kExitInterrupted : kExitOk;
}

int RunFrameGenerator(const QString& out, bool overwrite, bool json, const TFrameParameters& parameters,
                      const TGeneratorStart& start) {
  return RunFrameWork(out, overwrite, json, parameters, GeneratorWork(start));
}

}  // namespace tessaro::cli
