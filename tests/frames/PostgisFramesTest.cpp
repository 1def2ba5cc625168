// tessaro-cli frames --out PG:…: the series layout in a throwaway PostgreSQL/PostGIS server, read back
// with GDAL beside a GeoPackage run of the same sheets; the constraint on a sheet written twice; the
// password never shown; an unreachable server named.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <map>

#include "CliFixtures.h"
#include "common/utError.h"
#include "gis/utGeodatabase.h"
#include "gis/utPostgisConnection.h"
#include "support/ReferenceImage.h"
#include "support/TestFiles.h"
#include "support/TestPostgres.h"

namespace tessaro {
namespace {

using test::TCliRun;
using test::TestPostgres;

TCliRun Frames(const QStringList& args) {
  return test::RunCli(QStringList{"frames", "--json"} + args, 180000);
}

//! Rows per dataset and table kind ("yB lines" → n) of the series tables of \a source, read with GDAL.
std::map<QString, long long> RowsPerDataset(const QString& source) {
  std::map<QString, long long> rows;
  GDALDataset* ds = GDALDataset::FromHandle(
      GDALOpenEx(source.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (!ds) return {{QStringLiteral("(cannot open)"), 0}};
  QStringList tables;
  for (int i = 0; i < ds->GetLayerCount(); ++i) tables << QString::fromUtf8(ds->GetLayer(i)->GetName());
  for (const QString& table : tables) {
    const QString kind = table.section(QLatin1Char('_'), 0, 0);
    if (!QStringList({"lines", "polygons", "texts"}).contains(kind)) continue;
    OGRLayer* result =
        ds->ExecuteSQL(QStringLiteral("SELECT \"DatasetName\", COUNT(*) FROM %1 GROUP BY \"DatasetName\"")
                           .arg(table)
                           .toUtf8()
                           .constData(),
                       nullptr, nullptr);
    if (!result) continue;
    for (std::unique_ptr<OGRFeature> f{result->GetNextFeature()}; f; f.reset(result->GetNextFeature()))
      rows[QString::fromUtf8(f->GetFieldAsString(0)) + QLatin1Char(' ') + kind] += f->GetFieldAsInteger64(1);
    ds->ReleaseResultSet(result);
  }
  GDALClose(ds);
  return rows;
}

class PostgisFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TESSARO_REQUIRE_POSTGRES(server());
    index = folder.file("index.shp");
    const TCliRun made = test::RunCli({"sheet", "index", "--scale", "10000", "--bbox", "88.0", "16.0", "88.125",
                                       "16.0833", "--plane", "--out", index});
    ASSERT_EQ(made.status, 0) << made.errors.toStdString();
  }
  static TestPostgres& server() { return TestPostgres::Shared(); }
  QStringList Sheets(const QString& out) const {
    return {"--mode", "sheets", "--input", index, "--name-template", "[NAME]", "--set", "SheetNameField=NAME",
            "--out",  out};
  }
  test::TempFolder folder;
  QString index;
};

TEST_F(PostgisFramesTest, TheSeriesInTheDatabaseHoldsWhatAGeoPackageRunHolds) {
  const QString gpkg = folder.file("same.gpkg");
  const TCliRun local = Frames(Sheets(gpkg) << "--layout"
                                            << "series");
  ASSERT_EQ(local.status, 0) << local.errors.toStdString();
  const QString pg = server().Connection(QStringLiteral("sheets"));
  const TCliRun run = Frames(Sheets(pg));
  ASSERT_EQ(run.status, 0) << run.errors.toStdString() << QJsonDocument(run.json).toJson().toStdString();
  EXPECT_EQ(run.json.value("datasets").toArray().size(), local.json.value("datasets").toArray().size());
  const auto expected = RowsPerDataset(gpkg);
  ASSERT_GE(expected.size(), 3u);
  EXPECT_EQ(RowsPerDataset(GdalPostgisConnection(pg)), expected);

  // PostGIS geometry columns with a spatial index, the indexed and unique dataset name.
  QString out;
  ASSERT_TRUE(
      server().Sql(QStringLiteral("SELECT type FROM geometry_columns WHERE f_table_schema='sheets' ORDER BY 1"), &out));
  EXPECT_EQ(out, QStringLiteral("MULTILINESTRING\nMULTIPOLYGON\nPOINT"));
  ASSERT_TRUE(server().Sql(QStringLiteral("SELECT count(*) FROM pg_indexes WHERE schemaname='sheets' AND "
                                          "(indexdef LIKE '%gist%' OR indexdef LIKE '%\"DatasetName\"%')"),
                           &out));
  EXPECT_EQ(out, QStringLiteral("6"));
  ASSERT_TRUE(server().Sql(
      QStringLiteral("SELECT contype FROM pg_constraint WHERE conname='tessaro_datasets_name_unique'"), &out));
  EXPECT_EQ(out, QStringLiteral("u"));
}

TEST_F(PostgisFramesTest, ASheetWrittenAlreadyIsRefusedByNameAndThePasswordIsNeverShown) {
  const QString secret = QStringLiteral("Geheim_7731");
  const QString pg = server().Connection(QStringLiteral("twice")) + QStringLiteral(" password=") + secret;
  const QStringList sheet{"--mode", "number", "--sheet", "E45G094065", "--out", pg};
  const TCliRun first = Frames(sheet);
  ASSERT_EQ(first.status, 0) << first.errors.toStdString();
  const TCliRun second = Frames(sheet);
  EXPECT_NE(second.status, 0);
  const QString error = second.json.value("error").toString() + second.errors + QJsonDocument(second.json).toJson();
  EXPECT_TRUE(error.contains(QStringLiteral("yE45G094065"))) << error.toStdString();
  QString rows;
  ASSERT_TRUE(server().Sql(QStringLiteral("SELECT count(*) FROM twice.tessaro_datasets"), &rows));
  EXPECT_EQ(rows, QStringLiteral("1"));
  for (const TCliRun* run : {&first, &second}) {
    const QString shown = QString::fromUtf8(QJsonDocument(run->json).toJson()) + run->errors;
    EXPECT_FALSE(shown.contains(secret)) << shown.toStdString();
  }
}

TEST_F(PostgisFramesTest, AnUnreachableServerIsNamedInOneSentence) {
  const TCliRun run = Frames({"--mode", "number", "--sheet", "E45G094065", "--out",
                              "PG:dbname=none host=" + folder.path() + " port=1 user=nobody password=Geheim_7731"});
  EXPECT_EQ(run.status, 1);
  const QString shown = QString::fromUtf8(QJsonDocument(run.json).toJson()) + run.errors;
  EXPECT_TRUE(shown.contains(QStringLiteral("无法连接数据库"))) << shown.toStdString();
  EXPECT_FALSE(shown.contains(QStringLiteral("Geheim_7731"))) << shown.toStdString();
}

TEST_F(PostgisFramesTest, PagesRenderedFromTheDatabaseEqualThoseOfAGeoPackage) {
  const QString gpkg = folder.file("same.gpkg");
  const QString pg = server().Connection(QStringLiteral("pages"));
  for (const QString& out : {gpkg, pg}) {
    const TCliRun made = Frames({"--mode", "number", "--sheet", "E45G095066", "--layout", "series", "--out", out});
    ASSERT_EQ(made.status, 0) << made.errors.toStdString();
  }
  QImage pages[2];
  QJsonObject sizes[2];
  int i = 0;
  for (const QString& gdb : {gpkg, pg}) {
    const QString png = folder.file(QStringLiteral("page%1.png").arg(i));
    TCliRun run = test::RunCli({"render", "--gdb", gdb, "--base", "E45G095066", "--out", png});
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    pages[i] = QImage(png).convertToFormat(QImage::Format_RGB32);
    run = test::RunCli(
        {"render", "--json", "--gdb", gdb, "--all", "--out", folder.file(QStringLiteral("all%1.pdf").arg(i))});
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    sizes[i++] = run.json.value("pages").toArray().at(0).toObject();
  }
  ASSERT_FALSE(pages[0].isNull());
  ASSERT_EQ(pages[0].size(), pages[1].size());
  EXPECT_EQ(test::DifferingPixels(pages[0], pages[1], 48), 0);
  EXPECT_EQ(sizes[1].value("base").toString(), "E45G095066");
  EXPECT_NEAR(sizes[1].value("width_mm").toDouble(), sizes[0].value("width_mm").toDouble(), 0.01);
  EXPECT_NEAR(sizes[1].value("height_mm").toDouble(), sizes[0].value("height_mm").toDouble(), 0.01);
}

TEST_F(PostgisFramesTest, OfTwoWritersOfOneSheetTheSecondIsToldAndLeavesNothing) {
  const QString pg = server().Connection(QStringLiteral("writers"));
  const SpatialReference sr = MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(4490));
  const Workspace first = CreateWorkspace(pg, TOutputLayout::Series);
  const Workspace second = OpenWorkspace(pg);  // opened before the first wrote the sheet
  ASSERT_TRUE(CreateFeatureDataset(first, "yA1", sr));
  // Not committed yet: another reader does not see it.
  QString rows;
  ASSERT_TRUE(server().Sql(QStringLiteral("SELECT count(*) FROM writers.tessaro_datasets"), &rows));
  EXPECT_EQ(rows, QStringLiteral("0"));
  ASSERT_TRUE(first->EndDataset());
  try {
    CreateFeatureDataset(second, "yA1", sr);
    ADD_FAILURE() << "the second writer was not told";
  } catch (const TessaroError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("yA1"))) << e.message().toStdString();
  }
  ASSERT_TRUE(CreateFeatureDataset(second, "yB1", sr));
  second->DiscardDataset();
  ASSERT_TRUE(server().Sql(QStringLiteral("SELECT string_agg(name, ',') FROM writers.tessaro_datasets"), &rows));
  EXPECT_EQ(rows, QStringLiteral("yA1"));
}

