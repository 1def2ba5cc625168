// GeoPackage outputs as other clients meet them: the standard's validator, GDAL's own copy, QGIS
// editing and default styles, the extent of each class and the atomicity of a dataset.
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <qgsrenderer.h>
#include <qgsvectorlayer.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <memory>

#include "gis/utAnnotation.h"
#include "gis/utGeodatabase.h"
#include "support/RecordingUserInterface.h"
#include "support/TestFiles.h"

using namespace tessaro;
using tessaro::test::RecordingUserInterface;
using tessaro::test::TempFolder;

namespace {

// A dataset opened through the C API is given back with GDALClose. unique_ptr skips the deleter
// for a null pointer, so a failed open needs no special case.
struct GdalCloser {
  void operator()(GDALDataset* ds) const { GDALClose(ds); }
};
using GdalPtr = std::unique_ptr<GDALDataset, GdalCloser>;

GdalPtr OpenWithGdal(const QString& path) {
  return GdalPtr(GDALDataset::FromHandle(
      GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
}

QgsGeometry Line(double x1, double y1, double x2, double y2) {
  return QgsGeometry::fromPolylineXY({QgsPointXY(x1, y1), QgsPointXY(x2, y2)});
}

// The limits go in pairs, both x before both y, unlike the corner order of a rectangle.
SpatialReference Reference(int epsg, double xmin, double xmax, double ymin, double ymax) {
  auto sr = MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(epsg));
  sr->SetDomain(xmin, xmax, ymin, ymax);
  return sr;
}

struct Sheet {
  FeatureDataset dataset;
  OutputClass lines, polygons, texts;
};

//! One sheet of a frame around (x, y): two lines, the band polygon, a text, written and not ended.
Sheet WriteSheet(const Workspace& ws, const QString& base, const SpatialReference& sr, double x, double y, double size,
                 double scale = 10000) {
  Sheet sheet;
  // The prefixes y, L_, p_ and a_ are the names the tests look up later: base "A" gives yA, L_A,
  // p_A and a_A.
  sheet.dataset = CreateFeatureDataset(ws, "y" + base, sr);
  if (!sheet.dataset) return sheet;
  TFrameFields lineFields, polygonFields;
  FillFrameFields(lineFields, TFrameGeometryType::Polyline);
  FillFrameFields(polygonFields, TFrameGeometryType::Polygon);
  sheet.lines = CreateFrameClass(sheet.dataset, "L_" + base, lineFields);
  sheet.polygons = CreateFrameClass(sheet.dataset, "p_" + base, polygonFields);
  sheet.texts = CreateAnnoClass(ws, "a_" + base, sheet.dataset, nullptr, scale);
  // The cursor and the batch end with this function, so neither is still open when the caller ends
  // or discards the dataset.
  TInsertCursor cursor(sheet.lines);
  TAnnoBatch batch(sheet.texts);
  // For x 39460000, y 3455000 and size 6000 the lines reach 39466000 and 3458000, the band is a
  // square of 1500, and the text stands at 39463000, 3461000. The extent test computes its
  // expected values from these same fractions, so change both together.
  InsertLine(sheet.lines, cursor, Line(x, y, x + size, y), 1);
  InsertLine(sheet.lines, cursor, Line(x, y, x, y + size / 2), 2);
  InsertPolygon(sheet.polygons, QgsGeometry::fromRect(QgsRectangle(x, y, x + size / 4, y + size / 4)), 10);
  InsertText(QStringLiteral("标题"), TFontSpec("宋体", 10), x + size / 2, y + size, batch, 3, 2);
  return sheet;
}

QString ValidatorPath() {
  // The first path that exists wins. An empty result makes the validator test skip itself instead
  // of failing.
  for (const char* candidate : {"/usr/lib/python3/dist-packages/osgeo_utils/samples/validate_gpkg.py",
                                "/usr/share/doc/python3-gdal/examples/validate_gpkg.py"})
    if (QFileInfo(candidate).isFile()) return candidate;
  return QString();
}

//! gpkg_contents' extent of \a table: min x, min y, max x, max y.
std::array<double, 4> ContentsExtent(GDALDataset& ds, const QString& table) {
  const QString sql =
      QStringLiteral("SELECT min_x, min_y, max_x, max_y FROM gpkg_contents WHERE table_name='%1'").arg(table);
  // The result set belongs to the dataset and has to go back through ReleaseResultSet. A failed
  // query or a table without a row gives four zeros.
  OGRLayer* result = ds.ExecuteSQL(sql.toUtf8().constData(), nullptr, nullptr);
  std::array<double, 4> extent{};
  if (!result) return extent;
  // The row lives only as long as this if statement, so it is destroyed before the result set it
  // came from is released.
  if (std::unique_ptr<OGRFeature> row{result->GetNextFeature()})
    for (int i = 0; i < 4; ++i) extent[i] = row->GetFieldAsDouble(i);
  ds.ReleaseResultSet(result);
  return extent;
}

// The order of the members matters: path is initialised from folder, which therefore has to be
// declared before it.
class GeoPackageTest : public ::testing::Test {
 protected:
  TempFolder folder;
  RecordingUserInterface ui;
  QString path = folder.file("out.gpkg");
};

}  // namespace

TEST_F(GeoPackageTest, ValidatorFindsNothingToReport) {
  const QString validator = ValidatorPath();
  if (validator.isEmpty() || QStandardPaths::findExecutable("python3").isEmpty())
    GTEST_SKIP() << "GDAL's GeoPackage validator (python3-gdal) is not installed";
  {
    // Neither sheet is ended explicitly: B starts while A is still open, and the workspace closes
    // at the brace. The file must be complete by then, because another process reads it next.
    Workspace ws = CreateWorkspace(path);
    WriteSheet(ws, "A", Reference(2383, 39450000, 39480000, 3450000, 3470000), 39460000, 3455000, 6000);
    WriteSheet(ws, "B", Reference(4610, -2000, 3000, -2000, 3000), 116.0, 39.5, 0.25);
  }
  QProcess run;
  // With -k the validator carries on after an error, so a failure prints all it found and not just
  // the first problem.
  run.start("python3", {validator, "-k", path});
  ASSERT_TRUE(run.waitForFinished(60000));
  EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardOutput().toStdString() << run.readAllStandardError().toStdString();
}

TEST_F(GeoPackageTest, ContentsGiveTheExtentOfTheData) {
  // The domain reaches kilometres beyond the data, and in a geographic output it is metres read as degrees.
  const struct {
    const char* base;
    int epsg;
    double domain[4], x, y, size;
  } cases[] = {
      {"plane", 2383, {39450000, 39480000, 3450000, 3470000}, 39460000, 3455000, 6200},
      {"geographic", 4610, {-2000, 3000, -2000, 3000}, 116.0, 39.5, 0.25},
  };
  {
    Workspace ws = CreateWorkspace(path);
    for (const auto& c : cases) {
      const auto& d = c.domain;
      WriteSheet(ws, c.base, Reference(c.epsg, d[0], d[1], d[2], d[3]), c.x, c.y, c.size);
      // Ending the dataset is an explicit step here, so that its success can be checked for each
      // sheet.
      EXPECT_TRUE(ws->EndDataset());
    }
  }
  GdalPtr ds = OpenWithGdal(path);
  ASSERT_TRUE(ds);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    // Scaled to the data, since the units differ: 6.2e-6 m for the plane sheet, 2.5e-10 degrees
    // for the geographic one.
    const double tolerance = c.size * 1e-9;
    // In the plane case the lines must span 39460000 to 39466200 and 3455000 to 3458100. The
    // single text is a point, so its minimum and maximum coincide.
    const struct {
      QString table;
      std::array<double, 4> expected;
    } classes[] = {
        {QStringLiteral("L_") + c.base, {c.x, c.y, c.x + c.size, c.y + c.size / 2}},
        {QStringLiteral("p_") + c.base, {c.x, c.y, c.x + c.size / 4, c.y + c.size / 4}},
        {QStringLiteral("a_") + c.base, {c.x + c.size / 2, c.y + c.size, c.x + c.size / 2, c.y + c.size}},
    };
    for (const auto& cls : classes) {
      const auto extent = ContentsExtent(*ds, cls.table);
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(extent[i], cls.expected[i], tolerance) << cls.table.toStdString() << i;
      OGRLayer* layer = ds->GetLayerByName(cls.table.toUtf8().constData());
      ASSERT_TRUE(layer);
      OGREnvelope envelope;
      // TRUE lets GDAL compute the extent if it has none at hand. What a GDAL client is told must
      // agree with the contents row.
      ASSERT_EQ(layer->GetExtent(&envelope, TRUE), OGRERR_NONE);
      EXPECT_NEAR(envelope.MinX, extent[0], tolerance);
      EXPECT_NEAR(envelope.MaxY, extent[3], tolerance);
    }
  }
}

