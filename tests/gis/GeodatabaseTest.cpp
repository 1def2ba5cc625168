// The output geodatabase on both formats, read back with GDAL itself; GeoPackage outputs also as
// other clients meet them: the standard's validator, GDAL's own copy, QGIS editing and default
// styles, the extent of each class and the atomicity of a dataset.
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <qgsrenderer.h>
#include <qgsvectorlayer.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <memory>

#include "common/utError.h"
#include "gis/utAnnotation.h"
#include "gis/utFrameDatasetReader.h"
#include "gis/utGeodatabase.h"
#include "gis/utOutputGuard.h"
#include "support/RecordingUserInterface.h"
#include "support/TestFiles.h"
#include "support/ThrownMessage.h"

using namespace tessaro;
using tessaro::test::RecordingUserInterface;
using tessaro::test::TempFolder;

namespace {

// The deleter closes a dataset at the end of its scope, also when an ASSERT leaves the test early.
// A unique_ptr holding null does not call it, so a failed open needs no check here.
struct GdalCloser {
  void operator()(GDALDataset* ds) const { GDALClose(ds); }
};
using GdalPtr = std::unique_ptr<GDALDataset, GdalCloser>;

// Opens the output with GDAL's own drivers, read-only, so that a test does not check the program's
// writer with the program's reader. A failed open gives a null pointer, which the tests assert
// before use. With allTables the system tables of a file geodatabase, such as GDB_Items, become
// layers too.
GdalPtr OpenWithGdal(const QString& path, bool allTables = false) {
  const char* options[] = {"LIST_ALL_TABLES=YES", nullptr};
  return GdalPtr(GDALDataset::FromHandle(GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                                    nullptr, allTables ? options : nullptr, nullptr)));
}

SpatialReference Gauss3Zone39() {
  // The domain set below is 30 km wide and 20 km high. Tests with this reference draw around
  // (39460000, 3455000), 10 km from its west side and 5 km from its south side, and
  // DomainIsStoredWithTheClasses computes with the 30 km, so a change here must be carried over
  // there.
  auto sr = MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(2383));  // Xian 1980 / 3-degree zone 39
  sr->SetDomain(39450000, 39480000, 3450000, 3470000);
  return sr;
}

// A single-part line of two points. Read back from a class it is a multi line string, which the
// schema test relies on when it converts the geometry.
QgsGeometry Line(double x1, double y1, double x2, double y2) {
  return QgsGeometry::fromPolylineXY({QgsPointXY(x1, y1), QgsPointXY(x2, y2)});
}

// (x, y) is the corner with the smallest coordinates and the square grows towards larger ones, so
// a side of 100 gives an area of 10000.
QgsGeometry Square(double x, double y, double side) {
  return QgsGeometry::fromRect(QgsRectangle(x, y, x + side, y + side));
}

//! The three classes of one sheet, created the way the generators create them.
struct Sheet {
  // The dataset is null when its creation was refused, and the three classes then stay null as
  // well. A test that wants the output closed has to let go of a kept Sheet too, as the reopening
  // test does with "third = {}".
  FeatureDataset dataset;
  OutputClass lines, polygons, texts;
};

// Creates the dataset first, since the classes are created inside it, then the three classes with
// the prefixes "L_", "p_" and "a_" before the same base name. For base "A" that gives yA, L_A, p_A
// and a_A. The scale goes to the annotation class alone and is read back as its reference scale.
Sheet MakeSheet(const Workspace& ws, const QString& base, const SpatialReference& sr, double scale = 50000) {
  Sheet sheet;
  sheet.dataset = CreateFeatureDataset(ws, "y" + base, sr);
  EXPECT_TRUE(sheet.dataset) << base.toStdString();
  // EXPECT records the refusal but does not leave the function, so this return keeps a null
  // dataset from reaching the class creation below. Callers see it as null classes.
  if (!sheet.dataset) return sheet;
  TFrameFields lineFields, polygonFields;
  FillFrameFields(lineFields, TFrameGeometryType::Polyline);
  FillFrameFields(polygonFields, TFrameGeometryType::Polygon);
  sheet.lines = CreateFrameClass(sheet.dataset, "L_" + base, lineFields, FeatureClsid);
  sheet.polygons = CreateFrameClass(sheet.dataset, "p_" + base, polygonFields, FeatureClsid);
  sheet.texts = CreateAnnoClass(ws, "a_" + base, sheet.dataset, nullptr, scale);
  return sheet;
}

// Each TEST_P below runs once per file ending, with a fixture of its own, so the two formats share
// neither folder nor recorded messages. What differs between them is branched on with IsGdb().
class GeodatabaseTest : public ::testing::TestWithParam<const char*> {
 protected:
  // The ending comes from the test parameter, so the same stem names a folder in one run (out.gdb)
  // and a single file in the other (out.gpkg).
  QString OutputPath(const QString& stem = QStringLiteral("out")) const { return folder.file(stem + GetParam()); }
  bool IsGdb() const { return QString(GetParam()) == ".gdb"; }

  TempFolder folder;
  RecordingUserInterface ui;
};

// The name generator skips the leading dot, because a test name may hold only letters, digits and
// underscores. ".gpkg" becomes "gpkg" and the runs are told apart as .../gdb and .../gpkg.
INSTANTIATE_TEST_SUITE_P(Formats, GeodatabaseTest, ::testing::Values(".gdb", ".gpkg"),
                         [](const auto& info) { return std::string(info.param + 1); });

}  // namespace

