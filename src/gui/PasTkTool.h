// The frame-tool dialog: the three creation modes (standard sheet number, standard sheet file, area
// file), the coordinate-system and scale settings every frame run reads, the output checks, the run of
// the chosen generator through the frame run under the progress window, and the elapsed time or what a
// cancel kept. The clip print takes its coordinate settings and frame parameters from here as well.
#pragma once

#include <QDialog>
#include <memory>

#include "frames/utFrameParameters.h"
#include "gis/utSpatialReference.h"
#include "gui/utClipGridSheets.h"
#include "settings/utKdStream.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QVBoxLayout;
class QgsRectangle;
class QMenu;
class QPushButton;
class QSpinBox;

namespace tessaro {

class TFrmset;
class TRadioGroup;
class TtkBaseClass;

class TFrmTkTool : public QDialog {
  Q_OBJECT

 public:
  //! FormCreate: the dialog with the values of a fresh installation; then the state of \a mainWindow,
  //! \a frameParameters and this dialog is restored from the settings file at \a settingsPath.
  TFrmTkTool(TFrmset* frameParameters, QWidget* mainWindow, const QString& settingsPath = SettingsFilePath(),
             QWidget* parent = nullptr);

  TRadioGroup* rgtype;
  QGroupBox* gbMapNO;
  QLineEdit* edtMapNO;
  //! 0 the national sheets (梯形分幅), 1 square and 2 rectangular 40 × 50 cm sheets of the plane grid,
  //! numbered by kilometres or basic-sheet numbers at the scale of edtMapscale1 (1:5,000 to 1:500).
  TRadioGroup* rgSheetGrid;
  QGroupBox* gbFile;
  QLineEdit* edtFile;
  QPushButton* btnfile;
  QComboBox* CbField;
  QLineEdit* edtFileName;
  QLineEdit* reditwhere;
  TRadioGroup* gb8054;
  TRadioGroup* rgisband;
  QComboBox* cbFdf;
  QSpinBox* centerL;
  QLineEdit* edtToWgs84;  //!< the seven parameters of a datum shift of the inputs
  QLineEdit* edtMapscale1;
  QMenu* PopupMenu1;
  TRadioGroup* rgjw;
  QLineEdit* edtoutFile;
  QPushButton* btnout;
  //! 0 per-dataset layout, 1 series layout (GeoPackage only) of a new output.
  TRadioGroup* rgLayout;
  QPushButton* Button1;
  QPushButton* btndown;
  QPushButton* Button9;
  QPushButton* Button10;

  //! Sets rgjw, gb8054, rgisband, cbFdf and centerL from \a spatialReference: "没有定义坐标系统" without
  //! one; a system that is none of the program's gives plane coordinates in the datum of its family.
  void ApplyMapCoordSys(const SpatialReference& spatialReference);
  //! The frame job of this dialog's and the frame-parameters dialog's values (DiagramOn off).
  TFrameJob CollectFrameParameters() const;
  //! The plane grid that rgSheetGrid and edtMapscale1 choose; nothing for the national sheets or a scale
  //! without grid sheets.
  std::optional<TToolSheetGrid> SheetGrid() const;
  //! "图幅号不能空" when the sheet number is empty.
  void CheckMapNo() const;
  void CheckMapNoBeforeRun() const;
  //! The field inside the brackets of the output-name template, one of the fields offered in CbField.
  QString NameTemplateField() const;

  // Handlers
  void rgtypeClick();
  void edtMapNOExit();
  void btnfileClick();
  void btnoutClick();
  void CbFieldChange(const QString& field);
  void Button1Click();
  void btndownClick();
  void Button9Click();
  void N15001Click(int scale);

  //! What btnfileClick does with the chosen \a path: its coordinate system and field list.
  void OpenInputFile(const QString& path);
  //! The help file beside the program.
  static QString HelpFilePath();

 signals:
  //! A generator run has ended (also after a failure); \a elapsedMs is -1 when nothing ran.
  void runFinished(qint64 elapsedMs);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void AddSevenParametersRow(QVBoxLayout& layout);
  //! Sets centerL to the zone of the centre of \a extent when an input in \a input is transformed.
  void FollowInputZone(const TSpatialReference& input, const QgsRectangle& extent);
  //! Asks whether an existing output may be replaced; false when the operator refused.
  bool ConfirmReplaceOutput(const QString& path);
  //! Makes the generator of \a mode on \a output (the run's working copy), stores it in \a generator and
  //! runs it.
  void StartGenerator(TCreationMode mode, const TFrameJob& job, const QString& output, const QString& field,
                      std::unique_ptr<TtkBaseClass>& generator);
  //! Makes the frame of the plane-grid sheet that edtMapNO names on \a output, stores it in \a generator
  //! and runs it.
  void StartGridSheet(const TFrameJob& job, const QString& output, std::unique_ptr<TtkBaseClass>& generator);

  TFrmset* mFrameParameters;
};

}  // namespace tessaro
