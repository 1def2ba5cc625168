// Seconds per page of rendering 1:10000 standard sheets' frames as the render command does (read,
// build, draw into the PDF, release), from files of 1, 100 and 1,000 datasets, GeoPackage and file
// geodatabase: the time per page must not depend on the datasets in the file or on the page's place.
#include <benchmark/benchmark.h>

#include <qgsproject.h>

#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "app/utExporters.h"
#include "app/utClipLayout.h"
#include "app/utFramePage.h"
#include "gis/utFrameDatasetReader.h"
#include "gis/utGeodatabase.h"

namespace {

using namespace tessaro;
using bench::BaseName;
using bench::SheetFile;

constexpr int kPages = 200;

// Resident memory of the process now, MB.
double ResidentMb() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

double Mean(const std::vector<double>& values, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += values[i];
  return sum / double(to - from);
}

//! The median of values[from, to): at a few milliseconds a page, one page delayed by the machine moves a
//! mean of a hundred by a tenth.
double Median(const std::vector<double>& values, size_t from, size_t to) {
  std::vector<double> part(values.begin() + from, values.begin() + to);
  std::nth_element(part.begin(), part.begin() + part.size() / 2, part.end());
  return part[part.size() / 2];
}

// A run as the render command makes it: the output opened once, then each page read, built, drawn
// into the document and released.
struct TRenderRun {
  TRenderRun(const QString& gdb, const QString& pdf) : ws(OpenWorkspace(gdb)), reader(ws), document(pdf) {
    pageProject.setCrs(QgsCoordinateReferenceSystem::fromEpsgId(4326));
  }
  void AddPage(const QString& base) {
    const double scale = AnnotationReferenceScale(ws, QStringLiteral("a_") + base);
    frame = ReadFrameLayers(reader, base, symbology, std::move(frame));
    const std::unique_ptr<TPageLayout> page =
        BuildFramePage(frame, scale, base, nullptr, kFramePageMargin, &pageProject);
    document.AddPage(page->layout());
  }

  Workspace ws;
  TFrameDatasetReader reader;
  const TFrameSymbology symbology;
  QgsProject pageProject;
  TPdfDocumentWriter document;
  TFrameLayers frame;  //!< the layers of the page before, filled anew for the next
};

// Args: datasets in the file, 1 for a file geodatabase. kPages pages spread over the file's datasets.
void BM_RenderSheetPages(benchmark::State& state) {
  const int datasets = int(state.range(0));
  const QString gdb = SheetFile(datasets, state.range(1) != 0);
  QTemporaryDir folder;
  const QString pdf = folder.filePath(QStringLiteral("sheets.pdf"));
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    TRenderRun run(gdb, pdf);
    const double opened = timer.nsecsElapsed() / 1e9;
    std::vector<double> perPage;
    for (int i = 0; i < kPages; ++i) {
      const qint64 start = timer.nsecsElapsed();
      const QString base = BaseName(int(qint64(i) * datasets / kPages));
      run.AddPage(base);
      perPage.push_back((timer.nsecsElapsed() - start) / 1e9);
    }
    run.document.Finish();
    const double total = timer.nsecsElapsed() / 1e9;
    state.counters["open_s"] = opened;
    state.counters["s_per_page"] = (total - opened) / kPages;
    state.counters["first_tenth_s_per_page"] = Mean(perPage, 0, kPages / 10);
    state.counters["last_tenth_s_per_page"] = Mean(perPage, kPages - kPages / 10, kPages);
    state.counters["pdf_MB"] = QFileInfo(pdf).size() / 1e6;
  }
}
BENCHMARK(BM_RenderSheetPages)
    ->ArgNames({"datasets", "gdb"})
    ->ArgsProduct({{1, 100, 1000}, {0, 1}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// Arg: pages = datasets of a GeoPackage, every one rendered once in one run: time per page of the
// first and the last hundred pages, and the resident memory after 100, 1,000 and all pages.
void BM_RenderEveryDatasetOnce(benchmark::State& state) {
  const int pages = int(state.range(0));
  const QString gdb = SheetFile(pages, false);
  QTemporaryDir folder;
  const QString pdf = folder.filePath(QStringLiteral("all.pdf"));
  for (auto _ : state) {
    TRenderRun run(gdb, pdf);
    std::vector<double> perPage;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < pages; ++i) {
      const qint64 start = timer.nsecsElapsed();
      run.AddPage(BaseName(i));
      perPage.push_back((timer.nsecsElapsed() - start) / 1e9);
      if (i + 1 == 100) state.counters["rss_MB_after_100"] = ResidentMb();
      if (i + 1 == 1000) state.counters["rss_MB_after_1000"] = ResidentMb();
    }
    run.document.Finish();
    state.counters["rss_MB_after_all"] = ResidentMb();
    state.counters["first_100_s_per_page"] = Mean(perPage, 0, 100);
    state.counters["last_100_s_per_page"] = Mean(perPage, perPage.size() - 100, perPage.size());
    state.counters["last_vs_first"] = Mean(perPage, perPage.size() - 100, perPage.size()) / Mean(perPage, 0, 100);
    state.counters["first_100_median_s_per_page"] = Median(perPage, 0, 100);
    state.counters["last_100_median_s_per_page"] = Median(perPage, perPage.size() - 100, perPage.size());
    state.counters["last_vs_first_median"] =
        Median(perPage, perPage.size() - 100, perPage.size()) / Median(perPage, 0, 100);
    state.counters["pdf_MB"] = QFileInfo(pdf).size() / 1e6;
  }
}
BENCHMARK(BM_RenderEveryDatasetOnce)->Arg(5000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return tessaro::bench::RunGisBenchmarks(argc, argv);
}
