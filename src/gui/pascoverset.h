// The frame-parameters dialog: titles and marginal texts with their distances and fonts, frame band
// widths, corner labels, grid type and labelling, the adjoining-sheet diagram and the scale bar, on six
// pages. Its controls hold the values; the frame tool reads them before every run, and the settings file
// keeps them from one start to the next. Distances are 0.1 mm on paper unless a label says otherwise.
#pragma once

#include <QDialog>
#include <QList>

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTabWidget;
class QWidget;

namespace tessaro {

class TFontButton;
class TRadioGroup;

class TFrmset : public QDialog {
  Q_OBJECT

 public:
  //! The dialog with the values of a fresh installation.
  explicit TFrmset(QWidget* parent = nullptr);

  QTabWidget* PageControl1;

  // Page "基本信息"
  QLineEdit* edtmian;
  QSpinBox* seMain;
  TFontButton* btntlitle1;
  QLineEdit* edtmian1;
  QSpinBox* semian1;
  TFontButton* btntlitle2;
  QLineEdit* edtmian2;
  QSpinBox* semian2;
  TFontButton* btntlitle3;
  QLineEdit* edtscale;
  QSpinBox* sescale;
  TFontButton* btntscale;
  QLineEdit* edtMapscale;
  // Page "四周标注"
  QGroupBox* gbRightUp;
  QLineEdit* edtru;
  QSpinBox* seru;
  TFontButton* btnRightUp;
  QGroupBox* gbLeftUnit;
  QLineEdit* edtleft;
  QSpinBox* seleft;
  TFontButton* btnleft;
  QGroupBox* gbLeftDown;
  QPlainTextEdit* molb;
  QSpinBox* selb;
  TFontButton* btnleftdown;
  QGroupBox* gbRightDown;
  QPlainTextEdit* morb;
  QSpinBox* serb;
  TFontButton* btnrightdown;
  // Page "图廓信息"
  QSpinBox* senw;
  QSpinBox* seoutw;
  QSpinBox* sentod;
  TRadioGroup* Rg4JAnn;
  TFontButton* btn4j;
  TRadioGroup* rgdmsmode;
  TRadioGroup* rgwdalignmode;
  QGroupBox* gbCornerDigits;
  QSpinBox* seForenum;
  QSpinBox* seafternum;
  // Page "网格信息"
  TRadioGroup* rgGrid;
  QWidget* pnlKm;
  QSpinBox* Seinterval;
  QCheckBox* Chkiskmann;
  TRadioGroup* rgHor;
  TRadioGroup* rgver;
  QGroupBox* gbGridDigits;
  QSpinBox* seannforenum;
  QSpinBox* seannafternum;
  QWidget* pnlCross;
  QSpinBox* SeLineLength;
  QGroupBox* gbGraticule;
  QSpinBox* seJd;
  QSpinBox* sewd;
  QGroupBox* gbGridFonts;
  TFontButton* btnDFont;
  TFontButton* btnXFont;
  // Page "接合图表信息"
  QLineEdit* edtField;
  QSpinBox* SeX;
  QSpinBox* SeY;
  QSpinBox* SEW;
  QSpinBox* SeH;
  TFontButton* btnjionMap;
  // Page "比例尺条"
  QCheckBox* chkscaleBarShow;
  QSpinBox* seScaleBarlen;
  QSpinBox* sescalebarkd;
  QSpinBox* seScaleBarHeight;
  TFontButton* btnscalebarFont;

  //! The groups "右下角", "左边单位信息" and "左下角", which the frame tool makes read-only.
  QList<QGroupBox*> ReadOnlyGroups() const { return {gbRightDown, gbLeftUnit, gbLeftDown}; }

  // Handlers
  void btnleftdownClick(TFontButton* button);
  void Rg4JAnnClick();
  void rgGridClick();
  void rgdmsmodeClick();
  void SeintervalChange();
  //! Whether the page \a leaving may be left; when not, the reason has been shown and the field fixed.
  bool PageControl1Changing(int leaving);
  //! Turns to \a page when the page being left allows it; false when the dialog stays.
  bool ChangePage(int page);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  //! A number field in \a grid at \a row: caption, field, unit; Tag 1 right-aligns its text.
  QSpinBox* AddNumber(QGridLayout* grid, int row, const char* name, const QString& caption, const QString& unit = {},
                      int minimum = -99999999, int maximum = 99999999, bool rightAligned = true);
  QLineEdit* AddEdit(QGridLayout* grid, int row, const char* name, const QString& caption);
  TFontButton* AddFontButton(QGridLayout* grid, int row, int column, const char* name, const QString& caption = {});
  //! A group of one text: its content goes into row 0 of the grid returned, its distance and font button
  //! fill row 1.
  QGridLayout* AddTextGroup(QLayout* column, const QString& title, const char* marginName, const QString& marginCaption,
                            QSpinBox*& margin, const char* fontName, TFontButton*& font, QGroupBox** group = nullptr);
  //! A memo with both scroll bars and its caption in \a row.
  QPlainTextEdit* AddMemo(QGridLayout* grid, int row, const char* name);
  //! A titled group with a grid, added to \a column.
  QGroupBox* AddGroup(QLayout* column, const QString& title, QGridLayout*& grid);
  //! The page: one frame group filling it.
  QWidget* AddPage(const QString& title, const QString& groupTitle, QLayout*& column);
  void ApplyVisibilityRules();

  int mCurrentPage = 0;
};

}  // namespace tessaro
