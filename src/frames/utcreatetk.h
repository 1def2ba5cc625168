// Rectangular frames in plane coordinates around the areas of a shapefile, one dataset per selected
// feature, with the kilometre grid, crosshairs or graticule of rectangular frames.
#pragma once

#include <QStringList>
#include <memory>

#include "frames/utFrameGeometry.h"
#include "frames/utTkBaseClass.h"

class QgsVectorLayer;

namespace tessaro {

class Tcreatetk : public TtkBaseClass {
 public:
  enum KmGridMode { FullLines, BandTicks };

  //! Create: the generator on \a outputPath (may be empty: then it only reads \a sourcePath) and, when
  //! \a sourcePath is given, the area shapefile with its spatial reference.
  Tcreatetk(const TFrameJob& job, const QString& outputPath, const QString& sourcePath);

  //! Frames every feature that WhereClause selects, with the progress display; the operator's cancel is
  //! seen after the feature being framed. A source in another system than the frames is transformed first.
  void RunFrames();
  //! Replaces SourceClass by its copy in the plane frames of the job when its system is none of the
  //! program's or is geographic (FrameInputTransform).
  void TransformSourceIntoFrames();
  //! Prepares the output of CurrentFeature and frames its envelope.
  void FrameOneFeature();
  //! One complete frame around an extent (plane metres).
  void FrameRectangle(double xmin, double xmax, double ymin, double ymax);
  //! The source's fields whose values differ in every feature; returns their number.
  int NameFieldList(QStringList& list) const;

  void DrawCornerLabels(const TFrameRect& inner);
  void DrawInnerFrame(TLineCode code, double xmin, double ymin, double xmax, double ymax, double band);
  void DrawOuterFrame(TLineCode code, double xmin, double ymin, double xmax, double ymax);
  void DrawOuterBand(double xmin, double ymin, double xmax, double ymax);
  void DrawMarginTexts(double xmin, double ymin, double xmax, double ymax);
  //! Kilometre grid on the outer rectangle: full lines (grid type 1) or band ticks (grid type 2).
  void DrawKmGrid(KmGridMode mode, double xmin, double xmax, double ymin, double ymax);
  //! Graticule chords on the inner rectangle of the outer rectangle given.
  void DrawGraticule(double xmin, double xmax, double ymin, double ymax);

  QString SourcePath;
  std::shared_ptr<QgsVectorLayer> SourceClass;
  SpatialReference SourceSpatialReference;
  QString TemplateField;
  QString NameTemplate;

 protected:
  //! Stops a run before anything is written when the parameters or the coordinates cannot give a frame.
  void CheckRunSettings(const SpatialReference& spatialReference) const;
};

}  // namespace tessaro
