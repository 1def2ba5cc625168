// Real frame runs into file geodatabases and GeoPackages, read back with GDAL.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <qgsvectorlayer.h>

#include <QFileInfo>
#include <map>
#include <memory>

#include "AreaFixtures.h"
#include "SheetFixtures.h"
#include "common/utError.h"
#include "common/utKgpub.h"
#include "frames/utFrameSettings.h"
#include "frames/utcreateRectTK.h"
#include "frames/utcreatetk.h"
#include "geodesy/utAngleText.h"
#include "gis/utFieldHelpers.h"
#include "support/RecordingUserInterface.h"
#include "support/TestFiles.h"
#include "support/ThrownMessage.h"

namespace tessaro {
namespace {

using test::MessageOf;
using test::RecordingUserInterface;
using test::TempFolder;

// Runs the frame generators on small areas, lets them write a real output file and compares the
// stored lines, polygons and texts with coordinates worked out by hand. Each test starts from the
// job of FreshJob, changes a few parameters and hands it to a generator for an area file, for one
// rectangle or for a single prepared sheet. Where a test reads its output back, the generator
// lives in an inner block, so that its destructor has run before the file is opened again. The
// user interface object of the fixture records progress and messages during these runs.
constexpr int kEpsg = test::kAreaEpsg;

using test::TArea;
using test::WriteAreas;

// The same EPSG code feeds the job settings and the reference passed to the rectangle generators,
// so both describe one zone.
SpatialReference PlaneReference() {
  return MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(kEpsg));
}

// The job of a fresh installation with the coordinate settings of the plane reference.
TFrameJob FreshJob() {
  TFrameJob job = FreshInstallationJob();
  ApplyMapCoordSys(PlaneReference(), job);
  return job;
}

using TText = test::TStoredText;

// A stored sheet reduced to what the tests compare: counts per ID instead of single lines, and the
// texts with position and alignment.
struct TReadBack {
  // The tests expect ID 1 for the inner frame, the kilometre grid and the band ticks, 2 for the
  // outer neatline, 3 for the scale bar and 0 for the arms of crosses. An ID without lines has no
  // entry, so comparing whole maps also catches lines of an unexpected ID.
  std::map<int, int> linesById;
  std::map<int, int> polygonsById;
  double bandArea = 0;
  std::vector<TText> texts;
  std::vector<std::pair<OGRPoint, OGRPoint>> lineEnds1;  // ends of the lines with ID 1

