/*
 * Runs the desktop program from command line to exit code. RunDesktop checks for a display, starts
 * the GIS runtime, parses the options and answers help and version before any window exists. It
 * then installs an operator interface, builds the windows through TDesktopWindows and either saves
 * a picture of the main window or enters the event loop. The order of its local objects matters,
 * since they are destroyed in reverse: windows, preview library, interface, runtime.
 */
#include "desktop/utDesktopProgram.h"

#include <qgsmapcanvas.h>
#include <qgsproject.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/utError.h"
#include "common/utKgpub.h"
#include "gis/utGISRuntime.h"
#include "gui/PasMain.h"
#include "gui/PasTkTool.h"
#include "gui/pascoverset.h"
#include "gui/utClipPrint.h"
#include "gui/utDesktopInterface.h"
#include "gui/utPrintPreview.h"
#include "settings/utKdStream.h"

namespace tessaro {

namespace {

void PrintLine(FILE* stream, const QString& text) {
  std::fputs((text + '\n').toUtf8().constData(), stream);
}

//! The snapshot mode's interface: nobody is there to click, so a message goes to stderr, a question is
//! refused, and either makes the exit code 1.
class TSnapshotInterface final : public TUserInterface {
 public:
  void ShowMessage(const QString& text, const QString& caption, MessageIcon) override {
    PrintLine(stderr, caption.isEmpty() ? text : caption + QStringLiteral(": ") + text);
    failed = true;
  }
  bool AskOkCancel(const QString& text, const QString& caption) override {
    // Goes through ShowMessage so that a refused question also sets failed.
    ShowMessage(text, caption, MessageIcon::Question);
    return false;
  }
  void StartProgress(int, const QString&, bool) override {}
  bool StepProgress(int) override { return false; }
  void EndProgress() override {}
  bool failed = false;
};

//! Waits until the map has drawn what it shows: a drawing starts within a second when there is
//! something to draw, and gets at most 30 seconds.
void WaitForMap(QgsMapCanvas* map) {
  // Without layers no drawing would start, and the loop below would wait out its full second.
  if (map->layers().isEmpty()) {
    QApplication::processEvents();
    return;
  }
  map->refresh();
  QElapsedTimer timer;
  timer.start();
  bool started = false;
  while (timer.elapsed() < 30000) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    // Remembers that a drawing was seen, since isDrawing is false both before and after it. A
    // drawing that begins and ends within one processEvents call goes unseen and costs at most the
    // one second.
    started = started || map->isDrawing();
    if (started ? !map->isDrawing() : timer.elapsed() > 1000) break;
  }
  map->waitWhileRendering();
  QApplication::processEvents();
}

bool EnvironmentNames(const char* name) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as missing.
  return value && *value;
}

//! Whether \a argv asks for something that needs no window.
bool RunsWithoutWindows(int argc, char** argv) {
  // Looks at the raw arguments because this runs before the runtime and the real parsing; index 0
  // is the program's name.
  for (int i = 1; i < argc; ++i)
    for (const char* option : {"--snapshot", "--help", "-h", "--version"})
      if (std::strcmp(argv[i], option) == 0) return true;
  return false;
}

//! The frame tool as the clip print uses it.
class TClipFrameToolDialog final : public TClipFrameTool {
 public:
  // Keeps a reference, so the frame tool must outlive this object; TDesktopWindows destroys them
  // in that order.
  explicit TClipFrameToolDialog(TFrmTkTool& frameTool) : mFrameTool(frameTool) {}
  void ApplyMapCoordSys(const SpatialReference& spatialReference) override {
    mFrameTool.ApplyMapCoordSys(spatialReference);
  }
  TFrameJob CollectFrameParameters() override { return mFrameTool.CollectFrameParameters(); }
  std::optional<TToolSheetGrid> SheetGrid() const override { return mFrameTool.SheetGrid(); }

 private:
  TFrmTkTool& mFrameTool;
};

}  // namespace

