// Helpers of the frame generators: label heights on the map, minute texts of graticule labels, the
// attribute and name fields of a source class, points, the coordinate domain around an extent, and the
// projection of a run's projection settings.
#pragma once

#include <qgsgeometry.h>

#include <QString>
#include <QStringList>

#include "common/utFontSpec.h"
#include "geodesy/utlbxy.h"
#include "gis/utSpatialReference.h"

class QgsVectorLayer;

namespace tessaro {

//! Field names never offered as attribute fields, compared in upper case; the annotation names only for
//! annotation classes.
extern const QStringList SystemFieldNames;
extern const QStringList AnnotationSystemFieldNames;

//! Height of one line of \a font on the map in metres: its line height in millimetres on a 96-dpi
//! screen (FontHeightMM) × 11.5 × \a scaleFactor (map metres per 0.1 mm), i.e. 1.15 lines of paper.
double TextHeight(const TFontSpec& font, double scaleFactor);
double TextHeight(const QFont& font, double scaleFactor);

//! Width of \a text in \a font on the map in metres at the scale factor \a scaleFactor (map metres per
//! 0.1 mm of paper): the advance of the installed face, as the page draws it.
double TextWidth(const TFontSpec& font, const QString& text, double scaleFactor);

//! How far the ink of the one-line \a text stands inside its line box, in map metres at \a scaleFactor:
//! from the top of the box down to the ink, and from the bottom of the box up to it.
struct TInkInset {
  double top = 0, bottom = 0;
};
TInkInset TextInkInset(const TFontSpec& font, const QString& text, double scaleFactor);

//! The label of \a angle (decimal degrees, >= 0, DegToDmsLabel) after its degree sign, at most 100
//! characters: 31.25 gives "15′00″".
QString MinutesText(double angle);

//! Appends the upper-cased names of the fields of \a fc that are not system fields, in the class's order;
//! a shapefile's object identifier FID comes first. Returns the new count of \a names.
int ListAttributeFields(const QgsVectorLayer& fc, QStringList& names);

//! Fills \a names with the attribute fields of the shapefile at \a path whose values differ in every
//! feature, in field order; returns their number. A file that does not open leaves \a names empty.
int ListNameFields(const QString& path, QStringList& names);

//! A point geometry at (x, y).
QgsGeometry MakePoint(double x, double y);

//! Sets the XY domain of \a sr to the extent widened by trunc(scaleFactor) + 2 kilometres on every side
//! and cut toward zero to whole kilometres (coordinates in metres). Nothing for nothing.
void SetDomainAround(TSpatialReference& sr, double xmin, double ymin, double xmax, double ymax, double scaleFactor);
void SetDomainAround(const SpatialReference& sr, double xmin, double ymin, double xmax, double ymax,
                     double scaleFactor);

//! Geodetic B (latitude), L (longitude) in degrees to plane X (northing), Y (easting) in metres with the
//! datum, zones and central meridian of \a projection.
void LBToXY(const TProjectionSettings& projection, double B, double L, double& X, double& Y);

//! Plane X (northing), Y (easting) in metres to L (longitude), B (latitude) in degrees with
//! \a projection. On a numeric failure keeps L and B and fails with "输入的数据,错误".
TItemStatus XYToLB(const TProjectionSettings& projection, double X, double Y, double& L, double& B);

}  // namespace tessaro
