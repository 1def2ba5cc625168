// A QGIS project of an output geodatabase: every frame dataset as one group of its polygons, lines
// and texts, styled as on the page, so an output of either format opens in QGIS as it prints.
#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

#include "app/utClipLayout.h"
#include "gis/utClassStyles.h"
#include "gis/utGeodatabase.h"

class QgsLayerTreeGroup;
class QgsProject;
class QgsVectorLayer;

namespace tessaro {

//! What a project holds.
struct TFrameProjectContents {
  QStringList datasets;  //!< the groups, in name order
  QList<double> scales;  //!< the reference scale of each dataset
};

//! The drawing of the frame classes in a project: the layer file is read once, and the style of
//! each kind of class is built once per reference scale and copied onto every layer drawn at it.
class TFrameProjectStyles {
 public:
  //! TessaroError when \a lyrPath is missing or unreadable or its first layer is not a line layer.
  explicit TFrameProjectStyles(const QString& lyrPath = LineLyrPath());
  ~TFrameProjectStyles();
  TFrameProjectStyles(const TFrameProjectStyles&) = delete;
  TFrameProjectStyles& operator=(const TFrameProjectStyles&) = delete;

  //! Draws \a layer as on the page at 1:\a scale (symbol sizes are paper sizes at that scale; 0
  //! leaves them screen sizes): an annotation class with the annotation style, lines and polygons
  //! as the layer file draws them.
  void Apply(QgsVectorLayer& layer, double scale);

 private:
  struct TScaleStyles;
  const TScaleStyles& StylesAt(double scale);

  TFrameSymbology mSymbology;
  std::map<double, std::unique_ptr<TScaleStyles>> mStyles;  //!< by reference scale
};

//! One class shown in a group: the layer's name, its data source for \a provider and a filter
//! expression on its features (empty: all of them).
struct TProjectClass {
  QString name;
  QString uri;
  QString filter;
  QString provider = QStringLiteral("ogr");
};

//! Adds the group \a groupName to the end of \a project's layer tree with one layer per class of
//! \a classes, in that order (top to bottom), drawn by \a styles at 1:\a scale. The layers read
//! their sources without loading the default styles stored there. A class whose source
//! cannot be read, or whose filter the provider refuses, is left out; nullptr, and no group, when
//! none is left.
QgsLayerTreeGroup* AddFrameLayerGroup(QgsProject& project, const QString& groupName,
                                      const std::vector<TProjectClass>& classes, double scale,
                                      TFrameProjectStyles& styles);

//! Writes the project \a projectPath (".qgz" or ".qgs") of the frame datasets of \a ws: one group
//! "yB" per dataset with "a_B", "L_B" and "p_B" top to bottom, lines and polygons drawn by the
//! layer file \a lyrPath and texts by the annotation style, symbols sized for the dataset's scale;
//! the view opens on the first dataset, the dataset scales are the project's scales. Progress is
//! one step per dataset; a cancel stops the run. An existing file is replaced only by a complete
//! new one. A series output is one group (one per coordinate system) of its three tables holding
//! every dataset; a sheet is shown alone by the filter SeriesDatasetFilter on its layers. A series
//! in a database is read by QGIS's "postgres" provider; the project never stores the connection's
//! password (QGIS finds it as libpq does: PGPASSFILE, ~/.pgpass or the connection's service).
//! TessaroError when the output holds no frame dataset, the extension is not a project's, the run
//! is cancelled or the file cannot be written.
TFrameProjectContents WriteFrameProject(const Workspace& ws, const QString& projectPath,
                                        const QString& lyrPath = LineLyrPath());

}  // namespace tessaro
