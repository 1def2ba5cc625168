// Base of all frame generators: the output geodatabase, one feature dataset with a line, a polygon and
// an annotation class per sheet, and the drawing primitives and decorations every frame is made of.
// Plane inputs are metres (x easting, y northing); geographic inputs are decimal degrees; paper
// distances of the frame parameters are 0.1 mm and are multiplied by ScaleFactor. Every generator reads
// the frame job it was created with and nothing else.
#pragma once

#include <qgsfeature.h>
#include <qgsfeaturerequest.h>

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/utError.h"
#include "frames/utFrameParameters.h"
#include "frames/utFrameSource.h"
#include "gis/utGeodatabase.h"
#include "gis/utSpatialReference.h"

class QgsVectorLayer;

namespace tessaro {

//! What one sheet wrote, for reports of a run.
struct TFrameOutputCount {
  QString dataset;  //!< "y" + base
  QString base;
  int lines = 0;
  int polygons = 0;
  int texts = 0;
};

//! The base name of the dataset "y" + base that a sheet asking for \a name gets: "-" and "." and what
//! a geodatabase cannot hold replaced by "_", then the first of name, name1, … whose dataset name
//! \a datasetTaken does not report.
QString FreeDatasetBaseName(const QString& name, const std::function<bool(const QString& datasetName)>& datasetTaken);

class TtkBaseClass {
 public:
  //! Create: the generator on the geodatabase at \a outputPath (".gdb" folder or ".gpkg" file), which is
  //! opened, or created when missing, with the first sheet, so that a run stopped by its checks writes
  //! nothing. An empty path makes a generator that only reads its source.
  TtkBaseClass(const TFrameJob& job, const QString& outputPath);
  virtual ~TtkBaseClass();
  TtkBaseClass(const TtkBaseClass&) = delete;
  TtkBaseClass& operator=(const TtkBaseClass&) = delete;

  //! Creates the dataset "y" + name and the classes "L_", "p_", "a_" + name of one sheet under the
  //! first free name (name, name1, …) and makes them current; \a name returns the name used.
  void PrepareOutput(QString& name, const SpatialReference& spatialReference);
  //! PrepareOutput with the name from \a nameTemplate filled by the feature's \a fieldName and a copy of
  //! \a sourceReference, the reference of \a sourceClass, with its domain around the whole class.
  void PrepareOutputForFeature(const QgsFeature& feature, const QString& fieldName, const QString& nameTemplate,
                               QgsVectorLayer& sourceClass, const SpatialReference& sourceReference);
  //! \a text with its first field placeholder replaced by the current feature's value (creation modes
  //! other than 0 only).
  QString ApplyFieldToken(const QString& text) const;
  //! The request selecting the features of WhereClause (a filter expression, never pasted into SQL).
  //! TessaroError "条件设置错误" with the parser's text for an invalid clause.
  QgsFeatureRequest MakeWhereFilter() const;
  //! xmin, ymin, xmax, ymax of the envelope of \a geometry.
  static void EnvelopeCoords(const QgsGeometry& geometry, double& xmin, double& ymin, double& xmax, double& ymax);

  //! Runs \a draw with the line cursor and the text batch of the current sheet open; both are written
  //! and closed afterwards, also when \a draw fails.
  void DrawSheet(const std::function<void()>& draw);

  // Writing primitives
  void AddLine(TLineCode code, double x1, double y1, double x2, double y2);
  void AddLineDirect(TLineCode code, double x1, double y1, double x2, double y2);
  void AddText(const QString& text, const TFontSpec& font, double x, double y, TVerticalAlignment verticalCode,
               THorizontalAlignment horizontalCode);
  void AddTextDirect(const QString& text, const TFontSpec& font, double x, double y, TVerticalAlignment verticalCode,
                     THorizontalAlignment horizontalCode);
  void AddTextCentred(const QString& text, const TFontSpec& font, double xa, double y, double xb,
                      TVerticalAlignment verticalCode, THorizontalAlignment horizontalCode);
  void AddTextRight(const QString& text, const TFontSpec& font, double x, double y, TVerticalAlignment verticalCode);
  void AddVerticalText(const QString& text, const TFontSpec& font, double x, double y);

  // Geographic helpers (degrees, metres)
  double LonOffset(double lon, double lat, double distance) const;
  double LatOffset(double lon, double lat, double distance) const;
  //! TessaroError naming the corner and the range unless 20 ≤ lon ≤ 180 and 1 ≤ lat ≤ 90.
  static void CheckGeoRange(double lon, double lat);

  //! Corner labels show the fractions of a second a corner has (DegToDmsLabel): standard sheets, whose
  //! corners lie on them from 1:5,000 on. Other frames label their corners in whole seconds.
  bool CornerSecondFractions = false;
  //! The widest part of the sheet's corner labels drawn so far that lies along a band beside its corner,
  //! in map units: the kilometre labels keep clear of it.
  double CornerBandTextWidth = 0;

  //! A lower marginal text as printed: the run's datum for "[datum]", today's date for the date
  //! placeholders.
  QString MarginalText(const QString& text) const;

