// The series layout of a file geodatabase output (see utSeriesLayout.h for the layout itself): the
// classes "lines_<id>", "polygons_<id>" and "texts_<id>" per coordinate system, outside any feature
// dataset, <id> the EPSG code of the system (100001, 100002, … for systems without one); every row
// carries its dataset's name in DatasetName, with an attribute index on it. The tables
// tessaro_datasets (name, srs_id), tessaro_classes (name, dataset, kind, reference_scale) and
// tessaro_output (name, value; 'layout' = 'series') are the registry.
#pragma once

#include <gdal_priv.h>

#include <QString>
#include <vector>

#include "gis/utSeriesLayout.h"

namespace tessaro {

inline const char* const kFileGdbOutputTable = "tessaro_output";
inline const char* const kFileGdbDatasetTable = "tessaro_datasets";
inline const char* const kFileGdbClassTable = "tessaro_classes";
//! The first id of a system without an EPSG code.
constexpr int kFileGdbFirstCustomSystemId = 100001;

//! "lines", "polygons" or "texts": the kind of a class in tessaro_classes.
const char* FileGdbSeriesKindName(TSeriesRole role);

//! Whether the open file geodatabase \a ds records the series layout.
bool IsFileGdbSeries(GDALDataset& ds);
//! Whether the file geodatabase \a path exists and records the series layout.
bool IsFileGdbSeriesPath(const QString& path);

//! The OGR SQL condition that selects the rows of \a datasetName in a series class.
QString FileGdbSeriesRowCondition(const QString& datasetName);

struct TFileGdbSeriesDataset {
  QString name;
  int srsId = 0;
};

//! The registry of the series output \a ds: its datasets and their classes (with the reference scale
//! of each text class in \a scales, by upper-case class name when given). False when it cannot be read.
bool ReadFileGdbSeriesRegistry(GDALDataset& ds, std::vector<TFileGdbSeriesDataset>& datasets,
                               std::vector<TSeriesClass>& classes, std::vector<double>* scales = nullptr);

}  // namespace tessaro
