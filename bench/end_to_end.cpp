// What a user runs, beside the QGIS print-layout atlas doing the same job, in one run: a plane sheet
// index of N 1:10000 sheets, then tessaro-cli frames and render (one process, then all cores), then the
// atlas script (/work/shared/bench/qgis_atlas.py or $TESSARO_ATLAS_SCRIPT, run with /usr/bin/python3).
// Wall seconds and the peak memory of the largest process of each command. Beside it, the start of a GIS
// command: frames of one sheet and render of its one page, mostly the start of the GIS runtime; and
// frames alone of 1,000 sheets into a GeoPackage, one process against all cores.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct TRun {
  double seconds = 0;
  double peakMb = 0;
  bool ok = false;
};

// Runs \a args with stdout and stderr discarded; the peak resident size is the largest of the process
// and the processes it waited for.
TRun Run(const std::vector<std::string>& args) {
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
  TRun run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
      run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      run.peakMb = usage.ru_maxrss / 1024.0;
    }
  }
  run.seconds = timer.nsecsElapsed() / 1e9;
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

std::string Cli() {
  return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath().toStdString() +
         "/tessaro-cli";
}

std::string AtlasScript() {
  const char* script = std::getenv("TESSARO_ATLAS_SCRIPT");
  return script ? script : "/work/shared/bench/qgis_atlas.py";
}

//! Writes a plane index of \a columns × \a rows 1:10000 sheets from 116° E, 39° N into \a index.
bool WriteSheetIndex(const std::string& index, int columns, int rows) {
  const double e = 1e-4;
  const auto box = [&](double value) { return QString::number(value, 'f', 6).toStdString(); };
  return Run({Cli(), "sheet", "index", "--scale", "10000", "--plane", "--bbox", box(116 + e), box(39 + e),
              box(116 + columns * 3.75 / 60 - e), box(39 + rows * 2.5 / 60 - e), "--out", index})
      .ok;
}

// Arg: sheets (a block of columns × rows of 1:10000 sheets, 3'45" × 2'30" each, from 116° E, 39° N).
void BM_FramesAndRenderBesideAtlas(benchmark::State& state) {
  const int sheets = int(state.range(0));
  const int columns = int(std::ceil(std::sqrt(double(sheets))));
  const int rows = (sheets + columns - 1) / columns;
  QTemporaryDir folder;
  const std::string dir = folder.path().toStdString();
  const std::string index = dir + "/sheets.shp";
  if (!WriteSheetIndex(index, columns, rows)) {
    state.SkipWithError("sheet index failed");
    return;
  }
  const std::string atlasScript = AtlasScript();
  const bool atlas = QFileInfo::exists(QString::fromStdString(atlasScript));
  for (auto _ : state) {
    const std::string gdb = dir + "/frames.gpkg", gdbAll = dir + "/frames_all.gpkg";
    QFile::remove(QString::fromStdString(gdb));
    QFile::remove(QString::fromStdString(gdbAll));
    const TRun frames = Run({Cli(), "frames", "--mode", "sheets", "--input", index, "--name-template", "[NAME]",
                             "--jobs", "1", "--out", gdb});
    const TRun framesAll = Run({Cli(), "frames", "--mode", "sheets", "--input", index, "--name-template", "[NAME]",
                                "--out", gdbAll});
    const TRun one = Run({Cli(), "render", "--gdb", gdb, "--all", "--jobs", "1", "--out", dir + "/one.pdf"});
    const TRun all = Run({Cli(), "render", "--gdb", gdbAll, "--all", "--out", dir + "/all.pdf"});
    if (!frames.ok || !framesAll.ok || !one.ok || !all.ok) {
      state.SkipWithError("tessaro-cli failed");
      return;
    }
    state.counters["frames_jobs1_s"] = frames.seconds;
    state.counters["frames_all_s"] = framesAll.seconds;
    state.counters["render_jobs1_s"] = one.seconds;
    state.counters["render_all_s"] = all.seconds;
    state.counters["tessaro_jobs1_s"] = frames.seconds + one.seconds;
    state.counters["tessaro_all_s"] = framesAll.seconds + all.seconds;
    state.counters["render_jobs1_peak_MB"] = one.peakMb;
    state.counters["pages_per_s_jobs1"] = sheets / (frames.seconds + one.seconds);
    state.counters["pages_per_s_all"] = sheets / (framesAll.seconds + all.seconds);
    if (atlas) {
      const TRun peer = Run({"/usr/bin/python3", atlasScript, index, dir + "/atlas.pdf"});
      if (!peer.ok) {
        state.SkipWithError("the atlas script failed (is python3-qgis installed?)");
        return;
      }
      state.counters["atlas_s"] = peer.seconds;
      state.counters["atlas_peak_MB"] = peer.peakMb;
      state.counters["atlas_pages_per_s"] = sheets / peer.seconds;
      state.counters["jobs1_vs_atlas"] = (frames.seconds + one.seconds) / peer.seconds;
      state.counters["all_vs_atlas"] = (framesAll.seconds + all.seconds) / peer.seconds;
    }
  }
  state.counters["cores"] = QThread::idealThreadCount();
}
BENCHMARK(BM_FramesAndRenderBesideAtlas)->Arg(25)->Arg(100)->Arg(1000)->Unit(benchmark::kSecond)->Iterations(1);