// Letter case of the ending does not matter and the last part of the path decides: a file
// geodatabase inside another one counts, while a path that merely leads through a .gdb folder does
// not.
TEST(GeodatabaseKind, FileGeodatabaseIsTheGdbEnding) {
  const struct {
    const char* path;
    bool fileGeodatabase;
  } cases[] = {
      {"/data/frames.gdb", true},  {"/data/frames.GDB", true},   {"a.gdb\\b.gdb", true},
      {"/data/frames.mdb", false}, {"/data/frames.gpkg", false}, {"/data/frames.gdb/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsFileGeodatabasePath(c.path), c.fileGeodatabase) << c.path;
}

// Characters are replaced one for one and runs are not merged, so names keep their length. In
// "yJ-50-5-(24)" the "-(" becomes two underscores and the ")" one at the end, giving
// "yJ_50_5__24_". Chinese letters stay as they are.
TEST(GeodatabaseNames, EveryCharacterAGeodatabaseRefusesBecomesUnderscore) {
  const struct {
    const char* name;
    const char* stored;
  } cases[] = {
      {"yJ-50-5-(24)", "yJ_50_5__24_"}, {"L_J-50.5", "L_J_50_5"},       {"a_[1] 2", "a__1__2"},
      {"y北京市_2", "y北京市_2"},       {"yE45G095066", "yE45G095066"}, {"a,b;c'd\"e", "a_b_c_d_e"},
  };
  for (const auto& c : cases) EXPECT_EQ(SanitizeGeodatabaseName(c.name), QString::fromUtf8(c.stored)) << c.name;
}

TEST_P(GeodatabaseTest, SheetIsReadBackByGdalWithSchemaAndValues) {
  const QString path = OutputPath();
  {
    // The workspace lives in this block alone, so that the output has been closed by the program
    // before GDAL opens it below.
    Workspace ws = CreateWorkspace(path);
    // 25000 differs from MakeSheet's default of 50000, so the ReferenceScale read back at the end
    // proves that the argument was passed through.
    Sheet sheet = MakeSheet(ws, "J-50-5-(24)", Gauss3Zone39(), 25000);
    ASSERT_TRUE(sheet.lines && sheet.polygons && sheet.texts);
    EXPECT_EQ(sheet.dataset->name, "yJ_50_5__24_");
    EXPECT_EQ(sheet.lines->name, "L_J_50_5__24_");
    {
      // Neither Flush nor End is called in this block. The features read back below therefore also
      // show that cursor and batch write what they still hold when they go out of scope.
      TInsertCursor cursor(sheet.lines);
      TAnnoBatch batch(sheet.texts);
      EXPECT_TRUE(InsertLine(sheet.lines, cursor, Line(39460000, 3455000, 39461000, 3455000), TLineCode::Frame));
      EXPECT_TRUE(
          InsertLine(sheet.lines, cursor, Line(39460000, 3455000, 39460000, 3456000), TLineCode::OuterNeatline));
      EXPECT_TRUE(InsertPolygon(sheet.polygons, Square(39460000, 3455000, 100), TPolygonCode::OuterBand));
      TFontSpec font("宋体", 12, true, false, QColor(255, 0, 0));
      // The two leading blanks belong to the test: they must come back in TextString, whereas the
      // text of blanks and a tab further down must give no feature at all.
      InsertText(QStringLiteral("  北京"), font, 39460500, 3455500, batch, TVerticalAlignment::Top,
                 THorizontalAlignment::Centre);
      InsertText(QStringLiteral("二"), font, 39460500, 3455500, batch, TVerticalAlignment::Middle,
                 THorizontalAlignment::Right);
      InsertText(QStringLiteral(" \t "), font, 39460500, 3455500, batch, TVerticalAlignment::Top,
                 THorizontalAlignment::Left);
      // Three texts were inserted, but the blank one was dropped on insertion and not at the time
      // of writing, so two are waiting in the batch.
      EXPECT_EQ(batch.Pending().size(), 2u);
    }
  }
  EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();

  GdalPtr ds = OpenWithGdal(path);
  ASSERT_TRUE(ds);
  if (!IsGdb()) {
    OGRLayer* check = ds->ExecuteSQL("PRAGMA integrity_check", nullptr, nullptr);
    ASSERT_TRUE(check);
    std::unique_ptr<OGRFeature> verdict(check->GetNextFeature());
    EXPECT_STREQ(verdict->GetFieldAsString(0), "ok");
    verdict.reset();
    ds->ReleaseResultSet(check);
  }
  OGRLayer* lines = ds->GetLayerByName("L_J_50_5__24_");
  OGRLayer* polygons = ds->GetLayerByName("p_J_50_5__24_");
  OGRLayer* texts = ds->GetLayerByName("a_J_50_5__24_");
  ASSERT_TRUE(lines && polygons && texts);
  // OBJECTID is the feature id column and Shape the geometry column. GDAL lists neither among the
  // attribute fields, which is why the field count checked below is 1, for ID alone.
  EXPECT_STREQ(lines->GetFIDColumn(), "OBJECTID");
  EXPECT_STREQ(lines->GetGeometryColumn(), "Shape");
  // wkbFlatten removes the Z and M flags, so this compares the kind of geometry only. The classes
  // are multi-part although the geometries inserted were single-part.
  EXPECT_EQ(wkbFlatten(lines->GetGeomType()), wkbMultiLineString);
  EXPECT_EQ(wkbFlatten(polygons->GetGeomType()), wkbMultiPolygon);
  ASSERT_EQ(lines->GetLayerDefn()->GetFieldCount(), 1);
  EXPECT_STREQ(lines->GetLayerDefn()->GetFieldDefn(0)->GetNameRef(), "ID");
  EXPECT_EQ(lines->GetLayerDefn()->GetFieldDefn(0)->GetType(), OFTInteger);
  ASSERT_TRUE(lines->GetSpatialRef());
  EXPECT_STREQ(lines->GetSpatialRef()->GetAuthorityCode(nullptr), "2383");

  EXPECT_EQ(lines->GetFeatureCount(), 2);
  int codeSum = 0;
  lines->ResetReading();
  while (OGRFeature* f = lines->GetNextFeature()) {
    codeSum += f->GetFieldAsInteger("ID");
    // One line runs 1000 m east and the other 1000 m north from the same point, so the same length
    // holds for both and the test does not depend on the order in which they are read.
    EXPECT_NEAR(f->GetGeometryRef()->toMultiLineString()->get_Length(), 1000, 1e-6);
    // GetNextFeature hands the feature over to the caller, so each turn of the loop must free it.
    // Elsewhere a unique_ptr does the same.
    OGRFeature::DestroyFeature(f);
  }
  // The two line codes are stored as 1 and 2. The sum checks both without relying on the order of
  // reading.
  EXPECT_EQ(codeSum, 3);
  ASSERT_EQ(polygons->GetFeatureCount(), 1);
  polygons->ResetReading();
  std::unique_ptr<OGRFeature> polygon(polygons->GetNextFeature());
  EXPECT_EQ(polygon->GetFieldAsInteger("ID"), 10);
  EXPECT_NEAR(polygon->GetGeometryRef()->toMultiPolygon()->get_Area(), 10000, 1e-6);

  // Blank texts are not written; leading blanks are kept; two texts at one point are two features.
  ASSERT_EQ(texts->GetFeatureCount(), 2);
  texts->ResetReading();
  std::unique_ptr<OGRFeature> first(texts->GetNextFeature());
  EXPECT_EQ(QString::fromUtf8(first->GetFieldAsString("TextString")), QStringLiteral("  北京"));
  EXPECT_EQ(QString::fromUtf8(first->GetFieldAsString("FontName")), QStringLiteral("宋体"));
  EXPECT_DOUBLE_EQ(first->GetFieldAsDouble("FontSize"), 12);
  EXPECT_EQ(first->GetFieldAsInteger("Bold"), 1);
  EXPECT_EQ(first->GetFieldAsInteger("Italic"), 0);
  EXPECT_STREQ(first->GetFieldAsString("Color"), "#ff0000");
  EXPECT_EQ(first->GetFieldAsInteger("VerticalAlignment"), 0);    // top
  EXPECT_EQ(first->GetFieldAsInteger("HorizontalAlignment"), 1);  // centre
  EXPECT_DOUBLE_EQ(first->GetFieldAsDouble("Angle"), 0);
  // This value was never given to InsertText; it comes from the scale the class was created with.
  EXPECT_DOUBLE_EQ(first->GetFieldAsDouble("ReferenceScale"), 25000);
  std::unique_ptr<OGRFeature> second(texts->GetNextFeature());
  EXPECT_EQ(second->GetFieldAsInteger("VerticalAlignment"), 1);    // middle
  EXPECT_EQ(second->GetFieldAsInteger("HorizontalAlignment"), 2);  // right
  // The texts differ in their alignment but share one point. Equal geometries mean that the
  // insertion point is stored as given and alignment is left to the attributes, not worked into
  // the coordinates.
  EXPECT_TRUE(first->GetGeometryRef()->Equals(second->GetGeometryRef()));
}

// The two formats keep membership in different places. A file geodatabase has it in the Path
// column of GDB_Items, a GeoPackage in the program's own tables tessaro_datasets and
// tessaro_classes, so each branch asks its own source.
TEST_P(GeodatabaseTest, ClassesLieInsideTheirFeatureDataset) {
  const QString path = OutputPath();
  {
    Workspace ws = CreateWorkspace(path);
    MakeSheet(ws, "J-50-5-(24)", Gauss3Zone39());
    MakeSheet(ws, QStringLiteral("北京"), Gauss3Zone39());
  }
  if (IsGdb()) {
    // GDB_Items is a system table, which GDAL offers as a layer only when the dataset was opened
    // with all tables listed.
    GdalPtr ds = OpenWithGdal(path, true);
    ASSERT_TRUE(ds);
    OGRLayer* items = ds->GetLayerByName("GDB_Items");
    ASSERT_TRUE(items);
    QStringList paths;
    items->ResetReading();
    while (OGRFeature* f = items->GetNextFeature()) {
      paths << QString::fromUtf8(f->GetFieldAsString("Path"));
      OGRFeature::DestroyFeature(f);
    }
    // A path is "\dataset" for the dataset itself and "\dataset\class" for a class in it. A class
    // created beside its dataset would appear as "\class" and fail here.
    for (const QString& expected : {QStringLiteral("\\yJ_50_5__24_"), QStringLiteral("\\yJ_50_5__24_\\L_J_50_5__24_"),
                                    QStringLiteral("\\yJ_50_5__24_\\p_J_50_5__24_"),
                                    QStringLiteral("\\yJ_50_5__24_\\a_J_50_5__24_"), QStringLiteral("\\y北京\\a_北京")})
      EXPECT_TRUE(paths.contains(expected)) << expected.toStdString() << " in " << paths.join(' ').toStdString();
  } else {
    GdalPtr ds = OpenWithGdal(path);
    ASSERT_TRUE(ds);
    for (const char* name : {"L_J_50_5__24_", "p_J_50_5__24_", "a_J_50_5__24_", "L_北京", "p_北京", "a_北京"})
      EXPECT_TRUE(ds->GetLayerByName(name)) << name;
    // A result set of ExecuteSQL has to go back to the dataset that made it. The deleter does this
    // at the end of the scope, and as the pointer is declared after ds it is destroyed before ds
    // is closed.
    std::unique_ptr<OGRLayer, std::function<void(OGRLayer*)>> registry(
        ds->ExecuteSQL("SELECT d.name AS dataset, c.name AS class FROM tessaro_classes c JOIN tessaro_datasets d USING "
                       "(dataset_id) "
                       "ORDER BY c.name",
                       nullptr, nullptr),
        [&](OGRLayer* l) { ds->ReleaseResultSet(l); });
    ASSERT_TRUE(registry);
    QStringList members;
    while (OGRFeature* f = registry->GetNextFeature()) {
      members << QString::fromUtf8(f->GetFieldAsString("dataset")) + "/" +
                     QString::fromUtf8(f->GetFieldAsString("class"));
      OGRFeature::DestroyFeature(f);
    }
    // The query orders by class name alone. Sorting the joined strings by character code groups
    // them by dataset and puts "L" before "a" and "p", since capitals come before small letters;
    // the expected string is written in that order.
    members.sort();
    EXPECT_EQ(members.join(' '), QStringLiteral("yJ_50_5__24_/L_J_50_5__24_ yJ_50_5__24_/a_J_50_5__24_ "
                                                "yJ_50_5__24_/p_J_50_5__24_ y北京/L_北京 y北京/a_北京 y北京/p_北京"));
  }
}

TEST_P(GeodatabaseTest, DatasetExistsLooksAtDatasetsAndTheirClassesInAnyCase) {
  const QString path = OutputPath();
  {
    Workspace ws = CreateWorkspace(path);
    MakeSheet(ws, "A", Gauss3Zone39());
  }
  {
    // A class outside any feature dataset, written by another program.
    GdalPtr ds(GDALDataset::FromHandle(
        GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr)));
    ASSERT_TRUE(ds);
    // The layer is added with GDAL directly, after the program has closed the output, and so gets
    // no entry as a member of a feature dataset.
    OGRSpatialReference srs;
    srs.importFromEPSG(2383);
    ASSERT_TRUE(ds->CreateLayer("yTop", &srs, wkbLineString, nullptr));
  }
  // Opened after the foreign layer was written, so that the lookups below run on a file that
  // contains it.
  Workspace ws = OpenWorkspace(path);
  const struct {
    const char* name;
    bool exists;
  } cases[] = {
      {"yA", true},  {"YA", true},   {"ya", true},    {"l_a", true},
      {"A_A", true}, {"yA1", false}, {"yTop", false}, {"A", false},
  };
  // Names of datasets and names of their classes both count, whatever their case: "YA" finds yA
  // and "l_a" finds L_A. The bare base "A" is neither, and "yTop" is in the file but in no feature
  // dataset, so both are reported as absent.
  for (const auto& c : cases) EXPECT_EQ(DatasetExists(ws, c.name), c.exists) << c.name;
  // A taken name is refused with a null dataset, not with an exception, and a difference in letter
  // case does not make it a new name.
  EXPECT_FALSE(CreateFeatureDataset(ws, "YA", Gauss3Zone39())) << "a taken name in another case";
}

TEST_P(GeodatabaseTest, ReopenedOutputKeepsItsDatasetsAndNamesContinue) {
  const QString path = OutputPath();
  {
    Workspace ws = CreateWorkspace(path);
    MakeSheet(ws, "cuttemp", Gauss3Zone39());
    // The scale differs from the default so that the lookup below, made with another letter case,
    // is seen to reach this sheet's annotation class and not that of the first sheet.
    MakeSheet(ws, "cuttemp1", Gauss3Zone39(), 10000);
  }
  Workspace ws = OpenWorkspace(path);
  EXPECT_EQ(FrameDatasetNames(ws), QStringList({"ycuttemp", "ycuttemp1"}));
  EXPECT_DOUBLE_EQ(AnnotationReferenceScale(ws, "A_CUTTEMP1"), 10000);
  SpatialReference sr = DatasetSpatialReferenceOf(ws, "YCUTTEMP");
  ASSERT_TRUE(sr);
  EXPECT_EQ(sr->EpsgCode(), 2383);
  EXPECT_TRUE(DatasetExists(ws, "yCUTTEMP1"));
  EXPECT_FALSE(DatasetExists(ws, "ycuttemp2"));
  // A dataset added after reopening must stand beside those of the first session, not replace
  // them.
  Sheet third = MakeSheet(ws, "cuttemp2", Gauss3Zone39());
  ASSERT_TRUE(third.lines);
  {
    TInsertCursor cursor(third.lines);
    InsertLine(third.lines, cursor, Line(39460000, 3455000, 39461000, 3455000), TLineCode::OuterNeatline);
  }
  // The sheet holds its dataset and classes, so it is emptied before the workspace is reset. The
  // next OpenWorkspace then reads what is in the file rather than what an open handle still knows.
  third = {};
  ws.reset();
  Workspace again = OpenWorkspace(path);
  EXPECT_EQ(FrameDatasetNames(again), QStringList({"ycuttemp", "ycuttemp1", "ycuttemp2"}));
  auto layer = OpenFrameClass(again, "l_cuttemp2");
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->featureCount(), 1);
  // The layer carries the name as stored, not in the letter case it was asked for.
  EXPECT_EQ(layer->name(), "L_cuttemp2");
}

