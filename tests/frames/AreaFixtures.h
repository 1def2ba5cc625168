// Area shapefiles written with GDAL for the rectangular frame tests.
#pragma once

#include <QString>
#include <vector>

#include "support/TestFiles.h"

namespace tessaro::test {

constexpr int kAreaEpsg = 2384;  // Xian 1980 / 3-degree Gauss-Kruger CM 117E

//! A rectangle in plane metres with its NAME and CODE.
struct TArea {
  const char* name;
  int code;
  double xmin, ymin, xmax, ymax;
};

//! "areas.shp" in \a folder: one polygon per area with a NAME and a CODE, in \a epsg. A feature that
//! cannot be written fails the test.
QString WriteAreas(const TempFolder& folder, const std::vector<TArea>& areas, int epsg = kAreaEpsg);

}  // namespace tessaro::test
