// tessaro-cli frames --jobs: sheets framed by worker processes come out as one process frames them
// (datasets, classes and their definitions, features, registry, styles; rows in any order), and a
// killed worker or Ctrl-C keeps the guarantees of a run in one process.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <signal.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <memory>
#include <string>
#include <vector>

#include "AreaFixtures.h"
#include "CliFixtures.h"
#include "gis/utGeodatabase.h"
#include "gis/utOutputGuard.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

// Started directly through QProcess by the tests that need the process id of a run still at work,
// to find its workers and send it signals.
const QString kCli = QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-cli");

// Lets a unique_ptr close a dataset through GDALClose, so that early returns and failed assertions
// close it too.
struct TGdalCloser {
  void operator()(GDALDataset* ds) const { GDALClose(ds); }
};

//! The rows of \a sql on \a ds, one line each.
QStringList QueryRows(GDALDataset& ds, const char* sql, const QString& label) {
  // A null result, from a statement that failed or that returns nothing, gives an empty list.
  // Otherwise each line starts with the label, which keeps the kinds of rows apart once a snapshot
  // is sorted.
  QStringList rows;
  OGRLayer* result = ds.ExecuteSQL(sql, nullptr, nullptr);
  if (!result) return rows;
  for (auto& feature : *result) {
    QStringList values;
    for (int i = 0; i < feature->GetFieldCount(); ++i) values << QString::fromUtf8(feature->GetFieldAsString(i));
    rows << label + ' ' + values.join('|');
  }
  // The result layer belongs to the dataset and has to be handed back to it. By now the values are
  // copied into strings, so nothing in rows refers to the layer.
  ds.ReleaseResultSet(result);
  return rows;
}

