// Sheet-file runs of the standard-sheet generator into file geodatabases and GeoPackages, read back with GDAL.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSet>

#include "SheetFixtures.h"
#include "common/utError.h"
#include "frames/utFrameSettings.h"
#include "frames/utstandardMap.h"
#include "gis/utFieldHelpers.h"
#include "support/RecordingUserInterface.h"
#include "support/TestFiles.h"
#include "support/ThrownMessage.h"

namespace tessaro {
namespace {

using test::MessageOf;
using test::RecordingUserInterface;
using test::TempFolder;

// Runs the frame generator on small shapefiles of sheets written on the spot and compares what it
// stored with values worked out from sheet numbers and corner coordinates. A typical case writes
// its sheet file into a temporary folder, adjusts the fixture's job, constructs the generator,
// sets the name template and perhaps a filter, and calls Run. Where output is expected, the
// generator goes out of scope first and the file is then read back by dataset name. Errors that
// stop a run arrive as exceptions, faults of single sheets in Problems, and progress in the
// recording interface, which has to exist before the run.
constexpr int kPlaneEpsg = 2374;  // Xian 1980 / 3-degree Gauss-Kruger CM 87E, the fresh installation's system

// The 3 × 3 sheets at 1:10,000 around E45G095066 (rows 094–096, columns 065–067).
std::vector<TIndexedSheet> NineSheets() {
  // A sheet at this scale is 0.0625° wide and 1/24° high, so the box of 0.1875° by 0.125° is
  // exactly three by three. Its edges fall on sheet borders; sheets that merely touch it must not
  // be returned, or the count of nine fails.
  return SheetsMeetingBox({88.0, 16.0, 88.1875, 16.125}, 6);
}

// The job of a fresh installation in the sheet mode, the sheet names in the field NAME.
TFrameJob FreshSheetJob() {
  TFrameJob job = FreshInstallationJob();
  job.Parameters.DiagramOn = true;
  // The diagram takes the neighbours' names from this field. The datasets are named through
  // TemplateField and NameTemplate, which the tests set on the generator.
  job.Parameters.SheetNameField = "NAME";
  return job;
}

class StandardMapTest : public ::testing::TestWithParam<const char*> {
 protected:
  // gtest builds a new fixture for each test, so changes to the job do not carry over.
  TFrameJob job = FreshSheetJob();
  TempFolder folder;
  RecordingUserInterface ui;
};

TEST_P(StandardMapTest, SheetFileGivesEveryDatasetItsNeighbours) {
  const std::vector<TIndexedSheet> sheets = NineSheets();
  ASSERT_EQ(sheets.size(), 9u);
  const QString shp = test::WriteSheetFile(folder.file("sheets.shp"), sheets, kPlaneEpsg);
  job.Parameters.GridType = TGridType::KilometreGrid;
  job.Parameters.KmTextOn = true;
  const QString out = folder.file(QStringLiteral("sheets") + GetParam());
  {
    // The inner scope destroys the generator before the output is opened for reading.
    TstandardMap generator(job, out, shp);
    generator.TemplateField = "NAME";
    generator.NameTemplate = "[NAME]";
    generator.Run();
    EXPECT_EQ(generator.Outputs().size(), 9u);
    // The zone number of a 3-degree system is its central meridian divided by three: 87 / 3 = 29.
    EXPECT_EQ(generator.Job.Parameters.ZonePrefix, "29");
    EXPECT_TRUE(generator.Problems().isEmpty()) << generator.Problems().join('\n').toStdString();
  }
  EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
  EXPECT_EQ(ui.progressTotal, 9);
  EXPECT_EQ(ui.progressPosition, 9);
  EXPECT_EQ(ui.progressEnds, 1);

  QStringList expectedBases;
  for (const TIndexedSheet& s : sheets) expectedBases << s.NewNumber;
  expectedBases.sort();
  ASSERT_EQ(test::StoredBases(out), expectedBases);

  // Neighbours by (column, row) offset; rows count southward in the numbers.
  auto numberAt = [&](int column, int row) -> QString {
    // A sheet beyond the nine has no record in the file, so no name is expected in its cell.
    if (column < 65 || column > 67 || row < 94 || row > 96) return QString();
    return QStringLiteral("E45G%1%2").arg(row, 3, 10, QChar('0')).arg(column, 3, 10, QChar('0'));
  };
  for (const TIndexedSheet& s : sheets) {
    SCOPED_TRACE(s.NewNumber.toStdString());
    const test::TStoredSheet stored = test::ReadStoredSheet(out, s.NewNumber);
    EXPECT_EQ(stored.epsg, kPlaneEpsg);
    EXPECT_EQ(stored.LinesWith(2), 4);
    EXPECT_EQ(stored.polygonsById, (std::map<int, int>{{1, 1}}));
    // Counting from zero, characters 4 to 6 of E45G095066 are the row, 095, and 7 to 9 the column,
    // 066.
    const int row = s.NewNumber.mid(4, 3).toInt(), column = s.NewNumber.mid(7, 3).toInt();
    QStringList expected, got;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // Offset (1, 1) is the sheet itself. A corner sheet such as E45G094065 keeps three
        // neighbours, which makes six halves; the centre sheet has eight and so sixteen.
        // E45G094066 is expected as E45G0 and 94066.
        const QString n = i == 1 && j == 1 ? QString() : numberAt(column + i - 1, row + j - 1);
        if (n.isEmpty()) continue;
        // Ten bytes are more than one line of a plane cell holds.
        expected << n.left(5) << n.mid(5);
      }
    // The filter leaves out the other annotation. Sorting both lists drops the cell order but
    // keeps repeats, so E45G0 must occur once per neighbour.
    for (const test::TStoredText& t : stored.texts)
      if (t.text.size() == 5 && (t.text.startsWith("E45G0") || t.text.startsWith("9"))) got << t.text;
    expected.sort();
    got.sort();
    EXPECT_EQ(got, expected);

    // The inner neatline is the sheet's projected quadrilateral, west edge first.
    double x = 0, y = 0;
    // LBToXY takes latitude before longitude and gives back the northing before the easting, hence
    // y ahead of x. The point is the south-west corner, where the west edge starts.
    LBToXY(job.Projection, s.Extent.South, s.Extent.West, y, x);
    ASSERT_FALSE(stored.lines.empty());
    EXPECT_EQ(stored.lines[4 - 4].id, 1);
    EXPECT_NEAR(stored.lines[0].x1, x, 1e-6);
    EXPECT_NEAR(stored.lines[0].y1, y, 1e-6);
  }

