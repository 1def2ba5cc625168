// The series layout of a GeoPackage output: three tables per coordinate system for every dataset,
// read back by GDAL, QGIS, the dataset reader and the check of a run's output, also after a rollback
// and in a copy made by GDAL without the registry.
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <qgsrenderer.h>
#include <qgsvectorlayer.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <functional>
#include <memory>

#include "common/utError.h"
#include "gis/utAnnotation.h"
#include "gis/utFrameDatasetReader.h"
#include "gis/utGeodatabase.h"
#include "gis/utOutputGuard.h"
#include "gis/utSeriesLayout.h"
#include "support/RecordingUserInterface.h"
#include "support/TestFiles.h"

using namespace tessaro;
using tessaro::test::RecordingUserInterface;
using tessaro::test::TempFolder;

namespace {

// Closing also writes out what is pending, so the end of a scope or a reset of the pointer
// finishes the file before something else opens it.
struct GdalCloser {
  void operator()(GDALDataset* ds) const { GDALClose(ds); }
};
using GdalPtr = std::unique_ptr<GDALDataset, GdalCloser>;

// The pointer is null when GDAL cannot open the path. Access is read-only unless update is set, as
// for the test that overwrites a geometry.
GdalPtr OpenWithGdal(const QString& path, bool update = false) {
  return GdalPtr(GDALDataset::FromHandle(GDALOpenEx(path.toUtf8().constData(),
                                                    GDAL_OF_VECTOR | (update ? GDAL_OF_UPDATE : GDAL_OF_READONLY),
                                                    nullptr, nullptr, nullptr)));
}

//! The rows of \a sql as text, one string per row with the columns joined by "|".
QStringList Query(GDALDataset& ds, const QString& sql) {
  // Only attribute columns are joined, because GetFieldCount leaves the geometry out. A null
  // result becomes the single row "(no result)", so a statement that failed is not mistaken for an
  // empty table.
  QStringList rows;
  OGRLayer* result = ds.ExecuteSQL(sql.toUtf8().constData(), nullptr, "SQLITE");
  if (!result) return {QStringLiteral("(no result)")};
  // reset fetches the next feature before it frees the previous one. The loop ends on a null
  // feature, so none is still held when the result set is released.
  for (std::unique_ptr<OGRFeature> row{result->GetNextFeature()}; row; row.reset(result->GetNextFeature())) {
    QStringList columns;
    for (int i = 0; i < row->GetFieldCount(); ++i) columns << QString::fromUtf8(row->GetFieldAsString(i));
    rows << columns.join('|');
  }
  // The result layer belongs to the dataset and has to be handed back while that dataset is still
  // open.
  ds.ReleaseResultSet(result);
  return rows;
}

// The domain is set by hand around the test area; every sheet written below lies inside the domain
// of its system.
SpatialReference Reference(int epsg, double xmin, double xmax, double ymin, double ymax) {
  auto sr = MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(epsg));
  sr->SetDomain(xmin, xmax, ymin, ymax);
  return sr;
}
// The domains of Zone39 and Zone40 share their y range, but their x ranges do not meet: one ends
// at 39480000, the other starts at 40450000.
SpatialReference Zone39() {
  return Reference(2383, 39450000, 39480000, 3450000, 3470000);
}
SpatialReference Zone40() {
  return Reference(2384, 40450000, 40480000, 3450000, 3470000);
}

QgsGeometry Line(double x1, double y1, double x2, double y2) {
  return QgsGeometry::fromPolylineXY({QgsPointXY(x1, y1), QgsPointXY(x2, y2)});
}