TEST_P(GeodatabaseTest, DomainIsStoredWithTheClasses) {
  const QString path = OutputPath();
  {
    Workspace ws = CreateWorkspace(path);
    MakeSheet(ws, "D", Gauss3Zone39());
  }
  GdalPtr ds = OpenWithGdal(path);
  ASSERT_TRUE(ds);
  if (IsGdb()) {
    // GetLayerDefinition is no SQL but a special request that GDAL's file geodatabase drivers
    // understand. It returns one row with the XML definition of the class, where the coordinate
    // grid can be read.
    OGRLayer* definition = ds->ExecuteSQL("GetLayerDefinition L_D", nullptr, nullptr);
    ASSERT_TRUE(definition);
    std::unique_ptr<OGRFeature> f(definition->GetNextFeature());
    const QString xml = QString::fromUtf8(f->GetFieldAsString(0));
    ds->ReleaseResultSet(definition);
    EXPECT_TRUE(xml.contains("<XOrigin>39450000</XOrigin>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<YOrigin>3450000</YOrigin>")) << xml.toStdString();
    // 2^53 steps over the larger side of the domain (30 km).
    const auto scale = QRegularExpression("<XYScale>([^<]+)</XYScale>").match(xml).captured(1).toDouble();
    // Coordinates are stored as whole steps from the origin, and the scale is the number of steps
    // per metre. With the larger side of 30000 m the product must come to about 2^53 =
    // 9007199254740992, that is about 3.0e11 steps per metre. The tolerance of 1000 allows for the
    // digits lost in writing the scale as text.
    EXPECT_NEAR(scale * 30000, 9007199254740990.0, 1e3);
  } else {
    Workspace ws = OpenWorkspace(path);
    // For a GeoPackage the domain is read back through the program's own reader. One lower and one
    // upper bound are compared, so a mix-up of minimum and maximum would show.
    SpatialReference sr = DatasetSpatialReferenceOf(ws, "yD");
    ASSERT_TRUE(sr && sr->hasDomain);
    EXPECT_DOUBLE_EQ(sr->xMin, 39450000);
    EXPECT_DOUBLE_EQ(sr->yMax, 3470000);
  }
}

