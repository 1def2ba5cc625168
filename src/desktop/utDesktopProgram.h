// The desktop program tessaro: the start-up order, the three windows the program owns, the command line
// and the snapshot mode that draws the main window into an image without waiting for the operator.
#pragma once

#include <qgsrectangle.h>

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tessaro {

class TClipFrameTool;
class TClipPrint;
class TFrmMain;
class TFrmset;
class TFrmTkTool;

//! The command line: tessaro [PROJECT.qgz] [--extent XMIN,YMIN,XMAX,YMAX] [--snapshot FILE.png] [--version]
//! [--help].
struct TDesktopOptions {
  QString project;
  std::optional<QgsRectangle> extent;
  QString snapshot;
  bool version = false;
  bool help = false;
};

//! The options of \a arguments (without the program name); TessaroError with the reason for a usage error.
TDesktopOptions ParseDesktopOptions(const QStringList& arguments);
//! The text of --help.
QString DesktopUsage();

//! The three windows of the program, created in the start-up order (main window, frame-parameters dialog,
//! frame-tool dialog, which restores the state of all three) and alive until the program ends.
class TDesktopWindows {
 public:
  explicit TDesktopWindows(const QString& settingsPath);
  ~TDesktopWindows();

  TFrmMain& main() { return *mMain; }
  TFrmset& frameParameters() { return *mFrameParameters; }
  TFrmTkTool& frameTool() { return *mFrameTool; }
  //! The clip print of the main window's map, driven by its buttons.
  TClipPrint& clipPrint() { return *mClipPrint; }

  //! Opens \a options' project and extent in the main window.
  void OpenStartProject(const TDesktopOptions& options);

 private:
  std::unique_ptr<TFrmMain> mMain;
  std::unique_ptr<TFrmset> mFrameParameters;
  std::unique_ptr<TFrmTkTool> mFrameTool;
  std::unique_ptr<TClipFrameTool> mClipFrameTool;
  std::unique_ptr<TClipPrint> mClipPrint;
};

//! Whether the windows can be shown: a display (X11 or Wayland) is named, or the caller chose a Qt platform.
bool DisplayAvailable();
//! Loads Qt's Chinese translations, so that Qt's own dialogs and buttons speak as the program does; false
//! when they are not installed.
bool InstallChineseTranslations();

//! The whole program on \a argc, \a argv: returns the exit code.
int RunDesktop(int& argc, char** argv);

}  // namespace tessaro
