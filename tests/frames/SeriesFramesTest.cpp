// tessaro-cli frames --layout series: the same datasets as the per-dataset layout in three tables
// (GeoPackage and file geodatabase), added to under unique names, and the choices it refuses.
#include <gtest/gtest.h>
#include <qgsvectorlayer.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include "AreaFixtures.h"
#include "CliFixtures.h"
#include "frames/utFrameSettings.h"
#include "frames/utcreatetk.h"
#include "gis/utFrameDatasetReader.h"
#include "gis/utGeodatabase.h"
#include "support/RecordingUserInterface.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

using test::TCliRun;

// Every run asks for --json, since the tests read the datasets and the error from it.
TCliRun Frames(const QStringList& args) {
  return test::RunCli(QStringList{"frames", "--json"} + args, 120000);
}

// The list keeps the order of the report, so comparing two of them also compares the order in
// which the sheets were written. A run without datasets gives an empty list.
QStringList Bases(const TCliRun& run) {
  QStringList bases;
  for (const QJsonValue& d : run.json.value("datasets").toArray()) bases << d.toObject().value("base").toString();
  return bases;
}

//! Every feature of the class as text: geometry and attributes in field order.
QStringList FeatureTexts(TFrameDatasetReader& reader, const QString& name) {
  QStringList texts;
  // A missing class gives one marker text, so it can't pass for a class that exists but has no
  // features.
  const std::shared_ptr<QgsVectorLayer> layer = reader.ReadClass(name);
  if (!layer) return {QStringLiteral("(missing)")};
  QgsFeature feature;
  for (QgsFeatureIterator it = layer->getFeatures(); it.nextFeature(feature);) {
    // Coordinates are rounded to three decimals, so smaller differences between two ways of
    // storing them don't count. Features stay in the order read, which the comparison therefore
    // covers too.
    QStringList values{feature.geometry().asWkt(3)};
    for (const QVariant& value : feature.attributes()) values << value.toString();
    texts << values.join('|');
  }
  return texts;
}

class SeriesFramesTest : public ::testing::Test {
 protected:
  // The box of 0.25° by 0.125° holds 4 columns of 3'45" and 3 rows of 2'30", the 12 sheets that
  // the tests expect. Each area below ends in its lower left and upper right corners.
  void SetUp() override {
    index = folder.file("index.shp");
    const TCliRun made = test::RunCli(
        {"sheet", "index", "--scale", "10000", "--bbox", "88.0", "16.0", "88.25", "16.125", "--plane", "--out", index});
    ASSERT_EQ(made.status, 0) << made.errors.toStdString();
    areas = test::WriteAreas(folder,
                             {{"A", 7, 500120, 3450100, 503870, 3452900}, {"B", 7, 510000, 3460000, 512000, 3461500}});
  }

  QStringList Sheets(const QString& out) const {
    return {"--mode", "sheets", "--input", index, "--name-template", "[NAME]", "--set", "SheetNameField=NAME",
            "--out",  out};
  }

  test::TempFolder folder;
  QString index, areas;
};

TEST_F(SeriesFramesTest, EveryModeWritesTheClassesOfThePerDatasetLayout) {
  // datasets is the number of sheets each mode must yield: the 12 of the index, the single one
  // named, and areas A and B.
  const struct {
    const char* mode;
    QStringList args;
    int datasets;
  } cases[] = {
      {"sheets",
       {"--mode", "sheets", "--input", index, "--name-template", "[NAME]", "--set", "SheetNameField=NAME"},
       12},
      {"number", {"--mode", "number", "--sheet", "E45G094065"}, 1},
      {"areas", {"--mode", "areas", "--input", areas, "--name-template", "T[NAME]"}, 2},
  };
  // Three modes in two formats make six pairs of outputs, each with file names of its own, so no
  // run adds to the output of an earlier one.
  for (const auto& c : cases)
    for (const char* extension : {".gpkg", ".gdb"}) {
      SCOPED_TRACE(std::string(c.mode) + extension);
      const QString series = folder.file(QStringLiteral("%1-series%2").arg(c.mode, extension));
      const QString datasets = folder.file(QStringLiteral("%1-datasets%2").arg(c.mode, extension));
      const TCliRun a = Frames(QStringList(c.args) << "--out" << series << "--layout"
                                                   << "series");
      ASSERT_EQ(a.status, 0) << a.errors.toStdString();
      const TCliRun b = Frames(QStringList(c.args) << "--out" << datasets);
      ASSERT_EQ(b.status, 0) << b.errors.toStdString();
      EXPECT_EQ(Bases(a), Bases(b));
      ASSERT_EQ(Bases(a).size(), c.datasets);

      const Workspace ws = OpenWorkspace(series);
      EXPECT_EQ(ws->Layout(), TOutputLayout::Series);
      // One entry stands for the whole set of series tables, however many datasets they hold.
      ASSERT_EQ(SeriesTablesOf(ws).size(), 1u);
      EXPECT_EQ(FrameDatasetNames(ws), FrameDatasetNames(OpenWorkspace(datasets)));
      TFrameDatasetReader fromSeries(series), fromDatasets(datasets);
      for (const QString& base : Bases(a))
        for (const QString& prefix : {"L_", "p_", "a_"}) {
          // Both readers are asked for the same class name, such as L_ and the base, although one
          // finds it as a class of its own and the other within the shared tables.
          const QStringList expected = FeatureTexts(fromDatasets, prefix + base);
          EXPECT_EQ(FeatureTexts(fromSeries, prefix + base), expected) << (prefix + base).toStdString();
          // Two empty classes would compare equal and prove nothing, so the expected one must have
          // features. Only the polygons of the areas mode may be empty.
          if (prefix != QStringLiteral("p_") || c.mode != QStringLiteral("areas")) EXPECT_FALSE(expected.isEmpty());
        }
    }
}

