/*
 * A button that shows its chosen font and colour on its own caption. Both constructors and
 * ChooseFont pass through setFontSpec, which stores the choice, restyles the button and emits the
 * change.
 */
#include "common/widgets/utFontButton.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QVariant>

namespace tessaro {

TFontButton::TFontButton(QWidget* parent) : QPushButton(parent) {
  setProperty("tag", QVariant(int(kSavedFontTag)));
  setFontSpec(TFontSpec(font().family(), font().pointSizeF()));
}

TFontButton::TFontButton(const QString& caption, const TFontSpec& spec, QWidget* parent) : TFontButton(parent) {
  setText(caption);
  setFontSpec(spec);
}

void TFontButton::setFontSpec(const TFontSpec& spec) {
  mSpec = spec;
  setFont(spec.font);
  QPalette p = palette();
  // An invalid colour is drawn black, while mSpec keeps it as given.
  p.setColor(QPalette::ButtonText, spec.color.isValid() ? spec.color : QColor(Qt::black));
  setPalette(p);
  emit fontSpecChanged(mSpec);
}

bool TFontButton::ChooseFont() {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, mSpec.font, window(), QStringLiteral("字体"));
  if (!ok) return false;
  TFontSpec spec = mSpec;
  spec.font = chosen;
  const QColor color = QColorDialog::getColor(mSpec.color, window(), QStringLiteral("颜色"));
  // Cancelling the colour dialog keeps the old colour but still applies the new font; cancelling
  // the font dialog changes nothing.
  if (color.isValid()) spec.color = color;
  setFontSpec(spec);
  return true;
}

}  // namespace tessaro
