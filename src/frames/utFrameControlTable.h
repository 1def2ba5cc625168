// The frame windows' controls as plain data: which control of the frame-parameters dialog (TFrmset) and
// of the frame tool (TFrmTkTool) feeds which field of the frame job, how it holds and converts its value,
// and its value in a fresh installation. The settings file names its records by window and control, so
// the engine reads them through this table; the widgets themselves stay in the windows.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "common/utFontSpec.h"
#include "frames/utFrameFields.h"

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
//! The entry of a control of \a window (both names compared without regard to case), or nullptr.
const TControlField* FindFrameControl(const QString& window, const QString& control);

//! A radio group's or combo box's item index, or a spin edit's value, read from the control's value
//! text: the number truncated toward zero, 0 when it is none.
int ControlIndex(const QString& value);

//! The control value that a settings value record (\a property, \a value) gives the control of \a entry,
//! as the control holds it (memo lines joined by "\n"); nullopt when the record does not fit: a font
//! control, another property or a value that cannot be converted.
std::optional<QString> ControlValueOfRecord(const TControlField& entry, const QString& property, const QString& value);

//! Whether the control of \a entry holding \a value chooses the run's scale: the scale box holding a number.
bool ControlChoosesScale(const TControlField& entry, const QString& value);

//! The field value of the control of \a entry holding \a value (or \a font for a font button).
TFieldValue FieldValueOfControl(const TControlField& entry, const QString& value, const TFontSpec& font = TFontSpec());

}  // namespace tessaro
