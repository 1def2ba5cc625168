#include <cpl_error.h>
#include <gtest/gtest.h>
#include <qgsapplication.h>
#include <qgscoordinatereferencesystem.h>
#include <qgsproject.h>
#include <qgsproviderregistry.h>
#include <qgsreadwritecontext.h>
#include <qgsstyle.h>
#include <qgstextformat.h>
#include <qgsvectorlayer.h>

#include <QDomDocument>
#include <QFileInfo>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QSettings>
#include <functional>

#include "common/utError.h"
#include "gis/utGISRuntime.h"
#include "support/TestFiles.h"
#include "support/TestGisStart.h"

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
  for (const char* key : {"ogr", "gdal", "memory"}) EXPECT_TRUE(providers.contains(QLatin1String(key))) << key;
}

// The providers of the plugin files (databases, web services) and the authentication database are the
// full start's only.
TEST(GisRuntime, StartsPluginsAndAuthenticationOnTheFullStartOnly) {
  const bool batch = test::TestGisStart() == TGisStart::Batch;
  const QStringList providers = QgsProviderRegistry::instance()->providerList();
  for (const char* key : {"postgres", "spatialite", "wms", "delimitedtext"})
    EXPECT_EQ(providers.contains(QLatin1String(key)), !batch) << key;
  EXPECT_EQ(QFileInfo::exists(QgsApplication::qgisAuthDatabaseFilePath()), !batch);
}

// A worker drawing a project of local layers only starts without logins, network and provider plugins.
TEST(GisRuntime, OnlyLayersOfLocalFilesAndMemoryAreLocal) {
  struct Case {
    const char* provider;
    const char* source;
    bool local;
  } const cases[] = {
      {"ogr", "/data/land.gpkg|layername=parcels", true},
      {"gdal", "/data/relief.tif", true},
      {"memory", "Polygon?crs=EPSG:2385", true},
      {"ogr", "/vsicurl/https://example.org/land.gpkg", false},
      {"ogr", "/vsizip//vsis3/bucket/land.zip", false},
      {"gdal", "WMS:https://example.org/wms", false},
      {"ogr", "PG:dbname=gis", false},
      {"ogr", "/data/land.gpkg authcfg=abc1234", false},
      {"postgres", "dbname='gis' table=\"public\".\"land\"", false},
      {"delimitedtext", "file:///data/land.csv?type=csv", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsLocalLayerSource(QString::fromLatin1(c.provider), QString::fromLatin1(c.source)), c.local)
        << c.provider << " " << c.source;

  QgsProject project;
  project.addMapLayer(
      new QgsVectorLayer(QStringLiteral("Point?crs=EPSG:2385"), QStringLiteral("a"), QStringLiteral("memory")));
  EXPECT_TRUE(HasOnlyLocalLayers(project));
  test::TempFolder folder;
  const QString csv = QStringLiteral("file://%1?type=csv").arg(folder.file(QStringLiteral("missing.csv")));
  project.addMapLayer(new QgsVectorLayer(csv, QStringLiteral("b"), QStringLiteral("delimitedtext")), false);
  EXPECT_FALSE(HasOnlyLocalLayers(project));  // a layer outside the layer tree counts as well
}

QString XmlOf(const QgsTextFormat& format) {
  QDomDocument document;
  document.appendChild(format.writeXml(document, QgsReadWriteContext()));
  return document.toString();
}

// Labels and texts that set no format of their own start from the style's default text format: the batch
// start's style, which leaves out the symbols, must give the one QGIS ships.
TEST(GisRuntime, DefaultStyleGivesTheShippedTextFormat) {
  QgsStyle shipped;
  ASSERT_TRUE(shipped.createMemoryDatabase());
  ASSERT_TRUE(shipped.importXml(QgsApplication::defaultStylePath()));
  ASSERT_TRUE(shipped.defaultTextFormat().isValid());
  EXPECT_EQ(XmlOf(QgsStyle::defaultStyle()->defaultTextFormat()), XmlOf(shipped.defaultTextFormat()));
  EXPECT_EQ(QgsStyle::defaultStyle()->colorRampCount(), shipped.colorRampCount());
  if (test::TestGisStart() == TGisStart::Batch) {
    EXPECT_EQ(QgsStyle::defaultStyle()->symbolCount(), 0);
  }
}

// Processes of the batch tool start together (render workers): QGIS's settings writes at every start
// would make them wait on each other's lock of one settings file. The batch start keeps no settings.
TEST(GisRuntime, TheBatchStartWritesNoSettingsFile) {
  if (test::TestGisStart() != TGisStart::Batch) GTEST_SKIP() << "the full start keeps QGIS's settings";
  QSettings settings;
  settings.setValue(QStringLiteral("tessaro/probe"), 1);
  settings.sync();
  EXPECT_EQ(settings.status(), QSettings::AccessError);
  EXPECT_FALSE(QFileInfo::exists(settings.fileName())) << settings.fileName().toStdString();
  EXPECT_FALSE(QFileInfo::exists(settings.fileName() + QStringLiteral(".lock")));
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
