#include "cli/gis/GisCommands.h"

#include <cpl_error.h>

#include <QtGlobal>
#include <cstdlib>

#include "gis/utGISRuntime.h"
#include "gis/utPostgisConnection.h"

namespace tessaro::cli {

namespace {

// Qt's and GDAL's own diagnostics ("QPainter::begin(): Returned false") are not the program's messages:
// a failure reaches the operator as the error of its command. --verbose shows them.
void KeepLibraryMessagesOffTheTerminal() {
  if (OutputMode().verbose) return;
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtFatalMsg) {
      PrintError(text);
      std::abort();
    }
  });
  CPLSetErrorHandler(CPLQuietErrorHandler);  // the last error text stays readable for the message
}

//! Whether \a args give the option \a name ("--gdb X" or "--gdb=X") a PostgreSQL connection.
bool NamesDatabase(const QStringList& args, const QString& name) {
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == name && tessaro::IsPostgresConnection(args.value(i + 1))) return true;
    if (args[i].startsWith(name + QLatin1Char('=')) && tessaro::IsPostgresConnection(args[i].mid(name.size() + 1)))
      return true;
  }
  return false;
}

//! The batch start, but the user's profile for render with a QGIS project (--map), started as for local
//! layers: render completes the start when the project has layers of other sources (databases, web
//! services, provider plugins); and the full start for project from a database, whose layers QGIS's
//! PostgreSQL provider reads.
tessaro::TGisStart StartFor(const QStringList& args) {
  if (args.value(0) == QLatin1String("project") && NamesDatabase(args, QStringLiteral("--gdb")))
    return tessaro::TGisStart::Full;
  const bool projectMap = args.value(0) == QLatin1String("render") && args.contains(QStringLiteral("--map"));
  return projectMap ? tessaro::TGisStart::LocalMap : tessaro::TGisStart::Batch;
}

}  // namespace

std::vector<Command> GisCommands() {
  return {
      {QStringLiteral("settings"), QStringLiteral("查看设置文件"), RunSettingsCommand},
      {QStringLiteral("render"), QStringLiteral("输出图廓页面"), RunRenderCommand},
      {QStringLiteral("frames"), QStringLiteral("生成图廓"), RunFramesCommand},
      {QStringLiteral("project"), QStringLiteral("写出地理数据库的 QGIS 工程"), RunProjectCommand},
      {QStringLiteral("sheet"), QStringLiteral("生成图幅索引文件 (sheet index)"),
       [](const QStringList& args) {
         if (args.value(0) != QLatin1String("index")) {
           PrintError(QStringLiteral("未知子命令 %1").arg(args.value(0)));
           return int(kExitUsage);
         }
         return RunSheetIndexCommand(args.mid(1));
       }},
  };
}

}  // namespace tessaro::cli

extern "C" const char* TessaroCliGisCommandSpecs() {
  using namespace tessaro::cli;
  static const QByteArray json =
      CommandSpecsToJson({SettingsCommandSpec(), RenderCommandSpec(), FramesCommandSpec(), SheetIndexCommandSpec()});
  return json.constData();
}

extern "C" int TessaroCliGisMain(int argc, char** argv) {
  using namespace tessaro::cli;
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  SetOutputMode(args);
  CatchInterrupts();
  KeepLibraryMessagesOffTheTerminal();
  tessaro::TGisRuntime runtime(argc, argv, StartFor(args));
  KeepLibraryMessagesOffTheTerminal();  // again: starting the runtime may set handlers of its own
  CliUserInterface ui;
  tessaro::SetUserInterface(&ui);
  // "sheet index" arrives as the command "sheet" with the sub-command "index".
  int status = RunCommandTable(QStringLiteral("tessaro-cli"), GisCommands(), args);
  tessaro::SetUserInterface(nullptr);
  // A signal that came when nothing more was left to stop still ends the command as stopped.
  if (status == kExitOk && InterruptSignal() != 0) status = InterruptedExitCode();
  return status;
}
