// tessaro-cli frames --out PG:…: the series layout in a throwaway PostgreSQL/PostGIS server, read back
// with GDAL beside a GeoPackage run of the same sheets; the constraint on a sheet written twice; the
// password never shown; an unreachable server named.
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <qgslayertree.h>
#include <qgsproject.h>
#include <qgsrenderer.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerlabeling.h>

#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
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

TEST_F(PostgisFramesTest, ASchemaNotThereIsMadeForFramesAndRefusedToReaders) {
  // A schema the server lacks: the driver would fall back to public without a word.
  const QString fresh = server().Connection().replace("schemas=public", "schemas=made_by_frames");
  const QString absent = server().Connection().replace("schemas=public", "schemas=never_made");
  const TCliRun framed = Frames({"--mode", "number", "--sheet", "E45G094066", "--out", fresh});
  ASSERT_EQ(framed.status, 0) << framed.errors.toStdString();
  QString out;
  ASSERT_TRUE(server().Sql(QStringLiteral("SELECT count(*) FROM made_by_frames.tessaro_datasets"), &out));
  EXPECT_EQ(out, QStringLiteral("1"));
  ASSERT_TRUE(server().Sql(
      QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname='public' AND tablename LIKE 'tessaro%'"), &out));
  EXPECT_EQ(out, QStringLiteral("0"));

  const TCliRun read = test::RunCli({"render", "--gdb", absent, "--all", "--out", folder.file("none.pdf")});
  EXPECT_NE(read.status, 0);
  EXPECT_TRUE(read.errors.contains(QStringLiteral("没有模式never_made"))) << read.errors.toStdString();
  EXPECT_FALSE(QFile::exists(folder.file("none.pdf")));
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

//! The XML of the drawing of \a layer: its renderer and its labelling.
QString DrawingXml(QgsVectorLayer& layer) {
  QDomDocument doc;
  QDomElement root = doc.createElement(QStringLiteral("drawing"));
  doc.appendChild(root);
  const QgsReadWriteContext context;
  if (layer.renderer()) root.appendChild(layer.renderer()->save(doc, context));
  if (layer.labeling()) root.appendChild(layer.labeling()->save(doc, context));
  root.setAttribute(QStringLiteral("labels"), layer.labelsEnabled() ? 1 : 0);
  return doc.toString();
}

TEST_F(PostgisFramesTest, TheSeriesTablesOpenInQgisStyledAsFromAGeoPackage) {
  // QGIS finds layer_styles along its search path, which holds the schema public.
  const QString gpkg = folder.file("styled.gpkg");
  const QString pg = server().Connection();
  for (const QString& out : {gpkg, pg}) {
    const TCliRun made = Frames({"--mode", "number", "--sheet", "E45G094065", "--layout", "series", "--out", out});
    ASSERT_EQ(made.status, 0) << made.errors.toStdString();
  }
  const TCliRun more = Frames({"--mode", "number", "--sheet", "E45G094066", "--out", pg});
  ASSERT_EQ(more.status, 0) << more.errors.toStdString();
  const Workspace ws = OpenWorkspace(pg);
  const std::vector<TSeriesTables> triples = SeriesTablesOf(ws);
  ASSERT_EQ(triples.size(), 1u);
  QString rows;
  ASSERT_TRUE(server().Sql(QStringLiteral("SELECT string_agg(f_table_name || ' ' || type, ',' ORDER BY f_table_name) "
                                          "FROM public.layer_styles WHERE useasdefault AND f_table_schema = 'public' "
                                          "AND f_table_catalog = 'tessaro' AND f_geometry_column = 'Shape'"),
                           &rows));
  EXPECT_EQ(rows,
            QStringLiteral("%1 Line,%2 Polygon,%3 Point").arg(triples[0].lines, triples[0].polygons, triples[0].texts));

  for (const QString& table : {triples[0].lines, triples[0].polygons, triples[0].texts}) {
    SCOPED_TRACE(table.toStdString());
    QgsVectorLayer local(gpkg + QStringLiteral("|layername=") + table, table, QStringLiteral("ogr"));
    const TProjectLayerSource source = SeriesTableSource(ws, table);
    ASSERT_EQ(source.provider, QStringLiteral("postgres"));
    QgsVectorLayer database(source.uri, table, source.provider);
    ASSERT_TRUE(local.isValid() && database.isValid());
    EXPECT_GT(database.featureCount(), local.featureCount());  // two sheets against one
    ASSERT_TRUE(database.renderer());
    EXPECT_EQ(DrawingXml(database), DrawingXml(local));
    if (table.startsWith(QLatin1String("texts"))) EXPECT_TRUE(database.labelsEnabled() && database.labeling());
  }
}

TEST_F(PostgisFramesTest, TwoWritersOfNewTablesAtOnceStoreTheirStylesOnce) {
  const QString pg = server().Connection(QStringLiteral("styledtwice"));
  QProcess writers[2];
  const QString sheets[2] = {QStringLiteral("E45G094065"), QStringLiteral("E45G094066")};
  for (int i = 0; i < 2; ++i)
    writers[i].start(QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-cli"),
                     {"frames", "--json", "--mode", "number", "--sheet", sheets[i], "--out", pg});
  for (QProcess& writer : writers) {
    ASSERT_TRUE(writer.waitForFinished(180000));
    EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
  }
  QString rows;
  ASSERT_TRUE(server().Sql(
      QStringLiteral("SELECT count(*) || ' ' || count(DISTINCT f_table_name) FROM styledtwice.layer_styles "
                     "WHERE f_table_schema = 'styledtwice'"),
      &rows));
  EXPECT_EQ(rows, QStringLiteral("3 3"));
}

//! The layers of the project \a path top to bottom, each as "group/name provider renderer" and its
//! rows per dataset ("yB": n) under the filter of the dataset.
QStringList ProjectLayers(const QString& path, const QStringList& datasets) {
  QgsProject project;
  if (!project.read(path)) return {QStringLiteral("(unreadable) ") + project.error()};
  QStringList layers;
  for (QgsLayerTreeGroup* group : project.layerTreeRoot()->findGroups())
    for (QgsLayerTreeLayer* node : group->findLayers()) {
      auto* layer = qobject_cast<QgsVectorLayer*>(node->layer());
      if (!layer || !layer->isValid()) {
        layers << group->name() + QStringLiteral("/(invalid) ") + node->name();
        continue;
      }
      QString line = QStringLiteral("%1/%2 %3 [%4]")
                         .arg(group->name(), layer->name(), layer->renderer() ? layer->renderer()->type() : "-",
                              layer->subsetString());
      for (const QString& dataset : datasets) {
        if (!layer->setSubsetString(SeriesDatasetFilter(dataset))) line += QStringLiteral(" (filter refused)");
        line += QStringLiteral(" %1:%2").arg(dataset).arg(layer->featureCount());
      }
      layers << line;
    }
  return layers;
}

TEST_F(PostgisFramesTest, AProjectOfTheDatabaseKeepsNoPasswordAndOpensWithThePasswordFile) {
  const QString secret = QStringLiteral("Geheim 5519");
  ASSERT_TRUE(server().AddPasswordRole(QStringLiteral("painter"), secret));
  QString pg = server().Connection(QStringLiteral("painted"));
  pg.replace(QLatin1String("user=postgres"), QLatin1String("user=painter"));
  pg += QStringLiteral(" password='%1'").arg(secret);
  const QString gpkg = folder.file("painted.gpkg");
  for (const QString& out : {gpkg, pg}) {
    const TCliRun made = Frames(Sheets(out) << "--layout"
                                            << "series");
    ASSERT_EQ(made.status, 0) << made.errors.toStdString();
  }
  const QString fromDatabase = folder.file("database.qgs"), fromFile = folder.file("file.qgs");
  const TCliRun project = test::RunCli({"project", "--json", "--gdb", pg, "--out", fromDatabase});
  ASSERT_EQ(project.status, 0) << project.errors.toStdString();
  const QJsonArray notices = project.json.value("messages").toArray();
  ASSERT_EQ(notices.size(), 1) << QJsonDocument(project.json).toJson().toStdString();
  EXPECT_TRUE(notices[0].toString().contains(QStringLiteral("PGPASSFILE")));
  const TCliRun local = test::RunCli({"project", "--gdb", gpkg, "--out", fromFile});
  ASSERT_EQ(local.status, 0) << local.errors.toStdString();
  EXPECT_FALSE(local.errors.contains(QStringLiteral("PGPASSFILE")));
  const TCliRun shown = test::RunCli({"project", "--gdb", pg, "--out", folder.file("shown.qgz")});
  ASSERT_EQ(shown.status, 0) << shown.errors.toStdString();
  EXPECT_EQ(shown.errors.count(QStringLiteral("PGPASSFILE")), 1) << shown.errors.toStdString();
  QFile written(fromDatabase);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QByteArray bytes = written.readAll();
  EXPECT_TRUE(bytes.contains("user='painter'")) << bytes.left(3000).toStdString() << project.errors.toStdString();
  for (const QByteArray& output :
       {bytes, QJsonDocument(project.json).toJson(), project.errors.toUtf8(), shown.errors.toUtf8()})
    EXPECT_FALSE(output.contains("Geheim"))
        << output.mid(std::max(0, output.indexOf("Geheim") - 300), 400).toStdString();

  ASSERT_TRUE(ProjectLayers(fromDatabase, {}).join(' ').contains(QStringLiteral("(invalid)")));  // no password yet
  // The password as the operator's QGIS finds it; the same for a connection by service.
  const QString passwords = folder.file("pgpass");
  QFile passwordFile(passwords);
  ASSERT_TRUE(passwordFile.open(QIODevice::WriteOnly));
  passwordFile.write(QStringLiteral("*:*:tessaro:painter:%1\n").arg(secret).toUtf8());
  passwordFile.close();
  passwordFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const QString services = folder.file("pg_service.conf");
  QFile serviceFile(services);
  ASSERT_TRUE(serviceFile.open(QIODevice::WriteOnly));
  serviceFile.write(QStringLiteral("[tessaro_painted]\nhost=%1\nport=%2\ndbname=tessaro\nuser=painter\n")
                        .arg(server().Host())
                        .arg(server().Port())
                        .toUtf8());
  serviceFile.close();
  qputenv("PGPASSFILE", passwords.toUtf8());
  qputenv("PGSERVICEFILE", services.toUtf8());
  const QString fromService = folder.file("service.qgz");
  const TCliRun byService =
      test::RunCli({"project", "--gdb", "PG:service=tessaro_painted schema=painted", "--out", fromService});
  EXPECT_EQ(byService.status, 0) << byService.errors.toStdString();
  EXPECT_FALSE(byService.errors.contains(QStringLiteral("PGPASSFILE"))) << byService.errors.toStdString();

  // The layers of the GeoPackage's project with the rows of each sheet in its tables (a filter on a
  // GeoPackage layer fails in this process while another layer holds the file).
  const std::map<QString, long long> rows = RowsPerDataset(gpkg);
  QStringList datasets;
  for (const auto& [key, count] : rows) datasets << key.section(QLatin1Char(' '), 0, 0);
  datasets.removeDuplicates();
  ASSERT_GE(datasets.size(), 3);
  QStringList expected = ProjectLayers(fromFile, {});
  ASSERT_EQ(expected.size(), 3) << expected.join('\n').toStdString();
  for (QString& layer : expected) {
    const QString kind = layer.section(QLatin1Char('/'), 1).section(QLatin1Char('_'), 0, 0);
    for (const QString& dataset : datasets)
      layer += QStringLiteral(" %1:%2").arg(dataset).arg(rows.at(dataset + QLatin1Char(' ') + kind));
  }
  EXPECT_EQ(ProjectLayers(fromDatabase, datasets).join('\n').toStdString(), expected.join('\n').toStdString());
  EXPECT_EQ(ProjectLayers(fromService, datasets).join('\n').toStdString(), expected.join('\n').toStdString());
  qunsetenv("PGPASSFILE");
  qunsetenv("PGSERVICEFILE");
}

TEST_F(PostgisFramesTest, ASystemWithoutAnEpsgCodeIsStoredWithASridOfItsOwnAndReadBackTheSame) {
  const QString pg = server().Connection(QStringLiteral("local"));
  auto sr = std::make_shared<TSpatialReference>();
  sr->crs = QgsCoordinateReferenceSystem::fromProj(
      QStringLiteral("+proj=tmerc +lat_0=0 +lon_0=114.5 +k=1 +x_0=612345 +y_0=-3000 +ellps=GRS80 +units=m +no_defs"));
  ASSERT_EQ(sr->EpsgCode(), 0);
  TFrameFields lineFields;
  FillFrameFields(lineFields, TFrameGeometryType::Polyline);
  // The second sheet is written by a later run, which finds the system's srid again.
  for (const QString& base : {QStringLiteral("L1"), QStringLiteral("L2")}) {
    const Workspace ws = base == QLatin1String("L1") ? CreateWorkspace(pg, TOutputLayout::Series) : OpenWorkspace(pg);
    {
      const FeatureDataset dataset = CreateFeatureDataset(ws, "y" + base, sr);
      ASSERT_TRUE(dataset);
      const OutputClass lines = CreateFrameClass(dataset, "L_" + base, lineFields);
      ASSERT_TRUE(lines);
      {
        TInsertCursor cursor(lines);
        const QgsPolylineXY line{QgsPointXY(612000, 3000), QgsPointXY(612100, 3000)};
        EXPECT_TRUE(InsertLine(lines, cursor, QgsGeometry::fromPolylineXY(line), TLineCode::Frame));
      }
      ASSERT_TRUE(ws->EndDataset());
    }
  }
  QString srids;
  ASSERT_TRUE(server().Sql(QStringLiteral("SELECT string_agg(DISTINCT srs_id::text, ',') FROM local.tessaro_datasets"),
                           &srids));
  ASSERT_GE(srids.toInt(), 900000) << srids.toStdString();  // one srid for both sheets
  const Workspace ws = OpenWorkspace(pg);
  const SpatialReference stored = DatasetSpatialReferenceOf(ws, QStringLiteral("yL2"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->crs.toWkt(QgsCoordinateReferenceSystem::WKT1_GDAL).toStdString(),
            sr->crs.toWkt(QgsCoordinateReferenceSystem::WKT1_GDAL).toStdString());
  const std::vector<TSeriesTables> triples = SeriesTablesOf(ws);
  ASSERT_EQ(triples.size(), 1u);
  EXPECT_EQ(triples[0].lines, QStringLiteral("lines_") + srids);
  // GDAL reads the same system from the geometry column.
  const std::unique_ptr<GDALDataset, void (*)(GDALDataset*)> ds(
      GDALDataset::FromHandle(GDALOpenEx(GdalPostgisConnection(pg).toUtf8().constData(),
                                         GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)),
      [](GDALDataset* open) { GDALClose(open); });
  ASSERT_TRUE(ds);
  OGRLayer* lines = ds->GetLayerByName(triples[0].lines.toUtf8().constData());
  ASSERT_TRUE(lines && lines->GetSpatialRef());
  OGRSpatialReference expected;
  expected.importFromProj4(sr->crs.toProj().toUtf8().constData());
  EXPECT_TRUE(lines->GetSpatialRef()->IsSame(&expected));
  EXPECT_EQ(lines->GetFeatureCount(), 2);
}

TEST_F(PostgisFramesTest, TextsWithQuotesAndBackslashesAreStoredAsTheyAreUnderEitherStringSyntax) {
  // A role whose sessions read backslashes in plain strings as escapes, as older servers did.
  ASSERT_TRUE(server().Sql(QStringLiteral("CREATE ROLE oldstrings LOGIN SUPERUSER")));
  ASSERT_TRUE(server().Sql(QStringLiteral("ALTER ROLE oldstrings SET standard_conforming_strings = off")));
  const QString text = QStringLiteral("C:\\图\\' 北 '' \\");
  for (const QString& user : {QStringLiteral("postgres"), QStringLiteral("oldstrings")}) {
    SCOPED_TRACE(user.toStdString());
    const QString schema = QStringLiteral("quoted_") + user;
    QString pg = server().Connection(schema);
    pg.replace(QLatin1String("user=postgres"), QStringLiteral("user=") + user);
    const Workspace ws = CreateWorkspace(pg, TOutputLayout::Series);
    const FeatureDataset dataset =
        CreateFeatureDataset(ws, "yQ1", MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(4490)));
    ASSERT_TRUE(dataset);
    const OutputClass texts = CreateAnnoClass(ws, "a_Q1", dataset, nullptr, 10000);
    ASSERT_TRUE(texts);
    {
      TAnnoBatch batch(texts);
      InsertText(text, TFontSpec("宋体", 12, true, false, QColor(255, 0, 0)), 88, 16, batch, TVerticalAlignment::Top,
                 THorizontalAlignment::Centre);
    }
    ASSERT_TRUE(ws->EndDataset());
    QString stored;
    ASSERT_TRUE(server().Sql(QStringLiteral("SELECT \"TextString\" FROM %1.texts_4490").arg(schema), &stored));
    EXPECT_EQ(stored.toStdString(), text.toStdString());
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

TEST(PostgisConnection, EveryFormGivesItsSchemaPasswordAndSources) {
  const struct {
    QString text, schema;
    bool password;
    QString gdal;
  } cases[] = {
      {"PG:dbname=a schema=s1", "s1", false, "PG:dbname=a schemas=s1"},
      {"PG:dbname=a schemas=s2,public user=me password='x y'", "s2", true,
       "PG:dbname=a schemas=s2,public user=me password='x y'"},
      {"PG:service=maps", "public", false, "PG:service=maps"},
      {"postgresql://me:s3cret@h:5433/db?schema=s3", "s3", true,
       "PG:dbname='db' host='h' password='s3cret' port='5433' user='me' schemas=s3"},
      {"postgresql://me@h/db", "public", false, "PG:dbname='db' host='h' user='me'"},
      {"postgresql://me@/db?host=/tmp/pg%20sock&schema=s4", "s4", false,
       "PG:dbname='db' host='/tmp/pg sock' user='me' schemas=s4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(PostgisSchemaOf(c.text), c.schema);
    EXPECT_EQ(ConnectionHasPassword(c.text), c.password);
    EXPECT_EQ(GdalPostgisConnection(c.text), c.gdal);
    const QString kept = QgisPostgresSource(c.text, "lines_4490", QgsWkbTypes::MultiLineString, 4490, false);
    EXPECT_TRUE(kept.contains(QStringLiteral("table=\"%1\".\"lines_4490\" (Shape)").arg(c.schema)))
        << kept.toStdString();
    EXPECT_TRUE(kept.contains(QStringLiteral("srid=4490"))) << kept.toStdString();
    EXPECT_FALSE(kept.contains(QStringLiteral("password"))) << kept.toStdString();
    const QString opened = QgisPostgresSource(c.text, "lines_4490", QgsWkbTypes::MultiLineString, 4490, true);
    EXPECT_EQ(opened.contains(QStringLiteral("password=")), c.password) << opened.toStdString();
    EXPECT_EQ(PostgresSourceWithoutPassword(opened), kept);
  }
  EXPECT_EQ(QgisPostgresSource("PG:dbname='unclosed", "t", QgsWkbTypes::Point, 4490, false), QString());
}

}  // namespace
}  // namespace tessaro
