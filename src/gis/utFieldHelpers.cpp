/*
 * Measures label text in map metres, picks the fields of a class that can serve as attributes or
 * names, and wraps the domain and projection calls for plain coordinates. Text sizes go from paper
 * millimetres to tenths of a millimetre and then through the scale factor to metres.
 * ListNameFields narrows the list that ListAttributeFields builds.
 */
#include "gis/utFieldHelpers.h"

#include <qgsvectorlayer.h>

#include <QFontMetricsF>
#include <cmath>

#include "common/utFontinfo.h"
#include "geodesy/utAngleText.h"
#include "geodesy/utlbxy.h"
#include "gis/utAnnotation.h"
#include "gis/utGISPub.h"

namespace tessaro {

// Entries must be upper case, because field names are upper-cased before the comparison.
// SHAPE_LENG is SHAPE_LENGTH cut to the ten characters a dBASE field name can hold.
const QStringList SystemFieldNames = {QStringLiteral("SHAPE_LENGTH"), QStringLiteral("SHAPE_LENG"),
                                      QStringLiteral("SHAPE_AREA"), QStringLiteral("SHAPE")};
const QStringList AnnotationSystemFieldNames = {QStringLiteral("FEATUREID"), QStringLiteral("ELEMENT"),
                                                QStringLiteral("ANNOTATIONCLASSID"), QStringLiteral("ZORDER")};

double TextHeight(const QFont& font, double scaleFactor) {
  // 11.5 is 10 tenths of a millimetre times 1.15: a 5 mm line at scale factor 1 gives 57.5 m.
  return FontHeightMM(font) * 11.5 * scaleFactor;
}

double TextHeight(const TFontSpec& font, double scaleFactor) {
  return TextHeight(font.font, scaleFactor);
}

double TextWidth(const TFontSpec& font, const QString& text, double scaleFactor) {
  constexpr double kMeasureSize = 1000.0;  // large enough that hinting plays no part
  constexpr double kMillimetresPerPoint = 0.352778;
  // The font must be sized in points: QFont reports −1 for one sized in pixels, as the measuring
  // copy is below.
  const double points = font.font.pointSizeF();
  QFont measured = font.font;
  measured.setPixelSize(int(kMeasureSize));
  const double em = QFontMetricsF(measured).horizontalAdvance(text) / kMeasureSize;
  return em * points * kMillimetresPerPoint * 10 * scaleFactor;
}

TInkInset TextInkInset(const TFontSpec& font, const QString& text, double scaleFactor) {
  constexpr double kMillimetresPerPoint = 0.352778;
  TAnnotationText t;
  t.text = text;
  t.font = font.font;
  t.size = font.font.pointSizeF() * kMillimetresPerPoint * 10 * scaleFactor;
  TInkInset inset;
  t.vertical = 0;  // top of the box at the anchor
  // Map y grows upward, so QRectF's bottom() is the upper edge of the ink: ink from −12 to −3
  // below the anchor gives an inset of 3. Without ink boxes the inset stays 0.
  for (const QPolygonF& box : AnnotationInkBoxes(t)) inset.top = -box.boundingRect().bottom();
  t.vertical = 3;  // bottom of the box at the anchor
  for (const QPolygonF& box : AnnotationInkBoxes(t)) inset.bottom = box.boundingRect().top();
  return inset;
}

QString MinutesText(double angle) {
  // The text is empty or carries the degree sign, so the tail is never the whole text.
  return SplitAtDegreeSign(DegToDmsLabel(angle)).tail;
}

int ListAttributeFields(const QgsVectorLayer& fc, QStringList& names) {
  QStringList skipped = SystemFieldNames;
  if (IsAnnotationClass(fc)) skipped += AnnotationSystemFieldNames;
  const QString objectId = QStringLiteral("FID");
  if (IsImplicitObjectId(fc, objectId)) names.append(objectId);
  for (const QgsField& field : fc.fields()) {
    const QString name = field.name().toUpper();
    if (!skipped.contains(name)) names.append(name);
  }
  return names.size();
}

int ListNameFields(const QString& path, QStringList& names) {
  names.clear();
  const FeatureClass fc = OpenShapefileClass(path);
  if (!fc) return 0;
  ListAttributeFields(*fc, names);
  const long long count = fc->featureCount();
  // Runs backwards so that removeAt does not shift the indexes still to be visited.
  for (int i = names.size() - 1; i >= 0; --i) {
    QStringList values;
    UniqueFieldValues(*fc, names[i], values, false);
    // 100 features with 99 different values drop the field. With no features and no values the
    // counts agree and the field stays.
    if (values.size() != count) names.removeAt(i);
  }
  return names.size();
}

QgsGeometry MakePoint(double x, double y) {
  return QgsGeometry::fromPointXY(QgsPointXY(x, y));
}

void SetDomainAround(TSpatialReference& sr, double xmin, double ymin, double xmax, double ymax, double scaleFactor) {
  // At scale factor 1 the margin is 3 km: xmin 500300 becomes 497000 and xmax 504700 becomes
  // 507000. SetDomain wants both x bounds first, unlike the parameters here.
  const double k = std::trunc(scaleFactor) + 2;
  sr.SetDomain(std::trunc(xmin / 1000 - k) * 1000, std::trunc(xmax / 1000 + k) * 1000,
               std::trunc(ymin / 1000 - k) * 1000, std::trunc(ymax / 1000 + k) * 1000);
}

void SetDomainAround(const SpatialReference& sr, double xmin, double ymin, double xmax, double ymax,
                     double scaleFactor) {
  if (sr) SetDomainAround(*sr, xmin, ymin, xmax, ymax, scaleFactor);
}

void LBToXY(const TProjectionSettings& s, double B, double L, double& X, double& Y) {
  TGaussProjection(s).Forward(B, L, X, Y);
}

TItemStatus XYToLB(const TProjectionSettings& s, double X, double Y, double& L, double& B) {
  // GaussInverse fills B before L, the reverse of this function's own parameter order.
  return GaussInverse(TGaussProjection(s), X, Y, B, L);
}

}  // namespace tessaro
