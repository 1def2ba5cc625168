// The controls of the frame-parameters dialog (TFrmset) and the frame tool (TFrmTkTool) that feed
// FrameParameters and ProjectionSettings: one table maps each control to its field (utFrameFields) with
// its conversion and its value in a fresh installation. The dialogs and the settings file fill the
// records through it (CollectFrameParameters).
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <vector>

#include "common/utFontSpec.h"
#include "frames/utFrameFields.h"
#include "gis/utSpatialReference.h"

namespace tessaro {

//! How a control holds its value, which is also how a settings record writes it.
enum class TControlKind {
  Text,    //!< edit box, property "Text"
  Lines,   //!< memo, property "lines", line breaks as "<Br>"
  Number,  //!< spin edit, property "Value"
  Radio,   //!< radio group, property "itemindex"
  Check,   //!< check box, property "checked" ("True"/"False")
  Combo,   //!< drop-down list, property "items" ("index^item<Br>item<Br>")
  Font,    //!< font button, a font record
};

//! How the control value becomes the field value.
enum class TControlConversion {
  Direct,            //!< the value itself (index for radio groups and combo boxes)
  SecondsToDegrees,  //!< seconds of arc ÷ 3600
  ScaleDenominator,  //!< denominator ÷ 10000; a text that is not a number counts as 10000
  IndexIsOne,        //!< boolean: item index = 1
  IndexIsZero,       //!< boolean: item index = 0
};

struct TControlField {
  QString window;   //!< "TFrmset" or "TFrmTkTool"
  QString control;  //!< the control's name
  TControlKind kind;
  QString field;  //!< FrameParameters field, or "ProjectionSettings." + field
  TControlConversion conversion;
  QString freshValue;   //!< value in a fresh installation, as the control holds it (not for fonts)
  TFontSpec freshFont;  //!< font in a fresh installation (fonts only)
};

//! The table of every control that feeds a field, in dialog order.
const std::vector<TControlField>& FrameControlTable();
//! The entry of a control (name compared without regard to case), or nullptr.
const TControlField* FindFrameControl(const QString& control);

//! The values of the controls in the table, as the dialogs hold them.
class TFrameControlValues {
 public:
  //! The values of a fresh installation.
  TFrameControlValues();

  //! The value text of a control ("" for an unknown control). Memo texts use "\n" between lines.
  QString Value(const QString& control) const;
  //! Sets a control's value text; unknown controls are ignored.
  void SetValue(const QString& control, const QString& value);
  //! Item index of a radio group or combo box, or the value of a spin edit, as an integer (0 when none).
  int Index(const QString& control) const;
  void SetIndex(const QString& control, int index) { SetValue(control, QString::number(index)); }

  TFontSpec Font(const QString& control) const;
  void SetFont(const QString& control, const TFontSpec& font);

  //! Applies one value record of the settings file (component, property, value) of \a window.
  //! Returns false when the record is skipped: another window, a control outside the table, another
  //! property or a value that cannot be converted.
  bool ApplyRecord(const QString& window, const QString& component, const QString& property, const QString& value);

 private:
  QMap<QString, QString> mValues;  // keyed by lower-case control name
  QMap<QString, TFontSpec> mFonts;
};

//! The frame job of the control values, through the table, with an empty ZonePrefix. DiagramOn stays
//! off (the frame tool sets it per mode).
TFrameJob CollectFrameParameters(const TFrameControlValues& controls);

//! The record of a fresh installation: the table's fresh values collected into the initial record.
TFrameParameters FreshInstallationParameters();

//! Sets the frame tool's coordinate controls (rgjw, gb8054, rgisband, cbFdf, centerL) from a spatial
//! reference: plane or geodetic coordinates, the datum (gb8054 item 0 Xian 1980, 1 Beijing 1954,
//! 2 CGCS2000) and for plane systems the zones. Throws "没有定义坐标系统" without one and "坐标系统错误"
//! for a projected system that is none of the program's (UTM, say); a geographic system of another
//! datum changes nothing.
void ApplyMapCoordSys(const SpatialReference& spatialReference, TFrameControlValues& controls);

}  // namespace tessaro
