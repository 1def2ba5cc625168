// Sheets of the plane grid: a plane point to its 1:500 sheet, its kilometre number and back, per point;
// sheet indexes of 1:500 square sheets over 5 × 5 km (400 sheets) and 25 × 25 km (10,000 sheets) of a box
// and of the areas of a file (two overlapping rectangles), into a shapefile and a GeoPackage.
#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QTemporaryDir>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "frames/utSheetIndexFile.h"
#include "geodesy/utGridSheets.h"

namespace {

using namespace tessaro;

void BM_GridNumberRoundTrip(benchmark::State& state) {
  std::mt19937 random(7929);
  std::uniform_real_distribution<double> easting(3e5, 7e5), northing(2e6, 5e6);
  std::vector<std::pair<double, double>> points(10000);
  for (auto& p : points) p = {easting(random), northing(random)};
  for (auto _ : state) {
    for (const auto& [e, n] : points) {
      TGridSheet sheet, read;
      GridSheetAt(e, n, 500, TGridKind::Square, sheet);
      ReadKilometreNumber(KilometreNumber(sheet), 500, TGridKind::Square, read);
      benchmark::DoNotOptimize(read);
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
}
BENCHMARK(BM_GridNumberRoundTrip)->Unit(benchmark::kMillisecond);

//! Two rectangles overlapping in a corner, covering about 60 % of the box of \a side metres, in EPSG 4547.
QString WriteAreas(const QString& folder, double side) {
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
  const QString path = folder + "/areas.shp";
  GDALDataset* ds = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
  OGRSpatialReference srs;
  srs.importFromEPSG(4547);
  OGRLayer* layer = ds->CreateLayer("areas", &srs, wkbPolygon, nullptr);
  const double x0 = 500000, y0 = 3300000;
  const double boxes[2][4] = {{x0, y0, x0 + 0.7 * side, y0 + 0.7 * side},
                              {x0 + 0.4 * side, y0 + 0.4 * side, x0 + side, y0 + side}};
  for (const auto& b : boxes) {
    OGRLinearRing ring;
    ring.addPoint(b[0], b[1]);
    ring.addPoint(b[0], b[3]);
    ring.addPoint(b[2], b[3]);
    ring.addPoint(b[2], b[1]);
    ring.closeRings();
    OGRPolygon polygon;
    polygon.addRing(&ring);
    OGRFeature feature(layer->GetLayerDefn());
    feature.SetGeometry(&polygon);
    layer->CreateFeature(&feature);
  }
  GDALClose(ds);
  return path;
}

void BM_GridSheetIndex(benchmark::State& state, const char* extension) {
  const double side = double(state.range(0));
  const bool areas = state.range(1) != 0;
  QTemporaryDir folder;
  TGridIndexRequest request;
  request.Denominator = 500;
  request.Box = {500000, 3300000, 500000 + side, 3300000 + side};
  request.Epsg = 4547;
  request.Overwrite = true;
  if (areas) request.AreasPath = WriteAreas(folder.path(), side);
  bench::TStepClock clock;
  SetUserInterface(&clock);
  long long count = 0;
  for (auto _ : state) count = WriteGridSheetIndexFile(folder.path() + "/index" + extension, request).Count;
  SetUserInterface(nullptr);
  state.counters["sheets"] = double(count);
  state.counters["sheets_per_s"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"side_m", "areas"});
  b->Args({5000, 0})->Args({25000, 0})->Args({25000, 1});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_GridSheetIndex, shp, ".shp")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_GridSheetIndex, gpkg, ".gpkg")->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  return tessaro::bench::RunGisBenchmarks(argc, argv);
}
