// A series output through the commands that read it: render gives the pages of the per-dataset
// layout of the same run, and project gives three styled layers in which a filter shows one sheet.
#include <gtest/gtest.h>
#include <qgslayertree.h>
#include <qgsproject.h>
#include <qgsrenderer.h>
#include <qgsvectorlayer.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "gis/utFrameDatasetReader.h"
#include "gis/utGeodatabase.h"
#include "gis/utSeriesLayout.h"
#include "support/TestFiles.h"

namespace tessaro::test {
namespace {

struct TRun {
  int status = -1;
  QString out, err;
};

TRun Cli(const QStringList& args) {
  QProcess process;
  process.start(QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-cli"), args);
  TRun run;
  if (!process.waitForFinished(180000)) return run;
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

//! The pages of \a pdf drawn at 20 dpi, one PNG file's bytes per page.
QList<QByteArray> Pages(const QString& pdf, const QString& folder) {
  QProcess process;
  process.start(QStringLiteral("pdftoppm"), {"-r", "20", "-png", pdf, folder + "/page"});
  QList<QByteArray> pages;
  if (!process.waitForFinished(120000) || process.exitCode() != 0) return pages;
  QDir dir(folder);
  for (const QString& name : dir.entryList({"page*.png"}, QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::ReadOnly)) pages << file.readAll();
    dir.remove(name);
  }
  return pages;
}

//! \a text with every number of more than six decimals rounded to six.
QString Rounded(QString text) {
  static const QRegularExpression longNumber(QStringLiteral("\\d+\\.\\d{7,}"));
  QRegularExpressionMatch match;
  for (int at = 0; (match = longNumber.match(text, at)).hasMatch();) {
    const QString rounded = QString::number(match.captured().toDouble(), 'f', 6);
    text.replace(match.capturedStart(), match.capturedLength(), rounded);
    at = match.capturedStart() + rounded.size();
  }
  return text;
}

//! The same run in both layouts, into a GeoPackage or a file geodatabase: four sheets at 1:10,000 and
//! one at 1:5,000, so that the texts of two scales share the series' texts table.
class SeriesOutput : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const QString index = folder.file("index.shp");
    TRun run = Cli(
        {"sheet", "index", "--scale", "10000", "--plane", "--bbox", "88.0", "16.0", "88.1", "16.05", "--out", index});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    for (const QString& out : {series, datasets}) {
      const QStringList layout = out == series ? QStringList{"--layout", "series"} : QStringList{};
      run = Cli(QStringList{"frames", "--mode", "sheets", "--input", index, "--name-template", "[NAME]", "--set",
                            "SheetNameField=NAME", "--out", out, "-q"} +
                layout);
      ASSERT_EQ(run.status, 0) << run.err.toStdString();
      run = Cli({"frames", "--mode", "number", "--sheet", "E45H192129", "--out", out, "-q"});
      ASSERT_EQ(run.status, 0) << run.err.toStdString();
    }
  }

  TempFolder folder;
  QString series = folder.file(QStringLiteral("series") + GetParam());
  QString datasets = folder.file(QStringLiteral("datasets") + GetParam());
};

}  // namespace

