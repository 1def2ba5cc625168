/*
 * Checks which EPSG code a shapefile's system gets from its .prj text alone. The tests write
 * one-point shapefiles into a temporary folder, open them with OpenShapefileClass and ask
 * DatasetSpatialReference for the system. The texts come from GaussKrugerPrj, which fills a
 * template around a geographic system, or from GdalEsriPrj, where GDAL writes them. The outcomes
 * kept apart are a known code, a valid system with code 0, and null where there is no class or no
 * text.
 */
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include "GisPubFixtures.h"
#include "gis/utCoordSys.h"
#include "gis/utGISPub.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

QString GdalEsriPrj(int epsg) {
  OGRSpatialReference srs;
  EXPECT_EQ(srs.importFromEPSG(epsg), OGRERR_NONE);
  srs.morphToESRI();
  char* wkt = nullptr;
  srs.exportToWkt(&wkt);
  // fromUtf8 copies the text, so the buffer that exportToWkt allocated can be freed right after.
  const QString text = QString::fromUtf8(wkt);
  CPLFree(wkt);
  return text;
}

const char* const kXianGcs =
    R"(GEOGCS["GCS_Xian_1980",DATUM["D_Xian_1980",SPHEROID["Xian_1980",6378140.0,298.257]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]])";
const char* const kBeijingGcs =
    R"(GEOGCS["GCS_Beijing_1954",DATUM["D_Beijing_1954",SPHEROID["Krasovsky_1940",6378245.0,298.3]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]])";

const char* const kCgcs2000Gcs =
    R"(GEOGCS["GCS_China_Geodetic_Coordinate_System_2000",DATUM["D_China_2000",SPHEROID["CGCS2000",6378137.0,298.257222101]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]])";

QString GaussKrugerPrj(const char* name, const char* gcs, double falseEasting, double centralMeridian,
                       const char* projection = "Gauss_Kruger") {
  // The three strings fill %1 to %3 in one pass; each later arg fills the lowest marker left, so
  // the easting must come before the meridian. Format 'f' writes 37500000.0 and not an exponent.
  return QStringLiteral(
             R"(PROJCS["%1",%2,PROJECTION["%3"],PARAMETER["False_Easting",%4],PARAMETER["False_Northing",0.0],)"
             R"(PARAMETER["Central_Meridian",%5],PARAMETER["Scale_Factor",1.0],PARAMETER["Latitude_Of_Origin",0.0],)"
             R"(UNIT["Meter",1.0]])")
      .arg(QString::fromLatin1(name), QString::fromLatin1(gcs), QString::fromLatin1(projection))
      .arg(falseEasting, 0, 'f', 1)
      .arg(centralMeridian, 0, 'f', 1);
}

// .prj texts as desktop GIS programs and GDAL write them: without an EPSG code.
TEST(GisPubSpatialReference, IdentifiesEsriPrjFilesAsTheirEpsgSystem) {
  test::TempFolder folder;
  struct Case {
    const char* name;
    QString prj;
    int epsg;
  };
  // A zone number stands in front of the easting: zone 37 gives 37500000 on meridian 37 * 3 = 111,
  // and 6-degree zone 20 gives 20500000 on 20 * 6 - 3 = 117. The CM forms keep 500000 and have
  // codes of their own. Meridian 117 also belongs to 3-degree zone 39, so with 500000 only the
  // system's name tells the two widths apart.
  const Case cases[] = {
      {"Xian CM 111E", GaussKrugerPrj("Xian_1980_3_Degree_GK_CM_111E", kXianGcs, 500000, 111), 2382},
      {"Xian zone 37", GaussKrugerPrj("Xian_1980_3_Degree_GK_Zone_37", kXianGcs, 37500000, 111), 2361},
      {"Beijing CM 117E", GaussKrugerPrj("Beijing_1954_3_Degree_GK_CM_117E", kBeijingGcs, 500000, 117), 2436},
      {"Beijing 6-degree zone 20", GaussKrugerPrj("Beijing_1954_GK_Zone_20", kBeijingGcs, 20500000, 117), 21420},
      {"Xian geographic", QString::fromLatin1(kXianGcs), 4610},
      {"Beijing geographic", QString::fromLatin1(kBeijingGcs), 4214},
      {"GDAL's text of 2382", GdalEsriPrj(2382), 2382},
      {"GDAL's text of 21480, deprecated for 21460", GdalEsriPrj(21480), 21460},
      {"GDAL's text of 4610", GdalEsriPrj(4610), 4610},
      {"CGCS2000 CM 114E", GaussKrugerPrj("CGCS2000_3_Degree_GK_CM_114E", kCgcs2000Gcs, 500000, 114), 4547},
      {"CGCS2000 zone 38", GaussKrugerPrj("CGCS2000_3_Degree_GK_Zone_38", kCgcs2000Gcs, 38500000, 114), 4526},
      {"CGCS2000 6-degree zone 20", GaussKrugerPrj("CGCS2000_GK_Zone_20", kCgcs2000Gcs, 20500000, 117), 4498},
      {"CGCS2000 6-degree CM 117E", GaussKrugerPrj("CGCS2000_GK_CM_117E", kCgcs2000Gcs, 500000, 117), 4509},
      {"CGCS2000 geographic", QString::fromLatin1(kCgcs2000Gcs), 4490},
      {"GDAL's text of 4547", GdalEsriPrj(4547), 4547},
  };
  int n = 0;
  for (const Case& c : cases) {
    const QString path = test::WriteShapefile(folder.path(), QStringLiteral("s%1").arg(n++), wkbPoint, {},
                                              {{"POINT (500000 3000000)", {}}}, c.prj);
    const FeatureClass fc = OpenShapefileClass(path);
    // Stops the whole test, later cases included, because the pointer is used below.
    ASSERT_NE(fc, nullptr) << c.name;
    const SpatialReference sr = DatasetSpatialReference(fc);
    ASSERT_NE(sr, nullptr) << c.name;
    EXPECT_EQ(sr->EpsgCode(), c.epsg) << c.name;
    EXPECT_TRUE(ClassifySpatialReference(*sr).recognised) << c.name;
    EXPECT_FALSE(sr->hasDomain) << c.name;
  }
}

TEST(GisPubSpatialReference, NothingAndUnknownSystems) {
  test::TempFolder folder;
  EXPECT_EQ(DatasetSpatialReference(FeatureClass()), nullptr);

  const FeatureClass bare = OpenShapefileClass(
      test::WriteShapefile(folder.path(), QStringLiteral("bare"), wkbPoint, {}, {{"POINT (1 1)", {}}}));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(DatasetSpatialReference(bare), nullptr);

  // A Gauss-Krüger system on an odd meridian has no EPSG code, and none is made up for it.
  const FeatureClass custom = OpenShapefileClass(
      test::WriteShapefile(folder.path(), QStringLiteral("custom"), wkbPoint, {}, {{"POINT (1 1)", {}}},
                           GaussKrugerPrj("Local_GK_111_5E", kXianGcs, 500000, 111.5)));
  ASSERT_NE(custom, nullptr);
  const SpatialReference sr = DatasetSpatialReference(custom);
  // Null would mean no system at all; code 0 marks a usable system without a code.
  ASSERT_NE(sr, nullptr);
  EXPECT_TRUE(sr->IsValid());
  EXPECT_EQ(sr->EpsgCode(), 0);
}

}  // namespace
}  // namespace tessaro
