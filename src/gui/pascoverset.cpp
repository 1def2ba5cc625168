/*
 * Builds a six-page parameter dialog from small helpers that create a labelled control, place it
 * in a grid and hand it back for a member to keep. The constructor fills the pages from top to
 * bottom, loads the default values, and only then connects the handlers. From there on, the radio
 * groups and the grid interval decide which controls are visible. Turning a page passes through a
 * check that can hold the dialog on the page being left, with mCurrentPage remembering the last
 * page accepted.
 */
#include "gui/pascoverset.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/utUserInterface.h"
#include "gui/utFontButton.h"
#include "gui/utFrameControlWidgets.h"
#include "gui/utKgpubWidgets.h"
#include "gui/utRadioGroup.h"

namespace tessaro {

namespace {

// The values are tab indexes, so their order has to match the order of the AddPage calls in the
// constructor. PageControl1Changing relies on this to pick its check.
enum Page { kBasicPage, kMarginPage, kFramePage, kGridPage, kDiagramPage, kScaleBarPage };

const QString kMargin = QStringLiteral("边距(距离外廓上边,单位0.1毫米):");
const QString kContent = QStringLiteral("内容:");
const QString kTenthMm = QStringLiteral("0.1毫米");
const QString kLowerMargin = QStringLiteral("边距(距离外廓下边,单位0.1毫米):");

// The caller still has to put the group into a layout; the parent only gives it an owner.
TRadioGroup* NewRadio(const char* name, const QString& caption, const QStringList& items, int columns,
                      QWidget* parent) {
  auto* radio = new TRadioGroup(caption, items, parent);
  radio->setObjectName(QString::fromLatin1(name));
  radio->setColumns(columns);
  return radio;
}

}  // namespace

// The column has to be installed on a widget already, as AddPage does, because that widget becomes
// the parent of the group. The grid is handed back through the reference and belongs to the group.
QGroupBox* TFrmset::AddGroup(QLayout* column, const QString& title, QGridLayout*& grid) {
  auto* group = new QGroupBox(title, column->parentWidget());
  grid = new QGridLayout(group);
  // Caption, field, unit; the last column takes the rest of the width.
  grid->setColumnStretch(3, 1);
  column->addWidget(group);
  return group;
}

// Tabs get their index from the order of these calls. The column handed back is installed on the
// inner frame, so column->parentWidget() gives later code that same frame.
QWidget* TFrmset::AddPage(const QString& title, const QString& groupTitle, QLayout*& column) {
  auto* page = new QWidget(PageControl1);
  auto* pageLayout = new QVBoxLayout(page);
  auto* frame = new QGroupBox(groupTitle, page);
  pageLayout->addWidget(frame);
  column = new QVBoxLayout(frame);
  PageControl1->addTab(page, title);
  return frame;
}

// An empty caption or unit just leaves its cell free; the field stays in column 1, so fields line
// up from row to row. The grid has to belong to a widget already, since that widget becomes the
// owner.
QSpinBox* TFrmset::AddNumber(QGridLayout* grid, int row, const char* name, const QString& caption, const QString& unit,
                             int minimum, int maximum, bool rightAligned) {
  QWidget* owner = grid->parentWidget();
  auto* spin = new QSpinBox(owner);
  spin->setObjectName(QString::fromLatin1(name));
  spin->setRange(minimum, maximum);
  spin->setMinimumWidth(90);
  // Only a mark: the alignment itself is done by RightAlignTagged, which has to run after the
  // field exists.
  if (rightAligned) spin->setProperty("tag", 1);
  if (!caption.isEmpty()) grid->addWidget(new QLabel(caption, owner), row, 0);
  grid->addWidget(spin, row, 1, Qt::AlignLeft);
  if (!unit.isEmpty()) grid->addWidget(new QLabel(unit, owner), row, 2);
  return spin;
}

QLineEdit* TFrmset::AddEdit(QGridLayout* grid, int row, const char* name, const QString& caption) {
  auto* edit = new QLineEdit(grid->parentWidget());
  edit->setObjectName(QString::fromLatin1(name));
  if (!caption.isEmpty()) grid->addWidget(new QLabel(caption, grid->parentWidget()), row, 0);
  // Spans columns 1 to 3, so the text field also covers the unit and font button columns of the
  // row below.
  grid->addWidget(edit, row, 1, 1, 3);
  return edit;
}

TFontButton* TFrmset::AddFontButton(QGridLayout* grid, int row, int column, const char* name, const QString& caption) {
  auto* button = new TFontButton(grid->parentWidget());
  button->setObjectName(QString::fromLatin1(name));
  button->setText(QStringLiteral("字体"));
  button->setMinimumWidth(70);
  // A caption takes the given column and moves the button one to the right: with column 2 the
  // label sits in 2 and the button in 3. Without a caption the button takes the given column
  // itself.
  if (!caption.isEmpty()) grid->addWidget(new QLabel(caption, grid->parentWidget()), row, column++);
  grid->addWidget(button, row, column, Qt::AlignLeft);
  connect(button, &QPushButton::clicked, this, [this, button]() { btnleftdownClick(button); });
  return button;
}

// The margin and font references are the dialog's own members, filled in here. Row 1 uses columns
// 0 and 1 for the distance and 3 for the button; row 0 stays empty until the caller adds an edit
// or memo. The group pointer is for callers that need to reach the box later.
QGridLayout* TFrmset::AddTextGroup(QLayout* column, const QString& title, const char* marginName,
                                   const QString& marginCaption, QSpinBox*& margin, const char* fontName,
                                   TFontButton*& font, QGroupBox** group) {
  QGridLayout* grid = nullptr;
  QGroupBox* box = AddGroup(column, title, grid);
  if (group) *group = box;
  margin = AddNumber(grid, 1, marginName, marginCaption);
  font = AddFontButton(grid, 1, 3, fontName);
  return grid;
}

QPlainTextEdit* TFrmset::AddMemo(QGridLayout* grid, int row, const char* name) {
  QWidget* owner = grid->parentWidget();
  auto* memo = new QPlainTextEdit(owner);
  memo->setObjectName(QString::fromLatin1(name));
  // Without wrapping, a line on screen is a line of the text, and long ones are reached by the
  // scroll bar.
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setFixedHeight(86);
  grid->addWidget(new QLabel(kContent, owner), row, 0, Qt::AlignTop);
  grid->addWidget(memo, row, 1, 1, 3);
  return memo;
}

TFrmset::TFrmset(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TFrmset"));
  setWindowTitle(QStringLiteral("参数设置(距离单位为0.1毫米)"));
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1);

