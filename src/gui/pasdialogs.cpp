/*
 * Lays out a small modal text prompt by hand, without a layout manager. The constructor computes
 * each position once, from the font's metrics and from the bottom of the widget above, so its
 * statements depend on their order. PromptText runs the box and turns its outcome into a string.
 */
#include "gui/pasdialogs.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace tessaro {

TPromptTextDialog::TPromptTextDialog(const QString& caption, const QString& prompt, const QString& defaultText,
                                     QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(caption);
  setFont(QFont(QStringLiteral("宋体"), 9));
  // Dialog units: a quarter of the average letter width, an eighth of the line height.
  const QFontMetrics metrics(font());
  const int cx = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52;
  const int cy = metrics.height();

  mPrompt = new QLabel(prompt, this);
  mPrompt->setWordWrap(true);
  // Multiplying before the integer division keeps the fraction: with cx = 7 this is 1148 / 4 =
  // 287, while 7 / 4 first would give 164.
  const int textWidth = 164 * cx / 4;
  mPrompt->setGeometry(8 * cx / 4, 8 * cy / 8, textWidth, mPrompt->heightForWidth(textWidth));

  mEdit = new QLineEdit(defaultText, this);
  mEdit->setMaxLength(255);
  // QRect::bottom() is the last row inside the rectangle, so + 1 reaches the first free row and 5
  // is the gap in pixels.
  mEdit->setGeometry(mPrompt->x(), mPrompt->geometry().bottom() + 1 + 5, textWidth, mEdit->sizeHint().height());
  mEdit->selectAll();

  const int buttonTop = mEdit->geometry().bottom() + 1 + 15;
  const QSize buttonSize(50 * cx / 4, 14 * cy / 8);
  mOk = new QPushButton(QStringLiteral("确定"), this);
  mOk->setGeometry(QRect(QPoint(38 * cx / 4, buttonTop), buttonSize));
  mOk->setDefault(true);
  mCancel = new QPushButton(QStringLiteral("取消"), this);
  mCancel->setGeometry(QRect(QPoint(92 * cx / 4, buttonTop), buttonSize));
  connect(mOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(mCancel, &QPushButton::clicked, this, &QDialog::reject);

  setFixedSize(180 * cx / 4, buttonTop + buttonSize.height() + 13);
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
  mEdit->setFocus();
}

// A cancelled box and an accepted empty line both give a text for which isEmpty() holds.
QString PromptText(const QString& caption, const QString& prompt, const QString& defaultText) {
  TPromptTextDialog dialog(caption, prompt, defaultText);
  return dialog.exec() == QDialog::Accepted ? dialog.edit()->text() : QString();
}

}  // namespace tessaro
