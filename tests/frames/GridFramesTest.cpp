// Frames of large-scale sheets of the plane grid made by the batch tool from their numbers: the inner
// neatline on the grid, the corner coordinates, the 10 cm marks, the neighbours in the diagram, texts clear
// of lines; reference pages of a 1:500 and a 1:2,000 sheet. TESSARO_UPDATE_REFERENCES=1 rewrites them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <cmath>
#include <cstdlib>

#include "CliFixtures.h"
#include "PageTextCheck.h"
#include "SheetFixtures.h"
#include "frames/utCreateTkByGridNo.h"
#include "support/ReferenceImage.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

using test::RunCli;

// Fixed marginal texts: the default ones carry today's date.
const QStringList kFixedTexts = {"--set", "LowerLeftText=2000国家大地坐标系。\\n1985国家高程基准。\\n2026年5月测图。",
                                 "--set", "LowerRightText=测量员 张三\\n绘图员 李四\\n检查员 王五"};

// Accepts either drawing direction. The exact comparison works because the corners of the grid
// sheets tested here are whole metres, which a double stores without rounding.
bool HasLine(const test::TStoredSheet& stored, int id, double x1, double y1, double x2, double y2) {
  for (const test::TStoredLine& l : stored.lines) {
    if (l.id != id) continue;
    if ((l.x1 == x1 && l.y1 == y1 && l.x2 == x2 && l.y2 == y2) ||
        (l.x1 == x2 && l.y1 == y2 && l.x2 == x1 && l.y2 == y1))
      return true;
  }
  return false;
}

//! Whether \a number stands in the diagram: whole, or broken after its hyphen into two lines on one
//! vertical axis.
bool HasDiagramName(const test::TStoredSheet& stored, const QString& number) {
  if (stored.Find(number)) return true;
  // The break comes after the first hyphen, which stays on the upper line: 3300.8-501.0 becomes
  // 3300.8- and 501.0, and 20-10-IV-II becomes 20- and 10-IV-II.
  const int hyphen = number.indexOf('-');
  for (const test::TStoredText& first : stored.texts) {
    // Several texts can share the same first half, because neighbours in one row have the same
    // northing. Each candidate is therefore tried with every possible second half.
    if (first.text != number.left(hyphen + 1)) continue;
    for (const test::TStoredText& second : stored.texts)
      if (second.text == number.mid(hyphen + 1) && second.x == first.x && second.y != first.y) return true;
  }
  return false;
}

TEST(GridFrames, MarksOfTheTenCentimetreGrid) {
  TGridSheet sheet;
  // The number gives northing before easting in kilometres, so the south-west corner is x = 27750,
  // y = 10400. At 1:500 the sheet covers 250 × 200 m and ends at 28000 and 10600.
  ASSERT_TRUE(ReadKilometreNumber("10.40-27.75", 500, TGridKind::Rect40x50, sheet));
  // 50 cm east–west and 40 cm north–south: 4 and 3 lines inside, each with two ticks, and 12 crosses.
  const std::vector<TSheetLine> lines = GridSheetMarks(sheet, 50, 2.5, 5);
  // 8 ticks on the north and south sides, 6 on the west and east sides and 24 arms of crosses make
  // 38 lines.
  ASSERT_EQ(lines.size(), 4u * 2 + 3 * 2 + 12 * 2);
  // The first mark is the tick of the westernmost inner line, 50 m or 10 cm of paper from the
  // corner, pointing 2.5 m into the sheet.
  EXPECT_EQ(lines.front().x1, 27800);
  EXPECT_EQ(lines.front().y1, 10400);
  EXPECT_EQ(lines.front().y2, 10402.5);
  // No mark may reach beyond the neatline, whichever way it is drawn.
  for (const TSheetLine& l : lines) {
    EXPECT_GE(std::min(l.x1, l.x2), 27750);
    EXPECT_LE(std::max(l.x1, l.x2), 28000);
    EXPECT_GE(std::min(l.y1, l.y2), 10400);
    EXPECT_LE(std::max(l.y1, l.y2), 10600);
  }
  const TSheetLine& lastArm = lines.back();  // the vertical arm of the north-east cross
  EXPECT_EQ(lastArm.x1, 27950);
  // The cross is centred on 10550 and is 5 m long in total, so it reaches 2.5 m to either side.
  EXPECT_EQ(lastArm.y1, 10547.5);
  EXPECT_EQ(lastArm.y2, 10552.5);
}

