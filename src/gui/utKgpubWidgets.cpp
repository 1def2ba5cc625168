/*
 * Connects line edits and other widgets to file dialogs, number input rules and display settings.
 * Both browse functions share one dialog routine and change the edit only when a path was chosen.
 * For number fields, the event filter turns a key press into a single character, lets the key rule
 * judge it, and swallows the event when that character was altered. The last two functions walk a
 * window's or group's child widgets and restyle those that qualify. Null edits, windows and groups
 * are tolerated by the functions that take them.
 */
#include "gui/utKgpubWidgets.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <cmath>

#include "common/utKgpub.h"

namespace tessaro {
namespace {

// Runs a file dialog that starts at the edit's text; gives the chosen path, empty on Cancel.
QString RunFileDialog(QLineEdit* edit, const QString& filter, QFileDialog::AcceptMode mode) {
  QFileDialog dialog(edit->window(),
                     mode == QFileDialog::AcceptOpen ? QStringLiteral("打开") : QStringLiteral("另存为"));
  dialog.setAcceptMode(mode);
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // Callers decide themselves what happens to an existing output.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  const QString nameFilters = FileDialogFilter(filter);
  // The converted filter holds its entries in one string separated by ";;", while the dialog wants
  // them as a list. An empty filter leaves the dialog's own default.
  if (!nameFilters.isEmpty()) dialog.setNameFilters(nameFilters.split(QStringLiteral(";;")));

  const QString initial = edit->text().trimmed();
  if (!initial.isEmpty()) {
    // An existing folder is opened as it is. For anything else the text counts as a file path: its
    // folder is opened if it exists, and the file name is preselected even when there is no such
    // file yet.
    const QFileInfo info(initial);
    if (info.isDir()) {
      dialog.setDirectory(info.absoluteFilePath());
    } else {
      if (info.absoluteDir().exists()) dialog.setDirectory(info.absolutePath());
      dialog.selectFile(info.fileName());
    }
  }
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

// The 'f' format never gives an exponent and the C locale always writes a point, so 1e3 becomes
// "1000" and 2.50 becomes "2.5", which are characters the key rule also accepts.
QString ShortestDecimal(double value) {
  return QLocale::c().toString(value, 'f', QLocale::FloatingPointShortest);
}

void AlignDocumentRight(QTextDocument* document) {
  // The default option covers blocks without an alignment of their own; the merge below sets it on
  // the blocks already present and keeps their other formatting.
  QTextOption option = document->defaultTextOption();
  option.setAlignment(Qt::AlignRight);
  document->setDefaultTextOption(option);
  QTextCursor cursor(document);
  cursor.select(QTextCursor::Document);
  QTextBlockFormat format;
  format.setAlignment(Qt::AlignRight);
  cursor.mergeBlockFormat(format);
}

}  // namespace

bool BrowseOpenFile(QLineEdit* edit, const QString& filter) {
  if (!edit) return false;
  const QString chosen = RunFileDialog(edit, filter, QFileDialog::AcceptOpen);
  if (chosen.isEmpty()) return false;
  edit->setText(chosen);
  return true;
}

void BrowseSaveFile(QLineEdit* edit, const QString& filter, const QString& extension) {
  if (!edit) return;
  const QString chosen = RunFileDialog(edit, filter, QFileDialog::AcceptSave);
  if (chosen.isEmpty()) return;
  edit->setText(extension.isEmpty() ? chosen : ReplaceExtension(chosen, extension));
}

void NumericKeyFilter(QLineEdit* edit, QChar& key) {
  const char16_t code = key.unicode();
  const QString text = edit ? edit->text() : QString();
  if (code == u'.') {
    if (text.contains(QLatin1Char('.'))) key = QChar();
    return;
  }
  if (code == u'-') {
    // A typed character replaces the selection, so the start of the selection counts as the insert
    // position. In "125" with the caret after the 1, the position is 1 and "-" is refused.
    const int caret = !edit ? 0 : edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    if (caret != 0 || text.contains(QLatin1Char('-'))) key = QChar();
    return;
  }
  if (code == keychar::kPaste) {
    const QClipboard* clipboard = QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr;
    const QString pasted = clipboard ? clipboard->text() : QString();
    if (pasted.isEmpty()) return;
    // From here the key is consumed, so the edit's own paste cannot insert the raw text as well.
    // Text that is no number therefore leaves the edit unchanged.
    key = QChar();
    // A comma is no thousands separator here: "2,500" may mean 2.5 and is refused like "2,5".
    QLocale numbers = QLocale::c();
    numbers.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = numbers.toDouble(pasted.trimmed(), &ok);
    // The conversion also accepts "inf" and "nan", which are no usable field values, hence the
    // extra test.
    if (ok && std::isfinite(value) && edit) {
      edit->selectAll();
      edit->insert(ShortestDecimal(value));
    }
    return;
  }
  const bool passes = (code >= u'0' && code <= u'9') || code == keychar::kBackspace || code == keychar::kEnter ||
                      code == keychar::kSelectAll || code == keychar::kCopy || code == keychar::kCut;
  if (!passes) key = QChar();
}

TNumericKeyFilter::TNumericKeyFilter(QObject* parent) : QObject(parent) {}

// Returning true stops the event before the edit sees it. A numeric paste also ends that way,
// because the key rule has already written the text and cleared the key.
bool TNumericKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (!edit) return false;
  const auto* keyEvent = static_cast<QKeyEvent*>(event);

