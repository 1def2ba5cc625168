/*
 * Turns an area of the map into frames and a page, by one of two routes. A shape item sets a mode,
 * SetClipMode puts a tracking tool on the map, and the tracked shape goes through ShapeTracked to
 * ClipArea; the select-objects item instead takes the selection of a layer chosen in a dialog.
 * Both routes collect a TFrameJob, write the frames through RunClipFrames and open the page with
 * ShowClipLayout. Those last two share the scratch geodatabase and mLastBaseName, so the frames of
 * an area must be written before its page is shown.
 */
#include "gui/utClipPrint.h"

#include <qgscoordinatetransform.h>
#include <qgsexception.h>
#include <qgsfeaturerequest.h>
#include <qgsfillsymbollayer.h>
#include <qgsmapcanvas.h>
#include <qgsproject.h>
#include <qgsrubberband.h>
#include <qgssymbol.h>
#include <qgsvectorlayer.h>

#include <QComboBox>
#include <QCursor>
#include <QMenu>
#include <cmath>

#include "app/utClipLayout.h"
#include "common/utError.h"
#include "common/utKgpub.h"
#include "common/utUserInterface.h"
#include "frames/utCreateTkByGridNo.h"
#include "frames/utFrameInput.h"
#include "frames/utFrameRun.h"
#include "frames/utMapnotk.h"
#include "frames/utSheetSource.h"
#include "frames/utcreateRectTK.h"
#include "gis/utGISPub.h"
#include "gis/utGeodatabase.h"
#include "gui/PasMain.h"
#include "gui/pasLayout.h"
#include "gui/pasSetSelectPrint.h"
#include "gui/pasdialogs.h"
#include "gui/utDesktopInterface.h"
#include "gui/utRadioGroup.h"
#include "gui/utTrackTools.h"

namespace tessaro {
namespace {

// Points put between the vertices of a clip area before it is transformed into its frames' system.
constexpr int kClipSidePoints = 21;

// Removes the outline and redraws the map when the action ends, also when it fails.
class TClipCleanup {
 public:
  // Holds references, so it must live in a scope that ends before the clip print and the canvas
  // do; ClipArea keeps it as a local.
  TClipCleanup(TClipPrint& clip, QgsMapCanvas& map) : mClip(clip), mMap(map) {}
  ~TClipCleanup() {
    mClip.RemoveClipOutline();
    mMap.refresh();
  }

