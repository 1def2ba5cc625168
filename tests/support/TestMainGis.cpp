// Test main with the GIS runtime started (QGIS with its providers, offscreen).
#include <gtest/gtest.h>

#include <cstdlib>

#include "gis/utGISRuntime.h"
#include "support/TestGisStart.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  tessaro::TGisRuntime runtime(argc, argv, tessaro::test::TestGisStart());
  return RUN_ALL_TESTS();
}
