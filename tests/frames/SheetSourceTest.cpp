// Sheet names found at points of a name class, and the united, buffered selection of the clip print.
#include <gtest/gtest.h>
#include <qgsvectorlayer.h>

#include "SheetFixtures.h"
#include "frames/utFrameSource.h"
#include "frames/utSheetSource.h"
#include "gis/utGISPub.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

// A name index is asked at points in one sheet, in two and in none. At (75, 50) both S0 and S1
// match and the lower id wins; (200, 50) falls in the gap between 150 and 300 and gives an empty
// name.
TEST(SheetSourceTest, NameAtTakesTheLowestIdThatMeetsThePoint) {
  test::TempFolder folder;
  // S0 and S1 overlap in 50–100; S2 lies apart.
  const QString shp = test::WritePolygonFile(folder.file("names.shp"),
                                             {{{0, 0, 0, 100, 100, 100, 100, 0}},
                                              {{50, 0, 50, 100, 150, 100, 150, 0}},
                                              {{300, 0, 300, 100, 400, 100, 400, 0}}},
                                             2374);
  const auto layer = OpenShapefileClass(shp);
  ASSERT_TRUE(layer);
  const TSheetNameIndex names(*layer, "NAME");
  const struct {
    double x, y;
    QString name;
  } cases[] = {{25, 50, "S0"}, {75, 50, "S0"}, {125, 50, "S1"}, {350, 50, "S2"}, {200, 50, ""}, {75, 150, ""}};
  for (const auto& c : cases) EXPECT_EQ(names.NameAt(c.x, c.y), c.name) << c.x << " " << c.y;
  // The point lies in S0, so the empty answer is due to the field: a missing or unnamed one gives
  // no name instead of an error.
  EXPECT_EQ(TSheetNameIndex(*layer, "MISSING").NameAt(25, 50), "");
  EXPECT_EQ(TSheetNameIndex(*layer, "").NameAt(25, 50), "");
}

// Two squares sharing the edge x = 100 become one area of 20000. Buffers up to 0.01 either way are
// ignored: applied to the perimeter of 600, 0.01 would shift the area by about 6, far beyond the
// tolerance.
TEST(SheetSourceTest, SelectionIsUnitedAndBufferedAbove001) {
  test::TempFolder folder;
  const QString shp = test::WritePolygonFile(
      folder.file("sel.shp"), {{{0, 0, 0, 100, 100, 100, 100, 0}}, {{100, 0, 100, 100, 200, 100, 200, 0}}}, 2374);
  const auto layer = OpenShapefileClass(shp);
  ASSERT_TRUE(layer);
  const struct {
    double buffer;
    double area;
  } cases[] = {{0, 20000}, {0.01, 20000}, {-0.01, 20000}};
  for (const auto& c : cases) {
    const TClipSelection s = SelectClipArea(*layer, QgsFeatureRequest(), c.buffer);
    // Counts the features selected, not the parts left after uniting.
    EXPECT_EQ(s.count, 2);
    ASSERT_TRUE(s.first);
    EXPECT_EQ(s.first->attribute("NAME").toString(), "S0");
    EXPECT_NEAR(s.area.area(), c.area, 1e-6) << c.buffer;
    // Two separate squares would have the same total area, so only the part count shows that they
    // were joined.
    EXPECT_EQ(SheetPartCount(s.area), 1);
  }
  EXPECT_GT(SelectClipArea(*layer, QgsFeatureRequest(), 0.02).area.area(), 20000);
  EXPECT_LT(SelectClipArea(*layer, QgsFeatureRequest(), -0.02).area.area(), 20000);
}

}  // namespace
}  // namespace tessaro