  // The centre sheet: kilometre lines and labels in the band, the names of the north-west cell in it.
  const test::TStoredSheet centre = test::ReadStoredSheet(out, "E45G095066");
  // A plane sheet without a grid has exactly 20 lines of code 1, so a larger count shows that grid
  // lines were added.
  EXPECT_GT(centre.LinesWith(1), 4 + 8 + 8);
  double xw = 0, ys = 0;
  LBToXY(job.Projection, 16.0 + 1 / 24.0, 88.0625, ys, xw);
  // The label joins the zone prefix and the hundred-kilometre digit of the easting: the west edge
  // lies near 613.7 km, which gives 6 and the text 296.
  EXPECT_NE(centre.Find(QString("29%1").arg(int(xw / 100000))), nullptr);
  const test::TStoredText* nw = centre.Find("94065");
  ASSERT_NE(nw, nullptr);
  double x0 = 0, yTop = 0;
  // The latitude comes to 16 + 2/24, the north edge of the centre sheet, so x0 and yTop are its
  // north-west corner. At 1:10,000 a millimetre on paper is 10 m: the text must lie between 8 mm
  // west and 13 mm east of the corner and more than 24 mm above it.
  LBToXY(job.Projection, 16.0 + 3 / 24.0 - 1 / 24.0, 88.0625, yTop, x0);
  EXPECT_GT(nw->x, x0 - 80);
  EXPECT_LT(nw->x, x0 + 130);
  EXPECT_GT(nw->y, yTop + 80 + 20 + 140);
}

INSTANTIATE_TEST_SUITE_P(Formats, StandardMapTest, ::testing::Values(".gdb", ".gpkg"));

// Same members as the fixture above but without a parameter, for cases that pick their output
// format themselves.
class StandardMapRunTest : public ::testing::Test {
 protected:
  TFrameJob job = FreshSheetJob();
  TempFolder folder;
  RecordingUserInterface ui;
};

TEST_F(StandardMapRunTest, ConstructionChecksTheSheetFile) {
  const QString out = folder.file("o.gdb");
  const QString missing = folder.file("missing.shp");
  // Constructing is enough to raise the error; Run is not called in either case.
  EXPECT_EQ(MessageOf([&] { TstandardMap generator(job, out, missing); }), QString("文件%1不存在").arg(missing));
  EXPECT_FALSE(QFileInfo::exists(out));

  const QString shp = test::WriteSheetFile(folder.file("noref.shp"), NineSheets(), kPlaneEpsg);
  // A shapefile keeps its coordinate system in the .prj file beside it, so deleting that leaves
  // the shapes without one.
  QFile::remove(folder.file("noref.prj"));
  EXPECT_EQ(MessageOf([&] { TstandardMap generator(job, out, shp); }), shp + "必须设置坐标系统");
}

TEST_F(StandardMapRunTest, NothingSelectedStopsWithOneMessageAndNoOutput) {
  const QString shp = test::WriteSheetFile(folder.file("sheets.shp"), NineSheets(), kPlaneEpsg);
  const QString out = folder.file("o.gdb");
  TstandardMap generator(job, out, shp);
  // The names are sheet numbers, so the condition matches none. Run has to throw before the output
  // is created, and the message must not reach the user interface as well.
  generator.WhereClause = "NAME = 'none'";
  generator.TemplateField = "NAME";
  generator.NameTemplate = "[NAME]";
  EXPECT_EQ(MessageOf([&] { generator.Run(); }), "没有数据，可能条件设置错误");
  EXPECT_TRUE(ui.messages.isEmpty());
  EXPECT_TRUE(generator.Outputs().empty());
  EXPECT_FALSE(QFileInfo::exists(out));
}

TEST_F(StandardMapRunTest, UnreadableSheetsLeaveEmptyDatasetsAndTheRunGoesOn) {
  // Flat lists of x and y, clockwise from the south-west corner. The first has the four corners of
  // a sheet; the second has five, which with the closing point makes six nodes.
  const std::vector<double> quad = {500000, 3000000, 500000, 3004600, 506000, 3004600, 506000, 3000000};
  const std::vector<double> six = {500000, 3000000, 500000, 3004600, 503000, 3004700, 506000, 3004600, 506000, 3000000};
  const std::vector<double> other = {510000, 3000000, 510000, 3001000, 511000, 3001000, 511000, 3000000};
  // Three records: two rings in one shape, one ring with a node too many, and a good sheet last,
  // which shows that the run carries on. They come out as S0, S1 and S2.
  const QString shp = test::WritePolygonFile(folder.file("mixed.shp"), {{quad, other}, {six}, {quad}}, kPlaneEpsg);
  const QString out = folder.file("o.gdb");
  // With no grid the line count of the good sheet is fixed and can be compared exactly: 4 + 8 + 8
  // = 20.
  job.Parameters.GridType = TGridType::None;
  {
    TstandardMap generator(job, out, shp);
    generator.TemplateField = "NAME";
    generator.NameTemplate = "[NAME]";
    generator.Run();
    EXPECT_EQ(generator.Problems(),
              (QStringList{"图形对象个数错误", "对象节点个数错误,可能不是结合图表,因为接幅表只有4，或5个节点"}));
  }
  EXPECT_TRUE(ui.messages.isEmpty());
  EXPECT_EQ(test::StoredBases(out), (QStringList{"S0", "S1", "S2"}));
  EXPECT_TRUE(test::ReadStoredSheet(out, "S0").lines.empty());
  EXPECT_TRUE(test::ReadStoredSheet(out, "S1").texts.empty());
  // Plane mode: inner and outer neatline of four edges each, eight extension lines, the diagram table.
  const test::TStoredSheet good = test::ReadStoredSheet(out, "S2");
  EXPECT_EQ(good.LinesWith(2), 4);
  EXPECT_EQ(good.LinesWith(1), 4 + 8 + 8);
}

TEST_F(StandardMapRunTest, CancelAfterTheFirstSheetKeepsIt) {
  const QString shp = test::WriteSheetFile(folder.file("sheets.shp"), NineSheets(), kPlaneEpsg);
  const QString out = folder.file("o.gpkg");
  // The sheet finished before the cancel stays in the output, and the progress still has to be
  // ended exactly once.
  ui.cancelAfterStep = true;
  {
    TstandardMap generator(job, out, shp);
    generator.TemplateField = "NAME";
    generator.NameTemplate = "[NAME]";
    generator.Run();
  }
  EXPECT_EQ(test::StoredBases(out).size(), 1);
  EXPECT_EQ(ui.progressEnds, 1);
}

TEST_F(StandardMapRunTest, GeographicSheetFileHasMeridianAndParallelNeatlines) {
  const QString shp = test::WriteSheetFile(folder.file("geo.shp"), NineSheets(), 4610);
  job.Parameters.GeographicOutput = true;
  job.Parameters.GridType = TGridType::KilometreGrid;
  const QString out = folder.file("geo.gdb");
  {
    TstandardMap generator(job, out, shp);
    // One sheet is selected for framing, yet eight neighbour names are expected below: neighbours
    // are looked up in the whole file, not in the selection.
    generator.WhereClause = "NAME = 'E45G095066'";
    generator.TemplateField = "NAME";
    generator.NameTemplate = "g[NAME]";
    generator.Run();
    EXPECT_TRUE(generator.Problems().isEmpty()) << generator.Problems().join('\n').toStdString();
  }
  EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
  const test::TStoredSheet sheet = test::ReadStoredSheet(out, "gE45G095066");
  EXPECT_EQ(sheet.epsg, 4610);
  ASSERT_GE(sheet.lines.size(), 8u);
  const double w = 88.0625, s = 16.0 + 1.0 / 24, e = w + 0.0625, n = s + 1.0 / 24;
  // Inner west, north, east, south, then the outer neatline, all code 1.
  const struct {
    double value;
    bool constantX;
  } edges[] = {{w, true}, {n, false}, {e, true}, {s, false}};
  for (int k = 0; k < 4; ++k) {
    const test::TStoredLine& l = sheet.lines[k];
    EXPECT_EQ(l.id, 1);
    // Unlike the plane form, the edges are not a walk round the sheet: both meridians run south to
    // north and both parallels west to east.
    if (edges[k].constantX) {
      EXPECT_NEAR(l.x1, edges[k].value, 1e-9);
      EXPECT_NEAR(l.x2, edges[k].value, 1e-9);
      EXPECT_LT(l.y1, s);  // runs on to the outer neatline
      EXPECT_GT(l.y2, n);
    } else {
      EXPECT_NEAR(l.y1, edges[k].value, 1e-9);
      EXPECT_NEAR(l.y2, edges[k].value, 1e-9);
      EXPECT_LT(l.x1, w);
      EXPECT_GT(l.x2, e);
    }
  }
  EXPECT_EQ(sheet.LinesWith(2), 0);
  // Eight neighbour names, each broken into halves as in the plane form: ten characters run out of
  // a 13 mm cell on one line.
  EXPECT_EQ(sheet.Count([](const test::TStoredText& t) { return t.text == "E45G0"; }), 8);
  EXPECT_EQ(sheet.Count([](const test::TStoredText& t) { return t.text.size() == 5 && t.text.startsWith("9"); }), 8);
  EXPECT_EQ(sheet.Count([](const test::TStoredText& t) { return t.text.startsWith("E45G09"); }), 0);
  // The kilometre grid is converted back to degrees.
  for (const test::TStoredLine& l : sheet.lines) {
    // A grid line left in metres would start at a northing above a million and fail the second
    // check.
    EXPECT_GT(l.x1, 87.9);
    EXPECT_LT(l.y1, 16.2);
  }
}

TEST_F(StandardMapRunTest, ModeMustMatchTheSheetFile) {
  const QString shp = test::WriteSheetFile(folder.file("geo.shp"), NineSheets(), 4610);
  // The job still asks for plane output while the file is in degrees. Construction accepts the
  // pair; the mismatch comes up in Run.
  TstandardMap generator(job, folder.file("o.gdb"), shp);
  generator.TemplateField = "NAME";
  generator.NameTemplate = "[NAME]";
  EXPECT_TRUE(MessageOf([&] { generator.Run(); }).contains("大地"));
}

}  // namespace
}  // namespace tessaro
