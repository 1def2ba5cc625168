// The process-wide record of every frame parameter, read by the generators and the field helpers.
#pragma once

#include "common/utFontSpec.h"

#include <QString>

namespace tessaro {

struct TFrameParameters {
  double ScaleFactor = 1.0;  //!< map metres per 0.1 mm of paper = scale denominator ÷ 10000
  // The remaining fields are added with the frame generators.
};

//! The one record of the process.
extern TFrameParameters FrameParameters;

}  // namespace tessaro