TEST_P(GeodatabaseTest, OpenClassLayerGivesQgisLayersAndStylesTheAnnotation) {
  const QString path = OutputPath();
  Workspace ws = CreateWorkspace(path);
  Sheet sheet = MakeSheet(ws, "S", Gauss3Zone39());
  {
    // Cursor and batch end with this block, so their features are written before layers are opened
    // on the same output.
    TInsertCursor cursor(sheet.lines);
    InsertLine(sheet.lines, cursor, Line(39460000, 3455000, 39461000, 3455000), TLineCode::Frame);
    InsertLine(sheet.lines, cursor, Line(39460000, 3455000, 39460000, 3456000), TLineCode::OuterNeatline);
    TAnnoBatch batch(sheet.texts);
    InsertText("X", TFontSpec("宋体", 10), 39460000, 3455000, batch, TVerticalAlignment::Top,
               THorizontalAlignment::Left);
  }
  // An unknown class gives a null layer and no exception, so callers have to test the result.
  EXPECT_FALSE(OpenClassLayer(ws, "L_missing"));
  // The third argument is a filter on the features. Of the two lines written, one has code 2, so
  // the count of 1 below shows that the filter took effect.
  auto lines = OpenClassLayer(ws, "l_s", QStringLiteral("\"ID\" = 2"));
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->name(), "L_S");
  EXPECT_EQ(lines->featureCount(), 1);
  auto texts = OpenClassLayer(ws, "a_s");
  ASSERT_TRUE(texts);
  EXPECT_TRUE(IsAnnotationClass(*texts));
  EXPECT_FALSE(IsAnnotationClass(*lines));
  EXPECT_TRUE(texts->labelsEnabled());
  EXPECT_EQ(texts->crs().authid(), "EPSG:2383");

  if (!IsGdb()) {
    // Another GIS finds the label style as the layer's default style.
    ws.reset();
    // This layer is built by QGIS itself, without OpenClassLayer, so labels can be switched on
    // here only by a style stored in the file.
    QgsVectorLayer plain(path + "|layername=a_S", "a_S", "ogr");
    ASSERT_TRUE(plain.isValid());
    EXPECT_TRUE(plain.labelsEnabled());
  }
}

TEST_P(GeodatabaseTest, FinishedSheetIsReadableWhileTheRunGoesOn) {
  const QString path = OutputPath();
  Workspace ws = CreateWorkspace(path);
  {
    Sheet sheet = MakeSheet(ws, "Done", Gauss3Zone39());
    TAnnoBatch batch(sheet.texts);
    TInsertCursor cursor(sheet.lines);
    InsertText("T", TFontSpec("宋体", 9), 39460000, 3455000, batch, TVerticalAlignment::Top,
               THorizontalAlignment::Left);
    InsertPolygon(sheet.polygons, Square(39460000, 3455000, 100), TPolygonCode::OuterBand);
    InsertLine(sheet.lines, cursor, Line(39460000, 3455000, 39461000, 3455000), TLineCode::Frame);
    // Cursor and batch are ended explicitly, as a run does at the end of a sheet. Polygons need no
    // such step here, because InsertPolygon is called without a cursor.
    batch.End();
    cursor.Flush();
  }
  // The variable keeps the second sheet's dataset and classes open while GDAL reads the first one
  // through a handle of its own, so the counts below come from the file and not from memory shared
  // with the writer.
  Sheet next = MakeSheet(ws, "Next", Gauss3Zone39());  // the run goes on, the output stays open
  GdalPtr ds = OpenWithGdal(path);
  ASSERT_TRUE(ds);
  for (const char* name : {"L_Done", "p_Done", "a_Done"}) {
    OGRLayer* layer = ds->GetLayerByName(name);
    ASSERT_TRUE(layer) << name;
    EXPECT_EQ(layer->GetFeatureCount(), 1) << name;
  }
}

// A refused geometry is reported through the returned status alone: its reason is "保存失败", the user
// interface receives no message, and the same cursor still takes the next valid line.
TEST_P(GeodatabaseTest, RefusedWriteFailsWithSaveFailedAndDrawingGoesOn) {
  Workspace ws = CreateWorkspace(OutputPath());
  Sheet sheet = MakeSheet(ws, "W", Gauss3Zone39());
  TInsertCursor cursor(sheet.lines);
  // The two refusals differ in kind: a null geometry for the line class, and a line where the
  // class expects a polygon.
  const TItemStatus line = InsertLine(sheet.lines, cursor, QgsGeometry(), TLineCode::Frame);
  const TItemStatus polygon = InsertPolygon(sheet.polygons, Line(0, 0, 1, 1), TPolygonCode::OuterBand);
  EXPECT_FALSE(line);
  EXPECT_FALSE(polygon);
  EXPECT_EQ((QStringList{line.reason(), polygon.reason()}), QStringList({"保存失败", "保存失败"}));
  EXPECT_TRUE(InsertLine(sheet.lines, cursor, Line(39460000, 3455000, 39461000, 3455000), TLineCode::Frame));
  EXPECT_TRUE(cursor.Flush());
  EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_P(GeodatabaseTest, BadOutputPathsFailWithThePathAndTouchNothing) {
  const QString missingFolder = folder.file(QStringLiteral("nowhere/out") + GetParam());
  try {
    CreateWorkspace(missingFolder);
    ADD_FAILURE() << "created in a missing folder";
  } catch (const TessaroError& e) {
    // The message must name the folder, since that is what the user has to correct.
    EXPECT_TRUE(e.message().contains(QFileInfo(missingFolder).absolutePath())) << e.message().toStdString();
  }

  // A path of the right kind that holds something else.
  const QString impostor = OutputPath(QStringLiteral("impostor"));
  // The impostor has to match the format: a file geodatabase is a folder, so here it is a folder
  // with a foreign file in it, while for a GeoPackage it is a plain file with the right ending.
  if (IsGdb()) {
    ASSERT_TRUE(QDir(folder.path()).mkdir(QFileInfo(impostor).fileName()));
    QFile note(impostor + "/note.txt");
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("keep me");
  } else {
    QFile note(impostor);
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("keep me, I am not a database");
  }
  // Both ways in are tried on the same path. Creating must refuse as well and not overwrite what
  // is there.
  for (bool create : {false, true}) {
    try {
      create ? CreateWorkspace(impostor) : OpenWorkspace(impostor);
      ADD_FAILURE() << "opened " << impostor.toStdString();
    } catch (const TessaroError& e) {
      EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(impostor))) << e.message().toStdString();
    }
  }
  // For a file geodatabase the files inside the impostor folder are listed, for a GeoPackage those
  // beside the impostor file. Anything a failed attempt had left behind would appear as a further
  // name.
  const QStringList left = QDir(IsGdb() ? impostor : folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
  EXPECT_EQ(left, QStringList(IsGdb() ? "note.txt" : "impostor.gpkg"));
}

