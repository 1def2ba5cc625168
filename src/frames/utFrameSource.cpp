#include "frames/utFrameSource.h"

#include <qgsfeatureiterator.h>
#include <qgsvectorlayer.h>

#include <algorithm>

#include "common/utError.h"
#include "common/utUserInterface.h"
#include "gis/utGISPub.h"

namespace tessaro {

namespace {

// Read, not taken from the provider: a filter's count is known only by its features. Shapes are
// left unread unless the filter needs them.
long long CountFeatures(QgsVectorLayer& source, const QgsFeatureRequest& request) {
  long long count = 0;
  QgsFeatureRequest countRequest(request);
  countRequest.setFlags(countRequest.flags() | QgsFeatureRequest::NoGeometry);
  QgsFeatureIterator it = source.getFeatures(countRequest);
  QgsFeature feature;
  while (it.nextFeature(feature)) ++count;
  return count;
}

}  // namespace

bool FrameEachFeature(QgsVectorLayer& source, const QgsFeatureRequest& request,
                      const std::function<void(const QgsFeature&)>& frame, const TFeatureSlice& slice) {
  const long long selected = CountFeatures(source, request);
  const long long first = std::clamp<long long>(slice.first, 0, selected);
  const long long count = slice.count < 0 ? selected - first : std::min(slice.count, selected - first);
  if (count < 1) throw TessaroError(QStringLiteral("没有数据，可能条件设置错误"));
  TProgressScope progress(int(count), QStringLiteral("正在生成图廓"));
  QgsFeatureIterator cursor = source.getFeatures(request);
  QgsFeature feature;
  // Passed over in the selection's own order: a slice holds the sheets one run frames at its places.
  for (long long i = 0; i < first && cursor.nextFeature(feature); ++i) {
  }
  // A class that lost features since the count ends the loop with its cursor.
  for (long long i = 0; i < count && cursor.nextFeature(feature); ++i) {
    frame(feature);
    if (UserInterface().StepProgress(1)) return i + 1 < count;
  }
  return false;
}

QString FrameFieldText(const QgsFeature& feature, const QString& field) {
  const QVariant value = FieldValueByName(feature, field);
  return value.isNull() ? QString() : value.toString();
}

QgsGeometry FrameBandPolygon(const TFrameRect& inner, const TFrameRect& outer) {
  const QgsGeometry big = EnvelopeToPolygon(QgsRectangle(outer.xmin, outer.ymin, outer.xmax, outer.ymax));
  const QgsGeometry small = EnvelopeToPolygon(QgsRectangle(inner.xmin, inner.ymin, inner.xmax, inner.ymax));
  return DifferenceGeometry(big, small);
}

}  // namespace tessaro
