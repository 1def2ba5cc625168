// tessaro-cli frames in its standard-sheet modes on a sheet index made by tessaro-cli sheet index.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include "CliFixtures.h"
#include "SheetFixtures.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

using test::TCliRun;

TCliRun RunCli(const QStringList& args) {
  return test::RunCli(args + QStringList{"--json"}, 120000);
}

class SheetFramesCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 4 × 3 sheets at 1:10,000: rows 094–096, columns 065–068.
    index = folder.file("index.shp");
    const TCliRun made = RunCli(
        {"sheet", "index", "--scale", "10000", "--bbox", "88.0", "16.0", "88.25", "16.125", "--plane", "--out", index});
    ASSERT_EQ(made.status, 0) << made.errors.toStdString();
  }
  test::TempFolder folder;
  QString index;
};

TEST_F(SheetFramesCommandTest, SheetIndexRunGivesEveryDatasetItsNeighbourNumbers) {
  const QString out = folder.file("sheets.gdb");
  const TCliRun run = RunCli({"frames", "--mode", "sheets", "--input", index, "--name-template", "[NAME]", "--set",
                              "SheetNameField=NAME", "--out", out});
  ASSERT_EQ(run.status, 0) << run.errors.toStdString();
  const QStringList bases = test::StoredBases(out);
  ASSERT_EQ(bases.size(), 12);
  for (const QString& base : bases) {
    SCOPED_TRACE(base.toStdString());
    const int row = base.mid(4, 3).toInt(), column = base.mid(7, 3).toInt();
    const test::TStoredSheet sheet = test::ReadStoredSheet(out, base);
    EXPECT_EQ(sheet.epsg, 2374);
    QStringList expected, got;
    for (int dc = -1; dc <= 1; ++dc)
      for (int dr = -1; dr <= 1; ++dr) {
        const int c = column + dc, r = row + dr;
        if ((dc == 0 && dr == 0) || c < 65 || c > 68 || r < 94 || r > 96) continue;
        // A plane cell writes a number in two halves: "E45G0" and, for E45G094065, "94065".
        expected << QString("%1%2").arg(r, 3, 10, QChar('0')).arg(c, 3, 10, QChar('0')).mid(1);
      }
    for (const test::TStoredText& t : sheet.texts)
      if (t.text.size() == 5 && t.text.at(0) == '9') got << t.text;
    expected.sort();
    got.sort();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(sheet.Count([](const test::TStoredText& t) { return t.text == "E45G0"; }), expected.size());
  }
}

TEST_F(SheetFramesCommandTest, NumberClipSheetAndGeoPackageSheetFile) {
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString out = folder.file(QString("m%1.gpkg").arg(&c - cases));
    const TCliRun run = RunCli(QStringList{"frames", "--out", out} + c.args);
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_EQ(run.json.value("datasets").toArray().size(), 1);
    EXPECT_EQ(test::StoredBases(out), QStringList{c.base});
    const test::TStoredSheet sheet = test::ReadStoredSheet(out, c.base);
    EXPECT_EQ(sheet.epsg, c.epsg);
    EXPECT_EQ(sheet.polygonsById, (std::map<int, int>{{1, 1}}));
  }
}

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
    const TCliRun run = RunCli(QStringList{"frames", "--out", folder.file("f.gdb")} + c.args);
    EXPECT_EQ(run.status, c.status) << run.errors.toStdString();
    if (!c.error.isEmpty()) {
      EXPECT_EQ(run.json.value("error").toString(), c.error);
    }
  }
}

TEST_F(SheetFramesCommandTest, ClipSheetCutsOneQuadrilateralAndRefusesOtherSelections) {
  const QString out = folder.file("clip.gpkg");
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
    if (c.error) {
      EXPECT_TRUE(run.json.value("error").toString().contains(QString::fromUtf8(c.error)))
          << run.json.value("error").toString().toStdString();
      EXPECT_FALSE(QFileInfo::exists(out));
    }
  }
  EXPECT_EQ(test::StoredBases(out), QStringList{"cuttemp"});
}

// A sheet the generator cannot draw is a problem of the run: the output stays as it was and the error
// names it.
TEST_F(SheetFramesCommandTest, ASheetThatIsNoQuadrilateralFailsTheRunWithItsProblem) {
  const std::vector<double> quad = {500000, 3000000, 500000, 3004600, 506000, 3004600, 506000, 3000000};
  const std::vector<double> six = {500000, 3000000, 500000, 3004600, 503000, 3004700, 506000, 3004600, 506000, 3000000};
  const QString shp = test::WritePolygonFile(folder.file("mixed.shp"), {{quad}, {six}}, 2374);
  const QString out = folder.file("mixed.gdb");
  const TCliRun run = RunCli({"frames", "--mode", "sheets", "--input", shp, "--name-template", "[NAME]", "--out", out});
  EXPECT_EQ(run.status, 1) << run.errors.toStdString();
  EXPECT_TRUE(run.json.value("error").toString().contains("对象节点个数错误")) << run.json.value("error").toString().toStdString();
  EXPECT_FALSE(QFileInfo::exists(out));
}

TEST(SheetNumberZonesTest, TheLinesLieOnTheMeridianOfTheZoneWidthChosen) {
  // H50G014077 (118.75°–118.8125° E) lies in the 3-degree zone of 120° and the 6-degree zone of 117°.
  const struct {
    const char* zones;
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
    ASSERT_EQ(reference.size(), 4u);
    ASSERT_GE(sheet.lines.size(), 4u);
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
  ASSERT_EQ(sheet.LinesWith(2), 4);
  EXPECT_NEAR(sheet.OuterNeatlineOffset().x(), 400, 1e-6);
  EXPECT_NEAR(sheet.OuterNeatlineOffset().y(), 400, 1e-6);
}

}  // namespace
}  // namespace tessaro
