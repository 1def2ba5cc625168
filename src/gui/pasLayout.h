// The layout window: one printable page in a page-layout view with its tools, the print preview and the
// export of the page or of what the window shows to an image or PDF file.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QFileDialog;
class QLabel;
class QMenuBar;
class QStatusBar;
class QToolBar;
class QToolButton;
class QgsLayoutView;
class QgsLayoutViewTool;

namespace tessaro {

class TPageLayout;

//! The file of the layout window's tool icon \a icon: an SVG in icons/ beside the program.
QString LayoutIconPath(const QString& icon);

class TFrmLayout : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmLayout(QWidget* parent = nullptr);
  ~TFrmLayout() override;

  //! Shows \a page, which the window keeps until it ends, whole in the window.
  void SetPage(std::unique_ptr<TPageLayout> page);
  TPageLayout* page() const { return mPage.get(); }

  //! The export file name from SavePictureDialog1 with the default extension of the chosen filter, or an
  //! empty text when the dialog is cancelled.
  QString ChooseExportFile();

  //! How a written file is opened; OpenDocument unless replaced.
  std::function<void(const QString&)> openWrittenFile;

  void btnselectClick();
  void btnzoominClick();
  void btnzoomoutClick();
  void btnpanClick();
  void btninfoClick();
  void btnprewClick();
  void btnpreviewClick();
  //! "输出图片": the whole outer map.
  void N4Click();
  //! "按窗口输出图片": what the window shows.
  void N2Click();

  QgsLayoutView* PageLayoutControl1;
  QToolBar* ToolBar1;
  QToolButton* btnselect;
  QToolButton* btnzoomin;
  QToolButton* btnzoomout;
  QToolButton* btnpan;
  QToolButton* btninfo;
  QToolButton* btnprew;
  QToolButton* btnnext;
  QToolButton* btnpreview;
  QMenuBar* MainMenu1;
  QAction* N4;
  QAction* N2;
  QStatusBar* StatusBar1;
  QFileDialog* SavePictureDialog1;

 protected:
  //! The first show puts the whole page in the window, now that the view has its size.
  void showEvent(QShowEvent* event) override;

 private:
  QToolButton* AddButton(const QString& name, const QString& caption, const QString& hint, bool checkable,
                         const QString& icon);
  //! Makes \a tool, a new instance owned by the view, the view's current tool.
  void UseTool(QgsLayoutViewTool* tool);

  std::unique_ptr<TPageLayout> mPage;
  QActionGroup* mToolGroup;
  //! The tool made by the last tool button; replaced by the next one.
  QgsLayoutViewTool* mTool = nullptr;
  bool mShown = false;
};

//! Exports what \a layoutControl shows of its page, drawn into an image of the whole page's pixel size.
void ExportWindowView(QgsLayoutView& layoutControl, const QString& fileName);
//! Exports the area of the frame of the focus map of \a layoutControl's page.
void ExportMapFrameView(QgsLayoutView& layoutControl, const QString& fileName);

}  // namespace tessaro
