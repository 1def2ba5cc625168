// The join of the parts of a run framed by several processes: the frame datasets of each part
// copied, in order and under the names the run decided, into the run's one working copy. A
// GeoPackage is joined with SQLite itself (the part attached, its rows copied as they are); a file
// geodatabase with GDAL, class by class into feature datasets of the same reference and domain.
#pragma once

#include <QString>
#include <vector>

#include "gis/utSeriesLayout.h"

namespace tessaro {

//! One frame dataset of a part: the base name it has there and the one it takes in the output.
struct TPartDataset {
  QString base;        //!< classes "L_", "p_", "a_" + base, dataset "y" + base
  QString joinedBase;  //!< free in the output and among the datasets joined before it
};

//! A part written by one worker: a geodatabase of the output's kind and its datasets in sheet order.
struct TOutputPart {
  QString path;
  std::vector<TPartDataset> datasets;
};

//! The layout an output at \a path records (a file geodatabase: per dataset); per dataset when it
//! records none.
TOutputLayout GeoPackageLayoutOf(const QString& path);

//! Copies the datasets of \a parts, in order, into the geodatabase \a target (".gpkg" or ".gdb"), with
//! their classes, rows, registry entries and styles. A missing \a target becomes the first part, moved
//! into its place when its names stay as they are. The parts are read only and left for the caller
//! to remove. TessaroError naming the part and the dataset when a copy fails; \a target then holds
//! what was joined before and is to be discarded.
void JoinOutputParts(const QString& target, const std::vector<TOutputPart>& parts);

}  // namespace tessaro
