// Frames of sheets given by number: corners, coordinate system, scale, messages; projected corners
// checked against PROJ.
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

#include <QFileInfo>
#include <cmath>

#include "SheetFixtures.h"
#include "frames/utCreateTkByTfhao.h"
#include "frames/utFrameSettings.h"
#include "geodesy/uttfhao.h"
#include "gis/utFieldHelpers.h"
#include "support/RecordingUserInterface.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

using test::RecordingUserInterface;
using test::TempFolder;

// The job of a fresh installation in the sheet-number mode.
TFrameJob FreshNumberJob() {
  TFrameJob job = FreshInstallationJob();
  // A run by number has no sheet file to look neighbours up in, so no name field is set and the
  // diagram is expected without names.
  job.Parameters.DiagramOn = true;
  return job;
}

class TfhaoFramesTest : public ::testing::Test {
 protected:
  TFrameJob job = FreshNumberJob();
  TempFolder folder;
  RecordingUserInterface ui;
};

TEST(TfhaoScaleTest, ScaleOfLetter) {
  // Scales in units of 1:10,000, counted from letter A at index 0: index 4 is E and gives 5 for
  // 1:50,000, index 6 is G and gives 1, and the last value, 0.05, is 1:500.
  const double expected[] = {100, 50, 25, 10, 5, 2.5, 1, 0.5, 0.2, 0.1, 0.05};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(TCreateTkByTfhao::ScaleOfLetter(i), expected[i]) << i;
  // Eleven is the first index past the table; the result 0 means that there is no such scale.
  EXPECT_EQ(TCreateTkByTfhao::ScaleOfLetter(11), 0);
}

TEST_F(TfhaoFramesTest, PlaneSheetHasTheProjectedCornersThatProjAgreesWith) {
  const QString out = folder.file("n.gdb");
  {
    TCreateTkByTfhao generator(job, "E45G095066", out);
    generator.Run();
    ASSERT_EQ(generator.Outputs().size(), 1u);
    EXPECT_EQ(generator.Job.Parameters.ScaleFactor, 1);
    // The prefix follows from the job's central meridian, 87 / 3 = 29, while the scale factor
    // above follows from the letter G in the number.
    EXPECT_EQ(generator.Job.Parameters.ZonePrefix, "29");
    EXPECT_TRUE(generator.Problems().isEmpty()) << generator.Problems().join('\n').toStdString();
  }
  EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
  const test::TStoredSheet sheet = test::ReadStoredSheet(out, "E45G095066");
  EXPECT_EQ(sheet.epsg, 2374);
  // Sheet number mode: table lines and the centre cell, no names.
  EXPECT_EQ(sheet.polygonsById, (std::map<int, int>{{1, 1}}));
  EXPECT_EQ(sheet.Count([](const test::TStoredText& t) { return t.text.startsWith("E45G"); }), 0);

  SheetExtent e;
  ASSERT_TRUE(MapNoToExtent("E45G095066", e));
  // The extent holds the south-west corner and the two sizes, so the east and north edges are
  // sums. The corners run south-west, north-west, north-east, south-east, the order in which the
  // inner edges are stored.
  const double lon[4] = {e.West, e.West, e.West + e.LonSize, e.West + e.LonSize};
  const double lat[4] = {e.South, e.South + e.LatSize, e.South + e.LatSize, e.South};
  const std::vector<QPointF> reference = test::ProjectedCornersByProj("E45G095066", 2374);
  ASSERT_EQ(reference.size(), 4u);
  ASSERT_GE(sheet.lines.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    // Inner edge k starts at corner k.
    const test::TStoredLine& edge = sheet.lines[k];
    EXPECT_EQ(edge.id, 1);
    double x = 0, y = 0;
    LBToXY(job.Projection, lat[k], lon[k], y, x);
    // Two comparisons of different strictness: the stored corner must repeat the program's own
    // projection to a micrometre, and agree with PROJ as an independent calculation to a
    // millimetre.
    EXPECT_NEAR(edge.x1, x, 1e-6);
    EXPECT_NEAR(edge.y1, y, 1e-6);
    EXPECT_NEAR(edge.x1, reference[k].x(), 0.001);
    EXPECT_NEAR(edge.y1, reference[k].y(), 0.001);
  }
  // Outer neatline 80 m outside the south-west corner.
  ASSERT_EQ(sheet.LinesWith(2), 4);
  // The band is 8 mm on paper, which is 80 m at 1:10,000. The offset is expected positive on both
  // axes although the outer corner lies to the west and south.
  EXPECT_NEAR(sheet.OuterNeatlineOffset().x(), 80, 1e-6);
  EXPECT_NEAR(sheet.OuterNeatlineOffset().y(), 80, 1e-6);
}

