/*
 * Shows one page layout in its own window, with mouse tools, zoom buttons, a print preview and
 * export to an image file. SetPage takes over the page and hands its layout to the view; UseTool
 * keeps a single mouse tool alive and swaps it when a tool button is clicked. The page must
 * outlive the view's use of it, which fixes the order of steps in SetPage and in the destructor.
 * Both exports ask for a file name first, write the image and then open it.
 */
#include "gui/pasLayout.h"

#include <qgslayout.h>
#include <qgslayoutview.h>
#include <qgslayoutviewmouseevent.h>
#include <qgslayoutviewrubberband.h>
#include <qgslayoutviewtoolpan.h>
#include <qgslayoutviewtoolselect.h>
#include <qgslayoutviewtoolzoom.h>

#include <QActionGroup>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/utExporters.h"
#include "app/utLayoutExtent.h"
#include "common/utError.h"
#include "common/utKgpub.h"
#include "common/utUserInterface.h"
#include "gui/utDesktopInterface.h"
#include "gui/utPrintPreview.h"

namespace tessaro {
namespace {

// The page's zoom-out: a click halves the zoom around the point, a dragged box shrinks what the window
// shows into the box.
class TLayoutZoomOutTool final : public QgsLayoutViewTool {
 public:
  explicit TLayoutZoomOutTool(QgsLayoutView* view) : QgsLayoutViewTool(view, QStringLiteral("缩小")) {
    setCursor(Qt::CrossCursor);
  }

  void layoutPressEvent(QgsLayoutViewMouseEvent* event) override {
    // The event stays unaccepted, so other buttons do not start a zoom box.
    if (event->button() != Qt::LeftButton) {
      event->ignore();
      return;
    }
    // The start is kept twice: in layout units for the zoom, and in pixels because the test for a
    // drag on release must not depend on the current zoom.
    mStart = event->layoutPoint();
    mStartPixel = event->pos();
    mBand = std::make_unique<QgsLayoutViewRectangularRubberBand>(view());
    mBand->setBrush(QBrush(QColor(224, 178, 76, 63)));
    // A pen of width 0 is cosmetic in Qt: the outline stays one pixel wide at any zoom.
    mBand->setPen(QPen(QBrush(QColor(254, 58, 29, 100)), 0, Qt::DotLine));
    mBand->start(mStart, Qt::NoModifier);
  }
  void layoutMoveEvent(QgsLayoutViewMouseEvent* event) override {
    // The band exists only between a left press and its release, so plain mouse movement does
    // nothing.
    if (mBand) mBand->update(event->layoutPoint(), Qt::NoModifier);
  }
  void layoutReleaseEvent(QgsLayoutViewMouseEvent* event) override {
    // Also covers a release whose press never reached this tool.
    if (event->button() != Qt::LeftButton || !mBand) return;
    const QRectF box = mBand->finish(event->layoutPoint(), Qt::NoModifier);
    mBand.reset();
    // A hand that shakes a little still clicks: a move of 2 and 1 pixels adds up to 3 and is no
    // drag, while 3 and 1 reach the limit of 4. A box without width or height counts as a click
    // too, as it would give a zoom factor of 0.
    const bool dragged = (event->pos() - mStartPixel).manhattanLength() >= 4 && box.width() > 0 && box.height() > 0;
    if (!dragged) {
      view()->scaleSafe(0.5);
      view()->centerOn(mStart);
    } else {
      // The smaller ratio makes the old view fit the box both ways. If the window shows 400 × 300
      // units and the box is 100 × 60, the ratios are 0.25 and 0.2; scaling by 0.2 makes the
      // window show 2000 × 1500.
      const QRectF shown = view()->mapToScene(view()->viewport()->rect()).boundingRect();
      view()->scaleSafe(std::min(box.width() / shown.width(), box.height() / shown.height()));
      view()->centerOn(box.center());
    }
    // Sent once, after scaling and centring are both done, so listeners see the final view.
    view()->emitZoomLevelChanged();
  }
  void deactivate() override {
    // Switching tools in the middle of a drag would otherwise leave the box on the page.
    mBand.reset();
    QgsLayoutViewTool::deactivate();
  }

