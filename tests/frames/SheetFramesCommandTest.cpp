// tessaro-cli frames in its standard-sheet modes on a sheet index made by tessaro-cli sheet index.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <proj.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <cmath>
#include <map>
#include <memory>

#include "CliFixtures.h"
#include "SettingsFixtures.h"
#include "SheetFixtures.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

using test::TCliRun;

// Appends --json to the arguments so that tests can read "error" and "datasets" from run.json. It
// hides the fixture function of the same name inside this namespace; a test that wants the plain
// error text has to call test::RunCli itself, as the usage-error test at the end does.
TCliRun RunCli(const QStringList& args) {
  return test::RunCli(args + QStringList{"--json"}, 120000);
}

// googletest builds a new fixture object for each test, so each one gets its own folder and a
// freshly written index. Tests may therefore write beside the index or reuse output names without
// affecting one another.
class SheetFramesCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 4 × 3 sheets at 1:10,000: rows 094–096, columns 065–068.
    index = folder.file("index.shp");
    // The box is west, south, east, north. A 1:10,000 sheet is 3.75′ × 2.5′, so 0.25° of longitude
    // is 15′ / 3.75′ = 4 columns and 0.125° of latitude is 7.5′ / 2.5′ = 3 rows. Changing the box
    // changes the row and column limits written into the neighbour test.
    const TCliRun made = RunCli(
        {"sheet", "index", "--scale", "10000", "--bbox", "88.0", "16.0", "88.25", "16.125", "--plane", "--out", index});
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs on an index
    // that was not written.
    ASSERT_EQ(made.status, 0) << made.errors.toStdString();
  }
  test::TempFolder folder;
  QString index;
};

// Works out from each dataset's own name which sheets of the index surround it, and compares their
// numbers with the texts drawn around that sheet.
TEST_F(SheetFramesCommandTest, SheetIndexRunGivesEveryDatasetItsNeighbourNumbers) {
  const QString out = folder.file("sheets.gdb");
  const TCliRun run = RunCli({"frames", "--mode", "sheets", "--input", index, "--name-template", "[NAME]", "--set",
                              "SheetNameField=NAME", "--out", out});
  ASSERT_EQ(run.status, 0) << run.errors.toStdString();
  const QStringList bases = test::StoredBases(out);
  // 4 columns × 3 rows, one dataset for each sheet of the index.
  ASSERT_EQ(bases.size(), 12);
  for (const QString& base : bases) {
    SCOPED_TRACE(base.toStdString());
    // In "E45G094065" the characters from position 4 are the row, 094, and those from position 7
    // the column, 065.
    const int row = base.mid(4, 3).toInt(), column = base.mid(7, 3).toInt();
    const test::TStoredSheet sheet = test::ReadStoredSheet(out, base);
    EXPECT_EQ(sheet.epsg, 2374);
    QStringList expected, got;
    // Walks the 3 × 3 block around the sheet. The sheet itself and positions off the index are
    // left out, so the corner sheet 094065 expects three numbers (095065, 094066, 095066) and the
    // inner sheet 095066 expects all eight.
    for (int dc = -1; dc <= 1; ++dc)
      for (int dr = -1; dr <= 1; ++dr) {
        const int c = column + dc, r = row + dr;
        if ((dc == 0 && dr == 0) || c < 65 || c > 68 || r < 94 || r > 96) continue;
        // A plane cell writes a number in two halves: "E45G0" and, for E45G094065, "94065".
        expected << QString("%1%2").arg(r, 3, 10, QChar('0')).arg(c, 3, 10, QChar('0')).mid(1);
      }
    // Second halves are recognised by five characters with a leading 9, which holds because the
    // rows are 094 to 096. An index with rows from 100 on would need another filter.
    for (const test::TStoredText& t : sheet.texts)
      if (t.text.size() == 5 && t.text.at(0) == '9') got << t.text;
    // The order in which texts are stored is not that of the loops above, so both lists are
    // sorted. Comparing whole lists also catches a neighbour that is written twice or one that
    // does not belong.
    expected.sort();
    got.sort();
    EXPECT_EQ(got, expected);
    // The first half is the same for all neighbours here, so it cannot tell them apart; it has to
    // occur once for each of them.
    EXPECT_EQ(sheet.Count([](const test::TStoredText& t) { return t.text == "E45G0"; }), expected.size());
  }
}