//! One sheet as the generators write it: \a lines lines from (x, y) eastwards, one band polygon, one
//! text; ended unless \a end is false. False when a class could not be made.
bool WriteSheet(const Workspace& ws, const QString& base, const SpatialReference& sr, double x, double y, int lines = 2,
                double scale = 10000, bool end = true) {
  // The base name gives all four names: "A" makes the dataset yA with the classes L_A, p_A and
  // a_A. The dataset pointer is empty when the name is already taken, also in another case.
  const FeatureDataset dataset = CreateFeatureDataset(ws, "y" + base, sr);
  if (!dataset) return false;
  TFrameFields lineFields, polygonFields;
  FillFrameFields(lineFields, TFrameGeometryType::Polyline);
  FillFrameFields(polygonFields, TFrameGeometryType::Polygon);
  const OutputClass lineClass = CreateFrameClass(dataset, "L_" + base, lineFields, FeatureClsid);
  const OutputClass polygonClass = CreateFrameClass(dataset, "p_" + base, polygonFields, FeatureClsid);
  const OutputClass texts = CreateAnnoClass(ws, "a_" + base, dataset, nullptr, scale);
  {
    // The inner block destroys the cursor and the text batch before EndDataset is called on the
    // workspace.
    TInsertCursor cursor(lineClass);
    // Lines are 1000 long and 10 apart. With y = 3460000 and three lines they lie at 3460000,
    // 3460010 and 3460020, which the extents expected in the tests rely on.
    for (int i = 0; i < lines; ++i)
      InsertLine(lineClass, cursor, Line(x, y + i * 10, x + 1000, y + i * 10), TLineCode::Frame);
    if (!cursor.Flush()) return false;
    // One square of 100 by 100 at the sheet's lower left corner, so each dataset counts exactly
    // one polygon.
    if (!InsertPolygon(polygonClass, QgsGeometry::fromRect(QgsRectangle(x, y, x + 100, y + 100)),
                       TPolygonCode::OuterBand))
      return false;
    // The text goes through a batch, and a failing End makes the whole sheet fail. Its content is
    // 图 followed by the base name, which a reader test compares.
    TAnnoBatch batch(texts);
    InsertText(QStringLiteral("图") + base, TFontSpec(QStringLiteral("宋体"), 10), x + 500, y + 500, batch,
               TVerticalAlignment::Middle, THorizontalAlignment::Centre);
    if (!batch.End()) return false;
  }
  // With end false the sheet succeeds without EndDataset, leaving the dataset open so that the
  // caller can roll it back with DiscardDataset.
  return !end || ws->EndDataset();
}

// The folder has to be declared before the path, whose initialiser asks it for the file name. The
// user interface records messages, so a test can require that there were none.
class SeriesLayoutTest : public ::testing::Test {
 protected:
  TempFolder folder;
  RecordingUserInterface ui;
  QString path = folder.file("series.gpkg");
};

}  // namespace

TEST(SeriesLayoutNames, TablesFiltersAndLayoutNamesReadBack) {
  EXPECT_EQ(SeriesTableName(TSeriesRole::Polygons, 4528), "polygons_4528");
  // The role is recognised in capitals too, and the code may have more than four digits.
  const auto table = SeriesTableOfName("TEXTS_100001");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->first, TSeriesRole::Texts);
  EXPECT_EQ(table->second, 100001);
  // Refused in turn: a class name that merely contains the role, a missing code, a code followed
  // by a letter, and an unknown role.
  for (const char* other : {"L_lines_2383", "lines_", "lines_2383x", "roads_2383"})
    EXPECT_FALSE(SeriesTableOfName(other)) << other;
  // The apostrophe in the name is doubled, as SQL requires inside a quoted string; otherwise the
  // name would end the string early.
  EXPECT_EQ(SeriesDatasetFilter("y甲'乙"), QStringLiteral("\"DatasetName\" = 'y甲''乙'"));
  // Surrounding blanks and case are ignored, while a word that names neither layout gives no
  // value.
  EXPECT_EQ(OutputLayoutOfName(" Series "), TOutputLayout::Series);
  EXPECT_EQ(OutputLayoutOfName("datasets"), TOutputLayout::Datasets);
  EXPECT_FALSE(OutputLayoutOfName("tables"));
}

