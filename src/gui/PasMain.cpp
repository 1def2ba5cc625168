/*
 * Builds the main window in code and turns its toolbar, scale box and menu into operations on one
 * map canvas. Layers live in the global QgsProject; the layer list shows its layer tree, and a
 * bridge carries that tree to the canvas. Navigation tools go through SetTool, which ends the clip
 * mode and replaces the single tool the window owns. Clip printing is only announced by signals,
 * and the two dialogs are run if they have been attached. The first show clears the scratch
 * geodatabase, and closing saves the window states.
 */
#include "gui/PasMain.h"

#include <gdal.h>
#include <qgslayertree.h>
#include <qgslayertreemapcanvasbridge.h>
#include <qgslayertreemodel.h>
#include <qgslayertreeview.h>
#include <qgsmapcanvas.h>
#include <qgsmaptoolpan.h>
#include <qgsmaptoolzoom.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>

#include <QActionGroup>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/utError.h"
#include "common/utKgpub.h"
#include "common/utUserInterface.h"
#include "gis/utGISRuntime.h"
#include "gui/utDesktopInterface.h"
#include "gui/utKdFormState.h"
#include "gui/utMapTools.h"
#include "gui/utScaleBox.h"

namespace tessaro {

namespace {

// Pixel widths of the status panels. Entry 1 also sizes the scale box, which stands in for that
// panel's hidden label.
constexpr int kPanelWidths[5] = {50, 100, 200, 65, 50};

//! The folder a path inside a ".gdb" folder belongs to, or the path itself.
QString GeodatabaseFolderOf(const QString& path) {
  QFileInfo info(path);
  // Walks up from the path, starting with the path itself when it is a folder.
  // "D:/x.gdb/a1.gdbtable" starts at "D:/x.gdb" and returns it; a GeoPackage outside such a folder
  // reaches the root and comes back unchanged.
  for (QDir dir = info.isDir() ? QDir(path) : info.dir(); !dir.isRoot(); dir.cdUp())
    if (dir.dirName().endsWith(QLatin1String(".gdb"), Qt::CaseInsensitive)) return dir.absolutePath();
  return path;
}

//! The vector layer names of a GeoPackage or file geodatabase.
QStringList VectorLayerNames(const QString& path) {
  QStringList names;
  GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!ds) RaiseRuntimeError(QStringLiteral("无法打开数据%1：").arg(path));
  for (int i = 0; i < GDALDatasetGetLayerCount(ds); ++i)
    names << QString::fromUtf8(OGR_L_GetName(GDALDatasetGetLayer(ds, i)));
  // The names were copied into QStrings above, because GDAL's own strings belong to the layers and
  // do not outlive the dataset.
  GDALClose(ds);
  return names;
}

}  // namespace

