// Standard-sheet frames made and drawn by the batch tool (sheet index, frames, render), compared with
// the committed reference page of each kind. TESSARO_UPDATE_REFERENCES=1 rewrites the references.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>

#include "AreaFixtures.h"
#include "CliFixtures.h"
#include "PageTextCheck.h"
#include "SheetFixtures.h"
#include "geodesy/uttfhao.h"
#include "support/ReferenceImage.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

using test::RunCli;

TEST(SheetPagesTest, EachKindOfSheetRendersAsItsReferencePage) {
  test::TempFolder folder;
  const QString index = folder.file("index.shp");
  QString errors;
  ASSERT_EQ(RunCli({"sheet", "index", "--scale", "10000", "--bbox", "88.0", "16.0", "88.1875", "16.125", "--plane",
                    "--out", index},
                   errors),
            0)
      << errors.toStdString();
  // Fixed marginal texts: the default ones carry today's date.
  const QStringList fixed = {"--set", "LowerLeftText=1980年西安坐标系。\\n2009年7月制作。",
                             "--set", "LowerRightText=测绘单位",
                             "--set", "SheetNameField=NAME"};
  const struct {
    const char* name;
    QStringList frames;
    QString base;
  } cases[] = {
      {"sheet_kmgrid",
       {"--mode", "sheets", "--input", index, "--where", "NAME = 'E45G095066'", "--name-template", "[NAME]", "--set",
        "KmTextOn=true", "--set", "ScaleBarOn=true"},
       "E45G095066"},
      {"sheet_crosshairs",
       {"--mode", "number", "--sheet", "E45G095066", "--set", "GridType=2", "--set", "KmTextOn=true"},
       "E45G095066"},
      {"sheet_graticule",
       {"--mode", "number", "--sheet", "E45E010017", "--geographic", "--scale", "50000", "--set", "GridType=3"},
       "E45E010017"},
      {"sheet_clip",
       {"--mode", "clip-sheet", "--input", index, "--where", "NAME = 'E45G095067'", "--set", "KmTextOn=true", "--set",
        "MainTitle=图幅[NAME]"},
       "cuttemp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString gdb = folder.file(QString("%1.gdb").arg(c.name));
    const QString page = folder.file(QString("%1.png").arg(c.name));
    ASSERT_EQ(RunCli(QStringList{"frames", "--out", gdb} + c.frames + fixed, errors), 0) << errors.toStdString();
    const QStringList faults = test::PageTextFaults(gdb, c.base);
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join("\n").toStdString();
    ASSERT_EQ(RunCli({"render", "--gdb", gdb, "--base", c.base, "--out", page}, errors), 0) << errors.toStdString();

    test::ExpectLikeReferenceImage(test::TestDataFolder() + QString("/frames/sheets/%1.png").arg(c.name), page, 48,
                                   100);
  }
}

// The same check without pages on sheets of the other scales, where bands, labels and grid spacing
// stand in other proportions.
TEST(SheetPagesTest, TextsStayClearOfLinesAtEveryScale) {
  test::TempFolder folder;
  const struct {
    const char* sheet;
    QStringList options;
  } cases[] = {
      {"J50H001001", {"--set", "GridType=1"}},                    // 1:5000
      {"J50F001010", {"--set", "GridType=2"}},                    // 1:25000, crosshairs
      {"J50E001010", {"--set", "GridType=1"}},                    // 1:50000
      {"J50D001001", {"--set", "GridType=1"}},                    // 1:100000, a line every centimetre
      {"J50E001010", {"--geographic", "--set", "GridType=3"}},    // graticule
      {"H50G045080", {"--set", "GridType=1", "--zones", "6"}},    // 6-degree zone
      {"J50K00650942", {"--set", "GridType=1"}},                  // 1:500, corners on fractions of a second
      {"J50K00650942", {"--geographic", "--set", "GridType=0"}},  // the same in degrees
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.sheet + c.options.join(' ')).toStdString());
    const QString gdb = folder.file(QString("%1_%2.gpkg").arg(c.sheet).arg(&c - cases));
    QString errors;
    ASSERT_EQ(RunCli(QStringList{"frames", "--mode", "number", "--sheet", c.sheet, "--out", gdb, "--set",
                                 "KmTextOn=true", "--set", "ScaleBarOn=true"} +
                         c.options,
                     errors),
              0)
        << errors.toStdString();
    const QStringList faults = test::PageTextFaults(gdb, c.sheet);
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
  }
}

