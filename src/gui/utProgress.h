// The progress window of long runs: one at a time, advanced step by step, with an optional "取消"
// button that stops the run after the operator confirms.
#pragma once

#include <QWidget>

class QProgressBar;
class QPushButton;

namespace tessaro {

class TMyProgress : public QWidget {
  Q_OBJECT

 public:
  //! Builds the window, hidden, with the caption \a title.
  TMyProgress(int total, const QString& title, bool withCancel);

  QProgressBar* bar() const { return mBar; }
  //! The "取消" button, or nullptr when the window has none.
  QPushButton* cancelButton() const { return mCancel; }

  int total() const { return mTotal; }
  int position() const { return mPosition; }

  //! Adds \a step to the position.
  void Advance(int step) { mPosition += step; }
  //! Shows the position on the bar as a percentage (a total below 1 counts as 1); true when the last
  //! step has been reached.
  bool ShowPosition();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void AskToStop();

  QProgressBar* mBar = nullptr;
  QPushButton* mCancel = nullptr;
  int mTotal = 1;
  int mPosition = 0;
};

//! Opens the progress window for \a total steps (closing an open one first) and clears the cancelled
//! flag. The window shows at the first step.
void StartProgress(int total, const QString& title, bool withCancel = true);
//! Advances the open window by \a step and returns the cancelled flag as it was when the call began:
//! a stop confirmed during step k reaches the caller at step k + 1, which also closes the window.
bool StepProgress(int step = 1);
//! Closes the progress window; does nothing when none is open.
void EndProgress();

//! The open progress window, or nullptr.
TMyProgress* CurrentProgress();
//! Whether the operator confirmed stopping since the last StartProgress.
bool ProgressCancelled();

}  // namespace tessaro
