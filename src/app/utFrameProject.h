// A QGIS project of an output geodatabase: every frame dataset as one group of its polygons, lines
// and texts, styled as on the page, so an output of either format opens in QGIS as it prints.
#pragma once

#include <QString>
#include <QStringList>

#include "gis/utClassStyles.h"
#include "gis/utGeodatabase.h"

namespace tessaro {

//! What a project holds.
struct TFrameProjectContents {
  QStringList datasets;  //!< the groups, in name order
  QList<double> scales;  //!< the reference scale of each dataset
};

//! Writes the project \a projectPath (".qgz" or ".qgs") of the frame datasets of \a ws: one group
//! "yB" per dataset with "a_B", "L_B" and "p_B" top to bottom, lines and polygons drawn by the
//! layer file \a lyrPath and texts by the annotation style, symbols sized for the dataset's scale;
//! the view opens on the first dataset, the dataset scales are the project's scales. An existing
//! file is replaced only by a complete new one. A series output is one group (one per coordinate
//! system) of its three tables holding every dataset; a sheet is shown alone by the filter
//! SeriesDatasetFilter on its layers. TessaroError when the output holds no frame
//! dataset, the extension is not a project's or the file cannot be written.
TFrameProjectContents WriteFrameProject(const Workspace& ws, const QString& projectPath,
                                        const QString& lyrPath = LineLyrPath());

}  // namespace tessaro
