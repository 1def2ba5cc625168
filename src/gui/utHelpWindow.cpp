/*
 * Shows a help file, first by handing its URL to a browser and, if that is refused, in a dialog
 * with a text browser. OpenHelp checks that the file exists, tries the browser, then finds or
 * makes the dialog and has ShowFile load the page. Failures are reported to the operator here, so
 * a null result needs no further message.
 */
#include "gui/utHelpWindow.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QTextBrowser>
#include <QTextCodec>
#include <QVBoxLayout>

#include "common/utUserInterface.h"

namespace tessaro {

THelpWindow::THelpWindow(QWidget* parent) : QDialog(parent), mBrowser(new QTextBrowser(this)) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("帮助"));
  // Web links go to the desktop's browser; links to local files are followed inside this window.
  mBrowser->setOpenExternalLinks(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(mBrowser);
  resize(760, 640);
}

bool THelpWindow::ShowFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  // The help is UTF-8 whether or not it says so; a page without a charset would be read as Latin-1.
  const QString html = QTextCodec::codecForHtml(bytes, QTextCodec::codecForName("UTF-8"))->toUnicode(bytes);
  // Relative images and links in the page are looked up in the folder of the help file.
  mBrowser->setSearchPaths({QFileInfo(path).absolutePath()});
  mBrowser->setHtml(html);
  // A page without visible text counts as unreadable, even though the browser has already taken
  // it.
  return !mBrowser->toPlainText().trimmed().isEmpty();
}

THelpWindow* OpenHelp(const QString& path, QWidget* parent, const std::function<bool(const QUrl&)>& openInBrowser) {
  const QFileInfo info(path);
  if (!info.isFile()) {
    ShowMessage(QStringLiteral("找不到帮助文件%1").arg(path), QStringLiteral("帮助"), MessageIcon::Error);
    return nullptr;
  }
  const QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
  if (openInBrowser ? openInBrowser(url) : QDesktopServices::openUrl(url)) return nullptr;
  // Only direct children are searched, so a help window belonging to a nested widget is not taken
  // over. Without a parent a new window is made each time.
  auto* window = parent ? parent->findChild<THelpWindow*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  if (!window) window = new THelpWindow(parent);
  if (!window->ShowFile(path)) {
    ShowMessage(QStringLiteral("不能读取帮助文件%1").arg(path), QStringLiteral("帮助"), MessageIcon::Error);
    return nullptr;
  }
  window->show();
  // A window reused from an earlier call may lie behind others, where show alone would leave it.
  window->raise();
  return window;
}

}  // namespace tessaro
