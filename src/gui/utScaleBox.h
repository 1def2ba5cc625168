// The scale boxes of the main window and the frame tool: the menu of the nine preset scales and the key
// rule of a box that holds a scale denominator.
#pragma once

#include <QObject>
#include <functional>

class QLineEdit;
class QMenu;
class QWidget;

namespace tessaro {

//! A menu "PopupMenu1" with the nine preset scales (items N15001 … N1501, the scale denominator as their
//! "tag", a separator after "1:5000"); choosing one calls \a chosen with the denominator.
QMenu* CreateScaleMenu(QWidget* parent, const std::function<void(int)>& chosen);

//! Whether \a key typed into a scale box holding \a text is accepted: digits, backspace, and "." when
//! the text has none yet.
bool ScaleKeyAccepted(const QString& text, QChar key);

//! Applies ScaleKeyAccepted to the key presses of a scale box and shows \a menu as its context menu.
//! Enter calls \a enter when one is given and is swallowed otherwise; keys that type nothing (arrows,
//! Home, Delete, Tab) pass.
class TScaleKeyFilter : public QObject {
  Q_OBJECT
 public:
  TScaleKeyFilter(QLineEdit* box, QMenu* menu, std::function<void()> enter = {});
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* mBox;
  std::function<void()> mEnter;
};

}  // namespace tessaro
