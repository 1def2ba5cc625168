// Frame runs of 200 sheets killed at random moments, two writers at once and a full file system, in one
// process and with worker processes (--jobs 4): the output read back with GDAL must be the old one or
// the old one plus complete datasets; --overwrite runs and render --jobs 4 stopped by Ctrl-C or SIGTERM
// at random moments must leave the old output byte for byte or the complete new one. Seeded by
// TESSARO_FAULTS_SEED (else the clock); the seed and the figures are printed.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>

#include "support/TestFiles.h"

namespace {

const QString kCli = QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-cli");

struct TCounts {
  long long lines = 0, polygons = 0, texts = 0;
  bool operator==(const TCounts& o) const { return lines == o.lines && polygons == o.polygons && texts == o.texts; }
};

//! The frame datasets of an output as GDAL reads them, by base name.
struct TOutputReading {
  bool exists = false;
  bool opened = false;
  QStringList faults;  //!< classes that cannot be read or hold shapes of another kind
  std::map<QString, TCounts> datasets;
  std::map<QString, int> classCount;  //!< classes seen per base (3 when complete)
};

TOutputReading ReadOutput(const QString& path) {
  TOutputReading r;
  r.exists = QFileInfo::exists(path);
  if (!r.exists) return r;
  CPLPushErrorHandler(CPLQuietErrorHandler);
  std::unique_ptr<GDALDataset> ds(
      GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  r.opened = ds != nullptr;
  if (ds)
    for (OGRLayer* layer : ds->GetLayers()) {
      const QString name = QString::fromUtf8(layer->GetName());
      const QString prefix = name.left(2);
      if (prefix != "L_" && prefix != "p_" && prefix != "a_") continue;
      const QString base = name.mid(2);
      const OGRwkbGeometryType expected = prefix == "L_"   ? wkbMultiLineString
                                          : prefix == "p_" ? wkbMultiPolygon
                                                           : wkbPoint;
      CPLErrorReset();
      long long n = 0;
      bool wrongKind = false;
      for (auto& feature : *layer) {
        ++n;
        const OGRGeometry* g = feature->GetGeometryRef();
        if (g && wkbFlatten(g->getGeometryType()) != expected) wrongKind = true;
      }
      if (CPLGetLastErrorType() >= CE_Failure) r.faults << name + ": " + CPLGetLastErrorMsg();
      if (wrongKind) r.faults << name + ": shapes of another kind";
      TCounts& c = r.datasets[base];
      (prefix == "L_" ? c.lines : prefix == "p_" ? c.polygons : c.texts) = n;
      ++r.classCount[base];
    }
  CPLPopErrorHandler();
  return r;
}

QStringList SheetsRun(const QString& input, const QString& out, const char* jobs = "1") {
  return {"frames", "--mode", "sheets", "--input", input,    "--name-template",
          "[NAME]", "--out",  out,      "--json",  "--jobs", jobs};
}

std::map<QString, TCounts> CountsOf(const QJsonObject& result) {
  std::map<QString, TCounts> counts;
  for (const QJsonValue& v : result.value("datasets").toArray()) {
    const QJsonObject d = v.toObject();
    counts[d.value("base").toString()] = {static_cast<long long>(d.value("lines").toDouble()),
                                          static_cast<long long>(d.value("polygons").toDouble()),
                                          static_cast<long long>(d.value("texts").toDouble())};
  }
  return counts;
}

//! What a finished run said went wrong: its JSON error and its error output.
QString Complaints(QProcess& run) {
  const QJsonObject result = QJsonDocument::fromJson(run.readAllStandardOutput()).object();
  return result.value("error").toString() + "\n" + QString::fromUtf8(run.readAllStandardError());
}

QStringList Leftovers(const QString& folder) {
  return QDir(folder).entryList({".*.part-*", "*.lock"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

void CopyOutput(const QString& from, const QString& to) {
  namespace fs = std::filesystem;
  fs::remove_all(to.toStdString());
  fs::copy(from.toStdString(), to.toStdString(), fs::copy_options::recursive);
}

//! One row of the killed runs: the kind of output, how many kills, the processes of a run.
struct TFaultRuns {
  const char* ext;
  int kills;
  const char* jobs;
};

class FaultInjectionTest : public ::testing::TestWithParam<TFaultRuns> {
 protected:
  static void SetUpTestSuite() {
    if (folder) return;  // one seed and one sheet file for both suites of this fixture
    const char* fixed = std::getenv("TESSARO_FAULTS_SEED");
    seed = fixed ? std::strtoull(fixed, nullptr, 10)
                 : static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::cout << "faults: seed " << seed << " (TESSARO_FAULTS_SEED)\n";
    folder = std::make_unique<QTemporaryDir>();
    // 20 columns by 10 rows of 1:10000 sheets.
    sheets = folder->filePath("sheets.shp");
    QProcess index;
    index.start(kCli, {"sheet", "index", "--scale", "10000", "--bbox", "116.001", "39.001", "117.249", "39.416",
                       "--plane", "--out", sheets});
    ASSERT_TRUE(index.waitForFinished(60000));
    ASSERT_EQ(index.exitCode(), 0) << index.readAllStandardError().toStdString();
  }

  static unsigned long long seed;
  static std::unique_ptr<QTemporaryDir> folder;  //!< removed at exit: both suites use its sheet file
  static QString sheets;
};

unsigned long long FaultInjectionTest::seed = 0;
std::unique_ptr<QTemporaryDir> FaultInjectionTest::folder;
QString FaultInjectionTest::sheets;

TEST_P(FaultInjectionTest, KilledRunsLeaveTheOldOutputOrTheOldPlusCompleteDatasets) {
  const QString ext = QString::fromLatin1(GetParam().ext);
  const int kills = GetParam().kills;
  const char* jobs = GetParam().jobs;
  std::mt19937_64 random(seed ^ std::hash<std::string>()(ext.toStdString() + jobs));
  QTemporaryDir work;
  const QString reference = work.filePath("reference" + ext);

  // Two writers at once: one writes, the other is refused at once.
  QElapsedTimer clock;
  clock.start();
  QProcess first, second;
  first.start(kCli, SheetsRun(sheets, reference, jobs));
  second.start(kCli, SheetsRun(sheets, reference, jobs));
  ASSERT_TRUE(first.waitForFinished(120000) && second.waitForFinished(120000));
  const qint64 runMs = clock.elapsed();
  QProcess* runs[] = {&first, &second};
  std::map<QString, TCounts> expected;
  int refused = 0;
  for (QProcess* run : runs) {
    if (run->exitCode() == 0) {
      for (const auto& [base, counts] : CountsOf(QJsonDocument::fromJson(run->readAllStandardOutput()).object()))
        expected[base] = counts;
    } else {
      ++refused;
      EXPECT_EQ(run->exitCode(), 1);
      const QString complaints = Complaints(*run);
      EXPECT_TRUE(complaints.contains("正由另一个运行写入")) << complaints.toStdString();
    }
  }
  ASSERT_LE(refused, 1);
  ASSERT_EQ(expected.size(), 200u);
  TOutputReading written = ReadOutput(reference);
  ASSERT_TRUE(written.faults.isEmpty()) << written.faults.join('\n').toStdString();
  ASSERT_EQ(written.datasets.size(), 200u * (2 - refused));

  // Killed runs, into a new output and adding to a copy of the reference.
  const QString out = work.filePath("killed" + ext);
  int damaged = 0, lost = 0;
  std::uniform_int_distribution<qint64> moment(0, runMs + runMs / 10);
  for (int k = 0; k < kills; ++k) {
    const bool adding = k % 2 == 1;
    std::filesystem::remove_all(out.toStdString());
    if (adding) CopyOutput(reference, out);
    const TOutputReading before = ReadOutput(out);
    const qint64 at = moment(random);
    QProcess run;
    run.start(kCli, SheetsRun(sheets, out, jobs));
    ASSERT_TRUE(run.waitForStarted());
    QThread::msleep(static_cast<unsigned long>(at));
    ::kill(pid_t(run.processId()), SIGKILL);
    run.waitForFinished(60000);

    const TOutputReading after = ReadOutput(out);
    SCOPED_TRACE(QStringLiteral("kill %1 after %2 ms, %3").arg(k).arg(at).arg(adding ? "adding" : "new").toStdString());
    QStringList faults = after.faults;
    if (after.exists && !after.opened) faults << "the output cannot be opened";
    for (const auto& [base, counts] : after.datasets) {
      // An old dataset keeps its counts; a new one has those of its sheet (base + "1" when added).
      const auto old = before.datasets.find(base);
      const auto sheet = expected.find(adding ? base.chopped(1) : base);
      const TCounts want = old != before.datasets.end() ? old->second
                           : sheet != expected.end()    ? sheet->second
                                                        : TCounts{-1, -1, -1};
      if (after.classCount.at(base) != 3 || !(counts == want)) faults << base + " incomplete";
    }
    const size_t added = after.datasets.size() - before.datasets.size();
    if (added != 0 && added != 200) faults << QStringLiteral("%1 datasets added").arg(added);
    int missing = 0;
    for (const auto& entry : before.datasets) missing += after.datasets.count(entry.first) == 0;
    lost += missing;
    if (!faults.isEmpty()) ++damaged;
    EXPECT_TRUE(faults.isEmpty()) << faults.mid(0, 5).join('\n').toStdString();
    EXPECT_EQ(missing, 0);

    // The next run removes what the killed one left and writes.
    QProcess next;
    next.start(kCli, {"frames", "--mode", "number", "--sheet", "E45G095066", "--out", out});
    ASSERT_TRUE(next.waitForFinished(120000));
    EXPECT_EQ(next.exitCode(), 0) << next.readAllStandardError().toStdString();
    EXPECT_TRUE(Leftovers(work.path()).isEmpty()) << Leftovers(work.path()).join(' ').toStdString();
  }
  std::cout << "faults " << ext.toStdString() << " --jobs " << jobs << ": kills tried " << kills << ", outputs damaged "
            << damaged << ", datasets lost " << lost << ", second writers refused " << refused << " of 1\n";
  RecordProperty("kills", kills);
  RecordProperty("damaged", damaged);
  RecordProperty("lost", lost);
}

std::map<QString, QByteArray> Snapshot(const QString& path) {
  return tessaro::test::FileSnapshot(path);
}

// Ctrl-C and SIGTERM at random moments of runs that replace an output (--overwrite): the output is the
// old one byte for byte, or, when the run had put the new one in place, the complete new one; nothing
// is left beside it.
TEST_P(FaultInjectionTest, SignalledOverwriteRunsLeaveTheOldOutputOrTheNewOne) {
  const QString ext = QString::fromLatin1(GetParam().ext);
  const char* jobs = GetParam().jobs;
  std::mt19937_64 random(seed ^ std::hash<std::string>()("signalled" + ext.toStdString() + jobs));
  QTemporaryDir work;
  const QString out = work.filePath("replaced" + ext);
  // How long a whole run takes, and what it writes.
  QElapsedTimer clock;
  clock.start();
  QProcess whole;
  whole.start(kCli, SheetsRun(sheets, out, jobs));
  ASSERT_TRUE(whole.waitForFinished(120000));
  const qint64 runMs = clock.elapsed();
  ASSERT_EQ(whole.exitCode(), 0) << whole.readAllStandardError().toStdString();
  const std::map<QString, TCounts> expected = CountsOf(QJsonDocument::fromJson(whole.readAllStandardOutput()).object());
  ASSERT_EQ(expected.size(), 200u);

  const int runs = GetParam().kills;
  std::uniform_int_distribution<qint64> moment(0, runMs + runMs / 10);
  int damaged = 0, old = 0, replaced = 0;
  for (int k = 0; k < runs; ++k) {
    std::filesystem::remove_all(out.toStdString());
    QProcess first;
    first.start(kCli, {"frames", "--mode", "number", "--sheet", "E45G095066", "--out", out});
    ASSERT_TRUE(first.waitForFinished(120000) && first.exitCode() == 0);
    const std::map<QString, QByteArray> before = Snapshot(out);
    const int signal = k % 2 == 0 ? SIGINT : SIGTERM;
    const qint64 at = moment(random);
    QProcess run;
    run.start(kCli, SheetsRun(sheets, out, jobs) << "--overwrite");
    ASSERT_TRUE(run.waitForStarted());
    QThread::msleep(static_cast<unsigned long>(at));
    ::kill(pid_t(run.processId()), signal);
    ASSERT_TRUE(run.waitForFinished(120000));
    SCOPED_TRACE(QStringLiteral("signal %1 after %2 ms").arg(signal).arg(at).toStdString());

    const bool unchanged = Snapshot(out) == before;
    const TOutputReading after = ReadOutput(out);
    bool complete = after.opened && after.faults.isEmpty() && after.datasets == expected;
    for (const auto& [base, classes] : after.classCount) complete = complete && classes == 3;
    const bool ended = run.exitStatus() == QProcess::NormalExit;
    // Stopped in its stride: exit 128 + the signal; a signal before the program caught it ends the
    // process by the signal, before anything was written.
    if (ended && run.exitCode() != 0) EXPECT_EQ(run.exitCode(), 128 + signal) << Complaints(run).toStdString();
    if (!unchanged && !complete) ++damaged;
    old += unchanged;
    replaced += complete && !unchanged;
    EXPECT_TRUE(unchanged || complete) << after.datasets.size() << " datasets, "
                                       << after.faults.join('\n').toStdString();
    if (ended) EXPECT_TRUE(Leftovers(work.path()).isEmpty()) << Leftovers(work.path()).join(' ').toStdString();
  }
  std::cout << "faults " << ext.toStdString() << " --jobs " << jobs << ": --overwrite runs signalled " << runs
            << ", old kept " << old << ", new complete " << replaced << ", outputs damaged " << damaged << "\n";
  RecordProperty("signalled", runs);
  RecordProperty("signal_damaged", damaged);
}

// Ctrl-C and SIGTERM at random moments of render --jobs 4 into an existing document: the old document
// byte for byte, or the complete new one.
TEST_F(FaultInjectionTest, SignalledRenderRunsLeaveTheOldDocumentOrTheNewOne) {
  QTemporaryDir work;
  const QString frames = work.filePath("frames.gpkg");
  QProcess framing;
  framing.start(kCli, SheetsRun(sheets, frames, "4"));
  ASSERT_TRUE(framing.waitForFinished(120000) && framing.exitCode() == 0);
  const QString pdf = work.filePath("pages.pdf");
  const QStringList render = {"render", "--gdb", frames, "--all", "--pages", "1", "80", "--jobs", "4", "--out", pdf};
  QElapsedTimer clock;
  clock.start();
  QProcess whole;
  whole.start(kCli, render);
  ASSERT_TRUE(whole.waitForFinished(120000) && whole.exitCode() == 0);
  const qint64 runMs = clock.elapsed();
  const qint64 completeSize = QFileInfo(pdf).size();

  std::mt19937_64 random(seed ^ 0x9e3779b97f4a7c15ull);
  std::uniform_int_distribution<qint64> moment(0, runMs + runMs / 10);
  const QByteArray old("%PDF-1.4 the document of an earlier run\n");
  int damaged = 0;
  const int runs = 6;
  for (int k = 0; k < runs; ++k) {
    {
      QFile file(pdf);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(old);
    }
    const int signal = k % 2 == 0 ? SIGINT : SIGTERM;
    const qint64 at = moment(random);
    QProcess run;
    run.start(kCli, render);
    ASSERT_TRUE(run.waitForStarted());
    QThread::msleep(static_cast<unsigned long>(at));
    ::kill(pid_t(run.processId()), signal);
    ASSERT_TRUE(run.waitForFinished(120000));
    SCOPED_TRACE(QStringLiteral("signal %1 after %2 ms").arg(signal).arg(at).toStdString());
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray now = file.readAll();
    const bool kept = now == old;
    const bool complete = now.size() == completeSize && now.startsWith("%PDF") && now.trimmed().endsWith("%%EOF");
    if (!kept && !complete) ++damaged;
    EXPECT_TRUE(kept || complete) << now.size() << " bytes";
    if (run.exitStatus() == QProcess::NormalExit && run.exitCode() != 0) {
      const QString said = QString::fromUtf8(run.readAllStandardError());
      EXPECT_EQ(run.exitCode(), 128 + signal) << said.toStdString();
      // A stop that came once the new document was in place ends with the signal's code too; it must
      // not claim to have kept the old one.
      if (!kept) EXPECT_FALSE(said.contains(QStringLiteral("未改变"))) << said.toStdString();
    }
    EXPECT_TRUE(QDir(work.path()).entryList({".*partial*"}, QDir::Files | QDir::Hidden).isEmpty());
  }
  std::cout << "faults render --jobs 4: runs signalled " << runs << ", documents damaged " << damaged << "\n";
  RecordProperty("render_signal_damaged", damaged);
}

TEST_F(FaultInjectionTest, AFullFileSystemFailsTheRunAndWritesNothing) {
  QTemporaryDir work;
  const QString out = work.filePath("full.gpkg");
  QProcess run;
  run.start("bash", QStringList{"-c", "ulimit -f 1000; exec \"$0\" \"$@\"", kCli} + SheetsRun(sheets, out, "4"));
  ASSERT_TRUE(run.waitForFinished(120000));
  const QString errors = Complaints(run);
  EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(run.exitCode(), 1) << errors.toStdString();
  EXPECT_TRUE(errors.contains("ulimit -f")) << errors.toStdString();
  EXPECT_FALSE(QFileInfo::exists(out));
  EXPECT_TRUE(Leftovers(work.path()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Formats, FaultInjectionTest,
                         ::testing::Values(TFaultRuns{".gpkg", 8, "1"}, TFaultRuns{".gdb", 3, "1"},
                                           TFaultRuns{".gpkg", 6, "4"}, TFaultRuns{".gdb", 2, "4"}),
                         [](const auto& info) { return std::string(info.param.ext + 1) + "_jobs" + info.param.jobs; });

}  // namespace
