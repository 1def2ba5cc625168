// Frames made and drawn by the batch tool (tessaro-cli frames, then render), compared with the committed
// reference page of each grid type. TESSARO_UPDATE_REFERENCES=1 rewrites the references.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <cstdlib>

#include "CliFixtures.h"
#include "PageTextCheck.h"
#include "support/ReferenceImage.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

using test::RunCli;

TEST(FramePagesTest, EachGridTypeRendersAsItsReferencePage) {
  const struct {
    const char* name;
    int gridType;
    QStringList area;  // rectangle and scale
  } cases[] = {
      {"kmgrid", 1, {"500120", "3450100", "503870", "3452900", "--scale", "10000"}},
      {"crosshairs", 2, {"500120", "3450100", "503870", "3452900", "--scale", "10000"}},
      // Large enough at 1:50000 for several parallels and meridians.
      {"graticule", 3, {"495000", "3445000", "512000", "3460000", "--scale", "50000"}},
  };
  test::TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString gdb = folder.file(QString("%1.gdb").arg(c.name));
    const QString page = folder.file(QString("%1.png").arg(c.name));
    QString errors;
    // Fixed marginal texts: the default ones carry today's date.
    ASSERT_EQ(RunCli(QStringList{"frames", "--mode", "rect", "--rect"} + c.area +
                         QStringList{"--epsg", "2384", "--out", gdb, "--set", QString("GridType=%1").arg(c.gridType),
                                     "--set", "KmTextOn=true", "--set", "ScaleBarOn=true", "--set",
                                     "LowerLeftText=1980年西安坐标系。\\n2009年7月制作。", "--set",
                                     "LowerRightText=测绘单位"},
                     errors),
              0)
        << errors.toStdString();
    const QStringList faults = test::PageTextFaults(gdb, "cuttemp");
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join("\n").toStdString();
    ASSERT_EQ(RunCli({"render", "--gdb", gdb, "--base", "cuttemp", "--out", page}, errors), 0) << errors.toStdString();

    test::ExpectLikeReferenceImage(test::TestDataFolder() + QString("/frames/page_%1.png").arg(c.name), page, 48, 100);
  }
}

// Rectangles of a clip print far smaller than their marginal texts, with the settings of a fresh
// installation: the texts move out beside and above the frame, clear of one another and of its lines.
TEST(FramePagesTest, SmallRectanglesKeepTheirMarginalTextsApart) {
  const struct {
    const char* name;
    int size;  // metres
    QStringList options;
  } cases[] = {
      {"100 m", 100, {}},
      {"300 m", 300, {}},
      {"100 m with a scale bar", 100, {"--set", "ScaleBarOn=true"}},
      {"300 m at 1:2000", 300, {"--scale", "2000"}},
  };
  test::TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString gpkg = folder.file(QString("rect%1.gpkg").arg(&c - cases));
    QString errors;
    ASSERT_EQ(
        RunCli(QStringList{"frames", "--mode", "rect", "--rect", "500000", "3300000", QString::number(500000 + c.size),
                           QString::number(3300000 + c.size), "--epsg", "2383", "--out", gpkg} +
                   c.options,
               errors),
        0)
        << errors.toStdString();
    const QStringList faults = test::PageTextFaults(gpkg, "cuttemp");
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join("\n").toStdString();
  }
}

}  // namespace
}  // namespace tessaro
