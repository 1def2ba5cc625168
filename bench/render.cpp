// Seconds per page of rendering 1:10000 standard sheets' frames as the render command does (read,
// build, draw into the PDF, release), from files of 1, 100 and 1,000 datasets, GeoPackage and file
// geodatabase: the time per page must not depend on the datasets in the file or on the page's place.
// Beside it: frames in geographic coordinates against the same frames in plane ones, the resident memory
// of joining the parts of a run with workers, and one dataset's page from a file of 5,000.
#include <benchmark/benchmark.h>
#include <qgscoordinatetransform.h>
#include <qgsproject.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "app/utClipLayout.h"
#include "app/utExporters.h"
#include "app/utFramePage.h"
#include "app/utPdfMerge.h"
#include "gis/utFrameDatasetReader.h"
#include "gis/utGISPub.h"
#include "gis/utGeodatabase.h"

namespace {

using namespace tessaro;

using bench::BaseName;
using bench::SheetFile;
using bench::WriteSheetFrame;

constexpr int kPages = 200;

constexpr int kGridColumns = 40;

//! A GeoPackage of \a datasets sheets in rows of kGridColumns, as a sheet index of a box gives them, in
//! geographic or plane coordinates.
QString GridSheetFile(int datasets, bool geographic) {
  static QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("grid%1%2.gpkg").arg(datasets).arg(geographic ? "geo" : "plane"));
  if (!QFileInfo::exists(path)) {
    const Workspace ws = CreateWorkspace(path);
    for (int i = 0; i < datasets; ++i) WriteSheetFrame(ws, BaseName(i), i % kGridColumns, i / kGridColumns, geographic);
    ws->Sync();
  }
  return path;
}

// Resident memory of the process now, MB.
double ResidentMb() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

// The highest resident memory since the last ResetPeakResident, MB.
double PeakResidentMb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1e3;
  return 0;
}

void ResetPeakResident() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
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

// Arg: 1 for frames in geographic coordinates. Seconds per page of 400 sheets, ten rows of a sheet index,
// drawn as the render command draws them.
void BM_RenderGeographicSheets(benchmark::State& state) {
  constexpr int kSheets = 400;
  const QString gdb = GridSheetFile(kSheets, state.range(0) != 0);
  QTemporaryDir folder;
  const QString pdf = folder.filePath(QStringLiteral("grid.pdf"));
  for (auto _ : state) {
    TRenderRun run(gdb, pdf);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kSheets; ++i) run.AddPage(BaseName(i));
    run.document.Finish();
    state.counters["s_per_page"] = timer.nsecsElapsed() / 1e9 / kSheets;
  }
}
BENCHMARK(BM_RenderGeographicSheets)->ArgName("geographic")->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

// Arg: pages. The parts of a run with eight processes (the pages split in eight runs, drawn from a file
// of 100 datasets) joined into one document: the resident memory the join adds, its peak, and its time.
void BM_JoinParts(benchmark::State& state) {
  constexpr int kParts = 8;
  const int pages = int(state.range(0));
  const QString gdb = SheetFile(100, false);
  QTemporaryDir folder;
  QStringList parts;
  for (int k = 0; k < kParts; ++k) {
    parts << folder.filePath(QStringLiteral("part%1.pdf").arg(k));
    TRenderRun run(gdb, parts.back());
    for (int i = k * pages / kParts; i < (k + 1) * pages / kParts; ++i) run.AddPage(BaseName(i % 100));
    run.document.Finish();
  }
  const QString joined = folder.filePath(QStringLiteral("joined.pdf"));
  for (auto _ : state) {
    const double start = ResidentMb();
    ResetPeakResident();
    QElapsedTimer timer;
    timer.start();
    MergePdfFiles(parts, joined);
    state.counters["join_s"] = timer.nsecsElapsed() / 1e9;
    state.counters["rss_MB_before_join"] = start;
    state.counters["peak_rss_MB_during_join"] = PeakResidentMb();
    state.counters["join_adds_MB"] = PeakResidentMb() - start;
    state.counters["pdf_MB"] = QFileInfo(joined).size() / 1e6;
  }
}
BENCHMARK(BM_JoinParts)->ArgName("pages")->Arg(1000)->Arg(5000)->Unit(benchmark::kSecond)->Iterations(1);

// Arg: 0 the file opened whole (as render did for --base), 1 the dataset opened by its name. One
// dataset's page of a GeoPackage of 5,000: opening, reading the classes and the scale, the page in a PDF.
void BM_RenderOneDatasetOfMany(benchmark::State& state) {
  const QString gdb = SheetFile(5000, false);
  const QString base = BaseName(2500);
  QTemporaryDir folder;
  const QString pdf = folder.filePath(QStringLiteral("one.pdf"));
  const TFrameSymbology symbology;
  QgsProject pageProject;
  for (auto _ : state) {
    TFrameLayers frame;
    double scale = 0;
    Workspace ws;
    std::unique_ptr<TFrameDatasetReader> reader;
    if (state.range(0) == 0) {
      ws = OpenWorkspace(gdb);
      reader = std::make_unique<TFrameDatasetReader>(ws);
      scale = AnnotationReferenceScale(ws, QStringLiteral("a_") + base);
    } else {
      reader = TFrameDatasetReader::OpenDataset(gdb, QStringLiteral("y") + base);
      scale = reader->ReferenceScale(QStringLiteral("a_") + base);
    }
    frame = ReadFrameLayers(*reader, base, symbology);
    TPdfDocumentWriter document(pdf);
    document.AddPage(BuildFramePage(frame, scale, base, nullptr, kFramePageMargin, &pageProject)->layout());
    document.Finish();
  }
}
BENCHMARK(BM_RenderOneDatasetOfMany)->ArgName("by_name")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
  return tessaro::bench::RunGisBenchmarks(argc, argv);
}
