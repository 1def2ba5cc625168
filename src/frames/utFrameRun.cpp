#include "frames/utFrameRun.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <optional>

#include "common/utError.h"
#include "frames/utFrameLimits.h"
#include "gis/utOutputGuard.h"
#include "gis/utPostgisConnection.h"

namespace tessaro {

namespace {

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

//! Whether a geodatabase stands at \a path (a folder for ".gdb", a file otherwise).
bool OutputExists(const QString& path) {
  if (IsPostgresConnection(path)) return PostgisOutputExists(path);
  const QFileInfo info(path);
  return path.toLower().contains(QLatin1String(".gdb")) ? info.isDir() : info.exists();
}

}  // namespace

TFrameWork GeneratorWork(const TGeneratorStart& start) {
  return [start](const QString& workPath, TFramesWritten& written) {
    std::unique_ptr<TtkBaseClass> generator;
    // What it wrote is taken once the working copy is written and closed, a failed flush among its problems.
    const auto collect = [&] {
      if (!generator) return;
      generator->CloseOutput();
      written.outputs = generator->Outputs();
      written.problems = generator->Problems();
      written.cancelled = generator->Cancelled();
      generator.reset();
    };
    try {
      start(workPath, generator);
    } catch (...) {
      collect();
      throw;
    }
    collect();
  };
}

TFrameRunResult RunFrameRequest(const TFrameRunRequest& request) {
  ValidateFrameParameters(request.job.Parameters);
  const bool existed = OutputExists(request.output);
  // A database has no working copy: each dataset is one transaction of its own.
  const bool database = IsPostgresConnection(request.output);
  if (database && request.replace)
    throw TessaroError(
        QStringLiteral("不能替换数据库输出%1：请在数据库中删除后再写入").arg(MaskPassword(request.output)));
  std::optional<TOutputGuard> guard;
  if (!database) guard.emplace(request.output, request.replace);
  const QString workPath = database ? request.output : guard->WorkPath();
  QElapsedTimer timer;
  timer.start();
  TFramesWritten written;
  TFrameRunResult result;
  bool thrown = false;
  QString stop;
  try {
    request.work(workPath, written);
  } catch (const TessaroError& e) {
    stop = e.message();
    thrown = true;
  } catch (const std::exception& e) {
    stop = QString::fromUtf8(e.what());
    thrown = true;
  }
  result.cancelled = written.cancelled || (request.stopRequested && request.stopRequested());
  result.datasets = written.outputs;
  result.processes = written.processes;
  // A problem of one sheet is something the output would not hold as drawn: the run fails with it.
  QStringList& failures = result.failures;
  failures << written.problems;
  if (thrown) failures << stop;
  result.elapsedMs = timer.elapsed();
  failures.removeDuplicates();

  // The sheet being drawn when an error stopped the run is not complete, whatever it holds. A database
  // holds it not at all, its transaction undone: there the last one counted may be a whole sheet, done
  // before the error came (a sheet another writer holds is refused before it is begun).
  std::vector<TFrameOutputCount> finished = result.datasets;
  if (thrown && !finished.empty() && !database) finished.pop_back();
  if (failures.isEmpty() && !result.datasets.empty()) {
    try {
      failures << IncompleteDatasets(workPath, ExpectedDatasets(result.datasets));
    } catch (const TessaroError& e) {
      failures << e.message();
    }
  }
  if (failures.isEmpty() && result.datasets.empty() && !result.cancelled)
    failures << QStringLiteral("没有生成任何图廓");
  if (!failures.isEmpty()) {
    const QString shortage = StorageShortage(request.output);
    if (!shortage.isEmpty()) failures << shortage;
    result.completed = CompletedDatasets(workPath, finished);
    return result;
  }
  // A stop that came while the working copy was read back is still a stop before the output is replaced.
  if (request.stopRequested && request.stopRequested()) result.cancelled = true;
  const bool keepOld = result.cancelled && request.keepOldOutputOnCancel && request.replace && existed;
  result.keptOldOutput = keepOld;
  if (!result.datasets.empty() && !keepOld) {
    try {
      if (guard) guard->Commit();
      result.outputReplaced = true;
    } catch (const TessaroError& e) {
      failures << e.message();
      result.completed = CompletedDatasets(workPath, result.datasets);
    }
  }
  return result;
}

QString FrameRunFailureNote(const QString& output, const QStringList& completed) {
  // A database keeps every dataset committed before the failure; nothing of the failed one.
  if (IsPostgresConnection(output))
    return QStringLiteral("运行失败：数据库%1中保留已完整写入的数据集，未完成的图幅没有留下任何内容")
        .arg(MaskPassword(output));
  QString note = QStringLiteral("运行失败，输出%1未改变").arg(output);
  constexpr int kNamesShown = 10;
  if (!completed.isEmpty())
    note += QStringLiteral("；失败前已完成的%1个数据集（未写入输出）：").arg(completed.size()) +
            completed.mid(0, kNamesShown).join(QStringLiteral("、")) +
            (completed.size() > kNamesShown ? QStringLiteral("等") : QString());
  return note;
}

QString FrameRunCancelNote(const QString& shownOutput, const TFrameRunResult& result) {
  const QString output = MaskPassword(shownOutput);
  const QString head = QStringLiteral("已取消，用时%1毫秒；").arg(result.elapsedMs);
  if (result.outputReplaced)
    return head + QStringLiteral("取消前完成的%1个数据集已完整写入%2").arg(result.datasets.size()).arg(output);
  return head + QStringLiteral("输出%1未改变").arg(output);
}

}  // namespace tessaro
