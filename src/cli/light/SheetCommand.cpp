#include "cli/light/LightCommands.h"
#include "cli/support/CliSupport.h"

namespace tessaro::cli {

int RunSheetCommand(const QStringList& args) {
  PrintError(QStringLiteral("sheet: 尚未实现"));
  return kExitFailure;
}

}  // namespace tessaro::cli