TEST(GridFrames, OneSheetOfEachScaleStandsOnItsGridWithItsNeighbours) {
  test::TempFolder folder;
  // The sheets with EPSG 4527 have eastings that begin with the zone, such as 39500 km; those with
  // 4547 have none. The base name is the number with its dots and hyphens turned into underscores.
  const struct {
    const char* number;
    const char* scale;
    const char* grid;
    const char* epsg;
    const char* base;
    int denominator;
    TGridKind kind;
  } cases[] = {
      {"3300-39500", "5000", "square", "4527", "3300_39500", 5000, TGridKind::Square},
      {"3300.8-39501.0", "2000", "rect40x50", "4527", "3300_8_39501_0", 2000, TGridKind::Rect40x50},
      {"6230.0-10.0", "1000", "square", "4547", "6230_0_10_0", 1000, TGridKind::Square},
      {"10.40-27.75", "500", "rect40x50", "4547", "10_40_27_75", 500, TGridKind::Rect40x50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const QString gdb = folder.file(QString("%1.gpkg").arg(c.base));
    QString errors;
    ASSERT_EQ(RunCli(QStringList{"frames", "--mode", "number", "--sheet", c.number, "--scale", c.scale, "--grid",
                                 c.grid, "--epsg", c.epsg, "--out", gdb} +
                         kFixedTexts,
                     errors),
              0)
        << errors.toStdString();
    const test::TStoredSheet stored = test::ReadStoredSheet(gdb, c.base);
    EXPECT_EQ(stored.epsg, QString(c.epsg).toInt());
    TGridSheet sheet;
    // Works out the expected extent from the number alone, without looking at the stored frame.
    ASSERT_TRUE(ReadKilometreNumber(c.number, c.denominator, c.kind, sheet));
    const double w = double(sheet.West), e = double(sheet.East()), s = double(sheet.South), n = double(sheet.North());
    EXPECT_TRUE(HasLine(stored, 1, w, s, w, n));
    EXPECT_TRUE(HasLine(stored, 1, w, n, e, n));
    EXPECT_TRUE(HasLine(stored, 1, e, n, e, s));
    EXPECT_TRUE(HasLine(stored, 1, e, s, w, s));
    // The corners in kilometres, as the number writes them, within 15 mm of paper of their corner.
    const int decimalsX = KilometreDecimals(c.denominator, sheet.Height);
    // X means north and Y east here: the height of the sheet decides the decimals of northings,
    // its width those of eastings.
    const int decimalsY = KilometreDecimals(c.denominator, sheet.Width);
    // 7.5 m on the ground at 1:500 and 75 m at 1:5000.
    const double near = 0.015 * c.denominator;
    for (const auto& [easting, northing] : {std::pair{sheet.West, sheet.South},
                                            {sheet.West, sheet.North()},
                                            {sheet.East(), sheet.North()},
                                            {sheet.East(), sheet.South}}) {
      for (const QString& label : {KilometreText(northing, decimalsX), KilometreText(easting, decimalsY)}) {
        // Exactly one label is wanted near its corner. The same value also stands at a second
        // corner of the sheet, so a search by text alone would not tell them apart.
        EXPECT_EQ(stored.Count([&](const test::TStoredText& t) {
          return t.text == label && std::abs(t.x - double(easting)) < near && std::abs(t.y - double(northing)) < near;
        }),
                  1)
            << label.toStdString() << " at " << easting << " " << northing;
      }
    }
    // The title keeps the dots and the hyphen that the base name loses.
    EXPECT_TRUE(stored.Find(c.number)) << "the number above the frame";
    for (int rows = -1; rows <= 1; ++rows)
      for (int columns = -1; columns <= 1; ++columns) {
        // The middle of the 3 × 3 diagram is the sheet itself, which leaves eight neighbours to
        // look for.
        if (rows == 0 && columns == 0) continue;
        const QString neighbour = KilometreNumber(NeighbourSheet(sheet, rows, columns));
        EXPECT_TRUE(HasDiagramName(stored, neighbour)) << neighbour.toStdString();
      }
    const QStringList faults = test::PageTextFaults(gdb, c.base);
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
  }
}

TEST(GridFrames, NumbersAndSystemsThatCannotBeFramedWriteNothing) {
  test::TempFolder folder;
  const QString gdb = folder.file("out.gpkg");
  // Status 2 stands for options that are missing or do not go together, status 1 for a number or
  // coordinate system that does not fit. For example, 6230.2 is not a multiple of the 0.5 km
  // height of a square sheet at 1:1000.
  const struct {
    QStringList args;
    int status;
    const char* message;
  } cases[] = {
      {{"--sheet", "6230.0-10.0", "--epsg", "4547"}, 2, "--scale"},
      {{"--sheet", "6230.2-10.0", "--scale", "1000", "--epsg", "4547"}, 1, "格网"},
      {{"--sheet", "6230.0-10.0", "--scale", "1000", "--epsg", "4527"}, 1, "第39带"},
      {{"--sheet", "6230.0-10.0", "--scale", "10000", "--epsg", "4547"}, 2, "1:10000"},
      {{"--sheet", "6230.0-10.0", "--scale", "1000", "--grid", "square"}, 2, "--epsg"},
      {{"--sheet", "6230.0-10.0", "--scale", "1000"}, 2, "--epsg"},
      {{"--sheet", "6230.0-10.0", "--scale", "1000", "--epsg", "3857"}, 1, "高斯-克吕格"},
      {{"--sheet", "20-10-I", "--numbering", "basic", "--grid", "rect40x50", "--epsg", "4547"}, 2, "正方形"},
  };
  for (const auto& c : cases) {
    // All cases share one output path, so the single check after the loop covers every one of
    // them.
    const test::TCliRun run = RunCli(QStringList{"frames", "--mode", "number", "--out", gdb} + c.args);
    EXPECT_EQ(run.status, c.status) << c.args.join(' ').toStdString() << ": " << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.message))) << run.errors.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(gdb));

  // A basic-sheet number frames its sheet under its own name, its neighbours named alike.
  QString errors;
  ASSERT_EQ(RunCli({"frames", "--mode", "number", "--sheet", "20-10-IV-I", "--numbering", "basic", "--epsg", "4547",
                    "--out", gdb},
                   errors),
            0)
      << errors.toStdString();
  const test::TStoredSheet stored = test::ReadStoredSheet(gdb, "20_10_IV_I");
  EXPECT_TRUE(HasLine(stored, 1, 11000, 20500, 11000, 21000));
  EXPECT_TRUE(HasDiagramName(stored, "20-10-IV-II"));
  // The northern neighbour lies in another quarter: it is the south-western part III of quarter
  // II, so the numbering has to carry over the boundary.
  EXPECT_TRUE(HasDiagramName(stored, "20-10-II-III"));
}