  // Both are cursors that the helpers overwrite: AddPage moves the column to a new page, AddGroup
  // and AddTextGroup move the grid to a new group. A control therefore lands in whichever group
  // was opened last, and moving a line can move its control to another group.
  QLayout* column = nullptr;
  QGridLayout* g = nullptr;

  AddPage(QStringLiteral("基本信息"), QStringLiteral("基本信息"), column);
  g = AddTextGroup(column, QStringLiteral("主标题"), "seMain", kMargin, seMain, "btntlitle1", btntlitle1);
  edtmian = AddEdit(g, 0, "edtmian", kContent);
  g = AddTextGroup(column, QStringLiteral("副标题1"), "semian1", kMargin, semian1, "btntlitle2", btntlitle2);
  edtmian1 = AddEdit(g, 0, "edtmian1", kContent);
  g = AddTextGroup(column, QStringLiteral("副标题2"), "semian2", kMargin, semian2, "btntlitle3", btntlitle3);
  edtmian2 = AddEdit(g, 0, "edtmian2", kContent);
  g = AddTextGroup(column, QStringLiteral("地图下边中部"), "sescale",
                   QStringLiteral("边距((距离外廓下边,单位0.1毫米):"), sescale, "btntscale", btntscale);
  edtscale = AddEdit(g, 0, "edtscale", kContent);
  // Row 2, because AddTextGroup has already taken row 1 for the distance and font button.
  edtMapscale = AddEdit(g, 2, "edtMapscale", QString());
  edtMapscale->setText(QStringLiteral("10000"));
  // The cast holds because AddPage makes every column a QVBoxLayout. The stretch keeps the groups
  // together at the top of the page.
  static_cast<QVBoxLayout*>(column)->addStretch();

