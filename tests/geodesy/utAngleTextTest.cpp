/*
 * Checks the texts made from angles and coordinates for display, and the crossing point of two
 * lines. Tables pair an input with the exact text, mostly at values where rounding, carrying,
 * padding or cutting decides the result. The formatters differ on purpose in how they shorten:
 * some round, while DmsCodeToText and KmLabel cut.
 */
#include <gtest/gtest.h>

#include "QStringPrinter.h"
#include "geodesy/utAngleText.h"

namespace tessaro {
namespace {

// The code packs degrees, minutes and seconds as D.MMSS, so 117.5° is 117.3000. For 1.03125°,
// 0.03125 × 60 = 1.875 minutes, that is 1′ and 52.5″, which goes to 52; 30.9999999° is 0.00036″
// short of 31° and must not show 60″.
TEST(AngleText, DegreesMinutesSeconds) {
  const struct {
    double degrees;
    const char* code;
    const char* text;
  } cases[] = {
      {117.5, "117.3000", "117°30′00″"},
      {5.25, "5.1500", "5°15′00″"},
      {117.0 + 30.0 / 60 + 15.0 / 3600, "117.3015", "117°30′15″"},
      {30.9999999, "31.0000", "31°00′00″"},  // seconds carry into minutes into degrees
      {5.0833333, "5.0500", "5°05′00″"},     // single digits padded
      {1.03125, "1.0152", "1°01′52″"},       // exactly 52.5″: halves go to the even second
      {1.09375, "1.0538", "1°05′38″"},       // exactly 37.5″
      {0.0, "0.0000", "0°00′00″"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DegToDmsCode(c.degrees), QString::fromUtf8(c.code)) << c.degrees;
    EXPECT_EQ(DegToDmsText(c.degrees), QString::fromUtf8(c.text)) << c.degrees;
  }
}

// Rounding to a hundredth comes before the carry and before trailing zeros are dropped: 59.996″
// becomes 60.00″ and moves 39°59′ on to 40°00′00″, and 15.004″ becomes a plain 15″.
TEST(AngleText, LabelsShowTheFractionOfASecondToAHundredth) {
  const struct {
    double degrees;
    const char* label;
  } cases[] = {
      {117.0 + 30.0 / 60 + 15.0 / 3600, "117°30′15″"},  // whole seconds as DegToDmsText
      {117.5, "117°30′00″"},
      {1.03125, "1°01′52.5″"},     // one decimal where one is needed
      {1.0 / 384, "0°00′09.38″"},  // 9.375″ rounded to two decimals
      {1.0 + 18.75 / 3600, "1°00′18.75″"},
      {40.0 + 6.25 / 3600, "40°00′06.25″"},
      {39.0 + 59.0 / 60 + 59.996 / 3600, "40°00′00″"},  // carried into minutes and degrees
      {10.0 + 15.004 / 3600, "10°00′15″"},              // within a hair of a whole second
      {0.0, "0°00′00″"},
  };
  for (const auto& c : cases) EXPECT_EQ(DegToDmsLabel(c.degrees), QString::fromUtf8(c.label)) << c.degrees;
  EXPECT_TRUE(DegToDmsLabel(std::numeric_limits<double>::quiet_NaN()).isEmpty());
  // Neighbouring corners of 1:500 sheets (9.375″ apart) never share a label.
  for (int column = 0; column < 384; ++column)
    EXPECT_NE(DegToDmsLabel(116 + column / 384.0), DegToDmsLabel(116 + (column + 1) / 384.0)) << column;
}

TEST(AngleText, CodeToTextCutsAfterFourDigits) {
  // The digits after the fourth are dropped: 15.99 seconds stay 15 and do not become 16.
  EXPECT_EQ(DmsCodeToText(QStringLiteral("117.301599")), QStringLiteral("117°30′15″"));
  EXPECT_EQ(DmsCodeToText(QStringLiteral("5.0500")), QStringLiteral("5°05′00″"));
}

// Seconds are rounded to whole ones first and the minute is decided after that. So 29.5″ becomes
// 30″ and lifts 10°00′ to 10°01′, while 29.4″ becomes 29″ and does not.
TEST(AngleText, DegreesMinutesRoundsUpFromThirtySeconds) {
  const struct {
    double degrees;
    const char* text;
  } cases[] = {
      {117.0 + 30.0 / 60 + 30.0 / 3600, "117°31′"},
      {119.9999, "120°00′"},
      {10.0 + 29.5 / 3600, "10°01′"},
      {10.0 + 29.4 / 3600, "10°00′"},
      {5.0 + 5.0 / 60, "5°05′"},
  };
  for (const auto& c : cases) EXPECT_EQ(DegToDmText(c.degrees), QString::fromUtf8(c.text)) << c.degrees;
}

TEST(AngleText, NonFiniteGivesEmptyText) {
  EXPECT_TRUE(DegToDmsText(std::numeric_limits<double>::quiet_NaN()).isEmpty());
  EXPECT_TRUE(DegToDmText(std::numeric_limits<double>::infinity()).isEmpty());
  EXPECT_TRUE(KmLabel(2, 2, std::numeric_limits<double>::quiet_NaN()).isEmpty());
}

TEST(AngleText, SplitAtDegreeSign) {
  const struct {
    const char* text;
    const char* head;
    const char* tail;
  } cases[] = {{"117°30′15″", "117°", "30′15″"}, {"", "", ""}, {"30′", "", "30′"}, {"5°", "5°", ""}};
  // The sign stays with the head. Text without a sign goes wholly into the tail.
  for (const auto& c : cases) {
    const TAngleTextParts parts = SplitAtDegreeSign(QString::fromUtf8(c.text));
    EXPECT_EQ(parts.head, QString::fromUtf8(c.head)) << c.text;
    EXPECT_EQ(parts.tail, QString::fromUtf8(c.tail)) << c.text;
  }
  // The tail is limited to 100 characters, here out of 300.
  EXPECT_EQ(SplitAtDegreeSign(QStringLiteral("1°") + QString(300, QLatin1Char('x'))).tail.size(), 100);
}

// The value is divided by 1000, then the last digits before the point are kept and the decimals
// cut: 3456789.12 gives 3456.78912, of which 2 and 2 digits leave 56.78. With no decimals asked
// for, the point remains.
TEST(KmLabel, DigitsBeforeAndAfterThePoint) {
  const struct {
    int before, after;
    double x;
    const char* label;
  } cases[] = {
      {2, 2, 3456789.12, "56.78"},    {2, 2, 3456050, "56.05"},     {2, 2, 3456000, "56.00"},
      {4, 3, 3456789.12, "3456.789"}, {8, 2, 3456789, "3456.78"},    // fewer digits than asked: all kept
      {2, 0, 3456789, "56."},         {2, 2, 3456999.999, "56.99"},  // cut, not rounded
      {2, 3, 50.5, "0.050"},          {2, 2, 40596490.37, "96.49"},
  };
  for (const auto& c : cases) EXPECT_EQ(KmLabel(c.before, c.after, c.x), QString::fromUtf8(c.label)) << c.x;
}

// Lines count as endless, not as segments. Slopes 1 and 1 + 5e-7 would meet about two million
// units away, so they are treated as parallel.
TEST(LineIntersection, VerticalSlopedAndParallelLines) {
  const struct {
    const char* name;
    QPointF p1, p2, p3, p4;
    bool intersects;
    QPointF point;
  } cases[] = {
      {"crossing diagonals", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true, {1, 1}},
      {"second vertical", {0, 0}, {4, 2}, {3, -5}, {3, 5}, true, {3, 1.5}},
      {"first vertical", {1, -5}, {1, 5}, {0, 1}, {2, 3}, true, {1, 2}},
      {"both vertical", {1, 0}, {1, 1}, {2, 0}, {2, 1}, false, {}},
      {"nearly vertical counts as vertical", {1, 0}, {1 + 1e-7, 1}, {0, 0}, {2, 2}, true, {1 + 1e-7, 1 + 1e-7}},
      {"parallel", {0, 0}, {1, 1}, {0, 1}, {1, 2}, false, {}},
      {"slopes within 1e-6", {0, 0}, {1, 1}, {0, 1}, {1, 2 + 5e-7}, false, {}},
  };
  for (const auto& c : cases) {
    // A start value that no case expects, so a result left unset cannot pass.
    QPointF result(-99, -99);
    ASSERT_EQ(LineIntersection(c.p1, c.p2, c.p3, c.p4, result), c.intersects) << c.name;
    // For lines that do not meet, nothing is required of the result point.
    if (!c.intersects) continue;
    EXPECT_NEAR(result.x(), c.point.x(), 1e-9) << c.name;
    EXPECT_NEAR(result.y(), c.point.y(), 1e-6) << c.name;
  }
}

}  // namespace
}  // namespace tessaro
