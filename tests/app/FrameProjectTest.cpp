// The QGIS project of an output of either format, read back by QGIS itself.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <qgsfeatureiterator.h>
#include <qgsgeometry.h>
#include <qgslayertree.h>
#include <qgspallabeling.h>
#include <qgsproject.h>
#include <qgsprojectviewsettings.h>
#include <qgsrenderer.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerlabeling.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "app/utDemoFrame.h"
#include "app/utFrameProject.h"
#include "common/utError.h"
#include "gis/utAnnotation.h"
#include "support/TestFiles.h"

namespace tessaro::test {
namespace {

// Writes demo frame datasets into an output file, lets WriteFrameProject turn that output into a
// QGIS project, and reads the project back through QgsProject to compare groups, layers, styles
// and view settings. The fixture gives each test instance a temporary folder and an output path
// whose extension is the test parameter, so the same bodies run for both formats. Datasets have to
// be written before the workspace is opened on them, and the project is read last. One test skips
// the project file and calls AddFrameLayerGroup on a QgsProject in memory; another is bound to
// GeoPackage because it moves tables about with SQL.
class FrameProject : public ::testing::TestWithParam<const char*> {
 protected:
  // Has to stay declared before gdb: members are initialised in declaration order, and the
  // initialiser of gdb calls folder.file().
  TempFolder folder;
  // The parameter carries its dot, so ".gpkg" gives "frames.gpkg".
  QString gdb = folder.file(QStringLiteral("frames") + GetParam());
};

// Skipping the first character drops the dot, because gtest accepts only letters, digits and
// underscores in a parameter name: ".gdb" runs as ".../gdb".
INSTANTIATE_TEST_SUITE_P(Formats, FrameProject, ::testing::Values(".gdb", ".gpkg"),
                         [](const auto& info) { return std::string(info.param + 1); });

}  // namespace

// "demo" is written before "big" but expected after it, so the groups follow the dataset names and
// not the order of writing. The two scales differ, which shows up a style built for the wrong one.
TEST_P(FrameProject, OneStyledGroupPerDatasetAtItsScale) {
  WriteDemoFrameDataset(gdb, QStringLiteral("demo"), 10000);
  WriteDemoFrameDataset(gdb, QStringLiteral("big"), 5000);
  const QString path = folder.file(QStringLiteral("frames.qgz"));
  const TFrameProjectContents contents = WriteFrameProject(OpenWorkspace(gdb), path);
  EXPECT_EQ(contents.datasets, QStringList({"ybig", "ydemo"}));

  QgsProject project;
  ASSERT_TRUE(project.read(path)) << project.error().toStdString();
  const QList<QgsLayerTreeGroup*> groups = project.layerTreeRoot()->findGroups();
  ASSERT_EQ(groups.size(), 2);
  const struct {
    QString group;
    double scale;
  } expected[] = {{QStringLiteral("ybig"), 5000}, {QStringLiteral("ydemo"), 10000}};
  for (int g = 0; g < 2; ++g) {
    SCOPED_TRACE(expected[g].group.toStdString());
    EXPECT_EQ(groups[g]->name(), expected[g].group);
    const QList<QgsLayerTreeLayer*> layers = groups[g]->findLayers();
    // Fatal on a mismatch, because the loop below indexes both the layers and the three expected
    // names.
    ASSERT_EQ(layers.size(), 3);
    // Drops the leading "y" of the dataset name: "ybig" gives "big", and so the classes a_big,
    // L_big and p_big.
    const QString base = expected[g].group.mid(1);
    const QStringList names = {"a_" + base, "L_" + base, "p_" + base};  // top to bottom
    for (int i = 0; i < 3; ++i) {
      auto* layer = qobject_cast<QgsVectorLayer*>(layers[i]->layer());
      ASSERT_TRUE(layer && layer->isValid()) << names[i].toStdString();
      EXPECT_EQ(layer->name(), names[i]);
      EXPECT_GT(layer->featureCount(), 0);
      // The project reads the output itself, so it shows what the file holds when it is opened.
      EXPECT_EQ(layer->providerType(), "ogr");
      EXPECT_TRUE(layer->source().contains(QFileInfo(gdb).fileName())) << layer->source().toStdString();
      // The topmost layer holds the texts and draws them as labels. The lines and polygons below
      // it are drawn by ID-style categories whose sizes are tied to the dataset's own scale.
      if (i == 0) {
        EXPECT_TRUE(IsAnnotationClass(*layer));
        EXPECT_TRUE(layer->labelsEnabled());
      } else {
        ASSERT_TRUE(layer->renderer());
        EXPECT_EQ(layer->renderer()->type(), "categorizedSymbol") << names[i].toStdString();
        EXPECT_DOUBLE_EQ(layer->renderer()->referenceScale(), expected[g].scale);
      }
    }
  }
  // Sorted first, so that the comparison pins which scales the project offers and how many, but
  // not their order.
  QVector<double> scales = project.viewSettings()->mapScales();
  std::sort(scales.begin(), scales.end());
  EXPECT_EQ(scales, QVector<double>({5000, 10000}));
  EXPECT_FALSE(project.viewSettings()->defaultViewExtent().isEmpty());
  EXPECT_EQ(project.crs().authid(), "EPSG:2385");
}

// Each case fails for one reason alone: the first has a good output path and no layer file, the
// second a good layer file and an extension that is refused. The old content is compared after
// both have thrown.
TEST_P(FrameProject, FailureLeavesAnExistingProjectAsItWas) {
  WriteDemoFrameDataset(gdb, QStringLiteral("demo"), 10000);
  const QString path = folder.file(QStringLiteral("frames.qgs"));
  {
    // The enclosing block ends the file's life here, which flushes and closes it before
    // WriteFrameProject runs against the same path.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old project");
  }
  const struct {
    QString lyr, out;
  } cases[] = {
      {folder.file(QStringLiteral("missing.lyr")), path},          // the layer file is missing
      {LineLyrPath(), folder.file(QStringLiteral("frames.svg"))},  // not a project's extension
  };
  for (const auto& c : cases) EXPECT_THROW(WriteFrameProject(OpenWorkspace(gdb), c.out, c.lyr), TessaroError);
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), QByteArray("old project"));
  // Nothing left beside it either.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".qg")),
            QStringList({"frames.qgs"}));
}