QString DesktopUsage() {
  return QStringLiteral(
      "用法: tessaro [工程.qgz] [--extent XMIN,YMIN,XMAX,YMAX] [--snapshot 文件.png] [--version] [--help]\n"
      "  工程.qgz            启动后打开的 QGIS 工程 (.qgz 或 .qgs)\n"
      "  --extent            地图显示范围 (地图坐标)\n"
      "  --snapshot 文件.png 把主窗口画入图片后退出; 出现的消息写到标准错误, 退出码为 1\n"
      "  --version           显示版本\n"
      "  --help              显示本帮助");
}

TDesktopOptions ParseDesktopOptions(const QStringList& arguments) {
  TDesktopOptions options;
  for (int i = 0; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    // Takes the next argument and moves i past it, so the loop does not read it as an option. The
    // name a still refers to the option itself, which the error text needs.
    const auto value = [&]() {
      if (i + 1 >= arguments.size()) throw TessaroError(QStringLiteral("%1 需要一个值").arg(a));
      return arguments[++i];
    };
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      options.help = true;
    } else if (a == QLatin1String("--version")) {
      options.version = true;
    } else if (a == QLatin1String("--snapshot")) {
      options.snapshot = value();
    } else if (a == QLatin1String("--extent")) {
      const QString text = value();
      const QStringList parts = text.split(',');
      double v[4] = {};
      bool ok = parts.size() == 4;
      // Stops at the first part that is not a number, leaving ok false.
      for (int k = 0; ok && k < 4; ++k) v[k] = parts[k].trimmed().toDouble(&ok);
      // The negated comparisons also reject NaN, which compares false with everything.
      // "0,0,100,50" passes; "100,0,0,50" fails because 0 is not above 100.
      if (!ok || !(v[2] > v[0]) || !(v[3] > v[1]))
        throw TessaroError(
            QStringLiteral("--extent 需要 XMIN,YMIN,XMAX,YMAX (最大值大于最小值), 而不是“%1”").arg(text));
      options.extent = QgsRectangle(v[0], v[1], v[2], v[3]);
    } else if (a.startsWith(QLatin1String("--"))) {
      throw TessaroError(QStringLiteral("未知的选项 %1").arg(a));
    } else if (options.project.isEmpty()) {
      options.project = a;
    } else {
      throw TessaroError(QStringLiteral("只能打开一个工程, 多余的参数 %1").arg(a));
    }
  }
  return options;
}

// Builds the windows in the order of their dependencies: the frame tool needs the parameters
// dialog and the main window, and the clip print needs the map control and the adapter around the
// frame tool. AttachDialogs then gives the main window its way back to both dialogs.
TDesktopWindows::TDesktopWindows(const QString& settingsPath) {
  mMain = std::make_unique<TFrmMain>();
  mMain->SetSettingsPath(settingsPath);
  mFrameParameters = std::make_unique<TFrmset>();
  mFrameTool = std::make_unique<TFrmTkTool>(mFrameParameters.get(), mMain.get(), settingsPath);
  mMain->AttachDialogs(mFrameParameters.get(), mFrameTool.get());
  mClipFrameTool = std::make_unique<TClipFrameToolDialog>(*mFrameTool);
  mClipPrint =
      std::make_unique<TClipPrint>(mMain->MapControl1, QgsProject::instance(), *mClipFrameTool, mFrameParameters.get());
  ConnectClipPrint(*mMain, *mClipPrint);
}

TDesktopWindows::~TDesktopWindows() {
  // The clip print and the dialogs go before the main window that they refer to.
  mClipPrint.reset();
  // Resetting by hand fixes the order whatever the order of the members: the adapter refers to the
  // frame tool, which was given the parameters dialog and the main window.
  mClipFrameTool.reset();
  mFrameTool.reset();
  mFrameParameters.reset();
  mMain.reset();
}

void TDesktopWindows::OpenStartProject(const TDesktopOptions& options) {
  if (!options.project.isEmpty()) mMain->OpenMapDocument(options.project);
  // Applied after the project, so that a view set while opening it does not replace the requested
  // one.
  if (options.extent) {
    mMain->MapControl1->setExtent(*options.extent);
    mMain->MapControl1->refresh();
  }
}

