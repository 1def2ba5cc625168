// What a frame run of the batch tool does to its output when things go wrong: a failed run leaves the
// old output as it was, a second writer is refused, what an interrupted run left is removed, a damaged
// output is not added to, a full disk and Ctrl-C are reported with their exit codes.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <signal.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "CliFixtures.h"
#include "gis/utOutputGuard.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

//! The frame classes (L_, p_, a_) of the geodatabase at \a path, sorted; empty when GDAL cannot open it.
QStringList LayerNames(const QString& path) {
  std::unique_ptr<GDALDataset> ds(
      GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  QStringList names;
  if (!ds) return names;
  for (OGRLayer* layer : ds->GetLayers()) {
    const QString name = QString::fromUtf8(layer->GetName());
    if (name.startsWith("L_") || name.startsWith("p_") || name.startsWith("a_")) names << name;
  }
  names.sort();
  return names;
}

//! Every entry of \a folder except the ones a run of the test made on purpose.
QStringList FolderEntries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList NumberRun(const QString& out) {
  return {"frames", "--mode", "number", "--sheet", "E45G095066", "--out", out};
}

class OutputSafetyTest : public ::testing::TestWithParam<const char*> {
 protected:
  QString Output(const QString& base = QStringLiteral("out")) const { return folder.file(base + GetParam()); }
  //! A sheet file of \a count sheets of 1:10000 (plane coordinates).
  QString Sheets(int rows) const {
    const QString shp = folder.file(QStringLiteral("sheets%1.shp").arg(rows));
    const test::TCliRun r = test::RunCli({"sheet", "index", "--scale", "10000", "--bbox", "116", "39.9",
                                          QString::number(116 + 0.0625 * 9.5), QString::number(39.9 + 0.04166 * rows),
                                          "--plane", "--out", shp});
    EXPECT_EQ(r.status, 0) << r.errors.toStdString();
    return shp;
  }
  QStringList SheetsRun(const QString& shp, const QString& out) const {
    return {"frames", "--mode", "sheets", "--input", shp, "--name-template", "[NAME]", "--out", out};
  }

  test::TempFolder folder;
};

TEST_P(OutputSafetyTest, OverwriteReplacesTheOutputByTheNewOne) {
  const QString out = Output();
  for (int run = 0; run < 2; ++run) {
    const test::TCliRun r = test::RunCli(NumberRun(out) << "--overwrite"
                                                        << "--json");
    ASSERT_EQ(r.status, 0) << r.errors.toStdString();
    EXPECT_EQ(r.json.value("datasets").toArray().at(0).toObject().value("base").toString(), "E45G095066");
  }
  EXPECT_EQ(LayerNames(out), (QStringList{"L_E45G095066", "a_E45G095066", "p_E45G095066"}));
  EXPECT_EQ(FolderEntries(folder.path()), QStringList{QFileInfo(out).fileName()});
}

TEST_P(OutputSafetyTest, FailedRunsLeaveTheOldOutputAsItWas) {
  const QString out = Output();
  const QString shp = Sheets(2);
  ASSERT_EQ(test::RunCli(NumberRun(out)).status, 0);
  const QStringList before = LayerNames(out);
  const QStringList entries = FolderEntries(folder.path());
  const struct {
    const char* name;
    QStringList args;
    const char* error;
    int status = 1;  //!< 2: a parameter no field takes, a usage error
  } cases[] = {
      {"bad where clause",
       SheetsRun(shp, out) << "--where"
                           << "NAME =",
       "条件设置错误"},
      {"empty selection",
       SheetsRun(shp, out) << "--where"
                           << "NAME = 'none'",
       "没有数据"},
      {"unreadable input", SheetsRun(folder.file("missing.shp"), out), ""},
      {"frame outside the projection",
       {"frames", "--mode", "rect", "--rect", "0", "0", "1e7", "1e7", "--epsg", "2383", "--out", out},
       "不在可生成图廓的范围"},
      {"infinite scale factor",
       NumberRun(out) << "--set"
                      << "ScaleFactor=1e308",
       "ScaleFactor", 2},
      {"graticule of a billion lines",
       NumberRun(out) << "--set"
                      << "GridType=3"
                      << "--set"
                      << "GraticuleLonStep=1e-8",
       "GraticuleLonStep", 2},
  };
  for (const auto& c : cases)
    for (const bool overwrite : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (overwrite ? " --overwrite" : ""));
      QStringList args = c.args;
      if (overwrite) args << "--overwrite";
      const test::TCliRun r = test::RunCli(args);
      EXPECT_EQ(r.status, c.status) << r.errors.toStdString();
      EXPECT_TRUE(r.errors.contains(QString::fromUtf8(c.error))) << r.errors.toStdString();
      EXPECT_EQ(LayerNames(out), before);
      EXPECT_EQ(FolderEntries(folder.path()), entries);
    }
}