// a10 and c10 have the same scale with b5 between them, so a style carried over from the previous
// group, or one changed after being copied, shows up as a wrong reference scale.
TEST_P(FrameProject, EveryGroupKeepsTheStyleOfItsOwnScale) {
  // The styles are built once per scale and copied; groups of one scale around another must not
  // share or swap them.
  const struct {
    QString base;
    double scale;
  } datasets[] = {{QStringLiteral("a10"), 10000},
                  {QStringLiteral("b5"), 5000},
                  {QStringLiteral("c10"), 10000},
                  {QStringLiteral("d2"), 2000}};
  for (const auto& d : datasets) WriteDemoFrameDataset(gdb, d.base, d.scale);
  const QString path = folder.file(QStringLiteral("frames.qgs"));
  const TFrameProjectContents contents = WriteFrameProject(OpenWorkspace(gdb), path);
  // One entry per dataset, in dataset order and with repeats: four values here, while the
  // project's own list of map scales at the end holds the three distinct ones.
  EXPECT_EQ(contents.scales, QList<double>({10000, 5000, 10000, 2000}));

  QgsProject project;
  ASSERT_TRUE(project.read(path)) << project.error().toStdString();
  const QList<QgsLayerTreeGroup*> groups = project.layerTreeRoot()->findGroups();
  ASSERT_EQ(groups.size(), 4);
  for (int g = 0; g < 4; ++g) {
    SCOPED_TRACE(datasets[g].base.toStdString());
    // Groups can be matched to datasets by index because the bases were chosen to sort in the
    // order they are written.
    EXPECT_EQ(groups[g]->name(), QStringLiteral("y") + datasets[g].base);
    const QList<QgsLayerTreeLayer*> layers = groups[g]->findLayers();
    ASSERT_EQ(layers.size(), 3);
    auto* texts = qobject_cast<QgsVectorLayer*>(layers[0]->layer());
    ASSERT_TRUE(texts && texts->isValid());
    EXPECT_TRUE(texts->labelsEnabled());
    ASSERT_TRUE(texts->labeling());
    // With displayAll the labels are drawn even where they collide, so no text of the frame is
    // dropped by label placement.
    EXPECT_TRUE(texts->labeling()->settings().displayAll);
    ASSERT_TRUE(texts->renderer());
    // A text's point draws no marker of its own; what is seen of the layer is its label.
    EXPECT_EQ(texts->renderer()->type(), "nullSymbol");
    // Starts at 1 because layer 0 is the text layer checked above.
    for (int i = 1; i < 3; ++i) {
      auto* layer = qobject_cast<QgsVectorLayer*>(layers[i]->layer());
      ASSERT_TRUE(layer && layer->renderer());
      EXPECT_EQ(layer->renderer()->type(), "categorizedSymbol");
      EXPECT_DOUBLE_EQ(layer->renderer()->referenceScale(), datasets[g].scale);
      EXPECT_FALSE(layer->labelsEnabled());
    }
  }
  QVector<double> scales = project.viewSettings()->mapScales();
  std::sort(scales.begin(), scales.end());
  EXPECT_EQ(scales, QVector<double>({2000, 5000, 10000}));
}

