/*
 * Opens the layer of a sheet file, finds the fields that can name its sheets, and turns shapes
 * into points, names at positions and one united clip area. The functions keep no state between
 * calls; TSheetNameIndex alone reads its class once, in the constructor, and answers later lookups
 * from memory. Problems with a GeoPackage, a shape or a lookup come back as null, zero or an empty
 * result, not as an exception.
 */
#include "frames/utSheetSource.h"

#include <gdal.h>
#include <qgsvectorlayer.h>

#include <QFileInfo>
#include <cmath>

#include "gis/utFieldHelpers.h"
#include "gis/utGISPub.h"

namespace tessaro {

std::shared_ptr<QgsVectorLayer> OpenSheetClass(const QString& path) {
  const QFileInfo info(path);
  if (info.suffix().compare(QLatin1String("gpkg"), Qt::CaseInsensitive) != 0) return OpenShapefileClass(path);
  if (!info.isFile()) return nullptr;
  QString layerName;
  {
    const char* const drivers[] = {"GPKG", nullptr};
    // A file that GDAL cannot read is an expected answer here, so its messages are silenced; the
    // pop must follow before any return.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH ds = GDALOpenEx(QFile::encodeName(info.absoluteFilePath()).constData(),
                                 GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    CPLPopErrorHandler();
    if (!ds) return nullptr;
    // The name belongs to the dataset, so it is copied into a QString before GDALClose frees it.
    // With no layer or several, it stays empty.
    if (GDALDatasetGetLayerCount(ds) == 1) layerName = QString::fromUtf8(OGR_L_GetName(GDALDatasetGetLayer(ds, 0)));
    GDALClose(ds);
  }
  if (layerName.isEmpty()) return nullptr;
  QgsVectorLayer::LayerOptions options;
  options.loadDefaultStyle = false;
  auto layer = std::make_shared<QgsVectorLayer>(info.absoluteFilePath() + QStringLiteral("|layername=") + layerName,
                                                layerName, QStringLiteral("ogr"), options);
  if (!layer->isValid() || !layer->isSpatial()) return nullptr;
  return layer;
}

int SheetNameFields(QgsVectorLayer& sheetClass, QStringList& names) {
  names.clear();
  ListAttributeFields(sheetClass, names);
  const long long count = sheetClass.featureCount();
  // Runs backwards so that removeAt does not shift the fields still to be tested. With 12
  // features, a field of 12 distinct values stays and one of 11 goes.
  for (int i = names.size() - 1; i >= 0; --i) {
    QStringList values;
    UniqueFieldValues(sheetClass, names[i], values, false);
    if (values.size() != count) names.removeAt(i);
  }
  return names.size();
}

int SheetPartCount(const QgsGeometry& shape) {
  // flatType drops Z and M, so a PointZ counts as a point as well.
  if (shape.isNull() || QgsWkbTypes::flatType(shape.wkbType()) == QgsWkbTypes::Point) return 0;
  return PartCount(shape);
}

std::vector<QPointF> SheetShapePoints(const QgsGeometry& shape) {
  std::vector<QPointF> points;
  if (shape.isNull()) return points;
  for (auto it = shape.vertices_begin(); it != shape.vertices_end(); ++it) points.emplace_back((*it).x(), (*it).y());
  return points;
}

TSheetNameIndex::TSheetNameIndex(QgsVectorLayer& nameClass, const QString& nameField) {
  QgsFeatureIterator cursor = nameClass.getFeatures(QgsFeatureRequest());
  QgsFeature feature;
  while (cursor.nextFeature(feature)) {
    if (!feature.hasGeometry()) continue;
    const QVariant value = nameField.isEmpty() ? QVariant() : FieldValueByName(feature, nameField);
    mEntries.insert(feature.id(), {feature.geometry(), value.isNull() ? QString() : value.toString()});
    // The index holds bounding boxes alone; NameAt finds the shape again in mEntries by the same
    // id.
    mIndex.addFeature(feature.id(), feature.geometry().boundingBox());
  }
}

QString TSheetNameIndex::NameAt(double x, double y) const {
  const QgsGeometry point = QgsGeometry::fromPointXY(QgsPointXY(x, y));
  std::optional<QgsFeatureId> best;
  for (QgsFeatureId id : mIndex.intersects(QgsRectangle(x, y, x, y))) {
    // Candidates come in no fixed order. From 7, 3, 5, all of which meet the point, 7 and then 3
    // are taken and 5 is skipped untested.
    if (best && id >= *best) continue;
    const auto entry = mEntries.constFind(id);
    if (entry != mEntries.constEnd() && entry->shape.intersects(point)) best = id;
  }
  return best ? mEntries.value(*best).name : QString();
}

TClipSelection SelectClipArea(QgsVectorLayer& layer, const QgsFeatureRequest& request, double buffer) {
  TClipSelection selection;
  QgsFeatureIterator cursor = layer.getFeatures(request);
  QgsFeature feature;
  while (cursor.nextFeature(feature)) {
    ++selection.count;
    // Taken before the geometry test: the first feature and the count include features without a
    // shape.
    if (!selection.first) selection.first = feature;
    if (!feature.hasGeometry()) continue;
    selection.area = selection.area.isNull() ? feature.geometry() : UnionGeometry(feature.geometry(), selection.area);
  }
  // The absolute value lets a negative buffer through too.
  if (!selection.area.isNull() && std::fabs(buffer) > 0.01) selection.area = BufferGeometry(selection.area, buffer);
  return selection;
}

}  // namespace tessaro