TEST_F(PostgisFramesTest, AWriterKilledAtAnyMomentLeavesOnlyWholeSheets) {
  QRandomGenerator random(20261221);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    // A schema per writer: a sheet already written would stop the next writer at once.
    const QString schema = QStringLiteral("killed%1").arg(round);
    const QString pg = server().Connection(schema);
    QProcess writer;
    writer.start(QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-cli"), QStringList{"frames", "--json"} + Sheets(pg));
    ASSERT_TRUE(writer.waitForStarted());
    QThread::msleep(random.bounded(100, 1200));
    writer.kill();
    writer.waitForFinished();
    QString tables, count;
    ASSERT_TRUE(server().Sql(QStringLiteral("SELECT string_agg(table_name, ',') FROM information_schema.tables WHERE "
                                            "table_schema='%1' AND table_name ~ '^(lines|polygons|texts)_'")
                                 .arg(schema),
                             &tables));
    // Every row belongs to a registered dataset, and every registered dataset has its lines.
    for (const QString& table : tables.split(',', Qt::SkipEmptyParts)) {
      ASSERT_TRUE(server().Sql(QStringLiteral("SELECT count(*) FROM %1.%2 t WHERE NOT EXISTS (SELECT 1 FROM "
                                              "%1.tessaro_datasets d WHERE d.name = t.\"DatasetName\")")
                                   .arg(schema, table),
                               &count));
      EXPECT_EQ(count, QStringLiteral("0")) << table.toStdString();
      if (!table.startsWith(QLatin1String("lines"))) continue;
      ASSERT_TRUE(server().Sql(QStringLiteral("SELECT count(*) FROM %1.tessaro_datasets d WHERE NOT EXISTS "
                                              "(SELECT 1 FROM %1.%2 t WHERE t.\"DatasetName\" = d.name)")
                                   .arg(schema, table),
                               &count));
      EXPECT_EQ(count, QStringLiteral("0")) << table.toStdString();
    }
  }
}

TEST(PostgisConnection, PasswordsAreMaskedInEveryForm) {
  const struct {
    QString text, masked;
  } cases[] = {
      {"PG:dbname=a password=abc host=h", "PG:dbname=a password=*** host=h"},
      {"PG:dbname=a password='a b\\'c' host=h", "PG:dbname=a password=*** host=h"},
      {"PG:dbname=a PASSWORD = x1", "PG:dbname=a PASSWORD = ***"},
      {"postgresql://me:s3cret@host:5432/db", "postgresql://me:***@host:5432/db"},
      {"PG:dbname=a host=h", "PG:dbname=a host=h"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskPassword(c.text), c.masked) << c.text.toStdString();
  EXPECT_EQ(GdalPostgisConnection("PG:dbname=a schema=s1"), QStringLiteral("PG:dbname=a schemas=s1"));
  EXPECT_TRUE(IsPostgresConnection("pg:dbname=a"));
  EXPECT_FALSE(IsPostgresConnection("/tmp/PG:a.gpkg"));
}

}  // namespace
}  // namespace tessaro
