// The text input box: a caption, a prompt and one edit line, laid out in dialog units of its font.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tessaro {

//! The modal box of PromptText, font "宋体" 9 point, centred on the screen.
class TPromptTextDialog : public QDialog {
  Q_OBJECT
 public:
  TPromptTextDialog(const QString& caption, const QString& prompt, const QString& defaultText,
                    QWidget* parent = nullptr);

  QLabel* promptLabel() const { return mPrompt; }
  QLineEdit* edit() const { return mEdit; }
  QPushButton* okButton() const { return mOk; }
  QPushButton* cancelButton() const { return mCancel; }

 private:
  QLabel* mPrompt;
  QLineEdit* mEdit;
  QPushButton* mOk;
  QPushButton* mCancel;
};

//! Asks for one line of text; returns it on "确定" and an empty text on "取消" or when the box is closed.
QString PromptText(const QString& caption, const QString& prompt, const QString& defaultText);

}  // namespace tessaro