TEST_F(SeriesLayoutTest, EveryDatasetGoesIntoThreeTablesPerSystemWithItsName) {
  {
    // The workspace lives only in this block, so it is released before GDAL opens the same file.
    const Workspace ws = CreateWorkspace(path, TOutputLayout::Series);
    EXPECT_EQ(ws->Layout(), TOutputLayout::Series);
    ASSERT_TRUE(WriteSheet(ws, "A", Zone39(), 39460000, 3455000, 2, 10000));
    // B's lines reach x = 39470000 + 1000 = 39471000 and y = 3460000 + 2 * 10 = 3460020. Together
    // with A's corner at 39460000, 3455000 this is the extent expected of lines_2383 below.
    ASSERT_TRUE(WriteSheet(ws, "B", Zone39(), 39470000, 3460000, 3, 25000));
    // The other system forces a second set of three tables, although the workspace is the same.
    ASSERT_TRUE(WriteSheet(ws, "C", Zone40(), 40460000, 3455000, 1, 10000));
  }
  GdalPtr ds = OpenWithGdal(path);
  ASSERT_TRUE(ds);
  // Two systems times three roles give six tables, however many datasets there are.
  EXPECT_EQ(Query(*ds, "SELECT table_name FROM gpkg_contents WHERE data_type='features' ORDER BY 1"),
            QStringList({"lines_2383", "lines_2384", "polygons_2383", "polygons_2384", "texts_2383", "texts_2384"}));
  // Lines and polygons are stored as multi geometries and texts as points, each table with the
  // srs_id of its own system.
  EXPECT_EQ(Query(*ds, "SELECT table_name, geometry_type_name, srs_id FROM gpkg_geometry_columns ORDER BY 1"),
            QStringList({"lines_2383|MULTILINESTRING|2383", "lines_2384|MULTILINESTRING|2384",
                         "polygons_2383|MULTIPOLYGON|2383", "polygons_2384|MULTIPOLYGON|2384", "texts_2383|POINT|2383",
                         "texts_2384|POINT|2384"}));
  EXPECT_EQ(Query(*ds, "SELECT DatasetName, COUNT(*) FROM lines_2383 GROUP BY 1 ORDER BY 1"),
            QStringList({"yA|2", "yB|3"}));
  // The scale is kept with each row, since sheets of different scales share one table.
  EXPECT_EQ(Query(*ds, "SELECT DatasetName, ReferenceScale FROM texts_2383 ORDER BY 1"),
            QStringList({"yA|10000", "yB|25000"}));
  // The extent covers every dataset of the table; the index serves the filter by name.
  EXPECT_EQ(Query(*ds, "SELECT min_x, min_y, max_x, max_y FROM gpkg_contents WHERE table_name='lines_2383'"),
            QStringList({"39460000|3455000|39471000|3460020"}));
  // One table of each role is checked, over both systems. In the pattern only %1 is a place marker
  // for arg; the percent signs around DatasetName stay as SQL wildcards.
  for (const char* table : {"lines_2383", "polygons_2384", "texts_2383"})
    EXPECT_EQ(Query(*ds, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND tbl_name='%1' "
                                        "AND sql LIKE '%DatasetName%'")
                             .arg(table)),
              QStringList({"1"}))
        << table;
  // The layout is recorded in the file itself, and the registry has one row for each dataset
  // rather than one for each table.
  EXPECT_EQ(Query(*ds, "SELECT value FROM tessaro_output WHERE name='layout'"), QStringList({"series"}));
  EXPECT_EQ(Query(*ds, "SELECT COUNT(*) FROM tessaro_datasets"), QStringList({"3"}));
  // One style row for each of the six tables, not for each dataset.
  EXPECT_EQ(Query(*ds, "SELECT f_table_name FROM layer_styles ORDER BY 1").size(), 6);
  // Closes GDAL's handle before the workspace opens the file again.
  ds.reset();

  // Opened again: the layout, the names and the scales come back, and new names stay unique.
  const Workspace ws = OpenWorkspace(path);
  EXPECT_EQ(ws->Layout(), TOutputLayout::Series);
  EXPECT_EQ(FrameDatasetNames(ws), QStringList({"yA", "yB", "yC"}));
  // a_B shares its table with a_A, whose scale is 10000, so the answer has to come from B's own
  // entry.
  EXPECT_DOUBLE_EQ(AnnotationReferenceScale(ws, "a_B"), 25000);
  EXPECT_EQ(DatasetSpatialReferenceOf(ws, "yC")->EpsgCode(), 2384);
  // Class names count as taken as well as dataset names, and case does not matter: l_a meets L_A,
  // and ya is refused because of yA.
  EXPECT_TRUE(DatasetExists(ws, "l_a"));
  EXPECT_FALSE(CreateFeatureDataset(ws, "ya", Zone39()));
  ASSERT_TRUE(WriteSheet(ws, "D", Zone39(), 39465000, 3465000));
  // Sheet D is in a system that already has its tables, so it adds rows and the number of table
  // sets stays at two.
  EXPECT_EQ(SeriesTablesOf(ws).size(), 2u);
  EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
}

