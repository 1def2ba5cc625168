#include "cli/gis/FrameRun.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include "cli/support/CliSupport.h"
#include "common/utError.h"
#include "frames/utTkBaseClass.h"
#include "gis/utOutputGuard.h"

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

std::vector<TExpectedDataset> ExpectedDatasets(const std::vector<TFrameOutputCount>& outputs) {
  std::vector<TExpectedDataset> expected;
  for (const TFrameOutputCount& c : outputs) expected.push_back({c.base, c.lines, c.polygons, c.texts});
  return expected;
}

//! The datasets of \a outputs the working copy holds completely; none when it cannot be read.
QStringList CompletedDatasets(const QString& workPath, const std::vector<TFrameOutputCount>& outputs) {
  QStringList completed;
  try {
    QSet<QString> incomplete;
    for (const QString& line : IncompleteDatasets(workPath, ExpectedDatasets(outputs)))
      incomplete.insert(line.section(QLatin1Char(':'), 0, 0));
    // A sheet that drew nothing was stopped by a message, whatever its classes hold.
    for (const TFrameOutputCount& c : outputs)
      if (!incomplete.contains(c.dataset) && c.lines + c.texts > 0) completed << c.dataset;
  } catch (const TessaroError&) {
  }
  return completed;
}

//! What a failed run left: the output unchanged and the datasets it had completed before.
QString FailureNote(const QString& out, const QStringList& completed) {
  QString note = QStringLiteral("运行失败，输出%1未改变").arg(out);
  constexpr int kNamesShown = 10;
  if (!completed.isEmpty())
    note += QStringLiteral("；失败前已完成的%1个数据集（未写入输出）：").arg(completed.size()) +
            completed.mid(0, kNamesShown).join(QStringLiteral("、")) +
            (completed.size() > kNamesShown ? QStringLiteral("等") : QString());
  return note;
}

}  // namespace

int RunFrameWork(const QString& out, bool overwrite, bool json, const TFrameWork& work) {
  TOutputGuard guard(out, overwrite);
  QElapsedTimer timer;
  timer.start();
  TFramesWritten written;
  QStringList failures;
  bool thrown = false;
  QString stop;
  try {
    work(guard.WorkPath(), written);
  } catch (const TessaroError& e) {
    stop = e.message();
    thrown = true;
  } catch (const std::exception& e) {
    stop = QString::fromUtf8(e.what());
    thrown = true;
  }
  // Sticky: a stop answered by the framing stays a stop while the finished sheets are joined and checked.
  const bool cancelled = InterruptSignal() != 0;
  // A problem of one sheet is something the output would not hold as drawn: the run fails with it.
  const std::vector<TFrameOutputCount> outputs = written.outputs;
  failures << written.problems;
  if (thrown) failures << stop;
  const qint64 elapsed = timer.elapsed();
  failures.removeDuplicates();

  // The sheet being drawn when an error stopped the run is not complete, whatever it holds.
  std::vector<TFrameOutputCount> finished = outputs;
  if (thrown && !finished.empty()) finished.pop_back();
  if (failures.isEmpty() && !outputs.empty()) {
    try {
      failures << IncompleteDatasets(guard.WorkPath(), ExpectedDatasets(outputs));
    } catch (const TessaroError& e) {
      failures << e.message();
    }
  }
  if (failures.isEmpty() && outputs.empty() && !cancelled) failures << QStringLiteral("没有生成任何图廓");
  if (!failures.isEmpty()) {
    const QString shortage = StorageShortage(out);
    if (!shortage.isEmpty()) failures << shortage;
    const QStringList completed = CompletedDatasets(guard.WorkPath(), finished);
    const QString note = (cancelled ? QStringLiteral("已取消。") : QString()) + FailureNote(out, completed);
    if (!json) {
      PrintError(note);
      if (!cancelled) throw TessaroError(failures.join(QLatin1Char('\n')));
      PrintError(failures.join(QLatin1Char('\n')));
      return InterruptedExitCode();
    }
    QJsonObject error = ErrorObject(failures.join(QLatin1Char('\n')));
    error.insert(QStringLiteral("completed"), QJsonArray::fromStringList(completed));
    error.insert(QStringLiteral("note"), note);  // stderr stays empty with --json
    if (cancelled) error.insert(QStringLiteral("cancelled"), true);
    PrintJson(error);
    return cancelled ? InterruptedExitCode() : int(kExitFailure);
  }

  // A stop that came while the working copy was checked still keeps an output the run replaces.
  const bool stopped = cancelled || InterruptSignal() != 0;
  if (stopped && guard.ReplacesOutput()) {
    // The old output is replaced only by a complete new one: a stopped --overwrite keeps it as it was.
    guard.Discard();
    const QString kept =
        QStringLiteral("已取消，用时%1毫秒：输出%2未改变，保留了原来的输出；本次已完成的%3个数据集未写入")
            .arg(elapsed)
            .arg(out)
            .arg(outputs.size());
    if (json) {
      QJsonObject result = ResultObject(out, {}, true, elapsed, written.processes);
      result.insert(QStringLiteral("kept"), QStringLiteral("old"));
      result.insert(QStringLiteral("note"), kept);
      PrintJson(result);
    } else {
      PrintLine(kept);
    }
    return InterruptedExitCode();
  }
  if (!outputs.empty()) guard.Commit();
  PrintFramesResult(json, ResultObject(out, outputs, stopped, elapsed, written.processes), stopped, elapsed);
  return stopped ? InterruptedExitCode() : int(kExitOk);
}

int RunFrameGenerator(const QString& out, bool overwrite, bool json, const TGeneratorStart& start) {
  return RunFrameWork(out, overwrite, json, [&](const QString& workPath, TFramesWritten& written) {
    std::unique_ptr<TtkBaseClass> generator;
    // What it wrote is taken once the working copy is written and closed, a failed flush among its problems.
    const auto collect = [&] {
      if (!generator) return;
      generator->CloseOutput();
      written.outputs = generator->Outputs();
      written.problems = generator->Problems();
      generator.reset();
    };
    try {
      start(workPath, generator);
    } catch (...) {
      collect();
      throw;
    }
    collect();
  });
}

}  // namespace tessaro::cli