TEST_F(TfhaoFramesTest, PlaneOutputHasItsDomainAroundTheSheet) {
  const QString out = folder.file("d.gpkg");
  TSheetRect r;
  {
    TCreateTkByTfhao generator(job, "E45G095066", out);
    generator.Run();
    // Copied out while the generator still exists, because the checks after the scope need it.
    r = generator.InscribedRect();
  }
  const Workspace ws = OpenWorkspace(out);
  const SpatialReference sr = DatasetSpatialReferenceOf(ws, "yE45G095066");
  ASSERT_TRUE(sr);
  EXPECT_EQ(sr->EpsgCode(), 2374);
  ASSERT_TRUE(sr->hasDomain);
  // The inscribed rectangle widened by trunc(F) + 2 km and cut to whole kilometres.
  EXPECT_EQ(sr->xMin, std::trunc(r.xW / 1000 - 3) * 1000);
  // Truncation works against the margin on this side and for it on the other. The domain therefore
  // reaches 3 to 4 km beyond the rectangle in the west and south, but 2 to 3 km in the east and
  // north: a west edge at 613.7 km gives 610 km, an east edge at 620.3 km gives 623 km.
  EXPECT_EQ(sr->xMax, std::trunc(r.xE / 1000 + 3) * 1000);
  EXPECT_EQ(sr->yMin, std::trunc(r.yS / 1000 - 3) * 1000);
  EXPECT_EQ(sr->yMax, std::trunc(r.yN / 1000 + 3) * 1000);
}

