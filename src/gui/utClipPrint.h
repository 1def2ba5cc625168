// Clip print on the main map: the clip-print menu and its modes, the tracking of the area, the outline
// on the map, the frames of the area in the scratch geodatabase and the framed 1:10000 page in the layout
// window. The select-objects path frames the selection of one layer, as a rectangle or as standard sheets;
// selected sheets of the kilometre grid get their grid frames and pages at their own scale.
#pragma once

#include <qgsfeature.h>
#include <qgsgeometry.h>

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "app/utClipLayout.h"
#include "frames/utFrameParameters.h"
#include "frames/utFrameRun.h"
#include "gis/utSpatialReference.h"
#include "gui/utClipGridSheets.h"
#include "gui/utClipMode.h"

class QMenu;
class QAction;
class QgsMapCanvas;
class QgsProject;
class QgsRubberBand;
class QgsVectorLayer;

namespace tessaro {

class TFrmMain;
class TTrackTool;

//! What clip print takes from the frame-tool dialog: its coordinate settings follow the map, then its
//! values and those of the frame-parameters dialog become the frame parameters of the run.
class TClipFrameTool {
 public:
  virtual ~TClipFrameTool() = default;
  //! Fails with "没有定义坐标系统" without a spatial reference.
  virtual void ApplyMapCoordSys(const SpatialReference& spatialReference) = 0;
  //! The frame job of the current values of both dialogs.
  virtual TFrameJob CollectFrameParameters() = 0;
  //! The plane grid of the tool's 分幅 and scale; nothing for the national sheets or another scale.
  virtual std::optional<TToolSheetGrid> SheetGrid() const { return std::nullopt; }
};

//! The print mode chosen in the select-print dialog.
enum class TSelectPrintMode { Rectangle = 0, StandardSheets = 1 };

//! The area of the select-objects path and what the standard-sheet frames need beside it.
struct TSelectedClip {
  QgsGeometry area;
  TSelectPrintMode mode = TSelectPrintMode::Rectangle;
  QgsVectorLayer* layer = nullptr;  //!< the chosen layer of the map
  std::optional<QgsFeature> firstFeature;
  //! The selection as sheets of the kilometre grid, framed one by one in the layer's system.
  std::optional<TClipGridSheets> gridSheets;
  std::vector<QgsFeature> gridFeatures;  //!< the feature of each sheet, for the field tokens of the titles
};

class TClipPrint : public QObject {
  Q_OBJECT
 public:
  //! Clip print on \a map showing \a project; \a frameTool gives the frame parameters, \a frameParameters
  //! is the window that "打印参数" of the select-print dialog shows (may be nullptr).
  TClipPrint(QgsMapCanvas* map, QgsProject* project, TClipFrameTool& frameTool, QWidget* frameParameters = nullptr,
             QObject* parent = nullptr);
  ~TClipPrint() override;

  //! The six items with separators between them; each shape item sets its mode.
  QMenu* PopupMenu2() const { return mMenu.get(); }
  QAction* mipointbuffer;
  QAction* milineBuffer;
  QAction* mirect;
  QAction* micircle;
  QAction* mipolygon;
  QAction* miselectobj;

  TClipMode clipMode() const { return mClipMode; }
  //! A shape mode clears the map's current tool and tracks that shape on every press from then on;
  //! TClipMode::None stops. Another map tool taking over the map also stops the mode.
  void SetClipMode(TClipMode mode);

  //! Pops up PopupMenu2 at the mouse cursor.
  void ToolButton1Click();

  //! The select-objects clip print (also "布局预览"). Fails with "没有选择对象" when nothing is selected.
  void miselectobjClick();
  //! Asks the select-print dialog; no area when it is cancelled or names no layer.
  TSelectedClip SelectedClipArea();

  //! Frames a tracked \a area and shows its page: steps after the tracking of the mouse path.
  void ClipArea(const QgsGeometry& area);

