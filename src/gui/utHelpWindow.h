// The help of the frame tool: tessaro.html in the desktop's browser, or in a window of the program's own
// when no browser takes it.
#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>
#include <functional>

class QTextBrowser;

namespace tessaro {

//! The program's own help window: the help file shown as rich text, its links to other pages followed.
class THelpWindow : public QDialog {
 public:
  explicit THelpWindow(QWidget* parent = nullptr);
  //! Shows \a path; false when it cannot be read.
  bool ShowFile(const QString& path);
  QTextBrowser* browser() const { return mBrowser; }

 private:
  QTextBrowser* mBrowser;
};

//! Opens the help file \a path with \a openInBrowser; when that fails, in a help window of \a parent's
//! (made once and shown again). A missing file is told as one message naming it. Returns the window used,
//! or nullptr when the browser took the file or the file is missing.
THelpWindow* OpenHelp(const QString& path, QWidget* parent,
                      const std::function<bool(const QUrl&)>& openInBrowser = nullptr);

}  // namespace tessaro
