/*
 * Checks the GIS helpers for field lists, spatial reference domains, text heights, minute labels
 * and the projection bound to the settings. The two field tests write small shapefiles into the
 * fixture's temporary folder and list their fields. The others need no files: they pass in numbers
 * and compare the answers with fixed figures or with each other.
 */
#include <gtest/gtest.h>

#include "GisPubFixtures.h"
#include "geodesy/utlbxy.h"
#include "gis/utFieldHelpers.h"
#include "gis/utGISPub.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

class FieldHelpers : public ::testing::Test {
 protected:
  test::TempFolder folder;
};

TEST_F(FieldHelpers, ListAttributeFieldsSkipsTheSystemFields) {
  struct Case {
    const char* name;
    QVector<test::TFixtureField> fields;
    QStringList listed;
  };
  // ELEMENT and ZORDER are listed for the line class but dropped in the third case, where they
  // stand with the annotation fields, so a name alone does not make a field a system field.
  const Case cases[] = {
      {"polygons",
       {{"name", OFTString}, {"Shape_Leng", OFTReal}, {"SHAPE_AREA", OFTReal}, {"Code", OFTInteger}},
       {"FID", "NAME", "CODE"}},
      {"line class with ELEMENT", {{"ELEMENT", OFTString}, {"ZORDER", OFTInteger}}, {"FID", "ELEMENT", "ZORDER"}},
      {"annotation class",
       {{"TextString", OFTString},
        {"FeatureID", OFTInteger},
        {"Element", OFTString},
        {"ZOrder", OFTInteger},
        {"Annotation", OFTInteger},
        {"FontSize", OFTReal}},
       {"FID", "TEXTSTRING", "ANNOTATION", "FONTSIZE"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const FeatureClass fc =
        OpenShapefileClass(test::WriteShapefile(folder.path(), QStringLiteral("c%1").arg(n++), wkbPoint, c.fields, {}));
    ASSERT_NE(fc, nullptr) << c.name;
    QStringList names{QStringLiteral("KEPT")};
    // New names are appended and the result counts the whole list: three listed fields plus KEPT
    // give 4.
    EXPECT_EQ(ListAttributeFields(*fc, names), c.listed.size() + 1) << c.name;
    EXPECT_EQ(names, QStringList{QStringLiteral("KEPT")} + c.listed) << c.name;
  }
}

TEST_F(FieldHelpers, ListNameFieldsKeepsTheFieldsThatIdentifyEveryFeature) {
  // CODE repeats 1 and NOTE has no value in the second feature, so neither can tell the features
  // apart.
  const QString path = test::WriteShapefile(folder.path(), QStringLiteral("sheets"), wkbPolygon,
                                            {{"NAME", OFTString}, {"CODE", OFTInteger}, {"NOTE", OFTString}},
                                            {{"POLYGON ((0 0, 0 1, 1 1, 0 0))", {"甲", 1, "x"}},
                                             {"POLYGON ((1 0, 1 1, 2 1, 1 0))", {"乙", 1, QVariant()}},
                                             {"POLYGON ((2 0, 2 1, 3 1, 2 0))", {"丙", 2, "y"}}});
  QStringList names{QStringLiteral("OLD")};
  EXPECT_EQ(ListNameFields(path, names), 2);
  EXPECT_EQ(names, (QStringList{QStringLiteral("FID"), QStringLiteral("NAME")}));

  // Unlike ListAttributeFields, this one replaces the list, and it empties it even when the class
  // cannot be opened.
  EXPECT_EQ(ListNameFields(folder.file(QStringLiteral("missing.shp")), names), 0);
  EXPECT_TRUE(names.isEmpty());
}

TEST_F(FieldHelpers, SetDomainAroundWidensToWholeKilometres) {
  struct Case {
    double scaleFactor;
    double xmin, ymin, xmax, ymax;
    double xMin, xMax, yMin, yMax;
  };
  // Each edge is cut to the kilometre below and moved out by 3, 7 or 4 km for factors 1, 5 and
  // 2.5: with 2.5, 999 becomes 0 and then 4000.
  const Case cases[] = {
      {1, 3456789, 3456789, 3467890, 3467890, 3453000, 3470000, 3453000, 3470000},
      {5, 39456789.5, 3456789, 39467890, 3467890, 39449000, 39474000, 3449000, 3474000},
      {2.5, 500000, 0, 501000, 999, 496000, 505000, -4000, 4000},
  };
  for (const Case& c : cases) {
    const SpatialReference sr = MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(2383));
    SetDomainAround(sr, c.xmin, c.ymin, c.xmax, c.ymax, c.scaleFactor);
    EXPECT_TRUE(sr->hasDomain);
    EXPECT_EQ(sr->xMin, c.xMin) << c.scaleFactor;
    EXPECT_EQ(sr->xMax, c.xMax) << c.scaleFactor;
    EXPECT_EQ(sr->yMin, c.yMin) << c.scaleFactor;
    EXPECT_EQ(sr->yMax, c.yMax) << c.scaleFactor;
  }
  // Passes by returning: a null reference must be accepted.
  SetDomainAround(SpatialReference(), 0, 0, 1, 1, 1);
}

TEST_F(FieldHelpers, TextHeightFollowsScaleAndFontSize) {
  const TFontSpec small(QStringLiteral("宋体"), 10), large(QStringLiteral("宋体"), 20);
  // Ten points are about 3.53 mm, or 35.3 m on the ground at 1:10000.
  const double base = TextHeight(small, 1);
  // About 1.15 lines of a 10-point font at 1:10000.
  EXPECT_GT(base, 35);
  EXPECT_LT(base, 75);
  EXPECT_GT(TextHeight(large, 1), 1.8 * base);
  EXPECT_NEAR(TextHeight(small, 2), 2 * base, 1e-9);
}

TEST_F(FieldHelpers, MinutesTextAndPoints) {
  // Whole degrees are dropped: 0.5125 of a degree is 30.75 minutes, hence 30′45″.
  EXPECT_EQ(MinutesText(31.25), QStringLiteral("15′00″"));
  EXPECT_EQ(MinutesText(117.5125), QStringLiteral("30′45″"));
  EXPECT_EQ(MakePoint(3.5, -2).asWkt(), QStringLiteral("Point (3.5 -2)"));
}

TEST_F(FieldHelpers, ProjectionBoundToTheSettings) {
  struct Case {
    bool isBeijing54;
    bool addZoneNumber;
    double B, L;
    double X, Y;
  };
  // X is the northing. With a zone number, Y is 40 (120 / 3) in front of 500000 plus the offset
  // from the meridian, here 96490.370.
  const Case cases[] = {
      {true, true, 30, 121, 3320593.453, 40596490.370},
      {false, true, 30, 121, 3320535.984, 40596488.794},
      {false, false, 30, 120, 3320114.946, 500000},
  };
  for (const Case& c : cases) {
    TProjectionSettings projection;
    projection.Datum = c.isBeijing54 ? TDatum::Beijing1954 : TDatum::Xian1980;
    projection.AddZoneNumber = c.addZoneNumber;
    projection.CentralMeridian = 120;
    double X = 0, Y = 0;
    LBToXY(projection, c.B, c.L, X, Y);
    EXPECT_NEAR(X, c.X, 0.001);
    EXPECT_NEAR(Y, c.Y, 0.001);
    double L = 0, B = 0;
    // The longitude comes back before the latitude, the reverse of the order LBToXY takes them in.
    ASSERT_TRUE(XYToLB(projection, X, Y, L, B));
    EXPECT_NEAR(L, c.L, 1e-5);
    EXPECT_NEAR(B, c.B, 1e-5);
  }
}

}  // namespace
}  // namespace tessaro
