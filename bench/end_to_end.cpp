// What a user runs, beside the QGIS print-layout atlas doing the same job, in one run: a plane sheet
// index of N 1:10000 sheets, then tessaro-cli frames and render (one core, then all cores; .gpkg or .gdb,
// either layout), then the atlas script (/work/shared/bench/qgis_atlas.py or $TESSARO_ATLAS_SCRIPT, run with
// /usr/bin/python3). Wall seconds and the peak memory of the largest process of each command. Beside it, the start of a
// GIS command: frames of one sheet and render of its one page, mostly the start of the GIS runtime; and frames alone of
// 1,000 sheets into a GeoPackage, one process against all cores.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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

//! Writes a plane index of at least \a sheets 1:10000 sheets, in a block as square as it can be.
bool WriteSheetBlock(const std::string& index, int sheets) {
  const int columns = int(std::ceil(std::sqrt(double(sheets))));
  return WriteSheetIndex(index, columns, (sheets + columns - 1) / columns);
}

//! The atlas beside a run of \a sheets: run whole, or, with TESSARO_ATLAS_LIMIT=N below the sheets, on the
//! first N sheets and extrapolated by its cost per page (its start counted once). Seconds; < 0 on failure.
double AtlasSeconds(const std::string& index, const std::string& pdf, int sheets, benchmark::State& state) {
  const std::string script = AtlasScript();
  if (!QFileInfo::exists(QString::fromStdString(script))) return -1;
  const char* limitText = std::getenv("TESSARO_ATLAS_LIMIT");
  const int limit = limitText ? std::atoi(limitText) : 0;
  if (limit <= 0 || limit >= sheets) {
    const TRun peer = Run({"/usr/bin/python3", script, index, pdf});
    state.counters["atlas_peak_MB"] = peer.peakMb;
    return peer.ok ? peer.seconds : -1;
  }
  const TRun start = Run({"/usr/bin/python3", script, index, pdf, "--limit", "1"});
  const TRun part = Run({"/usr/bin/python3", script, index, pdf, "--limit", std::to_string(limit)});
  if (!start.ok || !part.ok) return -1;
  state.counters["atlas_extrapolated_from"] = limit;
  const double perPage = (part.seconds - start.seconds) / (limit - 1);
  return start.seconds + perPage * (sheets - 1);
}

