// GaussForward and GaussInverse per point against PROJ's transverse Mercator between the same EPSG systems
// (Xian 1980 geographic, EPSG:4610, and its 3-degree zone 40 without zone number, EPSG:2385), the CGCS2000
// series of the general ellipsoid on the same points, and the whole batch run of tessaro-cli gauss
// forward over a million stdin lines.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <proj.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "geodesy/utlbxy.h"

namespace {

constexpr int kPoints = 10000;
constexpr double kCentralMeridian = 120.0;

struct TPoints {
  std::vector<double> lat, lon, x, y;
};

tessaro::TGaussProjection Projection(tessaro::TDatum datum) {
  return tessaro::TGaussProjection(datum, tessaro::TZoneWidth::Three, kCentralMeridian, false);
}

const TPoints& Points() {
  static const TPoints points = [] {
    TPoints p;
    std::mt19937_64 random(2385);
    std::uniform_real_distribution<double> lat(18.0, 53.0), lon(118.5, 121.5);
    for (int i = 0; i < kPoints; ++i) {
      p.lat.push_back(lat(random));
      p.lon.push_back(lon(random));
      double X = 0, Y = 0;
      Projection(tessaro::TDatum::Xian1980).Forward(p.lat.back(), p.lon.back(), X, Y);
      p.x.push_back(X);
      p.y.push_back(Y);
    }
    return p;
  }();
  return points;
}

// The projection objects of Xian 1980 (the national series) and CGCS2000 (Krüger's series) on the same
// points and meridian, made once: the cost per point of each series. The plane values of Xian 1980 lie
// within a few metres of CGCS2000's, so both inverses see the same domain.

void RunForward(benchmark::State& state, tessaro::TDatum datum) {
  const TPoints& p = Points();
  const tessaro::TGaussProjection projection = Projection(datum);
  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i) {
      double X, Y;
      projection.Forward(p.lat[i], p.lon[i], X, Y);
      benchmark::DoNotOptimize(X);
      benchmark::DoNotOptimize(Y);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void RunInverse(benchmark::State& state, tessaro::TDatum datum) {
  const TPoints& p = Points();
  const tessaro::TGaussProjection projection = Projection(datum);
  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i) {
      double B = 0, L = 0;
      projection.Inverse(p.x[i], p.y[i], B, L);
      benchmark::DoNotOptimize(B);
      benchmark::DoNotOptimize(L);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_Xian80ProjectionForward(benchmark::State& state) {
  RunForward(state, tessaro::TDatum::Xian1980);
}
void BM_Cgcs2000ProjectionForward(benchmark::State& state) {
  RunForward(state, tessaro::TDatum::CGCS2000);
}
void BM_Xian80ProjectionInverse(benchmark::State& state) {
  RunInverse(state, tessaro::TDatum::Xian1980);
}
void BM_Cgcs2000ProjectionInverse(benchmark::State& state) {
  RunInverse(state, tessaro::TDatum::CGCS2000);
}
BENCHMARK(BM_Xian80ProjectionForward);
BENCHMARK(BM_Cgcs2000ProjectionForward);
BENCHMARK(BM_Xian80ProjectionInverse);
BENCHMARK(BM_Cgcs2000ProjectionInverse);

//! PROJ from EPSG:4610 to EPSG:2385 with (lon, lat) and (easting, northing) axes.
class TProjTransform {
 public:
  TProjTransform() : mContext(proj_context_create()) {
    PJ* raw = proj_create_crs_to_crs(mContext, "EPSG:4610", "EPSG:2385", nullptr);
    mTransform = raw ? proj_normalize_for_visualization(mContext, raw) : nullptr;
    if (raw) proj_destroy(raw);
  }
  ~TProjTransform() {
    if (mTransform) proj_destroy(mTransform);
    proj_context_destroy(mContext);
  }
  PJ* get() const { return mTransform; }

 private:
  PJ_CONTEXT* mContext;
  PJ* mTransform = nullptr;
};

void RunProj(benchmark::State& state, PJ_DIRECTION direction, bool perPoint) {
  TProjTransform transform;
  if (!transform.get()) {
    state.SkipWithError("PROJ cannot build EPSG:4610 -> EPSG:2385");
    return;
  }
  const TPoints& p = Points();
  std::vector<PJ_COORD> input(kPoints), work(kPoints);
  for (int i = 0; i < kPoints; ++i)
    input[i] = direction == PJ_FWD ? proj_coord(p.lon[i], p.lat[i], 0, 0) : proj_coord(p.y[i], p.x[i], 0, 0);
  for (auto _ : state) {
    if (perPoint) {
      for (int i = 0; i < kPoints; ++i) {
        PJ_COORD out = proj_trans(transform.get(), direction, input[i]);
        benchmark::DoNotOptimize(out);
      }
    } else {
      work = input;
      proj_trans_array(transform.get(), direction, work.size(), work.data());
      benchmark::DoNotOptimize(work.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_ProjForwardArray(benchmark::State& state) {
  RunProj(state, PJ_FWD, false);
}
void BM_ProjInverseArray(benchmark::State& state) {
  RunProj(state, PJ_INV, false);
}
void BM_ProjForwardPerPoint(benchmark::State& state) {
  RunProj(state, PJ_FWD, true);
}
void BM_ProjInversePerPoint(benchmark::State& state) {
  RunProj(state, PJ_INV, true);
}
BENCHMARK(BM_ProjForwardArray);
BENCHMARK(BM_ProjInverseArray);
BENCHMARK(BM_ProjForwardPerPoint);
BENCHMARK(BM_ProjInversePerPoint);

//! tessaro-cli beside this benchmark (both are built into the same bin folder); empty when missing.
std::string CliBesideThisProgram() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return std::string();
  path[n] = '\0';
  std::string cli(path);
  cli = cli.substr(0, cli.rfind('/') + 1) + "tessaro-cli";
  return access(cli.c_str(), X_OK) == 0 ? cli : std::string();
}

//! The whole batch run: tessaro-cli gauss forward over 1,000,000 stdin lines, output to /dev/null.
void BM_CliGaussForwardMillionLines(benchmark::State& state) {
  const std::string cli = CliBesideThisProgram();
  if (cli.empty()) {
    state.SkipWithError("tessaro-cli is not beside the benchmark");
    return;
  }
  char inputPath[] = "/tmp/tessaro_bench_points_XXXXXX";
  const int inputFd = mkstemp(inputPath);
  if (inputFd < 0) {
    state.SkipWithError("cannot create the point file");
    return;
  }
  {
    std::FILE* file = fdopen(inputFd, "w");
    std::mt19937_64 random(1000000);
    std::uniform_real_distribution<double> lat(18.0, 53.0), lon(118.5, 121.5);
    for (int i = 0; i < 1000000; ++i) std::fprintf(file, "%.8f %.8f\n", lat(random), lon(random));
    std::fclose(file);
  }
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputPath, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string a0 = cli, a1 = "gauss", a2 = "forward", a3 = "--cm", a4 = "120";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("tessaro-cli gauss forward failed");
      break;
    }
  }
  unlink(inputPath);
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_CliGaussForwardMillionLines)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
