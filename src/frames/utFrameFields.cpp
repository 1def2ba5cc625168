/*
 * Reads, writes and range-checks the members of TFrameParameters by name, from one table that
 * holds each field's member pointer and limits. A name is looked up there without regard to case,
 * and std::visit on the stored pointer picks the conversion, check or copy that fits the member's
 * type. SetFrameParameterField takes a text the whole way through conversion and range check to
 * assignment, while AssignFrameField does only the last step and checks nothing;
 * FrameFieldRangeProblem and CheckFrameFieldRanges are the separate checks. Projection settings
 * stand outside the table: they are matched by exact name behind a prefix and have no range here.
 */
#include "frames/utFrameFields.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>
#include <vector>

#include "common/utError.h"
#include "frames/utFrameGeometry.h"
#include "frames/utFrameLimits.h"

namespace tessaro {

namespace {

// Fields by name, for the table and for SetFrameParameterField.
using FieldPointer =
    std::variant<int TFrameParameters::*, TCreationMode TFrameParameters::*, TGridType TFrameParameters::*,
                 TGridStyle TFrameParameters::*, TCornerLabelMode TFrameParameters::*,
                 TLatDegreePlacement TFrameParameters::*, double TFrameParameters::*, bool TFrameParameters::*,
                 QString TFrameParameters::*, TFontSpec TFrameParameters::*>;

// An aggregate that the macros below fill by position, so a change in the order of members must be
// repeated in them. The defaults let a flag's row end after the pointer.
struct NamedField {
  const char* name;
  // The alternative held here is also the field's type tag. A member of a new type needs an
  // alternative in FieldPointer and a branch in each visitor, whose final else would otherwise
  // claim it.
  FieldPointer pointer;
  //! Numbers and codes in the field's own unit, texts by their length, fonts by their size in points;
  //! unused for flags.
  double minimum = 0;
  // Both limits belong to the range.
  double maximum = 0;
  // UTF-8 bytes, so it passes through QString::fromUtf8 before it is shown, directly after the
  // upper limit with no space between.
  const char* unit = "";
};

// Paper distances are 0.1 mm: 10000 is a metre on paper, more than any sheet or its margins takes.
constexpr double kPaperMax = 10000;
constexpr int kTitleLength = 200;
constexpr int kNoteLength = 1000;
constexpr double kFontMinPoints = 1;
constexpr double kFontMaxPoints = 1000;
const char* const kTenthMm = "（0.1毫米）";

// The macros make the text name from the member name itself, so the two cannot drift apart.
// Renaming a member therefore also renames the field for everything that addresses it by text.
#define TESSARO_FLAG(name) \
  { #name, &TFrameParameters::name }
#define TESSARO_NUMBER(name, minimum, maximum, unit) \
  { #name, &TFrameParameters::name, minimum, maximum, unit }
#define TESSARO_PAPER(name, minimum) TESSARO_NUMBER(name, minimum, kPaperMax, kTenthMm)
// Codes run from 0 to last, both included. An enumerator added at the end is refused by the range
// check until last is raised here.
#define TESSARO_CODE(name, last) TESSARO_NUMBER(name, 0, last, "")
#define TESSARO_TEXT(name, length) \
  { #name, &TFrameParameters::name, 0, length, "个字符" }
#define TESSARO_FONT(name) \
  { #name, &TFrameParameters::name, kFontMinPoints, kFontMaxPoints, "磅" }

// Built once on first use and unchanged afterwards, so pointers to its rows stay valid while the
// program runs. Row order decides the order of FrameParameterFieldNames and which of several bad
// fields CheckFrameFieldRanges reports.
const std::vector<NamedField>& FieldTable() {
  static const std::vector<NamedField> table = {
      TESSARO_NUMBER(ScaleFactor, 0.01, kMaxScaleFactor, ""),
      TESSARO_FLAG(GeographicOutput),
      TESSARO_CODE(CreationMode, 2),
      TESSARO_TEXT(ZonePrefix, 10),
      TESSARO_FLAG(DiagramOn),
      TESSARO_PAPER(InnerOuterDistance, 0),
      TESSARO_PAPER(OuterFrameWidth, 0),
      TESSARO_PAPER(MapToInnerGap, 0),
      TESSARO_CODE(GridType, 3),
      TESSARO_NUMBER(GridInterval, 0, 1000000, "米"),
      TESSARO_CODE(GridXStyle, 1),
      TESSARO_CODE(GridYStyle, 1),
      TESSARO_FLAG(KmTextOn),
      TESSARO_NUMBER(KmDigitsBefore, 0, 10, "位"),
      TESSARO_NUMBER(KmDigitsAfter, 0, 10, "位"),
      TESSARO_NUMBER(CrossArmLength, 0, 10000, "米"),
      TESSARO_NUMBER(GraticuleLonStep, 0, 30, "度"),
      TESSARO_NUMBER(GraticuleLatStep, 0, 30, "度"),
      TESSARO_FONT(BigNumberFont),
      TESSARO_FONT(SmallNumberFont),
      TESSARO_FLAG(CornerLabelsOn),
      TESSARO_CODE(CornerLabelMode, 2),
      TESSARO_CODE(LatDegreePlacement, 1),
      TESSARO_FONT(CornerFont),
      TESSARO_TEXT(MainTitle, kTitleLength),
      TESSARO_PAPER(MainTitleMargin, 0),
      TESSARO_FONT(MainTitleFont),
      TESSARO_TEXT(Subtitle1, kTitleLength),
      TESSARO_PAPER(Subtitle1Margin, 0),
      TESSARO_FONT(Subtitle1Font),
      TESSARO_TEXT(Subtitle2, kTitleLength),
      TESSARO_PAPER(Subtitle2Margin, 0),
      TESSARO_FONT(Subtitle2Font),
      TESSARO_TEXT(ScaleText, kTitleLength),
      TESSARO_PAPER(ScaleTextMargin, 0),
      TESSARO_FONT(ScaleTextFont),
      TESSARO_TEXT(UpperRightText, kTitleLength),
      TESSARO_PAPER(UpperRightMargin, 0),
      TESSARO_FONT(UpperRightFont),
      TESSARO_TEXT(LeftUnitText, kTitleLength),
      TESSARO_PAPER(LeftUnitMargin, 0),
      TESSARO_FONT(LeftUnitFont),
      TESSARO_TEXT(LowerLeftText, kNoteLength),
      TESSARO_PAPER(LowerLeftMargin, 0),
      TESSARO_FONT(LowerLeftFont),
      TESSARO_TEXT(LowerRightText, kNoteLength),
      TESSARO_PAPER(LowerRightMargin, 0),
      TESSARO_FONT(LowerRightFont),
      // The diagram sits in the band above the inner frame, from its upper-left corner.
      TESSARO_NUMBER(DiagramX, -200, 200, kTenthMm),
      TESSARO_NUMBER(DiagramY, 0, 300, kTenthMm),
      TESSARO_NUMBER(DiagramWidth, 0, 300, kTenthMm),
      TESSARO_NUMBER(DiagramHeight, 0, 200, kTenthMm),
      TESSARO_FONT(DiagramFont),
      TESSARO_TEXT(SheetNameField, 64),
      TESSARO_FLAG(ScaleBarOn),
      TESSARO_PAPER(ScaleBarLength, 0),
      TESSARO_NUMBER(ScaleBarTickLength, 0, 100, kTenthMm),
      TESSARO_NUMBER(ScaleBarDistance, 0, 1000, kTenthMm),
      TESSARO_FONT(ScaleBarFont),
      TESSARO_TEXT(SevenParameters, 200),
  };
  return table;
}
#undef TESSARO_FLAG
#undef TESSARO_NUMBER
#undef TESSARO_PAPER
#undef TESSARO_CODE
#undef TESSARO_TEXT
#undef TESSARO_FONT

// Returns a row of the static table, which the caller does not own, or nullptr. Messages take the
// name from the row, so they show the table's spelling whatever case was asked for.
const NamedField* FindField(const QString& name) {
  for (const NamedField& f : FieldTable())
    if (name.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0) return &f;
  return nullptr;
}

// Ten significant digits keep the large limits readable: 1000000 stays "1000000", where the
// default six digits would give "1e+06".
QString Shown(double value) {
  return QString::number(value, 'g', 10);
}

bool IsFlag(const NamedField& f) {
  return std::holds_alternative<bool TFrameParameters::*>(f.pointer);
}

TFieldRange RangeOf(const NamedField& f) {
  return {f.minimum, f.maximum, QString::fromUtf8(f.unit)};
}

//! "0到10000（0.1毫米）", "最多200个字符".
QString RangeText(const NamedField& f) {
  // A length cannot fall below the lower limit of 0, so only the upper one is named.
  if (std::holds_alternative<QString TFrameParameters::*>(f.pointer))
    return QStringLiteral("最多%1%2").arg(Shown(f.maximum), QString::fromUtf8(f.unit));
  return QStringLiteral("%1到%2%3").arg(Shown(f.minimum), Shown(f.maximum), QString::fromUtf8(f.unit));
}

//! The message for \a value of \a f, written \a shown, outside the range of \a f; empty inside it.
QString RangeProblem(const NamedField& f, const TFieldValue& value, const QString& shown) {
  const QString name = QLatin1String(f.name);
  // One visitor serves every field type: it reads the member of value that belongs to the type and
  // compares it with the row's limits. Flags have no range and pass at once.
  return std::visit(
      [&](auto pointer) -> QString {
        using T = std::decay_t<decltype(std::declval<TFrameParameters>().*pointer)>;
        if constexpr (std::is_same_v<T, bool>) {
          return QString();
        } else if constexpr (std::is_same_v<T, QString>) {
          // Length is counted in UTF-16 units, so a character outside the basic plane counts as
          // two.
          if (value.text.size() <= f.maximum) return QString();
          return QStringLiteral("参数%1的长度%2超出范围：%3").arg(name).arg(value.text.size()).arg(RangeText(f));
        } else if constexpr (std::is_same_v<T, TFontSpec>) {
          // QFont reports -1 for a font sized in pixels, which lies below the minimum and is
          // refused.
          const double points = value.font.font.pointSizeF();
          if (points >= f.minimum && points <= f.maximum) return QString();
          return QStringLiteral("参数%1的字号%2超出范围：应在%3之间").arg(name, Shown(points), RangeText(f));
        } else {
          const double v = value.number;
          if (std::isfinite(v) && v >= f.minimum && v <= f.maximum) return QString();
          // The shown text keeps the number as it was typed. All three parts go into one arg call,
          // so a "%1" inside that text is not taken for a placeholder.
          return QStringLiteral("参数%1=%2超出范围：应在%3之间")
              .arg(name, shown.isEmpty() ? Shown(v) : shown, RangeText(f));
        }
      },
      f.pointer);
}

// Accepts four spellings for each state, ignoring case and outer blanks. For other text it returns
// false and leaves out untouched.
bool ParseBool(const QString& text, bool& out) {
  const QString t = text.trimmed().toLower();
  if (t == "true" || t == "1" || t == "yes" || t == "on") {
    out = true;
    return true;
  }
  if (t == "false" || t == "0" || t == "no" || t == "off") {
    out = false;
    return true;
  }
  return false;
}

//! The datum of a radio index; an index outside the group counts as its first item, as a radio group
//! without a valid selection reads.
TDatum DatumOfIndex(int index) {
  switch (index) {
    case int(TDatum::Beijing1954):
      return TDatum::Beijing1954;
    case int(TDatum::CGCS2000):
      return TDatum::CGCS2000;
    default:
      return TDatum::Xian1980;
  }
}

//! \a value rounded, held within the range of int so that a huge value stays out of every field's range.
int SaturatedInt(double value) {
  // NaN is handled first because clamp would pass it on and lround has no defined result for it.
  // Beyond that, 1e12 becomes 2147483647, which the range check can still refuse, instead of
  // wrapping to a small number that might pass.
  if (std::isnan(value)) return 0;
  return int(
      std::lround(std::clamp(value, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()))));
}

}  // namespace

// Uses the C locale so that "0.5" reads the same under every system setting. The finite test is
// needed because the conversion also accepts words such as "inf" and "nan".
std::optional<double> NumberOf(const QString& text) {
  bool ok = false;
  const double v = QLocale::c().toDouble(text.trimmed(), &ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

// "500" gives 0.05 and "abc" gives 1. Zero and negative numbers pass through here; the range of
// ScaleFactor, from 0.01, is what refuses them.
double ScaleFactorFromText(const QString& denominatorText) {
  const auto v = NumberOf(denominatorText);
  return (v ? *v : 10000.0) / 10000.0;
}

bool AssignFrameField(const QString& field, const TFieldValue& value, TFrameParameters& parameters,
                      TProjectionSettings& projection) {
  // The prefix and the names after it are case-sensitive, unlike the table's names. A name with
  // the prefix never falls through to the table.
  if (field.startsWith(kProjectionFieldPrefix)) {
    const QString name = field.mid(kProjectionFieldPrefix.size());
    if (name == "Datum")
      projection.Datum = DatumOfIndex(int(std::lround(value.number)));
    else if (name == "AddZoneNumber")
      projection.AddZoneNumber = value.flag;
    else if (name == "ThreeDegreeZones")
      projection.ThreeDegreeZones = value.flag;
    else if (name == "CentralMeridian")
      projection.CentralMeridian = value.number;
    else
      return false;
    return true;
  }
  const NamedField* f = FindField(field);
  if (!f) return false;
  // Copies the one member of value that matches the field's type and ignores the others. Whole
  // numbers and codes arrive as double and are rounded, so 2.6 is stored as 3; an out-of-range
  // code is stored too and is found only by a later check.
  std::visit(
      [&](auto pointer) {
        using T = std::decay_t<decltype(parameters.*pointer)>;
        if constexpr (std::is_same_v<T, int>)
          parameters.*pointer = SaturatedInt(value.number);
        else if constexpr (std::is_enum_v<T>)
          parameters.*pointer = T(SaturatedInt(value.number));
        else if constexpr (std::is_same_v<T, double>)
          parameters.*pointer = value.number;
        else if constexpr (std::is_same_v<T, bool>)
          parameters.*pointer = value.flag;
        else if constexpr (std::is_same_v<T, QString>)
          parameters.*pointer = value.text;
        else
          parameters.*pointer = value.font;
      },
      f->pointer);
  return true;
}

std::optional<TFieldValue> FrameFieldValue(const QString& field, const TFrameParameters& parameters,
                                           const TProjectionSettings& projection) {
  // The mirror of AssignFrameField: only the member matching the field's type is filled, and the
  // rest keep their defaults. The caller must know which one to read. A new projection field has
  // to be added to both functions.
  TFieldValue value;
  if (field.startsWith(kProjectionFieldPrefix)) {
    const QString name = field.mid(kProjectionFieldPrefix.size());
    if (name == "Datum")
      value.number = int(projection.Datum);
    else if (name == "AddZoneNumber")
      value.flag = projection.AddZoneNumber;
    else if (name == "ThreeDegreeZones")
      value.flag = projection.ThreeDegreeZones;
    else if (name == "CentralMeridian")
      value.number = projection.CentralMeridian;
    else
      return std::nullopt;
    return value;
  }
  const NamedField* f = FindField(field);
  if (!f) return std::nullopt;
  std::visit(
      [&](auto pointer) {
        using T = std::decay_t<decltype(parameters.*pointer)>;
        // Codes are returned as their numeric value, the same form that AssignFrameField takes
        // back.
        if constexpr (std::is_same_v<T, int> || std::is_same_v<T, double> || std::is_enum_v<T>)
          value.number = static_cast<double>(parameters.*pointer);
        else if constexpr (std::is_same_v<T, bool>)
          value.flag = parameters.*pointer;
        else if constexpr (std::is_same_v<T, QString>)
          value.text = parameters.*pointer;
        else
          value.font = parameters.*pointer;
      },
      f->pointer);
  return value;
}

QStringList FrameParameterFieldNames() {
  QStringList names;
  for (const NamedField& f : FieldTable()) names << QLatin1String(f.name);
  return names;
}

// Family and size are required and come first; style words and colour may follow in either order.
// "Arial,12,bold,#FF0000" gives a bold red 12-point font. Since the text is split at commas, a
// family name cannot contain one.
TFontSpec ParseFontText(const QString& text) {
  const QStringList parts = text.split(',');
  // The size is converted only when a second part exists. Here it must merely be above 0; the
  // limits of 1 to 1000 points apply in SetFrameParameterField, so "Arial,0.5" parses but is
  // refused there.
  const auto points = parts.size() >= 2 ? NumberOf(parts[1]) : std::nullopt;
  if (parts.size() < 2 || parts[0].trimmed().isEmpty() || !points || *points <= 0)
    throw TessaroError(QStringLiteral("字体格式不正确: %1 (应为 字体名,磅数[,bold][,italic][,#RRGGBB])").arg(text));
  TFontSpec font(parts[0].trimmed(), *points);
  for (int i = 2; i < parts.size(); ++i) {
    // Each extra part must be recognised, so an empty one left by a trailing comma is an error. Of
    // several colours the last wins.
    const QString p = parts[i].trimmed();
    if (p.compare("bold", Qt::CaseInsensitive) == 0)
      font.font.setBold(true);
    else if (p.compare("italic", Qt::CaseInsensitive) == 0)
      font.font.setItalic(true);
    else if (p.startsWith('#') && QColor(p).isValid())
      font.color = QColor(p);
    else
      throw TessaroError(QStringLiteral("字体格式不正确: %1 (应为 字体名,磅数[,bold][,italic][,#RRGGBB])").arg(text));
  }
  return font;
}

// The value is converted and checked in a local before anything is assigned, so parameters is
// unchanged when this throws. TFieldRangeError derives from TessaroError, so a caller that tells
// the two apart must catch it first.
void SetFrameParameterField(TFrameParameters& parameters, const QString& field, const QString& value) {
  const NamedField* f = FindField(field);
  if (!f) throw TessaroError(QStringLiteral("未知的参数: %1").arg(field));
  QString wrong = QStringLiteral("参数%1的值不正确: %2").arg(QLatin1String(f->name), value);
  TFieldValue converted;
  std::visit(
      [&](auto pointer) {
        using T = std::decay_t<decltype(parameters.*pointer)>;
        if constexpr (std::is_same_v<T, int> || std::is_enum_v<T>) {
          bool ok = false;
          // Whole-number fields and codes accept integer text only: "2.5" is an error here and is
          // not rounded.
          converted.number = value.trimmed().toInt(&ok);
          if (!ok) throw TessaroError(wrong + QStringLiteral("（应为%1之间的整数）").arg(RangeText(*f)));
        } else if constexpr (std::is_same_v<T, double>) {
          const auto v = NumberOf(value);
          if (!v) throw TessaroError(wrong + QStringLiteral("（应为%1之间的数）").arg(RangeText(*f)));
          converted.number = *v;
        } else if constexpr (std::is_same_v<T, bool>) {
          if (!ParseBool(value, converted.flag)) throw TessaroError(wrong);
        } else if constexpr (std::is_same_v<T, QString>) {
          // A typed backslash followed by n becomes a real line break before the length check, so
          // it counts as one character.
          converted.text = QString(value).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        } else {
          converted.font = ParseFontText(value);
        }
      },
      f->pointer);
  const QString problem = RangeProblem(*f, converted, value.trimmed());
  if (!problem.isEmpty()) throw TFieldRangeError(problem);
  // Needed only for the signature: no table name carries the projection prefix, so this object is
  // never written.
  TProjectionSettings unused;
  AssignFrameField(QLatin1String(f->name), converted, parameters, unused);
}

std::optional<TFieldRange> FrameFieldRange(const QString& field) {
  const NamedField* f = FindField(field);
  // A flag's limits are unused zeros, so it reports no range instead of 0 to 0.
  if (!f || IsFlag(*f)) return std::nullopt;
  return RangeOf(*f);
}

// An empty result does not prove that the field exists: unknown names and projection fields give
// one as well.
QString FrameFieldRangeProblem(const QString& field, const TFieldValue& value, const QString& shown) {
  const NamedField* f = FindField(field);
  return f ? RangeProblem(*f, value, shown) : QString();
}

void CheckFrameFieldRanges(const TFrameParameters& parameters) {
  const TProjectionSettings projection;
  for (const NamedField& f : FieldTable()) {
    const QString name = QLatin1String(f.name);
    // The dereference holds because the names come from the table that FrameFieldValue searches.
    // No typed text exists at this point, so the message shows the stored number.
    const QString problem = RangeProblem(f, *FrameFieldValue(name, parameters, projection), QString());
    if (!problem.isEmpty()) throw TFieldRangeError(problem);
  }
}

// Both brackets must be present, and the name between the first pair must match one of fields.
// With "map_[TH]" and the field "th" the result is "TH".
QString NameTemplateField(const QString& nameTemplate, const QStringList& fields) {
  const QString text = nameTemplate.trimmed();
  if (text.isEmpty()) throw TessaroError(QStringLiteral("文件名不能为空"));
  if (!text.contains('[') || !text.contains(']')) throw TessaroError(QStringLiteral("文件名格式不正确"));
  // A "]" before the "[" gives no text between them, which names no field.
  const QString field = FieldTokenName(text);
  // The template's own spelling is returned, not the one from fields, because FillNameTemplate
  // later looks for the token with case.
  for (const QString& f : fields)
    if (!field.isEmpty() && f.compare(field, Qt::CaseInsensitive) == 0) return field;
  throw TessaroError(QStringLiteral("文件名中，必须包括字段"));
}

}  // namespace tessaro
