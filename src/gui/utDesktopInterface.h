// The desktop program's way of talking to the operator: message boxes, OK/Cancel questions with Cancel
// preselected, and the progress window.
#pragma once

#include "common/utUserInterface.h"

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

}  // namespace tessaro