TEST(GeodatabaseMdb, PersonalGeodatabaseIsRefusedNamingGpkg) {
  TempFolder folder;
  // The ending is refused in either letter case, and the empty folder at the end shows that the
  // refusal comes before anything is created.
  for (const auto& path : {folder.file("frames.mdb"), folder.file("frames.MDB")}) {
    try {
      CreateWorkspace(path);
      ADD_FAILURE() << path.toStdString();
    } catch (const TessaroError& e) {
      EXPECT_TRUE(e.message().contains(".gpkg")) << e.message().toStdString();
    }
  }
  EXPECT_TRUE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(GeodatabaseLongRun, ManySheetsInOneFileGeodatabaseKeepFewFilesOpen) {
  TempFolder folder;
  RecordingUserInterface ui;
  const QString path = folder.file("many.gdb");
  // Each entry of this folder is one open descriptor of the process, on Linux. A descriptor used
  // for the listing itself would be in both counts and cancel out in their difference.
  const auto openFiles = [] { return QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(); };
  // A desktop session's limit of open files.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // Only the soft limit is lowered, and std::min keeps a limit already below 512 from being
  // raised. The hard limit stays, so the saved value can be set again later.
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 512);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  const int before = openFiles();
  constexpr int kSheets = 60;  // 180 classes, each with its files
  {
    Workspace ws = CreateWorkspace(path);
    for (int i = 0; i < kSheets; ++i) {
      Sheet sheet = MakeSheet(ws, QString("S%1").arg(i), Gauss3Zone39());
      TInsertCursor cursor(sheet.lines);
      TAnnoBatch batch(sheet.texts);
      InsertLine(sheet.lines, cursor, Line(39460000, 3455000 + i, 39461000, 3455000 + i), TLineCode(i));
      InsertText(QString::number(i), TFontSpec("宋体", 9), 39460000, 3455000, batch, TVerticalAlignment::Top,
                 THorizontalAlignment::Left);
    }
    // With two files open for each of the 180 classes there would be 360 more descriptors than
    // before. The bound is 360 - 60 = 300, so a writer that kept every class open would miss it.
    EXPECT_LT(openFiles() - before, 2 * kSheets * 3 - 60);
  }
  // The limit belongs to the whole process and would affect the tests that follow. An ASSERT
  // placed between lowering and restoring it could return with the low limit still set, so that
  // part uses EXPECT.
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(ui.messages.isEmpty());
  GdalPtr ds = OpenWithGdal(path);
  ASSERT_TRUE(ds);
  // A sample of every seventh sheet, 0, 7, ... 56, covers the beginning, middle and end of the
  // run.
  for (int i = 0; i < kSheets; i += 7) {
    OGRLayer* lines = ds->GetLayerByName(QString("L_S%1").arg(i).toUtf8().constData());
    OGRLayer* texts = ds->GetLayerByName(QString("a_S%1").arg(i).toUtf8().constData());
    ASSERT_TRUE(lines && texts) << i;
    EXPECT_EQ(lines->GetFeatureCount(), 1) << i;
    EXPECT_EQ(texts->GetFeatureCount(), 1) << i;
  }
}

// The reader of a render run: one handle for the file, each class copied into a memory layer with the
// class's fields, system and features, found in any letter case.
TEST_P(GeodatabaseTest, DatasetReaderCopiesClassesIntoMemoryLayers) {
  const QString path = OutputPath();
  {
    const Workspace ws = CreateWorkspace(path);
    for (const QString base : {QStringLiteral("A"), QStringLiteral("B")}) {
      Sheet sheet = MakeSheet(ws, base, Gauss3Zone39(), 25000);
      TInsertCursor cursor(sheet.lines);
      // Sheet A lies 2 km east of sheet B, so the extents compared below tell which of the two a
      // layer holds.
      const double x = base == QStringLiteral("A") ? 39462000 : 39460000;
      ASSERT_TRUE(InsertLine(sheet.lines, cursor, Line(x, 3455000, x + 1000, 3455000), TLineCode::Frame));
      ASSERT_TRUE(InsertLine(sheet.lines, cursor, Line(x, 3455000, x, 3456000), TLineCode::OuterNeatline));
      // Flush and End are called inside ASSERT_TRUE, so a failed write is reported here and not
      // later as a wrong count from the reader.
      ASSERT_TRUE(cursor.Flush());
      ASSERT_TRUE(InsertPolygon(sheet.polygons, Square(39460000, 3455000, 100), TPolygonCode::OuterBand));
      TAnnoBatch batch(sheet.texts);
      InsertText(QStringLiteral("北京"), TFontSpec(QStringLiteral("宋体"), 12), 39460500, 3455500, batch,
                 TVerticalAlignment::Middle, THorizontalAlignment::Centre);
      ASSERT_TRUE(batch.End());
    }
  }
  TFrameDatasetReader reader(path);
  const std::shared_ptr<QgsVectorLayer> lines = reader.ReadClass(QStringLiteral("l_b"));
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->providerType(), QStringLiteral("memory"));
  EXPECT_EQ(lines->name(), QStringLiteral("L_B"));
  EXPECT_EQ(lines->featureCount(), 2);
  EXPECT_EQ(lines->crs().authid(), QStringLiteral("EPSG:2383"));
  EXPECT_EQ(lines->geometryType(), QgsWkbTypes::LineGeometry);
  QSet<int> codes;
  QgsFeature line;
  for (QgsFeatureIterator it = lines->getFeatures(); it.nextFeature(line);)
    codes << line.attribute(QStringLiteral("ID")).toInt();
  EXPECT_EQ(codes, (QSet<int>{1, 2}));
  // The extent joins both lines: the horizontal one gives the width of 1000 m and the vertical one
  // the height.
  EXPECT_EQ(lines->extent(), QgsRectangle(39460000, 3455000, 39461000, 3456000));

  const std::shared_ptr<QgsVectorLayer> texts = reader.ReadClass(QStringLiteral("A_A"));
  ASSERT_TRUE(texts);
  EXPECT_TRUE(IsAnnotationClass(*texts));
  QgsFeature text;
  ASSERT_TRUE(texts->getFeatures().nextFeature(text));
  EXPECT_EQ(text.attribute(AnnotationField::TextString).toString(), QStringLiteral("北京"));
  EXPECT_DOUBLE_EQ(text.attribute(AnnotationField::FontSize).toDouble(), 12);
  EXPECT_EQ(reader.ReadClass(QStringLiteral("p_A"))->featureCount(), 1);
  // A class that does not exist gives a null layer. That is different from a class that exists but
  // cannot be opened, which is an error (AClassThatCannotBeOpenedIsAnErrorNamingIt).
  EXPECT_FALSE(reader.ReadClass(QStringLiteral("L_missing")));

  // A layer taken over holds the next class alone, under its name, and keeps its style; one of
  // another geometry type is left as it was.
  lines->setOpacity(0.5);
  const std::shared_ptr<QgsVectorLayer> next = reader.ReadClass(QStringLiteral("L_A"), lines);
  ASSERT_EQ(next.get(), lines.get());
  EXPECT_EQ(next->name(), QStringLiteral("L_A"));
  // Two features and not four: those of L_B were removed before those of L_A were added. The
  // extent has moved with them to 39462000.
  EXPECT_EQ(next->featureCount(), 2);
  EXPECT_EQ(next->extent(), QgsRectangle(39462000, 3455000, 39463000, 3456000));
  EXPECT_DOUBLE_EQ(next->opacity(), 0.5);
  const std::shared_ptr<QgsVectorLayer> polygons = reader.ReadClass(QStringLiteral("p_B"), lines);
  ASSERT_TRUE(polygons);
  // The line layer cannot hold polygons, so the reader makes a new layer, and the one offered
  // still has L_A's name and features.
  EXPECT_NE(polygons.get(), lines.get());
  EXPECT_EQ(polygons->featureCount(), 1);
  EXPECT_EQ(lines->name(), QStringLiteral("L_A"));
  EXPECT_EQ(lines->featureCount(), 2);

  // An output that does not exist is reported by the constructor, before a class is asked for.
  EXPECT_THROW(TFrameDatasetReader(folder.file(QStringLiteral("nosuch") + GetParam())), TessaroError);
}

