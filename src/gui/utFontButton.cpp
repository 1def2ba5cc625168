#include "gui/utFontButton.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QVariant>

namespace tessaro {

TFontButton::TFontButton(QWidget* parent) : QPushButton(parent) {
  setProperty("tag", QVariant(int(kSavedFontTag)));
  setFontSpec(TFontSpec(font().family(), font().pointSizeF()));
}

TFontButton::TFontButton(const QString& caption, const TFontSpec& fontSpec, QWidget* parent) : TFontButton(parent) {
  setText(caption);
  setFontSpec(fontSpec);
}

void TFontButton::setFontSpec(const TFontSpec& fontSpec) {
  mSpec = fontSpec;
  // Title fonts of 50 points would make the button taller than its page and grid fonts of 6 points
  // unreadable; the caption shows the face and style at a bounded size, the tooltip the whole font.
  QFont shown = fontSpec.font;
  shown.setPointSizeF(qBound(kSmallestShownPoints, shown.pointSizeF(), kLargestShownPoints));
  setFont(shown);
  setToolTip(QStringLiteral("%1 %2磅").arg(fontSpec.font.family()).arg(fontSpec.font.pointSizeF()));
  QPalette p = palette();
  p.setColor(QPalette::ButtonText, fontSpec.color.isValid() ? fontSpec.color : QColor(Qt::black));
  setPalette(p);
  emit fontSpecChanged(mSpec);
}

bool TFontButton::ChooseFont() {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, mSpec.font, window(), QStringLiteral("字体"));
  if (!ok) return false;
  TFontSpec fontSpec = mSpec;
  fontSpec.font = chosen;
  const QColor color = QColorDialog::getColor(mSpec.color, window(), QStringLiteral("颜色"));
  if (color.isValid()) fontSpec.color = color;
  setFontSpec(fontSpec);
  return true;
}

}  // namespace tessaro