TEST_F(GeoPackageTest, CopyMadeByGdalIsReadWithoutTheRegistry) {
  {
    Workspace ws = CreateWorkspace(path);
    WriteSheet(ws, "J50E001001", Reference(2383, 39450000, 39480000, 3450000, 3470000), 39460000, 3455000, 6000,
               25000);
    WriteSheet(ws, QStringLiteral("北京"), Reference(4610, 115, 117, 39, 41), 116.0, 39.5, 0.25, 50000);
  }
  const QString copy = folder.file("copy.gpkg");
  {
    // Both datasets close at the end of this block, so the copy is fully written before
    // OpenWorkspace reads it.
    GdalPtr source = OpenWithGdal(path);
    ASSERT_TRUE(source);
    // GDAL wants a list of non-const strings that ends with a null pointer.
    char* argv[] = {const_cast<char*>("-f"), const_cast<char*>("GPKG"), nullptr};
    GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(argv, nullptr);
    GDALDatasetH sources[] = {GDALDataset::ToHandle(source.get())};
    int usageError = 0;
    GdalPtr made(GDALDataset::FromHandle(
        GDALVectorTranslate(copy.toUtf8().constData(), nullptr, 1, sources, options, &usageError)));
    // Freed before the assertion, which would leave the function on failure and skip the call.
    GDALVectorTranslateOptionsFree(options);
    ASSERT_TRUE(made);
    // Declared after the dataset it comes from, so it is released first; its deleter still needs
    // that dataset.
    std::unique_ptr<OGRLayer, std::function<void(OGRLayer*)>> registry(
        made->ExecuteSQL("SELECT name FROM sqlite_master WHERE name LIKE 'tessaro%'", nullptr, nullptr),
        [&](OGRLayer* l) { made->ReleaseResultSet(l); });
    ASSERT_TRUE(registry);
    EXPECT_EQ(registry->GetFeatureCount(), 0) << "the copy carries no registry";
  }
  Workspace ws = OpenWorkspace(copy);
  // With no registry to read, the dataset names, reference scales and coordinate systems below
  // have to be recovered from what the copied classes themselves carry.
  EXPECT_EQ(FrameDatasetNames(ws), QStringList({"yJ50E001001", QStringLiteral("y北京")}));
  EXPECT_DOUBLE_EQ(AnnotationReferenceScale(ws, "a_J50E001001"), 25000);
  // Created as a_北京 and asked for as A_北京: class names are matched without regard to case, as with
  // l_j50e001001 below.
  EXPECT_DOUBLE_EQ(AnnotationReferenceScale(ws, QStringLiteral("A_北京")), 50000);
  ASSERT_TRUE(DatasetSpatialReferenceOf(ws, QStringLiteral("y北京")));
  EXPECT_EQ(DatasetSpatialReferenceOf(ws, QStringLiteral("y北京"))->EpsgCode(), 4610);
  EXPECT_TRUE(DatasetExists(ws, "l_j50e001001"));
  auto texts = OpenClassLayer(ws, "a_J50E001001");
  ASSERT_TRUE(texts);
  EXPECT_TRUE(IsAnnotationClass(*texts));
  EXPECT_EQ(texts->featureCount(), 1);

  // The copy takes new datasets beside the recognised ones.
  WriteSheet(ws, "C", Reference(2383, 39450000, 39480000, 3450000, 3470000), 39460000, 3455000, 6000);
  // Closes the workspace so that the names below are read from the file. The list comes in name
  // order: yC is first although it was written last.
  ws.reset();
  EXPECT_EQ(FrameDatasetNames(OpenWorkspace(copy)), QStringList({"yC", "yJ50E001001", QStringLiteral("y北京")}));
}