TFrmMain::TFrmMain(QWidget* parent) : QMainWindow(parent), mSettingsPath(SettingsFilePath()) {
  setObjectName(QStringLiteral("TFrmMain"));
  setWindowTitle(QStringLiteral("Tessaro V") + ProgramVersion(ProgramFilePath()));
  QFont song(QStringLiteral("宋体"));
  song.setPixelSize(12);
  setFont(song);

  RzSizer = new QSplitter(Qt::Horizontal, this);
  RzSizer->setObjectName(QStringLiteral("RzSizer"));
  RzSizer->setHandleWidth(7);
  RzSizer->setOpaqueResize(true);
  RzSizeLeft = new QWidget(RzSizer);
  RzSizeLeft->setObjectName(QStringLiteral("RzSizeLeft"));
  TOCControl1 = new QgsLayerTreeView(RzSizeLeft);
  TOCControl1->setObjectName(QStringLiteral("TOCControl1"));
  auto* leftLayout = new QVBoxLayout(RzSizeLeft);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addWidget(TOCControl1);
  MapControl1 = new QgsMapCanvas(RzSizer);
  MapControl1->setObjectName(QStringLiteral("MapControl1"));
  MapControl1->setCanvasColor(Qt::white);
  RzSizer->addWidget(RzSizeLeft);
  RzSizer->addWidget(MapControl1);
  // Only the map has a stretch factor, so widening the window enlarges the map and leaves the
  // layer list at its width.
  RzSizer->setStretchFactor(1, 1);
  RzSizer->setSizes({171, 800});
  setCentralWidget(RzSizer);

  ToolBar1 = addToolBar(QStringLiteral("工具"));
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  ToolBar1->setMovable(false);
  ToolBar1->setIconSize(QSize(16, 16));
  // Exclusive, so checking one tool button releases the one before it. SetTool relies on this and
  // only ever checks the new button.
  mToolGroup = new QActionGroup(this);
  mToolGroup->setExclusive(true);
  btnopen = AddButton("btnopen", "打开MXD", "", QStyle::SP_DialogOpenButton, &TFrmMain::btnopenClick);
  btnadddata = AddButton("btnadddata", "增加", "增加数据", QStyle::SP_FileDialogNewFolder, &TFrmMain::btnadddataClick);
  btnselect = AddButton("btnselect", "选择", "选择|选择对象", QStyle::SP_ArrowUp, &TFrmMain::btnselectClick);
  btnzoomin =
      AddButton("btnzoomin", "放大", "放大|放大目标，可以拉框放大", QStyle::SP_ArrowForward, &TFrmMain::btnzoominClick);
  btnzoomout =
      AddButton("btnzoomout", "缩小", "缩小|缩小目标，可以拉框缩小", QStyle::SP_ArrowBack, &TFrmMain::btnzoomoutClick);
  btnpan = AddButton("btnpan", "漫游", "漫游|漫游", QStyle::SP_BrowserReload, &TFrmMain::btnpanClick);
  btninfo =
      AddButton("btninfo", "信息查询", "信息查询|信息查询", QStyle::SP_MessageBoxInformation, &TFrmMain::btninfoClick);
  ToolBar1->addSeparator();
  btnprew =
      AddButton("btnprew", "前一视图", "前一视图|前一视图", QStyle::SP_MediaSeekBackward, &TFrmMain::btnprewClick);
  btnnext = AddButton("btnnext", "后一视图", "后一视图|后一视图", QStyle::SP_MediaSeekForward, &TFrmMain::btnnextClick);
  btnFull = AddButton("btnFull", "全图", "查看全图|查看全图", QStyle::SP_DesktopIcon, &TFrmMain::btnFullClick);
  ToolBar1->addSeparator();
  btnpreview = AddButton("btnpreview", "布局预览", "", QStyle::SP_FileDialogContentsView, &TFrmMain::miselectobjClick);
  ToolBar1->addSeparator();
  btnparamset =
      AddButton("btnparamset", "参数设置", "", QStyle::SP_FileDialogDetailedView, &TFrmMain::btnparamsetClick);
  ToolBar1->addSeparator();
  ToolButton1 = AddButton("ToolButton1", "切割打印", "", QStyle::SP_DialogSaveButton, &TFrmMain::ToolButton1Click);
  ToolButton4 = AddButton("ToolButton4", "生成图框", "", QStyle::SP_FileDialogListView, &TFrmMain::ToolButton4Click);
  // Just the buttons that install a map tool are checkable. The others act once and must stay out
  // of the group, or a click on them would release the button of the tool still in use.
  for (QAction* tool : {btnselect, btnzoomin, btnzoomout, btnpan, btninfo}) {
    tool->setCheckable(true);
    mToolGroup->addAction(tool);
  }

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  setStatusBar(StatusBar1);
  edtscale = new QLineEdit(StatusBar1);
  edtscale->setObjectName(QStringLiteral("edtscale"));
  // Widgets line up in the order they are added, so the scale box has to be inserted during the
  // pass for panel 1 to land between panels 0 and 2.
  for (int i = 0; i < 5; ++i) {
    StatusPanels[i] = new QLabel(StatusBar1);
    StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    StatusPanels[i]->setFixedWidth(kPanelWidths[i]);
    if (i == 1) {
      // The scale box covers panel 1.
      edtscale->setFixedWidth(kPanelWidths[1]);
      StatusBar1->addWidget(edtscale);
      StatusPanels[i]->hide();
      continue;
    }
    if (i == 2) StatusPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Raised);
    StatusBar1->addWidget(StatusPanels[i]);
  }
  StatusTip = new QLabel(StatusBar1);
  StatusTip->setObjectName(QStringLiteral("StatusTip"));
  // The stretch of 1 gives the tip label the width that the fixed panels leave over.
  StatusBar1->addWidget(StatusTip, 1);
  StatusPanels[0]->setText(QStringLiteral("比例尺:"));
  // Menu choices arrive as a number in N15001Click, while typed scales are parsed in
  // edtscaleEnter; both end in zoomScale on the canvas.
  PopupMenu1 = CreateScaleMenu(this, [this](int scale) { N15001Click(scale); });
  new TScaleKeyFilter(edtscale, PopupMenu1, [this]() { edtscaleEnter(); });

  mIdentifyResults = new TIdentifyResults(this);
  connect(MapControl1, &QgsMapCanvas::xyCoordinates, this, &TFrmMain::MapControl1MouseMove);

  // The layer list follows the project's layer tree and the map follows the list.
  auto* model = new QgsLayerTreeModel(QgsProject::instance()->layerTreeRoot(), this);
  model->setFlag(QgsLayerTreeModel::AllowNodeReorder);
  model->setFlag(QgsLayerTreeModel::AllowNodeChangeVisibility);
  model->setFlag(QgsLayerTreeModel::ShowLegendAsTree);
  TOCControl1->setModel(model);
  // List and bridge are given the same layer tree root, so reordering or hiding a layer in the
  // list also changes what the canvas draws.
  mBridge = std::make_unique<QgsLayerTreeMapCanvasBridge>(QgsProject::instance()->layerTreeRoot(), MapControl1);
  resize(1000, 700);
}

