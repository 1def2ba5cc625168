/*
 * Takes the place of the program's dialogs while a test runs: the object registers itself through
 * SetUserInterface for its lifetime, and calls made on it change its public fields instead of
 * showing anything.
 */
#include "support/RecordingUserInterface.h"

namespace tessaro::test {

RecordingUserInterface::RecordingUserInterface() {
  SetUserInterface(this);
}
RecordingUserInterface::~RecordingUserInterface() {
  SetUserInterface(nullptr);
}

void RecordingUserInterface::ShowMessage(const QString& text, const QString& caption, MessageIcon icon) {
  messages << text;
  captions << caption;
  icons.push_back(icon);
}

// Answers are used up from the front: with true alone queued, a second question gets false.
bool RecordingUserInterface::AskOkCancel(const QString& text, const QString&) {
  questions << text;
  if (answers.empty()) return false;
  const bool answer = answers.front();
  answers.pop_front();
  return answer;
}

void RecordingUserInterface::StartProgress(int total, const QString&, bool) {
  ++progressStarts;
  progressTotal = total;
  progressPosition = 0;
}

bool RecordingUserInterface::StepProgress(int step) {
  progressPosition += step;
  return cancelAfterStep;
}

void RecordingUserInterface::EndProgress() {
  ++progressEnds;
}

void RecordingUserInterface::ProcessEvents() {
  ++eventTurns;
}

}  // namespace tessaro::test
