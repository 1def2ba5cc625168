#include "gis/utAnnotation.h"

#include <feature.h>
#include <labelposition.h>
#include <qgis.h>
#include <qgscallout.h>
#include <qgsexpression.h>
#include <qgsfeatureiterator.h>
#include <qgsfeaturerequest.h>
#include <qgslabelingengine.h>
#include <qgslabelingenginesettings.h>
#include <qgsnullsymbolrenderer.h>
#include <qgspallabeling.h>
#include <qgsproperty.h>
#include <qgsrendercontext.h>
#include <qgstextformat.h>
#include <qgstextlabelfeature.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerlabeling.h>
#include <qgsvectorlayerlabelprovider.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QSet>
#include <QTransform>
#include <algorithm>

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

//! Points on paper at the row's reference scale, as points at the style's reference scale \a styleScale: the
//! label engine scales them by styleScale ÷ the map's scale, so a text keeps its size on the ground at
//! every zoom, in a layer measured in degrees as in one measured in metres.
QString SizeExpression(double styleScale) {
  return QStringLiteral("%1 * %2 / %3")
      .arg(Field(AnnotationField::FontSize), Field(AnnotationField::ReferenceScale), qgsDoubleToString(styleScale));
}

//! The reference scale of the first row of \a layer, 0 without one.
double FirstRowReferenceScale(const QgsVectorLayer& layer) {
  const int field = layer.fields().lookupField(AnnotationField::ReferenceScale);
  if (field < 0) return 0;
  QgsFeature feature;
  QgsFeatureIterator it = layer.getFeatures(
      QgsFeatureRequest().setFlags(QgsFeatureRequest::NoGeometry).setSubsetOfAttributes({field}).setLimit(1));
  return it.nextFeature(feature) ? feature.attribute(field).toDouble() : 0;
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

// The label engine builds every text line as a picture of glyph outlines, also when the output keeps
// texts as text and the picture is thrown away: about a third of the time of a page. For plain texts
// (no buffer, background, shadow, mask, callout or HTML, one part, horizontal, not justified) drawn
// as text, this provider issues the painter calls of the label engine itself and skips the picture;
// anything else, and every output of outlines, is drawn by the label engine. Texts drawn here are not
// entered in the labeling results, which only the tools of a map canvas read.
class TAnnotationLabelProvider final : public QgsVectorLayerLabelProvider {
 public:
  using QgsVectorLayerLabelProvider::QgsVectorLayerLabelProvider;

  void drawLabel(QgsRenderContext& context, pal::LabelPosition* label) const override {
    if (!DrawsAsText(context, label)) {
      QgsVectorLayerLabelProvider::drawLabel(context, label);
      return;
    }
    if (!mSettings.drawLabels) return;
    auto* feature = static_cast<QgsTextLabelFeature*>(label->getFeaturePart()->feature());
    const QMap<QgsPalLayerSettings::Property, QVariant>& values = feature->dataDefinedValues();

    // The label's format as the label engine completes it: the font it measured, sized in pixels,
    // the alignment of its lines, its data-defined colour, opacity and blend mode.
    const QFont definedFont = feature->definedFont();
    QgsTextFormat format = mSettings.format();
    format.setFont(definedFont);
    format.setSize(definedFont.pixelSize());
    format.setSizeUnit(QgsUnitTypes::RenderPixels);
    QgsPalLayerSettings::MultiLineAlign align = mSettings.multilineAlign;
    if (align == QgsPalLayerSettings::MultiFollowPlacement) align = FollowingAlignment(label->getQuadrant());
    if (values.contains(QgsPalLayerSettings::Color))
      format.setColor(values.value(QgsPalLayerSettings::Color).value<QColor>());
    if (values.contains(QgsPalLayerSettings::FontOpacity))
      format.setOpacity(values.value(QgsPalLayerSettings::FontOpacity).toDouble() / 100.0);
    if (values.contains(QgsPalLayerSettings::FontBlendMode))
      format.setBlendMode(QPainter::CompositionMode(values.value(QgsPalLayerSettings::FontBlendMode).toInt()));
    if (values.contains(QgsPalLayerSettings::MultiLineAlignment))
      align = QgsPalLayerSettings::MultiLineAlign(values.value(QgsPalLayerSettings::MultiLineAlignment).toInt());
    if (align == QgsPalLayerSettings::MultiJustify) {
      QgsVectorLayerLabelProvider::drawLabel(context, label);
      return;
    }

    QgsMapToPixel xform = context.mapToPixel();
    xform.setMapRotation(0, 0, 0);
    const QPointF origin = xform.transform(label->getX(), label->getY()).toQPointF();
    const QStringList lines = QgsPalLabeling::splitToLines(
        feature->labelText(), mSettings.wrapChar, mSettings.autoWrapLength, mSettings.useMaxLineLengthForAutoWrap);
    DrawLines(context, format, *feature->labelFontMetrics(), lines, origin, -label->getAlpha() * 180 / M_PI, align);
  }

 private:
  bool DrawsAsText(QgsRenderContext& context, pal::LabelPosition* label) const {
    if (context.textRenderFormat() != Qgis::TextRenderFormat::AlwaysText || context.maskIdProvider() ||
        context.maskPainter(context.currentMaskId()) || label->nextPart() ||
        mEngine->engineSettings().testFlag(QgsLabelingEngineSettings::DrawLabelRectOnly))
      return false;
    const QgsTextFormat& format = mSettings.format();
    if (format.buffer().enabled() || format.background().enabled() || format.shadow().enabled() ||
        format.mask().enabled() || format.allowHtmlFormatting() ||
        format.orientation() != QgsTextFormat::HorizontalOrientation ||
        mSettings.placement == QgsPalLayerSettings::Curved || mSettings.placement == QgsPalLayerSettings::Line ||
        (mSettings.callout() && mSettings.callout()->enabled()))
      return false;
    // Every feature of this provider is a text label feature.
    auto* feature = static_cast<QgsTextLabelFeature*>(label->getFeaturePart()->feature());
    if (label->getPartId() != -1 || feature->textMetrics() || !feature->labelFontMetrics()) return false;
    static const QSet<QgsPalLayerSettings::Property> kDrawnHere = {
        QgsPalLayerSettings::Color, QgsPalLayerSettings::FontOpacity, QgsPalLayerSettings::FontBlendMode,
        QgsPalLayerSettings::MultiLineAlignment};
    const QMap<QgsPalLayerSettings::Property, QVariant>& values = feature->dataDefinedValues();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
      if (!kDrawnHere.contains(it.key())) return false;
    return true;
  }

  static QgsPalLayerSettings::MultiLineAlign FollowingAlignment(pal::LabelPosition::Quadrant quadrant) {
    switch (quadrant) {
      case pal::LabelPosition::QuadrantAboveLeft:
      case pal::LabelPosition::QuadrantLeft:
      case pal::LabelPosition::QuadrantBelowLeft:
        return QgsPalLayerSettings::MultiRight;
      case pal::LabelPosition::QuadrantAbove:
      case pal::LabelPosition::QuadrantOver:
      case pal::LabelPosition::QuadrantBelow:
        return QgsPalLayerSettings::MultiCenter;
      default:
        return QgsPalLayerSettings::MultiLeft;
    }
  }

  // The lines of a label whose bottom left corner is at \a origin, turned by \a rotation degrees:
  // each line placed and drawn with the painter state the label engine gives it.
  static void DrawLines(QgsRenderContext& context, const QgsTextFormat& format, const QFontMetricsF& metrics,
                        const QStringList& lines, const QPointF& origin, double rotation,
                        QgsPalLayerSettings::MultiLineAlign align) {
    QPainter* painter = context.painter();
    double widest = 0;
    for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
    const double lineHeight = metrics.ascent() + metrics.descent();
    const double ascentOffset = 0.25 * metrics.ascent();
    const bool aligned = align != QgsPalLayerSettings::MultiLeft &&
                         align != QgsPalLayerSettings::MultiFollowPlacement && lines.size() > 1;
    QFont font;
    {
      // The label's size holds the reference scale already.
      const QgsScopedRenderContextReferenceScaleOverride noReferenceScale(context, -1.0);
      font = format.scaledFont(context, 1.0);
    }

    for (int i = 0; i < lines.size(); ++i) {
      const QString& line = lines[i];
      QgsScopedQPainterState state(painter);
      context.setPainterFlagsUsingContext();
      painter->translate(origin);
      if (!qgsDoubleNear(rotation, 0.0)) painter->rotate(rotation);
      const double width = metrics.horizontalAdvance(line);
      double x = 0;
      if (aligned) x = align == QgsPalLayerSettings::MultiCenter ? (widest - width) * 0.5 : widest - width;
      const double y = -ascentOffset - (lines.size() - 1 - i) * lineHeight * format.lineHeight();
      painter->translate(QPointF(x, y));
      if (context.useAdvancedEffects()) painter->setCompositionMode(format.blendMode());

      // A whole label without per-character metrics has the plain character format: the text's font,
      // colour and opacity.
      QColor colour = format.color();
      colour.setAlphaF(format.opacity());
      painter->setPen(colour);
      painter->setFont(font);
      painter->setRenderHint(QPainter::TextAntialiasing);
      painter->drawText(QPointF(0, 0), line);
    }
  }
};

// Simple labeling whose provider is the one above; stored and read back as simple labeling.
class TAnnotationLabeling final : public QgsVectorLayerSimpleLabeling {
 public:
  using QgsVectorLayerSimpleLabeling::QgsVectorLayerSimpleLabeling;

  QgsAbstractVectorLayerLabeling* clone() const override { return new TAnnotationLabeling(settings()); }
  QgsVectorLayerLabelProvider* provider(QgsVectorLayer* layer) const override {
    const QgsPalLayerSettings labelSettings = settings();
    return new TAnnotationLabelProvider(layer, QString(), false, &labelSettings);
  }
};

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
    const double start = left + (text.horizontal == 0   ? 0.0
                                 : text.horizontal == 1 ? (width - lineWidth) / 2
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

void ApplyAnnotationStyle(QgsVectorLayer& layer, double referenceScale) {
  if (!(referenceScale > 0)) referenceScale = FirstRowReferenceScale(layer);
  if (!(referenceScale > 0)) referenceScale = kDefaultAnnotationReferenceScale;
  QgsPalLayerSettings settings;
  settings.fieldName = NormalisedText();
  settings.isExpression = true;
  settings.placement = QgsPalLayerSettings::OverPoint;
  settings.displayAll = true;
  settings.multilineAlign = QgsPalLayerSettings::MultiFollowPlacement;
  settings.obstacleSettings().setIsObstacle(false);

  QgsTextFormat format;
  format.setSizeUnit(QgsUnitTypes::RenderPoints);
  format.setSize(10);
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
  properties.setProperty(QgsPalLayerSettings::Size, QgsProperty::fromExpression(SizeExpression(referenceScale)));
  // Annotation angles turn counter-clockwise, label rotation clockwise.
  properties.setProperty(QgsPalLayerSettings::LabelRotation,
                         QgsProperty::fromExpression(QStringLiteral("-1 * %1").arg(Field(AnnotationField::Angle))));

  layer.setLabeling(new TAnnotationLabeling(settings));
  layer.setLabelsEnabled(true);
  auto* renderer = new QgsNullSymbolRenderer();
  renderer->setReferenceScale(referenceScale);
  layer.setRenderer(renderer);
}

}  // namespace tessaro