// Args: sheets (a block of columns × rows of 1:10000 sheets, 3'45" × 2'30" each, from 116° E, 39° N), the
// output (0 .gpkg, 1 .gdb), the layout (0 a dataset's classes each, 1 series). One core: frames and render
// with --jobs 1; all cores: both with their default.
void BM_FramesAndRenderBesideAtlas(benchmark::State& state) {
  const int sheets = int(state.range(0));
  const bool fileGdb = state.range(1) == 1;
  const bool series = state.range(2) == 1;
  QTemporaryDir folder;
  const std::string dir = folder.path().toStdString();
  const std::string index = dir + "/sheets.shp";
  if (!WriteSheetBlock(index, sheets)) {
    state.SkipWithError("sheet index failed");
    return;
  }
  const std::string gdb = dir + (fileGdb ? "/frames.gdb" : "/frames.gpkg");
  const auto frames = [&](const char* jobs) {
    QDir(QString::fromStdString(gdb)).removeRecursively();
    QFile::remove(QString::fromStdString(gdb));
    std::vector<std::string> args = {Cli(), "frames",          "--mode", "sheets", "--input",
                                     index, "--name-template", "[NAME]", "--out",  gdb};
    if (series) args.insert(args.end(), {"--layout", "series"});
    if (jobs) args.insert(args.end(), {"--jobs", jobs});
    return Run(args);
  };
  for (auto _ : state) {
    const TRun framesOne = frames("1");
    const TRun renderOne = Run({Cli(), "render", "--gdb", gdb, "--all", "--jobs", "1", "--out", dir + "/one.pdf"});
    const TRun framesAll = frames(nullptr);
    const TRun renderAll = Run({Cli(), "render", "--gdb", gdb, "--all", "--out", dir + "/all.pdf"});
    if (!framesOne.ok || !renderOne.ok || !framesAll.ok || !renderAll.ok) {
      state.SkipWithError("tessaro-cli failed");
      return;
    }
    const double one = framesOne.seconds + renderOne.seconds;
    const double all = framesAll.seconds + renderAll.seconds;
    state.counters["frames_jobs1_s"] = framesOne.seconds;
    state.counters["frames_all_s"] = framesAll.seconds;
    state.counters["render_jobs1_s"] = renderOne.seconds;
    state.counters["render_all_s"] = renderAll.seconds;
    state.counters["tessaro_jobs1_s"] = one;
    state.counters["tessaro_all_s"] = all;
    state.counters["frames_jobs1_peak_MB"] = framesOne.peakMb;
    state.counters["render_jobs1_peak_MB"] = renderOne.peakMb;
    state.counters["frames_all_peak_MB"] = framesAll.peakMb;
    state.counters["render_all_peak_MB"] = renderAll.peakMb;
    const double atlas = AtlasSeconds(index, dir + "/atlas.pdf", sheets, state);
    if (atlas > 0) {
      state.counters["atlas_s"] = atlas;
      state.counters["atlas_over_jobs1"] = atlas / one;
      state.counters["atlas_over_all"] = atlas / all;
    }
  }
  state.counters["cores"] = QThread::idealThreadCount();
}
BENCHMARK(BM_FramesAndRenderBesideAtlas)
    ->ArgNames({"sheets", "gdb", "series"})
    ->Args({25, 0, 0})
    ->Args({100, 0, 0})
    ->Args({1000, 0, 0})
    ->Args({1000, 0, 1})
    ->Args({5000, 0, 1})
    ->Args({25000, 0, 1})
    ->Args({100, 1, 0})
    ->Args({1000, 1, 0})
    ->Args({100, 1, 1})
    ->Args({1000, 1, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

std::string PeerScript(const char* name) {
  return std::string(TESSARO_BENCH_PEER_DIR) + "/" + name;
}

// Arg: sheets. The same run with a background map drawn under every sheet: a QGIS project of 20,000
// polygons and 5,000 lines over the sheets (bench/peer/make_background.py), through `render --map` and
// through the atlas with the project's layers under its sheets (bench/peer/atlas_with_map.py).
void BM_RenderMapBesideAtlas(benchmark::State& state) {
  const int sheets = int(state.range(0));
  QTemporaryDir folder;
  const std::string dir = folder.path().toStdString();
  const std::string index = dir + "/sheets.shp";
  if (!WriteSheetBlock(index, sheets) || !Run({"/usr/bin/python3", PeerScript("make_background.py"), index, dir}).ok) {
    state.SkipWithError("sheet index or background failed (is python3-qgis installed?)");
    return;
  }
  const std::string map = dir + "/background.qgz";
  const std::string gdb = dir + "/frames.gpkg";
  for (auto _ : state) {
    const auto frames = [&](const char* jobs) {
      QFile::remove(QString::fromStdString(gdb));
      return Run({Cli(), "frames", "--mode", "sheets", "--input", index, "--name-template", "[NAME]", "--jobs", jobs,
                  "--out", gdb});
    };
    const TRun framesOne = frames("1");
    const TRun renderOne =
        Run({Cli(), "render", "--gdb", gdb, "--all", "--map", map, "--jobs", "1", "--out", dir + "/one.pdf"});
    const TRun framesAll = frames(std::to_string(QThread::idealThreadCount()).c_str());
    const TRun renderAll = Run({Cli(), "render", "--gdb", gdb, "--all", "--map", map, "--out", dir + "/all.pdf"});
    if (!framesOne.ok || !renderOne.ok || !framesAll.ok || !renderAll.ok) {
      state.SkipWithError("tessaro-cli failed");
      return;
    }
    const double one = framesOne.seconds + renderOne.seconds;
    const double all = framesAll.seconds + renderAll.seconds;
    state.counters["tessaro_jobs1_s"] = one;
    state.counters["tessaro_all_s"] = all;
    state.counters["render_map_jobs1_s"] = renderOne.seconds;
    state.counters["render_map_all_s"] = renderAll.seconds;
    const TRun peer = Run({"/usr/bin/python3", PeerScript("atlas_with_map.py"), map, index, dir + "/atlas.pdf"});
    if (peer.ok) {
      state.counters["atlas_s"] = peer.seconds;
      state.counters["atlas_over_jobs1"] = peer.seconds / one;
      state.counters["atlas_over_all"] = peer.seconds / all;
    }
  }
  state.counters["cores"] = QThread::idealThreadCount();
}
BENCHMARK(BM_RenderMapBesideAtlas)->Arg(100)->Arg(1000)->Unit(benchmark::kSecond)->Iterations(1);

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
  QTemporaryDir folder;
  const std::string dir = folder.path().toStdString();
  const std::string index = dir + "/sheets.shp";
  if (!WriteSheetBlock(index, sheets)) {
    state.SkipWithError("sheet index failed");
    return;
  }
  double one = 0, all = 0;
  for (auto _ : state) {
    for (const char* jobs : {"1", ""}) {
      const std::string out = dir + "/frames.gpkg";
      QFile::remove(QString::fromStdString(out));
      std::vector<std::string> args = {Cli(), "frames",          "--mode", "sheets", "--input",
                                       index, "--name-template", "[NAME]", "--out",  out};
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
