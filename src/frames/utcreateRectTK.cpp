#include "frames/utcreateRectTK.h"

#include "geodesy/utlbxy.h"
#include "gis/utFieldHelpers.h"

namespace tessaro {

TcreateRectTK::TcreateRectTK(const TFrameJob& job, const QString& outputPath, const SpatialReference& spatialReference,
                             const QgsRectangle& envelope)
    : Tcreatetk(job, outputPath, QString()), ClipEnvelope(envelope), ClipSpatialReference(spatialReference) {}

void TcreateRectTK::FrameClipRect() {
  CheckRunSettings(ClipSpatialReference);
  // Eastings of a rectangle carry the zone in their labels as those of every other frame run do.
  ApplySheetZonePrefix();
  QString name = QStringLiteral("cuttemp");
  const double xmin = ClipEnvelope.xMinimum(), ymin = ClipEnvelope.yMinimum();
  const double xmax = ClipEnvelope.xMaximum(), ymax = ClipEnvelope.yMaximum();
  const double margin = Job.Parameters.ScaleFactor * 2000;
  SetDomainAround(ClipSpatialReference, xmin - margin, ymin - margin, xmax + margin, ymax + margin);
  PrepareOutput(name, ClipSpatialReference);
  DrawSheet([&] { FrameRectangle(xmin, xmax, ymin, ymax); });
}

}  // namespace tessaro
