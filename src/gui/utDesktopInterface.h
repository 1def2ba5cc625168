// The desktop program's way of talking to the operator: message boxes, OK/Cancel questions with Cancel
// preselected, and the progress window.
#pragma once

#include <functional>

#include "common/utUserInterface.h"

class QMessageBox;
class QWidget;

namespace tessaro {

class TDesktopInterface final : public TUserInterface {
 public:
  void ShowMessage(const QString& text, const QString& caption, MessageIcon icon) override;
  bool AskOkCancel(const QString& text, const QString& caption) override;
  void StartProgress(int total, const QString& title, bool withCancel) override;
  bool StepProgress(int step) override;
  void EndProgress() override;
  void ProcessEvents() override;

 private:
  //! The window the boxes belong to: the active window, if any.
  static QWidget* BoxParent();
  //! \a caption, or the application's name when it is empty.
  static QString CaptionOr(const QString& caption);
};

//! Widens \a box so that the window manager need not cut its title.
void FitBoxToTitle(QMessageBox& box);

//! Runs one action of a window: an error that stops it is shown in one error box with its message, and
//! the window stays usable. Returns false when the action failed.
bool RunGuarded(const std::function<void()>& action);

}  // namespace tessaro