TEST_P(OutputSafetyTest, AFailedRunIntoANewOutputWritesNothing) {
  const QString out = Output();
  const test::TCliRun r = test::RunCli(
      {"frames", "--mode", "rect", "--rect", "0", "0", "1e7", "1e7", "--epsg", "2383", "--out", out, "--json"});
  EXPECT_EQ(r.status, 1);
  // The corner south of the equator is named, and why it cannot be framed.
  EXPECT_EQ(
      r.json.value("error").toString(),
      "图廓的角点（经度109.5116172°，纬度-0.001490537546°）不在可生成图廓的范围（东经20°至180°、北纬1°至90°）之内，"
      "南半球、西半球的图幅和坐标有误的数据不能生成图廓");
  EXPECT_TRUE(r.json.value("completed").toArray().isEmpty());
  EXPECT_TRUE(FolderEntries(folder.path()).isEmpty()) << FolderEntries(folder.path()).join(' ').toStdString();

  // A graticule cannot be drawn on a plane sheet: the sheet was framed, the run still failed.
  const test::TCliRun graticule = test::RunCli(NumberRun(out) << "--set"
                                                              << "GridType=3"
                                                              << "--json");
  EXPECT_EQ(graticule.status, 1);
  EXPECT_EQ(graticule.json.value("completed").toArray(), QJsonArray{"yE45G095066"});
  // With --json the note is part of the JSON and stderr stays empty.
  EXPECT_TRUE(graticule.json.value("note").toString().contains("未写入输出")) << graticule.errors.toStdString();
  EXPECT_TRUE(graticule.errors.isEmpty()) << graticule.errors.toStdString();
  EXPECT_TRUE(FolderEntries(folder.path()).isEmpty());
}

TEST_P(OutputSafetyTest, ASecondWriterIsRefusedAtOnce) {
  const QString out = Output();
  {
    const TOutputLock held(out);
    const test::TCliRun r = test::RunCli(NumberRun(out));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.errors.contains("正由另一个运行写入")) << r.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));
  }
  EXPECT_EQ(test::RunCli(NumberRun(out)).status, 0);
  EXPECT_FALSE(QFileInfo::exists(out + ".lock"));
}

TEST_P(OutputSafetyTest, WhatAKilledRunLeftIsRemovedByTheNextRun) {
  const QString out = Output();
  const QString leftover = WorkingCopyPath(out, 99999);
  const bool gdb = QString(GetParam()) == ".gdb";
  if (gdb) ASSERT_TRUE(QDir().mkpath(leftover));
  ASSERT_TRUE(test::WriteTestFile(gdb ? leftover + "/a00000009.gdbtable" : leftover, "half a table"));
  const test::TCliRun r = test::RunCli(NumberRun(out));
  ASSERT_EQ(r.status, 0) << r.errors.toStdString();
  EXPECT_TRUE(r.errors.contains("已删除被中断的运行留下的未完成输出")) << r.errors.toStdString();
  EXPECT_FALSE(QFileInfo::exists(leftover));
  EXPECT_EQ(LayerNames(out).size(), 3);
}

