// The shared services that work on widgets: file dialogs bound to edit boxes, the key filter of number
// fields, right-aligned tagged fields and read-only groups.
#pragma once

#include <QChar>
#include <QObject>
#include <QString>

class QLineEdit;
class QWidget;

namespace tessaro {

//! Key codes as the key filter sees them (control characters of the keys).
namespace keychar {
constexpr char16_t kSelectAll = 1;  //!< Ctrl+A
constexpr char16_t kCopy = 3;       //!< Ctrl+C
constexpr char16_t kBackspace = 8;
constexpr char16_t kEnter = 13;
constexpr char16_t kPaste = 22;  //!< Ctrl+V
constexpr char16_t kCut = 24;    //!< Ctrl+X
}  // namespace keychar

//! An open-file dialog with \a filter ("desc|pattern|desc|pattern") starting at the text of \a edit.
//! On OK \a edit receives the chosen path and the result is true; on Cancel nothing changes.
bool BrowseOpenFile(QLineEdit* edit, const QString& filter);
//! The same with a save-file dialog; on OK \a edit receives the chosen path, its extension replaced by
//! \a extension when one is given.
void BrowseSaveFile(QLineEdit* edit, const QString& filter, const QString& extension = QString());

//! Filters \a key typed into the number field \a edit, changing it in place: digits, one ".", a leading
//! "-", Backspace, Enter and Ctrl+A/C/V/X pass; every other key becomes the null character. Ctrl+V with
//! text on the clipboard becomes null and, when that text is a number, replaces the whole edit text by
//! the number in its shortest decimal form.
void NumericKeyFilter(QLineEdit* edit, QChar& key);

//! An event filter applying NumericKeyFilter to the key presses of the line edits it is installed on.
//! Keys that type nothing (arrows, Home, Delete, Tab, Escape) pass untouched.
class TNumericKeyFilter : public QObject {
  Q_OBJECT
 public:
  explicit TNumericKeyFilter(QObject* parent = nullptr);
  bool eventFilter(QObject* watched, QEvent* event) override;
};

//! Installs a TNumericKeyFilter (owned by \a edit) on \a edit.
void InstallNumericKeyFilter(QLineEdit* edit);

//! Right-aligns the text of every widget below \a window whose dynamic property "tag" is 1
//! (line edits, spin boxes, text edits).
void RightAlignTagged(QWidget* window);

//! Makes every direct child widget of \a group that has a "readOnly" property read-only (\a readOnly set)
//! or editable, with the tooltip background or the normal base colour.
void SetGroupReadOnly(QWidget* group, bool readOnly);

}  // namespace tessaro