namespace {

//! The sheet "S<i>" of one line, one band polygon and one text in \a ws; what its dataset holds.
TExpectedDataset WriteSmallSheet(const Workspace& ws, int i) {
  const QString base = QString("S%1").arg(i);
  Sheet sheet = MakeSheet(ws, base, Gauss3Zone39());
  TInsertCursor cursor(sheet.lines);
  TAnnoBatch batch(sheet.texts);
  // The line moves up by one metre per sheet, so sheet 3 has it at y = 3455003.
  InsertLine(sheet.lines, cursor, Line(39460000, 3455000 + i, 39461000, 3455000 + i), TLineCode::Frame);
  InsertPolygon(sheet.polygons, Square(39460000, 3455000, 100), TPolygonCode::OuterBand);
  InsertText(QString::number(i), TFontSpec("宋体", 9), 39460000, 3455000, batch, TVerticalAlignment::Top,
             THorizontalAlignment::Left);
  batch.End();
  cursor.Flush();
  // The base name is returned without the "y" of the dataset, while the check's messages carry it,
  // as in "yS1:". The three numbers are how many features each class must hold.
  return {base, 1, 1, 1};
}

//! \a sheets sheets "S0", "S1", … (WriteSmallSheet) in the file geodatabase \a path; what each
//! dataset holds comes back for the check of a run.
std::vector<TExpectedDataset> WriteSmallSheets(const QString& path, int sheets) {
  std::vector<TExpectedDataset> expected;
  // The workspace is local, so the output has been closed when the function returns and the caller
  // can read it, damage it or lower the limit of open files.
  const Workspace ws = CreateWorkspace(path);
  for (int i = 0; i < sheets; ++i) expected.push_back(WriteSmallSheet(ws, i));
  return expected;
}

//! The soft limit of open files lowered for the scope, to what is open now and \a spare more.
class TFewOpenFiles {
 public:
  // The limit is taken relative to what is open at this moment, which makes a test independent of
  // what earlier tests left open: with 20 descriptors open and a spare of 60 it becomes 80. When
  // the system refuses the value, Lowered() is false and the test must not go on.
  explicit TFewOpenFiles(int spare) {
    getrlimit(RLIMIT_NOFILE, &mSaved);
    rlimit low = mSaved;
    low.rlim_cur = QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size() + spare;
    mLowered = setrlimit(RLIMIT_NOFILE, &low) == 0;
  }
  // Restores the limit on every way out of the scope, including an early return from an ASSERT.
  // Handles opened under the low limit stay valid.
  ~TFewOpenFiles() { setrlimit(RLIMIT_NOFILE, &mSaved); }
  bool Lowered() const { return mLowered; }

 private:
  rlimit mSaved{};
  bool mLowered = false;
};

}  // namespace

