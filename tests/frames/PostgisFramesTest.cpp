// tessaro-cli frames --out PG:…: the series layout in a throwaway PostgreSQL/PostGIS server, read back
// with GDAL beside a GeoPackage run of the same sheets; the constraint on a sheet written twice; the
// password never shown; an unreachable server named.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <map>

#include "CliFixtures.h"
#include "PostgisFixtures.h"
#include "common/utError.h"
#include "gis/utGeodatabase.h"
#include "gis/utPostgisConnection.h"
#include "support/ReferenceImage.h"
#include "support/TestFiles.h"
#include "support/TestPostgres.h"

namespace tessaro {
namespace {

using test::RowsPerDataset;
using test::TCliRun;
using test::TestPostgres;

TCliRun Frames(const QStringList& args) {
  return test::RunCli(QStringList{"frames", "--json"} + args, 180000);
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

TEST_F(PostgisFramesTest, AWrongPasswordAndAnUnreachableServerAreNamedAndNoPasswordIsShown) {
  const QString secret = QStringLiteral("Geheim_7731"), wrong = QStringLiteral("Falsch_4417");
  ASSERT_TRUE(server().AddPasswordRole(QStringLiteral("mapper"), secret));
  const QString own = server().Connection(QStringLiteral("logins")).replace("user=postgres", "user=mapper");
  const struct {
    const char* what;
    QString out;
    int status;
    QString reason;  //!< of the server, after the sentence's colon
  } cases[] = {
      {"right password", own + " password=" + secret, 0, QString()},
      {"wrong password", own + " password=" + wrong, 1, QStringLiteral("password authentication failed")},
      {"unreachable", "PG:dbname=none host=" + folder.path() + " port=1 user=nobody password=" + secret, 1,
       QStringLiteral("No such file or directory")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TCliRun run = Frames({"--mode", "number", "--sheet", "E45G094065", "--out", c.out});
    EXPECT_EQ(run.status, c.status) << run.errors.toStdString();
    const QString shown = QString::fromUtf8(QJsonDocument(run.json).toJson()) + run.errors;
    for (const QString& password : {secret, wrong}) EXPECT_FALSE(shown.contains(password)) << shown.toStdString();
    if (c.reason.isEmpty()) continue;
    const QString error = run.json.value("error").toString();
    EXPECT_TRUE(error.startsWith(QStringLiteral("无法连接数据库"))) << error.toStdString();
    EXPECT_TRUE(error.section(QStringLiteral("："), 1).contains(c.reason)) << error.toStdString();
  }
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
  const QString twenty = folder.file("twenty.shp");
  const TCliRun made = test::RunCli({"sheet", "index", "--scale", "10000", "--bbox", "88.0", "16.0", "88.3125",
                                     "16.1666", "--plane", "--out", twenty});
  ASSERT_EQ(made.status, 0) << made.errors.toStdString();
  const auto writer = [&](const QString& out) {
    return QStringList{"frames",          "--json",
                       "--mode",          "sheets",
                       "--input",         twenty,
                       "--name-template", "[NAME]",
                       "--set",           "SheetNameField=NAME",
                       "--out",           out};
  };
  // The rows of each sheet written whole, against which every round is read; the kills fall within
  // the time of a whole run.
  const QString whole = server().Connection(QStringLiteral("whole"));
  QElapsedTimer clock;
  clock.start();
  const TCliRun complete = test::RunCli(writer(whole));
  const int runMs = int(clock.elapsed());
  ASSERT_EQ(complete.status, 0) << complete.errors.toStdString();
  const auto wholeRows = RowsPerDataset(GdalPostgisConnection(whole));
  ASSERT_EQ(wholeRows.size(), 60u);  // twenty sheets, three tables
  QRandomGenerator random(20261221);
  int cutShort = 0;  // rounds killed after one sheet and before the last
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    // A schema per writer: a sheet already written would stop the next writer at once.
    const QString schema = QStringLiteral("killed%1").arg(round);
    const QString pg = server().Connection(schema);
    QProcess process;
    process.start(QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-cli"), writer(pg));
    ASSERT_TRUE(process.waitForStarted());
    QThread::msleep(random.bounded(runMs / 3, runMs + 1));  // the start takes about the first third
    process.kill();
    process.waitForFinished();
    // Every row belongs to a registered dataset, and every registered dataset has all its rows.
    QString registered;
    server().Sql(QStringLiteral("SELECT string_agg(name, ',') FROM %1.tessaro_datasets").arg(schema), &registered);
    const QStringList names = registered.split(',', Qt::SkipEmptyParts);
    if (!names.isEmpty() && names.size() < 20) ++cutShort;
    std::map<QString, long long> expected;
    for (const QString& name : names)
      for (const char* kind : {" lines", " polygons", " texts"}) {
        const auto rows = wholeRows.find(name + QLatin1String(kind));
        if (rows != wholeRows.end()) expected.insert(*rows);
      }
    EXPECT_EQ(RowsPerDataset(GdalPostgisConnection(pg)), expected) << registered.toStdString();
  }
  EXPECT_GE(cutShort, 1) << "no kill came while the sheets were written";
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
