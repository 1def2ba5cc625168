// The clip-print page: the main map clipped to the marked area at 1:10000 (a sheet of the kilometre
// grid at its own scale) with 30 mm side and 60 mm top and bottom margins, the generated frame over the whole page in
// the "outer Map", and a north arrow. Also the frame layers (polygons, lines drawn by "line.lyr", texts) every page
// uses.
#pragma once

#include <qgsgeometry.h>

#include <QString>
#include <memory>
#include <vector>

#include "app/utLayoutExtent.h"
#include "gis/utClassStyles.h"
#include "gis/utFrameDatasetReader.h"
#include "gis/utGeodatabase.h"

class QgsMapLayer;
class QgsProject;
class QgsVectorLayer;

namespace tessaro {

constexpr double kClipLayoutScale = 10000;    //!< the page is laid out at 1:10000 unless told otherwise
constexpr double kClipHorizontalMargin = 30;  //!< mm left and right of the map area
constexpr double kClipVerticalMargin = 60;    //!< mm below and above the map area
constexpr double kClipFrameMargin = 5;        //!< mm at least around everything the frame draws

//! The classes of one frame as layers, bottom to top: polygons, lines, texts. A class missing in
//! the geodatabase is nullptr.
struct TFrameLayers {
  std::shared_ptr<QgsVectorLayer> polygons;
  std::shared_ptr<QgsVectorLayer> lines;
  std::shared_ptr<QgsVectorLayer> texts;

  //! The layers for QgsLayoutItemMap::setLayers (top first), missing ones left out.
  QList<QgsMapLayer*> TopFirst() const;
};

//! The symbols the layer file "line.lyr" gives the frame classes, read once for any number of pages:
//! its first layer draws the lines (by ID), its second, when it is a polygon layer, the polygons.
class TFrameSymbology {
 public:
  //! TessaroError when \a lyrPath is missing or unreadable or its first layer is not a line layer.
  explicit TFrameSymbology(const QString& lyrPath = LineLyrPath());
  ~TFrameSymbology();
  TFrameSymbology(const TFrameSymbology&) = delete;
  TFrameSymbology& operator=(const TFrameSymbology&) = delete;

  void StyleLines(QgsVectorLayer& lines) const;
  void StylePolygons(QgsVectorLayer& polygons) const;

 private:
  std::vector<std::unique_ptr<QgsMapLayer>> mLayers;
};

//! Reads "p_", "l_" and "a_" + \a baseName from \a reader into layers drawn with \a symbology (the
//! texts with the annotation style). The \a reusable layers of a frame read before with the same
//! symbology, which no page draws any more, take the new features where they fit the classes.
TFrameLayers ReadFrameLayers(TFrameDatasetReader& reader, const QString& baseName, const TFrameSymbology& symbology,
                             TFrameLayers reusable = {});

//! ReadFrameLayers of the classes of \a ws with the symbols of \a lyrPath.
TFrameLayers OpenFrameLayers(const Workspace& ws, const QString& baseName, const QString& lyrPath = LineLyrPath());

//! Builds the clip-print page of \a area (coordinates of the frame's system, metres) at 1:\a scale over the
//! layers of \a mainMap (may be nullptr) with the frame classes \a lastBaseName of the scratch geodatabase
//! \a scratch. The map area has 30 mm of paper beside it and 60 mm above and below (a 1000 m × 500 m area
//! at 1:10000 gives a 160 × 170 mm page with the map area from (30, 60) to (130, 110)); the page grows where the
//! frame's lines and texts come within kClipFrameMargin of its edge or run off it, and below a text that would reach
//! the north arrow in its lower-left corner.
std::unique_ptr<TPageLayout> BuildClipLayout(const QgsGeometry& area, QgsProject* mainMap, const Workspace& scratch,
                                             const QString& lastBaseName, const QString& lyrPath = LineLyrPath(),
                                             double scale = kClipLayoutScale);

}  // namespace tessaro
