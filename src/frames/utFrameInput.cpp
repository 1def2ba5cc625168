/*
 * Decides whether an input must be transformed before framing and builds that transform into the
 * system of the job's frames. FrameInputTransform asks InputNeedsTransform first and only then
 * builds the target with FrameSystemOf, so unreadable seven parameters raise no error here for an
 * input framed as it is.
 */
#include "frames/utFrameInput.h"

#include "common/utUserInterface.h"
#include "geodesy/utDatumShift.h"
#include "geodesy/utlbxy.h"

namespace tessaro {

bool InputNeedsTransform(const TSpatialReference& sr, bool planeFrames) {
  // An invalid system gives false. A geographic system of the program's own is transformed for
  // plane frames only, a plane one of its own never.
  return sr.IsValid() && (!IsProgramSystem(sr) || (planeFrames && sr.IsGeographic()));
}

TFrameSystem FrameSystemOf(const TFrameJob& job, bool geographicFrames) {
  TFrameSystem frame;
  frame.Datum = job.Projection.Datum;
  frame.Geographic = geographicFrames;
  frame.ThreeDegreeZones = job.Projection.ThreeDegreeZones;
  frame.AddZoneNumber = job.Projection.AddZoneNumber;
  frame.CentralMeridian = job.Projection.CentralMeridian;
  frame.SevenParameters = ParseSevenParameters(job.Parameters.SevenParameters);
  return frame;
}

std::unique_ptr<TInputTransform> FrameInputTransform(const SpatialReference& sr, const TFrameJob& job,
                                                     bool planeFrames) {
  if (!sr || !InputNeedsTransform(*sr, planeFrames)) return nullptr;
  auto transform = std::make_unique<TInputTransform>(*sr, FrameSystemOf(job, !planeFrames));
  if (!transform->Notice().isEmpty()) ShowMessage(transform->Notice(), QString(), MessageIcon::Information);
  return transform;
}

double DataZoneMeridian(const TSpatialReference& sr, const QgsRectangle& extent, const TFrameJob& job) {
  return CentralMeridianOf(job.Projection.ThreeDegreeZones, CentreLongitude(sr, extent));
}

}  // namespace tessaro
