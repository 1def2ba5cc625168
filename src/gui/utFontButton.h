// A push button that carries a label font: the button shows its caption in that font, and the settings
// file saves the font of every such button whose dynamic property "tag" is 89.
#pragma once

#include <QPushButton>

#include "common/utFontSpec.h"

namespace tessaro {

class TFontButton : public QPushButton {
  Q_OBJECT

 public:
  //! The tag that marks a font button whose font the settings file keeps.
  static constexpr int kSavedFontTag = 89;
  //! The sizes, in points, between which the caption shows the font.
  static constexpr double kSmallestShownPoints = 9;
  static constexpr double kLargestShownPoints = 20;

  //! A button with the tag 89.
  explicit TFontButton(QWidget* parent = nullptr);
  TFontButton(const QString& caption, const TFontSpec& fontSpec, QWidget* parent = nullptr);

  const TFontSpec& fontSpec() const { return mSpec; }
  //! Takes \a fontSpec and shows the caption in it.
  void setFontSpec(const TFontSpec& fontSpec);

  //! Opens a font dialog preset with the button's font (and a colour choice); true when the operator
  //! chose one, which the button then takes.
  bool ChooseFont();

 signals:
  void fontSpecChanged(const tessaro::TFontSpec& fontSpec);

 private:
  TFontSpec mSpec;
};

}  // namespace tessaro