// The corners of sheets from 1:5,000 on lie on fractions of a second (a 1:500 sheet is 9.375″ × 6.25″):
// each corner's longitude and latitude, read back from the two parts of its label, is the corner's own
// to 0.01″, so that no two corners of neighbouring sheets share a label, and the parts fit their bands.
TEST(SheetPagesTest, CornerLabelsOfLargeScaleSheetsNameTheirCornersToAHundredthOfASecond) {
  test::TempFolder folder;
  const struct {
    const char* sheet;
    double gap;  // 0.5 mm of paper in metres
  } cases[] = {{"J50K00640941", 0.25}, {"J50K00650942", 0.25}, {"J50J00320471", 0.5},
               {"J50I016236", 1},      {"J50H001002", 2.5},    {"J50G001001", 5}};
  const QRegularExpression angle(QStringLiteral("^(\\d+)°(\\d\\d)′(\\d\\d(?:\\.\\d{1,2})?)″$"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sheet);
    const QString gdb = folder.file(QString("%1.gpkg").arg(c.sheet));
    QString errors;
    ASSERT_EQ(
        RunCli({"frames", "--mode", "number", "--sheet", c.sheet, "--out", gdb, "--set", "KmTextOn=true"}, errors), 0)
        << errors.toStdString();
    const QStringList faults = test::PageTextFaults(gdb, c.sheet);
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();

    // A label's parts stand two gaps apart, side by side (longitude) or one above the other (latitude).
    const test::TStoredSheet stored = test::ReadStoredSheet(gdb, c.sheet);
    std::vector<double> labelled;  // seconds of arc
    for (const test::TStoredText& head : stored.texts)
      for (const test::TStoredText& tail : stored.texts) {
        const bool beside = std::fabs(tail.x - head.x - 2 * c.gap) < 1e-6 && std::fabs(tail.y - head.y) < 1e-6;
        const bool below = std::fabs(tail.x - head.x) < 1e-6 && std::fabs(head.y - tail.y - 2 * c.gap) < 1e-6;
        if (!beside && !below) continue;
        const QRegularExpressionMatch m = angle.match(head.text + tail.text);
        if (m.hasMatch())
          labelled.push_back(m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 +
                             m.captured(3).toDouble());
      }
    EXPECT_EQ(labelled.size(), 8u);  // four corners, two labels each
    const TSheetNumber sheet = ReadSheetNumber(c.sheet);
    ASSERT_TRUE(sheet.status);
    const SheetExtent& e = sheet.extent;
    for (const double degrees : {e.West, e.West + e.LonSize, e.South, e.South + e.LatSize}) {
      const double seconds = degrees * 3600;
      const int found = int(
          std::count_if(labelled.begin(), labelled.end(), [&](double l) { return std::fabs(l - seconds) <= 0.01; }));
      EXPECT_EQ(found, 2) << std::setprecision(12) << seconds;  // the two corners on that edge
    }
  }
}