TEST_F(SeriesLayoutTest, ValidatorFindsNothingToReport) {
  QString validator;
  // If both places hold the script, the later one is used.
  for (const char* candidate : {"/usr/lib/python3/dist-packages/osgeo_utils/samples/validate_gpkg.py",
                                "/usr/share/doc/python3-gdal/examples/validate_gpkg.py"})
    if (QFileInfo(candidate).isFile()) validator = candidate;
  // The skip leaves the test at once, so the code below can count on both the script and python3.
  if (validator.isEmpty() || QStandardPaths::findExecutable("python3").isEmpty())
    GTEST_SKIP() << "GDAL's GeoPackage validator (python3-gdal) is not installed";
  {
    const Workspace ws = CreateWorkspace(path, TOutputLayout::Series);
    ASSERT_TRUE(WriteSheet(ws, "A", Zone39(), 39460000, 3455000));
    ASSERT_TRUE(WriteSheet(ws, "B", Zone40(), 40460000, 3455000));
  }
  QProcess run;
  run.start("python3", {validator, "-k", path});
  // This is also false when the process could not be started. The exit code means something only
  // once the process has finished, so the wait is an assertion.
  ASSERT_TRUE(run.waitForFinished(60000));
  // The output of the script is read only if the check fails, because the streamed operands are
  // not evaluated otherwise.
  EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardOutput().toStdString() << run.readAllStandardError().toStdString();
}

TEST_F(SeriesLayoutTest, ReadersSeeEachDatasetAsItsOwnThreeClasses) {
  {
    const Workspace ws = CreateWorkspace(path, TOutputLayout::Series);
    ASSERT_TRUE(WriteSheet(ws, "A", Zone39(), 39460000, 3455000, 2));
    ASSERT_TRUE(WriteSheet(ws, "B", Zone39(), 39470000, 3460000, 3));
  }
  TFrameDatasetReader reader(path);
  // The class is asked for in lower case and comes back under its stored name L_B, with three of
  // the five rows in lines_2383.
  const std::shared_ptr<QgsVectorLayer> lines = reader.ReadClass("l_b");
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->name(), "L_B");
  EXPECT_EQ(lines->featureCount(), 3);
  EXPECT_EQ(lines->crs().authid(), "EPSG:2383");
  EXPECT_EQ(lines->fields().indexOf(kSeriesDatasetColumn), -1) << "the fields are those of a class of its own";
  // The extent is that of B's rows alone; the whole table would start at A's corner, 39460000,
  // 3455000.
  EXPECT_EQ(lines->extent(), QgsRectangle(39470000, 3460000, 39471000, 3460020));
  const std::shared_ptr<QgsVectorLayer> texts = reader.ReadClass("a_A");
  ASSERT_TRUE(texts);
  EXPECT_TRUE(IsAnnotationClass(*texts));
  QgsFeature text;
  ASSERT_TRUE(texts->getFeatures().nextFeature(text));
  EXPECT_EQ(text.attribute(AnnotationField::TextString).toString(), QStringLiteral("图A"));
  EXPECT_EQ(texts->featureCount(), 1);
  // A class of a dataset that was never written gives a null layer, not an empty one.
  EXPECT_FALSE(reader.ReadClass("L_C"));

  // QGIS layers: a class is its dataset's rows, a table every dataset's, styled by default.
  const Workspace ws = OpenWorkspace(path);
  const std::shared_ptr<QgsVectorLayer> classLayer = OpenClassLayer(ws, "L_A");
  ASSERT_TRUE(classLayer);
  EXPECT_EQ(classLayer->featureCount(), 2);
  // The definition is combined with the dataset's own filter. A's two lines have the same code as
  // B's three, so a lost dataset filter would show as 5 instead of 3.
  const std::shared_ptr<QgsVectorLayer> defined = OpenClassLayer(ws, "L_B", "\"ID\" = 1");
  ASSERT_TRUE(defined);
  EXPECT_EQ(defined->featureCount(), 3);
  // No line has ID 2, so the layer opens and is empty.
  const std::shared_ptr<QgsVectorLayer> none = OpenClassLayer(ws, "L_B", "\"ID\" = 2");
  EXPECT_EQ(none->featureCount(), 0);
  // The table is opened through the plain OGR provider, without the workspace. It holds 2 + 3
  // rows, and its renderer can only come from the style stored in the file.
  QgsVectorLayer table(path + "|layername=lines_2383", "lines", "ogr");
  ASSERT_TRUE(table.isValid());
  EXPECT_EQ(table.featureCount(), 5);
  ASSERT_TRUE(table.renderer());
  EXPECT_EQ(table.renderer()->type(), "categorizedSymbol");
  ASSERT_TRUE(table.setSubsetString(SeriesDatasetFilter("yB")));
  EXPECT_EQ(table.featureCount(), 3);
  QgsVectorLayer textTable(path + "|layername=texts_2383", "texts", "ogr");
  EXPECT_TRUE(textTable.labelsEnabled());
  // A series table is opened without a dataset filter, hence one text from each of the two sheets.
  // A table that does not exist gives null.
  const std::shared_ptr<QgsVectorLayer> opened = OpenSeriesTable(ws, "texts_2383");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->featureCount(), 2);
  EXPECT_FALSE(OpenSeriesTable(ws, "texts_9999"));
}