  AddPage(QStringLiteral("四周标注"), QStringLiteral("四周标注信息"), column);
  g = AddTextGroup(column, QStringLiteral("右上角"), "seru", kMargin, seru, "btnRightUp", btnRightUp, &gbRightUp);
  edtru = AddEdit(g, 0, "edtru", kContent);
  g = AddTextGroup(column, QStringLiteral("左边单位信息"), "seleft", QStringLiteral("边距(距离外廓左边,单位0.1毫米):"),
                   seleft, "btnleft", btnleft, &gbLeftUnit);
  edtleft = AddEdit(g, 0, "edtleft", kContent);
  g = AddTextGroup(column, QStringLiteral("左下角"), "selb", kLowerMargin, selb, "btnleftdown", btnleftdown,
                   &gbLeftDown);
  molb = AddMemo(g, 0, "molb");
  g = AddTextGroup(column, QStringLiteral("右下角"), "serb", kLowerMargin, serb, "btnrightdown", btnrightdown,
                   &gbRightDown);
  morb = AddMemo(g, 0, "morb");

  AddPage(QStringLiteral("图廓信息"), QStringLiteral("图廓信息"), column);
  AddGroup(column, QStringLiteral("内外图廓距离"), g);
  senw = AddNumber(g, 0, "senw", QStringLiteral("距离:"), kTenthMm);
  seoutw = AddNumber(g, 1, "seoutw", QStringLiteral("外框宽度:"), kTenthMm);
  AddGroup(column, QStringLiteral("内廓与地图间距"), g);
  sentod = AddNumber(g, 0, "sentod", QStringLiteral("间距:"), kTenthMm);
  QGroupBox* corners = AddGroup(column, QStringLiteral("四角标注"), g);
  Rg4JAnn = NewRadio("Rg4JAnn", QString(), {QStringLiteral("不标注"), QStringLiteral("标注经纬度")}, 2, corners);
  g->addWidget(Rg4JAnn, 0, 0, 1, 2);
  btn4j = AddFontButton(g, 0, 2, "btn4j");
  // rgdmsmodeClick tests these items by index, 0 for the first and 2 for "XY", so reordering them
  // means changing that handler too.
  rgdmsmode = NewRadio("rgdmsmode", QStringLiteral("标注方式"),
                       {QStringLiteral("度分秒"), QStringLiteral("度分"), QStringLiteral("XY")}, 3, corners);
  g->addWidget(rgdmsmode, 1, 0, 1, 3);
  rgwdalignmode = NewRadio("rgwdalignmode", QStringLiteral("纬度的度,表示方式"),
                           {QStringLiteral("紧靠内廓"), QStringLiteral("居中")}, 2, corners);
  g->addWidget(rgwdalignmode, 2, 0, 1, 3);
  gbCornerDigits = new QGroupBox(QStringLiteral("位数设置"), corners);
  auto* digits = new QGridLayout(gbCornerDigits);
  seForenum = AddNumber(digits, 0, "seForenum", QStringLiteral("千分前位数:"), {}, 0, 10, false);
  seafternum = AddNumber(digits, 1, "seafternum", QStringLiteral("千分后位数:"), {}, 0, 10, false);
  seForenum->setValue(2);
  seafternum->setValue(2);
  g->addWidget(gbCornerDigits, 3, 0, 1, 3);
  static_cast<QVBoxLayout*>(column)->addStretch();

