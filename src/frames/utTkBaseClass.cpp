/*
 * Draws the frame of one sheet at a time and writes its lines, polygons and annotation to a
 * workspace. PrepareOutput opens the workspace at the first sheet and creates the sheet's dataset
 * and classes; DrawSheet then opens the line cursor and the annotation batch around a callback,
 * which calls the drawing methods. Those work in plane metres and are converted to degrees on the
 * way out when the output is geographic, while the Geo and Direct forms take output coordinates as
 * they are. Failed inserts are collected in mProblems and drawing goes on; exceptions end the
 * sheet. CloseOutput or the destructor flushes what is pending.
 */
#include "frames/utTkBaseClass.h"

#include <qgsexpression.h>
#include <qgsvectorlayer.h>

#include <QFileInfo>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QSizeF>
#include <algorithm>
#include <array>
#include <cmath>

#include "common/utError.h"
#include "common/utKgpub.h"
#include "common/utUserInterface.h"
#include "frames/utCornerLabels.h"
#include "frames/utFrameGeometry.h"
#include "frames/utFrameLimits.h"
#include "frames/utFrameSource.h"
#include "geodesy/utAngleText.h"
#include "geodesy/utlbxy.h"
#include "gis/utFieldHelpers.h"
#include "gis/utGISPub.h"
#include "gis/utPostgisConnection.h"