TEST_F(SeriesLayoutTest, CheckOfARunCountsTheRowsOfEachDataset) {
  {
    const Workspace ws = CreateWorkspace(path, TOutputLayout::Series);
    ASSERT_TRUE(WriteSheet(ws, "A", Zone39(), 39460000, 3455000, 2));
    ASSERT_TRUE(WriteSheet(ws, "B", Zone39(), 39470000, 3460000, 3));
  }
  EXPECT_TRUE(UnreadableClasses(path).isEmpty());
  // Each entry is a base name followed by the expected feature counts, the lines first.
  EXPECT_TRUE(IncompleteDatasets(path, {{"A", 2, 1, 1}, {"B", 3, 1, 1}}).isEmpty());
  // Only datasets with a problem are listed, one string for each: yB has 3 lines where 4 are
  // expected, and yC lacks all three classes. yA is complete and stays out.
  EXPECT_EQ(IncompleteDatasets(path, {{"A", 2, 1, 1}, {"B", 4, 1, 1}, {"C", 1, 1, 1}}),
            QStringList({"yB: L_B只有3个要素，应有4个", "yC: 缺少L_C，缺少p_C，缺少a_C"}));
  {
    // Opened for update, and in a block of its own so that the change is written before the check
    // reads the file.
    GdalPtr ds = OpenWithGdal(path, true);
    ASSERT_TRUE(ds);
    // A's polygon is replaced by a point. The count stays at 1, so a check that only counted rows
    // would miss it. An UPDATE gives no result layer, so there is nothing to release.
    ds->ExecuteSQL("UPDATE polygons_2383 SET Shape = (SELECT Shape FROM texts_2383 LIMIT 1) WHERE DatasetName = 'yA'",
                   nullptr, "SQLITE");
  }
  EXPECT_EQ(IncompleteDatasets(path, {{"A", 2, 1, 1}, {"B", 3, 1, 1}}), QStringList({"yA: p_A中有类型不对的要素"}));
}