  // Decorations, plane form
  void DrawCornerLabel(int corner, double x, double y);
  //! The lower-left texts below the outer corner (x, y), moved along the row by \a shift, and the
  //! vertical unit text beside the frame.
  void DrawLowerLeftTexts(double x, double y, double shift = 0);
  void DrawLowerRightText(double x, double y, double shift = 0);
  void DrawUpperRightText(double x, double y);
  void DrawScaleText(double xLeft, double xRight, double y);
  //! The titles above the frame's top edge at \a y, raised by \a lift.
  void DrawTitles(double xLeft, double xRight, double y, double lift = 0);
  //! The marginal texts around the outer frame with the corners south-west, south-east, north-east and
  //! north-west (\a x, \a y in that order), the scale bar's place kept free: on a frame too small for
  //! them the lower texts move out sideways and the titles up, never over one another (at their set
  //! sizes).
  void DrawMarginalTextsAround(const std::array<double, 4>& x, const std::array<double, 4>& y);
  void DrawScaleBar(double xm, double y);
  void DrawCrosshairs(TLineCode code, double xmin, double xmax, double ymin, double ymax);

  // Decorations, geographic form (inputs in degrees)
  void DrawCornerLabelGeo(int corner, double lon, double lat);
  void DrawLowerLeftTextsGeo(double innerLon, double innerLat, double outerLon, double outerLat);
  void DrawLowerRightTextGeo(double lon, double lat);
  void DrawUpperRightTextGeo(double lon, double lat);
  void DrawScaleTextGeo(double lonLeft, double lonRight, double lat);
  void DrawTitlesGeo(double lonLeft, double lonRight, double lat);

  //! The sheets written so far, in order.
  const std::vector<TFrameOutputCount>& Outputs() const { return mOutputs; }
  //! The problems of single sheets and items met so far ("保存失败", "图形对象个数错误"), in order, as
  //! the operator reads them; the run went on past each. The program shows them.
  const QStringList& Problems() const { return mProblems; }
  //! The operator stopped the run before its last sheet.
  bool Cancelled() const { return mCancelled; }
  //! Ends the run's output: drops a sheet that did not end, writes everything to disk and
  //! releases the output; a flush or commit that failed is one of the Problems().
  void CloseOutput();
  //! True for a good item; the reason of a failed one goes into Problems and the run goes on.
  bool Record(const TItemStatus& status);
  bool HasOutputPath() const { return !mOutputPath.isEmpty(); }
  //! Opens or creates the output geodatabase unless it is open.
  void OpenOutput();

  //! Plane (x easting, y northing) to degrees with the job's projection; throws TessaroError
  //! "输入的数据,错误" with the point and the meridian for a point the projection cannot take back.
  void PlaneToGeo(double x, double y, double& lon, double& lat) const;
  //! Degrees to plane (x easting, y northing) with the job's projection.
  void GeoToPlane(double lon, double lat, double& x, double& y) const;

  //! Height of one line of \a font on the map at the job's scale (TextHeight of the field helpers).
  double TextHeight(const TFontSpec& font) const;
  //! The domain of \a sr around an extent at the job's scale (SetDomainAround of the field helpers).
  void SetDomainAround(const SpatialReference& sr, double xmin, double ymin, double xmax, double ymax) const;
  //! Sets the ZonePrefix of the job, the zone before the kilometre labels of eastings, to the zone of the
  //! central meridian; left as it is when the coordinates carry the zone number. Done at the start of a run.
  void ApplySheetZonePrefix();
  //! Sets the job's scale factor and the band width that follows from it.
  void SetScaleFactor(double scaleFactor);
  //! The base name of the sheet written last, empty before the first.
  QString LastBaseName() const { return mOutputs.empty() ? QString() : mOutputs.back().base; }

  //! The job of this run: its own copy, changed only by the rules of the run.
  TFrameJob Job;
  double BandWidth = 0;  //!< InnerOuterDistance × ScaleFactor, map metres
  std::optional<QgsFeature> CurrentFeature;
  QString WhereClause;
  //! The part of the features WhereClause selects that a run over a source frames; all by default.
  TFeatureSlice FeatureSlice;

 protected:
  tessaro::Workspace Workspace;
  OutputClass AnnoClass;
  OutputClass LineClass;
  OutputClass PolygonClass;
  std::unique_ptr<TInsertCursor> LineCursor;
  std::unique_ptr<TAnnoBatch> AnnoLayer;
  TFrameFields PolygonFields;
  TFrameFields LineFields;

  //! Stores a polygon of the current sheet with \a code.
  void AddPolygon(const QgsGeometry& polygon, TPolygonCode code);
  TFrameOutputCount* CurrentCount() { return mOutputs.empty() ? nullptr : &mOutputs.back(); }
  //! Records that the operator stopped the run before its last sheet.
  void NoteCancelled() { mCancelled = true; }

 private:
  void WriteText(const QString& text, const TFontSpec& font, double x, double y, TVerticalAlignment verticalCode,
                 THorizontalAlignment horizontalCode, bool convert);
  void WriteVerticalText(const QString& text, const TFontSpec& font, double x, double y, bool convert);
  void CloseSheet();

  QString mOutputPath;
  std::vector<TFrameOutputCount> mOutputs;
  QStringList mProblems;
  bool mCancelled = false;
};

}  // namespace tessaro
