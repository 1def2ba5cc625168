#include "cli/gis/GisCommands.h"

#include "gis/utGISRuntime.h"

namespace tessaro::cli {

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
  static const QByteArray json = CommandSpecsToJson(
      {SettingsCommandSpec(), RenderCommandSpec(), FramesCommandSpec(), SheetIndexCommandSpec()});
  return json.constData();
}

extern "C" int TessaroCliGisMain(int argc, char** argv) {
  using namespace tessaro::cli;
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  tessaro::TGisRuntime runtime(argc, argv);
  CliUserInterface ui;
  tessaro::SetUserInterface(&ui);
  // "sheet index" arrives as the command "sheet" with the sub-command "index".
  const int status = RunCommandTable(QStringLiteral("tessaro-cli"), GisCommands(), args);
  tessaro::SetUserInterface(nullptr);
  return status;
}