TEST_F(SeriesLayoutTest, DatasetRolledBackTakesItsNewTablesWithIt) {
  {
    const Workspace ws = CreateWorkspace(path, TOutputLayout::Series);
    // The sheet is complete but not ended, so its rows, its name and the tables it was the first
    // to need are all still open to rollback.
    ASSERT_TRUE(WriteSheet(ws, "Lost", Zone39(), 39460000, 3455000, 2, 10000, false));
    ws->DiscardDataset();
    EXPECT_TRUE(FrameDatasetNames(ws).isEmpty());
    EXPECT_TRUE(SeriesTablesOf(ws).empty());
    // The next dataset of that system makes the tables again, with the name freed.
    ASSERT_TRUE(WriteSheet(ws, "Lost", Zone39(), 39460000, 3455000, 1));
    // This time the tables already exist and hold another dataset, so the rollback has to remove
    // the rows of yFailed and leave the tables.
    ASSERT_TRUE(WriteSheet(ws, "Failed", Zone39(), 39460000, 3455000, 2, 10000, false));
    ws->DiscardDataset();
  }
  GdalPtr ds = OpenWithGdal(path);
  ASSERT_TRUE(ds);
  // One line is left, that of the second yLost; both discarded attempts had written two.
  EXPECT_EQ(Query(*ds, "SELECT DatasetName, COUNT(*) FROM lines_2383 GROUP BY 1"), QStringList({"yLost|1"}));
  EXPECT_EQ(Query(*ds, "SELECT name FROM tessaro_datasets"), QStringList({"yLost"}));
  // Three styles for the three tables of one system: the tables made twice did not leave their
  // styles twice.
  EXPECT_EQ(Query(*ds, "SELECT COUNT(*) FROM layer_styles"), QStringList({"3"}));
}

