// The control → field table: fresh-installation values, settings records, conversions, --set fields
// and the name-template check.
#include <gtest/gtest.h>
#include <qgscoordinatereferencesystem.h>

#include <functional>

#include "common/utError.h"
#include "gui/utFrameControls.h"
#include "support/SettingsRecordCases.h"
#include "support/ThrownMessage.h"

namespace tessaro {
namespace {

TEST(FrameParametersTest, InitialRecordBeforeTheFirstCopy) {
  const TFrameParameters p;
  EXPECT_EQ(p.ScaleFactor, 1.0);
  EXPECT_EQ(p.InnerOuterDistance, 80);
  EXPECT_EQ(p.MapToInnerGap, 160);
  EXPECT_EQ(p.GridInterval, 1000);
  EXPECT_EQ(p.CrossArmLength, 50);
  EXPECT_EQ(p.ScaleBarDistance, 100);
  EXPECT_EQ(p.LowerLeftText, "leftDownStr");
  EXPECT_EQ(p.LowerRightText, "rightDownStr");
  EXPECT_EQ(p.GridType, 0);
  EXPECT_FALSE(p.CornerLabelsOn);
  EXPECT_TRUE(p.MainTitle.isEmpty());
}

TEST(FrameControlsTest, FreshInstallationFillsEveryFieldFromItsControl) {
  const TFrameJob job = CollectFrameParameters(TFrameControlValues());
  const TFrameParameters& p = job.Parameters;
  const TProjectionSettings& proj = job.Projection;
  EXPECT_EQ(p.ScaleFactor, 1.0);  // empty scale edit
  EXPECT_FALSE(p.GeographicOutput);
  EXPECT_EQ(p.CreationMode, 1);
  EXPECT_TRUE(p.ZonePrefix.isEmpty());
  EXPECT_EQ(p.GridType, 1);
  EXPECT_DOUBLE_EQ(p.GraticuleLonStep, 225.0 / 3600);
  EXPECT_DOUBLE_EQ(p.GraticuleLatStep, 150.0 / 3600);
  EXPECT_TRUE(p.CornerLabelsOn);
  EXPECT_EQ(p.LatDegreePlacement, 1);
  EXPECT_EQ(p.KmDigitsBefore, 2);
  EXPECT_EQ(p.ScaleBarDistance, 180);
  EXPECT_EQ(p.ScaleText, "比例尺1:[scale]");
  EXPECT_EQ(p.UpperRightText, "秘密");
  EXPECT_EQ(p.LowerLeftText.split('\n').size(), 5);
  EXPECT_EQ(p.LowerLeftText.split('\n').last(), "yyyy年mm月dd日");
  EXPECT_EQ(p.LowerRightText, "ＸＸＸＸ科技有限公司\nYYYY年MM月");
  EXPECT_EQ(p.DiagramHeight, 70);
  EXPECT_EQ(p.MainTitleFont.font.family(), "宋体");
  EXPECT_EQ(p.MainTitleFont.font.pointSizeF(), 50);
  EXPECT_EQ(p.Subtitle2Font.font.family(), "MS Sans Serif");
  EXPECT_EQ(p.CornerFont.font.pointSizeF(), 6);
  EXPECT_EQ(proj.CentralMeridian, 87);
  EXPECT_TRUE(proj.ThreeDegreeZones);
  EXPECT_FALSE(proj.IsBeijing54());
  EXPECT_FALSE(proj.AddZoneNumber);
  EXPECT_EQ(FreshInstallationParameters().GridType, 1);
}

// The windows and the batch tool start from the same job: every field of the table agrees.
TEST(FrameControlsTest, FreshControlValuesGiveTheEngineFreshJob) {
  const TFrameJob windows = CollectFrameParameters(TFrameControlValues());
  const TFrameJob engine = FreshInstallationJob();
  for (const TControlField& e : FrameControlTable()) {
    SCOPED_TRACE(e.field.toStdString());
    const auto a = FrameFieldValue(e.field, windows.Parameters, windows.Projection);
    const auto b = FrameFieldValue(e.field, engine.Parameters, engine.Projection);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->number, b->number);
    EXPECT_EQ(a->flag, b->flag);
    EXPECT_EQ(a->text, b->text);
    EXPECT_TRUE(a->font == b->font);
  }
}

TEST(FrameControlsTest, SettingsRecordsReachTheirFields) {
  for (const test::TSettingsRecordCase& c : test::SettingsRecordCases()) {
    SCOPED_TRACE(c.name);
    TFrameControlValues controls;
    EXPECT_EQ(controls.ApplyRecord(c.window, c.component, c.property, QString::fromUtf8(c.value)), c.applied);
    const TFrameJob job = CollectFrameParameters(controls);
    EXPECT_TRUE(c.check(job.Parameters, job.Projection));
  }
}

TEST(FrameControlsTest, ScaleFactorRule) {
  const struct {
    const char* text;
    double factor;
  } cases[] = {{"", 1}, {"10000", 1}, {"25000", 2.5}, {"500", 0.05}, {"abc", 1}, {" 50000 ", 5}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ScaleFactorFromText(c.text), c.factor) << c.text;
}

TEST(FrameControlsTest, SetFieldByNameInItsOwnUnit) {
  TFrameParameters p;
  SetFrameParameterField(p, "GridInterval", "500");
  SetFrameParameterField(p, "graticulelonstep", "0.125");
  SetFrameParameterField(p, "KmTextOn", "true");
  SetFrameParameterField(p, "LowerLeftText", "一\\n二");
  SetFrameParameterField(p, "CornerFont", "宋体,9,bold,#ff0000");
  EXPECT_EQ(p.GridInterval, 500);
  EXPECT_EQ(p.GraticuleLonStep, 0.125);
  EXPECT_TRUE(p.KmTextOn);
  EXPECT_EQ(p.LowerLeftText, "一\n二");
  EXPECT_EQ(p.CornerFont.font.family(), "宋体");
  EXPECT_EQ(p.CornerFont.font.pointSizeF(), 9);
  EXPECT_TRUE(p.CornerFont.font.bold());
  EXPECT_EQ(p.CornerFont.color, QColor(255, 0, 0));

  const struct {
    const char* field;
    const char* value;
  } bad[] = {{"NoSuchField", "1"},   {"GridInterval", "1.5"},  {"GridInterval", "x"},         {"KmTextOn", "maybe"},
             {"CornerFont", "宋体"}, {"CornerFont", "宋体,0"}, {"CornerFont", "宋体,9,heavy"}};
  for (const auto& b : bad) EXPECT_THROW(SetFrameParameterField(p, b.field, b.value), TessaroError) << b.value;
  EXPECT_TRUE(FrameParameterFieldNames().contains("ScaleBarFont"));
}

TEST(FrameControlsTest, NameTemplateField) {
  const QStringList fields = {"FID", "NAME"};
  const struct {
    const char* nameTemplate;
    const char* field;  // nullptr: fails with message
    const char* message;
  } cases[] = {
      {"", nullptr, "文件名不能为空"},
      {"   ", nullptr, "文件名不能为空"},
      {"A[NAME", nullptr, "文件名格式不正确"},
      {"ANAME]", nullptr, "文件名格式不正确"},
      {"A[CODE]", nullptr, "文件名中，必须包括字段"},
      {"]NAME[", nullptr, "文件名中，必须包括字段"},
      {"图[name]", "name", nullptr},
      {" [NAME]x ", "NAME", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nameTemplate);
    if (c.field) {
      EXPECT_EQ(NameTemplateField(QString::fromUtf8(c.nameTemplate), fields), c.field);
    } else {
      EXPECT_EQ(test::MessageOf([&] { NameTemplateField(QString::fromUtf8(c.nameTemplate), fields); }),
                QString::fromUtf8(c.message));
    }
  }
}

TEST(FrameControlsTest, ApplyMapCoordSysSetsTheCoordinateControls) {
  const struct {
    int epsg;
    int rgjw, gb8054, rgisband, cbFdf, centerL;
  } cases[] = {
      {2364, 0, 0, 1, 0, 120},   // Xian 1980 3-degree zone 40 with zone number
      {21480, 0, 1, 0, 1, 117},  // Beijing 1954 6-degree without zone number
      {4214, 1, 1, 0, 0, 87},    // Beijing 1954 geographic: only rgjw and gb8054 change
      {4326, 0, 0, 0, 0, 87},    // not recognised: nothing changes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.epsg);
    TFrameControlValues controls;
    ApplyMapCoordSys(MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(c.epsg)), controls);
    EXPECT_EQ(controls.Index("rgjw"), c.rgjw);
    EXPECT_EQ(controls.Index("gb8054"), c.gb8054);
    EXPECT_EQ(controls.Index("rgisband"), c.rgisband);
    EXPECT_EQ(controls.Index("cbFdf"), c.cbFdf);
    EXPECT_EQ(controls.Index("centerL"), c.centerL);
  }
  TFrameControlValues controls;
  EXPECT_EQ(test::MessageOf([&] { ApplyMapCoordSys(nullptr, controls); }), "没有定义坐标系统");
}

}  // namespace
}  // namespace tessaro
