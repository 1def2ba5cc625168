/*
 * Builds the frame-tool dialog and turns its controls into one generator run. Control values
 * travel through a TFrameControlValues into a TFrameJob; Button1Click checks that job, wraps it in
 * a TFrameRunRequest, and the run calls back into StartGenerator, which creates the generator for
 * the chosen mode. Leaving the sheet number or opening an input file adjusts the central meridian
 * beforehand, so the job collected later already carries the zone of the data. Handlers report bad
 * input by throwing TessaroError, and the constructor connects those handlers through RunGuarded.
 */
#include "gui/PasTkTool.h"

#include <qgsvectorlayer.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "common/utError.h"
#include "common/utKgpub.h"
#include "common/utUserInterface.h"
#include "frames/utCreateTkByGridNo.h"
#include "frames/utCreateTkByTfhao.h"
#include "frames/utFrameFields.h"
#include "frames/utFrameInput.h"
#include "frames/utFrameLimits.h"
#include "frames/utFrameRun.h"
#include "frames/utcreatetk.h"
#include "frames/utstandardMap.h"
#include "geodesy/utGridSheets.h"
#include "geodesy/utlbxy.h"
#include "geodesy/uttfhao.h"
#include "gis/utCoordSys.h"
#include "gis/utFieldHelpers.h"
#include "gis/utGISPub.h"
#include "gis/utGeodatabase.h"
#include "gis/utPostgisConnection.h"
#include "gui/pascoverset.h"
#include "gui/utDesktopInterface.h"
#include "gui/utFrameControlWidgets.h"
#include "gui/utHelpWindow.h"
#include "gui/utKdFormState.h"
#include "gui/utKgpubWidgets.h"
#include "gui/utRadioGroup.h"
#include "gui/utScaleBox.h"

namespace tessaro {

namespace {

// The column count equals the number of items, so the choices stand side by side in one row.
TRadioGroup* NewRadio(const char* name, const QString& caption, const QStringList& items, QWidget* parent) {
  auto* radio = new TRadioGroup(caption, items, parent);
  radio->setObjectName(QString::fromLatin1(name));
  radio->setColumns(items.size());
  return radio;
}

// Returns the pointer with its own type, so a widget can be created, named and assigned to a typed
// member in one expression.
template <typename W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

//! Enables a button again when it goes out of scope, also after a failure.
class TDisabledDuring {
 public:
  // The widget must outlive this object, because the destructor uses the pointer without a test.
  // It enables the widget whatever its state was before.
  explicit TDisabledDuring(QWidget* w) : mWidget(w) { mWidget->setEnabled(false); }
  ~TDisabledDuring() { mWidget->setEnabled(true); }

