#include "frames/utFrameSource.h"

#include <qgsfeatureiterator.h>
#include <qgsvectorlayer.h>

#include "gis/utGISPub.h"

namespace tessaro {

std::shared_ptr<QgsVectorLayer> OpenFrameSource(const QString& path) {
  return OpenShapefileClass(path);
}

SpatialReference FrameSourceSpatialReference(const QgsVectorLayer& source) {
  return DatasetSpatialReference(source);
}

long long CountFeatures(QgsVectorLayer& source, const QgsFeatureRequest& request) {
  long long count = 0;
  QgsFeatureIterator it = source.getFeatures(request);
  QgsFeature feature;
  while (it.nextFeature(feature)) ++count;
  return count;
}

QString FrameFieldText(const QgsFeature& feature, const QString& field) {
  const QVariant value = FieldValueByName(feature, field);
  return value.isNull() ? QString() : value.toString();
}

QgsGeometry FrameSegmentLine(double x1, double y1, double x2, double y2) {
  return MakeSegmentLine(x1, y1, x2, y2);
}

QgsGeometry FrameBandPolygon(const TFrameRect& inner, const TFrameRect& outer) {
  const QgsGeometry big = EnvelopeToPolygon(QgsRectangle(outer.xmin, outer.ymin, outer.xmax, outer.ymax));
  const QgsGeometry small = EnvelopeToPolygon(QgsRectangle(inner.xmin, inner.ymin, inner.xmax, inner.ymax));
  return DifferenceGeometry(big, small);
}

}  // namespace tessaro
