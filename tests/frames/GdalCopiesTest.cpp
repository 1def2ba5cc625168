// Outputs copied by GDAL's ogr2ogr, as an operator moves frames between formats: a GeoPackage into a
// file geodatabase (flat, or its classes in a feature dataset) and a file geodatabase into a GeoPackage.
// The copies carry neither the registry nor the annotation metadata: they render as the original does,
// make projects and can be added to.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include "CliFixtures.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

using test::TCliRun;

TCliRun RunCli(const QStringList& args) {
  return test::RunCli(args + QStringList{"--json"}, 120000);
}

//! ogr2ogr of this system's GDAL; its messages for the failure text.
bool Ogr2ogr(const QStringList& args, QString& messages) {
  QProcess process;
  process.start(QStringLiteral("ogr2ogr"), args);
  const bool finished = process.waitForFinished(60000);
  messages = QString::fromUtf8(process.readAllStandardError());
  return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

TEST(GdalCopiesTest, CopiesInEitherDirectionRenderMakeProjectsAndTakeMoreSheets) {
  test::TempFolder folder;
  const QString gpkg = folder.file("frames.gpkg"), gdb = folder.file("frames.gdb");
  for (const QString& out : {gpkg, gdb}) {
    const TCliRun made = RunCli({"frames", "--mode", "number", "--sheet", "E45G095066", "--out", out});
    ASSERT_EQ(made.status, 0) << made.errors.toStdString();
  }
  const TCliRun original = RunCli({"render", "--gdb", gpkg, "--all", "--out", folder.file("original.pdf")});
  ASSERT_EQ(original.status, 0) << original.errors.toStdString();
  const QJsonObject page = original.json.value("pages").toArray().at(0).toObject();

  const struct {
    const char* name;
    QString source;
    const char* copy;
    QStringList options;
  } cases[] = {
      {"GeoPackage to a flat file geodatabase", gpkg, "flat.gdb", {"-f", "OpenFileGDB"}},
      {"GeoPackage to a feature dataset",
       gpkg,
       "dataset.gdb",
       {"-f", "OpenFileGDB", "-lco", "FEATURE_DATASET=yE45G095066"}},
      {"file geodatabase to a GeoPackage", gdb, "copy.gpkg", {"-f", "GPKG"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString copy = folder.file(c.copy);
    QString messages;
    ASSERT_TRUE(Ogr2ogr(c.options + QStringList{copy, c.source}, messages)) << messages.toStdString();

    TCliRun run = RunCli({"render", "--gdb", copy, "--all", "--out", folder.file(QString(c.copy) + ".pdf")});
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    const QJsonArray pages = run.json.value("pages").toArray();
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages.at(0).toObject().value("base").toString(), "E45G095066");
    EXPECT_EQ(pages.at(0).toObject().value("scale").toDouble(), 10000);
    EXPECT_NEAR(pages.at(0).toObject().value("width_mm").toDouble(), page.value("width_mm").toDouble(), 0.05);
    EXPECT_NEAR(pages.at(0).toObject().value("height_mm").toDouble(), page.value("height_mm").toDouble(), 0.05);
    run = RunCli({"render", "--gdb", copy, "--base", "E45G095066", "--out", folder.file(QString(c.copy) + ".png")});
    EXPECT_EQ(run.status, 0) << run.errors.toStdString();

    run = RunCli({"project", "--gdb", copy, "--out", folder.file(QString(c.copy) + ".qgz")});
    EXPECT_EQ(run.status, 0) << run.errors.toStdString();

    // Added to under a name of its own, beside the copied sheet.
    run = RunCli({"frames", "--mode", "number", "--sheet", "E45G095066", "--out", copy});
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_EQ(run.json.value("datasets").toArray().at(0).toObject().value("base").toString(), "E45G0950661");
    run = RunCli({"render", "--gdb", copy, "--all", "--out", folder.file(QString(c.copy) + "2.pdf")});
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_EQ(run.json.value("pages").toArray().size(), 2);
  }
}

}  // namespace
}  // namespace tessaro
