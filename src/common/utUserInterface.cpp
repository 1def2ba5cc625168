/*
 * Holds the process-wide pointer through which messages, questions and progress are sent. It
 * starts at a stderr implementation, so it is never null and callers need no check.
 */
#include "common/utUserInterface.h"

#include <cstdio>

namespace tessaro {
namespace {

class StderrUserInterface final : public TUserInterface {
 public:
  void ShowMessage(const QString& text, const QString& caption, MessageIcon) override {
    const QByteArray line = (caption.isEmpty() ? text : caption + QStringLiteral(": ") + text).toUtf8();
    std::fprintf(stderr, "%s\n", line.constData());
  }
  bool AskOkCancel(const QString& text, const QString& caption) override {
    ShowMessage(text, caption, MessageIcon::Question);
    return false;  // nobody to answer: the safe choice
  }
  void StartProgress(int, const QString&, bool) override {}
  // False means not cancelled, so work without an operator runs to its end.
  bool StepProgress(int) override { return false; }
  void EndProgress() override {}
};

StderrUserInterface gDefaultInterface;
TUserInterface* gInterface = &gDefaultInterface;

}  // namespace

TUserInterface& UserInterface() {
  return *gInterface;
}

// The caller keeps ownership and must install another interface, or nullptr, before destroying
// this one.
void SetUserInterface(TUserInterface* ui) {
  gInterface = ui ? ui : &gDefaultInterface;
}

void ShowMessage(const QString& text, const QString& caption, MessageIcon icon) {
  gInterface->ShowMessage(text, caption, icon);
}

}  // namespace tessaro
