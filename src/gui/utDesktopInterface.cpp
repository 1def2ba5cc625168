/*
 * Shows modal message boxes and questions over the active window, and passes progress calls on to
 * the free functions of the progress window. Both kinds of box take their title from CaptionOr and
 * are widened by FitBoxToTitle before they run. RunGuarded stands apart from the class: it turns
 * exceptions that leave a window's action into an error message and a false result.
 */
#include "gui/utDesktopInterface.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include "common/utError.h"
#include "gui/utProgress.h"

namespace tessaro {

// Null when no window of the program is active; the box then opens without a parent.
QWidget* TDesktopInterface::BoxParent() {
  return QApplication::activeWindow();
}

QString TDesktopInterface::CaptionOr(const QString& caption) {
  if (!caption.isEmpty()) return caption;
  const QString name = QGuiApplication::applicationDisplayName();
  return name.isEmpty() ? QStringLiteral("Tessaro") : name;
}

void FitBoxToTitle(QMessageBox& box) {
  // A message box is as wide as its text; the window manager then cuts a longer title ("Te… ro").
  // The title bar needs room for its own buttons and margins beside the text.
  const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
  // A title 200 pixels wide in a font averaging 8 pixels a character asks for 200 + 96 + 96 = 392
  // pixels. The title must be set before this is measured.
  const int wanted = metrics.horizontalAdvance(box.windowTitle()) + 12 * metrics.averageCharWidth() + 96;
  // The spacer has no height and spans the columns of a new last row, so it raises the minimum
  // width without moving the text or buttons.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

void TDesktopInterface::ShowMessage(const QString& text, const QString& caption, MessageIcon icon) {
  QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
  switch (icon) {
    case MessageIcon::None:
      break;
    case MessageIcon::Information:
      boxIcon = QMessageBox::Information;
      break;
    case MessageIcon::Warning:
      boxIcon = QMessageBox::Warning;
      break;
    case MessageIcon::Error:
      boxIcon = QMessageBox::Critical;
      break;
    case MessageIcon::Question:
      boxIcon = QMessageBox::Question;
      break;
  }
  QMessageBox box(boxIcon, CaptionOr(caption), text, QMessageBox::Ok, BoxParent());
  FitBoxToTitle(box);
  box.exec();
}

bool TDesktopInterface::AskOkCancel(const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::Question, CaptionOr(caption), text, QMessageBox::Ok | QMessageBox::Cancel, BoxParent());
  // Enter and Escape both give Cancel, so a hasty key press never confirms the action.
  box.setDefaultButton(QMessageBox::Cancel);
  box.setEscapeButton(QMessageBox::Cancel);
  FitBoxToTitle(box);
  return box.exec() == QMessageBox::Ok;
}

void TDesktopInterface::StartProgress(int total, const QString& title, bool withCancel) {
  // The namespace must be written out: the bare name would find this method and call it without
  // end. The next two methods qualify their calls for the same reason.
  tessaro::StartProgress(total, title, withCancel);
}

bool TDesktopInterface::StepProgress(int step) {
  return tessaro::StepProgress(step);
}

void TDesktopInterface::EndProgress() {
  tessaro::EndProgress();
}

// Handlers of waiting clicks and keys run inside this call, so the caller's window may have
// changed when it returns.
void TDesktopInterface::ProcessEvents() {
  QApplication::processEvents();
}

// Exceptions that are neither a TessaroError nor a std::exception pass on to the caller.
bool RunGuarded(const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const TessaroError& e) {
    ShowMessage(e.message(), QString(), MessageIcon::Error);
  } catch (const std::exception& e) {
    // A library's own words come after ours, never alone.
    ShowMessage(QStringLiteral("操作没有完成，出现意外错误：%1").arg(QString::fromLocal8Bit(e.what())), QString(),
                MessageIcon::Error);
  }
  return false;
}

}  // namespace tessaro