// Runs the number, clip-sheet and sheets modes for the same sheet and checks the dataset name, the
// coordinate system and the polygon of each output.
TEST_F(SheetFramesCommandTest, NumberClipSheetAndGeoPackageSheetFile) {
  // The index from SetUp is a shapefile. The last case needs the same sheets in a GeoPackage, so
  // the command is run again with another file extension.
  const QString gpkgIndex = folder.file("index.gpkg");
  const TCliRun made = RunCli({"sheet", "index", "--scale", "10000", "--bbox", "88.0", "16.0", "88.25", "16.125",
                               "--plane", "--out", gpkgIndex});
  ASSERT_EQ(made.status, 0) << made.errors.toStdString();
  const struct {
    const char* name;
    QStringList args;
    QString base;
    int epsg;
  } cases[] = {
      {"sheet number with the sheet's meridian", {"--mode", "number", "--sheet", "E45G095066"}, "E45G095066", 2374},
      {"sheet number in degrees", {"--mode", "number", "--sheet", "E45G095066", "--geographic"}, "E45G095066", 4610},
      {"clip sheet of one selected sheet",
       {"--mode", "clip-sheet", "--input", index, "--where", "NAME = 'E45G095066'", "--set", "SheetNameField=NAME"},
       "cuttemp",
       2374},
      {"sheet file written as a GeoPackage",
       {"--mode", "sheets", "--input", gpkgIndex, "--where", "NAME = 'E45G095066'", "--name-template", "[NAME]"},
       "E45G095066",
       2374},
  };
  // The loop variable has to be a reference: &c - cases is the position in the array, which a copy
  // would not give. It yields m0.gpkg to m3.gpkg, so no case finds the output of an earlier one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString out = folder.file(QString("m%1.gpkg").arg(&c - cases));
    const TCliRun run = RunCli(QStringList{"frames", "--out", out} + c.args);
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_EQ(run.json.value("datasets").toArray().size(), 1);
    // The clip sheet's dataset is called "cuttemp" whatever sheet is selected, while the other
    // modes name it after the sheet.
    EXPECT_EQ(test::StoredBases(out), QStringList{c.base});
    const test::TStoredSheet sheet = test::ReadStoredSheet(out, c.base);
    EXPECT_EQ(sheet.epsg, c.epsg);
    // Comparing the whole map means that a polygon with any other ID fails the test, as does a
    // second one with ID 1.
    EXPECT_EQ(sheet.polygonsById, (std::map<int, int>{{1, 1}}));
  }
}

