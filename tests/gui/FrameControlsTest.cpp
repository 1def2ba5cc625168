// The control → field table: fresh-installation values, settings records, conversions, --set fields
// and the name-template check.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <qgscoordinatereferencesystem.h>

#include <QFile>
#include <functional>
#include <memory>

#include "common/utError.h"
#include "gis/utGISPub.h"
#include "gui/utFrameControls.h"
#include "support/SettingsRecordCases.h"
#include "support/TestFiles.h"
#include "support/ThrownMessage.h"

namespace tessaro {
namespace {

// Checks how the values of named controls become a TFrameJob, the drawing parameters plus the
// projection. Records and indexes go into TFrameControlValues, and CollectFrameParameters turns
// the whole set into a job; ApplySettingsRecord and SetFrameParameterField change a job or its
// parameters without controls. ApplyMapCoordSys works the other way and sets the coordinate
// controls from a map's system. The starting point matters: a bare TFrameParameters has no grid
// and a ScaleBarDistance of 100, a fresh installation has the kilometre grid and 180.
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
  EXPECT_EQ(p.GridType, TGridType::None);
  EXPECT_FALSE(p.CornerLabelsOn);
  EXPECT_TRUE(p.MainTitle.isEmpty());
}

TEST(FrameControlsTest, FreshInstallationFillsEveryFieldFromItsControl) {
  const TFrameJob job = CollectFrameParameters(TFrameControlValues());
  const TFrameParameters& p = job.Parameters;
  const TProjectionSettings& proj = job.Projection;
  EXPECT_EQ(p.ScaleFactor, 1.0);  // empty scale edit
  EXPECT_FALSE(p.GeographicOutput);
  EXPECT_EQ(p.CreationMode, TCreationMode::BySheetFile);
  EXPECT_TRUE(p.ZonePrefix.isEmpty());
  EXPECT_EQ(p.GridType, TGridType::KilometreGrid);
  // The steps are held in degrees: 225 seconds of arc, 3'45", are 0.0625 degrees, and the 150
  // seconds below, 2'30", are about 0.0417.
  EXPECT_DOUBLE_EQ(p.GraticuleLonStep, 225.0 / 3600);
  EXPECT_DOUBLE_EQ(p.GraticuleLatStep, 150.0 / 3600);
  EXPECT_TRUE(p.CornerLabelsOn);
  EXPECT_EQ(p.LatDegreePlacement, TLatDegreePlacement::CentredInBand);
  EXPECT_EQ(p.KmDigitsBefore, 2);
  EXPECT_EQ(p.ScaleBarDistance, 180);
  EXPECT_EQ(p.ScaleText, "比例尺1:[scale]");
  EXPECT_EQ(p.UpperRightText, "秘密");
  // The lines of a multi-line control arrive as one text joined by '\n', and the date pattern in
  // the last line is still unreplaced at this stage.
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
  EXPECT_EQ(FreshInstallationParameters().GridType, TGridType::KilometreGrid);
}

// The windows and the batch tool start from the same job: every field of the table agrees.
TEST(FrameControlsTest, FreshControlValuesGiveTheEngineFreshJob) {
  const TFrameJob windows = CollectFrameParameters(TFrameControlValues());
  const TFrameJob engine = FreshInstallationJob();
  // Walking the table means that a new row is compared without a change here. A job field without
  // a row is not compared.
  for (const TControlField& e : FrameControlTable()) {
    SCOPED_TRACE(e.field.toStdString());
    // A field name may belong to the parameters or to the projection, so the lookup gets both.
    const auto a = FrameFieldValue(e.field, windows.Parameters, windows.Projection);
    const auto b = FrameFieldValue(e.field, engine.Parameters, engine.Projection);
    // Stops before the dereferences below when a table row names a field that the lookup does not
    // know.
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
    // Each case starts from fresh controls, so a record cannot profit from an earlier one.
    TFrameControlValues controls;
    EXPECT_EQ(controls.ApplyRecord(c.window, c.component, c.property, QString::fromUtf8(c.value)), c.applied);
    const TFrameJob job = CollectFrameParameters(controls);
    // The check runs for refused records too, so a case can also state what such a record leaves
    // in the job.
    EXPECT_TRUE(c.check(job.Parameters, job.Projection));
  }
}

// The factor is the scale number divided by 10,000: 25000 gives 2.5 and 500 gives 0.05. Spaces
// around the number are dropped, and an empty or unreadable text counts as 1.
TEST(FrameControlsTest, ScaleFactorRule) {
  const struct {
    const char* text;
    double factor;
  } cases[] = {{"", 1}, {"10000", 1}, {"25000", 2.5}, {"500", 0.05}, {"abc", 1}, {" 50000 ", 5}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ScaleFactorFromText(c.text), c.factor) << c.text;
}

// Only a number in the scale box chooses the scale: an empty box leaves a sheets run to the sheets'.
TEST(FrameControlsTest, ScaleBoxChoosesTheScaleWithANumber) {
  const struct {
    const char* text;
    bool chosen;
  } cases[] = {{"", false}, {"abc", false}, {"10000", true}, {" 5000 ", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TFrameControlValues controls;
    controls.SetValue("edtMapscale1", c.text);
    // The scale factor cannot tell an empty box from "10000", since both give 1. ScaleChosen
    // carries that difference.
    EXPECT_EQ(CollectFrameParameters(controls).ScaleChosen, c.chosen);
    TFrameJob job = FreshInstallationJob();
    // Starts from a chosen scale, so that the empty text and "abc" have to take the choice back
    // and not merely leave it unset.
    ASSERT_TRUE(ApplySettingsRecord("TFrmTkTool", "edtMapscale1", "Text", "25000", job));
    // A text that is no number is still an accepted record: the call returns true and only
    // ScaleChosen turns false.
    ASSERT_TRUE(ApplySettingsRecord("TFrmTkTool", "edtMapscale1", "Text", c.text, job));  // the last record counts
    EXPECT_EQ(job.ScaleChosen, c.chosen);
  }
}

TEST(FrameControlsTest, SetFieldByNameInItsOwnUnit) {
  TFrameParameters p;
  SetFrameParameterField(p, "GridInterval", "500");
  // Field names compare without letter case, and the value is in degrees, the unit the field
  // itself holds.
  SetFrameParameterField(p, "graticulelonstep", "0.125");
  SetFrameParameterField(p, "KmTextOn", "true");
  // The value holds a backslash followed by the letter n, two characters, which become one line
  // break in the field.
  SetFrameParameterField(p, "LowerLeftText", "一\\n二");
  // The parts are family, size, style and colour, separated by commas.
  SetFrameParameterField(p, "CornerFont", "宋体,9,bold,#ff0000");
  EXPECT_EQ(p.GridInterval, 500);
  EXPECT_EQ(p.GraticuleLonStep, 0.125);
  EXPECT_TRUE(p.KmTextOn);
  EXPECT_EQ(p.LowerLeftText, "一\n二");
  EXPECT_EQ(p.CornerFont.font.family(), "宋体");
  EXPECT_EQ(p.CornerFont.font.pointSizeF(), 9);
  EXPECT_TRUE(p.CornerFont.font.bold());
  EXPECT_EQ(p.CornerFont.color, QColor(255, 0, 0));

  // Each value breaks one rule: an unknown name, a fraction or a letter for a whole number, a word
  // that is no truth value, a font without a size, with size 0 or with an unknown style.
  const struct {
    const char* field;
    const char* value;
  } bad[] = {{"NoSuchField", "1"},   {"GridInterval", "1.5"},  {"GridInterval", "x"},         {"KmTextOn", "maybe"},
             {"CornerFont", "宋体"}, {"CornerFont", "宋体,0"}, {"CornerFont", "宋体,9,heavy"}};
  for (const auto& b : bad) EXPECT_THROW(SetFrameParameterField(p, b.field, b.value), TessaroError) << b.value;
  EXPECT_TRUE(FrameParameterFieldNames().contains("ScaleBarFont"));
}

// The checks run in steps. A blank template fails first, then one with only one kind of bracket,
// then one whose brackets enclose no known field. "]NAME[" has both brackets and so passes the
// second step, but nothing stands between an opening and a closing one.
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
      // Fields are matched without letter case, but the result keeps the template's spelling:
      // "图[name]" gives "name" although the list has "NAME".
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
    // In these cases rgjw is 1 for geographic and 0 for plane output, gb8054 picks Xian 1980,
    // Beijing 1954 or CGCS2000 as 0, 1 or 2, rgisband is 1 with a zone number, and cbFdf is 0 for
    // three-degree and 1 for six-degree zones. centerL is the meridian itself: three-degree zone
    // 40 gives 40 * 3 = 120, six-degree zone 20 gives 20 * 6 - 3 = 117.
    int rgjw, gb8054, rgisband, cbFdf, centerL;
  } cases[] = {
      {2364, 0, 0, 1, 0, 120},   // Xian 1980 3-degree zone 40 with zone number
      {21480, 0, 1, 0, 1, 117},  // Beijing 1954 6-degree without zone number
      {4214, 1, 1, 0, 0, 87},    // Beijing 1954 geographic: only rgjw and gb8054 change
      {4326, 0, 2, 0, 0, 87},    // WGS 84: plane frames in CGCS2000, the zone follows the data
      {32645, 0, 2, 0, 0, 87},   // UTM on WGS 84: the same
      {3857, 0, 2, 0, 0, 87},    // Web Mercator: the same
      {4547, 0, 2, 0, 0, 114},   // CGCS2000 3-degree CM 114E: datum item 2
      {4498, 0, 2, 1, 1, 117},   // CGCS2000 6-degree zone 20 with zone number
      {4490, 1, 2, 0, 0, 87},    // CGCS2000 geographic
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.epsg);
    // Fresh controls have centerL at 87, so an expected 87 means that the map's system left the
    // meridian alone.
    TFrameControlValues controls;
    ApplyMapCoordSys(MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(c.epsg)), controls);
    EXPECT_EQ(controls.Index("rgjw"), c.rgjw);
    EXPECT_EQ(controls.Index("gb8054"), c.gb8054);
    EXPECT_EQ(controls.Index("rgisband"), c.rgisband);
    EXPECT_EQ(controls.Index("cbFdf"), c.cbFdf);
    EXPECT_EQ(controls.Index("centerL"), c.centerL);
  }
  TFrameControlValues controls;
  // A null reference, a map without a coordinate system, is answered with a message for the user.
  EXPECT_EQ(test::MessageOf([&] { ApplyMapCoordSys(nullptr, controls); }), "没有定义坐标系统");
  // A projected system that is not one of the program's is transformed, not taken as Gauss-Krüger: its
  // zone settings are left to the data's centre.
  controls.SetIndex("rgjw", 1);
  EXPECT_EQ(test::MessageOf([&] {
              ApplyMapCoordSys(MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(32650)), controls);
            }),
            "");
  EXPECT_EQ(controls.Index("rgjw"), 0);
  EXPECT_EQ(controls.Index("gb8054"), 2);
  // UTM zone 50 has its central meridian at 117. The 87 shows that it was not taken over.
  EXPECT_EQ(controls.Index("centerL"), 87);
  // The datum item 2 reaches the frame job.
  ApplyMapCoordSys(MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(4547)), controls);
  EXPECT_EQ(CollectFrameParameters(controls).Projection.Datum, TDatum::CGCS2000);
}