  AddPage(QStringLiteral("网格信息"), QStringLiteral("网格信息"), column);
  QWidget* gridFrame = column->parentWidget();
  // The item order is a contract with rgGridClick, which tests the indexes 0 to 3.
  rgGrid =
      NewRadio("rgGrid", QStringLiteral("网格类型"),
               {QStringLiteral("无网格"), QStringLiteral("公里网"), QStringLiteral("十字丝"), QStringLiteral("经纬网")},
               4, gridFrame);
  column->addWidget(rgGrid);
  // A plain container, so that the interval, label and digit controls can be shown or hidden by
  // one call. Its margins are zero to keep them in line with the neighbouring groups.
  pnlKm = new QWidget(gridFrame);
  pnlKm->setObjectName(QStringLiteral("pnlKm"));
  auto* km = new QGridLayout(pnlKm);
  km->setContentsMargins(0, 0, 0, 0);
  Seinterval = AddNumber(km, 0, "Seinterval", QStringLiteral("间隔:"), QStringLiteral("米"));
  Chkiskmann = new QCheckBox(QStringLiteral("标注公里数文字"), pnlKm);
  Chkiskmann->setObjectName(QStringLiteral("Chkiskmann"));
  km->addWidget(Chkiskmann, 0, 3);
  const QStringList labelStyles{QStringLiteral("00  10  20"), QStringLiteral("05  15  25")};
  rgHor = NewRadio("rgHor", QStringLiteral("水平标注方式"), labelStyles, 2, pnlKm);
  rgver = NewRadio("rgver", QStringLiteral("垂直标注方式"), labelStyles, 2, pnlKm);
  km->addWidget(rgHor, 1, 0, 1, 2);
  km->addWidget(rgver, 1, 2, 1, 2);
  gbGridDigits = new QGroupBox(QStringLiteral("位数设置"), pnlKm);
  auto* gridDigits = new QGridLayout(gbGridDigits);
  seannforenum = AddNumber(gridDigits, 0, "seannforenum", QStringLiteral("千分前位数:"), {}, 0, 10, false);
  seannafternum = AddNumber(gridDigits, 1, "seannafternum", QStringLiteral("千分后位数:"), {}, 0, 10, false);
  km->addWidget(gbGridDigits, 2, 0, 1, 4);
  column->addWidget(pnlKm);
  pnlCross = new QWidget(gridFrame);
  pnlCross->setObjectName(QStringLiteral("pnlCross"));
  auto* cross = new QGridLayout(pnlCross);
  cross->setContentsMargins(0, 0, 0, 0);
  // This grid is not made by AddGroup, so the stretch of the last column is set here by hand.
  cross->setColumnStretch(3, 1);
  SeLineLength = AddNumber(cross, 0, "SeLineLength", QStringLiteral("线的长度:"), QStringLiteral("米"));
  column->addWidget(pnlCross);
  gbGraticule = AddGroup(column, QStringLiteral("经纬差"), g);
  seJd = AddNumber(g, 0, "seJd", QStringLiteral("经度差:"), QStringLiteral("秒"));
  sewd = AddNumber(g, 1, "sewd", QStringLiteral("纬度差:"), QStringLiteral("秒"));
  gbGridFonts = AddGroup(column, QStringLiteral("网格标注字体大小设置"), g);
  btnDFont = AddFontButton(g, 0, 0, "btnDFont", QStringLiteral("大数字体:"));
  btnXFont = AddFontButton(g, 0, 2, "btnXFont", QStringLiteral("小数字体:"));
  static_cast<QVBoxLayout*>(column)->addStretch();

