// Commands of the batch tool that run on the GIS runtime. They live in a module that tessaro-cli
// loads from its own folder, so that the geodesy commands start without QGIS.
#pragma once

#include <vector>

#include "cli/support/CliSupport.h"

namespace tessaro::cli {

//! The table of GIS commands; tessaro-cli forwards every command it does not answer itself here.
std::vector<Command> GisCommands();

int RunSettingsCommand(const QStringList& args);    //!< settings show FILE
int RunRenderCommand(const QStringList& args);      //!< render --gdb …
int RunFramesCommand(const QStringList& args);      //!< frames --mode …
int RunProjectCommand(const QStringList& args);     //!< project --gdb … --out FRAMES.qgz
int RunSheetIndexCommand(const QStringList& args);  //!< sheet index … (args after "index")

CommandSpec SettingsCommandSpec();
CommandSpec RenderCommandSpec();
CommandSpec FramesCommandSpec();
CommandSpec SheetIndexCommandSpec();

}  // namespace tessaro::cli

//! Entry point of the module: runs the command in argv[1..] on a started GIS runtime.
extern "C" int TessaroCliGisMain(int argc, char** argv);
//! The help texts and option tables of the module's commands (CommandSpecsToJson), without starting
//! the GIS runtime; tessaro-cli compiles them in when it is built.
extern "C" const char* TessaroCliGisCommandSpecs();