// A shapefile from a desktop program: its .prj names the system ("CGCS2000_3_Degree_GK_CM_114E") and
// carries no EPSG code.
TEST(FrameControlsTest, ApplyMapCoordSysTakesAnEsriCgcs2000Shapefile) {
  test::TempFolder folder;
  const QString path = folder.file("map.shp");
  {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    std::unique_ptr<GDALDataset> ds(driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
    ASSERT_TRUE(ds);
    // No spatial reference is passed, so the .prj written by hand below is the only source of the
    // coordinate system.
    OGRLayer* layer = ds->CreateLayer("map", nullptr, wkbPoint, nullptr);
    ASSERT_TRUE(layer);
    OGRFeature feature(layer->GetLayerDefn());
    // The easting equals the false easting of 500,000, so the point lies on the central meridian.
    OGRPoint point(500000, 4400000);
    feature.SetGeometry(&point);
    ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
  }
  QFile prj(folder.file("map.prj"));
  ASSERT_TRUE(prj.open(QIODevice::WriteOnly));
  // Only names and numbers describe the system here. The datum, the three-degree width and the
  // meridian 114 have to be recognised from them, without an authority code to look up.
  prj.write(R"(PROJCS["CGCS2000_3_Degree_GK_CM_114E",GEOGCS["GCS_China_Geodetic_Coordinate_System_2000",)"
            R"(DATUM["D_China_2000",SPHEROID["CGCS2000",6378137.0,298.257222101]],PRIMEM["Greenwich",0.0],)"
            R"(UNIT["Degree",0.0174532925199433]],PROJECTION["Gauss_Kruger"],PARAMETER["False_Easting",500000.0],)"
            R"(PARAMETER["False_Northing",0.0],PARAMETER["Central_Meridian",114.0],PARAMETER["Scale_Factor",1.0],)"
            R"(PARAMETER["Latitude_Of_Origin",0.0],UNIT["Meter",1.0]])");
  // Closing flushes the text, so that opening the shapefile finds the complete .prj.
  prj.close();

  TFrameControlValues controls;
  // These three start at 1, the opposite of what the file calls for, so each 0 below proves that
  // the control was written.
  controls.SetIndex("rgjw", 1);
  controls.SetIndex("rgisband", 1);
  controls.SetIndex("cbFdf", 1);
  ApplyMapCoordSys(DatasetSpatialReference(OpenShapefileClass(path)), controls);
  EXPECT_EQ(controls.Index("rgjw"), 0);
  EXPECT_EQ(controls.Index("gb8054"), 2);
  EXPECT_EQ(controls.Index("rgisband"), 0);
  EXPECT_EQ(controls.Index("cbFdf"), 0);
  EXPECT_EQ(controls.Index("centerL"), 114);
  // Carries the result on into the job, since a right index alone would not show that the
  // projection follows it.
  const TProjectionSettings projection = CollectFrameParameters(controls).Projection;
  EXPECT_EQ(projection.Datum, TDatum::CGCS2000);
  EXPECT_EQ(projection.CentralMeridian, 114);
  EXPECT_TRUE(projection.ThreeDegreeZones);
  EXPECT_FALSE(projection.AddZoneNumber);
}

}  // namespace
}  // namespace tessaro