  AddPage(QStringLiteral("接合图表信息"), QStringLiteral("接合图表信息"), column);
  AddGroup(column, QStringLiteral("图名对应字段名"), g);
  edtField = AddEdit(g, 0, "edtField", QString());
  QGroupBox* diagram = AddGroup(column, QStringLiteral("结合图表"), g);
  auto* position = new QGroupBox(QStringLiteral("相对内图廓左上角的位置(单位0.1毫米)"), diagram);
  auto* positionGrid = new QGridLayout(position);
  // In units of 0.1 mm the range -200 to 200 lets the diagram lie up to 20 mm to either side of
  // the corner.
  SeX = AddNumber(positionGrid, 0, "SeX", QStringLiteral("X:"), {}, -200, 200);
  SeY = AddNumber(positionGrid, 1, "SeY", QStringLiteral("Y:"), {}, 0, 300);
  g->addWidget(position, 0, 0);
  auto* size = new QGroupBox(QStringLiteral("大小尺寸(单位0.1毫米)"), diagram);
  auto* sizeGrid = new QGridLayout(size);
  SEW = AddNumber(sizeGrid, 0, "SEW", QStringLiteral("宽度:"), {}, 0, 300);
  SeH = AddNumber(sizeGrid, 1, "SeH", QStringLiteral("高度:"), {}, -100, 200);
  g->addWidget(size, 0, 1);
  AddGroup(column, QStringLiteral("标注字体大小设置"), g);
  btnjionMap = AddFontButton(g, 0, 0, "btnjionMap");
  static_cast<QVBoxLayout*>(column)->addStretch();

  AddPage(QStringLiteral("比例尺条"), QStringLiteral("比例尺条"), column);
  AddGroup(column, QStringLiteral("是否标注比例尺条"), g);
  chkscaleBarShow = new QCheckBox(QStringLiteral("标注比例尺条"), g->parentWidget());
  chkscaleBarShow->setObjectName(QStringLiteral("chkscaleBarShow"));
  g->addWidget(chkscaleBarShow, 0, 0);
  AddGroup(column, QStringLiteral("比例尺条参数"), g);
  seScaleBarlen = AddNumber(g, 0, "seScaleBarlen", QStringLiteral("长度:"), kTenthMm, 0, 10000);
  sescalebarkd = AddNumber(g, 1, "sescalebarkd", QStringLiteral("刻度最大长度："), kTenthMm, 0, 100);
  seScaleBarHeight = AddNumber(g, 2, "seScaleBarHeight", QStringLiteral("距离外廓下边"), kTenthMm, 0, 1000);
  AddGroup(column, QStringLiteral("标注字体大小设置"), g);
  btnscalebarFont = AddFontButton(g, 0, 0, "btnscalebarFont");
  static_cast<QVBoxLayout*>(column)->addStretch();

  // Runs after all controls exist and before the handlers are connected, so loading the defaults
  // triggers none of them. ApplyVisibilityRules below then brings the visibility into line once.
  ShowControlValues(TFrameControlValues(), this);

  // The rules follow every change, also the values the settings file restores.
  connect(Rg4JAnn, &TRadioGroup::itemIndexChanged, this, &TFrmset::Rg4JAnnClick);
  connect(rgGrid, &TRadioGroup::itemIndexChanged, this, &TFrmset::rgGridClick);
  connect(rgdmsmode, &TRadioGroup::itemIndexChanged, this, &TFrmset::rgdmsmodeClick);
  connect(Seinterval, QOverload<int>::of(&QSpinBox::valueChanged), this, &TFrmset::SeintervalChange);
  ApplyVisibilityRules();

  // Qt sends this signal after the tab has changed, so the page being left is known only from
  // mCurrentPage. Going from 3 to 4, the tab returns to 3, the check runs, and only a pass sets
  // mCurrentPage to 4 and turns again. Connecting after the pages are added keeps their creation
  // from running the check.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int page) {
    if (page == mCurrentPage) return;
    const int leaving = mCurrentPage;
    // Without the block, the two setCurrentIndex calls below would enter this handler again. The
    // tab widget still switches its pages, since only its own outgoing signals are held back.
    const QSignalBlocker blocker(PageControl1);
    // The check speaks on the page it checks: back there first, on to the new page once it passed.
    PageControl1->setCurrentIndex(leaving);
    if (!PageControl1Changing(leaving)) return;
    mCurrentPage = page;
    PageControl1->setCurrentIndex(page);
  });
  RightAlignTagged(this);
  resize(560, 620);
}

