// tessaro, the desktop program.
#include "desktop/utDesktopProgram.h"

int main(int argc, char** argv) {
  return tessaro::RunDesktop(argc, argv);
}