TEST_P(FrameProject, GroupOfGivenClassesWithAFilter) {
  WriteDemoFrameDataset(gdb, QStringLiteral("demo"), 10000);
  const Workspace ws = OpenWorkspace(gdb);
  // The lookup ignores case, and the name handed back is the stored spelling: "l_demo" finds
  // "L_demo", "P_DEMO" finds "p_demo". An unknown class gives an empty uri and no exception.
  const TClassSource lines = FrameClassSource(ws, QStringLiteral("l_demo"));
  const TClassSource polygons = FrameClassSource(ws, QStringLiteral("P_DEMO"));
  ASSERT_EQ(lines.name, "L_demo");
  ASSERT_EQ(polygons.name, "p_demo");
  EXPECT_TRUE(FrameClassSource(ws, QStringLiteral("L_none")).uri.isEmpty());

  TFrameProjectStyles styles;
  QgsProject project;
  // The scale passed is 5000 although the dataset was written at 10000, so the reference scale
  // checked below can come only from this argument. The unreadable class sits between two good
  // ones to show that the layers after it are still added.
  const QgsLayerTreeGroup* group =
      AddFrameLayerGroup(project, QStringLiteral("frame"),
                         {{lines.name, lines.uri, QStringLiteral("\"ID\" = 1")},
                          {QStringLiteral("missing"), gdb + QStringLiteral("|layername=L_none"), QString()},
                          {polygons.name, polygons.uri, QString()}},
                         5000, styles);
  ASSERT_TRUE(group);
  const QList<QgsLayerTreeLayer*> layers = group->findLayers();
  ASSERT_EQ(layers.size(), 2);  // the class that cannot be read is left out
  auto* filtered = qobject_cast<QgsVectorLayer*>(layers[0]->layer());
  auto* all = qobject_cast<QgsVectorLayer*>(layers[1]->layer());
  ASSERT_TRUE(filtered && all);
  EXPECT_EQ(filtered->name(), "L_demo");
  EXPECT_EQ(filtered->subsetString(), "\"ID\" = 1");
  // The same class without the filter supplies the full count. A filtered count above zero and
  // below it shows that the filter selects some rows and leaves out others.
  const QgsVectorLayer unfiltered(lines.uri, lines.name, QStringLiteral("ogr"));
  EXPECT_GT(filtered->featureCount(), 0);
  EXPECT_LT(filtered->featureCount(), unfiltered.featureCount());
  QgsFeature feature;
  for (QgsFeatureIterator it = filtered->getFeatures(); it.nextFeature(feature);)
    EXPECT_EQ(feature.attribute(QStringLiteral("ID")).toInt(), 1);
  EXPECT_DOUBLE_EQ(filtered->renderer()->referenceScale(), 5000);
  EXPECT_EQ(all->name(), "p_demo");
  EXPECT_GT(all->featureCount(), 1);

  // When none of its classes can be read, the result is null and no empty group stays behind in
  // the tree, which still has the one group from before.
  EXPECT_EQ(AddFrameLayerGroup(project, QStringLiteral("none"),
                               {{QStringLiteral("missing"), gdb + QStringLiteral("|layername=L_none"), QString()}},
                               5000, styles),
            nullptr);
  EXPECT_EQ(project.layerTreeRoot()->findGroups().size(), 1);
}

