/*
 * Gives the process's frame parameter record and a shared name string their definitions.
 */
#include "gis/utFrameParameters.h"

namespace tessaro {

TFrameParameters FrameParameters;
QString LastBaseName;

}  // namespace tessaro
