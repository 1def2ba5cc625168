// The one interface through which the program talks to the operator: messages, OK/Cancel questions and
// progress. The desktop program implements it with message boxes and the progress window, the batch tool
// with stderr and a terminal progress bar, the tests with a recorder. The engine (geodesy, settings, gis,
// frames) uses only its progress, with the operator's cancel; it reports failures as TessaroError or
// TItemStatus, and the program layers show them.
#pragma once

#include <QString>

namespace tessaro {

enum class MessageIcon { None, Information, Warning, Error, Question };

class TUserInterface {
 public:
  virtual ~TUserInterface() = default;

  //! A modal message box (a line on stderr in the batch tool).
  virtual void ShowMessage(const QString& text, const QString& caption = QString(),
                           MessageIcon icon = MessageIcon::Information) = 0;
  //! A question with OK and Cancel, Cancel preselected; true only for OK.
  virtual bool AskOkCancel(const QString& text, const QString& caption) = 0;

  //! Opens the progress display for \a total steps (closing an open one first).
  virtual void StartProgress(int total, const QString& title, bool withCancel) = 0;
  //! Advances by \a step; returns whether the operator had cancelled when the call began.
  virtual bool StepProgress(int step) = 0;
  //! Closes the progress display; does nothing when none is open.
  virtual void EndProgress() = 0;

  //! Lets pending user-interface events run during long work.
  virtual void ProcessEvents() {}
};

//! The interface of the process. Until one is installed, messages go to stderr and progress is silent.
TUserInterface& UserInterface();
//! Installs \a ui (not owned) for the process; nullptr restores the default.
void SetUserInterface(TUserInterface* ui);

//! Shorthand for UserInterface().ShowMessage.
void ShowMessage(const QString& text, const QString& caption = QString(), MessageIcon icon = MessageIcon::Information);

//! Holds the progress display open for its lifetime, so that it closes also when the work fails.
class TProgressScope {
 public:
  TProgressScope(int total, const QString& title, bool withCancel = true) {
    UserInterface().StartProgress(total, title, withCancel);
  }
  ~TProgressScope() { UserInterface().EndProgress(); }
  TProgressScope(const TProgressScope&) = delete;
  TProgressScope& operator=(const TProgressScope&) = delete;
};

}  // namespace tessaro
