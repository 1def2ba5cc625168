#include <cpl_error.h>
#include <gtest/gtest.h>
#include <qgsapplication.h>
#include <qgscoordinatereferencesystem.h>
#include <qgsproviderregistry.h>

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <functional>

#include "common/utError.h"
#include "gis/utGISRuntime.h"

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

TEST(GisRuntime, SongSubstituteWritesAngleMarksNoWiderThanDigits) {
  QFont song(QStringLiteral("宋体"));
  song.setPixelSize(100);
  EXPECT_EQ(QFontInfo(song).family(), SongSubstituteFamily());
  EXPECT_EQ(SongSubstituteFamily(), QStringLiteral("Noto Serif CJK SC")) << "scripts/setup installs fonts-noto-cjk";
  const QFontMetricsF metrics(song);
  const double digit = metrics.horizontalAdvance(QLatin1Char('0'));
  for (const QChar mark : {QChar(0x00B0), QChar(0x2032), QChar(0x2033)})
    EXPECT_LE(metrics.horizontalAdvance(mark), digit) << QString(mark).toStdString();
  // A corner label is about half an em per character, as its placement assumes.
  EXPECT_LT(metrics.horizontalAdvance(QStringLiteral("118°45′00″")), 10 * 0.5 * 100);
}

QString RaisedMessage(const std::function<void()>& raise) {
  try {
    raise();
  } catch (const TessaroError& e) {
    return e.message();
  }
  return QStringLiteral("(nothing raised)");
}

TEST(GisRuntime, RuntimeErrorsCarryTheLibraryText) {
  ResetRuntimeError();
  EXPECT_EQ(RaisedMessage([] { RaiseRuntimeError(QStringLiteral("打开失败")); }), QStringLiteral("打开失败"));

  CPLPushErrorHandler(CPLQuietErrorHandler);
  CPLError(CE_Failure, CPLE_OpenFailed, "x.shp: No such file or directory");
  CPLPopErrorHandler();
  EXPECT_EQ(RaisedMessage([] { RaiseRuntimeError(QStringLiteral("打开失败")); }),
            QStringLiteral("打开失败: x.shp: No such file or directory"));
  EXPECT_EQ(RaisedMessage([] { RaiseRuntimeError(QStringLiteral("合并失败"), QStringLiteral("GEOS: bad ring")); }),
            QStringLiteral("合并失败: GEOS: bad ring"));
  // Without a text of its own the QGIS form falls back to the GDAL text.
  EXPECT_EQ(RaisedMessage([] { RaiseRuntimeError(QStringLiteral("打开失败"), QString()); }),
            QStringLiteral("打开失败: x.shp: No such file or directory"));
  ResetRuntimeError();
  EXPECT_TRUE(LastRuntimeErrorText().isEmpty());
}

TEST(GisRuntime, QuietErrorsLeaveNoStaleText) {
  {
    TQuietRuntimeErrors quiet;
    CPLError(CE_Failure, CPLE_AppDefined, "expected failure");
    EXPECT_EQ(LastRuntimeErrorText(), QStringLiteral("expected failure"));
  }
  EXPECT_TRUE(LastRuntimeErrorText().isEmpty());
}

}  // namespace
}  // namespace tessaro
