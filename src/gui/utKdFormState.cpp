/*
 * Writes the contents and fonts of a list of windows to one settings file and puts them back. For
 * each window the file holds a marker, the window's name, the value records, an end marker, the
 * fonts of tagged buttons and a second end marker; one file-end marker closes the whole. Saving
 * and loading both find controls through OwnedComponents, so a change there affects which stored
 * records still find their control. The two classes at the end do all their work in their
 * constructors.
 */
#include "gui/utKdFormState.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollArea>
#include <QSpinBox>
#include <QTextEdit>
#include <cmath>

#include "common/utError.h"
#include "common/utUserInterface.h"
#include "gui/utFontButton.h"
#include "gui/utRadioGroup.h"

namespace tessaro {
namespace {

const QString kBr = QStringLiteral("<Br>");

// Works on its own copy of the text: "a", a line break and "b" become "a<Br>b", and
// MarkersToLineBreaks turns it back, accepting the marker in any case.
QString LineBreaksToMarkers(QString text) {
  return text.replace(QLatin1Char('\n'), kBr);
}

QString MarkersToLineBreaks(QString text) {
  return text.replace(kBr, QStringLiteral("\n"), Qt::CaseInsensitive);
}

//! Items of a list text as a list takes it: one per line, a final line break adds no empty item.
QStringList ItemsOfText(const QString& text) {
  // "a\nb\n" gives two items, "a\n\n" gives "a" and one empty item, and an empty text gives none.
  // Just one trailing empty piece is dropped, so empty items inside the list survive.
  QStringList items = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
  if (!items.isEmpty() && items.last().isEmpty()) items.removeLast();
  return items;
}

// Dialogs are often children of the window that opened them; their controls belong to their own
// entry in the file.
bool IsWindow(QObject* o) {
  return o->isWidgetType() && static_cast<QWidget*>(o)->isWindow();
}

// Qt names the inner parts of its own widgets with the prefix "qt_", such as the viewport of a
// scroll area.
bool IsSavedName(const QString& name) {
  return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

//! Widgets whose children are their own workings, not controls of the window.
bool IsComposite(QObject* o) {
  return qobject_cast<QAbstractSpinBox*>(o) || qobject_cast<QComboBox*>(o) || qobject_cast<QAbstractScrollArea*>(o) ||
         qobject_cast<QLineEdit*>(o) || qobject_cast<TRadioGroup*>(o) || qobject_cast<QAbstractButton*>(o);
}

// Walks depth first and puts a parent before its children. Objects without a usable name are not
// listed, but their children still are, so controls inside unnamed panels are found.
void CollectOwned(QObject* parent, QList<QObject*>& out) {
  for (QObject* child : parent->children()) {
    if (IsWindow(child)) continue;
    if (IsSavedName(child->objectName())) out << child;
    // The content hangs below the area's internal viewport, so it is fetched directly; the scroll
    // bars and the viewport itself are passed over. This must precede the IsComposite test, which
    // a scroll area also meets and which would end the descent.
    if (auto* scroll = qobject_cast<QScrollArea*>(child)) {
      if (QWidget* content = scroll->widget()) {
        if (IsSavedName(content->objectName())) out << content;
        CollectOwned(content, out);
      }
      continue;
    }
    if (!IsComposite(child)) CollectOwned(child, out);
  }
}

QObject* FindByName(const QList<QObject*>& objects, const QString& name) {
  for (QObject* o : objects)
    if (o->objectName().compare(name, Qt::CaseInsensitive) == 0) return o;
  return nullptr;
}

QList<QObject*> DirectChildren(QWidget* root) {
  QList<QObject*> children;
  for (QObject* child : root->children())
    if (child->isWidgetType() && !IsWindow(child) && IsSavedName(child->objectName())) children << child;
  return children;
}

// Covers inherited properties but not dynamic ones. Case is ignored because records spell names
// differently from Qt, such as "itemindex" for itemIndex.
std::optional<QMetaProperty> PropertyNamed(const QObject* o, const QString& name) {
  const QMetaObject* meta = o->metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    if (QString::fromLatin1(p.name()).compare(name, Qt::CaseInsensitive) == 0) return p;
  }
  return std::nullopt;
}

//! The value text converted to the type of \a property; nullopt when it does not convert.
std::optional<QVariant> ConvertedValue(const QMetaProperty& property, const QString& text) {
  bool ok = false;
  if (property.isEnumType()) {
    const QMetaEnum e = property.enumerator();
    // Flags joined with "|" are understood as well as single names; a plain number is tried when
    // the names do not match.
    const int byName = e.keysToValue(text.toLatin1().constData(), &ok);
    if (ok) return QVariant(byName);
    const int byNumber = text.trimmed().toInt(&ok);
    if (ok) return QVariant(byNumber);
    return std::nullopt;
  }
  switch (property.userType()) {
    case QMetaType::QString:
      return QVariant(text);
    case QMetaType::Bool:
      // Only the two words count, in any case; "1" or an empty text is refused.
      if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return QVariant(true);
      if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return QVariant(false);
      return std::nullopt;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long: {
      // Text that does not fit the type is refused, not cut: "3000000000" is too large for an int
      // and gives nullopt.
      const int v = text.trimmed().toInt(&ok);
      return ok ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
    }
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong: {
      const uint v = text.trimmed().toUInt(&ok);
      return ok ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
    }
    case QMetaType::LongLong: {
      const qlonglong v = text.trimmed().toLongLong(&ok);
      return ok ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
    }
    case QMetaType::ULongLong: {
      const qulonglong v = text.trimmed().toULongLong(&ok);
      return ok ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
      const double v = text.trimmed().toDouble(&ok);  // C locale, as written
      return ok && std::isfinite(v) ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
    }
    default: {
      // Other types rely on the conversions Qt knows from text, such as a colour from "#ff0000".
      QVariant v(text);
      if (v.convert(property.userType())) return v;
      return std::nullopt;
    }
  }
}

QString DecimalText(double value) {
  return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

// A window gives its whole tree of named objects. A root that is embedded in another window gives
// its named child widgets of the first level only.
QList<QObject*> OwnedComponents(QWidget* root) {
  if (!root->isWindow()) return DirectChildren(root);
  QList<QObject*> owned;
  CollectOwned(root, owned);
  return owned;
}

// The class of the control decides the property name and the form of the value. Controls with no
// case here, such as labels and plain push buttons, give nullopt and are not saved.
std::optional<TKdValueRecord> ValueRecordOf(QObject* c) {
  const QString name = c->objectName();
  if (auto* rich = qobject_cast<QTextEdit*>(c))
    return TKdValueRecord{name, QStringLiteral("Lines"), LineBreaksToMarkers(rich->toPlainText())};
  if (auto* combo = qobject_cast<QComboBox*>(c)) {
    // With items A and B and B selected this gives "1^A<Br>B<Br>"; with nothing selected the text
    // starts with "-1^".
    QString value = QString::number(combo->currentIndex()) + QLatin1Char('^');
    for (int i = 0; i < combo->count(); ++i) value += combo->itemText(i) + kBr;
    return TKdValueRecord{name, QStringLiteral("items"), value};
  }
  if (auto* memo = qobject_cast<QPlainTextEdit*>(c))
    return TKdValueRecord{name, QStringLiteral("lines"), LineBreaksToMarkers(memo->toPlainText())};
  if (auto* edit = qobject_cast<QLineEdit*>(c)) return TKdValueRecord{name, QStringLiteral("Text"), edit->text()};
  // Recognised by the property rather than by a class, so any control with a readable itemIndex is
  // saved this way.
  if (const auto p = PropertyNamed(c, QStringLiteral("itemIndex")); p && p->isReadable())
    return TKdValueRecord{name, QStringLiteral("itemindex"), QString::number(p->read(c).toInt())};
  if (auto* check = qobject_cast<QCheckBox*>(c))
    return TKdValueRecord{name, QStringLiteral("checked"),
                          check->isChecked() ? QStringLiteral("True") : QStringLiteral("False")};
  if (auto* spin = qobject_cast<QSpinBox*>(c))
    return TKdValueRecord{name, QStringLiteral("Value"), QString::number(spin->value())};
  if (auto* spin = qobject_cast<QDoubleSpinBox*>(c))
    return TKdValueRecord{name, QStringLiteral("Value"), DecimalText(spin->value())};
  return std::nullopt;
}

// Check boxes, text memos and combo boxes need their own handling; other records, such as Text,
// Value and itemindex, are written through the Qt property of that name. False means that the
// record was malformed, named no known control or property, or held a value that could not be
// converted or written.
bool ApplyValueRecord(QWidget* root, const QString& text) {
  const std::optional<TKdValueRecord> record = SplitValueRecord(text);
  if (!record) return false;
  QObject* c = FindByName(OwnedComponents(root), record->component);
  if (!c) c = FindByName(DirectChildren(root), record->component);
  if (!c) return false;

  const QString property = record->property.toUpper();
  if (auto* check = qobject_cast<QCheckBox*>(c)) {
    // Anything but the exact text "True" unchecks the box, whatever property the record names.
    check->setChecked(record->value == QLatin1String("True"));
    return true;
  }
  if (auto* rich = qobject_cast<QTextEdit*>(c); rich && property == QLatin1String("LINES")) {
    rich->setPlainText(MarkersToLineBreaks(record->value));
    return true;
  }
  if (auto* combo = qobject_cast<QComboBox*>(c); combo && property == QLatin1String("ITEMS")) {
    const QString value = MarkersToLineBreaks(record->value);
    int index = 0;
    QString itemText = value;
    // "1^A\nB\n" splits at the first caret into index 1 and the items A and B; carets inside the
    // items are kept. A value without a caret is taken as items alone, with the first selected.
    if (const int caret = value.indexOf(QLatin1Char('^')); caret >= 0) {
      bool ok = false;
      index = value.left(caret).toInt(&ok);
      if (!ok) index = 0;
      itemText = value.mid(caret + 1);
    }
    combo->clear();
    combo->addItems(ItemsOfText(itemText));
    // Adding items to an empty box can select the first one, so "no selection" has to be set
    // explicitly. An index outside the list, such as 5 with two items, also becomes -1.
    combo->setCurrentIndex(index >= -1 && index < combo->count() ? index : -1);
    return true;
  }
  if (auto* memo = qobject_cast<QPlainTextEdit*>(c); memo && property == QLatin1String("LINES")) {
    memo->setPlainText(MarkersToLineBreaks(record->value));
    return true;
  }
  // Reached also by memos and combo boxes whose record names a property other than the one handled
  // above.
  const std::optional<QMetaProperty> p = PropertyNamed(c, record->property);
  if (!p || !p->isWritable()) return false;
  const std::optional<QVariant> value = ConvertedValue(*p, record->value);
  if (!value) return false;
  return p->write(c, *value);
}

// --- window state ---------------------------------------------------------------------------------

void TKdSaveSet::SaveState(QWidget* root) {
  const QList<QObject*> components = OwnedComponents(root);
  for (QObject* c : components)
    if (const std::optional<TKdValueRecord> record = ValueRecordOf(c)) WriteString(JoinValueRecord(*record));
  WriteString(QString::fromLatin1(kSectionEndMarker));
  for (QObject* c : components) {
    auto* button = qobject_cast<TFontButton*>(c);
    // Font buttons with another tag keep their font out of the file.
    if (!button || button->property("tag").toInt() != TFontButton::kSavedFontTag) continue;
    // The name goes immediately before its font; the reader gets the two together as one Font
    // event.
    WriteString(button->objectName());
    WriteFont(button->fontSpec());
  }
  WriteString(QString::fromLatin1(kSectionEndMarker));
}

// Consumes parser events up to the end of the font section and returns true only there. Records
// applied before a failure stay applied, so a window can be left partly restored.
bool TKdGetSet::LoadState(QWidget* root) {
  for (;;) {
    const TKdEvent e = parser().Next();
    switch (e.kind) {
      case TKdEvent::Value:
        // The result is ignored on purpose of the loop: a record for a control that is gone is
        // skipped and the next one is read.
        ApplyValueRecord(root, e.text);
        break;
      case TKdEvent::ValuesEnd:
        break;
      case TKdEvent::Font: {
        auto* button = qobject_cast<TFontButton*>(FindByName(OwnedComponents(root), e.text));
        // Unlike an unknown value record, a font without its button ends the loading.
        if (!button) return false;
        // Starts from the button's present font, so whatever the record does not set stays as it
        // is.
        TFontSpec fontSpec = button->fontSpec();
        ApplyFontRecord(e.font, fontSpec);
        button->setFontSpec(fontSpec);
        break;
      }
      case TKdEvent::FontsEnd:
        return true;
      case TKdEvent::Damaged:
        NoteDamage(e.text);
        return false;
      case TKdEvent::Window:
      case TKdEvent::FileEnd:
        return false;  // not inside a window's sections
    }
  }
}

// --- the whole file -------------------------------------------------------------------------------

namespace {

// Runs while the base class is being initialised, so an error here leaves the constructor before
// anything is written and the existing settings file stays as it was.
std::unique_ptr<QIODevice> OpenForSaving(const QString& path) {
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) throw TessaroError(QStringLiteral("保存设置失败：不能创建文件夹“%1”").arg(folder));
  auto file = std::make_unique<QSaveFile>(path);
  if (!file->open(QIODevice::WriteOnly))
    throw TessaroError(QStringLiteral("保存设置失败：不能写文件“%1”（%2）").arg(path, file->errorString()));
  return file;
}

}  // namespace

TKdAppSaveSet::TKdAppSaveSet(const QList<QWidget*>& windows, const QString& path) : TKdSaveSet(OpenForSaving(path)) {
  for (QWidget* window : windows) {
    // A window without a name could not be found again on loading, so nothing is written for it.
    if (!window || window->objectName().isEmpty()) continue;
    WriteString(QString::fromLatin1(kWindowMarker));
    WriteString(window->objectName());
    SaveState(window);
  }
  WriteString(QString::fromLatin1(kFileEndMarker));
  // The cast holds because OpenForSaving creates the device as a QSaveFile.
  auto& file = static_cast<QSaveFile&>(device());
  // Checked before commit, because a file with a failed write must not replace the good one.
  if (!writeFailure().isEmpty()) {
    file.cancelWriting();
    file.commit();  // removes the unfinished new file
    throw TessaroError(
        QStringLiteral("保存设置失败：不能写文件“%1”（%2），原来的设置文件保持不变").arg(path, writeFailure()));
  }
  // A failed write or rename leaves the previous file untouched.
  if (!file.commit())
    throw TessaroError(
        QStringLiteral("保存设置失败：不能写文件“%1”（%2），原来的设置文件保持不变").arg(path, file.errorString()));
}

TKdAppGetSet::TKdAppGetSet(const QList<QWidget*>& windows, const QString& path)
    : TKdGetSet(std::make_unique<QFile>(path)) {
  if (!QFileInfo::exists(path)) return;  // no settings yet: the windows keep their designed values
  auto& device = static_cast<QFile&>(this->device());
  if (!device.open(QIODevice::ReadOnly)) {
    UserInterface().ShowMessage(
        QStringLiteral("不能读取设置文件“%1”（%2），各窗口保持原来的设置").arg(path, device.errorString()),
        QStringLiteral("设置"), MessageIcon::Warning);
    return;
  }
  // peek does not move the read position, so the parser still starts at the first byte.
  if (!StartsLikeSettingsFile(device.peek(kSettingsFileHeadBytes))) {
    // Not a file of the program's: kept under another name, so the next save does not overwrite it.
    device.close();
    QString aside = path + QStringLiteral(".unreadable");
    // Looks for a free name: ".unreadable" first, then ".unreadable2", ".unreadable3" and so on,
    // so files set aside earlier are kept.
    for (int n = 2; QFileInfo::exists(aside); ++n) aside = path + QStringLiteral(".unreadable%1").arg(n);
    const bool moved = QFile::rename(path, aside);
    UserInterface().ShowMessage(moved
                                    ? QStringLiteral("“%1”不是本程序写的设置文件，已改名为“%2”，各窗口使用原来的设置")
                                          .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(aside))
                                    : QStringLiteral("“%1”不是本程序写的设置文件，也不能改名保存，各窗口使用原来的设置")
                                          .arg(QDir::toNativeSeparators(path)),
                                QStringLiteral("设置"), MessageIcon::Warning);
    return;
  }
  // Each round expects the start of a window and leaves the rest of that window to LoadState.
  // Loading stops at the first window that fails, while those before it keep their restored
  // values.
  for (;;) {
    const TKdEvent e = parser().Next();
    if (e.kind == TKdEvent::Damaged) {
      NoteDamage(e.text);
      break;
    }
    if (e.kind != TKdEvent::Window) break;  // the end of the file
    QWidget* window = nullptr;
    for (QWidget* w : windows)
      if (w && !w->objectName().isEmpty() && w->objectName().compare(e.text, Qt::CaseInsensitive) == 0) {
        window = w;
        break;
      }
    if (!window) break;  // a window that no longer exists: the rest is ignored
    if (!LoadState(window)) break;
    // Counts only windows whose sections were read to the end.
    ++mRestored;
  }
  // Damage found here and damage noted inside LoadState both end up in damage(), so the operator
  // sees one message for either.
  if (!damage().isEmpty())
    UserInterface().ShowMessage(
        QStringLiteral("设置文件“%1”已损坏（%2），此后的设置没有恢复").arg(QDir::toNativeSeparators(path), damage()),
        QStringLiteral("设置"), MessageIcon::Warning);
}

}  // namespace tessaro
