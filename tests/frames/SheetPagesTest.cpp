// Standard-sheet frames made and drawn by the batch tool (sheet index, frames, render), compared with
// the committed reference page of each kind. TESSARO_UPDATE_REFERENCES=1 rewrites the references.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <cstdlib>

#include "CliFixtures.h"
#include "PageTextCheck.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

using test::MismatchedPixels;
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

    const QString reference = test::TestDataFolder() + QString("/frames/sheets/%1.png").arg(c.name);
    const QImage rendered = QImage(page).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(rendered.isNull());
    if (std::getenv("TESSARO_UPDATE_REFERENCES")) {
      QDir().mkpath(QFileInfo(reference).absolutePath());
      QImage(page).save(reference);
      continue;
    }
    const QImage expected = QImage(reference).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(expected.isNull()) << reference.toStdString();
    ASSERT_EQ(rendered.size(), expected.size());
    const int mismatched = MismatchedPixels(rendered, expected);
    if (mismatched > 100) {
      const QString kept = QDir::tempPath() + QString("/tessaro-%1.png").arg(c.name);
      QImage(page).save(kept);
      ADD_FAILURE() << mismatched << " pixels differ; rendered page kept as " << kept.toStdString();
    }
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
