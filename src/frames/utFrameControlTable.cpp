/*
 * Ties the controls of the two parameter windows to the fields they set, with the value each has
 * in a fresh installation, and converts between the two sides. A stored property goes through
 * ControlValueOfRecord, which gives the control's value as plain text or rejects it;
 * FieldValueOfControl turns such a text into the text, number, flag or font of the field. Both are
 * steered by the kind and conversion of the table entry, so a new control usually needs only a new
 * row.
 */
#include "frames/utFrameControlTable.h"

#include <QRegularExpression>
#include <cmath>

namespace tessaro {

namespace {

const QString kSet = QStringLiteral("TFrmset");
const QString kTool = QStringLiteral("TFrmTkTool");
const QString kSong = QStringLiteral("宋体");

using K = TControlKind;
using C = TControlConversion;

TControlField Entry(const QString& window, const QString& control, K kind, const QString& field, const QString& fresh,
                    C conversion = C::Direct) {
  return {window, control, kind, field, conversion, fresh, TFontSpec()};
}
// A font has no text form here: the fresh value sits in the last member and the text stays empty.
// The window is fixed, so this serves the frame-parameters window only.
TControlField FontEntry(const QString& control, const QString& field, const TFontSpec& fresh) {
  return {kSet, control, K::Font, field, C::Direct, QString(), fresh};
}

std::vector<TControlField> BuildTable() {
  // "[datum]" names the run's datum: a fresh installation states the datum each sheet is drawn in.
  const QString lowerLeft = QStringLiteral(
      "采用2003年11月SPOT2.5米全色数据及10米多光谱影像融合数据。\n2009年7月制作。\n"
      "[datum]。\n1956年黄海高程系。\nyyyy年mm月dd日");
  // Fresh values are written as the control holds them, before conversion. The 225 of seJd is
  // seconds and becomes 225 / 3600 = 0.0625 degrees; the 0 of rgisband means false under
  // IndexIsOne, while the 0 of cbFdf means true under IndexIsZero.
  return {
      // Frame tool: scale, run settings and projection
      Entry(kTool, "edtMapscale1", K::Text, "ScaleFactor", "", C::ScaleDenominator),
      Entry(kTool, "rgjw", K::Radio, "GeographicOutput", "0", C::IndexIsOne),
      Entry(kTool, "rgtype", K::Radio, "CreationMode", "1"),
      Entry(kTool, "gb8054", K::Radio, "ProjectionSettings.Datum", "0"),
      Entry(kTool, "rgisband", K::Radio, "ProjectionSettings.AddZoneNumber", "0", C::IndexIsOne),
      Entry(kTool, "cbFdf", K::Combo, "ProjectionSettings.ThreeDegreeZones", "0", C::IndexIsZero),
      Entry(kTool, "centerL", K::Number, "ProjectionSettings.CentralMeridian", "87"),
      Entry(kTool, "edtToWgs84", K::Text, "SevenParameters", ""),
      // Page "基本信息"
      Entry(kSet, "edtmian", K::Text, "MainTitle", "某 某 市 土 地 利 用 现 状 图"),
      Entry(kSet, "seMain", K::Number, "MainTitleMargin", "180"),
      FontEntry("btntlitle1", "MainTitleFont", TFontSpec(kSong, 50)),
      Entry(kSet, "edtmian1", K::Text, "Subtitle1", ""),
      Entry(kSet, "semian1", K::Number, "Subtitle1Margin", "80"),
      FontEntry("btntlitle2", "Subtitle1Font", TFontSpec(kSong, 28)),
      Entry(kSet, "edtmian2", K::Text, "Subtitle2", ""),
      Entry(kSet, "semian2", K::Number, "Subtitle2Margin", "20"),
      FontEntry("btntlitle3", "Subtitle2Font", TFontSpec(QStringLiteral("MS Sans Serif"), 8)),
      Entry(kSet, "edtscale", K::Text, "ScaleText", "比例尺1:[scale]"),
      Entry(kSet, "sescale", K::Number, "ScaleTextMargin", "50"),
      FontEntry("btntscale", "ScaleTextFont", TFontSpec(kSong, 15)),
      // Page "四周标注"
      Entry(kSet, "edtru", K::Text, "UpperRightText", "秘密"),
      Entry(kSet, "seru", K::Number, "UpperRightMargin", "25"),
      FontEntry("btnRightUp", "UpperRightFont", TFontSpec(kSong, 10)),
      Entry(kSet, "edtleft", K::Text, "LeftUnitText", "某某市国土资源局"),
      Entry(kSet, "seleft", K::Number, "LeftUnitMargin", "30"),
      FontEntry("btnleft", "LeftUnitFont", TFontSpec(kSong, 11)),
      Entry(kSet, "molb", K::Lines, "LowerLeftText", lowerLeft),
      Entry(kSet, "selb", K::Number, "LowerLeftMargin", "30"),
      FontEntry("btnleftdown", "LowerLeftFont", TFontSpec(kSong, 10)),
      Entry(kSet, "morb", K::Lines, "LowerRightText", "ＸＸＸＸ科技有限公司\nYYYY年MM月"),
      Entry(kSet, "serb", K::Number, "LowerRightMargin", "30"),
      FontEntry("btnrightdown", "LowerRightFont", TFontSpec(kSong, 12)),
      // Page "图廓信息"
      Entry(kSet, "senw", K::Number, "InnerOuterDistance", "80"),
      Entry(kSet, "seoutw", K::Number, "OuterFrameWidth", "0"),
      Entry(kSet, "sentod", K::Number, "MapToInnerGap", "160"),
      Entry(kSet, "Rg4JAnn", K::Radio, "CornerLabelsOn", "1", C::IndexIsOne),
      FontEntry("btn4j", "CornerFont", TFontSpec(kSong, 6)),
      Entry(kSet, "rgdmsmode", K::Radio, "CornerLabelMode", "0"),
      Entry(kSet, "rgwdalignmode", K::Radio, "LatDegreePlacement", "1"),
      // Page "网格信息"
      Entry(kSet, "rgGrid", K::Radio, "GridType", "1"),
      Entry(kSet, "Seinterval", K::Number, "GridInterval", "1000"),
      Entry(kSet, "Chkiskmann", K::Check, "KmTextOn", "False"),
      Entry(kSet, "rgHor", K::Radio, "GridXStyle", "0"),
      Entry(kSet, "rgver", K::Radio, "GridYStyle", "0"),
      Entry(kSet, "seannforenum", K::Number, "KmDigitsBefore", "2"),
      Entry(kSet, "seannafternum", K::Number, "KmDigitsAfter", "2"),
      Entry(kSet, "SeLineLength", K::Number, "CrossArmLength", "50"),
      Entry(kSet, "seJd", K::Number, "GraticuleLonStep", "225", C::SecondsToDegrees),
      Entry(kSet, "sewd", K::Number, "GraticuleLatStep", "150", C::SecondsToDegrees),
      FontEntry("btnDFont", "BigNumberFont", TFontSpec(kSong, 6)),
      FontEntry("btnXFont", "SmallNumberFont", TFontSpec(kSong, 6)),
      // Page "接合图表信息"
      Entry(kSet, "edtField", K::Text, "SheetNameField", ""),
      Entry(kSet, "SeX", K::Number, "DiagramX", "0"),
      Entry(kSet, "SeY", K::Number, "DiagramY", "20"),
      Entry(kSet, "SEW", K::Number, "DiagramWidth", "130"),
      Entry(kSet, "SeH", K::Number, "DiagramHeight", "70"),
      FontEntry("btnjionMap", "DiagramFont", TFontSpec(kSong, 8)),
      // Page "比例尺条"
      Entry(kSet, "chkscaleBarShow", K::Check, "ScaleBarOn", "False"),
      Entry(kSet, "seScaleBarlen", K::Number, "ScaleBarLength", "1000"),
      Entry(kSet, "sescalebarkd", K::Number, "ScaleBarTickLength", "20"),
      Entry(kSet, "seScaleBarHeight", K::Number, "ScaleBarDistance", "180"),
      FontEntry("btnscalebarFont", "ScaleBarFont", TFontSpec(kSong, 8)),
  };
}

// Brings both kinds of line break to a single newline. The \r\n step has to precede the chop,
// which would otherwise leave a stray \r at the end. Only one final break goes: "a<BR>b\r\n"
// becomes "a\nb", but an empty last line before it is kept.
QString NormaliseLines(QString text) {
  text.replace(QRegularExpression(QStringLiteral("<br>"), QRegularExpression::CaseInsensitiveOption),
               QStringLiteral("\n"));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // A memo's text ends with a line break that is no line of its own.
  if (text.endsWith('\n')) text.chop(1);
  return text;
}

}  // namespace

// Built on the first call and never changed afterwards, so the entry pointers handed out by
// FindFrameControl stay valid. The name constants above must be constructed by then, so static
// initialisers in other files must not call this.
const std::vector<TControlField>& FrameControlTable() {
  static const std::vector<TControlField> table = BuildTable();
  return table;
}

// Returns the first match, ignoring case, or null. Control names therefore have to stay unique
// across both windows; a second entry with the same name would never be found, not even by the
// overload that also checks the window.
const TControlField* FindFrameControl(const QString& control) {
  for (const TControlField& e : FrameControlTable())
    if (control.compare(e.control, Qt::CaseInsensitive) == 0) return &e;
  return nullptr;
}

const TControlField* FindFrameControl(const QString& window, const QString& control) {
  const TControlField* e = FindFrameControl(control);
  return e && window.compare(e->window, Qt::CaseInsensitive) == 0 ? e : nullptr;
}

// Cuts the fraction towards zero, so 1.9 gives 1; a text that is no number counts as index 0.
int ControlIndex(const QString& value) {
  const auto v = NumberOf(value);
  return v ? int(std::trunc(*v)) : 0;
}

// Each kind accepts one property, whose name may be in any case, and answers nullopt for the
// others. Number and Radio also reject a value they cannot read, so the caller can tell an
// unusable record from a stored zero.
std::optional<QString> ControlValueOfRecord(const TControlField& entry, const QString& property, const QString& value) {
  const QString prop = property.toLower();
  switch (entry.kind) {
    case K::Text:
      if (prop != "text") return std::nullopt;
      return value;
    case K::Lines:
      if (prop != "lines") return std::nullopt;
      return NormaliseLines(value);
    case K::Number:
      if (prop != "value" || !NumberOf(value)) return std::nullopt;
      return value.trimmed();
    case K::Radio: {
      bool ok = false;
      const int index = value.trimmed().toInt(&ok);
      if (prop != "itemindex" || !ok) return std::nullopt;
      // Written back from the parsed number, so " 02 " is kept as "2".
      return QString::number(index);
    }
    case K::Check:
      if (prop != "checked") return std::nullopt;
      // Unlike the property name, the value is compared with its case: anything but exactly "True"
      // counts as unchecked.
      return value == QLatin1String("True") ? QStringLiteral("True") : QStringLiteral("False");
    case K::Combo: {
      if (prop != "items") return std::nullopt;
      const int caret = value.indexOf('^');
      bool ok = false;
      // The index stands before the first caret, so "1^a^b" gives "1". Without a caret ok stays
      // false, and an unreadable index leaves it false too; both give "0", as this kind does not
      // reject a value.
      const int index = caret < 0 ? 0 : value.left(caret).toInt(&ok);
      return QString::number(ok ? index : 0);
    }
    case K::Font:
      break;
  }
  return std::nullopt;
}

// Only edtMapscale1 has this conversion in the table. A text there that is no number leaves the
// scale unchosen, so the caller can tell this from a scale that was typed.
bool ControlChoosesScale(const TControlField& entry, const QString& value) {
  return entry.conversion == C::ScaleDenominator && NumberOf(value).has_value();
}

// Fills only the members that the kind and conversion call for; the rest keep their defaults, so
// the caller must read the one that suits the field. A Font entry takes font and ignores value,
// other kinds ignore font.
TFieldValue FieldValueOfControl(const TControlField& entry, const QString& value, const TFontSpec& font) {
  TFieldValue c;
  if (entry.kind == K::Font) {
    c.font = font;
    return c;
  }
  c.text = value;
  switch (entry.conversion) {
    case C::ScaleDenominator:
      c.number = ScaleFactorFromText(value);
      break;
    case C::SecondsToDegrees:
      c.number = NumberOf(value).value_or(0) / 3600.0;
      break;
    case C::IndexIsOne:
      c.flag = ControlIndex(value) == 1;
      break;
    case C::IndexIsZero:
      // An unreadable value counts as index 0 and so sets the flag here, while under IndexIsOne it
      // clears it.
      c.flag = ControlIndex(value) == 0;
      break;
    case C::Direct:
      // Without a conversion the kind decides: a check box gives a flag, a radio group or combo
      // its index, and the others a number that falls back to 0, with their text already stored
      // above.
      if (entry.kind == K::Check)
        c.flag = value == QLatin1String("True");
      else if (entry.kind == K::Radio || entry.kind == K::Combo)
        c.number = ControlIndex(value);
      else
        c.number = NumberOf(value).value_or(0);
      break;
  }
  return c;
}

}  // namespace tessaro