// Two kinds of failure are told apart by the exit status: 1 for a run that cannot be carried out
// with the given input, with its message in the JSON, and 2 for an option value that cannot be
// read, such as a buffer of "ten".
TEST_F(SheetFramesCommandTest, FailuresExitWithTheirMessage) {
  const struct {
    const char* name;
    QStringList args;
    int status;
    QString error;
  } cases[] = {
      {"bad sheet number", {"--mode", "number", "--sheet", "E45G09506"}, 1, "图幅号E45G09506无法生成图廓"},
      // Numbers outside the grid of their scale would draw a frame elsewhere.
      {"row 000", {"--mode", "number", "--sheet", "E45G000000"}, 1, "图幅号E45G000000无法生成图廓"},
      {"row beyond the 1:5,000 grid", {"--mode", "number", "--sheet", "E45H193193"}, 1, "图幅号E45H193193无法生成图廓"},
      {"old 1:100,000 number beyond 144", {"--mode", "number", "--sheet", "J-50-999"}, 1, "图幅号J-50-999无法生成图廓"},
      {"1:500 row beyond 2304", {"--mode", "number", "--sheet", "J50K23052304"}, 1, "图幅号J50K23052304无法生成图廓"},
      {"no sheet number", {"--mode", "number"}, 1, "图幅号不能空"},
      {"nothing selected", {"--mode", "clip-sheet", "--input", index, "--where", "NAME = 'x'"}, 1, "没有选择对象"},
      {"template without the field",
       {"--mode", "sheets", "--input", index, "--name-template", "[CODE]"},
       1,
       "文件名中，必须包括字段"},
      {"buffer not a number", {"--mode", "clip-sheet", "--input", index, "--buffer", "ten"}, 2, ""},
      {"no sheet selected",
       {"--mode", "sheets", "--input", index, "--where", "NAME = 'x'", "--name-template", "[NAME]"},
       1,
       "没有数据，可能条件设置错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases can share one output name because none of them is meant to succeed.
    const TCliRun run = RunCli(QStringList{"frames", "--out", folder.file("f.gdb")} + c.args);
    EXPECT_EQ(run.status, c.status) << run.errors.toStdString();
    // An empty expected text means that the exit status alone is checked.
    if (!c.error.isEmpty()) {
      EXPECT_EQ(run.json.value("error").toString(), c.error);
    }
  }
}

// A sheet that cannot be framed is said with what is wrong with it: no shape (its FID), coordinates no
// projection takes back, a sheet south of the equator (its corner).
TEST_F(SheetFramesCommandTest, ASheetThatCannotBeFramedIsNamedWithItsFault) {
  // Each case copies the index and replaces the shape of its first sheet, leaving the other eleven
  // intact, so a single bad sheet has to stop the run. The southern square has northings around
  // -1,800,000 m, which is about 16° south.
  const struct {
    const char* name;
    const char* wkt;  // the shape of the first sheet; empty: none
    const char* error;
  } cases[] = {
      {"shapeless", "", "图幅文件中的要素 FID 0 没有几何形状"},
      {"far away", "POLYGON((1e300 1e300,1e300 2e300,2e300 2e300,2e300 1e300,1e300 1e300))", "超出了中央经线"},
      {"south of the equator",
       "POLYGON((500000 -1800000,500000 -1795000,505000 -1795000,505000 -1800000,500000 -1800000))",
       "不在可生成图廓的范围（东经20°至180°、北纬1°至90°）之内"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString damaged = folder.file(QStringLiteral("%1.shp").arg(&c - cases));
    {
      // The block closes both datasets before the command starts. Closing flushes the edited
      // shapefile to disk; without it the command could read the shape that was there before.
      std::unique_ptr<GDALDataset> source(GDALDataset::Open(index.toUtf8().constData(), GDAL_OF_VECTOR));
      ASSERT_NE(source, nullptr);
      // The third argument turns strict mode off, so the driver may adapt what it cannot copy
      // exactly instead of refusing the copy.
      std::unique_ptr<GDALDataset> copy(source->GetDriver()->CreateCopy(damaged.toUtf8().constData(), source.get(),
                                                                        false, nullptr, nullptr, nullptr));
      ASSERT_NE(copy, nullptr);
      OGRLayer* layer = copy->GetLayer(0);
      // Shapefile FIDs count from 0, the number that the message for the shapeless sheet quotes.
      // The caller owns the returned feature, and being declared after the dataset it is released
      // before the dataset closes.
      std::unique_ptr<OGRFeature> first(layer->GetFeature(0));
      ASSERT_NE(first, nullptr);
      OGRGeometry* shape = nullptr;
      // With an empty text nothing is parsed and the shape stays null, which is how the shapeless
      // case is made.
      if (*c.wkt) ASSERT_EQ(OGRGeometryFactory::createFromWkt(c.wkt, nullptr, &shape), OGRERR_NONE);
      // Takes ownership of the geometry, so it must not be freed here. A null pointer removes the
      // shape the feature had.
      first->SetGeometryDirectly(shape);
      // The feature is a copy in memory; this writes it back under its FID.
      ASSERT_EQ(layer->SetFeature(first.get()), OGRERR_NONE);
    }
    const TCliRun run = RunCli({"frames", "--mode", "sheets", "--input", damaged, "--name-template", "[NAME]", "--out",
                                folder.file(QStringLiteral("%1.gpkg").arg(&c - cases))});
    EXPECT_EQ(run.status, 1) << run.errors.toStdString();
    const QString error = run.json.value("error").toString();
    // Compares by part, since the message may carry details of the sheet around the expected
    // words.
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
  }
}

// The refused selections come first and the accepted one last, because all three write to the same
// file. With the good case earlier, the check that a refusal leaves no output would find its file.
TEST_F(SheetFramesCommandTest, ClipSheetCutsOneQuadrilateralAndRefusesOtherSelections) {
  const QString out = folder.file("clip.gpkg");
  // Sheets 094065 and 096067 are two rows and two columns apart and stay separate faces. Sheets
  // 094065 and 094066 share an edge and count as one face, which gets past the first refusal but
  // is not a four-cornered sheet.
  const struct {
    const char* name;
    const char* where;
    int status;
    const char* error;
  } cases[] = {
      {"two sheets apart", "NAME IN ('E45G094065', 'E45G096067')", 1, "2个不相连的面"},
      {"two neighbours", "NAME IN ('E45G094065', 'E45G094066')", 1, "不是图幅的四边形"},
      {"one sheet", "NAME = 'E45G094065'", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TCliRun run = RunCli({"frames", "--mode", "clip-sheet", "--input", index, "--where", c.where, "--out", out});
    EXPECT_EQ(run.status, c.status) << run.errors.toStdString();
    // A null error marks the case that succeeds.
    if (c.error) {
      EXPECT_TRUE(run.json.value("error").toString().contains(QString::fromUtf8(c.error)))
          << run.json.value("error").toString().toStdString();
      EXPECT_FALSE(QFileInfo::exists(out));
    }
  }
  // After the two refusals and one success the file holds a single dataset.
  EXPECT_EQ(test::StoredBases(out), QStringList{"cuttemp"});
}

// A sheet the generator cannot draw is a problem of the run: the output stays as it was and the error
// names it.
TEST_F(SheetFramesCommandTest, ASheetThatIsNoQuadrilateralFailsTheRunWithItsProblem) {
  // Corners run from the south-west through north-west and north-east to south-east, in metres on
  // the plane of EPSG:2374.
  const std::vector<double> quad = {500000, 3000000, 500000, 3004600, 506000, 3004600, 506000, 3000000};
  // The same outline with a fifth corner in the middle of the north edge, 100 m above its ends, so
  // the ring has one node too many for a sheet.
  const std::vector<double> six = {500000, 3000000, 500000, 3004600, 503000, 3004700, 506000, 3004600, 506000, 3000000};
  // The drawable sheet comes first. If the run wrote each sheet as it went, S0 would already be in
  // mixed.gdb when S1 fails, and the last check would find the file.
  const QString shp = test::WritePolygonFile(folder.file("mixed.shp"), {{quad}, {six}}, 2374);
  const QString out = folder.file("mixed.gdb");
  const TCliRun run = RunCli({"frames", "--mode", "sheets", "--input", shp, "--name-template", "[NAME]", "--out", out});
  EXPECT_EQ(run.status, 1) << run.errors.toStdString();
  EXPECT_TRUE(run.json.value("error").toString().contains("对象节点个数错误"))
      << run.json.value("error").toString().toStdString();
  EXPECT_FALSE(QFileInfo::exists(out));
}

// Frames one sheet with each zone width and compares its inner corners with an independent
// projection of the same corners by PROJ.
TEST(SheetNumberZonesTest, TheLinesLieOnTheMeridianOfTheZoneWidthChosen) {
  // H50G014077 (118.75°–118.8125° E) lies in the 3-degree zone of 120° and the 6-degree zone of 117°.
  const struct {
    const char* zones;
    // 2385 is the Xian 1980 plane on the 120° meridian, 2345 the one on 117°.
    int epsg;
  } cases[] = {{"3", 2385}, {"6", 2345}};
  test::TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zones);
    const QString out = folder.file(QString("z%1.gpkg").arg(c.zones));
    const TCliRun run =
        RunCli({"frames", "--mode", "number", "--sheet", "H50G014077", "--zones", c.zones, "--out", out});
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    const test::TStoredSheet sheet = test::ReadStoredSheet(out, "H50G014077");
    EXPECT_EQ(sheet.epsg, c.epsg);
    const std::vector<QPointF> reference = test::ProjectedCornersByProj("H50G014077", sheet.epsg);
    // The reference is empty when the number or the transformation is not known, so its size is
    // checked before it is indexed.
    ASSERT_EQ(reference.size(), 4u);
    ASSERT_GE(sheet.lines.size(), 4u);
    // The first four stored lines are the edges of the inner neatline, and their start points
    // follow the order of the reference corners: south-west, north-west, north-east, south-east.
    // The tolerance is 1 mm.
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(sheet.lines[k].id, 1);
      EXPECT_NEAR(sheet.lines[k].x1, reference[k].x(), 0.001);
      EXPECT_NEAR(sheet.lines[k].y1, reference[k].y(), 0.001);
    }
  }
}

