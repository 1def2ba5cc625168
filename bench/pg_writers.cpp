// Many writers of one series in PostgreSQL: 5,000 plane 1:10000 sheets (40 columns, 125 rows, one
// 3-degree zone) framed into a throwaway server by 1, 4 and 8 tessaro-cli frames processes started
// together, each a part of the sheet index: sheets per second, and the seconds of the first and the
// last thousand as the registry counts them (polled every 20 ms); then tessaro-cli render --all of the
// 5,000 pages from the database beside the same from a GeoPackage of the same run.
// Each writer's own cost per sheet, early against late, from its progress lines.
//   bench_pg_writers [benchmark options]
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "frames/utSheetIndexFile.h"
#include "support/TestPostgres.h"

namespace {

using tessaro::test::TestPostgres;

constexpr int kColumns = 40, kRows = 125, kSheets = kColumns * kRows, kBlock = 1000;
constexpr int kRenderJobs = 4;

QTemporaryDir& Folder() {
  static QTemporaryDir folder;
  return folder;
}

TestPostgres& Server() {
  static TestPostgres server;
  return server;
}

QString Cli() {
  return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath() +
         QStringLiteral("/tessaro-cli");
}

//! The index of the 5,000 sheets from 88.5° E, 16° N, on the meridian of 90° E.
QString SheetIndex() {
  const QString path = Folder().filePath(QStringLiteral("index.shp"));
  if (QFileInfo::exists(path)) return path;
  tessaro::TSheetIndexRequest request;
  request.ScaleIndex = 6;  // 1:10000
  const double e = 1e-4;
  request.Box = {88.5 + e, 16 + e, 88.5 + kColumns * 3.75 / 60 - e, 16 + kRows * 2.5 / 60 - e};
  request.Plane = true;
  tessaro::WriteSheetIndexFile(path, request);
  return path;
}

QStringList FramesArguments(const QString& out, int first, int count) {
  return {"frames",
          "--mode",
          "sheets",
          "--input",
          SheetIndex(),
          "--name-template",
          "[NAME]",
          "--set",
          "SheetNameField=NAME",
          "--where",
          QStringLiteral("$id >= %1 AND $id < %2").arg(first).arg(first + count),
          "--jobs",
          "1",
          "--out",
          out};
}

//! Starts tessaro-cli with \a arguments, its output discarded, or its progress kept to be read.
std::unique_ptr<QProcess> Start(const QStringList& arguments, bool progress = false) {
  auto process = std::make_unique<QProcess>();
  process->setStandardOutputFile(QProcess::nullDevice());
  if (progress)
    process->setReadChannel(QProcess::StandardError);
  else
    process->setStandardErrorFile(QProcess::nullDevice());
  process->start(Cli(), arguments);
  return process;
}

//! A frames process and when its progress (a line each tenth of its sheets, "… (DONE/TOTAL)") came.
struct TWriter {
  std::unique_ptr<QProcess> process;
  QByteArray pending;
  std::vector<std::pair<int, double>> steps;  //!< sheets done, seconds

  void Read(double now) {
    process->waitForReadyRead(0);
    pending += process->readAll();
    static const QRegularExpression done(QStringLiteral("\\((\\d+)/(\\d+)\\)"));
    for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
      const QRegularExpressionMatch match = done.match(QString::fromUtf8(pending.left(end)));
      pending.remove(0, end + 1);
      if (match.hasMatch()) steps.emplace_back(match.captured(1).toInt(), now);
    }
  }
  //! Seconds and sheets between its progress lines \a from and \a to (0 the first, -1 the last).
  std::pair<double, int> Between(int from, int to) const {
    if (steps.size() < 3) return {0, 0};
    const auto& a = steps[size_t(from)];
    const auto& b = to < 0 ? steps.back() : steps[size_t(to)];
    return {b.second - a.second, b.first - a.first};
  }
};

