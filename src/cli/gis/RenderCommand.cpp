#include "cli/gis/GisCommands.h"

namespace tessaro::cli {

int RunRenderCommand(const QStringList& args) {
  PrintError(QStringLiteral("尚未实现"));
  return kExitFailure;
}

}  // namespace tessaro::cli
