// Fields of the frame parameters and the projection settings by name: the one table through which the
// windows, the settings file and the batch tool's options reach the records, with the conversions of
// texts into field values.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "common/utError.h"
#include "common/utFontSpec.h"
#include "frames/utFrameParameters.h"
#include "geodesy/utlbxy.h"

namespace tessaro {

//! A decimal number in C notation, or nullopt when \a text is none (or not finite).
std::optional<double> NumberOf(const QString& text);

//! Scale factor of a scale-denominator text: the denominator ÷ 10000; a non-number counts as 10000.
double ScaleFactorFromText(const QString& denominatorText);

//! A value converted for one field; the field takes the member of its own type.
struct TFieldValue {
  double number = 0;
  bool flag = false;
  QString text;
  TFontSpec font;
};

//! Prefix of the projection fields in the table ("ProjectionSettings.CentralMeridian").
inline const QString kProjectionFieldPrefix = QStringLiteral("ProjectionSettings.");

//! Assigns \a value to the field named \a field of \a parameters, or of \a projection for a name with
//! kProjectionFieldPrefix. Returns false for an unknown name.
bool AssignFrameField(const QString& field, const TFieldValue& value, TFrameParameters& parameters,
                      TProjectionSettings& projection);
//! The value of the field named \a field (as AssignFrameField names it), or nullopt for an unknown name.
std::optional<TFieldValue> FrameFieldValue(const QString& field, const TFrameParameters& parameters,
                                           const TProjectionSettings& projection);

//! The names of the FrameParameters fields that SetFrameParameterField accepts.
QStringList FrameParameterFieldNames();
//! Sets one field of \a parameters from a text in the field's own unit (degrees for graticule steps,
//! the factor for ScaleFactor); a font as "family,points[,bold][,italic][,#RRGGBB]". Throws TessaroError
//! with a Chinese message for an unknown field or a value of the wrong kind, TFieldRangeError for a value
//! outside the field's range.
void SetFrameParameterField(TFrameParameters& parameters, const QString& field, const QString& value);
//! A font written "family,points[,bold][,italic][,#RRGGBB]"; throws TessaroError when malformed.
TFontSpec ParseFontText(const QString& text);

//! The range of one field of the frame parameters: numbers and codes in the field's own unit (0.1 mm
//! for paper distances), texts by their length in characters, fonts by their size in points.
struct TFieldRange {
  double minimum = 0;
  double maximum = 0;
  QString unit;
};

//! A value outside the range of its field: the message names the field, the value and the range.
class TFieldRangeError : public TessaroError {
 public:
  using TessaroError::TessaroError;
};

//! The range of the field named \a field; nullopt for an unknown name or a flag.
std::optional<TFieldRange> FrameFieldRange(const QString& field);
//! The message for \a value of \a field outside its range (written \a shown when given), or empty when
//! it is inside it or the field is unknown.
QString FrameFieldRangeProblem(const QString& field, const TFieldValue& value, const QString& shown = QString());
//! TFieldRangeError for the first field of \a parameters outside its range.
void CheckFrameFieldRanges(const TFrameParameters& parameters);

//! Validates an output-name template against the offered \a fields and returns the field inside its
//! brackets: "文件名不能为空", "文件名格式不正确", "文件名中，必须包括字段" (TessaroError).
QString NameTemplateField(const QString& nameTemplate, const QStringList& fields);

}  // namespace tessaro
