// Standard-sheet frames per second over sheet indexes of 100, 1,000 and 5,000 sheets at 1:10,000 with
// the kilometre grid, its labels and the adjoining-sheet diagram with neighbour names, into a GeoPackage
// and a file geodatabase: the mean cost per sheet of the first and of the last hundred sheets, and the
// resident memory before and after the run (Linux /proc); one run without the diagram shows what its
// name lookups cost.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <vector>

#include "BenchSupport.h"
#include "common/utUserInterface.h"
#include "frames/utFrameSettings.h"
#include "frames/utFrameSource.h"
#include "frames/utSheetIndexFile.h"
#include "frames/utstandardMap.h"

namespace {

using namespace tessaro;
using tessaro::bench::TStepClock;

double ResidentMegabytes() {
  QFile statm("/proc/self/statm");
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// Columns × rows of 1:10,000 sheets from 85.5° E, 16° N, projected on the 3-degree meridian 87° E.
QString WriteIndex(const QString& folder, int columns, int rows) {
  TSheetIndexRequest request;
  request.ScaleIndex = 6;
  request.Box = {85.5, 16.0, 85.5 + columns * 0.0625, 16.0 + rows / 24.0};
  request.Plane = true;
  request.CentralMeridian = 87;
  const QString path = folder + QString("/index%1.shp").arg(columns * rows);
  WriteSheetIndexFile(path, request);
  return path;
}

double MeanMs(const std::vector<qint64>& steps, size_t from, size_t to) {
  const qint64 start = from == 0 ? 0 : steps[from - 1];
  return (steps[to - 1] - start) / 1e6 / double(to - from);
}

void BM_SheetFrames(benchmark::State& state, const char* extension) {
  const int columns = int(state.range(0)), rows = int(state.range(1));
  const bool diagram = state.range(2) != 0;
  const size_t sheets = size_t(columns) * size_t(rows);
  QTemporaryDir folder;
  const QString index = WriteIndex(folder.path(), columns, rows);
  TFrameJob job = FreshInstallationJob();
  {
    TstandardMap reader(TFrameJob(), QString(), index);
    ApplyMapCoordSys(reader.SheetSpatialReference, job);
  }
  job.Parameters.KmTextOn = true;
  job.Parameters.SheetNameField = "NAME";
  job.Parameters.CreationMode = TCreationMode::BySheetFile;
  job.Parameters.DiagramOn = diagram;
  TStepClock clock;
  SetUserInterface(&clock);
  int run = 0;
  double rssBefore = 0, rssAfter = 0, firstHundred = 0, lastHundred = 0, loop = 0;
  for (auto _ : state) {
    const QString out = folder.path() + QString("/sheets%1").arg(run++) + extension;
    rssBefore = ResidentMegabytes();
    {
      TstandardMap generator(job, out, index);
      generator.TemplateField = "NAME";
      generator.NameTemplate = "[NAME]";
      generator.Run();
    }
    rssAfter = ResidentMegabytes();
    if (clock.steps.size() != sheets) state.SkipWithError("not every sheet was framed");
    const size_t hundred = std::min<size_t>(100, sheets);
    firstHundred = MeanMs(clock.steps, 0, hundred);
    lastHundred = MeanMs(clock.steps, sheets - hundred, sheets);
    loop = clock.steps.back() / 1e9;
  }
  SetUserInterface(nullptr);
  state.counters["sheets_per_s"] = double(sheets) / loop;  // the sheet loop, without opening and closing
  state.counters["first100_ms"] = firstHundred;
  state.counters["last100_ms"] = lastHundred;
  state.counters["last_over_first"] = lastHundred / firstHundred;
  state.counters["rss_before_MB"] = rssBefore;
  state.counters["rss_after_MB"] = rssAfter;
  state.counters["peak_MB"] = PeakMegabytes();
}

void Sizes(benchmark::internal::Benchmark* b) {
  // The last argument switches the diagram; without it the name index of the sheet class is not built.
  b->ArgNames({"columns", "rows", "diagram"});
  b->Args({10, 10, 1})->Args({25, 40, 1})->Args({50, 100, 1})->Args({50, 100, 0});
  b->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK_CAPTURE(BM_SheetFrames, gpkg, ".gpkg")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_SheetFrames, gdb, ".gdb")->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  return tessaro::bench::RunGisBenchmarks(argc, argv);
}