  // Returns the first text that matches completely, or null. The pointer leads into this object's
  // own vector, so it must not outlive the object.
  const TText* Find(const QString& text) const {
    for (const TText& t : texts)
      if (t.text == text) return &t;
    return nullptr;
  }
};

TReadBack ReadSheet(const QString& path, const QString& base) {
  const test::TStoredSheet stored = test::ReadStoredSheet(path, base);
  TReadBack r;
  for (const test::TStoredLine& l : stored.lines) {
    // The first line of an ID creates its entry with 0 before counting it.
    ++r.linesById[l.id];
    // The ends keep their stored direction, on which the meridian test relies: it expects the
    // southern end first.
    if (l.id == 1) r.lineEnds1.emplace_back(OGRPoint(l.x1, l.y1), OGRPoint(l.x2, l.y2));
  }
  r.polygonsById = stored.polygonsById;
  r.bandArea = stored.polygonArea;
  r.texts = stored.texts;
  return r;
}

// The fresh lower-left text as a Xian 1980 frame prints it.
QString LowerLeftOfXian1980(const TFrameJob& job) {
  // The replacement works on a temporary copy, so the template in the job keeps its [datum] token
  // for the generator to fill.
  return FillDateTemplate(QString(job.Parameters.LowerLeftText).replace("[datum]", "1980西安坐标系"));
}

// The parameter is the file extension of the output, which selects the format. GoogleTest builds a
// new fixture for each run, so the folder, the job and the recorded progress do not carry over
// from one format to the other.
class FramesRunTest : public ::testing::TestWithParam<const char*> {
 protected:
  TFrameJob job = FreshJob();
  TempFolder folder;
  RecordingUserInterface ui;
};

// The worked example: the envelope 500120–503870 at 1:10000 with the defaults.
const TArea kAreaA{"A", 1, 500120, 3450100, 503870, 3452900};

TEST_P(FramesRunTest, AreaFileGivesOneCompleteDatasetPerSelectedFeature) {
  // C has CODE 2 and fails the clause below, so three features in the file must give two sheets, A
  // and B.
  const QString shp = WriteAreas(
      folder, {kAreaA, {"B", 1, 510000, 3460000, 512000, 3461500}, {"C", 2, 520000, 3470000, 521000, 3471000}});
  const QString out = folder.file(QStringLiteral("frames") + GetParam());
  {
    Tcreatetk generator(job, out, shp);
    generator.WhereClause = "CODE = 1";
    generator.TemplateField = "NAME";
    // The token takes the value of TemplateField, and the text around it stays: feature A gives
    // the base name TA, whose dataset is yTA.
    generator.NameTemplate = "T[NAME]";
    generator.RunFrames();
    // Stops the test here if a sheet is absent, because the next lines index the list.
    ASSERT_EQ(generator.Outputs().size(), 2u);
    EXPECT_EQ(generator.Outputs()[0].dataset, "yTA");
    EXPECT_EQ(generator.Outputs()[1].base, "TB");
    EXPECT_EQ(generator.LastBaseName(), "TB");
    // The eastings of the areas, such as 500120, carry no zone number, so the zone has to be
    // supplied as a prefix for the labels.
    EXPECT_EQ(generator.Job.Parameters.ZonePrefix, "39");
  }
  // The total counts the selected features, not the three in the file.
  EXPECT_EQ(ui.progressTotal, 2);
  EXPECT_EQ(ui.progressPosition, 2);
  EXPECT_EQ(ui.progressEnds, 1);

  const TReadBack sheet = ReadSheet(out, "TA");
  // Inner frame 4, outer frame 4, grid lines x 500000–504000 (5) and y 3450000–3453000 (4).
  EXPECT_EQ(sheet.linesById, (std::map<int, int>{{1, 13}, {2, 4}}));
  // The band is stored as a polygon; with the default settings the outer frame consists of lines.
  EXPECT_TRUE(sheet.polygonsById.empty());
  // Four corners of four texts each, three titles of which one is set, scale text and four margins.
  EXPECT_EQ(sheet.texts.size(), 22u);

  // The envelope grows by 160 m on each side to the inner frame, 499960–504030 × 3449940–3453060,
  // and by another 80 m to the outer one, 499880–504110 × 3449860–3453140. The middle is (499880 +
  // 504110) / 2 = 501995. Horizontal codes: 0 starts at the point, 1 is centred on it, 2 ends at
  // it. Vertical codes: 0 hangs below the point, 3 stands above it.
  const struct {
    const char* name;
    QString text;
    double x, y;
    int vertical, horizontal;
  } expected[] = {
      {"scale text right-aligned on the middle", "比例尺1:10000", 501995, 3449860 - 50, 0, 2},
      {"main title centred above the frame", job.Parameters.MainTitle, 501995, 3453140 + 180, 3, 1},
      {"upper right inset by the band and 20 m", "秘密", 504110 - 80 - 20, 3453140 + 25, 3, 2},
      {"left text one character per line", OneCharPerLine(job.Parameters.LeftUnitText), 499880 - 30, 3449860 + 80, 3,
       2},
      {"lower left under the inner left edge", LowerLeftOfXian1980(job), 499880 + 80, 3449860 - 30, 0, 0},
      {"lower right under the inner right edge", FillDateTemplate(job.Parameters.LowerRightText), 504110 - 80,
       3449860 - 30, 0, 2},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    const TText* t = sheet.Find(e.text);
    // A missing text ends the whole test, so neither the lines below nor the lookup after the loop
    // can follow a null pointer.
    ASSERT_NE(t, nullptr);
    EXPECT_NEAR(t->x, e.x, 1e-6);
    EXPECT_NEAR(t->y, e.y, 1e-6);
    EXPECT_EQ(t->vertical, e.vertical);
    EXPECT_EQ(t->horizontal, e.horizontal);
  }
  // The expected text comes from the same date function as the printed one, so equality alone
  // would not show a placeholder left unfilled in both.
  EXPECT_FALSE(sheet.Find(LowerLeftOfXian1980(job))->text.contains("yyyy"));

  // Corner 0: the latitude's minutes top-centred 0.5 mm below the corner's level, in the middle of the
  // band left of the 1 mm outer neatline's inner edge; the longitude's degrees end 0.5 mm before the
  // corner's line.
  double lon = 0, lat = 0;
  // This generator has no output path and serves only to convert the inner lower-left corner to
  // longitude and latitude. The expected label texts thus come from the production conversion;
  // what is checked is where they stand.
  TtkBaseClass(job, QString()).PlaneToGeo(499960, 3449940, lon, lat);
  const TText* minutes = sheet.Find(SplitAtDegreeSign(DegToDmsText(lat)).tail);
  ASSERT_NE(minutes, nullptr);
  // (80 - 5) / 2 = 37.5, so the minutes are centred at x = 499922.5, halfway between the corner
  // and the inner edge of the thick outer line.
  EXPECT_NEAR(minutes->x, 499960 - (80 - 5) / 2.0, 1e-6);
  EXPECT_NEAR(minutes->y, 3449940 - 5, 1e-6);
  EXPECT_EQ(minutes->vertical, 0);
  EXPECT_EQ(minutes->horizontal, 1);
  const TText* degrees = sheet.Find(SplitAtDegreeSign(DegToDmsText(lon)).head);
  ASSERT_NE(degrees, nullptr);
  EXPECT_NEAR(degrees->x, 499960 - 5, 1e-6);
  EXPECT_EQ(degrees->horizontal, 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, FramesRunTest, ::testing::Values(".gdb", ".gpkg"));

// The tests with several cases reuse one folder and one user interface for all of them, so a case
// that writes needs a file name of its own.
class FramesVariantTest : public ::testing::Test {
 protected:
  TFrameJob job = FreshJob();
  TempFolder folder;
  RecordingUserInterface ui;
};

TEST_F(FramesVariantTest, GridTypesBandAndScaleBar) {
  const struct {
    const char* name;
    int gridType, outerWidth;
    bool scaleBar;
    // In the kilometre grid case, 4 sides of the inner frame, 5 lines of x and 4 of y make 13
    // lines with ID 1. With crosses, the 4 sides and 10 ticks make 14.
    std::map<int, int> lines;
    int bands;
  } cases[] = {
      {"kilometre grid", 1, 0, false, {{1, 13}, {2, 4}}, 0},
      // Ticks 2 × (3 + 2): the lines within a band of a corner have none; crosses 5 × 4 of two lines each.
      {"crosshairs with band ticks", 2, 0, false, {{0, 40}, {1, 14}, {2, 4}}, 0},
      // Baseline, 11 ticks and 40 minor ticks.
      {"scale bar", 1, 0, true, {{1, 13}, {2, 4}, {3, 52}}, 0},
      {"band replaces outer lines and scale bar", 1, 5, true, {{1, 13}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts over from the fresh job, so that no setting of the previous case remains.
    job = FreshJob();
    job.Parameters.GridType = TGridType(c.gridType);
    job.Parameters.OuterFrameWidth = c.outerWidth;
    job.Parameters.ScaleBarOn = c.scaleBar;
    // The case is a reference into the array, so the pointer difference is its index and gives
    // v0.gdb, v1.gdb and so on.
    const QString out = folder.file(QString("v%1.gdb").arg(&c - cases));
    {
      // This generator takes one rectangle and its reference directly. There is no feature to name
      // the sheet after, so its base is the fixed name cuttemp.
      TcreateRectTK generator(job, out, PlaneReference(),
                              QgsRectangle(kAreaA.xmin, kAreaA.ymin, kAreaA.xmax, kAreaA.ymax));
      generator.FrameClipRect();
    }
    const TReadBack sheet = ReadSheet(out, "cuttemp");
    EXPECT_EQ(sheet.linesById, c.lines);
    // The sheet is const, which rules out the inserting operator[]; an absent ID counts as 0.
    EXPECT_EQ(sheet.polygonsById.count(10) ? sheet.polygonsById.at(10) : 0, c.bands);
    if (c.bands) {
      const double w = 4230, h = 3280, band = 5;  // outer rectangle 499880–504110 × 3449860–3453140
      // The band is a ring outside the outer rectangle: 4240 × 3290 - 4230 × 3280 = 75,200 m². A
      // polygon filled across the whole sheet would fail here although the count of bands is
      // right.
      EXPECT_NEAR(sheet.bandArea, (w + 2 * band) * (h + 2 * band) - w * h, 1e-3);
    }
  }
}

TEST_F(FramesVariantTest, KilometreLabelsStandAtTheirLinesAndEdges) {
  // Outer rectangle of kAreaA: 499880–504110 × 3449860–3453140, band 80, gaps 5, half the 1 mm outer
  // neatline 5 (1:10000). The lines 500000, 504000, 3450000 and 3453000 lie within a band of the inner
  // corners (499960–504030 × 3449940–3453060): no labels there, the corner labels stand in the band.
  const double xmin = 499880, xmax = 504110, ymin = 3449860, ymax = 3453140, d = 80, g = 5, w = 5;
  // The upper labels hang down from 3453130 and the lower ones stand on 3449870, each half a line
  // width and a gap inside the outer neatline.
  const double top = ymax - w - g, bottom = ymin + w + g;
  // The point where lead and digits meet. The lead ends there and is as wide as the text 34 in the
  // big font, so it begins a gap inside the outer neatline.
  const double west = xmin + w + g + TextWidth(job.Parameters.BigNumberFont, "34", 1);
  // On the east side the width of the digits is set back from the neatline instead, so that their
  // right end keeps the gap.
  const double east = xmax - w - g - TextWidth(job.Parameters.SmallNumberFont, "51", 1);
  struct TLabel {
    const char* text;
    double x, y;
    int vertical, horizontal;  // as stored
  };
  const struct {
    const char* name;
    int interval;
    // Easting 501000 is split into the hundreds 5 and the digits 01; with zone 39 in front the
    // lead becomes 395. Northing 3451000 is split into 34 and 51. At an interval of 500 m a label
    // is not split: 500500 is written 00.50.
    std::vector<TLabel> present;
    // Texts that may stand nowhere on the sheet, such as 00 and 04 of the lines too close to the
    // corners.
    std::vector<const char*> absent;
  } cases[] = {
      {"whole kilometres: zone and hundreds at the first and last labelled lines, two digits on every one",
       1000,
       {
           {"395", 501000 - g, top, 0, 2},  // ends a gap before its line
           {"395", 501000 - g, bottom, 3, 2},
           {"395", 503000 - g, top, 0, 2},
           {"01", 501000 + g, top, 0, 0},  // starts a gap after it
           {"01", 501000 + g, bottom, 3, 0},
           {"02", 502000 + g, top, 0, 0},
           {"34", west, 3451000 + g, 3, 2},  // northings carry no zone; lead and digits meet
           {"51", west, 3451000 + g, 3, 0},
           {"34", east, 3451000 + g, 3, 2},
           {"51", east, 3451000 + g, 3, 0},  // ends a gap inside the outer neatline
           {"52", west, 3452000 + g, 3, 0},
       },
       {"00", "04", "50", "53", "00.00"}},
      {"sub-kilometre interval: one label beside each line end",
       500,
       {
           {"00.50", 500500 + g, top, 0, 0},
           {"00.50", 500500 + g, bottom, 3, 0},
           {"03.50", 503500 + g, top, 0, 0},
           {"50.50", xmin + d - g, 3450500 + g, 3, 2},
           {"52.50", xmax - d + g, 3452500 + g, 3, 0},
       },
       {"395", "00", "34", "00.00", "50.00"}},
  };
  const QString shp = WriteAreas(folder, {kAreaA});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    job = FreshJob();
    job.Parameters.KmTextOn = true;
    // Keeps the degree and minute texts of the corners out of the band, so that the counts concern
    // kilometre labels alone.
    job.Parameters.CornerLabelsOn = false;
    job.Parameters.GridInterval = c.interval;
    const QString out = folder.file(QString("km%1.gdb").arg(c.interval));
    {
      Tcreatetk generator(job, out, shp);
      generator.TemplateField = "NAME";
      generator.NameTemplate = "[NAME]";
      generator.RunFrames();
    }
    const test::TStoredSheet sheet = test::ReadStoredSheet(out, "A");
    for (const TLabel& l : c.present) {
      SCOPED_TRACE(QString("%1 at %2, %3").arg(l.text).arg(l.x, 0, 'f', 3).arg(l.y, 0, 'f', 3).toStdString());
      // Compares text, position and both alignments together and wants exactly one hit, so a label
      // drawn twice at the same place fails as well.
      EXPECT_EQ(sheet.Count([&](const TText& t) {
        return t.text == l.text && std::abs(t.x - l.x) < 1e-6 && std::abs(t.y - l.y) < 1e-6 &&
               t.vertical == l.vertical && t.horizontal == l.horizontal;
      }),
                1);
    }
    // The whole text has to match: in the second case 00 must be absent while 00.50 is present.
    for (const char* text : c.absent) EXPECT_EQ(sheet.Find(text), nullptr) << text;
  }
}

TEST_F(FramesVariantTest, ClipRectangleEastingLeadCarriesTheZoneUnlessTheCoordinatesDo) {
  const struct {
    bool addZoneNumber;
    const char* prefix;
    const char* lead;  // of the easting 500000
  } cases[] = {{false, "39", "395"}, {true, "", "5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lead);
    job = FreshJob();
    // Coordinates that already contain the zone must not get it a second time, so the prefix is
    // then empty and the lead shrinks from 395 to 5.
    job.Projection.AddZoneNumber = c.addZoneNumber;
    job.Parameters.KmTextOn = true;
    job.Parameters.CornerLabelsOn = false;
    const QString out = folder.file(QString("zone%1.gdb").arg(c.lead));
    {
      TcreateRectTK generator(job, out, PlaneReference(),
                              QgsRectangle(kAreaA.xmin, kAreaA.ymin, kAreaA.xmax, kAreaA.ymax));
      generator.FrameClipRect();
      EXPECT_EQ(generator.Job.Parameters.ZonePrefix, c.prefix);
    }
    const test::TStoredSheet sheet = test::ReadStoredSheet(out, "cuttemp");
    EXPECT_EQ(sheet.Count([&](const TText& t) { return t.text == c.lead; }), 4);  // first and last line, both bands
  }
}

// On the central meridian the easting is 500000 at every latitude, so this one line of the
// graticule is exactly vertical and its place is known without a conversion.
TEST_F(FramesVariantTest, GraticuleOfGridTypeNoneHasTheCentralMeridian) {
  job.Parameters.GridType = TGridType::None;
  const QString out = folder.file("g.gdb");
  {
    TcreateRectTK generator(job, out, PlaneReference(),
                            QgsRectangle(kAreaA.xmin, kAreaA.ymin, kAreaA.xmax, kAreaA.ymax));
    generator.FrameClipRect();
  }
  const TReadBack sheet = ReadSheet(out, "cuttemp");
  bool meridian = false;
  // Looks for a line from the lower to the upper edge of the inner frame, 3449940 to 3453060. The
  // easting comes out of a projection and gets the wider tolerance of 1 mm.
  for (const auto& [a, b] : sheet.lineEnds1)
    meridian = meridian || (std::abs(a.getX() - 500000) < 1e-3 && std::abs(b.getX() - 500000) < 1e-3 &&
                            std::abs(a.getY() - 3449940) < 1e-6 && std::abs(b.getY() - 3453060) < 1e-6);
  EXPECT_TRUE(meridian);
  // The meridian lies on a whole degree, so its minutes and seconds are zero. The label must stand
  // over the line itself.
  const TText* label = sheet.Find("00′00″");
  ASSERT_NE(label, nullptr);
  EXPECT_NEAR(label->x, 500000, 1e-3);
}

TEST_F(FramesVariantTest, ClipRunsIntoTheSameGeodatabaseTakeFreshNames) {
  const QString out = folder.file("temp.gdb");
  QStringList bases;
  for (int i = 0; i < 3; ++i) {
    // The generator is destroyed at the end of each pass, so the next one opens a finished
    // geodatabase and has to find the names taken there.
    TcreateRectTK generator(job, out, PlaneReference(), QgsRectangle(500000, 3450000, 501000, 3451000));
    generator.FrameClipRect();
    bases << generator.LastBaseName();
  }
  EXPECT_EQ(bases, (QStringList{"cuttemp", "cuttemp1", "cuttemp2"}));
  EXPECT_EQ(FrameDatasetNames(OpenWorkspace(out)).size(), 3);
}

TEST_F(FramesVariantTest, BadSettingsStopBeforeAnythingIsWritten) {
  const struct {
    const char* name;
    // Applied to a fresh job, so each case has a single thing wrong.
    std::function<void(TFrameJob&)> change;
    SpatialReference reference;
    bool emptyOutput;
    const char* message;
  } cases[] = {
      {"empty output path", [](TFrameJob&) {}, PlaneReference(), true, "输出文件名不能为空"},
      {"grid interval 0", [](TFrameJob& j) { j.Parameters.GridInterval = 0; }, PlaneReference(), false, "参数设置错误"},
      {"scale 0", [](TFrameJob& j) { j.Parameters.ScaleFactor = 0; }, PlaneReference(), false, "参数设置错误"},
      {"graticule spacing 0",
       [](TFrameJob& j) {
         j.Parameters.GridType = TGridType::Graticule;
         j.Parameters.GraticuleLatStep = 0;
       },
       PlaneReference(), false, "参数设置错误"},
      {"geographic output", [](TFrameJob& j) { j.Parameters.GeographicOutput = true; }, PlaneReference(), false,
       "矩形图廓只能在平面坐标下生成"},
      {"geographic map", [](TFrameJob&) {}, MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(4610)), false,
       "矩形图廓只能在平面坐标下生成"},
      {"no coordinate system", [](TFrameJob&) {}, nullptr, false, "没有定义坐标系统"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    job = FreshJob();
    c.change(job);
    // One path serves all cases, because none of them may create it.
    const QString out = folder.file("bad.gdb");
    // The generator is built inside the lambda, so the message is caught whether the constructor
    // or the run throws.
    EXPECT_EQ(MessageOf([&] {
                TcreateRectTK generator(job, c.emptyOutput ? QString() : out, c.reference,
                                        QgsRectangle(500000, 3450000, 501000, 3451000));
                generator.FrameClipRect();
              }),
              c.message);
    EXPECT_FALSE(QFileInfo::exists(out));
  }
}

TEST_F(FramesVariantTest, SelectionWithoutFeaturesAndCancel) {
  const QString shp = WriteAreas(folder, {kAreaA, {"B", 1, 510000, 3460000, 512000, 3461500}});
  const QString none = folder.file("none.gdb");
  {
    Tcreatetk generator(job, none, shp);
    // No area has CODE 9. The run must end with an exception before it creates the geodatabase.
    generator.WhereClause = "CODE = 9";
    generator.TemplateField = "NAME";
    generator.NameTemplate = "[NAME]";
    EXPECT_EQ(test::MessageOf([&] { generator.RunFrames(); }), "没有数据，可能条件设置错误");
  }
  // The failure reaches the caller as an exception alone and is not also shown as a message.
  EXPECT_TRUE(ui.messages.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(none));
  {
    Tcreatetk generator(job, none, shp);
    generator.WhereClause = "CODE = = 1";
    // Only the beginning is compared, since the remainder of the message may depend on the
    // expression parser.
    EXPECT_TRUE(MessageOf([&] { generator.RunFrames(); }).startsWith("条件设置错误"));
  }

  // Cancelled during the first sheet: that sheet is finished, the run stops.
  const QString out = folder.file("cancel.gpkg");
  ui.cancelAfterStep = true;
  {
    Tcreatetk generator(job, out, shp);
    generator.TemplateField = "NAME";
    generator.NameTemplate = "[NAME]";
    generator.RunFrames();
    // Two features are selected and one sheet is listed: the cancel takes effect between sheets.
    EXPECT_EQ(generator.Outputs().size(), 1u);
  }
  EXPECT_EQ(ui.progressEnds, 1);
  // All four lines of the outer neatline are there, so the sheet in progress was not cut short.
  EXPECT_EQ(ReadSheet(out, "A").linesById[2], 4);
}

TEST_F(FramesVariantTest, SelectionByShapeCountsAndFramesOnlyItsFeatures) {
  // Areas of 10.5, 3 and 1 km²: the clause needs the shapes in the count as in the run.
  const QString shp = WriteAreas(
      folder, {kAreaA, {"B", 1, 510000, 3460000, 512000, 3461500}, {"C", 2, 520000, 3470000, 521000, 3471000}});
  Tcreatetk generator(job, folder.file("area.gpkg"), shp);
  // A measures 3750 × 2800 = 10,500,000 m², B 2000 × 1500 = 3,000,000 m² and C 1000 × 1000 =
  // 1,000,000 m², so A and B pass.
  generator.WhereClause = "$area > 2000000";
  generator.TemplateField = "NAME";
  generator.NameTemplate = "[NAME]";
  generator.RunFrames();
  ASSERT_EQ(generator.Outputs().size(), 2u);
  EXPECT_EQ(generator.Outputs()[0].base, "A");
  EXPECT_EQ(generator.Outputs()[1].base, "B");
  EXPECT_EQ(ui.progressTotal, 2);
  EXPECT_TRUE(ui.messages.isEmpty());
  EXPECT_TRUE(generator.Problems().isEmpty());
}

namespace {
//! Draws a line and a text of the prepared sheet, then fails.
void DrawAndFail(TtkBaseClass& generator) {
  // The generator must have a prepared output. One line and one text are drawn before the throw,
  // so there is something to keep or to discard, and the exception has to pass through DrawSheet
  // to the caller.
  EXPECT_THROW(generator.DrawSheet([&] {
    generator.AddLine(TLineCode::OuterNeatline, 500000, 3450000, 501000, 3450000);
    generator.AddText("甲", generator.Job.Parameters.CornerFont, 500000, 3450000, TVerticalAlignment::Top,
                      THorizontalAlignment::Left);
    throw TessaroError("x");
  }),
               TessaroError);
}
}  // namespace

TEST_F(FramesVariantTest, FailedDrawingKeepsWhatWasWritten) {
  const QString out = folder.file("fail.gdb");
  {
    TtkBaseClass generator(job, out);
    QString name = "E45-G-095.066";
    // The name is passed by reference and comes back as it was really used, with hyphens and dots
    // turned into underscores. Reading back needs this form.
    generator.PrepareOutput(name, PlaneReference());
    EXPECT_EQ(name, "E45_G_095_066");
    DrawAndFail(generator);
  }
  const TReadBack sheet = ReadSheet(out, "E45_G_095_066");
  // The line and the text drawn before the failure are both stored: a file geodatabase keeps a
  // partly drawn sheet, unlike the GeoPackage in the next test.
  EXPECT_EQ(sheet.linesById, (std::map<int, int>{{2, 1}}));
  EXPECT_EQ(sheet.texts.size(), 1u);
}

TEST_F(FramesVariantTest, FailedSheetLeavesNoPartOfItsDatasetInAGeoPackage) {
  const QString out = folder.file("fail.gpkg");
  {
    TtkBaseClass generator(job, out);
    QString name = "Done";
    generator.PrepareOutput(name, PlaneReference());
    // This sheet is completed before the next one fails, which shows that discarding the failed
    // sheet leaves earlier ones alone.
    generator.DrawSheet([&] { generator.AddLine(TLineCode::Frame, 500000, 3450000, 501000, 3450000); });
    name = "Failed";
    generator.PrepareOutput(name, PlaneReference());
    DrawAndFail(generator);
    // A dataset prepared but never drawn is not kept either.
    name = "Undrawn";
    generator.PrepareOutput(name, PlaneReference());
  }
  const Workspace ws = OpenWorkspace(out);
  // Neither the failed nor the undrawn dataset may be listed.
  EXPECT_EQ(FrameDatasetNames(ws), QStringList({"yDone"}));
  EXPECT_EQ(ReadSheet(out, "Done").linesById, (std::map<int, int>{{1, 1}}));
}

TEST_F(FramesVariantTest, TakenNamesGetTheNextNumberForAllFourNames) {
  const QString out = folder.file("names.gdb");
  QStringList names;
  {
    TtkBaseClass generator(job, out);
    for (int i = 0; i < 3; ++i) {
      // Set anew in each pass, because PrepareOutput overwrites it with the name it found free.
      QString name = "A";
      generator.PrepareOutput(name, PlaneReference());
      names << name;
    }
    EXPECT_EQ(generator.Outputs().back().dataset, "yA2");
    EXPECT_EQ(generator.LastBaseName(), "A2");
    // Draws into the dataset prepared last, A2. The first two stay undrawn, yet in a file
    // geodatabase their names count as taken.
    generator.DrawSheet([&] { generator.AddLine(TLineCode::Frame, 500000, 3450000, 500100, 3450000); });
  }
  EXPECT_EQ(names, (QStringList{"A", "A1", "A2"}));
  EXPECT_EQ(ReadSheet(out, "A2").linesById, (std::map<int, int>{{1, 1}}));
}

TEST_F(FramesVariantTest, GeographicCornerLabelSplitsDegreesFromMinutes) {
  const QString out = folder.file("geo.gdb");
  // Chosen so that the parts are exact: 117.5 is 117°30′00″ and 31.25 is 31°15′00″.
  const double lon = 117.5, lat = 31.25;
  double dLon = 0, dLat = 0, gapLon = 0, gapLat = 0;
  {
    TtkBaseClass generator(job, out);
    QString name = "G";
    generator.PrepareOutput(name, MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(4610)));
    // The sheet is in degrees, so band and gaps, which are ground distances, are converted at this
    // corner for each direction separately.
    dLon = generator.LonOffset(lon, lat, generator.BandWidth);
    dLat = generator.LatOffset(lon, lat, generator.BandWidth);
    gapLon = generator.LonOffset(lon, lat, LabelGapX * job.Parameters.ScaleFactor);
    gapLat = generator.LatOffset(lon, lat, LabelGapY * job.Parameters.ScaleFactor);
    generator.DrawSheet([&] { generator.DrawCornerLabelGeo(0, lon, lat); });
  }
  // With offsets of zero the expected positions would fall on the corner itself and the
  // comparisons below would prove little.
  EXPECT_GT(dLon, 0);
  EXPECT_GT(dLat, 0);
  const TReadBack sheet = ReadSheet(out, "G");
  const struct {
    const char* text;
    double x, y;
    int vertical, horizontal;
  } expected[] = {
      {"31°", lon - dLon / 2, lat + gapLat, 3, 1},        // centred in the band (placement 1), above the line
      {"15′00″", lon - dLon / 2, lat - gapLat, 0, 1},     // top-centred below it
      {"117°", lon - gapLon, lat - 0.65 * dLat, 1, 2},    // middle, right end a gap before the meridian
      {"30′00″", lon + gapLon, lat - 0.65 * dLat, 1, 0},  // middle, left end a gap after it
  };
  ASSERT_EQ(sheet.texts.size(), 4u);
  for (const auto& e : expected) {
    SCOPED_TRACE(e.text);
    const TText* t = sheet.Find(QString::fromUtf8(e.text));
    ASSERT_NE(t, nullptr);
    // A billionth of a degree is about 0.1 mm on the ground.
    EXPECT_NEAR(t->x, e.x, 1e-9);
    EXPECT_NEAR(t->y, e.y, 1e-9);
    EXPECT_EQ(t->vertical, e.vertical);
    EXPECT_EQ(t->horizontal, e.horizontal);
  }
}

TEST_F(FramesVariantTest, FieldTokensOfTitles) {
  const QString shp = WriteAreas(folder, {kAreaA});
  // An empty output path is enough here: the test only replaces tokens and writes no sheet.
  Tcreatetk generator(job, QString(), shp);
  QgsFeature feature;
  // The file holds a single area, so the first feature is A.
  generator.SourceClass->getFeatures().nextFeature(feature);
  generator.CurrentFeature = feature;
  // With a sheet number there is no feature to take values from, so the text stays as it is.
  // Otherwise the first token alone is replaced, the field name matches in either case, brackets
  // in the wrong order are plain text, and an empty token disappears.
  const struct {
    TCreationMode mode;
    const char* text;
    const char* expected;
  } cases[] = {
      {TCreationMode::BySheetNumber, "[NAME]市", "[NAME]市"},
      {TCreationMode::ByAreaFile, "[NAME]市", "A市"},
      {TCreationMode::BySheetFile, "图[NAME][NAME]", "图A[NAME]"},
      {TCreationMode::ByAreaFile, "]NAME[", "]NAME["},
      {TCreationMode::ByAreaFile, "[name]", "A"},
      {TCreationMode::ByAreaFile, "图[]", "图"},
  };
  for (const auto& c : cases) {
    generator.Job.Parameters.CreationMode = c.mode;
    EXPECT_EQ(generator.ApplyFieldToken(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
  }
}

}  // namespace
}  // namespace tessaro