TEST_F(GeoPackageTest, EditSavedInQgisReadsBack) {
  {
    Workspace ws = CreateWorkspace(path);
    WriteSheet(ws, "E", Reference(2383, 39450000, 39480000, 3450000, 3470000), 39460000, 3455000, 6000);
  }
  {
    // Opened through the ogr provider as a QGIS project would do, and edited through the layer's
    // edit buffer. Nothing reaches the file before commitChanges.
    QgsVectorLayer texts(path + "|layername=a_E", "a_E", "ogr");
    ASSERT_TRUE(texts.isValid());
    ASSERT_TRUE(texts.startEditing());
    QgsFeature feature;
    ASSERT_TRUE(texts.getFeatures().nextFeature(feature));
    ASSERT_TRUE(texts.changeAttributeValue(feature.id(), texts.fields().indexOf("TextString"), QStringLiteral("新标题")));
    ASSERT_TRUE(texts.commitChanges()) << texts.commitErrors().join('\n').toStdString();

    QgsVectorLayer lines(path + "|layername=L_E", "L_E", "ogr");
    ASSERT_TRUE(lines.isValid());
    ASSERT_TRUE(lines.startEditing());
    // Only the geometry and ID are set, so the insert has to succeed with the other attributes
    // left unset.
    QgsFeature added(lines.fields());
    added.setGeometry(Line(39460000, 3456000, 39461000, 3456000));
    added.setAttribute("ID", 3);
    ASSERT_TRUE(lines.addFeature(added));
    ASSERT_TRUE(lines.commitChanges()) << lines.commitErrors().join('\n').toStdString();
  }
  GdalPtr ds = OpenWithGdal(path);
  ASSERT_TRUE(ds);
  OGRLayer* texts = ds->GetLayerByName("a_E");
  ASSERT_TRUE(texts);
  std::unique_ptr<OGRFeature> text(texts->GetNextFeature());
  ASSERT_TRUE(text);
  EXPECT_EQ(QString::fromUtf8(text->GetFieldAsString("TextString")), QStringLiteral("新标题"));
  OGRLayer* lines = ds->GetLayerByName("L_E");
  ASSERT_TRUE(lines);
  // Two lines from WriteSheet and the one added in QGIS.
  EXPECT_EQ(lines->GetFeatureCount(), 3);
}