TEST(FrameProjectGeoPackage, EveryLayerReadsItsOwnTableWhereItLies) {
  // Layers of one kind share one serialised model: each must still name its own table and carry
  // its own extent, and the view must open on the first dataset.
  TempFolder folder;
  const QString gdb = folder.file(QStringLiteral("frames.gpkg"));
  WriteDemoFrameDataset(gdb, QStringLiteral("near"), 10000);
  WriteDemoFrameDataset(gdb, QStringLiteral("far"), 10000);
  WriteDemoFrameDataset(gdb, QStringLiteral("mid"), 10000);
  // The datasets are written with the same scale, so "far" and "mid" are moved by different
  // amounts to give each an extent of its own. "near" stays where it was written.
  const struct {
    QString base;
    double dx, dy;
  } shifts[] = {{QStringLiteral("far"), 250000, -40000}, {QStringLiteral("mid"), 3000, 7000}};
  for (const auto& shift : shifts) {
    for (const QString& prefix : {QStringLiteral("a_"), QStringLiteral("L_"), QStringLiteral("p_")}) {
      QgsVectorLayer layer(gdb + QStringLiteral("|layername=") + prefix + shift.base, QString(), QStringLiteral("ogr"));
      ASSERT_TRUE(layer.isValid());
      // The moved geometries collect in the layer's edit buffer while the iterator runs and reach
      // the table at commitChanges().
      ASSERT_TRUE(layer.startEditing());
      QgsFeature feature;
      for (QgsFeatureIterator it = layer.getFeatures(); it.nextFeature(feature);) {
        QgsGeometry geometry = feature.geometry();
        geometry.translate(shift.dx, shift.dy);
        ASSERT_TRUE(layer.changeGeometry(feature.id(), geometry));
      }
      ASSERT_TRUE(layer.commitChanges());
    }
  }
  {
    // A GeoPackage stores an extent per table, which may still cover the old place after features
    // move, so it is recomputed for the six moved tables. The block closes the dataset before the
    // project is written from the file.
    GDALDatasetUniquePtr ds(GDALDataset::Open(gdb.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE));
    ASSERT_TRUE(ds);
    for (const char* table : {"a_far", "L_far", "p_far", "a_mid", "L_mid", "p_mid"})
      ds->ReleaseResultSet(
          ds->ExecuteSQL(QByteArray("RECOMPUTE EXTENT ON ").append(table).constData(), nullptr, nullptr));
  }
  // A .qgs is plain XML, which the text search at the end relies on; a .qgz is a zip archive.
  const QString path = folder.file(QStringLiteral("frames.qgs"));
  ASSERT_EQ(WriteFrameProject(OpenWorkspace(gdb), path).datasets, QStringList({"yfar", "ymid", "ynear"}));

  // Trusting the project's metadata takes the extents it holds rather than asking the file.
  QgsProject project;
  ASSERT_TRUE(project.read(path, QgsProject::ReadFlag::FlagTrustLayerMetadata)) << project.error().toStdString();
  const QList<QgsLayerTreeGroup*> groups = project.layerTreeRoot()->findGroups();
  ASSERT_EQ(groups.size(), 3);
  // Collects the layer ids of all groups. Two layers with the same id would merge here and leave
  // fewer than 3 x 3 = 9.
  QSet<QString> ids;
  for (const QgsLayerTreeGroup* group : groups) {
    const QList<QgsLayerTreeLayer*> layers = group->findLayers();
    ASSERT_EQ(layers.size(), 3);
    for (const QgsLayerTreeLayer* node : layers) {
      auto* layer = qobject_cast<QgsVectorLayer*>(node->layer());
      ASSERT_TRUE(layer && layer->isValid()) << node->name().toStdString();
      SCOPED_TRACE(layer->name().toStdString());
      ids.insert(layer->id());
      EXPECT_TRUE(layer->source().endsWith(QStringLiteral("|layername=") + layer->name()))
          << layer->source().toStdString();
      // Opened straight from the table, this layer is the reference for the count, extent and
      // system that the project holds.
      const QgsVectorLayer direct(gdb + QStringLiteral("|layername=") + layer->name(), QString(),
                                  QStringLiteral("ogr"));
      ASSERT_TRUE(direct.isValid());
      EXPECT_EQ(layer->featureCount(), direct.featureCount());
      // Compared as text with three decimals, so rounding in the stored numbers does not matter.
      EXPECT_EQ(layer->extent().toString(3), direct.extent().toString(3));
      EXPECT_EQ(layer->crs(), direct.crs());
    }
  }
  EXPECT_EQ(ids.size(), 9);
  // "far" sorts first of the three datasets, so the opening view is expected to be the extent of
  // its line class.
  const QgsVectorLayer firstLines(gdb + QStringLiteral("|layername=L_far"), QString(), QStringLiteral("ogr"));
  const QgsReferencedRectangle view = project.viewSettings()->defaultViewExtent();
  EXPECT_EQ(view.toString(3), firstLines.extent().toString(3));
  EXPECT_EQ(view.crs(), firstLines.crs());
  // Nothing in it points at the scratch copies the models were read from.
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains("models.gpkg"));
}

}  // namespace tessaro::test