TEST_P(SeriesOutput, RenderGivesThePagesOfThePerDatasetLayout) {
  if (QStandardPaths::findExecutable("pdftoppm").isEmpty()) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  QList<QByteArray> pages[2];
  QString records[2];
  for (int i = 0; i < 2; ++i) {
    const QString pdf = folder.file(QStringLiteral("pages%1.pdf").arg(i));
    const TRun run =
        Cli({"render", "--gdb", i == 0 ? series : datasets, "--all", "--out", pdf, "--json", "--jobs", "2"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    records[i] = run.out;
    pages[i] = Pages(pdf, folder.path());
  }
  // A file geodatabase stores coordinates on a grid, finer in a dataset's classes than in a series'.
  EXPECT_EQ(Rounded(records[0]), Rounded(records[1].replace("pages1.pdf", "pages0.pdf")));
  EXPECT_TRUE(records[0].contains("\"scale\":5000")) << records[0].toStdString();
  ASSERT_EQ(pages[0].size(), 5);
  for (int p = 0; p < 5; ++p) EXPECT_EQ(pages[0][p], pages[1][p]) << "page " << p + 1;

  // One sheet of the series alone.
  const QString png = folder.file("one.png");
  const TRun one = Cli({"render", "--gdb", series, "--base", "E45H192129", "--out", png});
  EXPECT_EQ(one.status, 0) << one.err.toStdString();
  EXPECT_TRUE(QFile::exists(png));
}

TEST_P(SeriesOutput, ProjectIsThreeStyledLayersFilteredToOneSheet) {
  const QString path = folder.file("series.qgz");
  const QString title = QFileInfo(series).completeBaseName();
  // Written by the command as the operator does it: the file is closed when the command ends.
  const TRun run = Cli({"project", "--gdb", series, "--out", path, "--json"});
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_TRUE(run.out.contains("\"dataset\":\"yE45H192129\"")) << run.out.toStdString();
  const QStringList datasetNames = FrameDatasetNames(OpenWorkspace(series));
  ASSERT_EQ(datasetNames.size(), 5);
  EXPECT_EQ(datasetNames, FrameDatasetNames(OpenWorkspace(datasets)));

  QgsProject project;
  ASSERT_TRUE(project.read(path)) << project.error().toStdString();
  EXPECT_EQ(project.mapLayers().size(), 3);
  const QList<QgsLayerTreeGroup*> groups = project.layerTreeRoot()->findGroups();
  ASSERT_EQ(groups.size(), 1);
  EXPECT_EQ(groups[0]->name(), title);
  const QList<QgsLayerTreeLayer*> layers = groups[0]->findLayers();
  ASSERT_EQ(layers.size(), 3);
  TFrameDatasetReader reader(datasets);
  const struct {
    QString table, prefix, renderer;
  } expected[] = {{"texts_2374", "a_", "nullSymbol"},
                  {"lines_2374", "L_", "categorizedSymbol"},
                  {"polygons_2374", "p_", "categorizedSymbol"}};  // top to bottom
  QStringList sources;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].table.toStdString());
    auto* layer = qobject_cast<QgsVectorLayer*>(layers[i]->layer());
    ASSERT_TRUE(layer && layer->isValid());
    EXPECT_EQ(layer->name(), expected[i].table);
    ASSERT_TRUE(layer->renderer());
    EXPECT_EQ(layer->renderer()->type(), expected[i].renderer);
    if (i == 0) EXPECT_TRUE(layer->labelsEnabled());
    if (i > 0) EXPECT_DOUBLE_EQ(layer->renderer()->referenceScale(), 10000);  // the first sheet's
    sources << layer->source();
  }
  // The filter on one layer at a time: in this process a filter on a GeoPackage layer fails while
  // another layer holds the same file, in either layout.
  project.clear();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].table.toStdString());
    QgsVectorLayer layer(sources[i], expected[i].table, "ogr");
    ASSERT_TRUE(layer.isValid());
    long long all = 0;
    for (const QString& dataset : datasetNames) {
      const QString base = dataset.mid(1);
      ASSERT_TRUE(layer.setSubsetString(SeriesDatasetFilter(dataset)));
      const long long rows = reader.ReadClass(expected[i].prefix + base)->featureCount();
      EXPECT_EQ(layer.featureCount(), rows) << base.toStdString();
      all += rows;
    }
    ASSERT_TRUE(layer.setSubsetString(QString()));
    EXPECT_EQ(layer.featureCount(), all);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, SeriesOutput, ::testing::Values(".gpkg", ".gdb"),
                         [](const auto& info) { return std::string(info.param + 1); });

}  // namespace tessaro::test