TFrmMain::~TFrmMain() {
  // The members are destroyed before the base class deletes the canvas. Without this call the
  // canvas would still point to a tool that mTool has already deleted.
  MapControl1->unsetMapTool(mTool.get());
}

QAction* TFrmMain::AddButton(const QString& name, const QString& caption, const QString& hint,
                             QStyle::StandardPixmap icon, void (TFrmMain::*handler)()) {
  QAction* action = ToolBar1->addAction(style()->standardIcon(icon), caption);
  action->setObjectName(name);
  if (!hint.isEmpty()) {
    // A hint may hold two texts split by a bar: "放大|放大目标，可以拉框放大" gives the tool tip "放大" and the
    // rest as status tip. Without a bar the whole hint serves as both.
    const int bar = hint.indexOf('|');
    action->setToolTip(bar < 0 ? hint : hint.left(bar));
    action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
  }
  // The member pointer is captured by value, since the connection outlives this call. Clicks pass
  // through RunGuarded, whereas code that calls a handler directly gets its exceptions itself.
  connect(action, &QAction::triggered, this, [this, handler]() { RunGuarded([&]() { (this->*handler)(); }); });
  if (auto* button = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(action))) {
    button->setObjectName(name + QStringLiteral("Button"));
    button->setMinimumSize(55, 35);
    button->setAutoRaise(true);
  }
  return action;
}

void TFrmMain::AttachDialogs(QDialog* frameParameters, QDialog* frameTool) {
  mFrameParameters = frameParameters;
  mFrameTool = frameTool;
}

void TFrmMain::setClipMode(TClipMode mode) {
  // Setting the current mode again emits nothing, so the navigation handlers can reset to None
  // without asking which mode is on.
  if (mode == mClipMode) return;
  mClipMode = mode;
  emit clipModeChanged(mode);
}

void TFrmMain::SetTool(std::unique_ptr<QgsMapTool> tool, QAction* button) {
  // The order matters. Listeners hear of the ended clip mode before the tool changes, and the
  // canvas lets go of the old tool before the assignment deletes it. The canvas only borrows the
  // new tool, which stays owned by mTool.
  setClipMode(TClipMode::None);
  MapControl1->unsetMapTool(mTool.get());
  mTool = std::move(tool);
  MapControl1->setMapTool(mTool.get());
  button->setChecked(true);
}

