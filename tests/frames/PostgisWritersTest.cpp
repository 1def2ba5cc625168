// Many writers of one PostgreSQL series at once: separate runs of disjoint and of overlapping parts of
// 1,000 plane sheets of 1:10000, the workers of frames --jobs, a run stopped by SIGTERM and a wrong
// password before any worker starts; each read back against a GeoPackage run of the same sheets.
#include <gtest/gtest.h>
#include <signal.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <map>

#include "CliFixtures.h"
#include "PostgisFixtures.h"
#include "gis/utPostgisConnection.h"
#include "support/TestFiles.h"
#include "support/TestPostgres.h"

namespace tessaro {
namespace {

using test::RowsPerDataset;
using test::TCliRun;
using test::TestPostgres;

// The index box gives this count: 2.5° of longitude holds 40 sheets of 3'45", and 1.04° of
// latitude reaches into the 25th row of 2'30", so 40 × 25 = 1000. A change to the box or scale
// must change this number too.
constexpr int kSheets = 1000;

//! The dataset names a run reports: written ("datasets") or, when it failed, completed.
QSet<QString> ReportedDatasets(const TCliRun& run) {
  // An absent key reads as an empty array, so both loops can run on a successful and on a failed
  // run alike.
  QSet<QString> names;
  for (const QJsonValue& d : run.json.value("datasets").toArray())
    names.insert(d.toObject().value("dataset").toString());
  for (const QJsonValue& d : run.json.value("completed").toArray()) names.insert(d.toString());
  return names;
}

//! \a names sorted in one line, for a readable comparison.
std::string Sorted(const QSet<QString>& names) {
  // QSet has no fixed order, so two equal sets could print differently without the sort.
  QStringList list(names.begin(), names.end());
  list.sort();
  return list.join(QLatin1Char(' ')).toStdString();
}

// The expected data is static and only read by the tests. Each test writes to a schema of its own,
// named in Connection(), so what one test leaves behind can't change the counts of another.
class PostgisWritersTest : public ::testing::Test {
 protected:
  // The index and its GeoPackage run are made once: every test reads against them.
  static void SetUpTestSuite() {
    // The early returns leave order empty instead of failing here; SetUp() then reports it for
    // each test.
    if (!server().Started()) return;
    folder = new test::TempFolder;
    index = folder->file("index.shp");
    TCliRun made = test::RunCli(
        {"sheet", "index", "--scale", "10000", "--bbox", "88.5", "16.0", "91.0", "17.04", "--plane", "--out", index});
    if (made.status != 0) return;
    const QString gpkg = folder->file("all.gpkg");
    made = test::RunCli(QStringList{"frames", "--json"} + Sheets(gpkg, "$id >= 0") << "--layout"
                                                                                   << "series",
                        180000);
    if (made.status != 0) return;
    // Tests take slices of this list by position, so it must follow $id: entry 200 has to be the
    // sheet that "$id >= 200" selects first.
    for (const QJsonValue& d : made.json.value("datasets").toArray())
      order.push_back(d.toObject().value("dataset").toString());
    whole = RowsPerDataset(gpkg);
  }
  static void TearDownTestSuite() {
    // folder is still null when the server never started, and deleting null does nothing.
    delete folder;
    folder = nullptr;
  }
  void SetUp() override {
    // The server is checked first, because without one order is empty and the size check would
    // blame the GeoPackage run.
    TESSARO_REQUIRE_POSTGRES(server());
    ASSERT_EQ(int(order.size()), kSheets) << "the GeoPackage run of the sheets failed";
  }

  static TestPostgres& server() { return TestPostgres::Shared(); }
  // index must already be set, so this is usable only once SetUpTestSuite() has made the
  // shapefile.
  static QStringList Sheets(const QString& out, const QString& where) {
    return {"--mode",  "sheets", "--input", index, "--name-template", "[NAME]", "--set", "SheetNameField=NAME",
            "--where", where,    "--out",   out};
  }
  static QStringList Frames(const QString& out, const QString& where, const QString& jobs) {
    return QStringList{"frames", "--json", "--jobs", jobs} + Sheets(out, where);
  }
  //! The rows of \a names as the GeoPackage run holds them.
  static std::map<QString, long long> WholeRowsOf(const QSet<QString>& names) {
    // A key begins with the dataset name and a space, so the section before the first space
    // decides. A name the GeoPackage run doesn't hold adds no row, and the comparison then shows
    // the difference.
    std::map<QString, long long> rows;
    for (const auto& [key, count] : whole)
      if (names.contains(key.section(QLatin1Char(' '), 0, 0))) rows[key] = count;
    return rows;
  }
  //! The datasets registered in \a schema.
  static QSet<QString> Registered(const QString& schema) {
    // The result of Sql() is not checked, since the SIGTERM test polls here while the run may not
    // have made the table yet. Skipping empty parts makes an empty answer an empty set and not a
    // set of one empty name.
    QString names;
    server().Sql(QStringLiteral("SELECT string_agg(name, ',') FROM %1.tessaro_datasets").arg(schema), &names);
    const QStringList list = names.split(',', Qt::SkipEmptyParts);
    return QSet<QString>(list.begin(), list.end());
  }

