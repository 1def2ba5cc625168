// Form-state persistence: the control values and label fonts of the program's windows, written to the
// settings file when the main window closes and restored at start-up. Windows need no code of their
// own; their controls only need stable object names. The file format is in utKdSetFile.h.
//
// Which value a control keeps (the first rule that applies):
//   QTextEdit "Lines", QComboBox "items" (index^items), QPlainTextEdit "lines", QLineEdit "Text",
//   any object with an "itemIndex" property (TRadioGroup) "itemindex", QCheckBox "checked",
//   QSpinBox/QDoubleSpinBox "Value". Font buttons (TFontButton with tag 89) keep their fonts.
#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "settings/utKdStream.h"

class QObject;
class QWidget;

namespace tessaro {

//! The objects of \a root whose values are saved and looked up: for a window, every object below it in
//! creation order at every depth (not the insides of spin boxes, combo boxes, text edits and radio
//! groups, and not other windows); for a panel or page, its direct children. Objects without a name or
//! with a "qt_" name are left out.
QList<QObject*> OwnedComponents(QWidget* root);

//! The value record a control is saved with, or nullopt when it fits no rule.
std::optional<TKdValueRecord> ValueRecordOf(QObject* component);
//! Applies the value record text \a record to the component of \a root it names. Returns false when the
//! record was ignored (fewer than two commas, no such component, a value that does not convert).
bool ApplyValueRecord(QWidget* root, const QString& record);

class TKdSaveSet : public TKdWriteStream {
 public:
  using TKdWriteStream::TKdWriteStream;

  //! The value records of \a root, the end-of-section marker, its font buttons with their fonts and
  //! the end-of-section marker.
  void SaveState(QWidget* root);
};

class TKdGetSet : public TKdReadStream {
 public:
  using TKdReadStream::TKdReadStream;

  //! Applies the value records that follow a window's name to \a root, then its font records. Returns
  //! false when the load must stop: the file is damaged, or a font record names no font button.
  bool LoadState(QWidget* root);
};

//! Writes the settings file of \a windows (main window, frame-parameters dialog, frame-tool dialog;
//! windows without a name are left out). The new file replaces the old one only when it is complete;
//! a failure raises a TessaroError with its reason and leaves the old file as it was.
class TKdAppSaveSet : public TKdSaveSet {
 public:
  explicit TKdAppSaveSet(const QList<QWidget*>& windows, const QString& path = SettingsFilePath());
};

//! Restores \a windows from the settings file when it exists. A damaged file restores what precedes
//! the damage and tells the operator once that the rest was not restored.
class TKdAppGetSet : public TKdGetSet {
 public:
  explicit TKdAppGetSet(const QList<QWidget*>& windows, const QString& path = SettingsFilePath());

  //! The windows restored completely, in file order.
  int restoredWindows() const { return mRestored; }

 private:
  int mRestored = 0;
};

}  // namespace tessaro
