#include "frames/utFrameFields.h"

#include <QLocale>
#include <cmath>
#include <variant>
#include <vector>

#include "common/utError.h"
#include "frames/utFrameGeometry.h"

namespace tessaro {

namespace {

// Fields by name, for the table and for SetFrameParameterField.
using FieldPointer = std::variant<int TFrameParameters::*, double TFrameParameters::*, bool TFrameParameters::*,
                                  QString TFrameParameters::*, TFontSpec TFrameParameters::*>;

struct NamedField {
  const char* name;
  FieldPointer pointer;
};

#define TESSARO_FIELD(name) \
  { #name, &TFrameParameters::name }

const std::vector<NamedField>& FieldTable() {
  static const std::vector<NamedField> table = {
      TESSARO_FIELD(ScaleFactor),      TESSARO_FIELD(GeographicOutput),   TESSARO_FIELD(CreationMode),
      TESSARO_FIELD(ZonePrefix),       TESSARO_FIELD(DiagramOn),          TESSARO_FIELD(InnerOuterDistance),
      TESSARO_FIELD(OuterFrameWidth),  TESSARO_FIELD(MapToInnerGap),      TESSARO_FIELD(GridType),
      TESSARO_FIELD(GridInterval),     TESSARO_FIELD(GridXStyle),         TESSARO_FIELD(GridYStyle),
      TESSARO_FIELD(KmTextOn),         TESSARO_FIELD(KmDigitsBefore),     TESSARO_FIELD(KmDigitsAfter),
      TESSARO_FIELD(CrossArmLength),   TESSARO_FIELD(GraticuleLonStep),   TESSARO_FIELD(GraticuleLatStep),
      TESSARO_FIELD(BigNumberFont),    TESSARO_FIELD(SmallNumberFont),    TESSARO_FIELD(CornerLabelsOn),
      TESSARO_FIELD(CornerLabelMode),  TESSARO_FIELD(LatDegreePlacement), TESSARO_FIELD(CornerFont),
      TESSARO_FIELD(MainTitle),        TESSARO_FIELD(MainTitleMargin),    TESSARO_FIELD(MainTitleFont),
      TESSARO_FIELD(Subtitle1),        TESSARO_FIELD(Subtitle1Margin),    TESSARO_FIELD(Subtitle1Font),
      TESSARO_FIELD(Subtitle2),        TESSARO_FIELD(Subtitle2Margin),    TESSARO_FIELD(Subtitle2Font),
      TESSARO_FIELD(ScaleText),        TESSARO_FIELD(ScaleTextMargin),    TESSARO_FIELD(ScaleTextFont),
      TESSARO_FIELD(UpperRightText),   TESSARO_FIELD(UpperRightMargin),   TESSARO_FIELD(UpperRightFont),
      TESSARO_FIELD(LeftUnitText),     TESSARO_FIELD(LeftUnitMargin),     TESSARO_FIELD(LeftUnitFont),
      TESSARO_FIELD(LowerLeftText),    TESSARO_FIELD(LowerLeftMargin),    TESSARO_FIELD(LowerLeftFont),
      TESSARO_FIELD(LowerRightText),   TESSARO_FIELD(LowerRightMargin),   TESSARO_FIELD(LowerRightFont),
      TESSARO_FIELD(DiagramX),         TESSARO_FIELD(DiagramY),           TESSARO_FIELD(DiagramWidth),
      TESSARO_FIELD(DiagramHeight),    TESSARO_FIELD(DiagramFont),        TESSARO_FIELD(SheetNameField),
      TESSARO_FIELD(ScaleBarOn),       TESSARO_FIELD(ScaleBarLength),     TESSARO_FIELD(ScaleBarTickLength),
      TESSARO_FIELD(ScaleBarDistance), TESSARO_FIELD(ScaleBarFont),       TESSARO_FIELD(SevenParameters),
  };
  return table;
}
#undef TESSARO_FIELD

const NamedField* FindField(const QString& name) {
  for (const NamedField& f : FieldTable())
    if (name.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0) return &f;
  return nullptr;
}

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

}  // namespace

std::optional<double> NumberOf(const QString& text) {
  bool ok = false;
  const double v = QLocale::c().toDouble(text.trimmed(), &ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

double ScaleFactorFromText(const QString& denominatorText) {
  const auto v = NumberOf(denominatorText);
  return (v ? *v : 10000.0) / 10000.0;
}

bool AssignFrameField(const QString& field, const TFieldValue& value, TFrameParameters& parameters,
                      TProjectionSettings& projection) {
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
  std::visit(
      [&](auto pointer) {
        using T = std::decay_t<decltype(parameters.*pointer)>;
        if constexpr (std::is_same_v<T, int>)
          parameters.*pointer = int(std::lround(value.number));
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
        if constexpr (std::is_same_v<T, int> || std::is_same_v<T, double>)
          value.number = parameters.*pointer;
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

TFontSpec ParseFontText(const QString& text) {
  const QStringList parts = text.split(',');
  const auto points = parts.size() >= 2 ? NumberOf(parts[1]) : std::nullopt;
  if (parts.size() < 2 || parts[0].trimmed().isEmpty() || !points || *points <= 0)
    throw TessaroError(QStringLiteral("字体格式不正确: %1 (应为 字体名,磅数[,bold][,italic][,#RRGGBB])").arg(text));
  TFontSpec font(parts[0].trimmed(), *points);
  for (int i = 2; i < parts.size(); ++i) {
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

void SetFrameParameterField(TFrameParameters& parameters, const QString& field, const QString& value) {
  const NamedField* f = FindField(field);
  if (!f) throw TessaroError(QStringLiteral("未知的参数: %1").arg(field));
  const QString wrong = QStringLiteral("参数%1的值不正确: %2").arg(QLatin1String(f->name), value);
  std::visit(
      [&](auto pointer) {
        using T = std::decay_t<decltype(parameters.*pointer)>;
        if constexpr (std::is_same_v<T, int>) {
          bool ok = false;
          const int v = value.trimmed().toInt(&ok);
          if (!ok) throw TessaroError(wrong);
          parameters.*pointer = v;
        } else if constexpr (std::is_same_v<T, double>) {
          const auto v = NumberOf(value);
          if (!v) throw TessaroError(wrong);
          parameters.*pointer = *v;
        } else if constexpr (std::is_same_v<T, bool>) {
          bool v = false;
          if (!ParseBool(value, v)) throw TessaroError(wrong);
          parameters.*pointer = v;
        } else if constexpr (std::is_same_v<T, QString>) {
          parameters.*pointer = QString(value).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        } else {
          parameters.*pointer = ParseFontText(value);
        }
      },
      f->pointer);
}

QString NameTemplateField(const QString& nameTemplate, const QStringList& fields) {
  const QString text = nameTemplate.trimmed();
  if (text.isEmpty()) throw TessaroError(QStringLiteral("文件名不能为空"));
  if (!text.contains('[') || !text.contains(']')) throw TessaroError(QStringLiteral("文件名格式不正确"));
  // A "]" before the "[" gives no text between them, which names no field.
  const QString field = FieldTokenName(text);
  for (const QString& f : fields)
    if (!field.isEmpty() && f.compare(field, Qt::CaseInsensitive) == 0) return field;
  throw TessaroError(QStringLiteral("文件名中，必须包括字段"));
}

}  // namespace tessaro
