// The frame generators' walk over their source features, field texts and the band polygon.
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

//! A run of consecutive features of a selection, by their places in it (from 0); count < 0: to the end.
struct TFeatureSlice {
  long long first = 0;
  long long count = -1;
};

//! Calls \a frame for each feature of \a source that \a request selects (those of \a slice only),
//! under the progress display "正在生成图廓" stepped once per feature, until the operator cancels.
//! Returns true when the operator cancelled before the last feature. Throws TessaroError
//! "没有数据，可能条件设置错误" when nothing is selected.
bool FrameEachFeature(QgsVectorLayer& source, const QgsFeatureRequest& request,
                      const std::function<void(const QgsFeature&)>& frame, const TFeatureSlice& slice = {});
//! The value of \a field of \a feature as text; empty for a missing field or a null value.
QString FrameFieldText(const QgsFeature& feature, const QString& field);
//! The band between \a inner and the larger \a outer rectangle.
QgsGeometry FrameBandPolygon(const TFrameRect& inner, const TFrameRect& outer);

}  // namespace tessaro