 private:
  QPointF mStart;
  QPoint mStartPixel;
  std::unique_ptr<QgsLayoutViewRectangularRubberBand> mBand;
};

// Turns a view without a page into an error for the user, so callers get a reference and need no
// null test.
QgsLayout& ShownLayout(QgsLayoutView& layoutControl) {
  QgsLayout* layout = layoutControl.currentLayout();
  if (!layout) throw TessaroError(QStringLiteral("布局中没有页面"));
  return *layout;
}

// "desc|pattern|desc|pattern" as the dialog's list of filters, in order.
QStringList DialogFilters(const QString& filterText) {
  // Qt separates filters in one string by two semicolons, while setNameFilters and the lookup in
  // ChooseExportFile need them one by one.
  return FileDialogFilter(filterText).split(QStringLiteral(";;"));
}

}  // namespace

void ExportWindowView(QgsLayoutView& layoutControl, const QString& fileName) {
  // The window's pixel rectangle is mapped to layout units, so the export covers what is on screen
  // at the current zoom and scroll position.
  const QRectF shown = layoutControl.mapToScene(layoutControl.viewport()->rect()).boundingRect();
  ExportWindowView(ShownLayout(layoutControl), shown, fileName);
}

void ExportMapFrameView(QgsLayoutView& layoutControl, const QString& fileName) {
  // Picks the overload that takes a layout, so this does not call itself.
  ExportMapFrameView(ShownLayout(layoutControl), fileName);
}

TFrmLayout::TFrmLayout(QWidget* parent) : QDialog(parent, Qt::Window) {
  setObjectName(QStringLiteral("FrmLayout"));
  setWindowTitle(QStringLiteral("布局"));
  setFont(QFont(QStringLiteral("MS Sans Serif")));
  resize(870, 500);
  // Kept as a callable member, so what happens to a written file can be changed without touching
  // the export handlers.
  openWrittenFile = [](const QString& fileName) { OpenDocument(fileName, QStringLiteral("open")); };

  MainMenu1 = new QMenuBar(this);
  QMenu* file = MainMenu1->addMenu(QStringLiteral("文 件"));
  N4 = file->addAction(QStringLiteral("输出图片"));
  N4->setObjectName(QStringLiteral("N4"));
  file->addSeparator();
  N2 = file->addAction(QStringLiteral("按窗口输出图片"));
  N2->setObjectName(QStringLiteral("N2"));
  connect(N4, &QAction::triggered, this, [this] { RunGuarded([this] { N4Click(); }); });
  connect(N2, &QAction::triggered, this, [this] { RunGuarded([this] { N2Click(); }); });

  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // Icon and caption share the 36-pixel height of a button.
  ToolBar1->setIconSize(QSize(16, 16));
  // Has to exist before the first AddButton call, which puts the checkable actions into it.
  mToolGroup = new QActionGroup(this);
  mToolGroup->setExclusive(true);
  btnselect = AddButton(QStringLiteral("btnselect"), QStringLiteral("选择"), QStringLiteral("选择|选择对象"), true,
                        QStringLiteral("layout-select"));
  btnzoomin = AddButton(QStringLiteral("btnzoomin"), QStringLiteral("放大"),
                        QStringLiteral("放大|放大目标，可以拉框放大"), true, QStringLiteral("layout-zoom-in"));
  btnzoomout = AddButton(QStringLiteral("btnzoomout"), QStringLiteral("缩小"),
                         QStringLiteral("缩小|缩小目标，可以拉框缩小"), true, QStringLiteral("layout-zoom-out"));
  btnpan = AddButton(QStringLiteral("btnpan"), QStringLiteral("漫游"), QStringLiteral("漫游|漫游"), true,
                     QStringLiteral("layout-pan"));
  ToolBar1->addSeparator();
  btninfo = AddButton(QStringLiteral("btninfo"), QStringLiteral("纸张大小"), QString(), false,
                      QStringLiteral("layout-page-size"));
  btnprew = AddButton(QStringLiteral("btnprew"), QStringLiteral("1:1显示"), QString(), false,
                      QStringLiteral("layout-actual-size"));
  btnnext =
      AddButton(QStringLiteral("btnnext"), QStringLiteral("尺子"), QString(), false, QStringLiteral("layout-ruler"));
  ToolBar1->addSeparator();
  btnpreview = AddButton(QStringLiteral("btnpreview"), QStringLiteral("打印预览"), QString(), false,
                         QStringLiteral("layout-print-preview"));
  connect(btnselect, &QToolButton::clicked, this, [this] { RunGuarded([this] { btnselectClick(); }); });
  connect(btnzoomin, &QToolButton::clicked, this, [this] { RunGuarded([this] { btnzoominClick(); }); });
  connect(btnzoomout, &QToolButton::clicked, this, [this] { RunGuarded([this] { btnzoomoutClick(); }); });
  connect(btnpan, &QToolButton::clicked, this, [this] { RunGuarded([this] { btnpanClick(); }); });
  connect(btninfo, &QToolButton::clicked, this, [this] { RunGuarded([this] { btninfoClick(); }); });
  connect(btnprew, &QToolButton::clicked, this, [this] { RunGuarded([this] { btnprewClick(); }); });
  connect(btnpreview, &QToolButton::clicked, this, [this] { RunGuarded([this] { btnpreviewClick(); }); });

  PageLayoutControl1 = new QgsLayoutView(this);
  PageLayoutControl1->setObjectName(QStringLiteral("PageLayoutControl1"));

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  const struct {
    const char* text;
    int width;
    QFrame::Shadow shadow;
  } panels[] = {{"布局比例:", 60, QFrame::Plain},
                {"", 100, QFrame::Sunken},
                {"", 200, QFrame::Raised},
                {"", 65, QFrame::Sunken},
                {"", 50, QFrame::Sunken}};
  for (const auto& panel : panels) {
    // The captions are plain char literals with Chinese text, so they are converted from UTF-8
    // explicitly.
    auto* label = new QLabel(QString::fromUtf8(panel.text), StatusBar1);
    label->setFixedWidth(panel.width);
    // A plain shadow marks the caption, which gets no frame; the other panels are drawn raised or
    // sunken.
    label->setFrameShape(panel.shadow == QFrame::Plain ? QFrame::NoFrame : QFrame::Panel);
    label->setFrameShadow(panel.shadow);
    StatusBar1->addWidget(label);
  }

  SavePictureDialog1 = new QFileDialog(this, QStringLiteral("输出图片"));
  SavePictureDialog1->setObjectName(QStringLiteral("SavePictureDialog1"));
  SavePictureDialog1->setAcceptMode(QFileDialog::AcceptSave);
  SavePictureDialog1->setFileMode(QFileDialog::AnyFile);
  SavePictureDialog1->setOption(QFileDialog::DontUseNativeDialog);
  // ChooseExportFile looks the chosen filter up in the same list, so both must be built from the
  // same text.
  SavePictureDialog1->setNameFilters(DialogFilters(kExportFileFilter));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // QDialog has no menu bar of its own; the layout reserves room for it above the other widgets.
  column->setMenuBar(MainMenu1);
  column->addWidget(ToolBar1);
  // The stretch gives all spare height to the page view.
  column->addWidget(PageLayoutControl1, 1);
  column->addWidget(StatusBar1);
}

// Qt would delete the view only in the base-class destructor, after the member mPage is already
// gone. Deleting it here also removes it from the children of the dialog, so it is not deleted
// twice.
TFrmLayout::~TFrmLayout() {
  // The view and its tools go before the page they show.
  delete PageLayoutControl1;
  PageLayoutControl1 = nullptr;
}

QString LayoutIconPath(const QString& icon) {
  return ProgramFolder() + QStringLiteral("icons/") + icon + QStringLiteral(".svg");
}

// Builds an action and lets the toolbar make its button. ToolBar1 and mToolGroup must exist
// already.
QToolButton* TFrmLayout::AddButton(const QString& name, const QString& caption, const QString& hint, bool checkable,
                                   const QString& icon) {
  auto* action = new QAction(QIcon(LayoutIconPath(icon)), caption, this);
  // "short|long": the short text is the tooltip, the long one the status tip.
  action->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
  action->setStatusTip(hint.section(QLatin1Char('|'), 1));
  action->setCheckable(checkable);
  // Only the mouse tools join the exclusive group, so clicking a one-shot button such as the
  // preview leaves the current tool checked.
  if (checkable) mToolGroup->addAction(action);
  ToolBar1->addAction(action);
  // The toolbar creates the button when the action is added, so it can be fetched only after that.
  auto* button = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(action));
  button->setObjectName(name);
  button->setFixedSize(55, 36);
  button->setAutoRaise(true);
  button->setDefaultAction(action);
  return button;
}