void TFrmMain::btnopenClick() {
  QFileDialog dialog(this, QStringLiteral("打开"));
  dialog.setObjectName(QStringLiteral("Dialog1"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QStringLiteral("qgz"));
  dialog.setNameFilters({QStringLiteral("QGIS 工程 (*.qgz *.qgs)"), QStringLiteral("MXD 文档 (*.mxd)")});
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  OpenMapDocument(dialog.selectedFiles().first());
}

void TFrmMain::OpenMapDocument(const QString& path) {
  // Tested before existence, so a path ending in ".mxd" gets the advice on converting it even when
  // no such file is there.
  if (path.endsWith(QLatin1String(".mxd"), Qt::CaseInsensitive))
    throw TessaroError(QStringLiteral("不能读取MXD文档%1：本程序打开QGIS工程(.qgz, .qgs)，"
                                      "请先把文档的图层另存为QGIS工程")
                           .arg(path));
  if (!QFileInfo(path).isFile()) throw TessaroError(QStringLiteral("文件%1不存在").arg(path));
  QgsProject* project = QgsProject::instance();
  if (!project->read(path)) throw TessaroError(QStringLiteral("无法打开工程%1：%2").arg(path, project->error()));
  // The bridge normally passes layers on with a delay. Pushing them now, and setting the
  // coordinate system next, lets the full extent be computed from the new layers in the project's
  // system.
  mBridge->setCanvasLayers();
  MapControl1->setDestinationCrs(project->crs());
  MapControl1->zoomToFullExtent();
  MapControl1->refresh();
}

void TFrmMain::btnadddataClick() {
  const QString path = QFileDialog::getOpenFileName(
      this, QStringLiteral("增加数据"), QString(),
      QStringLiteral("矢量数据 (*.shp *.gpkg *.gdbtable gdb);;Shapefile (*.shp);;GeoPackage (*.gpkg);;"
                     "文件地理数据库 (.gdb 目录中的任一文件) (*.gdbtable gdb)"));
  if (!path.isEmpty()) AddDataFile(path);
}

void TFrmMain::AddDataFile(const QString& path) {
  setClipMode(TClipMode::None);
  // The dialog picks files, not folders, so a file chosen inside a ".gdb" folder is traded for the
  // folder here.
  const QString source = GeodatabaseFolderOf(path);
  QList<QgsMapLayer*> layers;
  const auto addLayer = [&](const QString& uri, const QString& name) {
    auto layer = std::make_unique<QgsVectorLayer>(uri, name, QStringLiteral("ogr"));
    // A layer that fails to open throws before addMapLayers is reached, so the project never
    // receives part of a file's layers.
    if (!layer->isValid()) throw TessaroError(QStringLiteral("无法打开数据%1").arg(uri));
    layers << layer.release();
  };
  if (source.endsWith(QLatin1String(".shp"), Qt::CaseInsensitive)) {
    addLayer(source, QFileInfo(source).completeBaseName());
  } else {
    const QStringList names = VectorLayerNames(source);
    if (names.isEmpty()) throw TessaroError(QStringLiteral("%1中没有矢量图层").arg(source));
    // The suffix selects one table of the container for the ogr provider, as in
    // "D:/x.gdb|layername=roads".
    for (const QString& name : names) addLayer(source + QStringLiteral("|layername=") + name, name);
  }
  // Must be read before the layers are added. Only an empty project takes its coordinate system
  // and view from the new data; otherwise the user's current view is kept.
  const bool firstLayers = QgsProject::instance()->mapLayers().isEmpty();
  QgsProject::instance()->addMapLayers(layers);
  mBridge->setCanvasLayers();
  if (firstLayers) {
    MapControl1->setDestinationCrs(layers.first()->crs());
    MapControl1->zoomToFullExtent();
  }
  MapControl1->refresh();
}

void TFrmMain::btnselectClick() {
  SetTool(std::make_unique<TSelectFeaturesTool>(MapControl1), btnselect);
}

void TFrmMain::btnzoominClick() {
  // The flag is the direction: false zooms in, true in the next handler zooms out.
  SetTool(std::make_unique<QgsMapToolZoom>(MapControl1, false), btnzoomin);
}

void TFrmMain::btnzoomoutClick() {
  SetTool(std::make_unique<QgsMapToolZoom>(MapControl1, true), btnzoomout);
}

void TFrmMain::btnpanClick() {
  SetTool(std::make_unique<QgsMapToolPan>(MapControl1), btnpan);
}

void TFrmMain::btninfoClick() {
  SetTool(std::make_unique<TIdentifyTool>(MapControl1, mIdentifyResults), btninfo);
}

void TFrmMain::btnprewClick() {
  // Moving through the view history installs no tool, so the clip mode has to be ended here
  // instead of in SetTool.
  setClipMode(TClipMode::None);
  MapControl1->zoomToPreviousExtent();
}

void TFrmMain::btnnextClick() {
  setClipMode(TClipMode::None);
  MapControl1->zoomToNextExtent();
}

void TFrmMain::btnFullClick() {
  setClipMode(TClipMode::None);
  MapControl1->zoomToFullExtent();
}

void TFrmMain::btnparamsetClick() {
  // The pointer is a QPointer: null until AttachDialogs is called and again once the dialog is
  // deleted, and then the button does nothing.
  if (mFrameParameters) mFrameParameters->exec();
}

void TFrmMain::ToolButton1Click() {
  emit clipPrintRequested();
}

void TFrmMain::ToolButton4Click() {
  if (mFrameTool) mFrameTool->exec();
}

void TFrmMain::miselectobjClick() {
  emit selectObjectsPrintRequested();
}

void TFrmMain::N15001Click(int scale) {
  edtscale->setText(QString::number(scale));
  MapControl1->zoomScale(scale);
  MapControl1->refresh();
}

void TFrmMain::edtscaleEnter() {
  bool ok = false;
  const double scale = edtscale->text().toDouble(&ok);
  // A scale of 0 would collapse the map; an empty or zero box leaves the scale as it was.
  if (!ok || !(scale > 0)) {
    edtscale->setText(QString::asprintf("%.4f", MapControl1->scale()));
    return;
  }
  MapControl1->zoomScale(scale);
  MapControl1->refresh();
}

void TFrmMain::MapControl1MouseMove(const QgsPointXY& point) {
  StatusPanels[2]->setText(QString::asprintf("X=%.4f,Y=%.4f", point.x(), point.y()));
  // Each cursor move over the map rewrites the box, so it catches up with scale changes made by
  // the wheel or a zoom tool.
  edtscale->setText(QString::asprintf("%.4f", MapControl1->scale()));
}

bool TFrmMain::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    // Returning true keeps the event from QMainWindow, which would show the tip as a temporary
    // message over the panels. An empty tip clears the label.
    StatusTip->setText(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}

void TFrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Show events come again whenever the window is hidden and reshown. The flag is set before the
  // call, so the cleanup cannot run a second time and remove a scratch geodatabase made in this
  // session.
  if (!mShown) {
    mShown = true;
    FormShow();
  }
}

void TFrmMain::FormShow() {
  // What the deletion leaves is not checked: later clip prints choose free names beside it.
  const QString scratch = UserDataFolder() + QStringLiteral("temp.gdb");
  // A file geodatabase is a folder, hence the directory test and the deletion of a whole tree.
  if (QFileInfo(scratch).isDir()) DeleteFolderTree(scratch);
}

void TFrmMain::closeEvent(QCloseEvent* event) {
  // Saved before the base class handles the close, while the windows still exist.
  FormClose();
  QMainWindow::closeEvent(event);
}

void TFrmMain::FormClose() {
  if (mSettingsPath.isEmpty()) return;
  QList<QWidget*> windows{this};
  // A dialog that was not attached, or is already deleted, is left out of the list; the others
  // keep their order.
  if (mFrameParameters) windows << mFrameParameters;
  if (mFrameTool) windows << mFrameTool;
  RunGuarded([&]() { TKdAppSaveSet save(windows, mSettingsPath); });
}

}  // namespace tessaro