TEST(SheetNumberScaleTest, WithoutScaleTheSheetsOwnScaleSetsTheBand) {
  // J50E001010 is a 1:50,000 sheet: the outer neatline 80 × 0.1 mm = 400 m outside the inner one.
  test::TempFolder folder;
  const QString out = folder.file("a.gpkg");
  const TCliRun run = RunCli({"frames", "--mode", "number", "--sheet", "J50E001010", "--out", out});
  ASSERT_EQ(run.status, 0) << run.errors.toStdString();
  const test::TStoredSheet sheet = test::ReadStoredSheet(out, "J50E001010");
  ASSERT_GE(sheet.lines.size(), 4u);
  // The offset is measured from the first line to the first line with ID 2 and is (0, 0) without
  // lines, so their presence is established first.
  ASSERT_EQ(sheet.LinesWith(2), 4);
  // Positive values mean that the outer neatline starts further west and further south than the
  // inner one.
  EXPECT_NEAR(sheet.OuterNeatlineOffset().x(), 400, 1e-6);
  EXPECT_NEAR(sheet.OuterNeatlineOffset().y(), 400, 1e-6);
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

//! Kilometre lines of a geographic output read back through PROJ on the meridian \a lon0: the eastings
//! of the lines that stay vertical there (to the millimetre) on a whole kilometre.
std::vector<double> VerticalKilometreLines(const test::TStoredSheet& sheet, int lon0) {
  // A private context, which has to outlive the transformation made in it and is therefore
  // destroyed last.
  PJ_CONTEXT* context = proj_context_create();
  // The bytes are kept in a variable because constData() points into them during the call below.
  // The false easting is 500000 without a zone number, so the results are plain eastings such as
  // 414000.
  const QByteArray plane =
      QString("+proj=tmerc +lat_0=0 +lon_0=%1 +k=1 +x_0=500000 +y_0=0 +ellps=IAU76 +units=m").arg(lon0).toUtf8();
  PJ* raw = proj_create_crs_to_crs(context, "EPSG:4610", plane.constData(), nullptr);
  // EPSG:4610 is defined with latitude first, while the stored lines have longitude in x.
  // Normalizing puts longitude first; without it the two would be swapped. The result is a new
  // object, so the raw one can be released.
  PJ* transform = proj_normalize_for_visualization(context, raw);
  proj_destroy(raw);
  std::vector<double> eastings;
  for (const test::TStoredLine& line : sheet.lines) {
    // ID 1 is also the ID of the inner neatline's edges, so further conditions are needed to pick
    // out the kilometre lines.
    if (line.id != 1) continue;
    const PJ_COORD a = proj_trans(transform, PJ_FWD, proj_coord(line.x1, line.y1, 0, 0));
    const PJ_COORD b = proj_trans(transform, PJ_FWD, proj_coord(line.x2, line.y2, 0, 0));
    const double x = a.xy.x;
    // A line counts when both ends have the same easting to 1 mm, that easting is within 1 mm of a
    // multiple of 1000, and the line covers more than 100 m of northing, which drops short
    // strokes. For 414000.0004 the second test gives 0.0004 m and passes.
    if (std::fabs(b.xy.x - x) < 0.001 && std::fabs(x / 1000 - std::round(x / 1000)) * 1000 < 0.001 &&
        std::fabs(b.xy.y - a.xy.y) > 100)
      eastings.push_back(x);
  }
  proj_destroy(transform);
  proj_context_destroy(context);
  return eastings;
}

TEST(GeographicSheetFramesCommand, EachSheetUsesTheMeridianOfItsZoneUnlessOneIsGiven) {
  test::TempFolder folder;
  // Two sheets at 116° E (zone 39, meridian 117) from a geographic index, as the README's workflow makes.
  const QString index = folder.file("geo.shp");
  // Without --plane the index is in degrees, and so are the frames made from it. The box touches
  // two columns, from 116° and from 116.0625°, in a single row, hence the two datasets expected
  // below.
  ASSERT_EQ(
      RunCli({"sheet", "index", "--scale", "10000", "--bbox", "116", "39.96", "116.1", "39.99", "--out", index}).status,
      0);
  const struct {
    const char* name;
    QStringList options;
    int meridian;  // on which the kilometre lines are vertical
  } cases[] = {{"zone of each sheet", {}, 117}, {"meridian given", {"--cm", "114"}, 114}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString out = folder.file(QString("geo%1.gpkg").arg(&c - cases));
    const TCliRun run = RunCli(QStringList{"frames", "--mode", "sheets", "--input", index, "--name-template", "[NAME]",
                                           "--set", "GridType=1", "--set", "KmTextOn=true", "--out", out} +
                               c.options);
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    const QStringList bases = test::StoredBases(out);
    ASSERT_EQ(bases.size(), 2);
    for (const QString& base : bases) {
      const test::TStoredSheet sheet = test::ReadStoredSheet(out, base);
      // A 3.75′ sheet at 40° N is 5.3 km wide: four or five whole kilometres, every one a straight
      // north-south line of that meridian's plane.
      const std::vector<double> eastings = VerticalKilometreLines(sheet, c.meridian);
      EXPECT_GE(eastings.size(), 4u) << base.toStdString();
      // Lines drawn for one meridian are slanted on the plane of another, so the other meridian
      // must yield none. The case of 117° is compared with 87°, that of 114° with 117°, the
      // meridian the sheets would have by their own zone.
      EXPECT_EQ(VerticalKilometreLines(sheet, c.meridian == 117 ? 87 : 117).size(), 0u);
      // The zone prefix of the easting leads follows the meridian: zone 39 or 38.
      const QString zone = QString::number(c.meridian / 3);
      // An easting lead is the two digits of the zone followed by the hundreds of kilometres: 414
      // km in zone 39 has the lead "394". Requiring three digits keeps other numbers on the sheet
      // out of the count.
      const auto isEastingLead = [&](const test::TStoredText& t) {
        bool number = false;
        t.text.toInt(&number);
        return number && t.text.size() == 3 && t.text.startsWith(zone);
      };
      EXPECT_GE(sheet.Count(isEastingLead), 1);
    }
  }
}

// Without --scale (and a settings file's empty scale box) a sheets run frames each sheet at the scale
// of the sheet number in its name field, else of the standard sheets its polygon matches in size, else
// at today's 1:10,000; --scale wins.
TEST(SheetRunScaleTest, EachSheetIsFramedAtTheScaleItsNumberOrSizeTells) {
  test::TempFolder folder;
  const QString numbers = folder.file("numbers5000.shp");
  const TCliRun made = RunCli(
      {"sheet", "index", "--scale", "5000", "--bbox", "116.0", "39.9", "116.05", "39.92", "--plane", "--out", numbers});
  ASSERT_EQ(made.status, 0) << made.errors.toStdString();
  // Polygons named S0, S1: a 1:50,000 sheet (J50E001001) and a rectangle of no standard size.
  const QString shapes = test::WritePolygonFile(
      folder.file("shapes.shp"),
      {{{114.0, 39.8333333333333, 114.0, 40.0, 114.25, 40.0, 114.25, 39.8333333333333, 114.0, 39.8333333333333}},
       {{115.0, 39.0, 115.0, 39.1, 115.3, 39.1, 115.3, 39.0, 115.0, 39.0}}},
      4610);
  const QString settings = folder.file("tessaro.set");
  test::WriteFrameWindowSettings(settings);  // the scale box at 25000
  const struct {
    const char* name;
    QString input;
    QStringList options;
    double scale;  // of every sheet, 0 for each its own
    std::map<QString, double> scaleOfBase;
  } cases[] = {
      {"sheet numbers of 1:5,000", numbers, {}, 5000, {}},
      {"polygons by their size", shapes, {}, 0, {{"S0", 50000}, {"S1", 10000}}},
      {"--scale wins over the numbers", numbers, {"--scale", "10000"}, 10000, {}},
      {"so does the scale box of a settings file", numbers, {"--settings", settings}, 25000, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString out = folder.file(QString("scale%1.gpkg").arg(&c - cases));
    const TCliRun run = RunCli(
        QStringList{"frames", "--mode", "sheets", "--input", c.input, "--name-template", "[NAME]", "--out", out} +
        c.options);
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    const QStringList bases = test::StoredBases(out);
    // With no datasets the loop below would pass without checking anything.
    ASSERT_FALSE(bases.isEmpty());
    for (const QString& base : bases) {
      SCOPED_TRACE(base.toStdString());
      // The lookup throws for a dataset that is not listed, so an unexpected name fails the test
      // as well.
      const double scale = c.scale > 0 ? c.scale : c.scaleOfBase.at(base);
      const test::TStoredSheet sheet = test::ReadStoredSheet(out, base);
      ASSERT_FALSE(sheet.texts.empty());
      // Counts the texts whose reference scale differs, so one text at another scale is enough to
      // fail. The check for stored texts before it keeps a count of zero from meaning that there
      // were none.
      EXPECT_EQ(sheet.Count([&](const test::TStoredText& t) { return t.referenceScale != scale; }), 0);
      EXPECT_NE(sheet.Find(QString("比例尺1:%1").arg(scale)), nullptr);
    }
  }
}

// A sheet number's letter sets the scale of its frame: a --scale that says otherwise is a usage error.
TEST(SheetRunScaleTest, AScaleThatContradictsTheSheetNumberIsAUsageError) {
  test::TempFolder folder;
  // Called without --json, as the message is looked for in the plain error output.
  TCliRun run = test::RunCli(
      {"frames", "--mode", "number", "--sheet", "E45G095066", "--scale", "50000", "--out", folder.file("wrong.gpkg")});
  EXPECT_EQ(run.status, 2);
  // The message has to name the scale given, the sheet and the scale that its number stands for.
  EXPECT_TRUE(run.errors.contains("--scale 50000") && run.errors.contains("E45G095066") &&
              run.errors.contains("1:10000"))
      << run.errors.toStdString();
  EXPECT_FALSE(QFileInfo::exists(folder.file("wrong.gpkg")));
  // The same sheet with the matching scale succeeds, which shows that the contradiction is refused
  // and not the use of --scale together with a number.
  run = RunCli(
      {"frames", "--mode", "number", "--sheet", "E45G095066", "--scale", "10000", "--out", folder.file("right.gpkg")});
  EXPECT_EQ(run.status, 0) << run.errors.toStdString();
}

}  // namespace
}  // namespace tessaro