// Every reader of a file geodatabase reads all its classes within a limit of open files far below
// two files per class: the frame reader of a render run, the check after a run and the check before
// adding to an output. Each kept every class it had read open.
TEST(GeodatabaseLongRun, EveryClassIsReadWithinALowLimitOfOpenFiles) {
  TempFolder folder;
  RecordingUserInterface ui;
  const QString path = folder.file("many.gdb");
  constexpr int kSheets = 60;  // 180 classes
  // The output is written under the normal limit, so a failure after the limit is lowered belongs
  // to the readers.
  const std::vector<TExpectedDataset> expected = WriteSmallSheets(path, kSheets);
  ASSERT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();

  // 60 descriptors are left for 180 classes. Two files per class would need 360, so a reader has
  // to close classes again as it goes along.
  const TFewOpenFiles few(60);
  ASSERT_TRUE(few.Lowered());
  const QStringList incomplete = IncompleteDatasets(path, expected);
  EXPECT_TRUE(incomplete.isEmpty()) << incomplete.join('\n').toStdString();
  const QStringList unreadable = UnreadableClasses(path);
  EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();
  // One reader serves all 180 reads, as in a render run. A new reader for each class would release
  // its files each time and prove nothing.
  TFrameDatasetReader reader(path);
  for (int i = 0; i < kSheets; ++i)
    for (const char* prefix : {"L_S", "p_S", "a_S"}) {
      const QString name = prefix + QString::number(i);
      // An exception is turned into its message, so one failing class is reported and the loop
      // goes on. The ASSERT inside leaves the lambda, not the test.
      const QString error = test::MessageOf([&] {
        const std::shared_ptr<QgsVectorLayer> layer = reader.ReadClass(name);
        ASSERT_TRUE(layer) << name.toStdString();
        EXPECT_EQ(layer->featureCount(), 1) << name.toStdString();
      });
      EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
}

// A writer that cannot open its output again between sheets fails the next dataset and the save
// instead of crashing.
TEST(GeodatabaseLongRun, AnOutputThatCannotBeOpenedAgainFailsTheSave) {
  TempFolder folder;
  RecordingUserInterface ui;
  const QString path = folder.file("gone.gdb");
  const TFewOpenFiles few(200);  // the writer opens its output again after 30 classes
  ASSERT_TRUE(few.Lowered());
  Workspace ws = CreateWorkspace(path);
  // Ten sheets of three classes make 30 classes, the number after which the writer opens its
  // output again. The folder is removed at that point, so the next dataset meets the failing
  // reopening.
  for (int i = 0; i < 10; ++i) WriteSmallSheet(ws, i);
  ASSERT_TRUE(QDir(path).removeRecursively());
  // The failure comes back as a null dataset and is kept by the workspace: the Sync that follows
  // fails as well and its reason names the output, so the run cannot end as if it had been saved.
  EXPECT_FALSE(CreateFeatureDataset(ws, "yLate", Gauss3Zone39()));
  const TItemStatus saved = ws->Sync();
  EXPECT_FALSE(saved);
  EXPECT_TRUE(saved.reason().contains(QDir::toNativeSeparators(path))) << saved.reason().toStdString();
}

// The check after a run names every incomplete dataset, in the order of the run.
TEST(GeodatabaseLongRun, TheCheckNamesIncompleteDatasetsInTheirOrder) {
  TempFolder folder;
  const QString path = folder.file("few.gdb");
  std::vector<TExpectedDataset> expected = WriteSmallSheets(path, 4);
  // The files are left as written and the expectation is raised instead: two lines expected where
  // sheet S1 has one, and two texts for S3. S9 was never written at all. S0 and S2 are complete
  // and must not be named.
  expected[1].lines = 2;
  expected[3].texts = 2;
  expected.push_back({"S9", 1, 1, 1});
  const QStringList incomplete = IncompleteDatasets(path, expected);
  ASSERT_EQ(incomplete.size(), 3) << incomplete.join('\n').toStdString();
  EXPECT_TRUE(incomplete[0].startsWith("yS1:")) << incomplete[0].toStdString();
  EXPECT_TRUE(incomplete[1].startsWith("yS3:")) << incomplete[1].toStdString();
  EXPECT_TRUE(incomplete[2].startsWith("yS9:")) << incomplete[2].toStdString();
}

// A class whose table cannot be opened is an error that names it, never an empty class.
TEST(GeodatabaseReader, AClassThatCannotBeOpenedIsAnErrorNamingIt) {
  TempFolder folder;
  RecordingUserInterface ui;
  const QString path = folder.file("damaged.gdb");
  WriteSmallSheets(path, 2);
  // The tables are numbered as the classes were created: L_S1 is the fourth class.
  QFile table(path + "/a0000000c.gdbtable");
  ASSERT_TRUE(table.open(QIODevice::ReadWrite));
  // Cutting the table to 8 bytes leaves the file in place but without a usable header. The class
  // is still listed in the geodatabase and fails when it is opened.
  ASSERT_TRUE(table.resize(8));
  table.close();

  TFrameDatasetReader reader(path);
  // The reader was constructed without an error, so the damage of one class shows when that class
  // is read, not before.
  const QString message = test::MessageOf([&] { reader.ReadClass("L_S1"); });
  EXPECT_TRUE(message.contains("L_S1")) << message.toStdString();
  EXPECT_TRUE(message.contains(QDir::toNativeSeparators(path))) << message.toStdString();
  EXPECT_FALSE(message.contains("/vsi")) << message.toStdString();  // the folder as the user named it
  // The same reader goes on with an undamaged class after the error.
  EXPECT_EQ(reader.ReadClass("L_S0")->featureCount(), 1);
  const QStringList unreadable = UnreadableClasses(path);
  ASSERT_EQ(unreadable.size(), 1) << unreadable.join('\n').toStdString();
  EXPECT_TRUE(unreadable.front().startsWith("L_S1")) << unreadable.front().toStdString();
}

namespace {

// The bounds come as both x values and then both y values, the order of SetDomain. QgsRectangle
// takes them corner by corner, so the two must not be mixed up.
SpatialReference Reference(int epsg, double xmin, double xmax, double ymin, double ymax) {
  auto sr = MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(epsg));
  sr->SetDomain(xmin, xmax, ymin, ymax);
  return sr;
}

//! One sheet of a frame around (x, y): two lines, the band polygon, a text, written and not ended.
Sheet WriteSheet(const Workspace& ws, const QString& base, const SpatialReference& sr, double x, double y, double size,
                 double scale = 10000) {
  Sheet sheet = MakeSheet(ws, base, sr, scale);
  // Returns the sheet as far as it was made. The annotation class is created last, so callers that
  // must know whether the sheet exists test its texts.
  if (!sheet.lines || !sheet.polygons || !sheet.texts) return sheet;
  TInsertCursor cursor(sheet.lines);
  TAnnoBatch batch(sheet.texts);
  // Each class gets an extent of its own from x, y and size: the lines cover size by size / 2, the
  // band polygon a square of size / 4, and the text the single point (x + size / 2, y + size).
  // ContentsGiveTheExtentOfTheData computes its expected values from these proportions.
  InsertLine(sheet.lines, cursor, Line(x, y, x + size, y), TLineCode::Frame);
  InsertLine(sheet.lines, cursor, Line(x, y, x, y + size / 2), TLineCode::OuterNeatline);
  InsertPolygon(sheet.polygons, QgsGeometry::fromRect(QgsRectangle(x, y, x + size / 4, y + size / 4)),
                TPolygonCode::OuterBand);
  InsertText(QStringLiteral("标题"), TFontSpec("宋体", 10), x + size / 2, y + size, batch, TVerticalAlignment::Bottom,
             THorizontalAlignment::Centre);
  return sheet;
}

// Returns the first place where the script is installed, or an empty string, on which the
// validator test is skipped instead of failing.
QString ValidatorPath() {
  for (const char* candidate : {"/usr/lib/python3/dist-packages/osgeo_utils/samples/validate_gpkg.py",
                                "/usr/share/doc/python3-gdal/examples/validate_gpkg.py"})
    if (QFileInfo(candidate).isFile()) return candidate;
  return QString();
}

//! gpkg_contents' extent of \a table: min x, min y, max x, max y.
std::array<double, 4> ContentsExtent(GDALDataset& ds, const QString& table) {
  const QString sql =
      QStringLiteral("SELECT min_x, min_y, max_x, max_y FROM gpkg_contents WHERE table_name='%1'").arg(table);
  OGRLayer* result = ds.ExecuteSQL(sql.toUtf8().constData(), nullptr, nullptr);
  // The extent starts as four zeros and stays so when the query fails or the table has no row. The
  // tests draw far from the origin, so such a result fails their comparison.
  std::array<double, 4> extent{};
  if (!result) return extent;
  // The row is destroyed with this statement, before its result set is released.
  if (std::unique_ptr<OGRFeature> row{result->GetNextFeature()})
    for (int i = 0; i < 4; ++i) extent[i] = row->GetFieldAsDouble(i);
  ds.ReleaseResultSet(result);
  return extent;
}

class GeoPackageTest : public ::testing::Test {
 protected:
  TempFolder folder;
  RecordingUserInterface ui;
  // Initialised from folder, so folder has to stay declared above it: members are initialised in
  // the order of their declaration.
  QString path = folder.file("out.gpkg");
};

}  // namespace

TEST_F(GeoPackageTest, ValidatorFindsNothingToReport) {
  const QString validator = ValidatorPath();
  if (validator.isEmpty() || QStandardPaths::findExecutable("python3").isEmpty())
    GTEST_SKIP() << "GDAL's GeoPackage validator (python3-gdal) is not installed";
  {
    Workspace ws = CreateWorkspace(path);
    // A projected and a geographic system are put into one file, so the validator sees both kinds
    // of entries.
    WriteSheet(ws, "A", Reference(2383, 39450000, 39480000, 3450000, 3470000), 39460000, 3455000, 6000);
    WriteSheet(ws, "B", Reference(4610, -2000, 3000, -2000, 3000), 116.0, 39.5, 0.25);
  }
  QProcess run;
  run.start("python3", {validator, "-k", path});
  ASSERT_TRUE(run.waitForFinished(60000));
  // The script's output is added to the failure message, since the exit code alone does not tell
  // which rule was broken.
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
      // Each sheet is ended before the next begins, so the extents must be right for datasets
      // finished in the middle of a run as well as for the last one.
      EXPECT_TRUE(ws->EndDataset());
    }
  }
  GdalPtr ds = OpenWithGdal(path);
  ASSERT_TRUE(ds);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    // The tolerance follows the size of the sheet, because one case is in metres and the other in
    // degrees: 6200 gives 6.2e-6 m and 0.25 gives 2.5e-10 degrees.
    const double tolerance = c.size * 1e-9;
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
      // For L_plane the four values are 39460000, 3455000, 39466200 and 3458100. The annotation
      // holds one point, so its minimum and maximum are equal.
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(extent[i], cls.expected[i], tolerance) << cls.table.toStdString() << i;
      OGRLayer* layer = ds->GetLayerByName(cls.table.toUtf8().constData());
      ASSERT_TRUE(layer);
      OGREnvelope envelope;
      ASSERT_EQ(layer->GetExtent(&envelope, TRUE), OGRERR_NONE);
      EXPECT_NEAR(envelope.MinX, extent[0], tolerance);
      EXPECT_NEAR(envelope.MaxY, extent[3], tolerance);
    }
  }
}