  //! The area on the map in red: hollow fill, dash-dot outline of width 1, until RemoveClipOutline.
  void DrawClipOutline(const QgsGeometry& area);
  void RemoveClipOutline();
  bool hasClipOutline() const { return mOutline != nullptr; }

  //! The rectangle frame of \a area's envelope in the scratch geodatabase, in the system \a frames
  //! (nothing: the map's).
  void CreateClipFrames(const TFrameJob& job, const QgsGeometry& area, const SpatialReference& frames = nullptr);
  //! \a area (map coordinates) in the system of its rectangle frame, \a frames: the map's own system
  //! when it is a plane one of the program's; otherwise the Gauss-Krüger zone of the area's centre in
  //! the job's datum, which \a job is set to.
  QgsGeometry FramedClipArea(TFrameJob& job, const QgsGeometry& area, SpatialReference& frames) const;
  //! \a area (map coordinates) in the system its standard-sheet frame is drawn in: as it is on a map
  //! of the program's systems, else in the Gauss-Krüger zone of its centre, which \a job is set to.
  QgsGeometry SheetClipArea(TFrameJob& job, const QgsGeometry& area) const;
  //! The standard-sheet frame of \a area with the adjoining-sheet diagram, titled by \a firstFeature, its
  //! neighbours named from \a layer's class.
  void CreateClipSheetFrames(TFrameJob job, const QgsGeometry& area, const std::optional<QgsFeature>& firstFeature,
                             QgsVectorLayer& layer);
  //! The grid frame of \a sheet in its plane system \a system, its neighbours numbered in \a numbering,
  //! at the sheet's scale; \a feature (may be nullptr) fills the field tokens of the titles.
  void CreateClipGridFrames(TFrameJob job, const TGridSheet& sheet, TGridNumbering numbering,
                            const SpatialReference& system, const QgsFeature* feature = nullptr);
  //! Builds the page of \a area at 1:\a scale in a new layout window and shows it modally.
  void ShowClipLayout(const QgsGeometry& area, double scale = kClipLayoutScale);

  //! "temp.gdb" of the user data folder.
  static QString ScratchPath();
  //! The base name of the classes of the last frames made.
  const QString& lastBaseName() const { return mLastBaseName; }

 signals:
  void clipModeChanged(TClipMode mode);
  //! A layout window is about to be shown modally (the tests look at it here).
  void layoutWindowShown(QWidget* window);

 private:
  void ShapeTracked(const QgsGeometry& shape);
  //! Frames into the scratch geodatabase through the frame run: added to it only when the frame was
  //! written completely and read back; TessaroError with what failed or was cancelled otherwise.
  void RunClipFrames(const TFrameJob& job, const TGeneratorStart& start);
  //! The map's coordinate system as a spatial reference; nothing when it has none.
  SpatialReference MapSpatialReference() const;
  //! Applies \a system (nothing: the map's coordinate system) to the frame tool and collects the frame
  //! job, at the scale the page is laid out at whatever scale the tool holds.
  TFrameJob TakeFrameParameters(const SpatialReference& system = nullptr);
  //! Frames each sheet of \a selected's grid and shows its page.
  void PrintGridSheets(const TSelectedClip& selected);

  QgsMapCanvas* mMap;
  QgsProject* mProject;
  TClipFrameTool& mFrameTool;
  QWidget* mFrameParameters;
  std::unique_ptr<QMenu> mMenu;
  TClipMode mClipMode = TClipMode::None;
  //! The tracking tool of the mode, set on the map while the mode lasts.
  std::unique_ptr<TTrackTool> mTool;
  //! The outline of the running action.
  std::unique_ptr<QgsRubberBand> mOutline;
  QString mLastBaseName;
};

//! Lets \a main drive \a clip: "切割打印" pops up PopupMenu2, "布局预览" runs the select-objects clip print,
//! and the main window's clipMode and the clip print's mode stay one (a navigation button ends both).
void ConnectClipPrint(TFrmMain& main, TClipPrint& clip);

}  // namespace tessaro
