// The frame job before a run without windows: fresh installation, settings records and files, and the
// coordinate settings of a coordinate system.
#include <gtest/gtest.h>
#include <qgscoordinatereferencesystem.h>

#include <QFile>
#include <QTemporaryDir>

#include "SettingsFixtures.h"
#include "frames/utFrameSettings.h"
#include "support/SettingsRecordCases.h"
#include "support/ThrownMessage.h"

namespace tessaro {
namespace {

TEST(FrameSettingsTest, FreshInstallationJob) {
  const TFrameJob job = FreshInstallationJob();
  EXPECT_EQ(job.Parameters.ScaleFactor, 1.0);
  EXPECT_EQ(job.Parameters.CreationMode, TCreationMode::BySheetFile);
  EXPECT_EQ(job.Parameters.GridType, TGridType::KilometreGrid);
  EXPECT_DOUBLE_EQ(job.Parameters.GraticuleLonStep, 225.0 / 3600);
  EXPECT_EQ(job.Parameters.LowerRightText, "ＸＸＸＸ科技有限公司\nYYYY年MM月");
  EXPECT_EQ(job.Parameters.MainTitleFont.font.pointSizeF(), 50);
  EXPECT_FALSE(job.Parameters.DiagramOn);
  EXPECT_TRUE(job.Parameters.ZonePrefix.isEmpty());
  EXPECT_EQ(job.Projection.CentralMeridian, 87);
  EXPECT_TRUE(job.Projection.ThreeDegreeZones);
  EXPECT_EQ(job.Projection.Datum, TDatum::Xian1980);
  // The coordinate-system line follows the run's datum; the scale box is empty.
  EXPECT_EQ(job.Parameters.LowerLeftText.split('\n').value(2), "[datum]。");
  EXPECT_FALSE(job.ScaleChosen);
}

TEST(FrameSettingsTest, SettingsRecordsReachTheirFields) {
  for (const test::TSettingsRecordCase& c : test::SettingsRecordCases()) {
    SCOPED_TRACE(c.name);
    TFrameJob job = FreshInstallationJob();
    EXPECT_EQ(ApplySettingsRecord(c.window, c.component, c.property, QString::fromUtf8(c.value), job), c.applied);
    EXPECT_TRUE(c.check(job.Parameters, job.Projection));
  }
}

class FrameSettingsFileTest : public ::testing::Test {
 protected:
  QTemporaryDir folder;

  QString WriteSettings() {
    const QString path = folder.filePath("tessaro.set");
    test::WriteFrameWindowSettings(path);
    return path;
  }
};

TEST_F(FrameSettingsFileTest, RecordsOfBothWindowsAndFonts) {
  TFrameJob job = FreshInstallationJob();
  EXPECT_EQ(ApplySettingsFile(WriteSettings(), job), QString());
  EXPECT_EQ(job.Parameters.InnerOuterDistance, 120);
  EXPECT_EQ(job.Parameters.ScaleFactor, 2.5);
  EXPECT_EQ(job.Parameters.UpperRightFont.font.family(), "黑体");
  EXPECT_EQ(job.Parameters.UpperRightFont.font.pointSizeF(), 12);
  EXPECT_EQ(job.Parameters.UpperRightText, "机密");
  // Fields the file does not name keep their values.
  EXPECT_EQ(job.Parameters.MapToInnerGap, 160);
}

TEST_F(FrameSettingsFileTest, DamagedFileKeepsWhatCameBeforeAndSaysWhy) {
  QFile full(WriteSettings());
  ASSERT_TRUE(full.open(QIODevice::ReadOnly));
  const QByteArray bytes = full.readAll();
  const QString cut = folder.filePath("cut.set");
  QFile out(cut);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(bytes.left(bytes.size() - 12));
  out.close();

  TFrameJob job = FreshInstallationJob();
  const QString warning = ApplySettingsFile(cut, job);
  EXPECT_TRUE(warning.startsWith(QStringLiteral("设置文件%1已损坏，其后的设置未读取：").arg(cut)))
      << warning.toStdString();
  EXPECT_EQ(job.Parameters.InnerOuterDistance, 120);

  const QString missing = folder.filePath("none.set");
  EXPECT_EQ(test::MessageOf([&] { ApplySettingsFile(missing, job); }), QStringLiteral("无法读取设置文件") + missing);
}

TEST(FrameSettingsTest, ApplyMapCoordSysSetsTheCoordinateFields) {
  const struct {
    int epsg;
    bool geographic;
    TDatum datum;
    bool addZoneNumber, threeDegree;
    double centralMeridian;
  } cases[] = {
      {2364, false, TDatum::Xian1980, true, true, 120},        // Xian 1980 3-degree zone 40 with zone number
      {21480, false, TDatum::Beijing1954, false, false, 117},  // Beijing 1954 6-degree without zone number
      {4214, true, TDatum::Beijing1954, false, true, 87},      // geographic: only the output and datum change
      {4490, true, TDatum::CGCS2000, false, true, 87},         // CGCS2000 geographic
      {4326, false, TDatum::CGCS2000, false, true, 87},        // WGS 84: plane CGCS2000 frames, zone left to the data
      {3857, false, TDatum::CGCS2000, false, true, 87},        // Web Mercator: the same
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.epsg);
    TFrameJob job = FreshInstallationJob();
    ApplyMapCoordSys(MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(c.epsg)), job);
    EXPECT_EQ(job.Parameters.GeographicOutput, c.geographic);
    EXPECT_EQ(job.Projection.Datum, c.datum);
    EXPECT_EQ(job.Projection.AddZoneNumber, c.addZoneNumber);
    EXPECT_EQ(job.Projection.ThreeDegreeZones, c.threeDegree);
    EXPECT_EQ(job.Projection.CentralMeridian, c.centralMeridian);
  }
  TFrameJob job = FreshInstallationJob();
  EXPECT_EQ(test::MessageOf([&] { ApplyMapCoordSys(nullptr, job); }), "没有定义坐标系统");
  // UTM is none of the program's systems: it is transformed into plane frames of its datum's family.
  job.Parameters.GeographicOutput = true;
  EXPECT_EQ(test::MessageOf(
                [&] { ApplyMapCoordSys(MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(32650)), job); }),
            "");
  EXPECT_FALSE(job.Parameters.GeographicOutput);
  EXPECT_EQ(job.Projection.Datum, TDatum::CGCS2000);
}

}  // namespace
}  // namespace tessaro
