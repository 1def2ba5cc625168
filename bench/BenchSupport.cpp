#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "gis/utGISRuntime.h"

namespace tessaro::bench {

int RunGisBenchmarks(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  TGisRuntime runtime(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace tessaro::bench