namespace tessaro {

namespace {

//! A per-dataset run past this many sheets is told of the series layout: a GeoPackage's tables slow
//! SQLite from about 2,000 on, a file geodatabase's classes GDAL from a few hundred (it reads its
//! whole catalogue again for each class: 1,000 sheets 20 s against 1 s in the series layout).
constexpr size_t kSeriesAdviceSheets = 2000;
constexpr size_t kFileGdbSeriesAdviceSheets = 500;

// Decides in OpenOutput between creating and opening. A file geodatabase is a folder and the other
// file formats are single files, so a plain file named x.gdb does not count as an existing output.
bool WorkspaceExists(const QString& path) {
  if (IsPostgresConnection(path)) return PostgisOutputExists(path);
  const QFileInfo info(path);
  if (path.toLower().contains(QLatin1String(".gdb"))) return info.isDir();
  return info.isFile();
}

// Refers into the TFrameParameters it was made from and copies nothing, so it must not outlive
// them.
struct TTitleLine {
  const QString& text;
  double margin;
  const TFontSpec& font;
};

//! The line box of \a text in \a font on the map at the scale factor \a f, as the label engine sets it:
//! its widest line across, ascent and descent per line down.
QSizeF TextBlockSize(const TFontSpec& font, const QString& text, double f) {
  // Measured at 1000 pixels, where rounding of the glyph widths hardly counts, and scaled down
  // afterwards.
  constexpr double kMeasureSize = 1000.0;
  constexpr double kMillimetresPerPoint = 0.352778;
  QFont measured = font.font;
  measured.setPixelSize(int(kMeasureSize));
  const QFontMetricsF metrics(measured);
  // Map metres for one measured pixel: a paper millimetre is 10 m at factor 1. A 10 pt font gives
  // 10 * 0.352778 * 10 / 1000 = 0.0353, so its em of 1000 pixels is about 35.3 m. The font needs
  // its size in points, as pointSizeF returns -1 for one set in pixels.
  const double em = font.font.pointSizeF() * kMillimetresPerPoint * 10 * f / kMeasureSize;
  // The pair \r\n stands first in the pattern; otherwise a Windows line break would count as two
  // lines.
  const QStringList lines = text.split(QRegularExpression(QStringLiteral("\\r\\n|\\r|\\n")));
  double widest = 0;
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  // A closing line break is an empty last line to the label engine: the text stands a line higher.
  return QSizeF(widest * em, lines.size() * (metrics.ascent() + metrics.descent()) * em);
}

//! The main title and the two subtitles, top down.
std::array<TTitleLine, 3> TitleLines(const TFrameParameters& p) {
  return {{{p.MainTitle, p.MainTitleMargin, p.MainTitleFont},
           {p.Subtitle1, p.Subtitle1Margin, p.Subtitle1Font},
           {p.Subtitle2, p.Subtitle2Margin, p.Subtitle2Font}}};
}

}  // namespace

// Replaces the zone prefix by the zone of the central meridian when the coordinates carry no zone
// number; with AddZoneNumber set, the prefix stays as the job gave it.
void TtkBaseClass::ApplySheetZonePrefix() {
  const TProjectionSettings& s = Job.Projection;
  if (!s.AddZoneNumber)
    Job.Parameters.ZonePrefix = QString::number(ZoneOfMeridian(s.ThreeDegreeZones, s.CentralMeridian));
}

// BandWidth is derived from the factor, so a change of scale has to come through here or the two
// disagree: a distance of 100 at factor 0.5 gives a band of 50.
void TtkBaseClass::SetScaleFactor(double scaleFactor) {
  Job.Parameters.ScaleFactor = scaleFactor;
  BandWidth = Job.Parameters.InnerOuterDistance * scaleFactor;
}

double TtkBaseClass::TextHeight(const TFontSpec& font) const {
  return tessaro::TextHeight(font, Job.Parameters.ScaleFactor);
}

void TtkBaseClass::SetDomainAround(const SpatialReference& sr, double xmin, double ymin, double xmax,
                                   double ymax) const {
  tessaro::SetDomainAround(sr, xmin, ymin, xmax, ymax, Job.Parameters.ScaleFactor);
}

// Opens nothing yet. Without an output path the field lists stay empty and OpenOutput throws, but
// the scale-dependent values can still be used.
TtkBaseClass::TtkBaseClass(const TFrameJob& job, const QString& outputPath) : Job(job) {
  SetScaleFactor(Job.Parameters.ScaleFactor);
  if (outputPath.isEmpty()) return;
  mOutputPath = outputPath;
  FillFrameFields(PolygonFields, TFrameGeometryType::Polygon);
  FillFrameFields(LineFields, TFrameGeometryType::Polyline);
}

// Does nothing once the workspace is open, so PrepareOutput can call it for every sheet.
void TtkBaseClass::OpenOutput() {
  if (Workspace) return;
  if (mOutputPath.isEmpty()) throw TessaroError(QStringLiteral("输出文件名不能为空"));
  if (!WorkspaceExists(mOutputPath)) {
    // A database holds the series layout only: it is the layout when none is asked for.
    const TOutputLayout defaultLayout =
        IsPostgresConnection(mOutputPath) ? TOutputLayout::Series : TOutputLayout::Datasets;
    Workspace = CreateWorkspace(mOutputPath, Job.OutputLayout.value_or(defaultLayout));
    return;
  }
  tessaro::Workspace opened = OpenWorkspace(mOutputPath);
  // Datasets of two layouts in one file would be found by neither reader: the file's layout wins,
  // and a run that asked for the other one is refused.
  if (Job.OutputLayout && *Job.OutputLayout != opened->Layout())
    throw TessaroError(QStringLiteral("已有的输出是%1，不能按%2追加：请按它的布局追加（--layout %3）或换一个输出")
                           .arg(OutputLayoutText(opened->Layout()), OutputLayoutText(*Job.OutputLayout),
                                OutputLayoutName(opened->Layout())));
  // Taken over after the layout check, so a refused run leaves Workspace empty and CloseOutput has
  // nothing to write.
  Workspace = std::move(opened);
}

// The order matters: the pending annotation and lines are flushed while their classes are still
// held, the class references go next, and Sync comes before the workspace is released. A failed
// Sync lands in mProblems. The path is kept, so a later PrepareOutput opens the same output again.
void TtkBaseClass::CloseOutput() {
  if (!Workspace) return;
  CloseSheet();
  Workspace->DiscardDataset();
  LineClass.reset();
  PolygonClass.reset();
  AnnoClass.reset();
  Record(Workspace->Sync());
  Workspace.reset();
}

// Exceptions are swallowed because one that leaves a destructor ends the program. The result of
// Sync is dropped here as well; a caller that wants to hear of a failed save calls CloseOutput
// first.
TtkBaseClass::~TtkBaseClass() {
  // A sheet left open by a failure is still written before the references go; a dataset whose
  // sheet did not end is dropped where the format can.
  try {
    CloseSheet();
    if (Workspace) Workspace->DiscardDataset();
    if (Workspace) Workspace->Sync();
  } catch (...) {
  }
}

QString FreeDatasetBaseName(const QString& name, const std::function<bool(const QString& datasetName)>& datasetTaken) {
  // The stored names are sanitised; test the same form so that the name found is the name written.
  QString base = name;
  base.replace('-', '_').replace('.', '_');
  base = SanitizeGeodatabaseName(base);
  // The test adds the leading y of dataset names, but the name returned is without it, since the
  // class names put their own prefixes before the same base.
  return UniqueBaseName(base, [&](const QString& candidate) { return datasetTaken(QStringLiteral("y") + candidate); });
}

// Creates the dataset and its three classes, and changes name to the base really used. The base
// J_50 gives the dataset yJ_50 with the classes L_J_50, p_J_50 and a_J_50. It must run before
// DrawSheet, which needs the line and annotation classes.
void TtkBaseClass::PrepareOutput(QString& name, const SpatialReference& spatialReference) {
  OpenOutput();
  // Many writers add to one database: a sheet that is there already is another writer's, not renamed.
  if (Workspace->Kind() == TGeodatabaseKind::PostGIS &&
      DatasetExists(Workspace,
                    QStringLiteral("y") + SanitizeGeodatabaseName(QString(name).replace('-', '_').replace('.', '_'))))
    throw TessaroError(
        QStringLiteral("图幅数据集y%1已在数据库%2中（已由另一次运行写入），本次未写入").arg(name, Workspace->Path()));
  // Outside a database a taken name is replaced by a free one. FreeDatasetBaseName cleans the name
  // in the same way as the database check above; if one is changed and not the other, the check
  // tests a name that is not the one written.
  name = FreeDatasetBaseName(name, [&](const QString& datasetName) { return DatasetExists(Workspace, datasetName); });
  const QString datasetName = QStringLiteral("y") + name;
  const FeatureDataset dataset = CreateFeatureDataset(Workspace, datasetName, spatialReference);
  if (!dataset) throw TessaroError(QStringLiteral("创立目录%1失败").arg(datasetName));
  LineClass = CreateFrameClass(dataset, QStringLiteral("L_") + name, LineFields, FeatureClsid);
  PolygonClass = CreateFrameClass(dataset, QStringLiteral("p_") + name, PolygonFields, FeatureClsid);
  AnnoClass =
      CreateAnnoClass(Workspace, QStringLiteral("a_") + name, dataset, nullptr, Job.Parameters.ScaleFactor * 10000);
  // Entered after the classes exist, so a sheet that could not be created leaves no entry in
  // mOutputs.
  TFrameOutputCount count;
  count.dataset = datasetName;
  count.base = name;
  mOutputs.push_back(count);
  const bool fileGdb = Workspace->Kind() == TGeodatabaseKind::FileGeodatabase;
  const size_t adviceSheets = fileGdb ? kFileGdbSeriesAdviceSheets : kSeriesAdviceSheets;
  // The equality makes the advice appear once in a run: at sheet 501 for a file geodatabase and at
  // sheet 2001 for the others. Sheets that were in the output before the run are not counted.
  if (mOutputs.size() == adviceSheets + 1 && Workspace->Layout() == TOutputLayout::Datasets)
    ShowMessage(QStringLiteral("本次运行已超过%1个图幅：分数据集布局(datasets)的%2每个图幅新建三个%3，"
                               "图幅越多写得越慢；连续图层布局(--layout series)每个图幅的用时不随图幅数增长")
                    .arg(adviceSheets)
                    .arg(fileGdb ? QStringLiteral("文件地理数据库") : QStringLiteral(" GeoPackage "),
                         fileGdb ? QStringLiteral("要素类") : QStringLiteral("表")),
                QString(), MessageIcon::Information);
}

// Names the sheet after a field value of the feature put into the template, then prepares its
// output in the reference of the source class.
void TtkBaseClass::PrepareOutputForFeature(const QgsFeature& feature, const QString& fieldName,
                                           const QString& nameTemplate, QgsVectorLayer& sourceClass,
                                           const SpatialReference& sourceReference) {
  const QString value = FrameFieldText(feature, fieldName);
  QString name = FillNameTemplate(nameTemplate, fieldName, value);
  // Identified once by the caller: identifying a system anew for every sheet asks PROJ each time.
  const SpatialReference sr = sourceReference ? std::make_shared<TSpatialReference>(*sourceReference) : nullptr;
  // The domain is set on the copy made above, so the caller's reference stays unchanged for the
  // next sheet. It has to be set before PrepareOutput, which creates the dataset with it.
  const QgsRectangle extent = sourceClass.extent();
  SetDomainAround(sr, extent.xMinimum(), extent.yMinimum(), extent.xMaximum(), extent.yMaximum());
  PrepareOutput(name, sr);
}

// Puts a field value of the current feature in place of the field token in a title. The text comes
// back unchanged when frames are made by sheet number, when there is no current feature, or when
// the text holds no token.
QString TtkBaseClass::ApplyFieldToken(const QString& text) const {
  if (Job.Parameters.CreationMode == TCreationMode::BySheetNumber || !CurrentFeature) return text;
  const QString field = FieldTokenName(text);
  if (field.isNull()) return text;
  return FillNameTemplate(text, field, FrameFieldText(*CurrentFeature, field).trimmed());
}

// A blank clause selects every feature. The clause is parsed first so that a syntax error stops
// the run with a message; a field name that does not exist passes this test.
QgsFeatureRequest TtkBaseClass::MakeWhereFilter() const {
  QgsFeatureRequest request;
  if (WhereClause.trimmed().isEmpty()) return request;
  QgsExpression expression(WhereClause);
  if (expression.hasParserError())
    throw TessaroError(QStringLiteral("条件设置错误: %1").arg(expression.parserErrorString()));
  request.setFilterExpression(WhereClause);
  return request;
}

void TtkBaseClass::EnvelopeCoords(const QgsGeometry& geometry, double& xmin, double& ymin, double& xmax, double& ymax) {
  const QgsRectangle box = geometry.boundingBox();
  xmin = box.xMinimum();
  ymin = box.yMinimum();
  xmax = box.xMaximum();
  ymax = box.yMaximum();
}

// Runs draw between opening and closing the sheet's cursor and batch. PrepareOutput must have
// created the classes before. Only a sheet that was drawn to its end and flushed reaches
// EndDataset; after an exception the dataset is discarded.
void TtkBaseClass::DrawSheet(const std::function<void()>& draw) {
  if (!LineClass || !AnnoClass) throw TessaroError(QStringLiteral("没有指定输出文件"));
  LineCursor = std::make_unique<TInsertCursor>(LineClass);
  AnnoLayer = std::make_unique<TAnnoBatch>(AnnoClass);
  // DrawCornerLabel only ever raises this width, so without the reset a sheet would inherit the
  // widest label of the one before.
  CornerBandTextWidth = 0;
  try {
    draw();
  } catch (...) {
    // A second failure while closing is swallowed here, so that the rethrow below passes on the
    // error that stopped the drawing.
    try {
      CloseSheet();
      Workspace->DiscardDataset();
    } catch (...) {
    }
    throw;
  }
  // Must come before EndDataset, or the dataset would be ended with annotation and lines still
  // pending.
  CloseSheet();
  if (!Workspace->EndDataset())
    throw TessaroError(QStringLiteral("保存失败：数据集y%1没有写入%2").arg(LastBaseName(), Workspace->Path()));
}

// Moves both members into locals first. A second call therefore finds nothing to do, even if End
// or Flush threw in the first, and DrawSheet, CloseOutput and the destructor can each call it.
// Failures are recorded, not thrown.
void TtkBaseClass::CloseSheet() {
  std::unique_ptr<TAnnoBatch> batch = std::move(AnnoLayer);
  std::unique_ptr<TInsertCursor> cursor = std::move(LineCursor);
  if (batch) Record(batch->End());
  if (cursor) Record(cursor->Flush());
}

// Keeps the reason of a failure and passes the outcome on as a bool. A failure without a reason
// returns false and leaves no entry.
bool TtkBaseClass::Record(const TItemStatus& status) {
  if (!status && !status.reason().isEmpty()) mProblems << status.reason();
  return bool(status);
}

// Geodetic X runs north, so x and y change places on the way into XYToLB, and the message shows y
// as X.
void TtkBaseClass::PlaneToGeo(double x, double y, double& lon, double& lat) const {
  // A point the projection cannot take back would be written as metres among degrees.
  const TItemStatus status = XYToLB(Job.Projection, y, x, lon, lat);
  if (!status)
    throw TessaroError(
        QStringLiteral("%1：平面坐标（X %2，Y %3）超出了中央经线%4°的高斯-克吕格投影的范围，无法换算为经纬度")
            .arg(status.reason())
            .arg(y, 0, 'g', 12)
            .arg(x, 0, 'g', 12)
            .arg(Job.Projection.CentralMeridian, 0, 'g', 12));
}

// The inverse of PlaneToGeo with the same exchange of axes; it tests no status.
void TtkBaseClass::GeoToPlane(double lon, double lat, double& x, double& y) const {
  LBToXY(Job.Projection, lat, lon, y, x);
}

// Converts the two ends and nothing between them: a line that is straight in the plane becomes the
// straight segment between its ends in degrees. Both ends are converted before the insert, so one
// out of range writes nothing.
void TtkBaseClass::AddLine(TLineCode code, double x1, double y1, double x2, double y2) {
  if (Job.Parameters.GeographicOutput) {
    double lon1 = x1, lat1 = y1, lon2 = x2, lat2 = y2;
    PlaneToGeo(x1, y1, lon1, lat1);
    PlaneToGeo(x2, y2, lon2, lat2);
    AddLineDirect(code, lon1, lat1, lon2, lat2);
    return;
  }
  AddLineDirect(code, x1, y1, x2, y2);
}

// Expects output coordinates and an open sheet. A line is counted when its insert succeeds; a
// failed one goes to mProblems and the drawing continues.
void TtkBaseClass::AddLineDirect(TLineCode code, double x1, double y1, double x2, double y2) {
  if (!LineCursor) throw TessaroError(QStringLiteral("没有打开图廓线层"));
  if (Record(InsertLine(LineClass, *LineCursor, MakeSegmentLine(x1, y1, x2, y2), code)))
    if (TFrameOutputCount* count = CurrentCount()) ++count->lines;
}

// Writes to the class directly, without the sheet's cursor, and converts nothing: the polygon has
// to be in output coordinates already.
void TtkBaseClass::AddPolygon(const QgsGeometry& polygon, TPolygonCode code) {
  if (Record(InsertPolygon(PolygonClass, polygon, code)))
    if (TFrameOutputCount* count = CurrentCount()) ++count->polygons;
}

// The one way into the annotation batch for all the text methods; convert says whether x and y are
// still plane metres. Blank text is skipped. The count is of texts handed to the batch, as their
// failures come to light in CloseSheet, when the batch ends.
void TtkBaseClass::WriteText(const QString& text, const TFontSpec& font, double x, double y,
                             TVerticalAlignment verticalCode, THorizontalAlignment horizontalCode, bool convert) {
  if (!AnnoLayer) throw TessaroError(QStringLiteral("没有打开注记层"));
  if (text.trimmed().isEmpty()) return;
  double px = x, py = y;
  if (convert && Job.Parameters.GeographicOutput) PlaneToGeo(x, y, px, py);
  InsertText(text, font, px, py, *AnnoLayer, verticalCode, horizontalCode);
  if (TFrameOutputCount* count = CurrentCount()) ++count->texts;
}

void TtkBaseClass::AddText(const QString& text, const TFontSpec& font, double x, double y,
                           TVerticalAlignment verticalCode, THorizontalAlignment horizontalCode) {
  WriteText(text, font, x, y, verticalCode, horizontalCode, true);
}

void TtkBaseClass::AddTextDirect(const QString& text, const TFontSpec& font, double x, double y,
                                 TVerticalAlignment verticalCode, THorizontalAlignment horizontalCode) {
  WriteText(text, font, x, y, verticalCode, horizontalCode, false);
}

// Centres the anchor, not the text: between 1000 and 1400 the anchor is 1200, and with right
// alignment the text ends there.
void TtkBaseClass::AddTextCentred(const QString& text, const TFontSpec& font, double xa, double y, double xb,
                                  TVerticalAlignment verticalCode, THorizontalAlignment horizontalCode) {
  AddText(text, font, (xa + xb) / 2, y, verticalCode, horizontalCode);
}

void TtkBaseClass::AddTextRight(const QString& text, const TFontSpec& font, double x, double y,
                                TVerticalAlignment verticalCode) {
  AddText(text, font, x, y, verticalCode, THorizontalAlignment::Right);
}

// Sets one character per line, anchored at the bottom right: the column rises from y and lies to
// the left of x.
void TtkBaseClass::WriteVerticalText(const QString& text, const TFontSpec& font, double x, double y, bool convert) {
  if (text.isEmpty()) return;
  WriteText(OneCharPerLine(text), font, x, y, TVerticalAlignment::Bottom, THorizontalAlignment::Right, convert);
}

void TtkBaseClass::AddVerticalText(const QString& text, const TFontSpec& font, double x, double y) {
  WriteVerticalText(text, font, x, y, true);
}

// Degrees of longitude covered by a distance in metres eastwards from this point: the point goes
// to the plane, is moved there and comes back. The sign is kept, so a negative distance gives a
// negative offset.
double TtkBaseClass::LonOffset(double lon, double lat, double distance) const {
  double x = 0, y = 0;
  GeoToPlane(lon, lat, x, y);
  double lon2 = lon, lat2 = lat;
  PlaneToGeo(x + distance, y, lon2, lat2);
  return lon2 - lon;
}

// As LonOffset, northwards, but without the sign: callers choose the direction themselves by
// adding or subtracting it.
double TtkBaseClass::LatOffset(double lon, double lat, double distance) const {
  double x = 0, y = 0;
  GeoToPlane(lon, lat, x, y);
  double lon2 = lon, lat2 = lat;
  PlaneToGeo(x, y + distance, lon2, lat2);
  return std::fabs(lat2 - lat);
}

void TtkBaseClass::CheckGeoRange(double lon, double lat) {
  // The negated form also refuses NaN, for which each comparison is false. The limits themselves
  // are allowed.
  if (!(lon >= 20 && lon <= 180 && lat >= 1 && lat <= 90))
    throw TessaroError(
        QStringLiteral("图廓的角点（经度%1°，纬度%2°）不在可生成图廓的范围"
                       "（东经20°至180°、北纬1°至90°）之内，南半球、西半球的图幅和坐标有误的数据不能生成图廓")
            .arg(lon, 0, 'g', 10)
            .arg(lat, 0, 'g', 10));
}

// Labels one corner given in plane metres. Its degrees are needed for the range check and the
// label text, while the sizes stay in metres because AddText converts each position later.
void TtkBaseClass::DrawCornerLabel(int corner, double x, double y) {
  const TFrameParameters& p = Job.Parameters;
  double lon = 0, lat = 0;
  PlaneToGeo(x, y, lon, lat);
  CheckGeoRange(lon, lat);
  const bool dm = p.CornerLabelMode == TCornerLabelMode::DegreesMinutes;
  TCornerSizes sizes;
  sizes.bandX = sizes.bandY = BandWidth;
  sizes.gapX = LabelGapX * p.ScaleFactor;
  sizes.gapY = LabelGapY * p.ScaleFactor;
  sizes.outerHalfWidth = OuterNeatlineHalfWidth * p.ScaleFactor;
  sizes.height = TextHeight(p.CornerFont);
  // Text widths are measured only for seconds with fractions. Otherwise sizes.width stays an empty
  // function, and CornerBandTextWidth is not raised.
  if (CornerSecondFractions)
    sizes.width = [&](const QString& text) { return TextWidth(p.CornerFont, text, p.ScaleFactor); };
  const auto dms = [this](double angle) { return CornerSecondFractions ? DegToDmsLabel(angle) : DegToDmsText(angle); };
  const std::vector<TCornerText> texts =
      PlaneCornerTexts(corner, x, y, dm ? DegToDmText(lon) : dms(lon), dm ? DegToDmText(lat) : dms(lat), sizes);
  for (const TCornerText& t : texts) AddText(t.text, p.CornerFont, t.x, t.y, t.vertical, t.horizontal);
  // The longitude's parts, the first two, lie along the band below or above the corner.
  if (sizes.width)
    for (size_t k = 0; k < 2 && k < texts.size(); ++k)
      CornerBandTextWidth = std::max(CornerBandTextWidth, sizes.width(texts[k].text));
}

// Used for measuring as well as for writing, so that the widths in DrawMarginalTextsAround belong
// to the text that appears on the sheet.
QString TtkBaseClass::MarginalText(const QString& text) const {
  return FillDateTemplate(DatumTextFor(text, Job.Projection.Datum));
}

// x and y are the outer corner; BandWidth inwards leads to the inner frame, where the lower text
// starts and the unit column stands. The shift moves the lower text alone.
void TtkBaseClass::DrawLowerLeftTexts(double x, double y, double shift) {
  const TFrameParameters& p = Job.Parameters;
  if (!p.LowerLeftText.isEmpty())
    AddText(MarginalText(p.LowerLeftText), p.LowerLeftFont, x + BandWidth + shift,
            y - p.LowerLeftMargin * p.ScaleFactor, TVerticalAlignment::Top, THorizontalAlignment::Left);
  if (!p.LeftUnitText.isEmpty())
    AddVerticalText(p.LeftUnitText, p.LeftUnitFont, x - p.LeftUnitMargin * p.ScaleFactor, y + BandWidth);
}

void TtkBaseClass::DrawLowerRightText(double x, double y, double shift) {
  const TFrameParameters& p = Job.Parameters;
  if (p.LowerRightText.isEmpty()) return;
  AddText(MarginalText(p.LowerRightText), p.LowerRightFont, x - BandWidth + shift,
          y - p.LowerRightMargin * p.ScaleFactor, TVerticalAlignment::Top, THorizontalAlignment::Right);
}

void TtkBaseClass::DrawUpperRightText(double x, double y) {
  const TFrameParameters& p = Job.Parameters;
  if (p.UpperRightText.isEmpty()) return;
  // The 20 is map metres, not scaled.
  AddText(p.UpperRightText, p.UpperRightFont, x - BandWidth - 20, y + p.UpperRightMargin * p.ScaleFactor,
          TVerticalAlignment::Bottom, THorizontalAlignment::Right);
}

// Right alignment at the centre makes the text end at the middle of the frame, so it takes up the
// left half of the row only.
void TtkBaseClass::DrawScaleText(double xLeft, double xRight, double y) {
  const TFrameParameters& p = Job.Parameters;
  AddTextCentred(ScaleTextFor(p.ScaleText, p.ScaleFactor), p.ScaleTextFont, xLeft,
                 y - p.ScaleTextMargin * p.ScaleFactor, xRight, TVerticalAlignment::Top, THorizontalAlignment::Right);
}

void TtkBaseClass::DrawTitles(double xLeft, double xRight, double y, double lift) {
  const TFrameParameters& p = Job.Parameters;
  // Each margin is measured from y and not from the title below it. The lift is the same for all
  // three, so their spacing stays as set.
  for (const TTitleLine& t : TitleLines(p))
    if (!t.text.isEmpty())
      AddTextCentred(ApplyFieldToken(t.text), t.font, xLeft, y + t.margin * p.ScaleFactor + lift, xRight,
                     TVerticalAlignment::Bottom, THorizontalAlignment::Centre);
}

// Corners run anticlockwise from the lower left: 0 lower left, 1 lower right, 2 upper right, 3
// upper left. All texts are measured first to find the shifts of the lower row and the lift of the
// titles, and then drawn. The anchors used for measuring repeat those of the drawing methods, so a
// change in one place is needed in the other.
void TtkBaseClass::DrawMarginalTextsAround(const std::array<double, 4>& x, const std::array<double, 4>& y) {
  const TFrameParameters& p = Job.Parameters;
  const double f = p.ScaleFactor;
  const double gap = LabelGapX * f;
  // The two ends of an edge may differ in height, so the mean is used: lower corners at 100 and
  // 104 give 102.
  const double bottom = (y[0] + y[1]) / 2, top = (y[2] + y[3]) / 2, middle = (x[0] + x[1]) / 2;

  // Across the row below the frame: the scale text ends at the middle, the scale bar is centred on it.
  double centreLeft = 1, centreRight = 0;  // none yet
  // Left greater than right stands for an empty span, so the first call replaces it and later ones
  // extend it: 300 to 500 and then 380 to 620 give 300 to 620.
  const auto widen = [&](double left, double right) {
    const bool none = centreLeft > centreRight;
    centreLeft = none ? left : std::min(centreLeft, left);
    centreRight = none ? right : std::max(centreRight, right);
  };
  const QString scaleText = ScaleTextFor(p.ScaleText, f);
  if (!scaleText.trimmed().isEmpty()) widen(middle - TextBlockSize(p.ScaleTextFont, scaleText, f).width(), middle);
  if (p.ScaleBarOn) {
    const TScaleBarLayout bar =
        ScaleBarLayout(middle, bottom, f, p.ScaleBarLength, p.ScaleBarTickLength, p.ScaleBarDistance);
    // Half of the widest label is added at both ends of the bar, whichever tick carries it.
    double labelHalf = 0;
    for (const TScaleBarTick& tick : bar.ticks)
      labelHalf = std::max(labelHalf, TextBlockSize(p.ScaleBarFont, tick.label, f).width() / 2);
    widen(bar.x0 - labelHalf, bar.x1 + labelHalf);
  }
  const double leftWidth =
      p.LowerLeftText.isEmpty() ? 0 : TextBlockSize(p.LowerLeftFont, MarginalText(p.LowerLeftText), f).width();
  const double rightWidth =
      p.LowerRightText.isEmpty() ? 0 : TextBlockSize(p.LowerRightFont, MarginalText(p.LowerRightText), f).width();
  // Receives the inner ends of the band as the start of the left text and the end of the right
  // text. If there is neither scale text nor bar, the centre span is passed on still empty, as 1
  // and 0.
  const TLowerRowShifts shifts =
      LowerRowShifts(x[0] + BandWidth, leftWidth, x[1] - BandWidth, rightWidth, centreLeft, centreRight, gap);

  // Above: the titles clear the unit text beside the frame and the text above its right corner.
  std::vector<TFrameRect> titles, below;
  for (const TTitleLine& t : TitleLines(p)) {
    if (t.text.isEmpty()) continue;
    const QSizeF size = TextBlockSize(t.font, ApplyFieldToken(t.text), f);
    // Titles are anchored at their bottom, so the box rises from base; the boxes are given as
    // left, bottom, right, top.
    const double base = top + t.margin * f;
    titles.push_back({middle - size.width() / 2, base, middle + size.width() / 2, base + size.height()});
  }
  if (!p.LeftUnitText.isEmpty()) {
    // Measured as the column that is written, one character per line; the whole string on one line
    // would give a wide, low box.
    const QSizeF size = TextBlockSize(p.LeftUnitFont, OneCharPerLine(p.LeftUnitText), f);
    const double right = x[0] - p.LeftUnitMargin * f, base = y[0] + BandWidth;
    below.push_back({right - size.width(), base, right, base + size.height()});
  }
  if (!p.UpperRightText.isEmpty()) {
    const QSizeF size = TextBlockSize(p.UpperRightFont, p.UpperRightText, f);
    // The same anchor as in DrawUpperRightText, with its unscaled 20 m.
    const double right = x[2] - BandWidth - 20, base = y[2] + p.UpperRightMargin * f;
    below.push_back({right - size.width(), base, right, base + size.height()});
  }

  DrawLowerLeftTexts(x[0], y[0], shifts.left);
  DrawLowerRightText(x[1], y[1], shifts.right);
  DrawScaleText(x[0], x[1], bottom);
  DrawUpperRightText(x[2], y[2]);
  DrawTitles(x[3], x[2], (y[3] + y[2]) / 2, TitleLift(titles, below, gap));
}

// Draws the base line, then each tick with its label; a tick without a label still gets its line.
// The layout comes from the same function as in DrawMarginalTextsAround, so the space kept free
// there fits the bar drawn here.
void TtkBaseClass::DrawScaleBar(double xm, double y) {
  const TFrameParameters& p = Job.Parameters;
  if (!p.ScaleBarOn) return;
  const TScaleBarLayout bar =
      ScaleBarLayout(xm, y, p.ScaleFactor, p.ScaleBarLength, p.ScaleBarTickLength, p.ScaleBarDistance);
  AddLine(TLineCode::ScaleBar, bar.x0, bar.y0, bar.x1, bar.y0);
  for (size_t i = 0; i < bar.ticks.size(); ++i) {
    const TScaleBarTick& tick = bar.ticks[i];
    if (!tick.label.isEmpty())
      AddText(tick.label, p.ScaleBarFont, tick.x, tick.top, TVerticalAlignment::Bottom, THorizontalAlignment::Centre);
    AddLine(TLineCode::ScaleBar, tick.x, bar.y0, tick.x, tick.top);
    // Each of the first ten ticks has four minor ticks, stored one group after the other: tick 3
    // takes entries 12 to 15, and the last index is 39. Later ticks have none, and without this
    // limit they would read past those groups.
    if (i < 10)
      for (size_t j = 0; j < 4; ++j) {
        const TScaleBarTick& minor = bar.minorTicks[i * 4 + j];
        AddLine(TLineCode::ScaleBar, minor.x, bar.y0, minor.x, minor.top);
      }
  }
}

void TtkBaseClass::DrawCrosshairs(TLineCode code, double xmin, double xmax, double ymin, double ymax) {
  const TFrameParameters& p = Job.Parameters;
  // The full length of an arm line in map units, not multiplied by the scale factor: 10 reaches 5
  // to each side of the centre.
  const double a = p.CrossArmLength;
  const std::vector<double> xs = CrosshairPositions(xmin, xmax, p.GridInterval, p.GridXStyle);
  const std::vector<double> ys = CrosshairPositions(ymin, ymax, p.GridInterval, p.GridYStyle);
  // Tested before the first line is written, so a tiny interval does not flood the sheet. The
  // product is taken in double, where it cannot wrap round. It counts crosses, each of which is
  // two lines.
  if (double(xs.size()) * double(ys.size()) > kMaxCrosshairsPerSheet)
    throw TessaroError(QStringLiteral("公里网间隔GridInterval太小：一幅图上将有%1个十字线，超过%2个")
                           .arg(double(xs.size()) * double(ys.size()), 0, 'f', 0)
                           .arg(kMaxCrosshairsPerSheet, 0, 'f', 0));
  for (double cx : xs)
    for (double cy : ys) {
      AddLine(code, cx, cy - a / 2, cx, cy + a / 2);
      AddLine(code, cx - a / 2, cy, cx + a / 2, cy);
    }
}

// The counterpart of DrawCornerLabel for a corner in degrees. Distances on paper become degree
// offsets at this corner, because the length of a degree of longitude changes with latitude.
void TtkBaseClass::DrawCornerLabelGeo(int corner, double lon, double lat) {
  const TFrameParameters& p = Job.Parameters;
  TCornerSizes sizes;
  sizes.bandX = LonOffset(lon, lat, BandWidth);
  sizes.bandY = LatOffset(lon, lat, BandWidth);
  CheckGeoRange(lon, lat);
  // Plane coordinates are not labelled on this path. The return stands after CheckGeoRange, so a
  // corner out of range is refused in this mode too.
  if (p.CornerLabelMode == TCornerLabelMode::PlaneXY) return;
  const bool dm = p.CornerLabelMode == TCornerLabelMode::DegreesMinutes;
  sizes.gapX = LonOffset(lon, lat, LabelGapX * p.ScaleFactor);
  sizes.gapY = LatOffset(lon, lat, LabelGapY * p.ScaleFactor);
  // The width is needed in degrees here, like the other sizes, so the measured metres pass through
  // LonOffset.
  if (CornerSecondFractions)
    sizes.width = [&](const QString& text) {
      return LonOffset(lon, lat, TextWidth(p.CornerFont, text, p.ScaleFactor));
    };
  const auto dms = [this](double angle) { return CornerSecondFractions ? DegToDmsLabel(angle) : DegToDmsText(angle); };
  for (const TCornerText& t :
       GeoCornerTexts(corner, lon, lat, dm ? DegToDmText(lon) : dms(lon), dm ? DegToDmText(lat) : dms(lat),
                      p.LatDegreePlacement == TLatDegreePlacement::CentredInBand, sizes))
    AddTextDirect(t.text, p.CornerFont, t.x, t.y, t.vertical, t.horizontal);
}

// The text starts at the inner longitude but hangs below the outer latitude; the unit column
// stands at the inner latitude, left of the outer longitude. Both are written without conversion.
void TtkBaseClass::DrawLowerLeftTextsGeo(double innerLon, double innerLat, double outerLon, double outerLat) {
  const TFrameParameters& p = Job.Parameters;
  const double f = p.ScaleFactor;
  if (!p.LowerLeftText.isEmpty())
    AddTextDirect(MarginalText(p.LowerLeftText), p.LowerLeftFont, innerLon,
                  outerLat - LatOffset(innerLon, innerLat, p.LowerLeftMargin * f), TVerticalAlignment::Top,
                  THorizontalAlignment::Left);
  // The horizontal offset of the left text is a latitude difference, as the frames have always had it.
  if (!p.LeftUnitText.isEmpty())
    WriteVerticalText(p.LeftUnitText, p.LeftUnitFont, outerLon - LatOffset(innerLon, innerLat, p.LeftUnitMargin * f),
                      innerLat, false);
}

// The longitude is used as given: no band width is taken off and no shift added, unlike in
// DrawLowerRightText.
void TtkBaseClass::DrawLowerRightTextGeo(double lon, double lat) {
  const TFrameParameters& p = Job.Parameters;
  if (p.LowerRightText.isEmpty()) return;
  AddTextDirect(MarginalText(p.LowerRightText), p.LowerRightFont, lon,
                lat - LatOffset(lon, lat, p.LowerRightMargin * p.ScaleFactor), TVerticalAlignment::Top,
                THorizontalAlignment::Right);
}

// Takes neither the band width nor the 20 m off the longitude, so the caller passes the final
// right edge of the text.
void TtkBaseClass::DrawUpperRightTextGeo(double lon, double lat) {
  const TFrameParameters& p = Job.Parameters;
  if (p.UpperRightText.isEmpty()) return;
  AddTextDirect(p.UpperRightText, p.UpperRightFont, lon, lat + LatOffset(lon, lat, p.UpperRightMargin * p.ScaleFactor),
                TVerticalAlignment::Bottom, THorizontalAlignment::Right);
}

// The text is centred on the middle of the frame here, whereas DrawScaleText lets it end there.
void TtkBaseClass::DrawScaleTextGeo(double lonLeft, double lonRight, double lat) {
  const TFrameParameters& p = Job.Parameters;
  AddTextDirect(ScaleTextFor(p.ScaleText, p.ScaleFactor), p.ScaleTextFont, (lonLeft + lonRight) / 2,
                lat - LatOffset(lonLeft, lat, p.ScaleTextMargin * p.ScaleFactor), TVerticalAlignment::Top,
                THorizontalAlignment::Centre);
}

// There is no lift on this path: each title stands at its own margin above lat, with the margin
// turned into degrees at the left end.
void TtkBaseClass::DrawTitlesGeo(double lonLeft, double lonRight, double lat) {
  const TFrameParameters& p = Job.Parameters;
  for (const TTitleLine& t : TitleLines(p))
    if (!t.text.isEmpty())
      AddTextDirect(ApplyFieldToken(t.text), t.font, (lonLeft + lonRight) / 2,
                    lat + LatOffset(lonLeft, lat, t.margin * p.ScaleFactor), TVerticalAlignment::Bottom,
                    THorizontalAlignment::Centre);
}

}  // namespace tessaro
