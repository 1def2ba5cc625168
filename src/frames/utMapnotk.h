// The standard-sheet frame of one clip-print area (the united shapes of the selected features) in plane
// coordinates, into a fresh dataset under the base name "cuttemp".
#pragma once

#include <qgsfeature.h>
#include <qgsgeometry.h>

#include <array>
#include <memory>
#include <optional>

#include "frames/utSheetGeometry.h"
#include "frames/utTkBaseClass.h"

class QgsVectorLayer;

namespace tessaro {

class TSheetNameIndex;

class TMapnotk : public TtkBaseClass {
 public:
  //! Create: the generator on \a outputPath for \a area in the plane coordinates of \a spatialReference.
  TMapnotk(const TFrameJob& job, const QString& outputPath, const SpatialReference& spatialReference,
           const QgsGeometry& area);
  ~TMapnotk() override;

  //! Frames ClipShape. A geographic map or output stops with "梯形分幅图廓只能在平面坐标下生成"; an area in
  //! a system that is none of the program's is transformed into the job's plane system first.
  void Run();
  //! ClipShape, ClipSpatialReference and NameClass in the job's Gauss-Krüger system when the area's
  //! system is none of the program's (FrameInputTransform).
  void TransformClipIntoFrames();
  void FrameClip();
  //! Corners from ClipShape; false after a message for an area that is not one ring of 4 or 5 points.
  bool ReadClipCorners();
  void ComputeOuterCorners();
  void DrawClipSheet();

  TSheetRect InscribedRect() const;
  TOuterAnchors OuterAnchors() const;
  void DrawSheetKmGrid(int mode);
  void DrawSheetCrosshairs();
  void DrawAdjoiningDiagram();
  //! The sheet name at a point of NameClass, empty when none.
  QString NeighbourName(const QPointF& point);
  void DrawCentreCell(double x1, double y1, double x2, double y2);
  void PlaceCellName(const QString& name, const TFontSpec& font, double x1, double y1, double x2, double y2);

  QgsGeometry ClipShape;
  SpatialReference ClipSpatialReference;
  std::optional<QgsFeature> TitleFeature;
  std::shared_ptr<QgsVectorLayer> NameClass;
  std::array<double, 4> InnerX{}, InnerY{}, OuterX{}, OuterY{};

 private:
  TSheetCorners Inner() const;
  TSheetCorners Outer() const;
  std::unique_ptr<TSheetNameIndex> mNames;
};

}  // namespace tessaro
