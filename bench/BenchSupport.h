// What the GIS benchmarks share: a clock of the progress steps of a run, geodatabases of many sheet
// frames and a main that starts the GIS runtime under the offscreen platform.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <vector>

#include "common/utUserInterface.h"
#include "gis/utGeodatabase.h"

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

//! Writes a frame the size of a 1:10000 sheet into the dataset "y" + \a base of \a ws: the sheet of
//! \a column and \a row of a grid of such sheets; with \a geographic, in degrees of Xian 1980 (EPSG 4610)
//! instead of its Gauss-Krüger plane (EPSG 2385).
void WriteSheetFrame(const Workspace& ws, const QString& base, int column = 0, int row = 0, bool geographic = false);

//! The base name of the \a i-th sheet frame of SheetFile: "S0000", "S0001", …
QString BaseName(int i);

//! A geodatabase of \a datasets frames the size of a 1:10000 sheet (neatlines, corner extensions,
//! a kilometre grid with labels, scale bar, adjoining-sheet table, marginal texts), written once per
//! run of the benchmark program into a temporary folder.
QString SheetFile(int datasets, bool fileGeodatabase);

//! The body of a GIS benchmark's main: the offscreen platform, Google Benchmark's options, the GIS
//! runtime, then every registered benchmark.
int RunGisBenchmarks(int argc, char** argv);

}  // namespace tessaro::bench
