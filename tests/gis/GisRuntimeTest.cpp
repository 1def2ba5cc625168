#include "gis/utGISRuntime.h"

#include <QFont>
#include <gtest/gtest.h>
#include <qgsapplication.h>
#include <qgscoordinatereferencesystem.h>
#include <qgsproviderregistry.h>

namespace tessaro {
namespace {

TEST(GisRuntime, OpensProjectedSystemByEpsgCode) {
  ASSERT_TRUE(TGisRuntime::IsRunning());
  const QgsCoordinateReferenceSystem crs = QgsCoordinateReferenceSystem::fromEpsgId(2383);
  ASSERT_TRUE(crs.isValid());
  EXPECT_EQ(crs.authid(), QStringLiteral("EPSG:2383"));
  EXPECT_TRUE(crs.description().contains(QStringLiteral("Xian 1980")));
  EXPECT_FALSE(crs.isGeographic());
}

TEST(GisRuntime, RegistersTheVectorProviders) {
  const QStringList providers = QgsProviderRegistry::instance()->providerList();
  EXPECT_TRUE(providers.contains(QStringLiteral("ogr")));
  EXPECT_TRUE(providers.contains(QStringLiteral("memory")));
}

TEST(GisRuntime, SubstitutesTheSettingsFonts) {
  EXPECT_FALSE(QFont::substitute(QStringLiteral("宋体")).isEmpty());
  EXPECT_NE(QFont::substitute(QStringLiteral("宋体")), QStringLiteral("宋体"));
  EXPECT_NE(QFont::substitute(QStringLiteral("MS Sans Serif")), QStringLiteral("MS Sans Serif"));
}

}  // namespace
}  // namespace tessaro
