/*
 * Checks how the datum of input data is matched to the datum of the map frames. DatumFamilyOf
 * sorts a datum code or name into a family, PlanDatumStep turns a source family and a target datum
 * into a conversion step or throws, and ParseSevenParameters reads the parameters that some of
 * those steps need. Failures are compared by their message text.
 */
#include <gtest/gtest.h>

#include "QStringPrinter.h"
#include "common/utError.h"
#include "geodesy/utDatumShift.h"
#include "support/ThrownMessage.h"

namespace tessaro {
namespace {

TEST(DatumShift, FamiliesByCodeAndByName) {
  // Rows with code 0 must be recognised by name alone, in spellings with spaces, underscores or a
  // D_ prefix; rows with an empty name by code alone. A datum matching neither gives Other, not an
  // error.
  const struct {
    int code;
    const char* name;
    TDatumFamily family;
  } cases[] = {
      {6326, "", TDatumFamily::Wgs84},
      {1165, "", TDatumFamily::Wgs84},  // ITRF2014
      {1043, "", TDatumFamily::Cgcs2000},
      {6610, "", TDatumFamily::Xian1980},
      {6214, "", TDatumFamily::Beijing1954},
      {0, "World Geodetic System 1984", TDatumFamily::Wgs84},
      {0, "WGS_1984", TDatumFamily::Wgs84},
      {0, "D_WGS_1984", TDatumFamily::Wgs84},
      {0, "International Terrestrial Reference Frame 2008", TDatumFamily::Wgs84},
      {0, "D_China_2000", TDatumFamily::Cgcs2000},
      {0, "China 2000", TDatumFamily::Cgcs2000},
      {0, "D_Xian_1980", TDatumFamily::Xian1980},
      {0, "Xian 1980", TDatumFamily::Xian1980},
      {0, "D_Beijing_1954", TDatumFamily::Beijing1954},
      {6230, "European Datum 1950", TDatumFamily::Other},
      {0, "", TDatumFamily::Other},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DatumFamilyOf(c.code, QString::fromUtf8(c.name)), c.family) << c.code << " " << c.name;
  // Wgs84 and Other have no frame datum of their own and fall back to CGCS2000.
  EXPECT_EQ(FrameDatumOfFamily(TDatumFamily::Wgs84), TDatum::CGCS2000);
  EXPECT_EQ(FrameDatumOfFamily(TDatumFamily::Other), TDatum::CGCS2000);
  EXPECT_EQ(FrameDatumOfFamily(TDatumFamily::Xian1980), TDatum::Xian1980);
  EXPECT_EQ(FrameDatumOfFamily(TDatumFamily::Beijing1954), TDatum::Beijing1954);
}

TEST(DatumShift, StepsBetweenDatums) {
  using K = TDatumStepKind;
  // The field seven says whether parameters are at hand. They make WGS 84 to Xian possible, but
  // Xian to Beijing is refused even with them. In rows with an error, the kind and the flags are
  // mere fillers: the call throws before they are compared.
  const struct {
    const char* name;
    TDatumFamily source;
    TDatum target;
    bool seven;
    K kind;
    bool fromLocal, viaWgs84, notice;
    const char* error;  // part of the message; empty: no failure
  } cases[] = {
      {"CGCS2000 to CGCS2000", TDatumFamily::Cgcs2000, TDatum::CGCS2000, false, K::Direct, false, false, false, ""},
      {"Xian to Xian", TDatumFamily::Xian1980, TDatum::Xian1980, false, K::Direct, false, false, false, ""},
      {"WGS 84 as CGCS2000", TDatumFamily::Wgs84, TDatum::CGCS2000, false, K::AsCgcs2000, false, false, true, ""},
      {"other datum through WGS 84", TDatumFamily::Other, TDatum::CGCS2000, false, K::AsCgcs2000, false, true, true,
       ""},
      {"WGS 84 to Xian", TDatumFamily::Wgs84, TDatum::Xian1980, true, K::SevenParameters, false, false, true, ""},
      {"Beijing to CGCS2000", TDatumFamily::Beijing1954, TDatum::CGCS2000, true, K::SevenParameters, true, false, true,
       ""},
      {"WGS 84 to Xian without parameters", TDatumFamily::Wgs84, TDatum::Xian1980, false, K::Direct, false, false,
       false, "输入数据是WGS 84, 图廓是1980西安坐标系: 两个基准之间的转换需要七参数"},
      {"CGCS2000 to Beijing without parameters", TDatumFamily::Cgcs2000, TDatum::Beijing1954, false, K::Direct, false,
       false, false, "--towgs84 DX,DY,DZ,RX,RY,RZ,S"},
      {"Xian to Beijing", TDatumFamily::Xian1980, TDatum::Beijing1954, true, K::Direct, false, false, false,
       "输入数据是1980西安坐标系, 图廓是1954年北京坐标系: 两个基准之间没有可用的转换"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives the text of the error thrown inside, or an empty text when the step was planned.
    const QString error = test::MessageOf([&] {
      const TDatumStep step = PlanDatumStep(c.source, c.target, c.seven);
      EXPECT_EQ(step.kind, c.kind);
      EXPECT_EQ(step.fromLocal, c.fromLocal);
      EXPECT_EQ(step.viaWgs84, c.viaWgs84);
      // Only the presence of a notice is checked, not its wording.
      EXPECT_EQ(!step.notice.isEmpty(), c.notice);
    });
    if (*c.error)
      EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
    else
      EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  }
}

TEST(DatumShift, SevenParametersText) {
  // Spaces around the fields are ignored. The order is three shifts, three rotations and the
  // scale: dx 24.5, dz -94, rx 0.02, ppm 1.1.
  const std::optional<TSevenParameters> p = ParseSevenParameters(" 24.5, -123,-94 ,0.02,-0.25,-0.13,1.1 ");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->dx, 24.5);
  EXPECT_EQ(p->dz, -94);
  EXPECT_EQ(p->rx, 0.02);
  EXPECT_EQ(p->ppm, 1.1);
  // The text written back has no spaces and must parse to the same values again.
  EXPECT_EQ(SevenParametersText(*p), QStringLiteral("24.5,-123,-94,0.02,-0.25,-0.13,1.1"));
  EXPECT_EQ(ParseSevenParameters(SevenParametersText(*p))->ry, -0.25);
  // Blank text means that no parameters were given: an empty result, not an error.
  EXPECT_FALSE(ParseSevenParameters("  "));
  // Wrong counts, a non-number, an infinite value and a wrong separator all throw, and the message
  // must begin by quoting the text as typed.
  for (const char* bad : {"1,2,3", "1,2,3,4,5,6,7,8", "1,2,3,4,5,6,x", "1,2,3,4,5,6,inf", "1;2;3;4;5;6;7"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(test::MessageOf([&] {
                  ParseSevenParameters(QString::fromUtf8(bad));
                }).startsWith(QStringLiteral("七参数“%1”错误").arg(QString::fromUtf8(bad))));
  }
}

}  // namespace
}  // namespace tessaro
