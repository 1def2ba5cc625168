#include "gis/utFrameParameters.h"

namespace tessaro {

TFrameParameters FrameParameters;

}  // namespace tessaro