TEST_F(GeoPackageTest, EveryClassOpensWithItsDefaultStyle) {
  {
    Workspace ws = CreateWorkspace(path);
    // WriteSheet gives the scale to the annotation class alone, and creates that class last. The
    // line and polygon styles must still end up with 25000 as their reference scale.
    WriteSheet(ws, "S", Reference(2383, 39450000, 39480000, 3450000, 3470000), 39460000, 3455000, 6000, 25000);
  }
  // The annotation class draws no symbol for its points; its texts appear as labels, which is why
  // labelling is checked separately below.
  const struct {
    const char* table;
    const char* renderer;
  } cases[] = {{"L_S", "categorizedSymbol"}, {"p_S", "categorizedSymbol"}, {"a_S", "nullSymbol"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    // The constructor loads the default style stored in the file. Without one QGIS would fall back
    // to a single symbol renderer, and the type check would fail.
    QgsVectorLayer layer(path + "|layername=" + c.table, c.table, "ogr");
    ASSERT_TRUE(layer.isValid());
    ASSERT_TRUE(layer.renderer());
    EXPECT_EQ(layer.renderer()->type(), c.renderer);
    if (QString(c.table) != "a_S") EXPECT_DOUBLE_EQ(layer.renderer()->referenceScale(), 25000);
  }
  QgsVectorLayer texts(path + "|layername=a_S", "a_S", "ogr");
  EXPECT_TRUE(texts.labelsEnabled());
}

TEST_F(GeoPackageTest, DiscardedDatasetLeavesNothingAndTheOthersStay) {
  const SpatialReference sr = Reference(2383, 39450000, 39480000, 3450000, 3470000);
  {
    Workspace ws = CreateWorkspace(path);
    WriteSheet(ws, "Kept", sr, 39460000, 3455000, 6000);
    // Ends Kept before the next dataset starts, so the discard below has only Failed to undo.
    ASSERT_TRUE(ws->EndDataset());
    // The text class is the last one created, so having it shows that the sheet got as far as its
    // annotation before being discarded.
    ASSERT_TRUE(WriteSheet(ws, "Failed", sr, 39460000, 3455000, 6000).texts);
    ws->DiscardDataset();
    // Asked of the same open workspace: the discard has to be visible at once, not only after
    // reopening.
    EXPECT_EQ(FrameDatasetNames(ws), QStringList({"yKept"}));
    EXPECT_FALSE(DatasetExists(ws, "yFailed"));
    // The name is free again, and the run goes on.
    WriteSheet(ws, "Failed", sr, 39460000, 3455000, 6000);
  }
  Workspace ws = OpenWorkspace(path);
  EXPECT_EQ(FrameDatasetNames(ws), QStringList({"yFailed", "yKept"}));
  ws.reset();

  {
    // Here the discard is the last act before closing, in a file opened again rather than created,
    // so nothing written afterwards can cover up what it left behind.
    Workspace again = OpenWorkspace(path);
    ASSERT_TRUE(WriteSheet(again, "Lost", sr, 39460000, 3455000, 6000).texts);
    again->DiscardDataset();
  }
  GdalPtr ds = OpenWithGdal(path);
  ASSERT_TRUE(ds);
  EXPECT_FALSE(ds->GetLayerByName("L_Lost"));
  EXPECT_FALSE(ds->GetLayerByName("a_Lost"));
  OGRLayer* kept = ds->GetLayerByName("L_Kept");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->GetFeatureCount(), 2);
  // Looks for traces in the contents, the stored styles and the registry. The pattern '%Lost'
  // matches the three classes as well as the dataset yLost.
  std::unique_ptr<OGRLayer, std::function<void(OGRLayer*)>> leftovers(
      ds->ExecuteSQL("SELECT table_name FROM gpkg_contents WHERE table_name LIKE '%Lost' UNION ALL "
                     "SELECT f_table_name FROM layer_styles WHERE f_table_name LIKE '%Lost' UNION ALL "
                     "SELECT name FROM tessaro_datasets WHERE name LIKE '%Lost'",
                     nullptr, nullptr),
      [&](OGRLayer* l) { ds->ReleaseResultSet(l); });
  // A query that fails, for instance because one of the tables is absent, gives null and must not
  // pass for an empty result.
  ASSERT_TRUE(leftovers);
  EXPECT_EQ(leftovers->GetFeatureCount(), 0);
  // Discarding is silent: neither of the two discards, nor the writing around them, may show the
  // user a message.
  EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
}
