// Annotation classes: a point class whose features each carry one text and its symbol, and the
// label style that draws those texts as the frame shows them.
#pragma once

#include <QFont>
#include <QPointF>
#include <QPolygonF>
#include <QString>
#include <vector>

class QgsVectorLayer;

namespace tessaro {

//! Field names of an annotation class, after the conventional annotation fields.
namespace AnnotationField {
inline const QString TextString = QStringLiteral("TextString");
inline const QString FontName = QStringLiteral("FontName");
inline const QString FontSize = QStringLiteral("FontSize");  //!< points
inline const QString Bold = QStringLiteral("Bold");
inline const QString Italic = QStringLiteral("Italic");
inline const QString Underline = QStringLiteral("Underline");
inline const QString Color = QStringLiteral("Color");                              //!< "#rrggbb"
inline const QString HorizontalAlignment = QStringLiteral("HorizontalAlignment");  //!< 0 left, 1 centre, 2 right
inline const QString VerticalAlignment = QStringLiteral("VerticalAlignment");      //!< 0 top, 1 centre, 3 bottom
inline const QString Angle = QStringLiteral("Angle");                              //!< degrees
inline const QString ReferenceScale = QStringLiteral("ReferenceScale");            //!< scale denominator
}  // namespace AnnotationField

//! One annotation text as the label style draws it.
struct TAnnotationText {
  QString text;        //!< "\r\n" or "\n" between lines
  QFont font;          //!< family (a name of the settings such as "宋体" is substituted), bold, italic
  double size = 0;     //!< em height in map units: points × 0.352778 × reference scale ÷ 1000
  int vertical = 3;    //!< 0 top, 1 centre, other bottom of the text block at the anchor
  int horizontal = 0;  //!< 0 left, 1 centre, other right end at the anchor
  double angle = 0;    //!< degrees, counter-clockwise
  QPointF anchor;
};

//! The ink of \a text measured with the font's real metrics: one box per non-blank line (its glyphs'
//! bounding box), placed as the label engine places lines (each line ascent + descent high, lines
//! aligned as the text is), turned about the anchor by the angle, in map units.
std::vector<QPolygonF> AnnotationInkBoxes(const TAnnotationText& text);

//! Whether \a layer is an annotation class: a point layer carrying the text fields above.
bool IsAnnotationClass(const QgsVectorLayer& layer);

//! The reference scale of a style for texts of unknown scale: any scale draws them right, since a
//! text's size is reckoned from its own row's reference scale.
constexpr double kDefaultAnnotationReferenceScale = 10000;

//! Draws the texts of the annotation layer \a layer as labels: data-defined position, alignment,
//! family, style and colour, multi-line texts, every label shown even when labels overlap; the point
//! markers themselves are not drawn. Sizes are paper points at the layer's symbology reference scale
//! \a referenceScale (0: the reference scale of the layer's first row), scaled from each row's own
//! reference scale, so that QGIS draws every text at its size on the ground at every zoom.
void ApplyAnnotationStyle(QgsVectorLayer& layer, double referenceScale = 0);

}  // namespace tessaro
