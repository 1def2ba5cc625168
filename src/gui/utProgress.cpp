/*
 * Drives a single progress window, held in a file-wide pointer, while a long run reports its
 * steps. StartProgress replaces an open window and resets the cancelled flag; StepProgress then
 * shows, advances and repaints the window and closes it at the last step or after a confirmed
 * stop. The stop button only sets the flag, so the run must test what StepProgress returns and
 * leave its loop itself.
 */
#include "gui/utProgress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "common/utKgpub.h"

namespace tessaro {
namespace {

TMyProgress* gWindow = nullptr;
bool gCancelled = false;
bool gClosing = false;

// gWindow is cleared before close() and delete, so a nested call finds nothing left to close and
// cannot delete the window twice. gClosing is raised just around close(), because closeEvent
// refuses the event at other times.
void CloseWindow() {
  if (!gWindow) return;
  TMyProgress* window = gWindow;
  gWindow = nullptr;
  gClosing = true;
  window->close();
  gClosing = false;
  delete window;
}

}  // namespace

TMyProgress::TMyProgress(int total, const QString& title, bool withCancel)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), mTotal(total) {
  setWindowTitle(QStringLiteral("进度"));
  setFixedSize(326, 96);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + 200);
  }

  mBar = new QProgressBar(this);
  mBar->setObjectName(QStringLiteral("bar"));
  mBar->setGeometry(9, 25, 304, 20);
  mBar->setRange(0, 100);
  mBar->setValue(0);
  mBar->setFormat(QStringLiteral("%p%"));
  mBar->setTextVisible(true);

  if (withCancel) {
    mCancel = new QPushButton(QStringLiteral("取消"), this);
    mCancel->setObjectName(QStringLiteral("btnCancel"));
    mCancel->setGeometry(246, 54, 62, 26);
    mCancel->setAttribute(Qt::WA_Hover);
    connect(mCancel, &QPushButton::clicked, this, &TMyProgress::AskToStop);
  }
  setWindowTitle(title);
}

bool TMyProgress::ShowPosition() {
  if (mTotal < 1) mTotal = 1;
  // The product is widened to 64 bits because an int would overflow beyond about 21 million steps.
  // The division truncates: position 2 of 3 shows 66.
  mBar->setValue(int(qint64(mPosition) * 100 / mTotal));
  return mPosition >= mTotal;
}

void TMyProgress::closeEvent(QCloseEvent* event) {
  // The operator cannot close the window; only the run does.
  if (gClosing)
    event->accept();
  else
    event->ignore();
}

void TMyProgress::AskToStop() {
  // Changing a window flag hides a visible widget, so its visibility is noted first and restored
  // with show().
  const bool wasVisible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, false);
  if (wasVisible) show();
  if (ConfirmOkCancel(QStringLiteral("你确定终止吗"), QStringLiteral("终止"))) {
    gCancelled = true;
    return;
  }
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  if (wasVisible) show();
}

void StartProgress(int total, const QString& title, bool withCancel) {
  CloseWindow();
  gCancelled = false;
  gWindow = new TMyProgress(total, title, withCancel);
  // A run started from a modal dialog (the frame tool) would find its "取消" blocked by that dialog;
  // as the dialog's own window it takes input while the other windows stay blocked.
  if (QWidget* modal = QApplication::activeModalWidget()) gWindow->setParent(modal, gWindow->windowFlags());
}

bool StepProgress(int step) {
  const bool cancelled = gCancelled;
  if (!gWindow) return cancelled;
  if (!gWindow->isVisible()) gWindow->show();
  if (gCancelled) {
    CloseWindow();
    return cancelled;
  }
  QPointer<TMyProgress> window = gWindow;
  window->Advance(step);
  if (QGuiApplication::applicationState() == Qt::ApplicationActive) window->raise();
  // Lets the bar repaint and the button react while the run holds the thread; other handlers of
  // the application can run here too.
  QApplication::processEvents();
  // An event handler that ran during the step may have closed or replaced the window.
  if (!window || window != gWindow) return cancelled;
  // Steps after the last one find no window and only return the flag.
  if (window->ShowPosition()) CloseWindow();
  return cancelled;
}

void EndProgress() {
  CloseWindow();
}

TMyProgress* CurrentProgress() {
  return gWindow;
}

bool ProgressCancelled() {
  return gCancelled;
}

}  // namespace tessaro