TEST_F(SeriesFramesTest, AddingToASeriesKeepsItsLayoutAndNamesUnique) {
  const QString out = folder.file("out.gpkg");
  TCliRun run = Frames(Sheets(out) << "--layout"
                                   << "series");
  ASSERT_EQ(run.status, 0) << run.errors.toStdString();
  const QStringList first = Bases(run);
  // Without --layout the output's own layout is taken.
  run = Frames({"--mode", "number", "--sheet", "E45G094065", "--out", out});
  ASSERT_EQ(run.status, 0) << run.errors.toStdString();
  // This sheet is one of the 12 already written, so its base gets the suffix 1.
  EXPECT_EQ(Bases(run), QStringList({"E45G0940651"}));
  run = Frames(Sheets(out) << "--layout"
                           << "series");
  ASSERT_EQ(run.status, 0) << run.errors.toStdString();
  ASSERT_EQ(Bases(run).size(), 12);
  for (int i = 0; i < 12; ++i) {
    // On the third run E45G094065 finds both its plain name and the one ending in 1 taken and
    // moves on to 2, while the other 11 sheets get their first suffix.
    const QString expected = first[i] + (first[i] == "E45G094065" ? "2" : "1");
    EXPECT_EQ(Bases(run)[i], expected);
  }

  // Another layout is refused, and the output keeps what it had.
  run = Frames({"--mode", "number", "--sheet", "E45G094066", "--out", out, "--layout", "datasets"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.json.value("error").toString().contains(QStringLiteral("连续图层布局(series)")))
      << run.json.value("error").toString().toStdString();
  const Workspace ws = OpenWorkspace(out);
  // 12 + 1 + 12 datasets; the refused run added none.
  EXPECT_EQ(FrameDatasetNames(ws).size(), 25);
  EXPECT_EQ(SeriesTablesOf(ws).size(), 1u);
}

TEST_F(SeriesFramesTest, ChoicesItCannotTakeAreRefusedBeforeAnythingIsWritten) {
  const QString gpkg = folder.file("out.gpkg");
  TCliRun run = Frames({"--mode", "number", "--sheet", "E45G094065", "--out", gpkg, "--layout", "tables"});
  // An unknown layout word ends with status 2 before any file is made, while a known layout that
  // doesn't fit the output ends with status 1.
  EXPECT_EQ(run.status, 2);
  EXPECT_FALSE(QFileInfo::exists(gpkg));
  // A per-dataset output is added to in its layout, and refuses the series one.
  ASSERT_EQ(Frames({"--mode", "number", "--sheet", "E45G094065", "--out", gpkg}).status, 0);
  run = Frames({"--mode", "number", "--sheet", "E45G094065", "--out", gpkg, "--layout", "series"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.json.value("error").toString().contains(QStringLiteral("分数据集布局(datasets)")));
  // Dataset names carry a y before the base. Only the first run's name is here, so the refused one
  // left nothing behind.
  EXPECT_EQ(FrameDatasetNames(OpenWorkspace(gpkg)), QStringList({"yE45G094065"}));
}

TEST(SeriesAdvice, APerDatasetRunPastItsFormatsLimitIsToldOnceOfTheSeriesLayout) {
  const struct {
    const char* out;
    int sheets;  //!< one past the limit of the format
  } cases[] = {{"many.gpkg", 2001}, {"many.gdb", 501}};
  // The counts are one past 2000 sheets for the GeoPackage and one past 500 for the geodatabase.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    test::TempFolder folder;
    test::RecordingUserInterface ui;
    std::vector<std::string> names;
    // All names are made before the next loop takes their c_str(), because a growing vector moves
    // its strings and would leave earlier pointers dangling.
    for (int i = 0; i < c.sheets; ++i) names.push_back("S" + std::to_string(i));
    std::vector<test::TArea> areas;
    for (int i = 0; i < c.sheets; ++i) {
      // Squares of 100 stand 200 apart in rows of 50, so none touch: i = 49 is the last of the
      // first row, and i = 50 starts again at x = 500000 with y = 3450200.
      const double x = 500000 + i % 50 * 200.0, y = 3450000 + i / 50 * 200.0;
      areas.push_back({names[i].c_str(), 1, x, y, x + 100, y + 100});
    }
    const QString shp = test::WriteAreas(folder, areas);
    TFrameJob job = FreshInstallationJob();
    ApplyMapCoordSys(MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(test::kAreaEpsg)), job);
    // The generator runs inside the test, not through the program, so that ui can collect its
    // messages. The field and the template must be set before RunFrames().
    Tcreatetk generator(job, folder.file(c.out), shp);
    generator.TemplateField = "NAME";
    generator.NameTemplate = "[NAME]";
    generator.RunFrames();
    // Passing the limit brings advice only; every sheet is still written.
    ASSERT_EQ(generator.Outputs().size(), size_t(c.sheets));
    EXPECT_EQ(ui.messages.filter("--layout series").size(), 1) << ui.messages.join('\n').toStdString();
    // The advice names the limit itself, one less than the sheets of this run: 2000 or 500.
    EXPECT_EQ(ui.messages.filter(QString::number(c.sheets - 1) + QStringLiteral("个图幅")).size(), 1);
  }
}

}  // namespace
}  // namespace tessaro
