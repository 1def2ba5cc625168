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
  setFont(fontSpec.font);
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
