// The series layout at many sheets, beside the per-dataset layout: the cost per sheet of framing a
// 1:5000 plane sheet index (96 columns, one 3-degree zone) into a GeoPackage, the first thousand
// sheets against the last, and the peak resident memory of the run; then tessaro-cli render of the
// series output (one process), pages at the start and at the end of the file, with its peak memory.
//   bench_series [benchmark options]   (Arg: rows of the index; 261 rows are 25,056 sheets)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "frames/utFrameSettings.h"
#include "frames/utSheetIndexFile.h"
#include "frames/utstandardMap.h"
#include "gis/utGISPub.h"

extern char** environ;

namespace {

using namespace tessaro;
using tessaro::bench::TStepClock;

constexpr int kColumns = 96;  // 3° of 1:5000 sheets (1'52.5" each): the zone of 111° E
constexpr int kBlock = 1000, kPages = 200;

QTemporaryDir& Folder() {
  static QTemporaryDir folder;
  return folder;
}

//! The index of \a rows × 96 1:5000 sheets from 109.5° E, 30° N, on the meridian of 111° E.
QString SheetIndex(int rows) {
  const QString path = Folder().filePath(QStringLiteral("index%1.shp").arg(rows));
  if (QFileInfo::exists(path)) return path;
  TSheetIndexRequest request;
  request.ScaleIndex = 7;  // 1:5000
  const double e = 1e-4;
  request.Box = {109.5 + e, 30 + e, 109.5 + kColumns * 1.875 / 60 - e, 30 + rows * 1.25 / 60 - e};
  request.Plane = true;
  WriteSheetIndexFile(path, request);
  return path;
}

double Mean(const std::vector<double>& values, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += values[i];
  return sum / double(to - from);
}

double PeakMb(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss / 1024.0;
}

// Args: 1 series, 0 per dataset; rows of the index. The series output of the largest run is kept
// for the render benchmark.
void BM_FrameSheetIndex(benchmark::State& state) {
  const bool series = state.range(0) != 0;
  const int rows = int(state.range(1));
  const QString index = SheetIndex(rows);
  TFrameJob job = FreshInstallationJob();
  TstandardMap reader(TFrameJob(), QString(), index);
  ApplyMapCoordSys(reader.SheetSpatialReference, job);
  job.Parameters.CreationMode = TCreationMode::BySheetFile;
  job.Parameters.DiagramOn = true;
  job.Parameters.ScaleFactor = 0.5;
  job.OutputLayout = series ? TOutputLayout::Series : TOutputLayout::Datasets;
  TStepClock clock;
  SetUserInterface(&clock);
  for (auto _ : state) {
    const QString out = Folder().filePath(QStringLiteral("%1%2.gpkg").arg(series ? "series" : "datasets").arg(rows));
    QFile::remove(out);
    QElapsedTimer all;
    all.start();
    {
      TstandardMap generator(job, out, index);
      generator.TemplateField = QStringLiteral("NAME");
      generator.NameTemplate = QStringLiteral("[NAME]");
      generator.Run();
      generator.CloseOutput();
      state.counters["sheets"] = double(generator.Outputs().size());
    }
    state.counters["total_s"] = all.nsecsElapsed() / 1e9;
    std::vector<double> perSheet;
    for (size_t i = 0; i < clock.steps.size(); ++i)
      perSheet.push_back((clock.steps[i] - (i ? clock.steps[i - 1] : 0)) / 1e6);
    if (perSheet.size() >= 2 * kBlock) {
      const double first = Mean(perSheet, 0, kBlock), last = Mean(perSheet, perSheet.size() - kBlock, perSheet.size());
      state.counters["ms_per_sheet_first_1000"] = first;
      state.counters["ms_per_sheet_last_1000"] = last;
      state.counters["last_vs_first"] = last / first;
    }
    state.counters["peak_rss_MB"] = PeakMb(RUSAGE_SELF);
    state.counters["gpkg_MB"] = QFileInfo(out).size() / 1e6;
  }
  SetUserInterface(nullptr);
}
BENCHMARK(BM_FrameSheetIndex)
    ->ArgNames({"series", "rows"})
    ->Args({1, 261})
    ->Args({1, 52})
    ->Args({0, 52})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

struct TChild {
  double seconds = 0;
  double peakMb = 0;
  bool ok = false;
};

TChild Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  QElapsedTimer timer;
  timer.start();
  pid_t pid = 0;
  TChild run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    // The child's own high-water mark, read while it runs: its rusage after a spawn also counts the
    // memory of this process, which it shared until the exec.
    const QString statusFile = QStringLiteral("/proc/%1/status").arg(pid);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      QFile file(statusFile);
      if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
          if (line.startsWith("VmHWM:"))
            run.peakMb = std::max(run.peakMb, line.mid(6).trimmed().split(' ')[0].toDouble() / 1024);
      usleep(20000);
    }
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  run.seconds = timer.nsecsElapsed() / 1e9;
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

// tessaro-cli render --jobs 1 of 200 pages at the start and 200 at the end of the series output of
// 25,056 sheets (framed by BM_FrameSheetIndex/series:1/rows:261, which must run first).
void BM_RenderSeriesOutput(benchmark::State& state) {
  const QString out = Folder().filePath(QStringLiteral("series261.gpkg"));
  if (!QFileInfo::exists(out)) {
    state.SkipWithError("the series output of 261 rows was not framed");
    return;
  }
  const std::string cli =
      QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath().toStdString() +
      "/tessaro-cli";
  const int sheets = 261 * kColumns;
  for (auto _ : state) {
    const std::string pdf = Folder().filePath(QStringLiteral("pages.pdf")).toStdString();
    const TChild first = Run({cli, "render", "--gdb", out.toStdString(), "--all", "--pages", "1",
                              std::to_string(kPages), "--jobs", "1", "--out", pdf});
    const TChild last = Run({cli, "render", "--gdb", out.toStdString(), "--all", "--pages",
                             std::to_string(sheets - kPages + 1), std::to_string(kPages), "--jobs", "1", "--out", pdf});
    if (!first.ok || !last.ok) state.SkipWithError("tessaro-cli render failed");
    state.counters["s_per_page_first_200"] = first.seconds / kPages;
    state.counters["s_per_page_last_200"] = last.seconds / kPages;
    state.counters["peak_rss_MB"] = std::max(first.peakMb, last.peakMb);
  }
}
BENCHMARK(BM_RenderSeriesOutput)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return tessaro::bench::RunGisBenchmarks(argc, argv);
}