TEST_F(TfhaoFramesTest, TheLetterSetsTheScaleOfTheWholeRunBandIncluded) {
  // A 1:50,000 number: 80 × 0.1 mm on paper is 400 m, whatever the scale field said at the start.
  const struct {
    const char* name;
    double startScale;
  } cases[] = {{"scale field at 10000", 1}, {"scale field at 50000", 5}, {"scale field at 100000", 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFrameJob started = FreshNumberJob();
    // The letter E in the number must win over this value, whether it starts smaller than 5, equal
    // or larger.
    started.Parameters.ScaleFactor = c.startScale;
    // A file for each start scale (band1, band5, band10), so that the sheet read back comes from
    // this pass of the loop.
    const QString out = folder.file(QString("band%1.gdb").arg(c.startScale));
    {
      TCreateTkByTfhao generator(started, "E45E010017", out);
      generator.Run();
      ASSERT_EQ(generator.Outputs().size(), 1u);
      EXPECT_EQ(generator.Job.Parameters.ScaleFactor, 5);
      EXPECT_DOUBLE_EQ(generator.BandWidth, 400);
      // Index 0 is the south-west corner and index 2 the north-east one, hence minus on x here and
      // plus on y in the next check.
      EXPECT_NEAR(generator.OuterX[0], generator.InnerX[0] - 400, 1e-6);
      EXPECT_NEAR(generator.OuterY[2], generator.InnerY[2] + 400, 1e-6);
    }
    // As stored: the outer neatline 400 m outside the inner one, the annotation at 1:50,000.
    const test::TStoredSheet sheet = test::ReadStoredSheet(out, "E45E010017");
    ASSERT_GE(sheet.lines.size(), 4u);
    EXPECT_EQ(sheet.LinesWith(2), 4);
    EXPECT_NEAR(sheet.OuterNeatlineOffset().x(), 400, 1e-6);
    EXPECT_NEAR(sheet.OuterNeatlineOffset().y(), 400, 1e-6);
  }
  EXPECT_EQ(job.Parameters.ScaleFactor, 1);  // the job handed in stays as it was
}

TEST_F(TfhaoFramesTest, GeographicSheetWithGraticule) {
  job.Parameters.GeographicOutput = true;
  job.Parameters.GridType = TGridType::Graticule;
  const QString out = folder.file("g.gpkg");
  {
    TCreateTkByTfhao generator(job, "E45E010017", out);
    generator.Run();
    // 1:50,000 from the letter.
    EXPECT_EQ(generator.Job.Parameters.ScaleFactor, 5);
    EXPECT_TRUE(generator.Problems().isEmpty()) << generator.Problems().join('\n').toStdString();
  }
  EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
  const test::TStoredSheet sheet = test::ReadStoredSheet(out, "E45E010017");
  EXPECT_EQ(sheet.epsg, 4610);
  SheetExtent e;
  ASSERT_TRUE(MapNoToExtent("E45E010017", e));
  ASSERT_GE(sheet.lines.size(), 8u);
  // In degrees the west edge is a meridian, so both of its ends share one x. The line after it is
  // the north edge.
  EXPECT_NEAR(sheet.lines[0].x1, e.West, 1e-9);
  EXPECT_NEAR(sheet.lines[0].x2, e.West, 1e-9);
  EXPECT_NEAR(sheet.lines[1].y1, e.South + e.LatSize, 1e-9);
  // Meridians 3′45″, 7′30″, 11′15″ east of the west edge, parallels 2′30″, 5′, 7′30″ north of the south edge.
  int meridians = 0, parallels = 0;
  for (const test::TStoredLine& l : sheet.lines) {
    // Graticule lines span the sheet exactly from edge to edge, whereas the inner neatline runs on
    // past the corners and so does not match. The running count also fixes the order: meridians
    // are expected from west to east at 225, 450 and 675 of the 900 seconds.
    if (l.x1 == l.x2 && l.y1 == e.South && l.y2 == e.South + e.LatSize) {
      const double seconds = (l.x1 - e.West) * 3600;
      EXPECT_NEAR(seconds, 225.0 * (meridians + 1), 1e-6);
      ++meridians;
    }
    if (l.y1 == l.y2 && l.x1 == e.West && l.x2 == e.West + e.LonSize) {
      EXPECT_NEAR((l.y1 - e.South) * 3600, 150.0 * (parallels + 1), 1e-6);
      ++parallels;
    }
  }
  // The checks in the loop run just for lines that match, so without these counts a missing
  // graticule would pass.
  EXPECT_EQ(meridians, 3);
  EXPECT_EQ(parallels, 3);
}

TEST_F(TfhaoFramesTest, GeographicSheetGivesItsExtentInDegrees) {
  job.Parameters.GeographicOutput = true;
  const QString out = folder.file("extent.gpkg");
  {
    TCreateTkByTfhao generator(job, "E45E010017", out);
    generator.Run();
  }
  GDALDatasetH ds = GDALOpenEx(out.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  ASSERT_TRUE(ds);
  for (const char* table : {"L_E45E010017", "p_E45E010017", "a_E45E010017"}) {
    SCOPED_TRACE(table);
    OGRLayerH layer = GDALDatasetGetLayerByName(ds, table);
    ASSERT_TRUE(layer);
    OGREnvelope data;
    ASSERT_EQ(OGR_L_GetExtent(layer, &data, TRUE), OGRERR_NONE);
    const std::string sql =
        std::string("SELECT min_x, min_y, max_x, max_y FROM gpkg_contents WHERE table_name='") + table + "'";
    OGRLayerH contents = GDALDatasetExecuteSQL(ds, sql.c_str(), nullptr, nullptr);
    ASSERT_TRUE(contents);
    OGRFeatureH row = OGR_L_GetNextFeature(contents);
    ASSERT_TRUE(row);
    // The order must follow the columns of the SELECT, since the fields are read by position.
    const double expected[] = {data.MinX, data.MinY, data.MaxX, data.MaxY};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(OGR_F_GetFieldAsDouble(row, i), expected[i], 1e-9) << i;
    EXPECT_GT(data.MinX, 80);  // degrees, not the metres of the domain
    EXPECT_LT(data.MaxX, 100);
    // The feature belongs to the caller and the result layer to the query; both are released here,
    // before the dataset is closed.
    OGR_F_Destroy(row);
    GDALDatasetReleaseResultSet(ds, contents);
  }
  GDALClose(ds);
}

TEST_F(TfhaoFramesTest, NumbersThatCannotBeFramed) {
  const struct {
    const char* name;
    QString number;
    QString message;
  } cases[] = {
      {"nine characters", "E45G09506", "图幅号输入错误"},
      {"scale letter outside A–H", "E45Z095066", "输入的E45Z095066,错误的图幅号"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString out = folder.file(c.number + ".gdb");
    {
      TCreateTkByTfhao generator(job, c.number, out);
      // A bad number does not throw, unlike an empty selection in a sheet-file run: Run returns
      // normally with a single entry in Problems, no output listed and no file created.
      generator.Run();
      EXPECT_TRUE(generator.Outputs().empty());
      EXPECT_EQ(generator.Problems(), QStringList{c.message});
    }
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(out));
  }
}

TEST_F(TfhaoFramesTest, OldNumberIsNamedAsTypedAndGraticuleNeedsDegrees) {
  job.Parameters.GridType = TGridType::Graticule;
  // The sheet starts at 116.4375° east, far from the 87° meridian of the fresh job, so the
  // projection is moved to the meridian that belongs to the number.
  job.Projection.CentralMeridian = MapNoCentralMeridian("J-50-5-(24)");
  const QString out = folder.file("old.gdb");
  {
    // Sheet 5 is in the first row and fifth column of twelve, and 24 is the third row and eighth
    // column of its 8 by 8 division. That makes row 3 and column 4 × 8 + 8 = 40 in the new
    // numbering.
    TCreateTkByTfhao generator(job, "J-50-5-(24)", out);
    generator.Run();
    // J50G003040: a 1:10,000 sheet.
    EXPECT_EQ(generator.Job.Parameters.ScaleFactor, 1);
    // The refused graticule is reported as a problem but does not stop the run; the dataset is
    // still stored.
    EXPECT_EQ(generator.Problems(), QStringList{"经纬网只有是地理坐标（大地坐标才支持)"});
  }
  EXPECT_TRUE(ui.messages.isEmpty());
  // Hyphens and brackets each become one underscore, so the neighbouring hyphen and bracket before
  // 24 give two in a row.
  EXPECT_EQ(test::StoredBases(out), QStringList{"J_50_5__24_"});
}

}  // namespace
}  // namespace tessaro
