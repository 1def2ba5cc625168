#include "cli/light/LightCommands.h"
#include "cli/support/CliSupport.h"

namespace tessaro::cli {

int RunGaussCommand(const QStringList& args) {
  PrintError(QStringLiteral("gauss: 尚未实现"));
  return kExitFailure;
}

}  // namespace tessaro::cli
