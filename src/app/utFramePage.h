// The printable page of one frame dataset: the whole frame with all its texts at the dataset's own
// scale, a margin around it, and optionally a map drawn under the frame inside the inner neatline.
#pragma once

#include <qgscoordinatereferencesystem.h>
#include <qgsgeometry.h>
#include <qgsrectangle.h>

#include <QString>
#include <memory>
#include <vector>

#include "app/utClipLayout.h"

class QgsCoordinateTransform;
class QgsProject;
class QgsVectorLayer;

namespace tessaro {

constexpr double kFramePageMargin = 10;  //!< mm around the frame

//! The area inside the inner neatline of a frame, from its line class (ID 1 and 2 lines) and polygon
//! class (the outer band, ID 10): the faces of the frame's line network that do not touch the frame's
//! outer boundary. Without closed lines it is the extent of the lines.
QgsGeometry InnerNeatlineArea(QgsVectorLayer& lines, QgsVectorLayer* polygons);

//! The extent of everything a frame draws, in its lines' system: its lines, the polygons over them and
//! the line boxes of its texts at their reference scales (\a scale for a text without one). Empty
//! without lines.
QgsRectangle FrameFeaturesExtent(const TFrameLayers& frame, double scale);

//! The line box of every text of a frame, in its texts' system, at their reference scales (\a scale for
//! a text without one).
std::vector<QgsRectangle> FrameTextBoxes(const TFrameLayers& frame, double scale);

//! The plane system a page of a frame in \a frameCrs is laid out in: that system when it is projected;
//! for a geographic frame a transverse Mercator (scale 1, false easting 500 km) on its datum with the
//! central meridian \a centreLongitude (degrees), so that the page is at the frame's scale. Each system
//! is built once and reused.
QgsCoordinateReferenceSystem PagePlaneSystem(const QgsCoordinateReferenceSystem& frameCrs, double centreLongitude);

//! The page of the frame dataset "y" + \a baseName of \a ws at the reference scale of its annotation
//! class, with \a marginMm around the frame. With \a map, its visible layers are drawn under the
//! frame, clipped to the inner neatline. A frame in geographic coordinates is laid out in
//! PagePlaneSystem. TessaroError when the dataset or its scale is missing.
std::unique_ptr<TPageLayout> BuildFramePage(const Workspace& ws, const QString& baseName, QgsProject* map = nullptr,
                                            double marginMm = kFramePageMargin, const QString& lyrPath = LineLyrPath());

//! The page of the frame dataset "y" + \a baseName whose classes were read as \a frame, at the scale
//! denominator \a scale; the page keeps the layers. Without \a map the page is laid out on
//! \a pageProject, so that many pages share one (nullptr: a project of the page's own). A geographic
//! frame read into memory layers and drawn without a map is moved in longitude onto the central meridian
//! 0 (the same page; one plane system for the pages of a datum). As above otherwise.
std::unique_ptr<TPageLayout> BuildFramePage(const TFrameLayers& frame, double scale, const QString& baseName,
                                            QgsProject* map = nullptr, double marginMm = kFramePageMargin,
                                            QgsProject* pageProject = nullptr);

}  // namespace tessaro
