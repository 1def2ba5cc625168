// A user interface for tests: records every message and progress call, answers questions from a script.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

#include "common/utUserInterface.h"

namespace tessaro::test {

class RecordingUserInterface final : public TUserInterface {
 public:
  //! Installs itself as the process's interface; the destructor restores the previous default.
  RecordingUserInterface();
  ~RecordingUserInterface() override;

  void ShowMessage(const QString& text, const QString& caption, MessageIcon icon) override;
  bool AskOkCancel(const QString& text, const QString& caption) override;
  void StartProgress(int total, const QString& title, bool withCancel) override;
  bool StepProgress(int step) override;
  void EndProgress() override;
  void ProcessEvents() override;

  QStringList messages;            //!< texts of ShowMessage, in order
  QStringList captions;            //!< captions of ShowMessage, beside messages
  std::vector<MessageIcon> icons;  //!< icons of ShowMessage, beside messages
  QStringList questions;           //!< texts of AskOkCancel, in order
  std::deque<bool> answers;        //!< answers to the next questions; false (Cancel) when empty
  int progressTotal = -1;
  int progressPosition = 0;
  int progressStarts = 0;
  int progressEnds = 0;
  bool cancelAfterStep = false;  //!< StepProgress returns true from the step after this is set
  int eventTurns = 0;            //!< calls of ProcessEvents
};

}  // namespace tessaro::test