TEST_F(SeriesLayoutTest, CopyMadeByGdalIsStillASeriesAndTakesNewDatasets) {
  {
    const Workspace ws = CreateWorkspace(path, TOutputLayout::Series);
    // The scale differs from WriteSheet's default of 10000, so reading 25000 from the copy shows
    // that it was really recovered.
    ASSERT_TRUE(WriteSheet(ws, "A", Zone39(), 39460000, 3455000, 2, 25000));
    // A name outside ASCII has to survive the copy and the lookup by name.
    ASSERT_TRUE(WriteSheet(ws, QStringLiteral("北京"), Zone40(), 40460000, 3455000, 3));
  }
  const QString copy = folder.file("copy.gpkg");
  {
    GdalPtr source = OpenWithGdal(path);
    ASSERT_TRUE(source);
    // The option list must end with a null pointer. The casts are needed because the function
    // takes plain char pointers.
    char* argv[] = {const_cast<char*>("-f"), const_cast<char*>("GPKG"), nullptr};
    GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(argv, nullptr);
    GDALDatasetH sources[] = {GDALDataset::ToHandle(source.get())};
    int usageError = 0;
    // The copy is owned by this pointer and closed at the end of the block, before the source,
    // since it was declared later.
    GdalPtr made(GDALDataset::FromHandle(
        GDALVectorTranslate(copy.toUtf8().constData(), nullptr, 1, sources, options, &usageError)));
    GDALVectorTranslateOptionsFree(options);
    ASSERT_TRUE(made);
    // GDAL leaves the registry tables behind, so whatever is read from the copy next has to be
    // recognised from the series tables themselves.
    EXPECT_EQ(Query(*made, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'tessaro%'"), QStringList({"0"}));
  }
  EXPECT_TRUE(IncompleteDatasets(copy, {{"A", 2, 1, 1}, {QStringLiteral("北京"), 3, 1, 1}}).isEmpty());
  EXPECT_EQ(TFrameDatasetReader(copy).ReadClass(QStringLiteral("L_北京"))->featureCount(), 3);
  {
    const Workspace ws = OpenWorkspace(copy);
    EXPECT_EQ(ws->Layout(), TOutputLayout::Series);
    EXPECT_EQ(FrameDatasetNames(ws), QStringList({"yA", QStringLiteral("y北京")}));
    EXPECT_DOUBLE_EQ(AnnotationReferenceScale(ws, "a_A"), 25000);
    EXPECT_EQ(DatasetSpatialReferenceOf(ws, QStringLiteral("y北京"))->EpsgCode(), 2384);
    // A dataset rolled back takes the registry it made with it; the next one makes it again.
    ASSERT_TRUE(WriteSheet(ws, "Lost", Zone39(), 39470000, 3460000, 2, 10000, false));
    ws->DiscardDataset();
    // C repeats the place and the system of the discarded sheet, and its two lines join A's two in
    // lines_2383.
    ASSERT_TRUE(WriteSheet(ws, "C", Zone39(), 39470000, 3460000));
  }
  {
    // GDAL gave the copy spatial indexes: its triggers took the new rows.
    GdalPtr ds = OpenWithGdal(copy);
    ASSERT_TRUE(ds);
    // One index entry for each line: two of A and two of C, with none left from the discarded
    // sheet.
    EXPECT_EQ(Query(*ds, "SELECT COUNT(*) FROM rtree_lines_2383_Shape"), QStringList({"4"}));
    OGRLayer* lines = ds->GetLayerByName("lines_2383");
    ASSERT_TRUE(lines);
    // The rectangle encloses C's lines, from 39470000 to 39471000, while A's end at 39461000.
    // Finding two shows that the new rows are reached through the spatial filter.
    lines->SetSpatialFilterRect(39469000, 3459000, 39472000, 3461000);
    EXPECT_EQ(lines->GetFeatureCount(), 2);
  }
  // The registry made for the new dataset lists the recognised ones too.
  const Workspace ws = OpenWorkspace(copy);
  EXPECT_EQ(FrameDatasetNames(ws), QStringList({"yA", "yC", QStringLiteral("y北京")}));
  EXPECT_DOUBLE_EQ(AnnotationReferenceScale(ws, "a_A"), 25000);
  EXPECT_TRUE(IncompleteDatasets(copy, {{"A", 2, 1, 1}, {"C", 2, 1, 1}, {QStringLiteral("北京"), 3, 1, 1}}).isEmpty());
}

TEST_F(SeriesLayoutTest, PerDatasetOutputsStayAsTheyWere) {
  {
    // Without a layout argument the workspace uses one set of tables for each dataset.
    const Workspace ws = CreateWorkspace(path);
    EXPECT_EQ(ws->Layout(), TOutputLayout::Datasets);
    ASSERT_TRUE(WriteSheet(ws, "A", Zone39(), 39460000, 3455000));
  }
  GdalPtr ds = OpenWithGdal(path);
  // The order is by byte value, so the capital L comes before a and p.
  EXPECT_EQ(Query(*ds, "SELECT table_name FROM gpkg_contents WHERE data_type='features' ORDER BY 1"),
            QStringList({"L_A", "a_A", "p_A"}));
  EXPECT_EQ(Query(*ds, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'tessaro_output'"), QStringList({"0"}));
  // With no recorded layout and no series tables in the file, it is read back as the layout by
  // dataset.
  EXPECT_EQ(OpenWorkspace(path)->Layout(), TOutputLayout::Datasets);
}

TEST_F(SeriesLayoutTest, FileGeodatabaseKeepsEveryDatasetInThreeClassesPerSystem) {
  const QString gdb = folder.file("series.gdb");
  {
    const Workspace ws = CreateWorkspace(gdb, TOutputLayout::Series);
    EXPECT_EQ(ws->Layout(), TOutputLayout::Series);
    ASSERT_TRUE(WriteSheet(ws, "A", Zone39(), 39460000, 3455000, 2));
    // The discarded sheet writes into classes that already hold A, so its four lines must go
    // without touching A's two.
    ASSERT_TRUE(WriteSheet(ws, "Lost", Zone39(), 39460000, 3455000, 4, 10000, false));
    ws->DiscardDataset();
    ASSERT_TRUE(WriteSheet(ws, "B", Zone40(), 40470000, 3460000, 3, 5000));
    EXPECT_EQ(FrameDatasetNames(ws), QStringList({"yA", "yB"}));
    ASSERT_EQ(SeriesTablesOf(ws).size(), 2u);
    // The table sets come in the order 2383, 2384 here.
    EXPECT_EQ(SeriesTablesOf(ws)[0].lines, "lines_2383");
  }
  // Added to after it was closed: the layout, names and systems are read back.
  {
    const Workspace ws = OpenWorkspace(gdb);
    EXPECT_EQ(ws->Layout(), TOutputLayout::Series);
    EXPECT_EQ(FrameDatasetNames(ws), QStringList({"yA", "yB"}));
    EXPECT_EQ(DatasetSpatialReferenceOf(ws, "yB")->crs.authid(), "EPSG:2384");
    EXPECT_DOUBLE_EQ(AnnotationReferenceScale(ws, "a_B"), 5000);
    ASSERT_TRUE(WriteSheet(ws, "C", Zone39(), 39470000, 3460000, 1));
    // lines_2383 now holds A's two lines and C's one, and the layer for L_A still shows only its
    // own two.
    const std::shared_ptr<QgsVectorLayer> lines = OpenClassLayer(ws, "L_A");
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->featureCount(), 2);
  }
  GdalPtr ds = OpenWithGdal(gdb);
  ASSERT_TRUE(ds);
  QStringList layers;
  for (int i = 0; i < ds->GetLayerCount(); ++i) layers << ds->GetLayer(i)->GetName();
  // Sorted so that the comparison does not depend on the order in which GDAL lists the layers: six
  // feature classes and three registry tables.
  layers.sort();
  EXPECT_EQ(layers, QStringList({"lines_2383", "lines_2384", "polygons_2383", "polygons_2384", "tessaro_classes",
                                 "tessaro_datasets", "tessaro_output", "texts_2383", "texts_2384"}));
  EXPECT_EQ(Query(*ds, "SELECT DatasetName, COUNT(*) FROM lines_2383 GROUP BY DatasetName ORDER BY DatasetName"),
            QStringList({"yA|2", "yC|1"}))
      << "the discarded dataset's rows are gone";
  EXPECT_EQ(Query(*ds, "SELECT name FROM tessaro_datasets ORDER BY name"), QStringList({"yA", "yB", "yC"}));
  OGRLayer* texts = ds->GetLayerByName("texts_2384");
  ASSERT_TRUE(texts);
  // The dataset name is the last field, after those of the class itself. A missing field would
  // give -1 and fail here.
  EXPECT_EQ(texts->GetLayerDefn()->GetFieldIndex("DatasetName"), texts->GetLayerDefn()->GetFieldCount() - 1);
  // The name is indexed: GDAL answers the filter from the index file.
  bool indexed = false;
  for (const QString& name : QDir(gdb).entryList({"*.atx"}, QDir::Files)) indexed = indexed || name.startsWith("a0");
  EXPECT_TRUE(indexed);
  ds.reset();

  // The reader and the check see each dataset as its own three classes.
  TFrameDatasetReader reader(gdb);
  const std::shared_ptr<QgsVectorLayer> lines = reader.ReadClass("l_a");
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->name(), "L_A");
  EXPECT_EQ(lines->featureCount(), 2);
  EXPECT_EQ(lines->crs().authid(), "EPSG:2383");
  EXPECT_EQ(lines->fields().indexOf(kSeriesDatasetColumn), -1);
  EXPECT_EQ(lines->extent(), QgsRectangle(39460000, 3455000, 39461000, 3455010));
  const std::shared_ptr<QgsVectorLayer> text = reader.ReadClass("a_B");
  ASSERT_TRUE(text);
  EXPECT_TRUE(IsAnnotationClass(*text));
  EXPECT_EQ(text->featureCount(), 1);
  EXPECT_FALSE(reader.ReadClass("L_Lost"));
  EXPECT_DOUBLE_EQ(reader.ReferenceScale("a_B"), 5000);
  // The dataset is found regardless of case and reports its stored name.
  const auto one = TFrameDatasetReader::OpenDataset(gdb, "yb");
  EXPECT_EQ(one->DatasetName(), "yB");
  ASSERT_TRUE(one->ReadClass("p_B"));
  // An unknown dataset throws here, whereas ReadClass answers an unknown class with null.
  EXPECT_THROW(TFrameDatasetReader::OpenDataset(gdb, "yLost"), TessaroError);

  EXPECT_TRUE(UnreadableClasses(gdb).isEmpty());
  EXPECT_TRUE(IncompleteDatasets(gdb, {{"A", 2, 1, 1}, {"B", 3, 1, 1}, {"C", 1, 1, 1}}).isEmpty());
  // Only the datasets asked about are checked: yB and yC are in the file but not in the list, and
  // are not mentioned.
  EXPECT_EQ(IncompleteDatasets(gdb, {{"A", 3, 1, 1}, {"Lost", 4, 1, 1}}),
            QStringList({"yA: L_A只有2个要素，应有3个", "yLost: 缺少L_Lost，缺少p_Lost，缺少a_Lost"}));
}
