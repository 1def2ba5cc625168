// Standard-sheet frames: one dataset per sheet polygon of a sheet file (a shapefile, or the GeoPackage
// of a sheet index), drawn from the sheet's four corners in plane (metres) or geographic (degrees)
// coordinates, with the kilometre grid, crosshairs or graticule and the adjoining-sheet diagram.
#pragma once

#include <qgsgeometry.h>

#include <QStringList>
#include <array>
#include <memory>

#include "frames/utSheetGeometry.h"
#include "frames/utTkBaseClass.h"

class QgsVectorLayer;

namespace tessaro {

class TSheetNameIndex;

//! The zone prefix of the kilometre labels a run sets: the zone of the central meridian, or empty when
//! the coordinates carry the zone number.
QString SheetZonePrefix();

//! Emits computed lines and texts through a generator; lines of zero length are left out.
void DrawSheetItems(TtkBaseClass& generator, const TSheetDrawing& drawing, int lineCode, bool direct);

//! The kilometre-grid settings of FrameParameters for \a mode (1 lines, 0 ticks) and the band \a band.
TKmGridSettings SheetKmGridSettings(int mode, double band);

//! The plane adjoining-sheet diagram above the outer anchors \a a: table lines and, unless
//! CreationMode is 0, the neighbour names that \a nameAt finds; \a centre receives the centre cell.
TSheetDrawing PlaneDiagramDrawing(const TOuterAnchors& a, double band,
                                  const std::function<QString(const QPointF&)>& nameAt, TSheetLine& centre);

class TstandardMap : public TtkBaseClass {
 public:
  //! Create: "文件%1不存在" for a missing sheet file before anything is created; the sheet file's path
  //! followed by "必须设置坐标系统" when it cannot be opened or has no coordinate system. An empty
  //! \a sheetFileName opens no sheet class.
  TstandardMap(const QString& outputPath, const QString& sheetFileName);
  ~TstandardMap() override;

  //! Frames every sheet the where clause selects, with the progress display.
  void Run();
  //! Draws the current sheet into the current output; an unreadable sheet leaves it empty.
  void FrameSheet();
  //! Corners from SheetShape; false after a message for a shape that is not one ring of 4 or 5 points.
  bool ReadSheetCorners();
  void ComputeOuterCorners();
  //! Draws one sheet from its corners, in the order of the frame.
  void DrawSheet();
  using TtkBaseClass::DrawSheet;

  void DrawNeatlines();
  void DrawCornerExtensionLines();
  void DrawMarginalTexts();
  //! Geographic corners (longitude, latitude) to plane (easting, northing).
  void CornersToPlane();
  TSheetRect InscribedRect() const;
  TOuterAnchors OuterAnchors() const;

  // Grids (plane corners)
  void DrawSheetKmGrid(int mode);
  void DrawSheetCrosshairs();
  void DrawSheetGraticule();
  bool VerticalLineEnds(double x, double& ys, double& yn) const;
  bool HorizontalLineEnds(double y, double& xw, double& xe) const;

  // Adjoining-sheet diagram
  void DrawAdjoiningDiagram();
  void DrawAdjoiningDiagramGeo();
  //! The sheet name at a point of the name class (SheetClass), empty when none.
  QString NeighbourName(const QPointF& point);
  void DrawCentreCell(double x1, double y1, double x2, double y2);
  void DrawCentreCellGeo(double x1, double y1, double x2, double y2);
  void PlaceCellName(const QString& name, const TFontSpec& font, double x1, double y1, double x2, double y2);
  void PlaceCellNameGeo(const QString& name, const TFontSpec& font, double x1, double y1, double x2, double y2);

  //! The sheet file's fields whose values differ in every feature; returns their number.
  int NameFieldList(QStringList& list) const;

  QString SheetFileName;
  std::shared_ptr<QgsVectorLayer> SheetClass;
  SpatialReference SheetSpatialReference;
  QString TemplateField;
  QString NameTemplate;
  QgsGeometry SheetShape;
  std::array<double, 4> InnerX{}, InnerY{}, OuterX{}, OuterY{};
  double GeoWest = 0, GeoSouth = 0, GeoWidth = 0, GeoHeight = 0;
  double BandLon = 0, BandLat = 0;
  double CellLon = 0, CellLat = 0;

 protected:
  //! "参数设置错误" for a scale or grid spacing that cannot give a frame.
  static void CheckSheetParameters();
  TSheetCorners Inner() const;
  TSheetCorners Outer() const;
  void SetCorners(const TSheetCorners& inner, const TSheetCorners& outer);

 private:
  std::unique_ptr<TSheetNameIndex> mNames;
};

}  // namespace tessaro
