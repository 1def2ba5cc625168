/*
 * Builds the menu of preset scales and filters what is typed into a scale box. A chosen menu entry
 * hands its denominator to the caller's callback. The filter is a child of the box, watches its
 * key presses and judges each typed character with ScaleKeyAccepted, against the text that remains
 * once the selection is replaced.
 */
#include "gui/utScaleBox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

namespace tessaro {

QMenu* CreateScaleMenu(QWidget* parent, const std::function<void(int)>& chosen) {
  struct Item {
    const char* name;
    int scale;
    const char* caption;
  };
  static const Item items[] = {
      {"N15001", 500, "1:500"},    {"N120001", 2000, "1:2000"}, {"N150001", 5000, "1:5000"},
      {"N111", 10000, "1:1万"},    {"N1251", 25000, "1:2.5万"}, {"N151", 50000, "1:5万"},
      {"N1101", 100000, "1:10万"}, {"N1252", 250000, "1:25万"}, {"N1501", 500000, "1:50万"},
  };
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("PopupMenu1"));
  for (const Item& item : items) {
    QAction* action = menu->addAction(QString::fromUtf8(item.caption));
    action->setObjectName(QString::fromLatin1(item.name));
    action->setProperty("tag", item.scale);
    const int scale = item.scale;
    // The slot holds copies of the callback and the number, so the caller's function object need
    // not outlive this call.
    QObject::connect(action, &QAction::triggered, menu, [chosen, scale]() { chosen(scale); });
    if (scale == 5000) menu->addSeparator();
  }
  return menu;
}

bool ScaleKeyAccepted(const QString& text, QChar key) {
  // isDigit also accepts the digits of other scripts; the code limit leaves 0 to 9.
  if (key.isDigit() && key.unicode() < 128) return true;
  if (key == QChar(8)) return true;
  return key == QLatin1Char('.') && !text.contains(QLatin1Char('.'));
}

TScaleKeyFilter::TScaleKeyFilter(QLineEdit* box, QMenu* menu, std::function<void()> enter)
    : QObject(box), mBox(box), mEnter(std::move(enter)) {
  box->installEventFilter(this);
  box->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(box, &QWidget::customContextMenuRequested, menu,
          [box, menu](const QPoint& at) { menu->popup(box->mapToGlobal(at)); });
}

bool TScaleKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  // Returning false passes the event on to the box, true swallows it.
  if (watched != mBox || event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    if (mEnter) mEnter();
    return true;
  }
  if (key->key() == Qt::Key_Backspace) return false;
  const QString typed = key->text();
  if (typed.isEmpty() || !typed.at(0).isPrint()) return false;
  // Selected text is replaced by the key, so its "." does not count.
  QString remaining = mBox->text();
  // With ".5" selected in "2.5" the remaining text is "2", so a typed "." is accepted.
  if (mBox->hasSelectedText()) remaining.remove(mBox->selectionStart(), mBox->selectedText().size());
  return !ScaleKeyAccepted(remaining, typed.at(0));
}

}  // namespace tessaro
