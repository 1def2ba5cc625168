// Small stateless operations on geometries, symbols, layers, feature classes and rows, shared by the
// frame generators, the output geodatabase and the clip-print workflow. Distances are in the units of
// the geometry's coordinates. "Nothing" is a null QgsGeometry, a nullptr or an empty optional.
#pragma once

#include <qgsfeature.h>
#include <qgsfeatureiterator.h>
#include <qgsgeometry.h>
#include <qgsrectangle.h>
#include <qgssymbol.h>
#include <qgsvectorlayer.h>

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

#include "gis/utSpatialReference.h"

class QgsMapLayer;
class QgsProject;

namespace tessaro {

//! A feature class: a vector layer on its data source (a shapefile, a geodatabase class); nullptr = nothing.
using FeatureClass = std::shared_ptr<QgsVectorLayer>;

//! The features selected in a layer when the set was taken.
struct TSelectionSet {
  QPointer<QgsVectorLayer> layer;
  QgsFeatureIds ids;
};

//! What SearchByGeometry gives: the cursor over the matching features and their number.
struct TSearchResult {
  QgsFeatureIterator cursor;
  long long count = 0;
};

//! Simple-symbol kinds of MakeSimpleSymbol.
enum SimpleSymbolKind { SymbolMarker = 1, SymbolLine = 2, SymbolFill = 3 };

//! True for nothing (a null geometry) and for an empty geometry.
bool IsEmptyGeometry(const QgsGeometry& g);

//! An independent deep copy of \a g (nothing stays nothing).
QgsGeometry CloneGeometry(const QgsGeometry& g);

//! The feature class of the shapefile at \a path (a ".shp" file), or nothing for every problem: a missing
//! folder or file, a file that is not a shapefile, a broken file. Shows no message, prints no GDAL error.
FeatureClass OpenShapefileClass(const QString& path);

//! A closed polygon through the lower-left, upper-left, upper-right and lower-right corners of \a env.
//! A null or degenerate envelope (no area) gives an empty polygon.
QgsGeometry EnvelopeToPolygon(const QgsRectangle& env);

//! A polyline from (x1, y1) to (x2, y2); a line of zero length gives an empty polyline.
QgsGeometry MakeSegmentLine(double x1, double y1, double x2, double y2);

//! The colour of a Windows colour value (red in the lowest byte); an invalid colour when \a value < 0.
QColor MakeRgbColor(int value);

//! The buffer polygon of \a g at distance \a d (negative shrinks polygons). Nothing gives nothing; a
//! failure of the geometry engine raises a TessaroError with its text.
QgsGeometry BufferGeometry(const QgsGeometry& g, double d);

//! The union of \a a and \a b, made simple (NormalizeTrackedShape). When only one is given the result is
//! that geometry itself (it shares its data); when neither is given, nothing.
QgsGeometry UnionGeometry(const QgsGeometry& a, const QgsGeometry& b);

//! The part of \a a not covered by \a b.
QgsGeometry DifferenceGeometry(const QgsGeometry& a, const QgsGeometry& b);

//! Number of parts: rings of a polygon (outer and inner, over all its polygons), paths of a polyline.
//! Raises a TessaroError for a point or for nothing, which have no parts.
int PartCount(const QgsGeometry& g);

//! A simple symbol: \a kind 1 marker (size in points), 2 line (width in points), 3 fill (size ignored),
//! coloured by the Windows colour value \a color (negative keeps the default colour). Style codes:
//! marker 0 circle, 1 square, 2 cross, 3 x, 4 diamond; line 0 solid, 1 dash, 2 dot, 3 dash-dot,
//! 4 dash-dot-dot, 5 null; fill 0 solid, 1 hollow, 2 horizontal, 3 vertical, 4 forward diagonal,
//! 5 backward diagonal, 6 cross, 7 diagonal cross. Any other kind throws TessaroError "错误".
std::unique_ptr<QgsSymbol> MakeSimpleSymbol(int kind, int color, double size, int style);

//! The polygon bounded by \a ring, a closed line (closed here when its ends differ). Nothing for a line
//! of fewer than three distinct vertices.
QgsGeometry RingToPolygon(const QgsGeometry& ring);

//! True for a ring: one closed line of at least four vertices (not a multi-line).
bool IsRing(const QgsGeometry& g);

//! Makes \a g simple in place: a ring becomes its polygon, a self-intersecting polygon a valid one. Points
//! and nothing are left alone; when simplifying empties the shape or fails, \a g keeps its state before.
void NormalizeTrackedShape(QgsGeometry& g);

//! The union of the shapes of the features in \a selection, in cursor order; nothing when none has one.
QgsGeometry UnionSelectedShapes(const TSelectionSet& selection);

//! The current selection of \a layer when it is a vector layer, otherwise nothing.
std::optional<TSelectionSet> LayerSelectionSet(QgsMapLayer* layer);

//! Appends to \a names the names of the visible top-level vector layers of \a map (groups are not entered)
//! that have selected features, in layer order; returns how many were appended.
int SelectedLayerNames(const QgsProject& map, QStringList& names);

//! The first top-level layer of \a map whose name equals \a name, letters a-z compared without case
//! (every other character exactly); nullptr when none matches.
QgsMapLayer* FindLayerByName(const QgsProject& map, const QString& name);

//! A new layer showing \a fc, named as the class; for an annotation class the labelled layer. Raises a
//! TessaroError with the runtime's text when the layer cannot be made.
std::unique_ptr<QgsVectorLayer> LayerForFeatureClass(const FeatureClass& fc);

//! Sets the definition query (the provider's attribute filter) of \a layer and returns it. Raises a
//! TessaroError when the data source refuses the expression.
QgsVectorLayer& SetLayerDefinition(QgsVectorLayer& layer, const QString& expression);

//! True when \a name is "FID" (any letter case) and \a fc is a shapefile without such a field: the name
//! then means the shapefile's object identifier, its feature id, not an attribute field.
bool IsImplicitObjectId(const QgsVectorLayer& fc, const QString& name);

//! The value of the field \a name of \a row (exact name first, then without case); an empty text for a
//! missing field or a null value. A row without a field "FID" gives its feature id for "FID", the object
//! identifier of a shapefile.
QVariant FieldValueByName(const QgsFeature& row, const QString& name);

//! Appends the distinct non-null values of the field \a name of \a fc, as text, to \a values, sorts the
//! list and adds one empty line when it is then empty. A class without features leaves \a values as it
//! was. With \a processMessages the user interface processes pending events after each value. Raises a
//! TessaroError when the class has no such field.
void UniqueFieldValues(QgsVectorLayer& fc, const QString& name, QStringList& values, bool processMessages);

//! The coordinate system of \a fc identified as its EPSG system where one matches (an Esri ".prj" carries
//! only a name), without a domain; nothing for nothing or a class without a coordinate system.
SpatialReference DatasetSpatialReference(const FeatureClass& fc);
SpatialReference DatasetSpatialReference(const QgsVectorLayer& fc);

//! \a crs as the spatial reference of the program: identified as its EPSG system where one matches
//! (results cached per WKT text); nothing for an invalid system.
SpatialReference IdentifiedSpatialReference(const QgsCoordinateReferenceSystem& crs);

//! The features of \a fc that intersect \a g and, when \a where is not empty, match the attribute filter
//! expression \a where. \a where is parsed as an expression, never pasted into SQL; an invalid expression or
//! an unknown field raises a TessaroError with the parser's text.
TSearchResult SearchByGeometry(QgsVectorLayer& fc, const QgsGeometry& g, const QString& where);

}  // namespace tessaro
