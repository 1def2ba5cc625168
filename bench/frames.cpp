// Frames per second of RunFrames over 1,000 small areas, into a GeoPackage and a file geodatabase, with
// the cost of the first and of the 1,000th frame (the growth of the output shows in the latter).
#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <qgscoordinatereferencesystem.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "common/utUserInterface.h"
#include "frames/utFrameSettings.h"
#include "frames/utcreatetk.h"

namespace {

using namespace tessaro;
using tessaro::bench::TStepClock;

constexpr int kAreas = 1000;

// A 40 × 25 grid of 800 m squares with a unique NAME, in Xian 1980 CM 117E.
QString WriteAreas(const QString& folder) {
  const QString path = folder + "/areas.shp";
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
  std::unique_ptr<GDALDataset> ds(driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
  OGRSpatialReference srs;
  srs.importFromEPSG(2384);
  OGRLayer* layer = ds->CreateLayer("areas", &srs, wkbPolygon, nullptr);
  OGRFieldDefn name("NAME", OFTString);
  layer->CreateField(&name);
  for (int i = 0; i < kAreas; ++i) {
    const double x = 480000 + (i % 40) * 1000.0, y = 3440000 + (i / 40) * 1000.0;
    OGRFeature f(layer->GetLayerDefn());
    f.SetField("NAME", QString("S%1").arg(i, 4, 10, QChar('0')).toUtf8().constData());
    OGRLinearRing ring;
    ring.addPoint(x, y);
    ring.addPoint(x, y + 800);
    ring.addPoint(x + 800, y + 800);
    ring.addPoint(x + 800, y);
    ring.closeRings();
    OGRPolygon polygon;
    polygon.addRing(&ring);
    f.SetGeometry(&polygon);
    if (layer->CreateFeature(&f) != OGRERR_NONE) std::abort();
  }
  return path;
}

void BM_RunFrames(benchmark::State& state, const char* extension) {
  QTemporaryDir folder;
  const QString shp = WriteAreas(folder.path());
  TFrameJob job = FreshInstallationJob();
  ApplyMapCoordSys(MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(2384)), job);
  job.Parameters.KmTextOn = true;
  TStepClock clock;
  SetUserInterface(&clock);
  double first = 0, last = 0, loop = 0;
  int run = 0;
  for (auto _ : state) {
    const QString out = folder.path() + QString("/frames%1").arg(run++) + extension;
    Tcreatetk generator(job, out, shp);
    generator.TemplateField = "NAME";
    generator.NameTemplate = "[NAME]";
    generator.RunFrames();
    loop = clock.steps.back() / 1e6;
    first = clock.steps.front() / 1e6;
    last = (clock.steps[kAreas - 1] - clock.steps[kAreas - 2]) / 1e6;
  }
  SetUserInterface(nullptr);
  state.counters["frames_per_s"] =
      benchmark::Counter(double(kAreas) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["first_frame_ms"] = first;
  state.counters["frame1000_ms"] = last;
  state.counters["loop_ms"] = loop;  // the frames alone, without opening and closing the output
}

BENCHMARK_CAPTURE(BM_RunFrames, gpkg, ".gpkg")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_RunFrames, gdb, ".gdb")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return tessaro::bench::RunGisBenchmarks(argc, argv);
}