// The sheets of an index written by sheet index --grid, framed from the file; a file of another scale is
// refused sheet by sheet and leaves no output.
TEST(GridFrames, SheetsOfAGridIndexFile) {
  test::TempFolder folder;
  const QString index = folder.file("grid.shp");
  QString errors;
  // At 1:1000 a sheet of 50 × 40 cm covers 500 × 400 m, so this extent of 1000 × 800 m holds two
  // columns and two rows.
  ASSERT_EQ(RunCli({"sheet", "index", "--grid", "rect40x50", "--scale", "1000", "--extent", "500000", "3300000",
                    "501000", "3300800", "--epsg", "4547", "--out", index},
                   errors),
            0)
      << errors.toStdString();
  const QString gdb = folder.file("sheets.gpkg");
  ASSERT_EQ(RunCli(QStringList{"frames", "--mode", "sheets", "--input", index, "--grid", "rect40x50", "--scale", "1000",
                               "--name-template", "[NAME]", "--out", gdb} +
                       kFixedTexts,
                   errors),
            0)
      << errors.toStdString();
  EXPECT_EQ(test::StoredBases(gdb), (QStringList{"3300_0_500_0", "3300_0_500_5", "3300_4_500_0", "3300_4_500_5"}));
  const test::TStoredSheet stored = test::ReadStoredSheet(gdb, "3300_4_500_5");
  EXPECT_TRUE(HasLine(stored, 1, 500500, 3300400, 500500, 3300800));
  EXPECT_TRUE(stored.Find("3300.4-500.5")) << "the number above the frame";
  // This neighbour starts at the north-east corner of the extent and is not in the index, so the
  // diagram must take its names from the grid and not from the file.
  EXPECT_TRUE(HasDiagramName(stored, "3300.8-501.0"));
  EXPECT_TRUE(test::PageTextFaults(gdb, "3300_4_500_5").isEmpty());

  // A path of its own, since the first run has already created the other file.
  const QString other = folder.file("other.gpkg");
  // At 1:500 the same layout covers only 250 × 200 m, so none of the sheets in the index fits it.
  const test::TCliRun run = RunCli({"frames", "--mode", "sheets", "--input", index, "--grid", "rect40x50", "--scale",
                                    "500", "--name-template", "[NAME]", "--out", other});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.errors.contains("不是1:500矩形40×50分幅的图幅")) << run.errors.toStdString();
  EXPECT_FALSE(QFileInfo::exists(other));
}

TEST(GridFrames, PagesOfAFiveHundredAndATwoThousandSheetMatchTheirReferences) {
  test::TempFolder folder;
  // The easting of the first sheet includes zone 39, that of the second has no zone, so the
  // reference pages cover both ways of writing coordinates.
  const struct {
    const char* name;
    QStringList frames;
    QString base;
  } cases[] = {
      {"grid_500", {"--sheet", "3300.25-39500.50", "--scale", "500", "--epsg", "4527"}, "3300_25_39500_50"},
      {"grid_2000", {"--sheet", "10.4-27.0", "--scale", "2000", "--grid", "rect40x50", "--epsg", "4547"}, "10_4_27_0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString gdb = folder.file(QString("%1.gpkg").arg(c.name));
    const QString page = folder.file(QString("%1.png").arg(c.name));
    QString errors;
    ASSERT_EQ(RunCli(QStringList{"frames", "--mode", "number", "--out", gdb} + c.frames + kFixedTexts, errors), 0)
        << errors.toStdString();
    // Checked before the picture is compared, so that a text on a line is reported by name and not
    // just as differing pixels.
    const QStringList faults = test::PageTextFaults(gdb, c.base);
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
    ASSERT_EQ(RunCli({"render", "--gdb", gdb, "--base", c.base, "--out", page}, errors), 0) << errors.toStdString();

    test::ExpectLikeReferenceImage(test::TestDataFolder() + QString("/frames/grid/%1.png").arg(c.name), page, 48, 100);
  }
}

}  // namespace
}  // namespace tessaro
