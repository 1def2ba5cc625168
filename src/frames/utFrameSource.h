// What the frame generators take from the geometry and layer helpers: the source shapefile, its
// reference and field values, segment lines and the band polygon. Kept in its own module so that the
// generators see the output geodatabase's class type and not the helpers' layer alias of the same name.
#pragma once

#include <qgsfeature.h>
#include <qgsfeaturerequest.h>
#include <qgsgeometry.h>

#include <QString>
#include <functional>
#include <memory>

#include "frames/utFrameGeometry.h"
#include "gis/utSpatialReference.h"

class QgsVectorLayer;

namespace tessaro {

//! The feature class of the shapefile at \a path, or nullptr for every problem.
std::shared_ptr<QgsVectorLayer> OpenFrameSource(const QString& path);
//! The identified spatial reference of \a source, nullptr when it has none.
SpatialReference FrameSourceSpatialReference(const QgsVectorLayer& source);
//! Calls \a frame for each feature of \a source that \a request selects, under the progress display
//! "正在生成图廓" stepped once per feature, until the operator cancels. False, after the message
//! "没有数据，可能条件设置错误", when nothing is selected.
bool FrameEachFeature(QgsVectorLayer& source, const QgsFeatureRequest& request,
                      const std::function<void(const QgsFeature&)>& frame);
//! The value of \a field of \a feature as text; empty for a missing field or a null value.
QString FrameFieldText(const QgsFeature& feature, const QString& field);
//! A two-point polyline (plane or degrees, as given).
QgsGeometry FrameSegmentLine(double x1, double y1, double x2, double y2);
//! The band between \a inner and the larger \a outer rectangle.
QgsGeometry FrameBandPolygon(const TFrameRect& inner, const TFrameRect& outer);

}  // namespace tessaro