void TFrmset::showEvent(QShowEvent* event) {
  RightAlignTagged(this);
  QDialog::showEvent(event);
}

// Serves every font button, not just the one it is named after; AddFontButton passes in the button
// that was clicked.
void TFrmset::btnleftdownClick(TFontButton* button) {
  button->ChooseFont();
}

// The four handlers touch separate sets of controls, so their order does not matter.
void TFrmset::ApplyVisibilityRules() {
  Rg4JAnnClick();
  rgGridClick();
  rgdmsmodeClick();
  SeintervalChange();
}

void TFrmset::Rg4JAnnClick() {
  btn4j->setVisible(Rg4JAnn->itemIndex() == 1);
}

// Type 0 hides all four parts. Type 1 shows the kilometre panel, type 2 adds the cross length to
// it because crosses use the interval as well, and type 3 shows the graticule steps instead. The
// label fonts appear for each of the types 1 to 3.
void TFrmset::rgGridClick() {
  const int grid = rgGrid->itemIndex();
  gbGraticule->setVisible(grid == 3);
  gbGridFonts->setVisible(grid != 0);
  pnlKm->setVisible(grid == 1 || grid == 2);
  pnlCross->setVisible(grid == 2);
}

// Item 1 hides both: the alignment choice belongs to item 0, the digit counts to "XY".
void TFrmset::rgdmsmodeClick() {
  rgwdalignmode->setVisible(rgdmsmode->itemIndex() == 0);
  gbCornerDigits->setVisible(rgdmsmode->itemIndex() == 2);
}

// At 1000 m and above the two label styles are offered; below that, as with 500 m, the digit
// counts take their place. Inside a hidden pnlKm the choice is remembered and shows once the panel
// does.
void TFrmset::SeintervalChange() {
  const bool digits = Seinterval->value() < 1000;
  rgHor->setVisible(!digits);
  rgver->setVisible(!digits);
  gbGridDigits->setVisible(digits);
}

bool TFrmset::PageControl1Changing(int leaving) {
  // isHidden reports only what rgGridClick set, whereas isVisible would also be false while the
  // dialog itself is not on screen. A length equal to the interval passes: with 1000 m, 1000 is
  // accepted and 1001 is refused. Neither value is changed here.
  if (leaving == kGridPage && !pnlCross->isHidden() && SeLineLength->value() > Seinterval->value()) {
    ShowMessage(QStringLiteral("十字丝的长度，不能大于间隔"));
    return false;
  }
  // Removes one bracket pair, so "[NAME]" becomes "NAME". The page is still held this time,
  // letting the user see the new text; the next attempt passes. "[[A]]" loses one pair on each
  // attempt and needs two.
  if (leaving == kDiagramPage && edtField->text().contains('[')) {
    QString field = edtField->text();
    field.remove(field.indexOf('['), 1);
    const int close = field.indexOf(']');
    if (close >= 0) field.remove(close, 1);
    edtField->setText(field);
    ShowMessage(QStringLiteral("这里是字段名,不支持嵌套,自动更新了"));
    return false;
  }
  return true;
}

// The currentChanged handler runs inside setCurrentIndex and may already have turned back, so
// comparing the index afterwards tells whether the move was accepted. Asking for the current page
// sends no signal and gives true; an index without a page gives false.
bool TFrmset::ChangePage(int page) {
  PageControl1->setCurrentIndex(page);
  return PageControl1->currentIndex() == page;
}

}  // namespace tessaro
