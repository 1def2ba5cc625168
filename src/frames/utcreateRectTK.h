// The rectangular frame of one clip-print rectangle, into the base name "cuttemp" (cuttemp1, … when
// the geodatabase already holds it).
#pragma once

#include <qgsrectangle.h>

#include "frames/utcreatetk.h"

namespace tessaro {

class TcreateRectTK : public Tcreatetk {
 public:
  //! Create: the generator on \a outputPath for \a envelope in the plane coordinates of \a spatialReference.
  TcreateRectTK(const TFrameJob& job, const QString& outputPath, const SpatialReference& spatialReference,
                const QgsRectangle& envelope);

  //! Frames ClipEnvelope.
  void FrameClipRect();

  QgsRectangle ClipEnvelope;
  SpatialReference ClipSpatialReference;
};

}  // namespace tessaro