TEST_P(OutputSafetyTest, AFullFileSystemIsAnErrorAndKeepsTheOldOutput) {
  const QString out = Output();
  const QString shp = Sheets(3);
  ASSERT_EQ(test::RunCli(NumberRun(out)).status, 0);
  const QStringList before = LayerNames(out);
  QProcess run;
  // 400 KB: room for the old output, not for the new one.
  const QStringList shell = {"-c", QStringLiteral("ulimit -f 400; exec \"$0\" \"$@\""),
                             QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-cli")};
  run.start("bash", shell + SheetsRun(shp, out));
  ASSERT_TRUE(run.waitForFinished(120000));
  const QString errors = QString::fromUtf8(run.readAllStandardError());
  EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << "ended by a signal";
  EXPECT_EQ(run.exitCode(), 1) << errors.toStdString();
  EXPECT_TRUE(errors.contains("ulimit -f")) << errors.toStdString();
  EXPECT_TRUE(errors.contains("未改变")) << errors.toStdString();
  EXPECT_EQ(LayerNames(out), before);
}

// The check of a run's output before it replaces the old one: each way a class can lack what the run
// wrote is named. A wrong shape and an undecodable shape can only be written into a GeoPackage.
TEST_P(OutputSafetyTest, TheCheckAfterARunNamesWhatAClassLacks) {
  const QString written = Output("written");
  const test::TCliRun run = test::RunCli(NumberRun(written) << "--json");
  ASSERT_EQ(run.status, 0) << run.errors.toStdString();
  const QJsonObject counts = run.json.value("datasets").toArray().at(0).toObject();
  const std::vector<TExpectedDataset> expected = {{"E45G095066", counts.value("lines").toVariant().toLongLong(),
                                                   counts.value("polygons").toVariant().toLongLong(),
                                                   counts.value("texts").toVariant().toLongLong()}};
  ASSERT_GT(expected[0].lines, 1);
  EXPECT_TRUE(IncompleteDatasets(written, expected).isEmpty());

  const bool gpkg = QString(GetParam()) == ".gpkg";
  struct TCase {
    const char* name;
    bool gpkgOnly;
    std::function<bool(GDALDataset&)> damage;
    QString fault;
  };
  const auto layerIndex = [](GDALDataset& ds, const char* name) {
    for (int i = 0; i < ds.GetLayerCount(); ++i)
      if (QString(ds.GetLayer(i)->GetName()) == name) return i;
    return -1;
  };
  const TCase cases[] = {
      {"lost feature", false,
       [](GDALDataset& ds) {
         OGRLayer* lines = ds.GetLayerByName("L_E45G095066");
         std::unique_ptr<OGRFeature> first(lines->GetNextFeature());
         return first && lines->DeleteFeature(first->GetFID()) == OGRERR_NONE;
       },
       QStringLiteral("L_E45G095066只有%1个要素，应有%2个").arg(expected[0].lines - 1).arg(expected[0].lines)},
      {"missing class", false,
       [&](GDALDataset& ds) { return ds.DeleteLayer(layerIndex(ds, "a_E45G095066")) == OGRERR_NONE; },
       "缺少a_E45G095066"},
      {"wrong shape", true,
       [](GDALDataset& ds) {
         OGRLayer* polygons = ds.GetLayerByName("p_E45G095066");
         std::unique_ptr<OGRFeature> first(polygons->GetNextFeature());
         if (!first) return false;
         first->SetGeometry(std::make_unique<OGRPoint>(1, 2).get());
         return polygons->SetFeature(first.get()) == OGRERR_NONE;
       },
       "p_E45G095066中有类型不对的要素"},
      {"undecodable shape", true,
       [](GDALDataset& ds) {
         ds.ExecuteSQL(
             "UPDATE \"L_E45G095066\" SET Shape = X'475000010000000001' "
             "WHERE rowid = (SELECT MIN(rowid) FROM \"L_E45G095066\")",
             nullptr, nullptr);
         return true;
       },
       "L_E45G095066无法读取"},
  };
  for (const TCase& c : cases) {
    if (c.gpkgOnly && !gpkg) continue;
    const QString copy = Output(QString(c.name).replace(' ', '_'));
    std::filesystem::copy(written.toStdString(), copy.toStdString(), std::filesystem::copy_options::recursive);
    {
      CPLPushErrorHandler(CPLQuietErrorHandler);
      std::unique_ptr<GDALDataset> ds(
          GDALDataset::Open(copy.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
      const bool damaged = ds && c.damage(*ds);
      ds.reset();
      CPLPopErrorHandler();
      ASSERT_TRUE(damaged) << c.name;
    }
    const QStringList faults = IncompleteDatasets(copy, expected);
    ASSERT_EQ(faults.size(), 1) << c.name << ": " << faults.join(' ').toStdString();
    EXPECT_TRUE(faults[0].startsWith("yE45G095066: ")) << faults[0].toStdString();
    EXPECT_TRUE(faults[0].contains(c.fault)) << c.name << ": " << faults[0].toStdString();
  }
}

std::map<QString, QByteArray> Snapshot(const QString& path) {
  return test::FileSnapshot(path);
}

//! Runs tessaro-cli with \a args and --verbose, sends \a signal to it alone once stderr shows
//! \a underWay, and waits for its end.
test::TCliRun RunStopped(const QStringList& args, const char* underWay, int signal) {
  QProcess run;
  run.setReadChannel(QProcess::StandardError);
  run.start(QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-cli"), args + QStringList{"--verbose"});
  QByteArray errors;
  while (!errors.contains(underWay) && run.waitForReadyRead(60000)) errors += run.readAllStandardError();
  EXPECT_TRUE(errors.contains(underWay)) << errors.toStdString();
  ::kill(pid_t(run.processId()), signal);
  test::TCliRun r;
  if (!run.waitForFinished(120000)) return r;
  r.status = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
  const QByteArray out = run.readAllStandardOutput();
  r.json = QJsonDocument::fromJson(out).object();
  r.errors = QString::fromUtf8(out + errors + run.readAllStandardError());
  return r;
}

// Ctrl-C and SIGTERM of a run that replaces an output (--overwrite) keep the old output byte for byte
// and say so; of a run that adds, the finished sheets are kept; in one process and with workers; the
// working copy, the parts and the lock are gone in every case.
TEST_P(OutputSafetyTest, AStoppedRunKeepsTheOldOutputOrItsFinishedSheets) {
  const QString shp = folder.file("many.shp");
  // 20 columns by 10 rows: enough for two workers.
  ASSERT_EQ(test::RunCli({"sheet", "index", "--scale", "10000", "--bbox", "116.001", "39.901", "117.249", "40.316",
                          "--plane", "--out", shp})
                .status,
            0);
  const QString out = Output();
  const struct {
    int signal;
    bool overwrite;
    const char* jobs;
    int status;
  } cases[] = {{SIGINT, true, "1", 130},
               {SIGTERM, true, "1", 143},
               {SIGTERM, false, "1", 143},
               {SIGINT, true, "2", 130},
               {SIGTERM, false, "2", 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QStringLiteral("signal %1%2, --jobs %3")
                     .arg(c.signal)
                     .arg(c.overwrite ? " --overwrite" : "")
                     .arg(c.jobs)
                     .toStdString());
    std::filesystem::remove_all(out.toStdString());
    ASSERT_EQ(test::RunCli(NumberRun(out)).status, 0);
    const std::map<QString, QByteArray> before = Snapshot(out);
    QStringList args = SheetsRun(shp, out) << "--jobs" << c.jobs;
    if (c.overwrite) args << "--overwrite";
    const test::TCliRun r = RunStopped(args, "正在生成图廓", c.signal);
    EXPECT_EQ(r.status, c.status) << r.errors.toStdString();
    if (c.overwrite) {
      EXPECT_TRUE(Snapshot(out) == before) << "the old output changed";
      EXPECT_TRUE(r.errors.contains("已取消") && r.errors.contains("保留了原来的输出")) << r.errors.toStdString();
    } else {
      const int kept = LayerNames(out).size() / 3;
      EXPECT_GT(kept, 1);  // one sheet is the old output's
      EXPECT_LT(kept, 201);
      EXPECT_TRUE(r.errors.contains("已取消")) << r.errors.toStdString();
    }
    const QStringList leftovers = FolderEntries(folder.path()).filter(QRegularExpression("\\.part-|\\.lock$"));
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(' ').toStdString();
  }
}

// An output given as a link is the file it names: written there, the link kept, and locked as one
// output with it.
TEST_P(OutputSafetyTest, ALinkedOutputIsWrittenAndLockedWhereItLies) {
  ASSERT_TRUE(QDir(folder.path()).mkdir("real"));
  const QString real = folder.file(QStringLiteral("real/out") + GetParam());
  const QString link = Output("link");
  ASSERT_TRUE(QFile::link(real, link));  // the target is made by the first run
  for (const bool overwrite : {false, false, true}) {
    QStringList args = NumberRun(link);
    if (overwrite) args << "--overwrite";
    const test::TCliRun r = test::RunCli(args);
    ASSERT_EQ(r.status, 0) << r.errors.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
  }
  EXPECT_EQ(LayerNames(real), (QStringList{"L_E45G095066", "a_E45G095066", "p_E45G095066"}));
  {
    const TOutputLock held(real);
    const test::TCliRun r = test::RunCli(NumberRun(link));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.errors.contains("正由另一个运行写入")) << r.errors.toStdString();
  }
  EXPECT_EQ(FolderEntries(folder.file("real")), QStringList{QFileInfo(real).fileName()});
}

INSTANTIATE_TEST_SUITE_P(Formats, OutputSafetyTest, ::testing::Values(".gdb", ".gpkg"),
                         [](const auto& info) { return std::string(info.param + 1); });

TEST(OutputGuardTest, OnlyAFileGeodatabaseFolderIsReplaced) {
  test::TempFolder folder;
  const QString out = folder.file("notes.gdb");
  ASSERT_TRUE(QDir().mkpath(out));
  ASSERT_TRUE(test::WriteTestFile(out + "/notes.txt", "keep me"));
  const test::TCliRun r = test::RunCli(NumberRun(out) << "--overwrite");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.errors.contains("不是文件地理数据库")) << r.errors.toStdString();
  EXPECT_TRUE(QFileInfo::exists(out + "/notes.txt"));

  // Nothing is made beside an output of a kind that is not written.
  for (const char* name : {"old.mdb", "plain"}) {
    const test::TCliRun r = test::RunCli(NumberRun(folder.file(name)));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.errors.contains(QString::fromUtf8(name)) && r.errors.contains(".gpkg")) << r.errors.toStdString();
  }
  EXPECT_EQ(FolderEntries(folder.path()), QStringList{"notes.gdb"});

  const QString text = folder.file("text.gpkg");
  ASSERT_TRUE(test::WriteTestFile(text, "not a database"));
  EXPECT_EQ(test::RunCli(NumberRun(text) << "--overwrite").status, 1);
  EXPECT_EQ(QFileInfo(text).size(), 14);
}

//! A plain SQLite database at \a path with one table of one row.
void WritePlainSqlite(const QString& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db, "CREATE TABLE notes(text); INSERT INTO notes VALUES ('keep me')", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
}

// --overwrite replaces only a file of the kind the command writes; anything else is refused by name
// and left as it was.
TEST(OutputGuardTest, OverwriteReplacesOnlyAFileOfTheKindWritten) {
  test::TempFolder folder;
  const QString plain = folder.file("plain.gpkg");
  WritePlainSqlite(plain);
  const QString frames = folder.file("frames.gpkg");
  ASSERT_EQ(test::RunCli(NumberRun(frames)).status, 0);
  const QString text = folder.file("n.shp");
  ASSERT_TRUE(test::WriteTestFile(text, "not a shapefile"));
  const QString index = folder.file("index.gpkg");
  const QStringList indexRun = {"sheet", "index", "--scale", "100000",      "--bbox", "116",
                                "39",    "117",   "40",      "--overwrite", "--out"};
  ASSERT_EQ(test::RunCli(indexRun + QStringList{index}).status, 0);

  const struct {
    const char* name;
    QStringList args;
    QString path;
    const char* error;
  } refused[] = {
      {"frames onto a plain SQLite file", NumberRun(plain) << "--overwrite", plain, "不是 GeoPackage 文件"},
      {"frames adding to a plain SQLite file", NumberRun(plain), plain, "不是 GeoPackage 文件"},
      {"sheet index onto a plain SQLite file", indexRun + QStringList{plain}, plain, "不是 GeoPackage 文件"},
      {"sheet index onto frames", indexRun + QStringList{frames}, frames, "中有图廓数据集"},
      {"sheet index onto a text named .shp", indexRun + QStringList{text}, text, "不是 shapefile 文件"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const std::map<QString, QByteArray> before = Snapshot(c.path);
    const test::TCliRun r = test::RunCli(c.args);
    EXPECT_EQ(r.status, 1) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(c.path) && r.errors.contains(QString::fromUtf8(c.error))) << r.errors.toStdString();
    EXPECT_TRUE(Snapshot(c.path) == before);
  }
  // What the command wrote itself is replaced.
  EXPECT_EQ(test::RunCli(indexRun + QStringList{index}).status, 0);
  EXPECT_EQ(test::RunCli(indexRun + QStringList{folder.file("s.shp")}).status, 0);
  EXPECT_EQ(test::RunCli(indexRun + QStringList{folder.file("s.shp")}).status, 0);
  EXPECT_EQ(test::RunCli(NumberRun(frames) << "--overwrite").status, 0);
}

// Ctrl-C and SIGTERM of a sheet index that replaces a file keep the old file and exit with the signal.
TEST(OutputGuardTest, AStoppedSheetIndexKeepsTheOldFile) {
  test::TempFolder folder;
  const QString index = folder.file("index.gpkg");
  const QStringList run = {"sheet", "index", "--scale", "5000",        "--bbox", "100",
                           "30",    "110",   "40",      "--overwrite", "--out",  index};
  ASSERT_EQ(
      test::RunCli({"sheet", "index", "--scale", "100000", "--bbox", "116", "39", "117", "40", "--out", index}).status,
      0);
  const std::map<QString, QByteArray> before = Snapshot(index);
  // While the sheets are written, and while the last of them are committed (seconds for 153,600).
  const struct {
    int signal;
    const char* underWay;
    int status;
  } cases[] = {
      {SIGINT, "正在生成图幅索引", 130}, {SIGTERM, "正在生成图幅索引", 143}, {SIGTERM, "(153600/153600)", 143}};
  for (const auto& [signal, underWay, status] : cases) {
    const test::TCliRun r = RunStopped(run, underWay, signal);
    EXPECT_EQ(r.status, status) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains("已取消") && r.errors.contains("保留了原来的文件")) << r.errors.toStdString();
    EXPECT_TRUE(Snapshot(index) == before);
    EXPECT_EQ(FolderEntries(folder.path()), QStringList{"index.gpkg"});
  }
}

