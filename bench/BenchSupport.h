// What the GIS benchmarks share: a clock of the progress steps of a run and a main that starts the GIS
// runtime under the offscreen platform.
#pragma once

#include <QElapsedTimer>
#include <vector>

#include "common/utUserInterface.h"

namespace tessaro::bench {

//! Notes when each step of a run is finished (the generators step the progress once per frame or sheet):
//! nanoseconds since StartProgress, one entry per step.
class TStepClock final : public TUserInterface {
 public:
  void ShowMessage(const QString&, const QString&, MessageIcon) override {}
  bool AskOkCancel(const QString&, const QString&) override { return false; }
  void StartProgress(int, const QString&, bool) override {
    steps.clear();
    clock.start();
  }
  bool StepProgress(int) override {
    steps.push_back(clock.nsecsElapsed());
    return false;
  }
  void EndProgress() override {}

  QElapsedTimer clock;
  std::vector<qint64> steps;
};

//! The body of a GIS benchmark's main: the offscreen platform, Google Benchmark's options, the GIS
//! runtime, then every registered benchmark.
int RunGisBenchmarks(int argc, char** argv);

}  // namespace tessaro::bench