// frames of one sheet and render of its page, one process each: what the start of the GIS runtime costs a
// command (the real time of one iteration is both commands).
void BM_OneSheetCommands(benchmark::State& state) {
  QTemporaryDir folder;
  const std::string dir = folder.path().toStdString();
  const std::string index = dir + "/sheet.shp";
  if (!WriteSheetIndex(index, 1, 1)) {
    state.SkipWithError("sheet index failed");
    return;
  }
  const std::string gdb = dir + "/frame.gpkg";
  double framesSeconds = 0;
  double renderSeconds = 0;
  for (auto _ : state) {
    QFile::remove(QString::fromStdString(gdb));
    const TRun frames =
        Run({Cli(), "frames", "--mode", "sheets", "--input", index, "--name-template", "[NAME]", "--out", gdb});
    const TRun render = Run({Cli(), "render", "--gdb", gdb, "--all", "--jobs", "1", "--out", dir + "/one.pdf"});
    if (!frames.ok || !render.ok) {
      state.SkipWithError("tessaro-cli failed");
      return;
    }
    framesSeconds += frames.seconds;
    renderSeconds += render.seconds;
  }
  state.counters["frames_s"] = benchmark::Counter(framesSeconds, benchmark::Counter::kAvgIterations);
  state.counters["render_s"] = benchmark::Counter(renderSeconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OneSheetCommands)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

// Frames alone of Arg sheets into a new GeoPackage: --jobs 1, then every core (the default).
void BM_FramesOnEveryCore(benchmark::State& state) {
  const int sheets = int(state.range(0));
  const int columns = int(std::ceil(std::sqrt(double(sheets))));
  const int rows = (sheets + columns - 1) / columns;
  QTemporaryDir folder;
  const std::string dir = folder.path().toStdString();
  const std::string index = dir + "/sheets.shp";
  if (!WriteSheetIndex(index, columns, rows)) {
    state.SkipWithError("sheet index failed");
    return;
  }
  double one = 0, all = 0;
  for (auto _ : state) {
    for (const char* jobs : {"1", ""}) {
      const std::string out = dir + "/frames.gpkg";
      QFile::remove(QString::fromStdString(out));
      std::vector<std::string> args = {Cli(), "frames", "--mode", "sheets", "--input", index, "--name-template",
                                       "[NAME]", "--out", out};
      if (*jobs) args.insert(args.end(), {"--jobs", jobs});
      const TRun run = Run(args);
      if (!run.ok) {
        state.SkipWithError("tessaro-cli frames failed");
        return;
      }
      (*jobs ? one : all) += run.seconds;
    }
  }
  const double n = double(state.iterations());
  state.counters["frames_jobs1_s"] = one / n;
  state.counters["frames_all_s"] = all / n;
  state.counters["speedup"] = one / all;
  state.counters["cores"] = QThread::idealThreadCount();
}
BENCHMARK(BM_FramesOnEveryCore)->Arg(1000)->Unit(benchmark::kSecond)->Iterations(3);

BENCHMARK_MAIN();