bool EndedWell(QProcess& process) {
  process.waitForFinished(-1);
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

long long RegisteredDatasets(const QString& schema) {
  QString count;
  return Server().Sql(QStringLiteral("SELECT count(*) FROM %1.tessaro_datasets").arg(schema), &count)
             ? count.toLongLong()
             : 0;
}

// Arg: processes, each framing a contiguous part of the index into a schema of its own run.
void BM_FrameIntoPostgis(benchmark::State& state) {
  if (!Server().Started()) {
    state.SkipWithError(Server().Reason().toStdString().c_str());
    return;
  }
  const int processes = int(state.range(0));
  for (auto _ : state) {
    const QString schema = QStringLiteral("writers%1").arg(processes);
    Server().Sql(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema));
    const QString out = Server().Connection(schema);
    SheetIndex();
    QElapsedTimer clock;
    clock.start();
    std::vector<TWriter> writers(static_cast<size_t>(processes));
    for (int k = 0, first = 0; k < processes; ++k) {
      const int count = kSheets / processes + (k < kSheets % processes ? 1 : 0);
      writers[size_t(k)].process = Start(FramesArguments(out, first, count), true);
      first += count;
    }
    // When the registry first held 1, 1,000, 4,000 and 5,000 datasets.
    const long long marks[] = {1, kBlock, kSheets - kBlock, kSheets};
    double at[4] = {0, 0, 0, 0};
    for (int poll = 0, more = 1; more; ++poll) {
      more = 0;
      for (TWriter& writer : writers) {
        writer.Read(clock.nsecsElapsed() / 1e9);
        if (writer.process->state() != QProcess::NotRunning) more = 1;
      }
      if (poll % 4 == 0 || !more) {
        const long long registered = RegisteredDatasets(schema);
        for (int m = 0; m < 4; ++m)
          if (at[m] == 0 && registered >= marks[m]) at[m] = clock.nsecsElapsed() / 1e9;
      }
      if (more) QThread::msleep(5);
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    bool ok = true;
    // Each writer's own cost per sheet: its second tenth (the first line comes at a tenth, after
    // its start) against its last tenth.
    double firstSeconds = 0, lastSeconds = 0;
    int firstSheets = 0, lastSheets = 0;
    for (TWriter& writer : writers) {
      ok = EndedWell(*writer.process) && ok;
      writer.Read(seconds);
      const auto [s1, n1] = writer.Between(0, 1);
      const auto [s2, n2] = writer.Between(int(writer.steps.size()) - 2, -1);
      firstSeconds += s1, firstSheets += n1, lastSeconds += s2, lastSheets += n2;
    }
    if (!ok || RegisteredDatasets(schema) != kSheets) state.SkipWithError("a frames process failed");
    state.counters["sheets"] = double(RegisteredDatasets(schema));
    state.counters["total_s"] = seconds;
    state.counters["sheets_per_s"] = kSheets / seconds;
    if (firstSheets > 0 && lastSheets > 0) {
      const double first = firstSeconds / firstSheets * 1e3, last = lastSeconds / lastSheets * 1e3;
      state.counters["writer_ms_per_sheet_2nd_tenth"] = first;
      state.counters["writer_ms_per_sheet_last_tenth"] = last;
      state.counters["writer_last_vs_2nd"] = last / first;
    }
    // The run as the registry sees it: also the writers' uneven ends and their final read-back.
    const double first = (at[1] - at[0]) * kBlock / (kBlock - 1), last = at[3] - at[2];
    state.counters["s_first_1000"] = first;
    state.counters["s_last_1000"] = last;
    state.counters["last_vs_first"] = last / first;
  }
}
BENCHMARK(BM_FrameIntoPostgis)->ArgName("processes")->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kSecond)->Iterations(1);

//! The GeoPackage of the same sheets, in the series layout, framed once.
QString GeoPackageOfTheRun() {
  const QString gpkg = Folder().filePath(QStringLiteral("same.gpkg"));
  if (QFileInfo::exists(gpkg)) return gpkg;
  QStringList arguments = FramesArguments(gpkg, 0, kSheets);
  arguments.replace(arguments.indexOf("--jobs") + 1, QStringLiteral("8"));
  const std::unique_ptr<QProcess> run = Start(arguments << "--layout"
                                                        << "series");
  return EndedWell(*run) ? gpkg : QString();
}

// Arg: 1 the database of BM_FrameIntoPostgis/processes:1 (which must run first), 0 the GeoPackage.
void BM_RenderAllPages(benchmark::State& state) {
  const bool database = state.range(0) != 0;
  if (!Server().Started() || (database && RegisteredDatasets(QStringLiteral("writers1")) != kSheets)) {
    state.SkipWithError("the database of one writer was not framed");
    return;
  }
  const QString source = database ? Server().Connection(QStringLiteral("writers1")) : GeoPackageOfTheRun();
  if (source.isEmpty()) {
    state.SkipWithError("the GeoPackage run failed");
    return;
  }
  for (auto _ : state) {
    const QString pdf = Folder().filePath(QStringLiteral("pages.pdf"));
    QFile::remove(pdf);
    QElapsedTimer clock;
    clock.start();
    const std::unique_ptr<QProcess> render =
        Start({"render", "--gdb", source, "--all", "--jobs", QString::number(kRenderJobs), "--out", pdf});
    if (!EndedWell(*render)) state.SkipWithError("tessaro-cli render failed");
    const double seconds = clock.nsecsElapsed() / 1e9;
    state.counters["pages"] = kSheets;
    state.counters["total_s"] = seconds;
    state.counters["pages_per_s"] = kSheets / seconds;
    state.counters["pdf_MB"] = QFileInfo(pdf).size() / 1e6;
  }
}
BENCHMARK(BM_RenderAllPages)->ArgName("database")->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return tessaro::bench::RunGisBenchmarks(argc, argv);
}
