/*
 * Copies values between the widgets of one window and a TFrameControlValues, walking the
 * frame-control table in both directions. Entries of other windows are passed over, and
 * FindControl looks up the widget for each remaining one. Showing picks the setter by the kind in
 * the table, while reading goes by the actual class of the widget. A widget that is missing or of
 * an unexpected class fails the cast and is skipped without an error.
 */
#include "gui/utFrameControlWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <cmath>

#include "gui/utFontButton.h"
#include "gui/utRadioGroup.h"

namespace tessaro {

namespace {

bool HeldBy(const TControlField& entry, const QWidget* window) {
  return entry.window.compare(window->objectName(), Qt::CaseInsensitive) == 0;
}

}  // namespace

// Searches all levels below the window but not the window itself; when a name occurs twice, the
// first match in the tree wins.
QWidget* FindControl(const QWidget* window, const QString& control) {
  for (QWidget* w : window->findChildren<QWidget*>())
    if (w->objectName().compare(control, Qt::CaseInsensitive) == 0) return w;
  return nullptr;
}

void ShowControlValues(const TFrameControlValues& values, QWidget* window) {
  for (const TControlField& e : FrameControlTable()) {
    if (!HeldBy(e, window)) continue;
    QWidget* w = FindControl(window, e.control);
    const QString value = values.Value(e.control);
    // The setters emit the widgets' usual change signals, so connected slots run in the middle of
    // the walk, while later controls still hold their old values.
    switch (e.kind) {
      case TControlKind::Text:
        if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(value);
        break;
      case TControlKind::Lines:
        if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) memo->setPlainText(value);
        break;
      case TControlKind::Number:
        // The spin box clamps the number to its own range, so a later read may give back a
        // different value from the one stored.
        if (auto* spin = qobject_cast<QSpinBox*>(w)) spin->setValue(values.Index(e.control));
        break;
      case TControlKind::Radio:
        if (auto* radio = qobject_cast<TRadioGroup*>(w)) radio->setItemIndex(values.Index(e.control));
        break;
      case TControlKind::Check:
        // The comparison is exact: "true" or "1" leaves the box unchecked. ReadControlValues
        // writes the same spelling.
        if (auto* check = qobject_cast<QCheckBox*>(w)) check->setChecked(value == QLatin1String("True"));
        break;
      case TControlKind::Combo:
        // An index beyond the items leaves nothing selected, and reading then stores -1.
        if (auto* combo = qobject_cast<QComboBox*>(w)) combo->setCurrentIndex(values.Index(e.control));
        break;
      case TControlKind::Font:
        if (auto* button = qobject_cast<TFontButton*>(w)) button->setFontSpec(values.Font(e.control));
        break;
    }
  }
}

void ReadControlValues(const QWidget* window, TFrameControlValues& values) {
  for (const TControlField& e : FrameControlTable()) {
    if (!HeldBy(e, window)) continue;
    QWidget* w = FindControl(window, e.control);
    // A missing widget is null here, so each cast of the chain gives null and the stored value
    // stays as it was.
    if (auto* edit = qobject_cast<QLineEdit*>(w))
      values.SetValue(e.control, edit->text());
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(w))
      values.SetValue(e.control, memo->toPlainText());
    else if (auto* spin = qobject_cast<QSpinBox*>(w))
      values.SetIndex(e.control, spin->value());
    else if (auto* radio = qobject_cast<TRadioGroup*>(w))
      values.SetIndex(e.control, radio->itemIndex());
    else if (auto* check = qobject_cast<QCheckBox*>(w))
      values.SetValue(e.control, check->isChecked() ? QStringLiteral("True") : QStringLiteral("False"));
    else if (auto* combo = qobject_cast<QComboBox*>(w))
      values.SetIndex(e.control, combo->currentIndex());
    else if (auto* button = qobject_cast<TFontButton*>(w))
      values.SetFont(e.control, button->fontSpec());
  }
}

}  // namespace tessaro