 private:
  QWidget* mWidget;
};

}  // namespace

// Builds the controls, connects them, shows the default values and only then restores the saved
// state, so that saved values win over defaults. Either window pointer may be null.
// frameParameters is kept but not owned: nothing here deletes it.
TFrmTkTool::TFrmTkTool(TFrmset* frameParameters, QWidget* mainWindow, const QString& settingsPath, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      mFrameParameters(frameParameters) {
  setObjectName(QStringLiteral("TFrmTkTool"));
  setWindowTitle(QStringLiteral("Brevik"));
  QFont song(QStringLiteral("宋体"));
  song.setPixelSize(12);
  setFont(song);
  auto* layout = new QVBoxLayout(this);

  rgtype =
      NewRadio("rgtype", QStringLiteral("选择创立图廓方式"),
               {QStringLiteral("标准图幅号"), QStringLiteral("标准图幅文件"), QStringLiteral("行政区划文件")}, this);
  layout->addWidget(rgtype);

  gbMapNO = Named(new QGroupBox(QStringLiteral("图幅号"), this), "gbMapNO");
  auto* mapNo = new QVBoxLayout(gbMapNO);
  edtMapNO = Named(new QLineEdit(QStringLiteral("E45G095066"), gbMapNO), "edtMapNO");
  mapNo->addWidget(edtMapNO);
  rgSheetGrid =
      NewRadio("rgSheetGrid", QStringLiteral("分幅"),
               {QStringLiteral("梯形分幅"), QStringLiteral("正方形分幅"), QStringLiteral("矩形分幅(40×50)")}, gbMapNO);
  rgSheetGrid->setToolTip(QStringLiteral(
      "正方形和矩形分幅 (1:5000至1:500) 的图幅号为西南角公里数, 如 6230.0-10.0, 或基本图号, 如 20-10-I"));
  rgSheetGrid->setItemIndex(0);
  mapNo->addWidget(rgSheetGrid);
  layout->addWidget(gbMapNO);

  gbFile = Named(new QGroupBox(QStringLiteral("选择文件名"), this), "gbFile");
  auto* file = new QGridLayout(gbFile);
  edtFile = Named(new QLineEdit(gbFile), "edtFile");
  btnfile = Named(new QPushButton(QStringLiteral("浏览"), gbFile), "btnfile");
  CbField = Named(new QComboBox(gbFile), "CbField");
  edtFileName = Named(new QLineEdit(gbFile), "edtFileName");
  reditwhere = Named(new QLineEdit(gbFile), "reditwhere");
  file->addWidget(edtFile, 0, 0, 1, 3);
  file->addWidget(btnfile, 0, 3);
  file->addWidget(new QLabel(QStringLiteral("字段:"), gbFile), 1, 0);
  file->addWidget(CbField, 1, 1);
  file->addWidget(new QLabel(QStringLiteral("数据目录名:"), gbFile), 1, 2);
  file->addWidget(edtFileName, 1, 3);
  file->addWidget(new QLabel(QStringLiteral("条件:"), gbFile), 2, 0);
  file->addWidget(reditwhere, 2, 1, 1, 3);
  file->setColumnStretch(1, 1);
  file->setColumnStretch(3, 1);
  layout->addWidget(gbFile);

  auto* systems = new QHBoxLayout;
  gb8054 = NewRadio("gb8054", QStringLiteral("坐标系統"),
                    {QStringLiteral("西安80"), QStringLiteral("北京54"), QStringLiteral("CGCS2000")}, this);
  rgisband = NewRadio("rgisband", QStringLiteral("坐标是否加带号"),
                      {QStringLiteral("1、不加"), QStringLiteral("2、加")}, this);
  systems->addWidget(gb8054, 3);
  systems->addWidget(rgisband, 2);
  layout->addLayout(systems);

  auto* zones = Named(new QGroupBox(QStringLiteral("分度方法及中央经线"), this), "gbZones");
  auto* zonesLayout = new QHBoxLayout(zones);
  cbFdf = Named(new QComboBox(zones), "cbFdf");
  cbFdf->addItems({QStringLiteral("3度分带法"), QStringLiteral("6度分带法")});
  centerL = Named(new QSpinBox(zones), "centerL");
  // The arrows step through 75, 78, 81 and so on up to 135. QSpinBox clamps setValue to this
  // range, so code that computes a meridian must test the range itself if it wants an outside
  // value ignored.
  centerL->setRange(75, 135);
  centerL->setSingleStep(3);
  centerL->setProperty("tag", 1);
  centerL->setMinimumWidth(70);
  zonesLayout->addWidget(new QLabel(QStringLiteral("分度方法:"), zones));
  zonesLayout->addWidget(cbFdf);
  zonesLayout->addSpacing(16);
  zonesLayout->addWidget(new QLabel(QStringLiteral("中央经线:"), zones));
  zonesLayout->addWidget(centerL);
  zonesLayout->addWidget(new QLabel(QStringLiteral("度"), zones));
  zonesLayout->addStretch();
  layout->addWidget(zones);
  AddSevenParametersRow(*layout);

  auto* scaleAndSystem = new QHBoxLayout;
  auto* scale = Named(new QGroupBox(QStringLiteral("地图比例尺"), this), "gbMapscale");
  auto* scaleLayout = new QHBoxLayout(scale);
  edtMapscale1 = Named(new QLineEdit(scale), "edtMapscale1");
  scaleLayout->addWidget(new QLabel(QStringLiteral("1:"), scale));
  scaleLayout->addWidget(edtMapscale1);
  PopupMenu1 = CreateScaleMenu(this, [this](int s) { N15001Click(s); });
  new TScaleKeyFilter(edtMapscale1, PopupMenu1);
  rgjw = NewRadio("rgjw", QStringLiteral("坐标系统"),
                  {QStringLiteral("平面(XY)坐标"), QStringLiteral("大地(经纬度)坐标")}, this);
  scaleAndSystem->addWidget(scale, 1);
  scaleAndSystem->addWidget(rgjw, 2);
  layout->addLayout(scaleAndSystem);

  auto* output = Named(new QGroupBox(QStringLiteral("输出文件"), this), "gbOutput");
  auto* outputLayout = new QHBoxLayout(output);
  edtoutFile = Named(new QLineEdit(output), "edtoutFile");
  edtoutFile->setToolTip(
      QStringLiteral("可以是gdb目录、gpkg文件，或 PostgreSQL 数据库 PG:dbname=… schema=…（连续图层，逐幅加入）"));
  btnout = Named(new QPushButton(QStringLiteral("浏览"), output), "btnout");
  outputLayout->addWidget(edtoutFile);
  outputLayout->addWidget(btnout);
  layout->addWidget(output);
  rgLayout = NewRadio("rgLayout", QStringLiteral("输出布局"),
                      {QStringLiteral("分数据集(每幅三个表)"), QStringLiteral("连续图层(全部图幅三个表)")}, this);
  rgLayout->setToolTip(QStringLiteral("图幅很多时选连续图层：每幅的用时不随图幅数增长，在QGIS中按DatasetName筛选一幅"));
  rgLayout->setItemIndex(0);
  layout->addWidget(rgLayout);

  auto* buttons = new QHBoxLayout;
  Button1 = Named(new QPushButton(QStringLiteral("生成图廓"), this), "Button1");
  btndown = Named(new QPushButton(QStringLiteral("设置"), this), "btndown");
  Button9 = Named(new QPushButton(QStringLiteral("帮助"), this), "Button9");
  Button10 = Named(new QPushButton(QStringLiteral("退出"), this), "Button10");
  // Push buttons in a QDialog are auto-default, so Enter in a line edit would press one of them.
  // Switching that off keeps Enter in the sheet number from starting a run.
  for (QPushButton* b : {Button1, btndown, Button9, Button10}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);
  layout->addStretch();

  // Wraps a member handler for connect. The handlers throw TessaroError, and Qt does not support
  // exceptions passing through its signal delivery, so the call goes through RunGuarded. The
  // handler pointer is copied into the returned lambda, which can therefore outlive this
  // constructor.
  const auto guarded = [this](void (TFrmTkTool::*handler)()) {
    return [this, handler]() { RunGuarded([&]() { (this->*handler)(); }); };
  };
  connect(rgtype, &TRadioGroup::itemIndexChanged, this, [this]() { rgtypeClick(); });
  // Focus that moves to another window (the error box of this check among them) does not leave the edit.
  connect(edtMapNO, &QLineEdit::editingFinished, this, [this, exit = guarded(&TFrmTkTool::edtMapNOExit)]() {
    if (isActiveWindow()) exit();
  });
  connect(btnfile, &QPushButton::clicked, this, guarded(&TFrmTkTool::btnfileClick));
  connect(btnout, &QPushButton::clicked, this, guarded(&TFrmTkTool::btnoutClick));
  // The activated signal comes only from a choice by the user. Refilling CbField in OpenInputFile
  // therefore does not rewrite the name template.
  connect(CbField, QOverload<int>::of(&QComboBox::activated), this,
          [this](int index) { CbFieldChange(CbField->itemText(index)); });
  connect(Button1, &QPushButton::clicked, this, guarded(&TFrmTkTool::Button1Click));
  connect(btndown, &QPushButton::clicked, this, guarded(&TFrmTkTool::btndownClick));
  connect(Button9, &QPushButton::clicked, this, guarded(&TFrmTkTool::Button9Click));
  connect(Button10, &QPushButton::clicked, this, &QDialog::reject);

  ShowControlValues(TFrameControlValues(), this);
  RightAlignTagged(this);
  // Must come before the resize: hidden groups take no room in the layout, so sizeHint depends on
  // which of them this call leaves visible.
  rgtypeClick();
  resize(560, sizeHint().height());
  // Created last of the three windows: the settings file restores all of them.
  QList<QWidget*> windows;
  // Null windows are left out, so the dialog also works without a main window or a
  // frame-parameters dialog.
  for (QWidget* w : {mainWindow, static_cast<QWidget*>(frameParameters), static_cast<QWidget*>(this)})
    if (w) windows << w;
  TKdAppGetSet restore(windows, settingsPath);
}

void TFrmTkTool::showEvent(QShowEvent* event) {
  // The visible groups are worked out again at each showing, so they match rgtype however its
  // index was set in the meantime. This happens before the base class handles the event.
  rgtypeClick();
  QDialog::showEvent(event);
}

// The radio index is cast straight to TCreationMode, so the order of the rgtype items and the
// values of the enumerators have to change together. An index that matches no mode hides both
// groups.
void TFrmTkTool::rgtypeClick() {
  const auto mode = TCreationMode(rgtype->itemIndex());
  gbFile->setVisible(mode == TCreationMode::BySheetFile || mode == TCreationMode::ByAreaFile);
  gbMapNO->setVisible(mode == TCreationMode::BySheetNumber);
}

void TFrmTkTool::AddSevenParametersRow(QVBoxLayout& layout) {
  auto* row = new QHBoxLayout;
  // The placeholder gives the order in which the seven numbers are typed: three shifts, three
  // rotations, then the scale. The units are in the tooltip.
  edtToWgs84 = Named(new QLineEdit(this), "edtToWgs84");
  edtToWgs84->setPlaceholderText(QStringLiteral("DX,DY,DZ,RX,RY,RZ,S"));
  edtToWgs84->setToolTip(
      QStringLiteral("西安80或北京54到WGS 84/2000国家大地坐标系的七参数 (位置矢量: 平移米, 旋转秒, "
                     "尺度ppm); 输入数据与图廓的基准不同时使用"));
  row->addWidget(new QLabel(QStringLiteral("七参数:"), this));
  row->addWidget(edtToWgs84, 1);
  layout.addLayout(row);
}

void TFrmTkTool::FollowInputZone(const TSpatialReference& input, const QgsRectangle& extent) {
  // A file framed after a transform is framed in the zone of its centre. Area frames are plane: an area
  // file in degrees of the program's own datums is transformed too; sheet files of those are not.
  const bool areas = rgtype->itemIndex() == 2;
  // An empty extent has no centre to take a zone from. Otherwise only an input that will be
  // transformed goes on, with a different test for area files and sheet files; for the rest
  // centerL stays as it is.
  if (extent.isEmpty() || !(areas ? InputNeedsTransform(input, true) : !IsProgramSystem(input))) return;
  // Must precede CollectFrameParameters, which reads rgjw: the job handed to DataZoneMeridian has
  // to describe plane output already.
  if (areas) rgjw->setItemIndex(0);
  const TFrameJob job = CollectFrameParameters();
  // centerL holds whole degrees, so a fraction of the meridian is cut off.
  centerL->setValue(int(std::trunc(DataZoneMeridian(input, extent, job))));
}

// Text of blanks only counts as empty, because it is trimmed first.
void TFrmTkTool::CheckMapNo() const {
  if (edtMapNO->text().trimmed().isEmpty()) throw TessaroError(QStringLiteral("图幅号不能空"));
}

void TFrmTkTool::CheckMapNoBeforeRun() const {
  // Comes first so that an empty field gets its own message instead of the parser's.
  CheckMapNo();
  // A malformed number is said once, before the run; the run would say it again in its own words.
  const TSheetNumber sheet = ReadSheetNumber(edtMapNO->text().trimmed());
  if (!sheet.status) throw TessaroError(sheet.status.reason());
}

namespace {

//! The plane-grid sheet of the frame tool's number at \a denominator: a kilometre number, or for square
//! sheets a basic-sheet number; \a numbering says which it was.
TItemStatus ReadToolGridSheet(const QString& number, long long denominator, TGridKind kind, TGridSheet& sheet,
                              TGridNumbering& numbering) {
  // The scale is tested before the number is parsed, so a wrong scale is reported as such and not
  // as a malformed number.
  if (!IsGridScale(denominator))
    return TItemStatus::Failed(QStringLiteral("正方形和矩形分幅的比例尺只能是1:5000、1:2000、1:1000或1:500"));
  numbering = TGridNumbering::Kilometre;
  // The kilometre form is tried first, and its result stands unless the sheets are square and a
  // basic number fits. Rectangular sheets have no second form.
  const TItemStatus kilometre = ReadKilometreNumber(number, denominator, kind, sheet);
  if (kilometre || kind != TGridKind::Square) return kilometre;
  TGridSheet basic;
  // A basic number also has to agree with the chosen scale: one that names a 1:2000 sheet is
  // refused while the scale is 1:1000. The error returned is then the kilometre reader's. Parsing
  // into a local keeps a failed attempt from overwriting the caller's sheet.
  if (!ReadBasicNumber(number, basic) || basic.Denominator != denominator) return kilometre;
  numbering = TGridNumbering::Basic;
  sheet = basic;
  return {};
}

// Index 2 is the rectangular grid and anything else counts as square, including index 0. Callers
// therefore rule out the national sheets before they use the result.
TGridKind ToolGridKind(const TRadioGroup* grid) {
  return grid->itemIndex() == 2 ? TGridKind::Rect40x50 : TGridKind::Square;
}

}  // namespace

std::optional<TToolSheetGrid> TFrmTkTool::SheetGrid() const {
  if (rgSheetGrid->itemIndex() == 0) return std::nullopt;
  // The scale factor is the denominator divided by 10,000, so 0.2 gives 2000 for 1:2000. Rounding
  // matters because 0.2 has no exact binary form, and cutting off the fraction could give 1999,
  // which is no grid scale.
  const long long denominator = std::llround(ScaleFactorFromText(edtMapscale1->text()) * 10000);
  if (!IsGridScale(denominator)) return std::nullopt;
  return TToolSheetGrid{ToolGridKind(rgSheetGrid), int(denominator)};
}

// Checks the number when the edit is left and moves centerL to the zone it implies. An empty
// number throws, whereas a malformed one shows a message and returns, so the meridian stays
// unchanged in both cases.
void TFrmTkTool::edtMapNOExit() {
  CheckMapNo();
  if (rgSheetGrid->itemIndex() > 0) {
    // A grid number is said here when it is wrong; a zone number before its y gives the meridian.
    TGridSheet sheet;
    TGridNumbering numbering = TGridNumbering::Kilometre;
    const long long denominator = std::llround(ScaleFactorFromText(edtMapscale1->text()) * 10000);
    const TItemStatus status =
        ReadToolGridSheet(edtMapNO->text().trimmed(), denominator, ToolGridKind(rgSheetGrid), sheet, numbering);
    // Returns before the sheet is used, since its fields mean nothing after a failed read.
    if (!status) {
      ShowMessage(status.reason());
      return;
    }
    // West carries a zone prefix from 1,000,000 upwards. With 38500000 the zone is 38 and the
    // 3-degree meridian is 3 × 38 = 114; with 20500000 under 6-degree zones it is 6 × 20 - 3 =
    // 117. Smaller values have no prefix and leave centerL alone.
    if (sheet.West >= 1000000) {
      const long long zone = sheet.West / 1000000;
      const long long meridian = cbFdf->currentIndex() == 0 ? 3 * zone : 6 * zone - 3;
      // Without this test the spin box would clamp: zone 38 read under 6-degree zones gives 225,
      // which would end up as 135. Such a meridian is ignored instead.
      if (meridian >= centerL->minimum() && meridian <= centerL->maximum()) centerL->setValue(int(meridian));
    }
    return;
  }
  // A malformed number is said here; it leaves the meridian alone.
  const TSheetNumber sheet = ReadSheetNumber(edtMapNO->text().trimmed());
  if (!sheet.status) {
    ShowMessage(sheet.status.reason());
    return;
  }
  // The west edge of the sheet, not its centre, picks the zone. A negative result is taken as no
  // meridian.
  const double meridian = CentralMeridianOf(true, sheet.extent.West);
  if (meridian >= 0) centerL->setValue(int(std::trunc(meridian)));
}

// Works as read, change, write back: the control values are copied out, changed by the free
// function of the same name and shown again. Controls that the function does not touch get their
// own values back.
void TFrmTkTool::ApplyMapCoordSys(const SpatialReference& spatialReference) {
  TFrameControlValues values;
  ReadControlValues(this, values);
  try {
    // The namespace qualifier is needed, since the member of the same name hides the free function
    // inside the class.
    tessaro::ApplyMapCoordSys(spatialReference, values);
  } catch (...) {
    // "坐标系统错误" still switches to geographic coordinates.
    ShowControlValues(values, this);
    throw;
  }
  ShowControlValues(values, this);
}

// Both dialogs fill the same values object, this one second, so its value stays where both set a
// field. Without a frame-parameters dialog those values keep the defaults of TFrameControlValues.
TFrameJob TFrmTkTool::CollectFrameParameters() const {
  TFrameControlValues values;
  if (mFrameParameters) ReadControlValues(mFrameParameters, values);
  ReadControlValues(this, values);
  return tessaro::CollectFrameParameters(values);
}

// The template text is what counts, not the current entry of CbField, so a field name typed by
// hand between the brackets is used as well.
QString TFrmTkTool::NameTemplateField() const {
  QStringList fields;
  for (int i = 0; i < CbField->count(); ++i) fields << CbField->itemText(i);
  return tessaro::NameTemplateField(edtFileName->text(), fields);
}

void TFrmTkTool::btnfileClick() {
  if (BrowseOpenFile(edtFile, QStringLiteral("*.shp|*.shp"))) OpenInputFile(edtFile->text());
}

// Takes over the file in steps that build on each other: the coordinate system sets the radio
// groups, these decide how the zone is found, and the field list comes last. A file that cannot be
// opened or a refused coordinate system ends it by exception, with the path already shown and the
// field list untouched.
void TFrmTkTool::OpenInputFile(const QString& path) {
  edtFile->setText(path);
  const FeatureClass features = OpenShapefileClass(path);
  if (!features) throw TessaroError(QStringLiteral("无法打开文件%1").arg(path));
  const SpatialReference input = DatasetSpatialReference(features);
  ApplyMapCoordSys(input);
  // Depends on ApplyMapCoordSys having run, because the job it collects reads the datum and zone
  // controls set there.
  if (input) FollowInputZone(*input, features->extent());
  if (rgjw->itemIndex() == 1) {
    // Geographic frames compute their kilometre grid on centerL: it must be the meridian of the file's
    // zone, not one left from another area.
    const QgsRectangle extent = features->extent();
    const bool threeDegree = cbFdf->currentIndex() == 0;
    // Half the zone width is the largest distance from the meridian that still lies in its zone.
    // With 3-degree zones and centerL at 114, a centre at 115.2 is 1.2 away and changes nothing; a
    // centre at 116 is 2 away and moves centerL to 117.
    const double halfZone = threeDegree ? 1.5 : 3.0;
    const double centre = extent.center().x();
    if (!extent.isEmpty() && std::abs(centre - centerL->value()) > halfZone)
      centerL->setValue(int(std::trunc(CentralMeridianOf(threeDegree, centre))));
  }
  QStringList fields;
  ListNameFields(path, fields);
  // Clearing first drops the fields of the previous file, which the new one may not have.
  CbField->clear();
  CbField->addItems(fields);
}

// Replaces what stands in the first pair of brackets and keeps the text around it: "TK[NAME]_a"
// with the field CODE becomes "TK[CODE]_a". Without brackets nothing is kept, so "TK" becomes
// "[CODE]".
void TFrmTkTool::CbFieldChange(const QString& field) {
  const QString t = edtFileName->text();
  const int open = t.indexOf('[');
  const int close = t.indexOf(']');
  const QString before = open < 0 ? QString() : t.left(open);
  const QString after = close < 0 ? QString() : t.mid(close + 1);
  edtFileName->setText(before + '[' + field + ']' + after);
}

void TFrmTkTool::btnoutClick() {
  // A personal geodatabase (.mdb) cannot be written on this system: GeoPackage is the single-file form.
  BrowseSaveFile(
      edtoutFile,
      QStringLiteral("文件地理数据库|*.gdb|单文件地理数据库 (代替本系统不能写入的个人地理数据库 .mdb)|*.gpkg"));
}

// OK replaces the output, but only with a complete new one: the run writes beside it.
bool TFrmTkTool::ConfirmReplaceOutput(const QString& path) {
  const QFileInfo info(path);
  // A path with .gdb in it, in upper or lower case, is treated as a folder, since a file
  // geodatabase is a directory.
  const bool folder = path.toLower().contains(QLatin1String(".gdb"));
  // For a folder path only an existing directory raises the question; for other paths anything
  // that exists under the name does.
  if (folder ? !info.isDir() : !info.exists()) return true;
  const QString question =
      (folder ? QStringLiteral("目录") : QStringLiteral("文件")) + path + QStringLiteral("已存在，是否删除");
  return UserInterface().AskOkCancel(question, question);
}

// Runs the chosen generator. The checks throw before anything is written, and neither they nor a
// refused replacement emit runFinished. Once RunFrameRequest has been called the signal is emitted
// exactly once, whether the run completes, fails or is cancelled.
void TFrmTkTool::Button1Click() {
  const auto mode = TCreationMode(rgtype->itemIndex());
  QString field;
  // Only the two file modes name their output from a template, so the field is not looked up for a
  // sheet number.
  if (mode == TCreationMode::BySheetFile || mode == TCreationMode::ByAreaFile) field = NameTemplateField();
  // Checked before the output: a run that cannot start must not cost an existing output.
  if (mode == TCreationMode::BySheetNumber && rgSheetGrid->itemIndex() == 0) CheckMapNoBeforeRun();
  if (mode == TCreationMode::BySheetNumber && rgSheetGrid->itemIndex() > 0) {
    CheckMapNo();
    TGridSheet sheet;
    TGridNumbering numbering = TGridNumbering::Kilometre;
    // Only the status matters here. The sheet is read again in StartGridSheet, when the generator
    // is made.
    const TItemStatus status =
        ReadToolGridSheet(edtMapNO->text().trimmed(), std::llround(ScaleFactorFromText(edtMapscale1->text()) * 10000),
                          ToolGridKind(rgSheetGrid), sheet, numbering);
    if (!status) throw TessaroError(status.reason());
  }
  const QString output = edtoutFile->text().trimmed();
  if (output.isEmpty()) throw TessaroError(QStringLiteral("输出文件不能为空"));
  TFrameJob job = CollectFrameParameters();
  // A database is added to, sheet by sheet, as the batch tool does: nothing of it is replaced, and
  // it holds the series layout only.
  const bool database = IsPostgresConnection(output);
  // The clip print takes the parameters but writes its own scratch output: the layout is this run's.
  job.OutputLayout = database || rgLayout->itemIndex() == 1 ? TOutputLayout::Series : TOutputLayout::Datasets;
  // Set after the job is collected, because this depends on the mode: on for the two
  // standard-sheet modes, off for area files.
  job.Parameters.DiagramOn = mode == TCreationMode::BySheetNumber || mode == TCreationMode::BySheetFile;
  // Comes after the layout and the diagram switch are set, so the parameters checked are those the
  // run gets.
  ValidateFrameParameters(job.Parameters);
  // The question is asked last, so nobody is asked to give up an output for settings that the
  // checks above would refuse.
  if (!database && !ConfirmReplaceOutput(output)) return;

  // The old output stays until a complete new one was read back, also when the run fails, is
  // cancelled or is killed.
  TFrameRunRequest request;
  request.output = output;
  request.replace = !database;
  request.keepOldOutputOnCancel = true;
  request.job = job;
  // The lambda holds mode, job and field by reference, so the request must not be used after this
  // function returns. The path it receives is where the generator writes, which need not be the
  // output the user typed.
  request.work = GeneratorWork([&](const QString& path, std::unique_ptr<TtkBaseClass>& generator) {
    StartGenerator(mode, job, path, field, generator);
  });
  TFrameRunResult result;
  try {
    // Blocks a second start while the run is going on. The guard lives only inside the try block,
    // so the button is enabled again before the signal and the messages, also when an exception
    // leaves the block.
    const TDisabledDuring running(Button1);
    result = RunFrameRequest(request);
  } catch (...) {
    emit runFinished(-1);
    throw;
  }
  // A run can also fail without an exception. This path emits the same -1, and its message adds a
  // note built from the output and what was completed.
  if (result.Failed()) {
    emit runFinished(-1);
    throw TessaroError(result.FailureMessage() + QLatin1Char('\n') + FrameRunFailureNote(output, result.completed));
  }
  // Emitted before the message, so receivers need not wait until it is closed. A cancelled run
  // reports its elapsed time here too, not -1.
  emit runFinished(result.elapsedMs);
  if (result.cancelled)
    ShowMessage(FrameRunCancelNote(output, result), QString(), MessageIcon::None);
  else
    ShowMessage(QStringLiteral("完成，用时%1毫秒").arg(result.elapsedMs), QString(), MessageIcon::None);
}

// StoreGenerator puts the new object into the caller's pointer and returns a reference to it, so
// the generator outlives this function. Each case sets its options on that reference before
// starting the run, which reads them.
void TFrmTkTool::StartGenerator(TCreationMode mode, const TFrameJob& job, const QString& output, const QString& field,
                                std::unique_ptr<TtkBaseClass>& generator) {
  const QString input = edtFile->text().trimmed();
  switch (mode) {
    case TCreationMode::BySheetNumber: {
      if (rgSheetGrid->itemIndex() > 0) return StartGridSheet(job, output, generator);
      const QString number = edtMapNO->text().trimmed();
      TCreateTkByTfhao& run = StoreGenerator<TCreateTkByTfhao>(generator, job, number, output);
      run.Run();
      // Run can return without having made anything, so an empty output list is turned into an
      // error here.
      if (run.Outputs().empty()) throw TessaroError(QStringLiteral("图幅号%1无法生成图廓").arg(number));
      return;
    }
    case TCreationMode::BySheetFile: {
      TstandardMap& run = StoreGenerator<TstandardMap>(generator, job, output, input);
      run.WhereClause = reditwhere->text();
      run.TemplateField = field;
      run.NameTemplate = edtFileName->text();
      run.Run();
      return;
    }
    case TCreationMode::ByAreaFile: {
      Tcreatetk& run = StoreGenerator<Tcreatetk>(generator, job, output, input);
      run.WhereClause = reditwhere->text();
      run.TemplateField = field;
      run.NameTemplate = edtFileName->text();
      run.RunFrames();
      return;
    }
    // Reached when the radio index matches none of the modes, for instance when nothing is
    // selected.
    default:
      throw TessaroError(QStringLiteral("请选择创立图廓方式"));
  }
}

void TFrmTkTool::StartGridSheet(const TFrameJob& job, const QString& output, std::unique_ptr<TtkBaseClass>& generator) {
  const QString number = edtMapNO->text().trimmed();
  TGridSheet sheet;
  TGridNumbering numbering = TGridNumbering::Kilometre;
  // The scale comes from the collected job here, not from the edit, so the sheet matches the
  // parameters the frame is drawn with. The conversion is the same: a factor of 0.05 gives 500.
  const TItemStatus status = ReadToolGridSheet(number, std::llround(job.Parameters.ScaleFactor * 10000),
                                               ToolGridKind(rgSheetGrid), sheet, numbering);
  if (!status) throw TessaroError(status.reason());
  // Checked before the generator is created, as a kilometre grid needs plane coordinates.
  if (job.Parameters.GeographicOutput) throw TessaroError(QStringLiteral("公里格网图幅只能在平面坐标下生成"));
  const TProjectionSettings& s = job.Projection;
  const int zone = ZoneOfMeridian(s.ThreeDegreeZones, s.CentralMeridian);
  // A code of zero or less means that no system exists for this datum, zone and zone width. The
  // test uses the same four arguments as ProjectedSystem below, so that call only sees a
  // combination with a code.
  if (ProjectedSystemCode(s.Datum, zone, s.ThreeDegreeZones, s.AddZoneNumber) <= 0)
    throw TessaroError(QStringLiteral("中央经线%1°没有对应的坐标系统").arg(s.CentralMeridian));
  TCreateTkByGridNo& run = StoreGenerator<TCreateTkByGridNo>(
      generator, job, sheet, numbering, ProjectedSystem(s.Datum, zone, s.ThreeDegreeZones, s.AddZoneNumber), output);
  run.Run();
}

// Does nothing without a frame-parameters dialog. The dialog is modal, so its values are settled
// when this returns; CollectFrameParameters reads them from its controls at the next run.
void TFrmTkTool::btndownClick() {
  if (!mFrameParameters) return;
  for (QGroupBox* group : mFrameParameters->ReadOnlyGroups()) SetGroupReadOnly(group, true);
  mFrameParameters->exec();
}

QString TFrmTkTool::HelpFilePath() {
  // No separator is inserted, so ProgramFolder has to end with one.
  return ProgramFolder() + QStringLiteral("tessaro.html");
}

void TFrmTkTool::Button9Click() {
  OpenHelp(HelpFilePath(), this);
}

// Only the text changes. The denominator is read from it again whenever a check or a run needs the
// scale.
void TFrmTkTool::N15001Click(int scale) {
  edtMapscale1->setText(QString::number(scale));
}

}  // namespace tessaro