//! \a xml with the attributes of every tag in name order, also in the documents that attribute
//! values hold escaped: Qt writes attributes in an order of its hashing, which differs from process
//! to process.
QString SortedAttributes(const QString& xml) {
  // Captures the name, the whole run of attributes and the closing slash, if there is one. Quoted
  // values are matched as units, so a ">" inside a value does not end the tag. End tags, comments
  // and declarations do not match, as a letter or underscore must follow "<"; they are copied as
  // plain text.
  static const QRegularExpression tag(
      R"re(<([A-Za-z_][\w:.-]*)((?:\s+[\w:.-]+\s*=\s*(?:"[^"]*"|'[^']*'))*)\s*(/?)>)re");
  static const QRegularExpression attribute(R"re(([\w:.-]+)\s*=\s*(?:"([^"]*)"|'([^']*)'))re");
  QString sorted;
  // End of the last tag handled; the text between this point and the next match is copied
  // unchanged.
  int from = 0;
  for (auto it = tag.globalMatch(xml); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    QStringList attributes;
    for (auto a = attribute.globalMatch(m.captured(2)); a.hasNext();) {
      const QRegularExpressionMatch v = a.next();
      // Only one of the two quoting styles matches, and the group of the other is empty, so
      // joining them gives the value whichever quotes were used.
      QString value = v.captured(2) + v.captured(3);
      value.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&apos;", "'");
      // Has to come last, so that one call undoes exactly one level of escaping: "&amp;lt;"
      // becomes "&lt;" here and is left for the next level. Done first, it would turn into "<" at
      // once.
      value.replace("&amp;", "&");
      // The recursion ends at a value without tags, which comes back unchanged. The value is not
      // escaped again, so the result serves for comparing and is no longer XML.
      attributes << v.captured(1) + "=[" + SortedAttributes(value) + ']';
    }
    // Sorted after the values are normalised, so nested documents cannot affect the order through
    // their own attributes. Example: <a y="2" x="1"/> comes out as <a x=[1] y=[2]/>.
    attributes.sort();
    sorted += xml.mid(from, m.capturedStart() - from) + '<' + m.captured(1) + ' ' + attributes.join(' ') +
              m.captured(3) + '>';
    from = m.capturedEnd();
  }
  // The text after the last tag, or the whole input if it holds no tag.
  return sorted + xml.mid(from);
}

//! Everything a reader of the output sees, one sorted line per item: each class with its fields, its
//! stored definition (file geodatabase: reference, domain, dataset) and its features (id, fields,
//! shape); the datasets with their classes; a GeoPackage's registry and styles.
QStringList Snapshot(const QString& path) {
  std::unique_ptr<GDALDataset, TGdalCloser> ds(GDALDataset::FromHandle(
      GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
  // The path is part of the line, so two outputs that both fail to open still give different
  // snapshots.
  if (!ds) return {"cannot open " + path};
  QStringList lines;
  // Decides which catalogue is read: definitions and groups of a file geodatabase, or the tables
  // of a GeoPackage.
  const bool fileGdb = path.endsWith(".gdb");
  for (OGRLayer* layer : ds->GetLayers()) {
    const QString name = QString::fromUtf8(layer->GetName());
    if (name == "layer_styles") continue;  // read below without its times
    OGRFeatureDefn* defn = layer->GetLayerDefn();
    // Kept in the order of the definition, as name:type, so a different order of fields counts as
    // a difference.
    QStringList fields;
    for (int i = 0; i < defn->GetFieldCount(); ++i)
      fields << QString::fromUtf8(defn->GetFieldDefn(i)->GetNameRef()) + ':' +
                    OGRFieldDefn::GetFieldTypeName(defn->GetFieldDefn(i)->GetType());
    lines << QStringLiteral("class %1 %2 %3").arg(name).arg(int(layer->GetGeomType())).arg(fields.join(','));
    if (fileGdb) {
      // A special statement of GDAL's file geodatabase driver, which returns the stored XML
      // definition of a class instead of querying rows.
      const QByteArray sql = "GetLayerDefinition " + name.toUtf8();
      // Taken by value because remove() edits the row. The numeric DSID is cut out, so outputs
      // that differ only in how they number their datasets compare equal.
      for (QString row : QueryRows(*ds, sql.constData(), "definition " + name))
        lines << row.remove(QRegularExpression("<DSID>\\d+</DSID>"));
    }
    for (auto& feature : *layer) {
      QStringList values;
      for (int i = 0; i < feature->GetFieldCount(); ++i) values << QString::fromUtf8(feature->GetFieldAsString(i));
      // Stays null for a feature without a shape, which is then written as an empty string.
      // exportToWkt allocates the text, and CPLFree releases it and accepts null.
      char* wkt = nullptr;
      if (const OGRGeometry* shape = feature->GetGeometryRef()) shape->exportToWkt(&wkt);
      // The feature id is part of the line, so both runs must give a feature the same id. Values
      // and shape go into one arg() call, which fills both places in a single pass; a "%4" inside
      // a value is then not taken for a placeholder.
      lines << QStringLiteral("row %1 %2 %3 %4")
                   .arg(name)
                   .arg(feature->GetFID())
                   .arg(values.join('|'), QString::fromUtf8(wkt ? wkt : ""));
      CPLFree(wkt);
    }
  }
  if (fileGdb) {
    // GDAL shows the feature datasets of a file geodatabase as groups below the root group, and
    // the classes of each as its vector layers.
    if (std::shared_ptr<GDALGroup> root = ds->GetRootGroup())
      for (const std::string& group : root->GetGroupNames()) {
        QStringList classes;
        if (auto opened = root->OpenGroup(group))
          for (const std::string& cls : opened->GetVectorLayerNames()) classes << QString::fromStdString(cls);
        // The order in which a dataset lists its classes is not compared, only which ones it
        // holds.
        classes.sort();
        lines << "dataset " + QString::fromStdString(group) + ' ' + classes.join(',');
      }
  } else {
    lines << QueryRows(*ds, "SELECT name, srs_id, has_domain, xmin, xmax, ymin, ymax FROM tessaro_datasets", "dataset");
    lines << QueryRows(*ds,
                       "SELECT c.name, d.name, c.kind, c.reference_scale FROM tessaro_classes c "
                       "JOIN tessaro_datasets d ON d.dataset_id = c.dataset_id",
                       "registry");
    // The style is an XML document inside a column, so the whole line goes through
    // SortedAttributes; the other columns, holding no tags, pass through as they are.
    for (const QString& style : QueryRows(*ds,
                                          "SELECT f_table_name, f_geometry_column, styleName, styleQML, useAsDefault, "
                                          "description FROM layer_styles",
                                          "style"))
      lines << SortedAttributes(style);
    lines << QueryRows(*ds,
                       "SELECT c.table_name, c.identifier, c.min_x, c.min_y, c.max_x, c.max_y, c.srs_id, "
                       "g.geometry_type_name FROM gpkg_contents c JOIN gpkg_geometry_columns g "
                       "ON g.table_name = c.table_name",
                       "contents");
  }
  // Puts equal contents in equal order, whatever order the rows were written in, so that two
  // snapshots can be compared with ==.
  lines.sort();
  return lines;
}

// Keeps the order in which the run reported them, so comparing two such lists checks the order as
// well as the names. A result without datasets gives an empty list.
QStringList DatasetNames(const QJsonObject& result) {
  QStringList names;
  for (const QJsonValue& d : result.value("datasets").toArray()) names << d.toObject().value("dataset").toString();
  return names;
}

//! A sheet file of 1:10000 sheets, at least \a columns by \a rows.
QString SheetFile(const test::TempFolder& folder, int columns, int rows) {
  const QString shp = folder.file(QStringLiteral("sheets%1x%2.shp").arg(columns).arg(rows));
  // A 1:10000 sheet is 0.0625 degrees wide and 0.0416667 high. The box stays 0.001 degrees inside
  // its nominal edges so as not to touch the next column: 4 by 4 asks for 116.001, 39.901 to
  // 116.249, 40.0657. As 39.9 does not lie on a sheet edge, that box crosses five rows, hence "at
  // least".
  const test::TCliRun r = test::RunCli({"sheet", "index", "--scale", "10000", "--bbox", "116.001", "39.901",
                                        QString::number(116 + 0.0625 * columns - 0.001),
                                        QString::number(39.9 + 0.0416667 * rows - 0.001), "--plane", "--out", shp});
  // EXPECT rather than ASSERT, which GoogleTest allows only in functions returning void.
  EXPECT_EQ(r.status, 0) << r.errors.toStdString();
  return shp;
}

//! \a count areas of 800 m, 10 in a row, named A_0, A_1, …; every fourth asks for the name of the one
//! before ("-" becomes "_"), so that unique names are decided also across the parts (split at 96).
QString AreaFile(const test::TempFolder& folder, int count) {
  // Static, and filled completely before the c_str() pointers are taken below: a push_back after
  // that could reallocate the vector and leave them dangling. The next call clears the names, so
  // the pointers must not be kept beyond this one.
  static std::vector<std::string> names;
  names.clear();
  // Area 4 is "A-3", which turns into the "A_3" of area 3. Area 96 is "A-95" and clashes with area
  // 95 on the other side of the split. Area 0 has none before it and keeps its own name.
  for (int i = 0; i < count; ++i)
    names.push_back(i % 4 == 0 && i > 0 ? "A-" + std::to_string(i - 1) : "A_" + std::to_string(i));
  std::vector<test::TArea> areas;
  for (int i = 0; i < count; ++i) {
    // Steps of 1000 m leave gaps of 200 m between the areas. Area 23 starts at 483000, 3442000.
    const double x = 480000 + (i % 10) * 1000.0, y = 3440000 + (i / 10) * 1000.0;
    areas.push_back({names[size_t(i)].c_str(), i, x, y, x + 800, y + 800});
  }
  return test::WriteAreas(folder, areas);
}

// Lists what a finished run must not leave behind. Part names start with a dot, so QDir::Hidden is
// needed, and a part of a file geodatabase is a folder, so directories are listed too.
QStringList PartsAndLocks(const QString& folder) {
  return QDir(folder).entryList({".*.part-*", "*.lock"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Each case runs the same command with --jobs 1 and --jobs 4 into two outputs that start out
// alike, then compares the reported names and the full snapshots. The run in one process serves as
// the reference.
TEST(FramesJobsTest, WorkerProcessesFrameAsOneProcess) {
  test::TempFolder folder;
  const QString many = SheetFile(folder, 16, 26);  // 448 sheets: four workers
  const QString fewer = SheetFile(folder, 8, 26);  // 224 sheets: two
  const QString areas = AreaFile(folder, 240);
  const QString first = SheetFile(folder, 4, 4);  // the first sheets of both, to be added to
  const QStringList sheets = {"--mode", "sheets", "--name-template", "[NAME]", "--input"};
  const struct {
    const char* name;
    QStringList run;     // without --out and --jobs
    QStringList before;  // the run that made the output added to; none for a new output
    const char* ext;
  } cases[] = {
      {"sheets into a new GeoPackage", sheets + QStringList{many}, {}, ".gpkg"},
      {"sheets added to a GeoPackage", sheets + QStringList{many}, sheets + QStringList{first}, ".gpkg"},
      {"areas with repeated names added to a GeoPackage",
       {"--mode", "areas", "--input", areas, "--name-template", "[NAME]"},
       {"--mode", "areas", "--input", areas, "--name-template", "[NAME]", "--where", "CODE < 30"},
       ".gpkg"},
      {"sheets added to a file geodatabase", sheets + QStringList{fewer}, sheets + QStringList{first}, ".gdb"},
      {"sheets into a new series", sheets + QStringList{many, "--layout", "series"}, {}, ".gpkg"},
      // The parts take the layout of the series they are added to.
      {"areas with repeated names added to a series",
       {"--mode", "areas", "--input", areas, "--name-template", "[NAME]"},
       {"--mode", "areas", "--input", areas, "--name-template", "[NAME]", "--where", "CODE < 30", "--layout", "series"},
       ".gpkg"},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString one = folder.file(QStringLiteral("one%1%2").arg(k).arg(c.ext));
    // k is advanced only here, after the name of the first output is built, so both outputs of a
    // case share a number and cases do not share files.
    const QString several = folder.file(QStringLiteral("several%1%2").arg(k++).arg(c.ext));
    const QStringList frames = QStringList{"frames", "--json"} + c.run;
    QString taken;  // a dataset of the output added to, which the run must name otherwise
    if (!c.before.isEmpty()) {
      // The earlier run is made once for each output, so both start with the same datasets before
      // the runs compared below add to them.
      for (const QString& out : {one, several}) {
        const test::TCliRun before =
            test::RunCli(QStringList{"frames", "--json"} + c.before + QStringList{"--out", out});
        ASSERT_EQ(before.status, 0) << before.errors.toStdString();
        taken = DatasetNames(before.json).value(0);
      }
    }
    const test::TCliRun single = test::RunCli(frames + QStringList{"--out", one, "--jobs", "1"});
    const test::TCliRun parallel = test::RunCli(frames + QStringList{"--out", several, "--jobs", "4"});
    ASSERT_EQ(single.status, 0) << single.errors.toStdString();
    ASSERT_EQ(parallel.status, 0) << parallel.errors.toStdString();
    EXPECT_EQ(single.json.value("processes").toInt(), 1);
    // Without this, a run that fell back to one process would pass the comparison without testing
    // anything.
    EXPECT_GT(parallel.json.value("processes").toInt(), 1);
    EXPECT_EQ(DatasetNames(parallel.json), DatasetNames(single.json));
    if (!taken.isEmpty()) {
      EXPECT_FALSE(DatasetNames(parallel.json).contains(taken));
      // The new dataset has to step aside for the existing one by taking a suffix: a taken name X
      // is expected to come back as X1.
      EXPECT_TRUE(DatasetNames(parallel.json).contains(taken + "1")) << taken.toStdString();
    }
    const QStringList expected = Snapshot(one), got = Snapshot(several);
    // Guards against two nearly empty snapshots that agree; an output that cannot be opened gives
    // a single line.
    EXPECT_GT(expected.size(), 1000);
    if (expected != got) {
      int shown = 0;
      // Shows at most three differences. The lists are sorted, so one missing line shifts those
      // after it, and the first differences tell the most.
      for (int i = 0; i < std::min(expected.size(), got.size()) && shown < 3; ++i)
        if (expected[i] != got[i]) {
          int at = 0;
          while (at < expected[i].size() && at < got[i].size() && expected[i][at] == got[i][at]) ++at;
          // Starts up to 100 characters before the first difference to give context: a difference
          // at 250 is shown from 150, one at 40 from the start of the line.
          at = std::max(0, at - 100);
          ADD_FAILURE() << "--jobs 1: " << expected[i].mid(at, 300).toStdString()
                        << "\n--jobs 4: " << got[i].mid(at, 300).toStdString();
          ++shown;
        }
      ADD_FAILURE() << expected.size() << " items with --jobs 1, " << got.size() << " with --jobs 4";
    }
    EXPECT_TRUE(PartsAndLocks(folder.path()).isEmpty()) << PartsAndLocks(folder.path()).join(' ').toStdString();
  }
}

// Hashes the content alone, so equal hashes mean the same bytes. A file that cannot be opened
// gives an empty array.
QByteArray FileHash(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  return hash.result();
}

//! The worker processes of \a run, waiting until one has begun framing (its progress is shown).
QList<pid_t> StartedWorkers(QProcess& run, QByteArray& errors) {
  const QRegularExpression step("正在生成图廓 \\d+% \\((\\d+)/");
  // waitForReadyRead watches the current read channel, so the caller must have set it to standard
  // error. The loop also ends when nothing arrives for 60 seconds or the run finishes; callers
  // therefore check how many workers they got.
  while (run.waitForReadyRead(60000)) {
    // Collected and decoded from the start each time, because a read may end inside a message or
    // inside a UTF-8 character.
    errors += run.readAllStandardError();
    const auto match = step.match(QString::fromUtf8(errors));
    if (match.hasMatch() && match.captured(1).toInt() > 0) break;
  }
  // Linux lists here the direct children started by the main thread, separated by spaces. The
  // empty piece after the last separator converts to 0 and is skipped below.
  QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(run.processId()));
  QList<pid_t> pids;
  if (children.open(QIODevice::ReadOnly))
    for (const QByteArray& pid : children.readAll().split(' '))
      if (pid.trimmed().toInt() > 0) pids << pid_t(pid.trimmed().toInt());
  return pids;
}

// Runs the same command twice on one output, first with the series layout asked for and then
// without, and expects a single process both times in spite of --jobs 4.
TEST(FramesJobsTest, FileGeodatabaseSeriesIsFramedInOneProcess) {
  test::TempFolder folder;
  const QString fewer = SheetFile(folder, 8, 26);  // two workers elsewhere
  const QString out = folder.file("series.gdb");
  const QStringList sheets = {"frames",  "--json", "--mode", "sheets", "--name-template", "[NAME]",
                              "--input", fewer,    "--out",  out,      "--jobs",          "4"};
  const test::TCliRun made = test::RunCli(sheets + QStringList{"--layout", "series"});
  ASSERT_EQ(made.status, 0) << made.errors.toStdString();
  EXPECT_EQ(made.json.value("processes").toInt(), 1);
  const int sheetCount = DatasetNames(made.json).size();
  EXPECT_GT(sheetCount, 200);
  // Added to without --layout: the output's own layout, again in one process, every name new.
  const test::TCliRun added = test::RunCli(sheets);
  ASSERT_EQ(added.status, 0) << added.errors.toStdString();
  EXPECT_EQ(added.json.value("processes").toInt(), 1);
  const Workspace ws = OpenWorkspace(out);
  EXPECT_EQ(ws->Layout(), TOutputLayout::Series);
  // Twice the count shows that the second run added a dataset for every sheet beside the existing
  // ones and replaced none.
  EXPECT_EQ(FrameDatasetNames(ws).size(), 2 * sheetCount);
  EXPECT_TRUE(PartsAndLocks(folder.path()).isEmpty());
}

TEST(FramesJobsTest, AKilledWorkerFailsTheRunAndLeavesTheOutputAsItWas) {
  test::TempFolder folder;
  const QString sheets = SheetFile(folder, 16, 13);
  const QString out = folder.file("out.gpkg");
  // Gives the output some content first, so that there is something the failed run must leave
  // untouched.
  ASSERT_EQ(test::RunCli({"frames", "--mode", "number", "--sheet", "E45G095066", "--out", out}).status, 0);
  const QByteArray before = FileHash(out);
  QProcess run;
  // Needed by StartedWorkers, which waits on this channel; standard output is still buffered and
  // read at the end for the JSON result.
  run.setReadChannel(QProcess::StandardError);
  run.start(kCli, {"frames", "--mode", "sheets", "--input", sheets, "--name-template", "[NAME]", "--out", out, "--jobs",
                   "4", "--json", "--verbose"});
  QByteArray errors;
  const QList<pid_t> workers = StartedWorkers(run, errors);
  // With at least two workers, one is left alive when the first is killed, and the run has to stop
  // it itself.
  ASSERT_GE(workers.size(), 2) << errors.toStdString();
  ::kill(workers.front(), SIGKILL);
  ASSERT_TRUE(run.waitForFinished(60000));
  // The result is the last line of standard output. Trimming first removes the final newline,
  // which would otherwise make the last piece empty.
  const QJsonObject result = QJsonDocument::fromJson(run.readAllStandardOutput().trimmed().split('\n').last()).object();
  EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
  // Only the worker dies from the signal; the run itself must notice this and exit in the ordinary
  // way with status 1.
  EXPECT_EQ(run.exitCode(), 1);
  EXPECT_TRUE(result.value("error").toString().contains("被终止")) << result.value("error").toString().toStdString();
  EXPECT_EQ(FileHash(out), before);
  EXPECT_TRUE(PartsAndLocks(folder.path()).isEmpty()) << PartsAndLocks(folder.path()).join(' ').toStdString();
  // Signal 0 delivers nothing and only tests whether the process exists. It also succeeds for a
  // process that has ended but was not yet reaped.
  for (pid_t worker : workers) EXPECT_NE(::kill(worker, 0), 0) << "worker " << worker << " still runs";
}

TEST(FramesJobsTest, CtrlCStopsTheWorkersAfterTheirSheetAndKeepsWhatTheyFinished) {
  test::TempFolder folder;
  const QString sheets = SheetFile(folder, 16, 13);
  // Sent to the run alone, which stops its workers itself; or, as a terminal sends it, to every
  // process of the run's group at once (the run started in a session of its own).
  for (const bool everyProcess : {false, true}) {
    SCOPED_TRACE(everyProcess ? "every process" : "the run alone");
    // A separate output for each way of sending the signal, so the second pass does not add to
    // what the first one kept.
    const QString out = folder.file(everyProcess ? "group.gpkg" : "out.gpkg");
    QProcess run;
    run.setReadChannel(QProcess::StandardError);
    const QStringList frames = {"frames", "--mode", "sheets", "--input", sheets,   "--name-template", "[NAME]",
                                "--out",  out,      "--jobs", "4",       "--json", "--verbose"};
    // The child of QProcess does not lead a process group, so setsid runs the program in the same
    // process without forking. processId() is then both the run and the leader of its new group,
    // which the negative id below addresses, and the test's own group is spared.
    if (everyProcess)
      run.start("/usr/bin/setsid", QStringList{kCli} + frames);
    else
      run.start(kCli, frames);
    QByteArray errors;
    const QList<pid_t> workers = StartedWorkers(run, errors);
    ASSERT_GE(workers.size(), 2) << errors.toStdString();
    ::kill(everyProcess ? -pid_t(run.processId()) : pid_t(run.processId()), SIGINT);
    ASSERT_TRUE(run.waitForFinished(60000));
    errors += run.readAllStandardError();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    // 128 plus 2, the number of SIGINT, as shells report it. The normal exit status above shows
    // that the run handled the signal instead of dying from it.
    EXPECT_EQ(run.exitCode(), 130) << errors.toStdString();
    const QJsonObject result =
        QJsonDocument::fromJson(run.readAllStandardOutput().trimmed().split('\n').last()).object();
    EXPECT_TRUE(result.value("cancelled").toBool());
    EXPECT_GT(result.value("processes").toInt(), 1);
    const QJsonArray datasets = result.value("datasets").toArray();
    ASSERT_GT(datasets.size(), 0);
    // The file holds 224 sheets, so a smaller count shows that the run really stopped early, and
    // the check above that it kept something.
    EXPECT_LT(datasets.size(), 224);
    std::vector<TExpectedDataset> expected;
    for (const QJsonValue& d : datasets) {
      const QJsonObject o = d.toObject();
      // The counts come from the run's own report and are then checked against what the output
      // holds.
      expected.push_back({o.value("base").toString(), o.value("lines").toInt(), o.value("polygons").toInt(),
                          o.value("texts").toInt()});
    }
    EXPECT_TRUE(IncompleteDatasets(out, expected).isEmpty())
        << IncompleteDatasets(out, expected).join('\n').toStdString();
    // Picks the lines of the dataset table by their label. Equal counts mean that no dataset was
    // left in the output without being reported.
    EXPECT_EQ(Snapshot(out).filter(QRegularExpression("^dataset ")).size(), datasets.size());
    // The tables made ahead for the sheets not framed are gone: every class table is registered.
    std::unique_ptr<GDALDataset, TGdalCloser> ds(GDALDataset::FromHandle(
        GDALOpenEx(out.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
    ASSERT_TRUE(ds);
    // Class tables are recognised by an underscore as the second character of the name, which
    // leaves out tables such as gpkg_contents. COUNT returns one row, so the expected snapshot is
    // the label followed by 0.
    EXPECT_EQ(QueryRows(*ds,
                        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND substr(name, 2, 1) = '_' "
                        "AND name NOT IN (SELECT table_name FROM gpkg_contents)",
                        "unregistered"),
              QStringList{"unregistered 0"});
    EXPECT_TRUE(PartsAndLocks(folder.path()).isEmpty()) << PartsAndLocks(folder.path()).join(' ').toStdString();
  }
}

TEST(FramesJobsTest, PartsOfAKilledRunAreRemovedByTheNextRun) {
  test::TempFolder folder;
  // Covers both kinds of leftover: a GeoPackage part is a file, a file geodatabase part is a
  // folder.
  for (const char* ext : {".gpkg", ".gdb"}) {
    const QString out = folder.file(QStringLiteral("out") + ext);
    const QString part = PartCopyPath(out, 999999, 2);
    ASSERT_TRUE(part.contains(".part-999999-2"));
    // An ordinary run writes to the part's path, so the leftover is a real output under the name a
    // part would have.
    ASSERT_EQ(test::RunCli({"frames", "--mode", "number", "--sheet", "E45G095066", "--out", part}).status, 0);
    const test::TCliRun r = test::RunCli({"frames", "--mode", "number", "--sheet", "E45G095066", "--out", out});
    EXPECT_EQ(r.status, 0) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains("已删除被中断的运行留下的未完成输出")) << r.errors.toStdString();
    // Holds for files and folders alike. The check after the loop then looks for remains of either
    // format.
    EXPECT_FALSE(QFileInfo::exists(part));
  }
  EXPECT_TRUE(PartsAndLocks(folder.path()).isEmpty()) << PartsAndLocks(folder.path()).join(' ').toStdString();
}

}  // namespace
}  // namespace tessaro
