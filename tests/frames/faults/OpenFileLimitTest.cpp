// A file geodatabase run of many sheets under a low limit of open files, set in the child's shell
// (soft and hard, so the tool cannot raise it): the run, the check of its output, adding to it and
// the pages of every dataset. Each class read or written holds two files while its dataset is open.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

namespace {

const QString kCli = QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-cli");

struct TLimitedRun {
  int status = -1;
  QJsonObject json;
  QString errors;
};

//! tessaro-cli \a args in a shell whose limit of open files is \a files.
TLimitedRun RunWithFileLimit(int files, const QStringList& args) {
  QProcess process;
  process.start("bash", QStringList{"-c", QStringLiteral("ulimit -n %1; exec \"$0\" \"$@\"").arg(files), kCli} + args);
  TLimitedRun run;
  if (!process.waitForFinished(600000)) return run;
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
  run.errors = QString::fromUtf8(process.readAllStandardError());
  return run;
}

TEST(OpenFileLimitTest, FourHundredSheetsAreWrittenCheckedAddedToAndRenderedUnder256Files) {
  QTemporaryDir folder;
  const QString sheets = folder.filePath("sheets.shp");
  // 40 columns by 10 rows of 1:10000 sheets: 1,200 classes.
  const TLimitedRun index = RunWithFileLimit(256, {"sheet", "index", "--scale", "10000", "--bbox", "116.0001",
                                                   "39.0001", "118.4999", "39.4166", "--plane", "--out", sheets});
  ASSERT_EQ(index.status, 0) << index.errors.toStdString();
  const QString out = folder.filePath("frames.gdb");
  const QStringList run = {"frames", "--mode", "sheets", "--input", sheets, "--name-template", "[NAME]", "--json"};

  const TLimitedRun frames = RunWithFileLimit(256, run + QStringList{"--out", out});
  ASSERT_EQ(frames.status, 0) << frames.json.value("error").toString().toStdString() << frames.errors.toStdString();
  const QJsonArray datasets = frames.json.value("datasets").toArray();
  ASSERT_EQ(datasets.size(), 400);

  // Adding to it reads every class of the output first.
  const QString small = folder.filePath("two.shp");
  ASSERT_EQ(RunWithFileLimit(256, {"sheet", "index", "--scale", "10000", "--bbox", "116.0001", "39.0001", "116.0624",
                                   "39.0832", "--plane", "--out", small})
                .status,
            0);
  const TLimitedRun added = RunWithFileLimit(
      256, {"frames", "--mode", "sheets", "--input", small, "--name-template", "[NAME]", "--json", "--out", out});
  ASSERT_EQ(added.status, 0) << added.json.value("error").toString().toStdString() << added.errors.toStdString();
  EXPECT_EQ(added.json.value("datasets").toArray().size(), 2);

  // A page for every dataset, each read from its own classes, in one process and in several.
  for (const char* jobs : {"1", "4"}) {
    const TLimitedRun render = RunWithFileLimit(
        256, {"render", "--gdb", out, "--all", "--jobs", jobs, "--json", "--out", folder.filePath("all.pdf")});
    ASSERT_EQ(render.status, 0) << jobs << render.json.value("error").toString().toStdString()
                                << render.errors.toStdString();
    const QJsonArray pages = render.json.value("pages").toArray();
    ASSERT_EQ(pages.size(), 402) << jobs;
    QSet<QString> bases;
    for (const QJsonValue& page : pages) {
      bases << page.toObject().value("base").toString();
      EXPECT_GT(page.toObject().value("width_mm").toDouble(), 500)
          << page.toObject().value("base").toString().toStdString();
    }
    for (const QJsonValue& dataset : datasets)
      EXPECT_TRUE(bases.contains(dataset.toObject().value("base").toString()))
          << dataset.toObject().value("base").toString().toStdString();
  }
}

}  // namespace
