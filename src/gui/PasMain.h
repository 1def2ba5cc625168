// The main window: the map with its layer list, the toolbar of navigation tools and production
// commands, the scale box and the status bar. It opens QGIS projects, navigates them, sets the map scale,
// shows the cursor's map coordinates, and starts the frame-parameters and frame-tool dialogs and the clip
// print. Closing it saves the state of the program's windows.
#pragma once

#include <qgspointxy.h>

#include <QMainWindow>
#include <QPointer>
#include <QStyle>
#include <memory>

#include "gui/utClipMode.h"

class QAction;
class QActionGroup;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QStatusBar;
class QToolBar;
class QgsLayerTreeMapCanvasBridge;
class QgsLayerTreeView;
class QgsMapCanvas;
class QgsMapTool;

namespace tessaro {

class TIdentifyResults;

class TFrmMain : public QMainWindow {
  Q_OBJECT

 public:
  //! FormCreate: the window with its caption, toolbar, status bar and the scale box in panel 1.
  explicit TFrmMain(QWidget* parent = nullptr);
  ~TFrmMain() override;

  //! The frame-parameters dialog (TFrmset) and the frame tool (TFrmTkTool) the buttons show, and the
  //! windows whose state the close saves, in file order (this window, TFrmset, TFrmTkTool).
  void AttachDialogs(QDialog* frameParameters, QDialog* frameTool);
  //! The settings file written on close (the user's settings file unless a test chooses another; empty:
  //! nothing is saved).
  void SetSettingsPath(const QString& path) { mSettingsPath = path; }

  // Controls
  QgsMapCanvas* MapControl1;
  QgsLayerTreeView* TOCControl1;
  QWidget* RzSizeLeft;
  QSplitter* RzSizer;
  QToolBar* ToolBar1;
  QLineEdit* edtscale;
  QStatusBar* StatusBar1;
  QLabel* StatusPanels[5];
  //! The tool tips of the toolbar, beside the panels: the bar's own message would hide the scale box.
  QLabel* StatusTip;
  QMenu* PopupMenu1;

  // Toolbar buttons
  QAction* btnopen;
  QAction* btnadddata;
  QAction* btnselect;
  QAction* btnzoomin;
  QAction* btnzoomout;
  QAction* btnpan;
  QAction* btninfo;
  QAction* btnprew;
  QAction* btnnext;
  QAction* btnFull;
  QAction* btnpreview;
  QAction* btnparamset;
  QAction* ToolButton1;
  QAction* ToolButton4;

  //! The clip-print mode; every navigation tool sets it back to None.
  TClipMode clipMode() const { return mClipMode; }
  void setClipMode(TClipMode mode);

  // Handlers
  void btnopenClick();
  void btnadddataClick();
  void btnselectClick();
  void btnzoominClick();
  void btnzoomoutClick();
  void btnpanClick();
  void btninfoClick();
  void btnprewClick();
  void btnnextClick();
  void btnFullClick();
  void btnparamsetClick();
  void ToolButton1Click();
  void ToolButton4Click();
  void miselectobjClick();
  void N15001Click(int scale);
  void edtscaleEnter();
  void MapControl1MouseMove(const QgsPointXY& point);

  //! Opens a QGIS project (.qgz, .qgs); a ".mxd" document gets the message that it cannot be read here.
  void OpenMapDocument(const QString& path);
  //! Adds the vector layers of a file: a shapefile, every layer of a GeoPackage or of a ".gdb" folder
  //! (a file inside the folder stands for it).
  void AddDataFile(const QString& path);

  //! The identify tool's result window.
  TIdentifyResults* identifyResults() const { return mIdentifyResults; }
  //! The map tool the last tool button made current.
  QgsMapTool* currentTool() const { return mTool.get(); }

 signals:
  void clipModeChanged(TClipMode mode);
  //! "切割打印": the clip print pops up its shape menu (PopupMenu2) at the cursor.
  void clipPrintRequested();
  //! "布局预览": the clip print of the selected features.
  void selectObjectsPrintRequested();

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QAction* AddButton(const QString& name, const QString& caption, const QString& hint, QStyle::StandardPixmap icon,
                     void (TFrmMain::*handler)());
  //! Makes \a tool the map's current tool, after the clip mode has been ended.
  void SetTool(std::unique_ptr<QgsMapTool> tool, QAction* button);
  //! FormShow, once: the scratch geodatabase of an earlier clip print is deleted.
  void FormShow();
  void FormClose();

  std::unique_ptr<QgsLayerTreeMapCanvasBridge> mBridge;
  std::unique_ptr<QgsMapTool> mTool;
  QActionGroup* mToolGroup;
  TIdentifyResults* mIdentifyResults;
  QPointer<QDialog> mFrameParameters;
  QPointer<QDialog> mFrameTool;
  QString mSettingsPath;
  TClipMode mClipMode = TClipMode::None;
  bool mShown = false;
};

}  // namespace tessaro