// Replaces the page, or clears the view when given null. The current tool goes first, since it may
// hold on to the old layout.
void TFrmLayout::SetPage(std::unique_ptr<TPageLayout> page) {
  if (mTool) {
    PageLayoutControl1->unsetTool(mTool);
    delete mTool;
    mTool = nullptr;
  }
  // Must come before the move below: assigning mPage destroys the old page, and the view would
  // still point to its layout.
  PageLayoutControl1->setCurrentLayout(page ? &page->layout() : nullptr);
  mPage = std::move(page);
  if (mPage) PageLayoutControl1->zoomFull();
}

void TFrmLayout::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The view gets its real size only when shown, so a page set earlier is fitted again at the
  // first showing. Later showings keep the user's zoom.
  if (mShown) return;
  mShown = true;
  if (mPage) PageLayoutControl1->zoomFull();
}

// Takes ownership of the tool. The previous one is deleted only after setTool, because the view
// still deactivates it during that call.
void TFrmLayout::UseTool(QgsLayoutViewTool* tool) {
  QgsLayoutViewTool* previous = mTool;
  mTool = tool;
  PageLayoutControl1->setTool(tool);
  delete previous;
}

void TFrmLayout::btnselectClick() {
  auto* tool = new QgsLayoutViewToolSelect(PageLayoutControl1);
  // The selection tool works on a given layout. Without a page ShownLayout throws, and the tool in
  // use stays.
  tool->setLayout(&ShownLayout(*PageLayoutControl1));
  UseTool(tool);
}