// Ctrl-C and SIGTERM of project keep an existing project file and exit with the signal.
TEST(OutputGuardTest, AStoppedProjectKeepsTheOldProject) {
  test::TempFolder folder;
  const QString shp = folder.file("many.shp");
  ASSERT_EQ(test::RunCli({"sheet", "index", "--scale", "10000", "--bbox", "116.001", "39.901", "117.249", "40.316",
                          "--plane", "--out", shp})
                .status,
            0);
  const QString gpkg = folder.file("frames.gpkg");
  ASSERT_EQ(
      test::RunCli({"frames", "--mode", "sheets", "--input", shp, "--name-template", "[NAME]", "--out", gpkg}).status,
      0);
  const QString qgz = folder.file("frames.qgz");
  ASSERT_TRUE(test::WriteTestFile(qgz, "the project of an earlier run"));
  const QStringList entries = FolderEntries(folder.path());
  for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    const test::TCliRun r = RunStopped({"project", "--gdb", gpkg, "--out", qgz, "--overwrite"}, "写出工程", signal);
    EXPECT_EQ(r.status, status) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains("已取消") && r.errors.contains(QStringLiteral("原来的%1未改变").arg(qgz)))
        << r.errors.toStdString();
    EXPECT_TRUE(Snapshot(qgz) == (std::map<QString, QByteArray>{{"frames.qgz", "the project of an earlier run"}}));
    EXPECT_EQ(FolderEntries(folder.path()), entries);
  }
}