  static test::TempFolder* folder;
  static QString index;
  static std::vector<QString> order;  //!< the datasets in sheet order
  static std::map<QString, long long> whole;
};

test::TempFolder* PostgisWritersTest::folder = nullptr;
QString PostgisWritersTest::index;
std::vector<QString> PostgisWritersTest::order;
std::map<QString, long long> PostgisWritersTest::whole;

TEST_F(PostgisWritersTest, FourRunsOfDisjointPartsWriteEverySheetOnceAsAGeoPackageHoldsIt) {
  const QString pg = server().Connection(QStringLiteral("disjoint"));
  std::vector<QStringList> runs;
  // The ranges are half open, so no sheet falls in two of them: k = 3 gives 750 to 999. Each run
  // has one job, so the writers that compete are the four runs themselves.
  for (int k = 0; k < 4; ++k)
    runs.push_back(Frames(pg, QStringLiteral("$id >= %1 AND $id < %2").arg(k * 250).arg(k * 250 + 250), "1"));
  const std::vector<TCliRun> done = test::RunCliTogether(runs, 180000);
  for (const TCliRun& run : done) {
    EXPECT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_EQ(run.json.value("datasets").toArray().size(), 250);
  }
  QString count;
  ASSERT_TRUE(
      server().Sql(QStringLiteral("SELECT count(*), count(DISTINCT name) FROM disjoint.tessaro_datasets"), &count));
  // Both counts are needed: a sheet registered twice would give 1001|1000, a lost one 999|999.
  EXPECT_EQ(count, QStringLiteral("1000|1000"));
  EXPECT_EQ(RowsPerDataset(GdalPostgisConnection(pg)), whole);
}

TEST_F(PostgisWritersTest, OfTwoRunsOfOverlappingPartsEachSheetIsWrittenOnceAndTheLoserNamesIt) {
  const QString pg = server().Connection(QStringLiteral("overlap"));
  // Each run wants 300 sheets, and both want the 100 with $id from 200 to 299.
  const std::vector<TCliRun> done =
      test::RunCliTogether({Frames(pg, "$id < 300", "1"), Frames(pg, "$id >= 200 AND $id < 500", "1")}, 180000);
  const QSet<QString> overlap(order.begin() + 200, order.begin() + 300);
  const QSet<QString> registered = Registered(QStringLiteral("overlap"));
  QSet<QString> reported;
  int losers = 0;
  for (const TCliRun& run : done) {
    reported += ReportedDatasets(run);
    // A run that reports success must have written its whole part, the shared sheets included.
    if (run.status == 0) {
      EXPECT_EQ(run.json.value("datasets").toArray().size(), 300);
      continue;
    }
    ++losers;
    EXPECT_EQ(run.status, 1) << run.errors.toStdString();
    const QString error = run.json.value("error").toString();
    // The parentheses are a capture group and not part of the message; they pick out the dataset
    // name, which starts with y.
    const QRegularExpressionMatch taken = QRegularExpression(QStringLiteral("图幅数据集(y\\w+)已")).match(error);
    ASSERT_TRUE(taken.hasMatch()) << error.toStdString();
    EXPECT_TRUE(overlap.contains(taken.captured(1))) << error.toStdString();
    // The sheet named as taken must really be committed, not merely begun by the other run.
    EXPECT_TRUE(registered.contains(taken.captured(1))) << error.toStdString();
  }
  // Two winners are impossible, as both want the same 100 sheets. Whether one or both stop is a
  // matter of timing, so the count isn't fixed at one.
  EXPECT_GE(losers, 1);
  // What the runs say they wrote is there, each sheet with its rows once.
  EXPECT_EQ(Sorted(registered), Sorted(reported));
  EXPECT_EQ(RowsPerDataset(GdalPostgisConnection(pg)), WholeRowsOf(registered));
}

TEST_F(PostgisWritersTest, TheWorkersOfOneRunWriteWhatOneProcessWrites) {
  std::map<QString, long long> rows[2];
  QJsonArray datasets[2];
  // Index 0 is the run with four workers and index 1 the one with a single job; the schemas are
  // jobs4 and jobs1.
  const char* jobs[] = {"4", "1"};
  for (int i = 0; i < 2; ++i) {
    const QString pg = server().Connection(QStringLiteral("jobs%1").arg(jobs[i]));
    const TCliRun run = test::RunCli(Frames(pg, "$id < 400", jobs[i]), 180000);
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_EQ(run.json.value("processes").toInt(), QString(jobs[i]).toInt());
    datasets[i] = run.json.value("datasets").toArray();
    rows[i] = RowsPerDataset(GdalPostgisConnection(pg));
  }
  EXPECT_EQ(datasets[0], datasets[1]);  // names, order and counts
  EXPECT_EQ(rows[0], rows[1]);
  // Equal results could still both be wrong, so they are also held against the first 400 sheets of
  // the GeoPackage run.
  EXPECT_EQ(rows[0], WholeRowsOf(QSet<QString>(order.begin(), order.begin() + 400)));
}

TEST_F(PostgisWritersTest, ARunStoppedBySigtermKeepsTheWholeSheetsItsWorkersCommitted) {
  const QString pg = server().Connection(QStringLiteral("stopped"));
  // QProcess is used directly because the test has to poll the database and send a signal while
  // the program runs.
  QProcess run;
  run.start(QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-cli"), Frames(pg, "$id >= 0", "4"));
  ASSERT_TRUE(run.waitForStarted());
  // Stopped once its workers have committed some sheets.
  for (int wait = 0; wait < 600 && Registered(QStringLiteral("stopped")).size() < 40; ++wait) QThread::msleep(20);
  ::kill(pid_t(run.processId()), SIGTERM);
  ASSERT_TRUE(run.waitForFinished(60000));
  // 143 is 128 + 15, the number of SIGTERM. The program has to end with this code itself, after
  // printing its JSON, rather than be killed by the signal.
  EXPECT_EQ(run.exitCode(), 143) << run.readAllStandardError().toStdString();
  TCliRun stopped;
  stopped.json = QJsonDocument::fromJson(run.readAllStandardOutput()).object();
  EXPECT_TRUE(stopped.json.value("cancelled").toBool());
  const QSet<QString> registered = Registered(QStringLiteral("stopped"));
  // The poll above waits for 40 sheets, at most 600 times 20 ms. Finding at least as many now
  // shows that the stop took back no committed sheet, and fewer than all shows that it came before
  // the end.
  EXPECT_GE(registered.size(), 40);
  EXPECT_LT(registered.size(), kSheets);
  EXPECT_EQ(Sorted(ReportedDatasets(stopped)), Sorted(registered));
  EXPECT_EQ(RowsPerDataset(GdalPostgisConnection(pg)), WholeRowsOf(registered));
  // No worker writes on: the server's sessions of the run end with it.
  QString sessions;
  // A session can outlive its client for a moment, hence up to 100 tries 20 ms apart. The query
  // counts the clients of the whole server except its own session, so nothing else may be
  // connected meanwhile.
  for (int wait = 0; wait < 100; ++wait) {
    server().Sql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE backend_type = 'client backend' AND pid "
                                "<> pg_backend_pid()"),
                 &sessions);
    if (sessions == QStringLiteral("0")) break;
    QThread::msleep(20);
  }
  EXPECT_EQ(sessions, QStringLiteral("0"));
}

TEST_F(PostgisWritersTest, TheWorkersShowNoPasswordAndAWrongOneIsToldOnceBeforeAnyStarts) {
  const QString secret = QStringLiteral("Geheim_7731"), wrong = QStringLiteral("Falsch_4417");
  ASSERT_TRUE(server().AddPasswordRole(QStringLiteral("mapper"), secret));
  // The replacement works only while Connection() writes the user exactly as user=postgres.
  const QString own = server().Connection(QStringLiteral("logins")).replace("user=postgres", "user=mapper");
  for (const QString& password : {secret, wrong}) {
    SCOPED_TRACE(password.toStdString());
    const TCliRun run = test::RunCli(Frames(own + QStringLiteral(" password=") + password, "$id < 400", "4"));
    // The JSON and the error output are joined so that one search covers both; each run is
    // searched for both passwords.
    const QString shown = QString::fromUtf8(QJsonDocument(run.json).toJson()) + run.errors;
    for (const QString& any : {secret, wrong}) EXPECT_FALSE(shown.contains(any)) << shown.toStdString();
    if (password == secret) {
      EXPECT_EQ(run.status, 0) << run.errors.toStdString();
      EXPECT_EQ(run.json.value("processes").toInt(), 4);
      EXPECT_EQ(run.json.value("datasets").toArray().size(), 400);
      continue;
    }
    EXPECT_EQ(run.status, 1);
    const QString error = run.json.value("error").toString();
    EXPECT_TRUE(error.startsWith(QStringLiteral("无法连接数据库"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("password authentication failed"))) << error.toStdString();
    // The word for "process" would show that the message came from a worker, and so that workers
    // had been started with the wrong password.
    EXPECT_FALSE(error.contains(QStringLiteral("进程"))) << error.toStdString();
  }
}

}  // namespace
}  // namespace tessaro