void TFrmLayout::btnzoominClick() {
  UseTool(new QgsLayoutViewToolZoom(PageLayoutControl1));
}

void TFrmLayout::btnzoomoutClick() {
  UseTool(new TLayoutZoomOutTool(PageLayoutControl1));
}

void TFrmLayout::btnpanClick() {
  UseTool(new QgsLayoutViewToolPan(PageLayoutControl1));
}

void TFrmLayout::btninfoClick() {
  // Fits the whole page into the window.
  PageLayoutControl1->zoomFull();
}

void TFrmLayout::btnprewClick() {
  PageLayoutControl1->zoomActual();
}

void TFrmLayout::btnpreviewClick() {
  CallLayoutPreview(PageLayoutControl1, 120);
}

// Returns an empty string when the dialog is cancelled or gives no file; both export handlers take
// that as nothing to do.
QString TFrmLayout::ChooseExportFile() {
  if (SavePictureDialog1->exec() != QDialog::Accepted || SavePictureDialog1->selectedFiles().isEmpty())
    return QString();
  // The filter index counts from 1, so the first filter gives 1. A filter that is not in the list
  // gives 0, as indexOf returns -1.
  const int filterIndex = DialogFilters(kExportFileFilter).indexOf(SavePictureDialog1->selectedNameFilter()) + 1;
  return WithDefaultExtension(SavePictureDialog1->selectedFiles().first(), filterIndex);
}

void TFrmLayout::N4Click() {
  const QString fileName = ChooseExportFile();
  if (fileName.isEmpty()) return;
  // A failed export throws, so the next line opens a file only after it was written.
  ExportMapFrameView(*PageLayoutControl1, fileName);
  openWrittenFile(fileName);
}

void TFrmLayout::N2Click() {
  const QString fileName = ChooseExportFile();
  if (fileName.isEmpty()) return;
  // Differs from N4Click only in what is drawn: the visible part of the window instead of the map
  // frame.
  ExportWindowView(*PageLayoutControl1, fileName);
  openWrittenFile(fileName);
}

}  // namespace tessaro