bool DisplayAvailable() {
  return EnvironmentNames("QT_QPA_PLATFORM") || EnvironmentNames("DISPLAY") || EnvironmentNames("WAYLAND_DISPLAY");
}

// Needs the application object, which owns the installed translators; one that fails to load is
// deleted at once. True when at least one catalogue was installed.
bool InstallChineseTranslations() {
  const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
  bool loaded = false;
  for (const char* catalog : {"qtbase_zh_CN", "qt_zh_CN"}) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QString::fromLatin1(catalog), folder) && QCoreApplication::installTranslator(translator)) {
      loaded = true;
    } else {
      delete translator;
    }
  }
  return loaded;
}

// Returns 2 for a bad command line and 1 when there is no display, the preview library fails, or a
// snapshot fails or showed a message. Otherwise it is 0 or the event loop's own code.
int RunDesktop(int& argc, char** argv) {
  // Without a display the windows would run unseen until killed.
  if (!DisplayAvailable() && !RunsWithoutWindows(argc, argv)) {
    PrintLine(stderr, QStringLiteral("没有可用的显示（DISPLAY 与 WAYLAND_DISPLAY 都没有设置）：tessaro 是图形界面程序，"
                                     "批处理请用 tessaro-cli，画出主窗口请用 --snapshot"));
    return 1;
  }
  TGisRuntime runtime(argc, argv);
  InstallChineseTranslations();
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  TDesktopOptions options;
  try {
    options = ParseDesktopOptions(arguments);
  } catch (const TessaroError& e) {
    PrintLine(stderr, e.message());
    PrintLine(stderr, DesktopUsage());
    return 2;
  }
  // Help is tested first and wins when both options are given.
  if (options.help) {
    PrintLine(stdout, DesktopUsage());
    return 0;
  }
  if (options.version) {
    PrintLine(stdout, QStringLiteral("tessaro ") + QStringLiteral(TESSARO_VERSION));
    return 0;
  }

  const bool snapshot = !options.snapshot.isEmpty();
  TDesktopInterface desktopInterface;
  TSnapshotInterface snapshotInterface;
  // Both interfaces live until the function ends. The restorer is declared after them and so
  // resets the global pointer before they are destroyed, while windows closing earlier can still
  // show messages.
  SetUserInterface(snapshot ? static_cast<TUserInterface*>(&snapshotInterface) : &desktopInterface);
  struct TRestoreInterface {
    ~TRestoreInterface() { SetUserInterface(nullptr); }
  } restoreInterface;

  // The preview library is loaded before any window exists and released after the last one.
  std::optional<TPrintPreviewScope> previewLibrary;
  // The optional lets the scope be built under the guard and yet live on in this function, where
  // it outlasts the windows declared below.
  if (!RunGuarded([&]() { previewLibrary.emplace(); })) return 1;
  QApplication::setApplicationName(QStringLiteral("Tessaro"));
  QApplication::setQuitOnLastWindowClosed(true);

  TDesktopWindows windows(SettingsFilePath());
  TFrmMain& main = windows.main();
  if (snapshot) {
    // The state of the windows is not saved from a snapshot.
    main.SetSettingsPath(QString());
    main.resize(1280, 800);
    main.show();
    // The result is not tested: the picture is taken even when the project did not open, and a
    // message shown on the way makes the exit code 1.
    RunGuarded([&]() { windows.OpenStartProject(options); });
    WaitForMap(main.MapControl1);
    if (!main.grab().save(options.snapshot)) {
      PrintLine(stderr, QStringLiteral("无法写入图片%1").arg(options.snapshot));
      return 1;
    }
    return snapshotInterface.failed ? 1 : 0;
  }
  main.showMaximized();
  // A project that fails to open does not end the program; the window stays for the operator.
  RunGuarded([&]() { windows.OpenStartProject(options); });
  const int code = QApplication::exec();
  // Empties the shared project while the windows and the runtime still exist, as both are
  // destroyed on return.
  QgsProject::instance()->clear();
  return code;
}

}  // namespace tessaro
