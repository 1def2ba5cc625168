// What the standard-sheet generators take from the geometry and layer helpers: the parts and points of
// a sheet shape, the sheet names of a name class found at points, and the united shapes of selected
// features for the clip print.
#pragma once

#include <qgsfeature.h>
#include <qgsfeaturerequest.h>
#include <qgsgeometry.h>
#include <qgsspatialindex.h>

#include <QHash>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class QgsVectorLayer;

namespace tessaro {

//! The sheet class of a sheet file: a shapefile, or the one layer of a GeoPackage such as the sheet
//! index writes; nothing for every problem (missing, unreadable, several layers, no geometry).
std::shared_ptr<QgsVectorLayer> OpenSheetClass(const QString& path);
//! Fills \a names with the attribute fields of \a sheetClass whose values differ in every feature, in
//! field order (upper case, as the field lists of the frame tool); returns their number.
int SheetNameFields(QgsVectorLayer& sheetClass, QStringList& names);

//! Number of parts (rings of a polygon, paths of a line) of \a shape; 0 for nothing and for points.
int SheetPartCount(const QgsGeometry& shape);
//! The vertices of \a shape in their stored order (a closed ring repeats its first point).
std::vector<QPointF> SheetShapePoints(const QgsGeometry& shape);

//! The sheet names of a polygon class by position: the value of \a nameField of the feature with the
//! lowest id that intersects a point. The shapes are read once, into a spatial index.
class TSheetNameIndex {
 public:
  TSheetNameIndex(QgsVectorLayer& nameClass, const QString& nameField);
  //! Empty when no feature meets the point, or its value is null or the field is missing.
  QString NameAt(double x, double y) const;

 private:
  struct TEntry {
    QgsGeometry shape;
    QString name;
  };
  QgsSpatialIndex mIndex;
  QHash<QgsFeatureId, TEntry> mEntries;
};

//! The selected features of a layer united into one area.
struct TClipSelection {
  QgsGeometry area;                 //!< nothing when no feature has a shape
  std::optional<QgsFeature> first;  //!< the first selected feature
  long long count = 0;
};
//! The features of \a request united in cursor order and, when |\a buffer| > 0.01, buffered by it.
TClipSelection SelectClipArea(QgsVectorLayer& layer, const QgsFeatureRequest& request, double buffer);

}  // namespace tessaro