TEST(OutputGuardTest, AnOldOutputSetAsideByAKilledRunIsPutBack) {
  test::TempFolder folder;
  const QString out = folder.file("aside.gdb");
  ASSERT_EQ(test::RunCli(NumberRun(out)).status, 0);
  // Killed between moving the old output aside and moving the new one in.
  ASSERT_TRUE(QDir().rename(out, SetAsidePath(out, 4242)));
  const test::TCliRun r = test::RunCli(NumberRun(out) << "--json");
  ASSERT_EQ(r.status, 0) << r.errors.toStdString();
  // With --json the notice is kept in the result's messages, not printed.
  EXPECT_TRUE(r.json.value("messages").toVariant().toStringList().join('\n').contains("已恢复原来的输出"))
      << r.errors.toStdString();
  EXPECT_TRUE(r.errors.isEmpty()) << r.errors.toStdString();
  EXPECT_EQ(r.json.value("datasets").toArray().at(0).toObject().value("base").toString(), "E45G0950661");
  EXPECT_EQ(FolderEntries(folder.path()), QStringList{"aside.gdb"});
}

TEST(OutputGuardTest, ADamagedClassIsReportedAndNotAddedTo) {
  test::TempFolder folder;
  const QString out = folder.file("damaged.gdb");
  ASSERT_EQ(test::RunCli(NumberRun(out)).status, 0);
  // The largest table is the line class; cut it as a killed writer would leave it.
  QString largest;
  for (const QFileInfo& f : QDir(out).entryInfoList({"*.gdbtable"}, QDir::Files, QDir::Size)) {
    largest = f.filePath();
    break;
  }
  QFile table(largest);
  ASSERT_TRUE(table.open(QIODevice::ReadWrite));
  ASSERT_TRUE(table.resize(table.size() / 2));
  table.close();
  const QStringList entries = FolderEntries(out);
  const test::TCliRun r = test::RunCli(NumberRun(out));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.errors.contains("无法读取")) << r.errors.toStdString();
  EXPECT_EQ(FolderEntries(out), entries);
  // Replacing it is still possible.
  EXPECT_EQ(test::RunCli(NumberRun(out) << "--overwrite").status, 0);
  EXPECT_TRUE(UnreadableClasses(out).isEmpty());
}

