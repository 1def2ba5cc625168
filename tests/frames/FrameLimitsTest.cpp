// The bounds of the frame parameters: each refused value names its field, sane values pass.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "common/utError.h"
#include "frames/utFrameControlTable.h"
#include "frames/utFrameFields.h"
#include "frames/utFrameGeometry.h"
#include "frames/utFrameLimits.h"
#include "frames/utFrameSettings.h"
#include "settings/utKdStream.h"
#include "support/ThrownMessage.h"

namespace tessaro {
namespace {

// Pushes frame parameters past their bounds and checks that the refusal names the right field.
// Values arrive by four routes: set directly and then validated as a whole, assigned as text to
// one field, read as a settings record of a window's control, or passed straight to the grid
// functions. The two tests in the middle walk the program's own field and control tables and
// derive their bad values from the range of the field, so new entries are covered as soon as they
// have a range. KindOf, Shown and ValueBeyond build those values, and messages are read from the
// exceptions thrown.
TEST(FrameLimitsTest, RefusedValuesNameTheirField) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const struct {
    const char* name;
    // Applied to otherwise fresh parameters. The lambdas that use inf or nan capture them by
    // reference, which holds because both are declared before the table in the same scope.
    std::function<void(TFrameParameters&)> change;
    const char* field;  // nullptr: accepted
  } cases[] = {
      {"fresh parameters", [](TFrameParameters&) {}, nullptr},
      {"scale factor of 1e308", [](TFrameParameters& p) { p.ScaleFactor = 1e308; }, "ScaleFactor"},
      {"infinite scale factor", [&](TFrameParameters& p) { p.ScaleFactor = inf; }, "ScaleFactor"},
      {"zero scale factor", [](TFrameParameters& p) { p.ScaleFactor = 0; }, "ScaleFactor"},
      {"negative band", [](TFrameParameters& p) { p.InnerOuterDistance = -1; }, "InnerOuterDistance"},
      {"grid of 1 m at 1:10000", [](TFrameParameters& p) { p.GridType = TGridType::KilometreGrid, p.GridInterval = 1; },
       "GridInterval"},
      {"grid of 100 m at 1:10000",
       [](TFrameParameters& p) { p.GridType = TGridType::KilometreGrid, p.GridInterval = 100; }, nullptr},
      {"zero grid without a grid", [](TFrameParameters& p) { p.GridType = TGridType::None, p.GridInterval = 0; },
       nullptr},
      {"crosshairs without arms", [](TFrameParameters& p) { p.GridType = TGridType::Crosshairs, p.CrossArmLength = 0; },
       "CrossArmLength"},
      {"graticule of 1e-8 degrees",
       [](TFrameParameters& p) {
         // The step is positive but far too fine, so the refusal is about the size of the step and
         // not its sign.
         p.GridType = TGridType::Graticule, p.GraticuleLonStep = 1e-8, p.GraticuleLatStep = 0.1;
       },
       "GraticuleLonStep"},
      {"graticule without a latitude step",
       [](TFrameParameters& p) { p.GridType = TGridType::Graticule, p.GraticuleLonStep = 0.1, p.GraticuleLatStep = 0; },
       "GraticuleLatStep"},
      {"graticule of 225 seconds",
       [](TFrameParameters& p) {
         // 225 seconds are 225 / 3600 = 0.0625 degrees, and 0.0417 is about 150 seconds.
         p.GridType = TGridType::Graticule, p.GraticuleLonStep = 0.0625, p.GraticuleLatStep = 0.0417;
       },
       nullptr},
      {"margin not a number", [&](TFrameParameters& p) { p.MainTitleMargin = nan; }, "MainTitleMargin"},
      {"diagram of no width", [](TFrameParameters& p) { p.DiagramOn = true, p.DiagramWidth = 0, p.DiagramHeight = 5; },
       "DiagramWidth"},
      {"scale bar of no length", [](TFrameParameters& p) { p.ScaleBarOn = true, p.ScaleBarLength = 0; },
       "ScaleBarLength"},
      {"font of 1e6 points", [](TFrameParameters& p) { p.CornerFont.font.setPointSizeF(1e6); }, "CornerFont"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFrameParameters p;
    // Gives the diagram a usable size before the row's change, so that a refusal can be put down
    // to what the row itself alters.
    p.DiagramWidth = p.DiagramHeight = 100;
    c.change(p);
    // An empty message stands for "nothing was thrown", which is what the accepted rows expect.
    const QString message = test::MessageOf([&] { ValidateFrameParameters(p); });
    if (c.field)
      EXPECT_TRUE(message.contains(QLatin1String(c.field))) << message.toStdString();
    else
      EXPECT_TRUE(message.isEmpty()) << message.toStdString();
  }
}

// Says what a field's range measures: the value itself, the number of characters, or the size of a
// font in points.
enum class TFieldKind { Number, Text, Font };

// Sorts by name: the suffix Font decides first, then the list, and whatever remains counts as a
// number. A new text field with a range must be added to the list, or the tests would hand it
// digits where a long text is meant.
TFieldKind KindOf(const QString& field) {
  static const QStringList texts = {"ZonePrefix",     "MainTitle",      "Subtitle1",      "Subtitle2",
                                    "ScaleText",      "UpperRightText", "LeftUnitText",   "LowerLeftText",
                                    "LowerRightText", "SheetNameField", "SevenParameters"};
  if (field.endsWith("Font")) return TFieldKind::Font;
  return texts.contains(field) ? TFieldKind::Text : TFieldKind::Number;
}

QString Shown(double value) {
  // Ten significant digits keep a step of 1 visible on large bounds: 1000001 prints in full, where
  // the default of six would give 1e+06.
  return QString::number(value, 'g', 10);
}

//! A --set text of \a field \a beyond its maximum (or below its minimum for a negative \a beyond).
QString ValueBeyond(const QString& field, const TFieldRange& range, double beyond) {
  switch (KindOf(field)) {
    case TFieldKind::Text:
      // A text is measured by its length, so a maximum of 200 and a step of 1 give 201 copies of
      // one character.
      return QString(int(range.maximum + beyond), QChar(0x56FE));
    case TFieldKind::Font:
      // Below the minimum the size is halved instead of stepped down, which keeps it positive: 0.5
      // for a minimum of 1. A negative size is refused as a malformed font text, not as one out of
      // range.
      return QStringLiteral("宋体,%1").arg(Shown(beyond > 0 ? range.maximum + beyond : range.minimum / 2));
    case TFieldKind::Number:
      break;
  }
  return Shown(beyond > 0 ? range.maximum + beyond : range.minimum + beyond);
}

// The --set path: every field with a range refuses a value past either end, in one message that names
// the field, the value and the range, and takes both ends themselves.
TEST(FrameLimitsTest, EveryFieldOutsideItsRangeIsRefusedWithItsNameValueAndRange) {
  const TFrameParameters fresh = FreshInstallationParameters();
  int checked = 0;
  for (const QString& field : FrameParameterFieldNames()) {
    const std::optional<TFieldRange> range = FrameFieldRange(field);
    if (!range) continue;  // a flag
    SCOPED_TRACE(field.toStdString());
    ++checked;
    const TFieldKind kind = KindOf(field);
    // A ScaleFactor of 1 stands for 1:10000, so a step of 1 would be coarse; 0.005 is 50 in the
    // denominator.
    const double step = field == "ScaleFactor" ? 0.005 : 1;
    for (const double beyond : {step, -step}) {
      if (beyond < 0 && kind == TFieldKind::Text) continue;  // no text is shorter than empty
      // A new copy for each end, so that a value forced in for one side cannot affect the other.
      TFrameParameters p = fresh;
      const QString value = ValueBeyond(field, *range, beyond);
      QString message;
      try {
        // Expected to throw. If it does not, the message stays empty and the checks below fail.
        SetFrameParameterField(p, field, value);
      } catch (const TFieldRangeError& e) {
        message = e.message();
      }
      EXPECT_TRUE(message.startsWith(QStringLiteral("参数") + field)) << message.toStdString();
      EXPECT_TRUE(message.contains(Shown(range->maximum))) << message.toStdString();
      // Fonts are left out, because their value also holds the family name while the message gives
      // the size.
      if (kind == TFieldKind::Number) EXPECT_TRUE(message.contains(value)) << message.toStdString();
      if (kind == TFieldKind::Text)
        EXPECT_TRUE(message.contains(QString::number(value.size()))) << message.toStdString();
      // The field keeps its value, and the job of a window holding it is refused by the run's check.
      EXPECT_EQ(FrameFieldValue(field, p, TProjectionSettings())->number,
                FrameFieldValue(field, fresh, TProjectionSettings())->number);
      // Builds the refused value by hand: the current value is fetched, the member for its kind is
      // replaced, and AssignFrameField stores it without a range check. The parameters then hold
      // what SetFrameParameterField would not accept, and ValidateFrameParameters has to catch it.
      TFieldValue held = *FrameFieldValue(field, p, TProjectionSettings());
      if (kind == TFieldKind::Text) held.text = value;
      if (kind == TFieldKind::Font) held.font = ParseFontText(value);
      if (kind == TFieldKind::Number) held.number = *NumberOf(value);
      TProjectionSettings projection;
      AssignFrameField(field, held, p, projection);
      EXPECT_TRUE(test::MessageOf([&] { ValidateFrameParameters(p); }).startsWith(QStringLiteral("参数") + field));
    }
    TFrameParameters p = fresh;
    // Both ends belong to the range. For a text the minimum of 0 gives an empty string.
    for (const double end : {range->minimum, range->maximum}) {
      const QString value = kind == TFieldKind::Text   ? QString(int(end), QChar(0x56FE))
                            : kind == TFieldKind::Font ? QStringLiteral("宋体,%1").arg(Shown(end))
                                                       : Shown(end);
      EXPECT_EQ(test::MessageOf([&] { SetFrameParameterField(p, field, value); }), QString()) << end;
    }
  }
  EXPECT_GT(checked, 40);  // the loop reached the table
}

// The settings-file path: every control of both windows whose field has a range refuses a record past
// it, naming the window, the control and the field; the file names itself.
TEST(FrameLimitsTest, SettingsRecordsOutsideTheirFieldsRangeAreRefused) {
  int checked = 0;
  for (const TControlField& e : FrameControlTable()) {
    const std::optional<TFieldRange> range = FrameFieldRange(e.field);
    if (!range) continue;
    SCOPED_TRACE(e.control.toStdString());
    ++checked;
    // A fresh job per control keeps one record from influencing the next.
    TFrameJob job = FreshInstallationJob();
    QString message;
    try {
      // The kind of control decides the form of the record: fonts have a call of their own, the
      // others go in as a property name with a text value.
      switch (e.kind) {
        case TControlKind::Font:
          ApplySettingsFont(e.window, e.control, FontRecordOf(TFontSpec("宋体", range->maximum + 1)), job);
          break;
        case TControlKind::Text:
        case TControlKind::Lines: {
          const bool denominator = e.conversion == TControlConversion::ScaleDenominator;
          // A scale control holds the denominator, 10000 times the factor, so the maximum times
          // 10000 would still be allowed; the further 10 takes it past the bound. Other texts are
          // made one character too long.
          const QString value =
              denominator ? Shown(range->maximum * 10000 * 10) : QString(int(range->maximum) + 1, QChar(0x56FE));
          ApplySettingsRecord(e.window, e.control, e.kind == TControlKind::Text ? "Text" : "lines", value, job);
          break;
        }
        case TControlKind::Number: {
          // Such a control holds seconds while its field and range are in degrees, so one degree
          // past the maximum is written as (maximum + 1) * 3600.
          const double factor = e.conversion == TControlConversion::SecondsToDegrees ? 3600 : 1;
          ApplySettingsRecord(e.window, e.control, "Value", Shown((range->maximum + 1) * factor), job);
          break;
        }
        case TControlKind::Radio:
          ApplySettingsRecord(e.window, e.control, "itemindex", Shown(range->maximum + 1), job);
          break;
        // Controls of these kinds set flags, which have no range and are skipped above; reaching
        // this point means that the table and the ranges disagree.
        case TControlKind::Check:
        case TControlKind::Combo:
          ADD_FAILURE() << "a flag has no range";
          break;
      }
    } catch (const TFieldRangeError& error) {
      message = error.message();
    }
    // The window and control come before the field's own message, as in "TFrmset.seMain:
    // 参数MainTitleMargin".
    EXPECT_TRUE(message.startsWith(e.window + "." + e.control + ": 参数" + e.field)) << message.toStdString();
    // Looks for the maximum but not the value, since a control may hold its value in another unit
    // than the field.
    EXPECT_TRUE(message.contains(Shown(range->maximum))) << message.toStdString();
  }
  EXPECT_GT(checked, 40);  // the loop reached the table
}

// The grid functions have a limit of their own, which depends on the span as well as the step:
// 5000 m at 1000 m passes, while 1e7 m at 1 m, one degree at 1e-8 and 1e9 m at 10 m would give ten
// to a hundred million lines. They receive bare numbers, yet the message names the parameter to
// change.
TEST(FrameLimitsTest, GridsOfTooManyLinesPerSheetAreRefused) {
  EXPECT_FALSE(CrosshairPositions(0, 5000, 1000, TGridStyle::WholeIntervals).empty());
  EXPECT_TRUE(
      test::MessageOf([] { CrosshairPositions(0, 1e7, 1, TGridStyle::WholeIntervals); }).contains("GridInterval"));
  EXPECT_TRUE(test::MessageOf([] { GraticuleValues(116, 117, 1e-8); }).contains("GraticuleLonStep"));
  EXPECT_TRUE(
      test::MessageOf([] { KmGridLines(0, 1e9, 0, 10, TGridStyle::WholeIntervals, 0, 1e9); }).contains("GridInterval"));
}

}  // namespace
}  // namespace tessaro