 private:
  TClipPrint& mClip;
  QgsMapCanvas& mMap;
};

// The buffer distance typed for a point or line; 0 for a cancelled prompt or a text that is no number.
double AskBufferDistance() {
  const QString text = PromptText(QStringLiteral("输入缓冲区大小单位米"), QStringLiteral("输入缓冲区大小单位米："),
                                  QStringLiteral("10"));
  bool ok = false;
  const double distance = text.trimmed().toDouble(&ok);
  return ok && std::isfinite(distance) ? distance : 0;
}

// The null result for None is what SetClipMode takes as the order to stop tracking.
std::unique_ptr<TTrackTool> TrackToolOf(TClipMode mode, QgsMapCanvas* map) {
  switch (mode) {
    case TClipMode::PointBuffer:
      return std::make_unique<TTrackPointTool>(map);
    case TClipMode::LineBuffer:
      return std::make_unique<TTrackLineTool>(map);
    case TClipMode::Rectangle:
      return std::make_unique<TTrackRectangleTool>(map);
    case TClipMode::Circle:
      return std::make_unique<TTrackCircleTool>(map);
    case TClipMode::Polygon:
      return std::make_unique<TTrackPolygonTool>(map);
    default:
      return nullptr;
  }
}

//! A layer written by sheet index --grid: its sheets carry their kilometre numbers.
bool IsGridSheetLayer(const QgsVectorLayer& layer) {
  return layer.fields().lookupField(QStringLiteral("NAME")) >= 0 &&
         layer.fields().lookupField(QStringLiteral("KMNO")) >= 0;
}

//! The selected features of \a layer that \a request gives, as sheets of the kilometre grid, with the
//! features in the sheets' order; nothing when they are not sheets of a grid sheet layer or of \a tool's grid.
std::optional<TClipGridSheets> SelectedGridSheets(QgsVectorLayer& layer, const QgsFeatureRequest& request,
                                                  const std::optional<TToolSheetGrid>& tool,
                                                  std::vector<QgsFeature>& features) {
  const bool sheetLayer = IsGridSheetLayer(layer);
  if (!sheetLayer && !tool) return std::nullopt;
  const int basicField = layer.fields().lookupField(QStringLiteral("BASICNO"));
  // The neighbours are numbered as the layer names its sheets, where the grid can do so.
  bool basicNames = sheetLayer && basicField >= 0;
  std::vector<TSelectedSheetShape> shapes;
  QgsFeatureIterator it = layer.getFeatures(request);
  for (QgsFeature feature; it.nextFeature(feature);) {
    const QgsGeometry geometry = feature.geometry();
    const QgsRectangle box = geometry.boundingBox();
    TSelectedSheetShape shape;
    shape.Box = {box.xMinimum(), box.yMinimum(), box.xMaximum(), box.yMaximum()};
    // The tolerance is relative: a 250 m square has 62,500 m², so its area may differ from its
    // envelope's by 0.0625 m². Points, lines and envelopes without area are never rectangular.
    shape.Rectangular = geometry.type() == QgsWkbTypes::PolygonGeometry && box.area() > 0 &&
                        std::abs(geometry.area() - box.area()) <= 1e-6 * box.area();
    if (sheetLayer) {
      shape.Name = feature.attribute(QStringLiteral("NAME")).toString();
      const QString basic = basicField >= 0 ? feature.attribute(basicField).toString().trimmed() : QString();
      if (basic.isEmpty() || basic != shape.Name.trimmed()) basicNames = false;
    }
    // Shapes and features grow in step, so index i means the same sheet in both and, after
    // ClipGridSheets, in its Sheets too. When that returns nothing, features stays filled and must
    // not be taken as a sign of grid sheets.
    shapes.push_back(shape);
    features.push_back(feature);
  }
  return ClipGridSheets(shapes, sheetLayer, tool, basicNames ? TGridNumbering::Basic : TGridNumbering::Kilometre);
}

QgsGeometry GridSheetArea(const TGridSheet& sheet) {
  return QgsGeometry::fromRect(
      QgsRectangle(double(sheet.West), double(sheet.South), double(sheet.East()), double(sheet.North())));
}

}  // namespace

TClipPrint::TClipPrint(QgsMapCanvas* map, QgsProject* project, TClipFrameTool& frameTool, QWidget* frameParameters,
                       QObject* parent)
    : QObject(parent),
      mMap(map),
      mProject(project),
      mFrameTool(frameTool),
      mFrameParameters(frameParameters),
      mMenu(std::make_unique<QMenu>()) {
  mMenu->setObjectName(QStringLiteral("PopupMenu2"));
  // The table holds the addresses of the action members, so the loop below is what gives those
  // pointers their values. Select-objects carries the mode None, which marks it as a one-time
  // action and not a mode.
  const struct {
    QAction** action;
    const char* name;
    const char* caption;
    TClipMode mode;
  } items[] = {{&mipointbuffer, "mipointbuffer", "点缓冲", TClipMode::PointBuffer},
               {&milineBuffer, "milineBuffer", "线缓冲", TClipMode::LineBuffer},
               {&mirect, "mirect", "矩 形", TClipMode::Rectangle},
               {&micircle, "micircle", "园 形", TClipMode::Circle},
               {&mipolygon, "mipolygon", "多边形", TClipMode::Polygon},
               {&miselectobj, "miselectobj", "选择对象", TClipMode::None}};
  for (const auto& item : items) {
    if (item.action != &mipointbuffer) mMenu->addSeparator();
    *item.action = mMenu->addAction(QString::fromUtf8(item.caption));
    (*item.action)->setObjectName(QString::fromUtf8(item.name));
    // Copied into a local so that the lambda keeps its own value; the table is gone once the
    // constructor returns.
    const TClipMode mode = item.mode;
    if (mode == TClipMode::None)
      connect(*item.action, &QAction::triggered, this, [this] { RunGuarded([this] { miselectobjClick(); }); });
    else
      connect(*item.action, &QAction::triggered, this, [this, mode] { SetClipMode(mode); });
  }
  // A navigation tool taking the map ends the clip mode.
  connect(mMap, &QgsMapCanvas::mapToolSet, this, [this](QgsMapTool* tool, QgsMapTool*) {
    // The null test skips the canvas's notice that a tool was merely unset, which SetClipMode
    // itself causes when it swaps tools. The comparison with mTool skips the tool the clip print
    // has just set.
    if (mClipMode != TClipMode::None && tool && tool != mTool.get()) SetClipMode(TClipMode::None);
  });
}

TClipPrint::~TClipPrint() {
  // The canvas must let go of the tool while it still exists; the member is destroyed after this
  // body.
  if (mTool) mMap->unsetMapTool(mTool.get());
}

void TClipPrint::SetClipMode(TClipMode mode) {
  std::unique_ptr<TTrackTool> tool = TrackToolOf(mode, mMap);
  if (!tool) mode = TClipMode::None;
  // Picking the running mode again builds a fresh tool but emits no signal, because the mode stays
  // the same.
  const bool changed = mode != mClipMode;
  mClipMode = mode;
  // The old tool is kept alive to the end of the method, so the canvas can still be asked whether
  // it holds it and be made to release it. mTool is replaced before setMapTool, as the mapToolSet
  // handler compares against the new value.
  std::unique_ptr<TTrackTool> previous = std::move(mTool);
  mTool = std::move(tool);
  if (mTool) {
    if (QgsMapTool* current = mMap->mapTool()) mMap->unsetMapTool(current);
    connect(mTool.get(), &TTrackTool::shapeTracked, this,
            [this](const QgsGeometry& shape) { RunGuarded([this, shape] { ShapeTracked(shape); }); });
    mMap->setMapTool(mTool.get());
  } else if (previous && mMap->mapTool() == previous.get()) {
    mMap->unsetMapTool(previous.get());
  }
  if (changed) emit clipModeChanged(mClipMode);
}

void TClipPrint::ToolButton1Click() {
  mMenu->popup(QCursor::pos());
}

void TClipPrint::ShapeTracked(const QgsGeometry& shape) {
  QgsGeometry area;
  switch (mClipMode) {
    case TClipMode::PointBuffer:
    case TClipMode::LineBuffer: {
      // The prompt comes after the tracking, once per shape. Returning here leaves the mode and
      // its tool as they are, so the next shape can be tracked at once.
      const double distance = AskBufferDistance();
      if (distance == 0) return;
      area = BufferGeometry(shape, distance);
      break;
    }
    case TClipMode::Rectangle:
    case TClipMode::Circle:
    case TClipMode::Polygon:
      area = shape;
      break;
    default:
      return;
  }
  // Stops a buffer that came out empty before the map's extent is changed.
  if (IsEmptyGeometry(area)) return;
  ClipArea(area);
}

void TClipPrint::ClipArea(const QgsGeometry& area) {
  DrawClipOutline(area);
  mMap->setExtent(area.boundingBox());
  // Declared ahead of the steps that can throw, so the outline goes and the map is redrawn on
  // success and failure alike. The outline stays up while the modal layout window is open, because
  // that call returns before this scope ends.
  TClipCleanup cleanup(*this, *mMap);
  TFrameJob job = TakeFrameParameters();
  mMap->refresh();
  SpatialReference frames;
  // May change job and sets frames, so it has to run before CreateClipFrames reads both.
  const QgsGeometry framed = FramedClipArea(job, area, frames);
  CreateClipFrames(job, framed, frames);
  ShowClipLayout(framed);
}

void TClipPrint::miselectobjClick() {
  const TSelectedClip selected = SelectedClipArea();
  // An empty area is how SelectedClipArea reports a cancelled dialog or a layer without selection;
  // it ends the action without a message.
  if (IsEmptyGeometry(selected.area)) return;
  mMap->setExtent(selected.area.boundingBox());
  // A local guard that redraws the map on each way out below, including a thrown error.
  struct TRefresh {
    QgsMapCanvas* map;
    ~TRefresh() { map->refresh(); }
  } refresh{mMap};
  // Grid sheets take precedence over the print mode chosen in the dialog.
  if (selected.gridSheets) return PrintGridSheets(selected);
  TFrameJob job = TakeFrameParameters();
  mMap->refresh();
  if (selected.mode == TSelectPrintMode::StandardSheets) {
    // Called before the frames are made because it may set the central meridian in job, which
    // CreateClipSheetFrames then copies. The frames get the area in map coordinates, the page gets
    // the converted one.
    const QgsGeometry framed = SheetClipArea(job, selected.area);
    CreateClipSheetFrames(job, selected.area, selected.firstFeature, *selected.layer);
    ShowClipLayout(framed);
    return;
  }
  SpatialReference frames;
  const QgsGeometry framed = FramedClipArea(job, selected.area, frames);
  CreateClipFrames(job, framed, frames);
  ShowClipLayout(framed);
}

void TClipPrint::PrintGridSheets(const TSelectedClip& selected) {
  // The sheets are framed in their layer's own system, whatever system the map shows them in.
  const SpatialReference system = IdentifiedSpatialReference(selected.layer->crs());
  if (!system) throw TessaroError(QStringLiteral("没有定义坐标系统"));
  // One job serves all sheets; CreateClipGridFrames takes it by value, so the scale it sets does
  // not carry over to the next sheet.
  const TFrameJob job = TakeFrameParameters(system);
  mMap->refresh();
  const TClipGridSheets& grid = *selected.gridSheets;
  // Each sheet is framed and its page shown before the next begins, since the next run replaces
  // mLastBaseName. Closing a layout window therefore leads on to the following sheet, and an error
  // leaves the remaining ones unframed.
  for (size_t i = 0; i < grid.Sheets.size(); ++i) {
    const TGridSheet& sheet = grid.Sheets[i];
    CreateClipGridFrames(job, sheet, grid.Numbering, system,
                         i < selected.gridFeatures.size() ? &selected.gridFeatures[i] : nullptr);
    ShowClipLayout(GridSheetArea(sheet), sheet.Denominator);
  }
}

TSelectedClip TClipPrint::SelectedClipArea() {
  long long selectedCount = 0;
  // Counted over all vector layers before the dialog opens, so that the user is not asked to
  // choose when nothing is selected.
  for (QgsMapLayer* layer : mProject->mapLayers())
    if (auto* vector = qobject_cast<QgsVectorLayer*>(layer)) selectedCount += vector->selectedFeatureCount();
  if (selectedCount == 0) throw TessaroError(QStringLiteral("没有选择对象"));

  TFrmSelectPrint dialog(mFrameParameters);
  QStringList names;
  SelectedLayerNames(*mProject, names);
  dialog.SetLayerNames(names);
  if (dialog.exec() != QDialog::Accepted) return {};

  TSelectedClip selected;
  selected.layer = qobject_cast<QgsVectorLayer*>(FindLayerByName(*mProject, dialog.cbLayer->currentText()));
  // The layer is found again by its name, and the selection of that one layer is what counts from
  // here on.
  if (!selected.layer || selected.layer->selectedFeatureCount() == 0) return {};
  selected.mode = dialog.RadioGroup1->itemIndex() == 1 ? TSelectPrintMode::StandardSheets : TSelectPrintMode::Rectangle;
  QgsFeatureRequest request;
  // The request fixes the feature ids and is used twice: for the clip area and for the grid
  // sheets.
  request.setFilterFids(selected.layer->selectedFeatureIds());
  TClipSelection selection = SelectClipArea(*selected.layer, request, dialog.BufferDistance());
  selected.area = selection.area;
  // The frames are drawn in the map's coordinates; a layer the map shows reprojected is brought there.
  const QgsCoordinateReferenceSystem mapCrs = mMap->mapSettings().destinationCrs();
  // Transforms just when both systems are valid and differ; otherwise the coordinates are used as
  // they stand.
  if (!IsEmptyGeometry(selected.area) && mapCrs.isValid() && selected.layer->crs().isValid() &&
      selected.layer->crs() != mapCrs) {
    const QgsCoordinateTransform toMap(selected.layer->crs(), mapCrs, mProject->transformContext());
    try {
      selected.area.transform(toMap);
    } catch (const QgsCsException& error) {
      throw TessaroError(QStringLiteral("选择对象不能转换到地图的坐标系统: %1").arg(error.what()));
    }
  }
  selected.firstFeature = selection.first;
  // Reads the features afresh in the layer's own coordinates, not the area transformed above:
  // reprojected sheets would no longer match the grid's whole-metre edges.
  selected.gridSheets = SelectedGridSheets(*selected.layer, request, mFrameTool.SheetGrid(), selected.gridFeatures);
  return selected;
}

void TClipPrint::DrawClipOutline(const QgsGeometry& area) {
  std::unique_ptr<QgsSymbol> fill = MakeSimpleSymbol(3, 255, 0, 1);
  if (auto* layer = dynamic_cast<QgsSimpleFillSymbolLayer*>(fill->symbolLayer(0))) {
    layer->setStrokeColor(QColor(255, 0, 0));
    layer->setStrokeStyle(Qt::DashDotLine);
    layer->setStrokeWidth(1);
    layer->setStrokeWidthUnit(QgsUnitTypes::RenderPoints);
  }
  // Assigning a new rubber band destroys an earlier one, so at most one outline is on the map.
  mOutline = std::make_unique<QgsRubberBand>(mMap, QgsWkbTypes::PolygonGeometry);
  // The rubber band takes ownership of the symbol, hence release().
  mOutline->setSymbol(fill.release());
  mOutline->setToGeometry(area);
}

void TClipPrint::RemoveClipOutline() {
  mOutline.reset();
}

SpatialReference TClipPrint::MapSpatialReference() const {
  const QgsCoordinateReferenceSystem crs = mMap->mapSettings().destinationCrs();
  // An empty reference stands for a map without a valid system; callers test for it before they
  // dereference.
  return crs.isValid() ? IdentifiedSpatialReference(crs) : SpatialReference();
}

TFrameJob TClipPrint::TakeFrameParameters(const SpatialReference& system) {
  // The system is applied first because the job collected next takes its coordinate settings from
  // the tool.
  mFrameTool.ApplyMapCoordSys(system ? system : MapSpatialReference());
  TFrameJob job = mFrameTool.CollectFrameParameters();
  // The page is laid out at its own scale; a frame at the tool's scale would state a wrong one and be
  // drawn with texts and bands of the wrong size.
  job.Parameters.ScaleFactor = kClipLayoutScale / 10000;
  return job;
}

QString TClipPrint::ScratchPath() {
  return UserDataFolder() + QStringLiteral("temp.gdb");
}

QgsGeometry TClipPrint::FramedClipArea(TFrameJob& job, const QgsGeometry& area, SpatialReference& frames) const {
  // frames is an output: it holds the map's system when the area is returned unchanged, and the
  // target of the transformation otherwise. It may be empty in the first case, and
  // CreateClipFrames then falls back to the map's system.
  frames = MapSpatialReference();
  if (!frames || !InputNeedsTransform(*frames, true)) return area;
  // Rectangle frames are plane: a geographic map, or one in a system of none of the program's, is
  // framed in the Gauss-Krüger zone of the area's centre, in the datum the map's system gave the job.
  job.Parameters.GeographicOutput = false;
  // The zone is worked out after GeographicOutput is cleared and before the transform is built, as
  // both calls take the job as it stands at that moment.
  job.Projection.CentralMeridian = DataZoneMeridian(*frames, area.boundingBox(), job);
  const std::unique_ptr<TInputTransform> transform = FrameInputTransform(frames, job, true);
  frames = transform->Target();
  // The sides of an area in degrees curve in the plane: densified, its envelope holds them.
  return transform->Geometry(area.densifyByCount(kClipSidePoints));
}

QgsGeometry TClipPrint::SheetClipArea(TFrameJob& job, const QgsGeometry& area) const {
  const SpatialReference map = MapSpatialReference();
  // With geographic output the area also stays in map coordinates, and job is left untouched.
  if (!map || IsProgramSystem(*map) || job.Parameters.GeographicOutput) return area;
  // The sheet frame transforms the area itself (TMapnotk); the page is laid out in the same system.
  job.Projection.CentralMeridian = DataZoneMeridian(*map, area.boundingBox(), job);
  return TInputTransform(*map, FrameSystemOf(job, false)).Geometry(area);
}

void TClipPrint::CreateClipFrames(const TFrameJob& job, const QgsGeometry& area, const SpatialReference& frames) {
  const SpatialReference reference = frames ? frames : MapSpatialReference();
  // The lambda refers to locals and parameters of this method, so the run has to finish inside
  // RunClipFrames. StoreGenerator puts the generator into the caller's pointer and returns it by
  // its own type for the settings that follow.
  RunClipFrames(job, [&](const QString& path, std::unique_ptr<TtkBaseClass>& generator) {
    // The frame is drawn around the envelope, so a circle or polygon gets the rectangle that
    // encloses it.
    TcreateRectTK& run = StoreGenerator<TcreateRectTK>(generator, job, path, reference, area.boundingBox());
    run.FrameClipRect();
  });
}

void TClipPrint::CreateClipSheetFrames(TFrameJob job, const QgsGeometry& area,
                                       const std::optional<QgsFeature>& firstFeature, QgsVectorLayer& layer) {
  // job is a copy, so turning the diagram on here does not reach the caller's job.
  job.Parameters.DiagramOn = true;
  const SpatialReference reference = MapSpatialReference();
  // The layer's class: its whole data source, whatever the map layer filters.
  const auto nameClass = std::make_shared<QgsVectorLayer>(layer.source(), layer.name(), layer.providerType());
  RunClipFrames(job, [&](const QString& path, std::unique_ptr<TtkBaseClass>& generator) {
    TMapnotk& run = StoreGenerator<TMapnotk>(generator, job, path, reference, area);
    run.TitleFeature = firstFeature;
    run.NameClass = nameClass;
    run.Run();
  });
}

void TClipPrint::CreateClipGridFrames(TFrameJob job, const TGridSheet& sheet, TGridNumbering numbering,
                                      const SpatialReference& system, const QgsFeature* feature) {
  job.Parameters.DiagramOn = true;
  // Overrides the page scale set by TakeFrameParameters: a 1:500 sheet gives 0.05 and a 1:2000
  // sheet 0.2. The divisor must stay a floating-point number, since integer division would give 0
  // for both.
  job.Parameters.ScaleFactor = sheet.Denominator / 10000.0;
  RunClipFrames(job, [&](const QString& path, std::unique_ptr<TtkBaseClass>& generator) {
    TCreateTkByGridNo& run = StoreGenerator<TCreateTkByGridNo>(generator, job, sheet, numbering, system, path);
    // The feature has to be assigned before Run. Without one the generator keeps its own default.
    if (feature) run.CurrentFeature = *feature;
    run.Run();
  });
}

void TClipPrint::RunClipFrames(const TFrameJob& job, const TGeneratorStart& start) {
  TFrameRunRequest request;
  request.output = ScratchPath();
  request.job = job;
  request.work = GeneratorWork(start);
  const TFrameRunResult result = RunFrameRequest(request);
  // Failure is tested before cancellation, so a run that reports both is described by its failure.
  // Both throw before mLastBaseName is touched, which therefore keeps the name from the last
  // successful run.
  if (result.Failed())
    throw TessaroError(result.FailureMessage() + QLatin1Char('\n') +
                       FrameRunFailureNote(request.output, result.completed));
  if (result.cancelled) throw TessaroError(FrameRunCancelNote(request.output, result));
  // The last dataset of the run names the classes that ShowClipLayout reads.
  mLastBaseName = result.datasets.back().base;
}

void TClipPrint::ShowClipLayout(const QgsGeometry& area, double scale) {
  TFrmLayout window;
  // Opens the scratch geodatabase anew and picks the frames by mLastBaseName, so a successful
  // RunClipFrames must come first. A scale other than the one the frames were made at would not
  // fit their texts and bands.
  window.SetPage(BuildClipLayout(area, mProject, OpenWorkspace(ScratchPath()), mLastBaseName, LineLyrPath(), scale));
  // Emitted before exec(), which blocks until the window is closed. The window is a local, so
  // receivers must not keep the pointer.
  emit layoutWindowShown(&window);
  window.exec();
}

void ConnectClipPrint(TFrmMain& main, TClipPrint& clip) {
  QObject::connect(&main, &TFrmMain::clipPrintRequested, &clip, &TClipPrint::ToolButton1Click);
  // Triggering the action, instead of calling miselectobjClick directly, sends the request through
  // the same RunGuarded call as the menu item. The action must already exist here, which the
  // constructor of TClipPrint sees to.
  QObject::connect(&main, &TFrmMain::selectObjectsPrintRequested, clip.miselectobj, &QAction::trigger);
  // Each side sets the other only when the mode differs, so a change goes round once.
  QObject::connect(&clip, &TClipPrint::clipModeChanged, &main, &TFrmMain::setClipMode);
  QObject::connect(&main, &TFrmMain::clipModeChanged, &clip, [&clip](TClipMode mode) {
    if (mode != clip.clipMode()) clip.SetClipMode(mode);
  });
}

}  // namespace tessaro