TEST_F(GeoPackageTest, CopyMadeByGdalIsReadWithoutTheRegistry) {
  {
    Workspace ws = CreateWorkspace(path);
    WriteSheet(ws, "J50E001001", Reference(2383, 39450000, 39480000, 3450000, 3470000), 39460000, 3455000, 6000, 25000);
    WriteSheet(ws, QStringLiteral("北京"), Reference(4610, 115, 117, 39, 41), 116.0, 39.5, 0.25, 50000);
  }
  const QString copy = folder.file("copy.gpkg");
  {
    // Source and copy are both closed at the end of this block. Closing the copy finishes writing
    // it, which has to happen before it is opened as a workspace.
    GdalPtr source = OpenWithGdal(path);
    ASSERT_TRUE(source);
    // GDAL takes the arguments as a list of char pointers ended by null, as in a main function,
    // hence the casts and the final nullptr.
    char* argv[] = {const_cast<char*>("-f"), const_cast<char*>("GPKG"), nullptr};
    GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(argv, nullptr);
    GDALDatasetH sources[] = {GDALDataset::ToHandle(source.get())};
    int usageError = 0;
    GdalPtr made(GDALDataset::FromHandle(
        GDALVectorTranslate(copy.toUtf8().constData(), nullptr, 1, sources, options, &usageError)));
    GDALVectorTranslateOptionsFree(options);
    ASSERT_TRUE(made);
    std::unique_ptr<OGRLayer, std::function<void(OGRLayer*)>> registry(
        made->ExecuteSQL("SELECT name FROM sqlite_master WHERE name LIKE 'tessaro%'", nullptr, nullptr),
        [&](OGRLayer* l) { made->ReleaseResultSet(l); });
    ASSERT_TRUE(registry);
    // This secures the premise of the test: if the registry tables came along in the copy, the
    // checks below would pass without the recognition they are meant to cover.
    EXPECT_EQ(registry->GetFeatureCount(), 0) << "the copy carries no registry";
  }
  Workspace ws = OpenWorkspace(copy);
  // With no registry in the copy, datasets, scales and systems have to be recognised from the
  // layers themselves. The two sheets differ in scale and system, so a value taken from the wrong
  // sheet would show.
  EXPECT_EQ(FrameDatasetNames(ws), QStringList({"yJ50E001001", QStringLiteral("y北京")}));
  EXPECT_DOUBLE_EQ(AnnotationReferenceScale(ws, "a_J50E001001"), 25000);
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
  ws.reset();
  // The recognised datasets must still be listed after a new one was written the regular way, and
  // in order of name, with yC first although it was added last.
  EXPECT_EQ(FrameDatasetNames(OpenWorkspace(copy)), QStringList({"yC", "yJ50E001001", QStringLiteral("y北京")}));
}

TEST_F(GeoPackageTest, EditSavedInQgisReadsBack) {
  {
    Workspace ws = CreateWorkspace(path);
    WriteSheet(ws, "E", Reference(2383, 39450000, 39480000, 3450000, 3470000), 39460000, 3455000, 6000);
  }
  {
    // The layer is opened as another QGIS user would open it, with the plain OGR provider, so the
    // edit passes through none of the program's own code.
    QgsVectorLayer texts(path + "|layername=a_E", "a_E", "ogr");
    ASSERT_TRUE(texts.isValid());
    ASSERT_TRUE(texts.startEditing());
    QgsFeature feature;
    ASSERT_TRUE(texts.getFeatures().nextFeature(feature));
    ASSERT_TRUE(
        texts.changeAttributeValue(feature.id(), texts.fields().indexOf("TextString"), QStringLiteral("新标题")));
    ASSERT_TRUE(texts.commitChanges()) << texts.commitErrors().join('\n').toStdString();

    QgsVectorLayer lines(path + "|layername=L_E", "L_E", "ogr");
    ASSERT_TRUE(lines.isValid());
    ASSERT_TRUE(lines.startEditing());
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
  // WriteSheet puts one text into the class, so the first feature is the edited one.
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
    WriteSheet(ws, "S", Reference(2383, 39450000, 39480000, 3450000, 3470000), 39460000, 3455000, 6000, 25000);
  }
  const struct {
    const char* table;
    const char* renderer;
  } cases[] = {{"L_S", "categorizedSymbol"}, {"p_S", "categorizedSymbol"}, {"a_S", "nullSymbol"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    QgsVectorLayer layer(path + "|layername=" + c.table, c.table, "ogr");
    ASSERT_TRUE(layer.isValid());
    ASSERT_TRUE(layer.renderer());
    EXPECT_EQ(layer.renderer()->type(), c.renderer);
    // The scale given to WriteSheet must also reach the symbols, so that line widths keep their
    // proportion to the sheet. The annotation class has no symbols to scale, its texts being drawn
    // as labels, and is left out.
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
    // Ending the dataset settles it. The DiscardDataset further down drops what was begun after
    // this point and leaves yKept alone.
    ASSERT_TRUE(ws->EndDataset());
    // Testing the last class created makes sure that the sheet was really there before it is
    // discarded. The returned Sheet is a temporary and is gone by the next statement, so no handle
    // to its classes is held during the discard.
    ASSERT_TRUE(WriteSheet(ws, "Failed", sr, 39460000, 3455000, 6000).texts);
    ws->DiscardDataset();
    EXPECT_EQ(FrameDatasetNames(ws), QStringList({"yKept"}));
    EXPECT_FALSE(DatasetExists(ws, "yFailed"));
    // The name is free again, and the run goes on.
    WriteSheet(ws, "Failed", sr, 39460000, 3455000, 6000);
  }
  Workspace ws = OpenWorkspace(path);
  EXPECT_EQ(FrameDatasetNames(ws), QStringList({"yFailed", "yKept"}));
  ws.reset();

  {
    Workspace again = OpenWorkspace(path);
    ASSERT_TRUE(WriteSheet(again, "Lost", sr, 39460000, 3455000, 6000).texts);
    // The same in a reopened output, where the dataset to drop stands beside some written in an
    // earlier session.
    again->DiscardDataset();
  }
  GdalPtr ds = OpenWithGdal(path);
  ASSERT_TRUE(ds);
  EXPECT_FALSE(ds->GetLayerByName("L_Lost"));
  EXPECT_FALSE(ds->GetLayerByName("a_Lost"));
  OGRLayer* kept = ds->GetLayerByName("L_Kept");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->GetFeatureCount(), 2);
  // A dataset leaves traces in three places: the GeoPackage contents, the stored styles and the
  // program's registry. The pattern '%Lost' matches the dataset and its three classes in each.
  // Should one of these tables not exist, the query fails and the ASSERT below reports it.
  std::unique_ptr<OGRLayer, std::function<void(OGRLayer*)>> leftovers(
      ds->ExecuteSQL("SELECT table_name FROM gpkg_contents WHERE table_name LIKE '%Lost' UNION ALL "
                     "SELECT f_table_name FROM layer_styles WHERE f_table_name LIKE '%Lost' UNION ALL "
                     "SELECT name FROM tessaro_datasets WHERE name LIKE '%Lost'",
                     nullptr, nullptr),
      [&](OGRLayer* l) { ds->ReleaseResultSet(l); });
  ASSERT_TRUE(leftovers);
  EXPECT_EQ(leftovers->GetFeatureCount(), 0);
  EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
}
