#include "gis/utAnnotation.h"

#include <qgsvectorlayer.h>

namespace tessaro {

bool IsAnnotationClass(const QgsVectorLayer& layer) {
  return layer.fields().indexOf(AnnotationField::TextString) >= 0;
}

void ApplyAnnotationStyle(QgsVectorLayer&) {}

}  // namespace tessaro