// Every kind of frame at each of the eleven scales with the settings of a fresh installation (and
// its scale bar shown): a sheet by number in plane and in geographic coordinates, a sheet of a sheet
// file with its neighbours' names, the same sheet as a clip print's selection, and a rectangle and an
// area 10 cm × 8 cm on paper.
TEST(SheetPagesTest, EveryFrameKindAtTheElevenScalesKeepsItsTextsApart) {
  test::TempFolder folder;
  const struct {
    int scale;
    const char* sheet;
    const char* indexName = nullptr;  // NAME in a sheet file, when not the number
  } sheets[] = {{1000000, "J50A001001", "J50"}, {500000, "J50B001001"}, {250000, "J50C001002"}, {100000, "J50D001005"},
                {50000, "J50E001010"},          {25000, "J50F002020"},  {10000, "J50G003040"},  {5000, "J50H006079"},
                {2000, "J50I016236"},           {1000, "J50J00320471"}, {500, "J50K00640941"}};
  const QStringList shown = {"--set", "ScaleBarOn=true"};
  for (const auto& s : sheets) {
    const QString scale = QString::number(s.scale);
    QString errors;
    const auto check = [&](const QString& kind, const QStringList& frames, const QString& base) {
      SCOPED_TRACE((scale + " " + kind).toStdString());
      const QString gpkg = folder.file(QString("%1_%2.gpkg").arg(kind, scale));
      ASSERT_EQ(RunCli(QStringList{"frames", "--out", gpkg} + frames + shown, errors), 0) << errors.toStdString();
      const QStringList faults = test::PageTextFaults(gpkg, base);
      EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join("\n").toStdString();
    };
    check("number", {"--mode", "number", "--sheet", s.sheet}, s.sheet);
    check("geographic", {"--mode", "number", "--sheet", s.sheet, "--geographic"}, s.sheet);
    const double width = 0.1 * s.scale, height = 0.08 * s.scale;
    check("rect",
          {"--mode", "rect", "--rect", "500000", "3300000", QString::number(500000 + width),
           QString::number(3300000 + height), "--epsg", "2383", "--scale", scale},
          "cuttemp");

    // The sheet and its eight neighbours in a geographic sheet file.
    QProcess info;
    info.start(QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-cli"), {"sheet", "info", s.sheet, "--json"});
    ASSERT_TRUE(info.waitForFinished(60000));
    const QJsonObject extent = QJsonDocument::fromJson(info.readAllStandardOutput()).object();
    const double dLon = extent["lon_size"].toDouble(), dLat = extent["lat_size"].toDouble();
    const double west = extent["west"].toDouble(), south = extent["south"].toDouble();
    const QString index = folder.file(QString("index_%1.shp").arg(scale));
    ASSERT_EQ(RunCli({"sheet", "index", "--scale", scale, "--bbox", QString::number(west - dLon / 2, 'f', 9),
                      QString::number(south - dLat / 2, 'f', 9), QString::number(west + 1.5 * dLon, 'f', 9),
                      QString::number(south + 1.5 * dLat, 'f', 9), "--out", index},
                     errors),
              0)
        << errors.toStdString();
    const QString name = s.indexName ? s.indexName : s.sheet;
    check("sheets",
          {"--mode", "sheets", "--input", index, "--where", QString("NAME = '%1'").arg(name), "--name-template",
           "[NAME]", "--set", "SheetNameField=NAME", "--scale", scale},
          name);
    // The same sheets in plane coordinates, the centre one framed as the selection of a clip print.
    const QString planeIndex = folder.file(QString("plane_%1.shp").arg(scale));
    ASSERT_EQ(RunCli({"sheet", "index", "--scale", scale, "--bbox", QString::number(west - dLon / 2, 'f', 9),
                      QString::number(south - dLat / 2, 'f', 9), QString::number(west + 1.5 * dLon, 'f', 9),
                      QString::number(south + 1.5 * dLat, 'f', 9), "--plane", "--out", planeIndex},
                     errors),
              0)
        << errors.toStdString();
    check("clip-sheet",
          {"--mode", "clip-sheet", "--input", planeIndex, "--where", QString("NAME = '%1'").arg(name), "--set",
           "SheetNameField=NAME", "--scale", scale},
          "cuttemp");
    // An area of a shapefile, as large on paper as the rectangle.
    const test::TempFolder areaFolder;
    const QString areas = test::WriteAreas(areaFolder, {{"A", 1, 500000, 3300000, 500000 + width, 3300000 + height}});
    check("areas", {"--mode", "areas", "--input", areas, "--name-template", "[NAME]", "--scale", scale}, "A");
  }
}

// The adjoining-sheet diagram of a geographic sheet file names its eight neighbours inside their
// cells: ten- and twelve-character numbers are broken as in the plane form.
TEST(SheetPagesTest, GeographicDiagramNamesStayInTheirCells) {
  test::TempFolder folder;
  const struct {
    const char* scale;
    QStringList bbox;  // 3 × 3 sheets
    const char* centre;
  } cases[] = {
      {"10000", {"88.0", "16.0", "88.1875", "16.125"}, "E45G095066"},
      {"1000", {"88.0", "16.0", "88.01875", "16.0125"}, "E45J11510770"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    const QString index = folder.file(QString("index%1.shp").arg(c.scale));
    const QString gpkg = folder.file(QString("frames%1.gpkg").arg(c.scale));
    QString errors;
    ASSERT_EQ(RunCli(QStringList{"sheet", "index", "--scale", c.scale, "--bbox"} + c.bbox + QStringList{"--out", index},
                     errors),
              0)
        << errors.toStdString();
    ASSERT_EQ(RunCli({"frames", "--mode", "sheets", "--input", index, "--where", QString("NAME = '%1'").arg(c.centre),
                      "--name-template", "[NAME]", "--set", "SheetNameField=NAME", "--scale", c.scale, "--out", gpkg},
                     errors),
              0)
        << errors.toStdString();
    const QStringList faults = test::PageTextFaults(gpkg, c.centre);
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join("\n").toStdString();
  }
}

}  // namespace
}  // namespace tessaro
