// Seconds to write the QGIS project of an output of 100 and 1,000 sheet frames, GeoPackage and file
// geodatabase, as the project command does (the output opened, every dataset a styled group, the
// project written and released), and the resident memory at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "BenchSupport.h"
#include "app/utFrameProject.h"
#include "gis/utGeodatabase.h"

namespace {

using namespace tessaro;

//! Peak resident memory of the process so far, MB.
double PeakResidentMb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
  return 0;
}

// Args: datasets in the output, 1 for a file geodatabase.
void BM_WriteFrameProject(benchmark::State& state) {
  const int datasets = int(state.range(0));
  const QString gdb = bench::SheetFile(datasets, state.range(1) != 0);
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("frames.qgz"));
  for (auto _ : state) {
    QFile::remove(path);
    const TFrameProjectContents contents = WriteFrameProject(OpenWorkspace(gdb), path);
    if (contents.datasets.size() != datasets) state.SkipWithError("not every dataset is in the project");
  }
  state.counters["project_MB"] = QFileInfo(path).size() / 1e6;
  state.counters["peak_rss_MB"] = PeakResidentMb();
}
BENCHMARK(BM_WriteFrameProject)
    ->ArgNames({"datasets", "gdb"})
    ->ArgsProduct({{100, 1000}, {0, 1}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return tessaro::bench::RunGisBenchmarks(argc, argv);
}
