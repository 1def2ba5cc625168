// Which start of the GIS runtime a test binary runs under: the full one, or with
// TESSARO_TEST_GIS_START=batch the batch tool's (CTest runs the platform tests under both).
#pragma once

#include <QtGlobal>

#include "gis/utGISRuntime.h"

namespace tessaro::test {

inline TGisStart TestGisStart() {
  return qEnvironmentVariable("TESSARO_TEST_GIS_START") == QLatin1String("batch") ? TGisStart::Batch : TGisStart::Full;
}

}  // namespace tessaro::test
