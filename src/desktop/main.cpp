// tessaro, the desktop program.
#include "common/utOpenFiles.h"
#include "desktop/utDesktopProgram.h"

int main(int argc, char** argv) {
  // A file geodatabase of many sheets holds two open files per class it writes or reads.
  tessaro::RaiseOpenFileLimit();
  return tessaro::RunDesktop(argc, argv);
}
