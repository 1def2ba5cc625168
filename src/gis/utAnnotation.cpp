#include "gis/utAnnotation.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTransform>
#include <algorithm>
#include <qgsexpression.h>
#include <qgsnullsymbolrenderer.h>
#include <qgspallabeling.h>
#include <qgsproperty.h>
#include <qgstextformat.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerlabeling.h>

namespace tessaro {

namespace {

QString Field(const QString& name) {
  return QgsExpression::quotedColumnRef(name);
}

//! "\r\n" and a lone "\r" both become a line break.
QString NormalisedText() {
  const QString text = Field(AnnotationField::TextString);
  return QStringLiteral("replace(replace(%1, char(13) || char(10), char(10)), char(13), char(10))").arg(text);
}

QString HorizontalExpression() {
  return QStringLiteral("CASE WHEN %1 = 0 THEN 'Left' WHEN %1 = 1 THEN 'Center' ELSE 'Right' END")
      .arg(Field(AnnotationField::HorizontalAlignment));
}

QString VerticalExpression() {
  return QStringLiteral("CASE WHEN %1 = 0 THEN 'Top' WHEN %1 = 1 THEN 'Half' ELSE 'Bottom' END")
      .arg(Field(AnnotationField::VerticalAlignment));
}

//! Points on paper at the reference scale, in map metres: points × 0.352778 mm × scale ÷ 1000.
QString SizeExpression() {
  return QStringLiteral("%1 * 0.352778 * %2 / 1000")
      .arg(Field(AnnotationField::FontSize), Field(AnnotationField::ReferenceScale));
}

//! The stored family, or the installed face the program substitutes for it ("宋体" → a Song face):
//! the label engine takes only installed family names and would fall back to its default face.
QString FamilyExpression() {
  const QString field = Field(AnnotationField::FontName);
  const QStringList installed = QFontDatabase().families();
  QString cases;
  for (const QString& family : QFont::substitutions()) {
    const QString face = QFont::substitute(family);
    if (face == family || !installed.contains(face, Qt::CaseInsensitive)) continue;
    cases += QStringLiteral(" WHEN %1 = %2 THEN %3")
                 .arg(field, QgsExpression::quotedString(family), QgsExpression::quotedString(face));
  }
  if (cases.isEmpty()) return field;
  return QStringLiteral("CASE%1 ELSE %2 END").arg(cases, field);
}

}  // namespace

std::vector<QPolygonF> AnnotationInkBoxes(const TAnnotationText& text) {
  // Measured at a large pixel size and scaled, as the label engine does, so that hinting plays no part.
  constexpr double kMeasureSize = 1000.0;
  QFont font = text.font;
  font.setPixelSize(int(kMeasureSize));
  const QFontMetricsF metrics(font);
  const double scale = text.size / kMeasureSize;
  const QStringList lines = text.text.split(QRegularExpression(QStringLiteral("\\r\\n|\\r|\\n")));
  const double lineHeight = (metrics.ascent() + metrics.descent()) * scale;
  double width = 0;
  for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line) * scale);
  const double height = lineHeight * lines.size();

  // The text block's lower left corner relative to the anchor, y up.
  const double left = text.horizontal == 0 ? 0.0 : text.horizontal == 1 ? -width / 2 : -width;
  const double bottom = text.vertical == 0 ? -height : text.vertical == 1 ? -height / 2 : 0.0;
  QTransform turn;
  turn.translate(text.anchor.x(), text.anchor.y());
  turn.rotate(text.angle);
  std::vector<QPolygonF> boxes;
  for (int i = 0; i < lines.size(); ++i) {
    if (lines[i].trimmed().isEmpty()) continue;
    const QRectF ink = metrics.tightBoundingRect(lines[i]);  // y down from the baseline
    const double lineWidth = metrics.horizontalAdvance(lines[i]) * scale;
    const double start = left + (text.horizontal == 0 ? 0.0 : text.horizontal == 1 ? (width - lineWidth) / 2
                                                                                   : width - lineWidth);
    const double baseline = bottom + height - i * lineHeight - metrics.ascent() * scale;
    const QRectF box(QPointF(start + ink.left() * scale, baseline - ink.bottom() * scale),
                     QPointF(start + ink.right() * scale, baseline - ink.top() * scale));
    boxes.push_back(turn.map(QPolygonF(box)));
  }
  return boxes;
}

bool IsAnnotationClass(const QgsVectorLayer& layer) {
  return layer.geometryType() == QgsWkbTypes::PointGeometry &&
         layer.fields().indexOf(AnnotationField::TextString) >= 0 &&
         layer.fields().indexOf(AnnotationField::FontSize) >= 0;
}

void ApplyAnnotationStyle(QgsVectorLayer& layer) {
  QgsPalLayerSettings settings;
  settings.fieldName = NormalisedText();
  settings.isExpression = true;
  settings.placement = QgsPalLayerSettings::OverPoint;
  settings.displayAll = true;
  settings.multilineAlign = QgsPalLayerSettings::MultiFollowPlacement;
  settings.obstacleSettings().setIsObstacle(false);

  QgsTextFormat format;
  format.setSizeUnit(QgsUnitTypes::RenderMapUnits);
  format.setSize(1);
  format.setColor(Qt::black);
  settings.setFormat(format);

  QgsPropertyCollection& properties = settings.dataDefinedProperties();
  properties.setProperty(QgsPalLayerSettings::PositionX, QgsProperty::fromExpression(QStringLiteral("$x")));
  properties.setProperty(QgsPalLayerSettings::PositionY, QgsProperty::fromExpression(QStringLiteral("$y")));
  properties.setProperty(QgsPalLayerSettings::Hali, QgsProperty::fromExpression(HorizontalExpression()));
  properties.setProperty(QgsPalLayerSettings::Vali, QgsProperty::fromExpression(VerticalExpression()));
  properties.setProperty(QgsPalLayerSettings::MultiLineAlignment, QgsProperty::fromExpression(HorizontalExpression()));
  properties.setProperty(QgsPalLayerSettings::Family, QgsProperty::fromExpression(FamilyExpression()));
  properties.setProperty(QgsPalLayerSettings::Bold, QgsProperty::fromField(AnnotationField::Bold));
  properties.setProperty(QgsPalLayerSettings::Italic, QgsProperty::fromField(AnnotationField::Italic));
  properties.setProperty(QgsPalLayerSettings::Underline, QgsProperty::fromField(AnnotationField::Underline));
  properties.setProperty(QgsPalLayerSettings::Color, QgsProperty::fromField(AnnotationField::Color));
  properties.setProperty(QgsPalLayerSettings::Size, QgsProperty::fromExpression(SizeExpression()));
  // Annotation angles turn counter-clockwise, label rotation clockwise.
  properties.setProperty(QgsPalLayerSettings::LabelRotation,
                         QgsProperty::fromExpression(QStringLiteral("-1 * %1").arg(Field(AnnotationField::Angle))));

  layer.setLabeling(new QgsVectorLayerSimpleLabeling(settings));
  layer.setLabelsEnabled(true);
  layer.setRenderer(new QgsNullSymbolRenderer());
}

}  // namespace tessaro
