// The inputs of a frame run in other systems than its frames: when a sheet file, an area file, a
// rectangle or a clip-print area must be transformed, the frame system a job asks for, and the zone
// of the data's centre.
#pragma once

#include <qgsrectangle.h>

#include <memory>

#include "frames/utFrameParameters.h"
#include "gis/utInputTransform.h"
#include "gis/utSpatialReference.h"

namespace tessaro {

//! Whether an input in \a sr is transformed before framing: a system that is none of the program's,
//! or a geographic one where the frames are plane (\a planeFrames).
bool InputNeedsTransform(const TSpatialReference& sr, bool planeFrames);

//! The frame system of \a job: its datum, zone width, zone-number choice, central meridian and seven
//! parameters; geographic when \a geographicFrames. TessaroError for seven parameters that cannot be read.
TFrameSystem FrameSystemOf(const TFrameJob& job, bool geographicFrames);

//! The transform of an input in \a sr into the frames of \a job, nullptr when the input is framed as it
//! is (InputNeedsTransform). Its notice, when it has one, is shown here, once for each transform made.
std::unique_ptr<TInputTransform> FrameInputTransform(const SpatialReference& sr, const TFrameJob& job,
                                                     bool planeFrames);

//! The central meridian of the zone, of the width \a job chooses, of the centre of \a extent (in \a sr).
double DataZoneMeridian(const TSpatialReference& sr, const QgsRectangle& extent, const TFrameJob& job);

}  // namespace tessaro
