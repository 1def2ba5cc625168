// Inputs in other systems brought into the frames' systems: the datum family of real systems, the
// seven-parameter shift in both directions and the box of a rectangle in degrees against PROJ, the
// memory copy of a class, and the failures named.
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <qgsfeatureiterator.h>
#include <qgsmemoryproviderutils.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>

#include <cmath>
#include <memory>

#include "gis/utCoordSys.h"
#include "gis/utInputTransform.h"
#include "support/ThrownMessage.h"

namespace tessaro {
namespace {

// In the order of +towgs84: three shifts in metres, three rotations in arc seconds, the scale in
// parts per million. No value is zero or repeated, so a dropped or swapped one changes the result.
// The transform and the PROJ strings both take this text.
const char* const kSeven = "24.5,-123.2,-94.1,0.8,-2.5,1.3,3.6";

TSpatialReference System(int epsg) {
  TSpatialReference sr;
  sr.crs = QgsCoordinateReferenceSystem::fromEpsgId(epsg);
  return sr;
}

//! (x, y) of \a point taken by PROJ from \a from to \a to (EPSG codes or PROJ strings).
QgsPointXY ByProj(const QgsPointXY& point, const QString& from, const QString& to) {
  OGRSpatialReference source, target;
  EXPECT_EQ(source.SetFromUserInput(from.toUtf8().constData()), OGRERR_NONE);
  EXPECT_EQ(target.SetFromUserInput(to.toUtf8().constData()), OGRERR_NONE);
  // EPSG:4326 puts latitude first; this order makes x the longitude on both sides. It has to be
  // set before the transformation is created from the two systems.
  source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> t(OGRCreateCoordinateTransformation(&source, &target));
  double x = point.x(), y = point.y();
  // The null test comes first, so a transformation that could not be created fails the check and
  // is not called.
  EXPECT_TRUE(t && t->Transform(1, &x, &y));
  return QgsPointXY(x, y);
}

// Meridian 114 is that of 3-degree zone 38 (38 * 3). Without a text the frame keeps its default
// parameters, which is how the tests ask for a transform without a datum shift.
TFrameSystem Zone114(TDatum datum, const char* seven = nullptr) {
  TFrameSystem frame;
  frame.Datum = datum;
  frame.CentralMeridian = 114;
  if (seven) frame.SevenParameters = ParseSevenParameters(QString::fromUtf8(seven));
  return frame;
}

// The family follows the datum and not the projection: degrees, UTM and web Mercator on WGS 84 all
// give Wgs84. Having a family does not make a system the program's own; here that holds for the
// CGCS2000, Xian 1980 and Beijing 1954 rows only.
TEST(InputTransform, FamiliesAndOwnSystemsOfRealSystems) {
  const struct {
    int epsg;
    TDatumFamily family;
    bool own;
  } cases[] = {
      {4326, TDatumFamily::Wgs84, false},       {32645, TDatumFamily::Wgs84, false},
      {3857, TDatumFamily::Wgs84, false},       {4490, TDatumFamily::Cgcs2000, true},
      {4547, TDatumFamily::Cgcs2000, true},     {4610, TDatumFamily::Xian1980, true},
      {2383, TDatumFamily::Xian1980, true},     {4214, TDatumFamily::Beijing1954, true},
      {21480, TDatumFamily::Beijing1954, true}, {7912, TDatumFamily::Wgs84, false},  // ITRF2014
      {4230, TDatumFamily::Other, false},                                            // ED50
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.epsg);
    const TSpatialReference sr = System(c.epsg);
    ASSERT_TRUE(sr.IsValid());
    EXPECT_EQ(DatumFamilyOfSystem(sr), c.family);
    EXPECT_EQ(IsProgramSystem(sr), c.own);
  }
  // An Esri .prj names its datum without a code.
  TSpatialReference esri;
  esri.crs = QgsCoordinateReferenceSystem::fromWkt(
      QStringLiteral(R"(GEOGCS["GCS_Xian_1980",DATUM["D_Xian_1980",SPHEROID["Xian_1980",6378140.0,298.257]],)"
                     R"(PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]])"));
  ASSERT_TRUE(esri.IsValid());
  EXPECT_EQ(DatumFamilyOfSystem(esri), TDatumFamily::Xian1980);
}

// +towgs84 leads from a system to WGS 84. The two cases that start from WGS 84 therefore need the
// inverse shift, and the one from Xian 1980 the forward shift. PROJ gets the parameters inside its
// system texts, so it computes the expected point independently of TInputTransform.
TEST(InputTransform, SevenParametersAreAppliedAsPlusTowgs84InBothDirections) {
  const QString xian = QStringLiteral(
                           "+proj=tmerc +lat_0=0 +lon_0=114 +k=1 +x_0=500000 +y_0=0 +a=6378140 +rf=298.257 "
                           "+towgs84=%1 +units=m +no_defs")
                           .arg(kSeven);
  const QString beijing = QStringLiteral(
                              "+proj=tmerc +lat_0=0 +lon_0=114 +k=1 +x_0=500000 +y_0=0 +ellps=krass "
                              "+towgs84=%1 +units=m +no_defs")
                              .arg(kSeven);
  // CGCS2000 at map accuracy: the shift ends on WGS 84, whose degrees the frames take as CGCS2000 ones.
  const QString cgcs2000 = QStringLiteral(
      "+proj=tmerc +lat_0=0 +lon_0=114 +k=1 +x_0=500000 +y_0=0 +datum=WGS84 "
      "+units=m +no_defs");
  // Stands in for EPSG:4610 on PROJ's side, as the code alone would not bring these seven
  // parameters along.
  const QString xianDegrees = QStringLiteral("+proj=longlat +a=6378140 +rf=298.257 +towgs84=%1 +no_defs").arg(kSeven);
  const QgsPointXY point(114.28, 30.52);
  const struct {
    const char* name;
    int input;
    TDatum frames;
    int framesEpsg;
    QString projFrom, projTo;
  } cases[] = {
      {"WGS 84 to Xian 1980", 4326, TDatum::Xian1980, 2383, "EPSG:4326", xian},
      {"WGS 84 to Beijing 1954", 4326, TDatum::Beijing1954, 2435, "EPSG:4326", beijing},
      {"Xian 1980 to CGCS2000", 4610, TDatum::CGCS2000, 4547, xianDegrees, cgcs2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TInputTransform transform(System(c.input), Zone114(c.frames, kSeven));
    // The target follows from datum and meridian, in the form without a zone number: its easting
    // starts at 500000, as x_0 does in the PROJ strings.
    EXPECT_EQ(transform.Target()->EpsgCode(), c.framesEpsg);
    // A change of datum is told in the notice; the box test, which stays within CGCS2000, expects
    // it empty.
    EXPECT_FALSE(transform.Notice().isEmpty());
    const QgsPointXY got = transform.Point(point);
    const QgsPointXY expected = ByProj(point, c.projFrom, c.projTo);
    EXPECT_NEAR(got.x(), expected.x(), 0.001);
    EXPECT_NEAR(got.y(), expected.y(), 0.001);
    // The shift is no rounding: without it the point lands tens of metres away.
    const QgsPointXY unshifted = ByProj(point, QStringLiteral("EPSG:%1").arg(GeographicSystemCode(c.frames)),
                                        QStringLiteral("EPSG:%1").arg(c.framesEpsg));
    // The unshifted point reads the same degrees as if they were already on the frames' datum, so
    // the distance comes from the shift alone and not from the projection.
    EXPECT_GT(std::hypot(got.x() - unshifted.x(), got.y() - unshifted.y()), 10);
  }
}

// North of the equator a parallel bends towards the pole on both sides of the central meridian.
// The lowest northing of this box is thus at (114, 30.5), in the middle of its southern side,
// about 68 metres below the corners 0.4 degrees away.
TEST(InputTransform, BoxOfDegreesHoldsItsCurvedSidesAsPROJBoundsThem) {
  const QgsRectangle box(113.6, 30.5, 114.4, 31.0);  // across the meridian: the parallels curve
  const TInputTransform transform(System(4490), Zone114(TDatum::CGCS2000));
  EXPECT_TRUE(transform.Notice().isEmpty());
  const QgsRectangle got = transform.Box(box);
  OGRSpatialReference source, target;
  source.importFromEPSG(4490);
  target.importFromEPSG(4547);
  source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> t(OGRCreateCoordinateTransformation(&source, &target));
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  // The 21 asks for that many extra points on each side, so the bounds follow the curved parallels
  // and not just the corners.
  ASSERT_TRUE(t->TransformBounds(box.xMinimum(), box.yMinimum(), box.xMaximum(), box.yMaximum(), &xmin, &ymin, &xmax,
                                 &ymax, 21));
  EXPECT_NEAR(got.xMinimum(), xmin, 0.001);
  EXPECT_NEAR(got.yMinimum(), ymin, 0.001);
  EXPECT_NEAR(got.xMaximum(), xmax, 0.001);
  EXPECT_NEAR(got.yMaximum(), ymax, 0.001);
  // The corners alone miss the southern parallel where it crosses the meridian, tens of metres south.
  const double cornersSouth = std::min(transform.Point({box.xMinimum(), box.yMinimum()}).y(),
                                       transform.Point({box.xMaximum(), box.yMinimum()}).y());
  EXPECT_GT(cornersSouth - got.yMinimum(), 10);
}

TEST(InputTransform, CopyOfAClassKeepsItsFeaturesInOrderInTheFramesSystem) {
  QgsFields fields;
  fields.append(QgsField(QStringLiteral("NAME"), QVariant::String));
  std::unique_ptr<QgsVectorLayer> source(QgsMemoryProviderUtils::createMemoryLayer(
      QStringLiteral("utm"), fields, QgsWkbTypes::Polygon, QgsCoordinateReferenceSystem::fromEpsgId(32650)));
  QgsFeatureList features;
  // Out of alphabetical order on purpose: a copy sorted by name would give A,B,C and fail the last
  // check.
  for (const char* name : {"B", "A", "C"}) {
    QgsFeature f(fields);
    f.setAttribute(0, QString::fromUtf8(name));
    // The size is read before the feature is added, so the squares start at 230000, 231000 and
    // 232000. The reading loop rebuilds the same corners from k, which checks the order by
    // position as well as by name.
    const double x = 230000 + 1000 * features.size();
    f.setGeometry(QgsGeometry::fromRect(QgsRectangle(x, 3380000, x + 500, 3380500)));
    features << f;
  }
  ASSERT_TRUE(source->dataProvider()->addFeatures(features));
  const TInputTransform transform(System(32650), Zone114(TDatum::CGCS2000));
  const std::shared_ptr<QgsVectorLayer> copy = TransformedClass(*source, transform);
  EXPECT_EQ(copy->crs().authid(), QStringLiteral("EPSG:4547"));
  QStringList names;
  QgsFeatureIterator it = copy->getFeatures();
  QgsFeature f;
  int k = 0;
  while (it.nextFeature(f)) {
    names << f.attribute(QStringLiteral("NAME")).toString();
    const QgsPointXY corner(230000 + 1000 * k++, 3380000);
    // Two steps, because the degrees found on WGS 84 are then read as CGCS2000 ones without a
    // shift. That is also why this transform needs no seven parameters.
    const QgsPointXY expected = ByProj(ByProj(corner, QStringLiteral("EPSG:32650"), QStringLiteral("EPSG:4326")),
                                       QStringLiteral("EPSG:4490"), QStringLiteral("EPSG:4547"));
    // A rectangle's ring has four corners and repeats the first to close, so the copy must neither
    // add nor lose vertices.
    EXPECT_EQ(f.geometry().constGet()->nCoordinates(), 5);
    EXPECT_NEAR(f.geometry().vertexAt(0).x(), expected.x(), 0.001);
    EXPECT_NEAR(f.geometry().vertexAt(0).y(), expected.y(), 0.001);
  }
  EXPECT_EQ(names.join(','), QStringLiteral("B,A,C"));
}

TEST(InputTransform, FailuresAreNamed) {
  TFrameSystem offZone = Zone114(TDatum::CGCS2000);
  // 115 is not a multiple of 3; the nearest zone is 38, which the message offers with its meridian
  // 114.
  offZone.CentralMeridian = 115;
  TFrameSystem outside = Zone114(TDatum::CGCS2000);
  // 72 is a multiple of 3 (24 * 3), so it passes as a zone's meridian and fails later, for want of
  // a system there.
  outside.CentralMeridian = 72;
  const struct {
    const char* name;
    TSpatialReference input;
    TFrameSystem frames;
    const char* message;  // its beginning
  } cases[] = {
      {"no system", TSpatialReference(), Zone114(TDatum::CGCS2000), "没有定义坐标系统"},
      {"not a zone's meridian", System(4326), offZone, "中央经线115°不是3度带的中央经线 (第38带为114°)"},
      {"no Gauss-Krüger system", System(4326), outside, "中央经线72°没有对应的高斯-克吕格坐标系统"},
      {"Xian 1980 from WGS 84 without parameters", System(32650), Zone114(TDatum::Xian1980),
       "输入数据是WGS 84, 图廓是1980西安坐标系: 两个基准之间的转换需要七参数"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The constructor itself throws, so an unusable pair of systems is reported before any point
    // is transformed.
    const QString message = test::MessageOf([&] { TInputTransform(c.input, c.frames); });
    EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.message))) << message.toStdString();
  }
  // This pair is valid and constructs without parameters. The failure comes from the point, whose
  // latitude of 95 lies beyond the pole, and the message gives its coordinates with six decimals.
  const TInputTransform transform(System(4326), Zone114(TDatum::CGCS2000));
  EXPECT_TRUE(test::MessageOf([&] {
                transform.Point({114.2, 95});
              }).startsWith(QStringLiteral("坐标转换失败: 点(114.200000, 95.000000)")));
}

}  // namespace
}  // namespace tessaro