  QChar key;
  if (keyEvent->matches(QKeySequence::Paste)) {
    key = QChar(keychar::kPaste);
  } else if (keyEvent->matches(QKeySequence::Copy)) {
    key = QChar(keychar::kCopy);
  } else if (keyEvent->matches(QKeySequence::Cut)) {
    key = QChar(keychar::kCut);
  } else if (keyEvent->matches(QKeySequence::SelectAll)) {
    key = QChar(keychar::kSelectAll);
  } else {
    switch (keyEvent->key()) {
      case Qt::Key_Backspace:
        key = QChar(keychar::kBackspace);
        break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        key = QChar(keychar::kEnter);
        break;
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
      case Qt::Key_Escape:
      case Qt::Key_Delete:
      case Qt::Key_Insert:
        return false;  // navigation and editing keys type nothing
      default:
        // Arrow keys and bare modifiers carry no text and go on to the edit.
        if (keyEvent->text().isEmpty()) return false;
        key = keyEvent->text().at(0);
    }
  }
  const QChar typed = key;
  NumericKeyFilter(edit, key);
  return key != typed;
}

void InstallNumericKeyFilter(QLineEdit* edit) {
  if (edit) edit->installEventFilter(new TNumericKeyFilter(edit));
}

void RightAlignTagged(QWidget* window) {
  if (!window) return;
  const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    bool ok = false;
    // A missing property converts to 0 and is skipped, while a property stored as the text "1"
    // converts and counts.
    if (widget->property("tag").toInt(&ok) != 1 || !ok) continue;
    if (auto* lineEdit = qobject_cast<QLineEdit*>(widget)) {
      lineEdit->setAlignment(right);
    } else if (auto* spinBox = qobject_cast<QAbstractSpinBox*>(widget)) {
      spinBox->setAlignment(right);
    } else if (auto* textEdit = qobject_cast<QTextEdit*>(widget)) {
      AlignDocumentRight(textEdit->document());
    } else if (auto* plainEdit = qobject_cast<QPlainTextEdit*>(widget)) {
      AlignDocumentRight(plainEdit->document());
    }
  }
}

void SetGroupReadOnly(QWidget* group, bool readOnly) {
  if (!group) return;
  for (QWidget* child : group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Tests for a declared property first, because setProperty on a widget without one would just
    // attach a dynamic property of that name.
    if (child->metaObject()->indexOfProperty("readOnly") < 0) continue;
    child->setProperty("readOnly", readOnly);
    // The normal colour comes from the application's palette for this kind of widget, not from the
    // child, whose Base may still hold the read-only colour of an earlier call.
    const QPalette standard = QApplication::palette(child);
    QPalette palette = child->palette();
    palette.setColor(QPalette::Base, standard.color(readOnly ? QPalette::ToolTipBase : QPalette::Base));
    child->setPalette(palette);
  }
}

}  // namespace tessaro