TEST(OutputGuardTest, CtrlCKeepsTheFinishedSheetsAndExits130) {
  test::TempFolder folder;
  const QString shp = folder.file("many.shp");
  ASSERT_EQ(test::RunCli({"sheet", "index", "--scale", "10000", "--bbox", "116", "39.9", "116.6", "40.2", "--plane",
                          "--out", shp})
                .status,
            0);
  const QString out = folder.file("many.gpkg");
  QProcess run;
  run.setReadChannel(QProcess::StandardError);
  run.start(QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-cli"),
            {"frames", "--mode", "sheets", "--input", shp, "--name-template", "[NAME]", "--out", out, "--json",
             "--verbose"});  // --verbose: the progress shows when the run is under way
  // Interrupted once the progress display is open, when Ctrl-C means "stop after this sheet".
  QByteArray errors;
  while (!errors.contains("正在生成图廓") && run.waitForReadyRead(60000)) errors += run.readAllStandardError();
  ASSERT_TRUE(errors.contains("正在生成图廓")) << errors.toStdString();
  ::kill(pid_t(run.processId()), SIGINT);
  ASSERT_TRUE(run.waitForFinished(60000));
  errors += run.readAllStandardError();
  EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(run.exitCode(), 130) << errors.toStdString();
  const QJsonObject result = QJsonDocument::fromJson(run.readAllStandardOutput()).object();
  EXPECT_TRUE(result.value("cancelled").toBool());
  const int written = result.value("datasets").toArray().size();
  EXPECT_GT(written, 0);
  EXPECT_LT(written, 80);
  EXPECT_EQ(LayerNames(out).size(), 3 * written);
  EXPECT_FALSE(errors.contains("完成，")) << errors.toStdString();
}

}  // namespace
}  // namespace tessaro
