// Standard-sheet frames: one dataset per sheet polygon of a sheet file (a shapefile, or the GeoPackage
// of a sheet index), drawn from the sheet's four corners in plane (metres) or geographic (degrees)
// coordinates, with the kilometre grid, crosshairs or graticule and the adjoining-sheet diagram.
#pragma once

#include <qgsgeometry.h>

#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "frames/utSheetGeometry.h"
#include "frames/utTkBaseClass.h"

class QgsVectorLayer;

namespace tessaro {

class TSheetNameIndex;

//! Emits computed lines and texts through a generator; lines of zero length are left out.
void DrawSheetItems(TtkBaseClass& generator, const TSheetDrawing& drawing, TLineCode lineCode, bool direct);

//! The kilometre-grid settings of \a parameters for \a mode (1 lines, 0 ticks) and the band \a band; the
//! labels keep clear of corner label parts up to \a cornerTextWidth wide (map units) beside the corners.
TKmGridSettings SheetKmGridSettings(const TFrameParameters& parameters, int mode, double band,
                                    double cornerTextWidth = 0);

//! The plane adjoining-sheet diagram above the outer anchors \a a: table lines and, unless
//! CreationMode is 0, the neighbour names that \a nameAt finds; \a centre receives the centre cell.
TSheetDrawing PlaneDiagramDrawing(const TFrameParameters& parameters, const TOuterAnchors& a, double band,
                                  const std::function<QString(const QPointF&)>& nameAt, TSheetLine& centre);

//! The corners of a sheet shape into \a corners: one ring of 4 or 5 points matched to its envelope. Fails
//! with \a partCountMessage for a shape of other than one part, or with the node-count message.
TItemStatus ReadShapeCorners(const QgsGeometry& shape, const QString& partCountMessage, TSheetCorners& corners);

// Plane sheets drawn through a generator from their inner and outer corners (map metres).

//! The inner (code 1) and outer (code 2) neatline.
void DrawPlaneNeatlines(TtkBaseClass& generator, const TSheetCorners& inner, const TSheetCorners& outer);
//! The corner extension lines across the generator's band.
void DrawPlaneCornerExtensions(TtkBaseClass& generator, const TSheetCorners& inner, const TSheetCorners& outer);
//! The texts below, above and beside the outer neatline.
void DrawPlaneMarginalTexts(TtkBaseClass& generator, const TSheetCorners& outer);
//! The kilometre grid, \a mode 1 lines, 0 ticks.
void DrawPlaneKmGrid(TtkBaseClass& generator, const TSheetCorners& inner, const TSheetCorners& outer, int mode);
//! Kilometre ticks and the crosshairs inside the inscribed rectangle.
void DrawPlaneCrosshairs(TtkBaseClass& generator, const TSheetCorners& inner, const TSheetCorners& outer);
//! The adjoining-sheet diagram when DiagramOn: table lines, the centre cell through \a drawCentre, then
//! the names \a nameAt finds.
void DrawPlaneAdjoiningDiagram(TtkBaseClass& generator, const TOuterAnchors& anchors,
                               const std::function<QString(const QPointF&)>& nameAt,
                               const std::function<void(const TSheetLine&)>& drawCentre);
//! The texts of \a name in the diagram cell \a cell (plane metres): one line up to 8 bytes, else two
//! halves whose ink meets a label gap apart at the cell's middle.
std::vector<TSheetText> DiagramNameTexts(const TFrameParameters& parameters, const QString& name,
                                         const TSheetLine& cell);
//! A name in a plane diagram cell (x1, y1)–(x2, y2).
void PlacePlaneCellName(TtkBaseClass& generator, const QString& name, const TFontSpec& font, double x1, double y1,
                        double x2, double y2);
//! The sheet name at \a point of \a nameClass (nullptr: none) in its field \a nameField, through \a index,
//! which is built on first use.
QString SheetNameAt(std::unique_ptr<TSheetNameIndex>& index, QgsVectorLayer* nameClass, const QString& nameField,
                    const QPointF& point);

class TstandardMap : public TtkBaseClass {
 public:
  //! Create: "文件%1不存在" for a missing sheet file before anything is created; the sheet file's path
  //! followed by "必须设置坐标系统" when it cannot be opened or has no coordinate system. An empty
  //! \a sheetFileName opens no sheet class.
  TstandardMap(const TFrameJob& job, const QString& outputPath, const QString& sheetFileName);
  ~TstandardMap() override;

  //! Frames every sheet the where clause selects, with the progress display.
  void Run();
  //! Geographic runs: the plane computations of each sheet (band, grids, scale bar, kilometre labels) use
  //! the central meridian of the zone holding the sheet's centre, as for a sheet given by its number;
  //! false keeps the meridian of the job, one the operator gave.
  bool MeridianOfEachSheet = false;
  //! The scale factor of the sheet \a feature when the operator chose none: the scale of the sheet number
  //! in its name field (TemplateField, then SheetNameField), else of the standard sheets its corners
  //! match in size; nullopt when neither tells.
  std::optional<double> ScaleFactorOfSheet(const QgsFeature& feature) const;
  //! Draws the current sheet into the current output; an unreadable sheet leaves it empty.
  void FrameSheet();
  //! Replaces SheetClass by its copy in the system of the frames (plane or geographic) when the sheet
  //! file's system is none of the program's.
  void TransformSheetsIntoFrames();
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
  void CheckSheetParameters() const;
  TSheetCorners Inner() const;
  TSheetCorners Outer() const;
  void SetCorners(const TSheetCorners& inner, const TSheetCorners& outer);

 private:
  std::unique_ptr<TSheetNameIndex> mNames;
};

}  // namespace tessaro
