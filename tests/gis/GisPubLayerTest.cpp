/*
 * Writes small shapefiles into a temporary folder, opens them as feature classes and checks what
 * the field, search, layer and selection functions return for them. Data flows from WriteSquares
 * or WriteShapefile through OpenShapefileClass to the function under test, and the file must be
 * complete and closed before it is opened. Expected results are mostly feature ids, which follow
 * the order in which the features are written. The last tests add a project with a layer tree,
 * where the position and visibility of a layer decide whether it is found.
 */
#include <gtest/gtest.h>
#include <qgslayertree.h>
#include <qgsproject.h>

#include <QFile>

#include "GisPubFixtures.h"
#include "common/utError.h"
#include "gis/utGISPub.h"
#include "support/RecordingUserInterface.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

using test::TFixtureFeature;
using test::TFixtureField;

// Values are matched to fields by position and written according to the field type, so each
// feature's list must keep this order: name, then code.
const QVector<TFixtureField> kNameCode = {{QStringLiteral("NAME"), OFTString}, {QStringLiteral("CODE"), OFTInteger}};

// Three unit squares along the x axis, 0 to 3, and a fourth far away without a name.
QString WriteSquares(const QString& folder, const QString& name = QStringLiteral("squares")) {
  // The ids run from 0 to 3 in this order and the tests below rely on them. Squares 0 and 1 share
  // the edge x = 1, CODE 7 occurs twice, and feature 3 has a null NAME, so reordering or editing a
  // row changes many expectations.
  return test::WriteShapefile(folder, name, wkbPolygon, kNameCode,
                              {{"POLYGON ((0 0, 0 1, 1 1, 1 0, 0 0))", {QStringLiteral("西区"), 7}},
                               {"POLYGON ((1 0, 1 1, 2 1, 2 0, 1 0))", {QStringLiteral("东区"), 7}},
                               {"POLYGON ((2 0, 2 1, 3 1, 3 0, 2 0))", {QStringLiteral("Bei"), 9}},
                               {"POLYGON ((50 50, 50 51, 51 51, 51 50, 50 50))", {QVariant(), 3}}});
}

// Every test gets a fresh fixture. Locals such as fc are destroyed before it, so opened classes
// are gone by the time folder is torn down.
class GisPubLayer : public ::testing::Test {
 protected:
  test::TempFolder folder;
  test::RecordingUserInterface ui;
};

TEST_F(GisPubLayer, OpenShapefileClassReadsAWrittenFile) {
  const FeatureClass fc = OpenShapefileClass(WriteSquares(folder.path()));
  ASSERT_NE(fc, nullptr);
  // The class takes its name from the file name without folder and extension.
  EXPECT_EQ(fc->name(), QStringLiteral("squares"));
  EXPECT_EQ(fc->featureCount(), 4);
  EXPECT_EQ(fc->geometryType(), QgsWkbTypes::PolygonGeometry);
}

TEST_F(GisPubLayer, OpenShapefileClassGivesNothingForEveryProblem) {
  QFile garbage(folder.file(QStringLiteral("broken.shp")));
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write("this is not a shapefile at all, just some bytes of text that fill a header");
  // Closing flushes the buffered bytes to disk; without it the file could still be empty when it
  // is opened below.
  garbage.close();
  QFile text(folder.file(QStringLiteral("notes.txt")));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("a,b\n1,2\n");
  text.close();

  // Without a geometry type OGR writes a lone table, table.dbf.
  test::WriteShapefile(folder.path(), QStringLiteral("table"), wkbNone, kNameCode, {{"", {QStringLiteral("a"), 1}}});
  ASSERT_TRUE(QFile::exists(folder.file(QStringLiteral("table.dbf"))));
  // Each entry fails for its own reason: no geometry, missing folder, missing file, damaged
  // content, another format, a directory, no path. The directory matters because OGR can open a
  // folder of shapefiles as one dataset.
  const QString cases[] = {
      folder.file(QStringLiteral("table.dbf")),
      folder.file(QStringLiteral("missing/x.shp")),
      folder.file(QStringLiteral("absent.shp")),
      folder.file(QStringLiteral("broken.shp")),
      folder.file(QStringLiteral("notes.txt")),
      folder.path(),
      QString(),
  };
  for (const QString& path : cases) EXPECT_EQ(OpenShapefileClass(path), nullptr) << path.toStdString();
  // The null result is the only signal, so callers have to check it and tell the user themselves.
  EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(GisPubLayer, FieldValueByName) {
  const FeatureClass fc = OpenShapefileClass(WriteSquares(folder.path()));
  ASSERT_NE(fc, nullptr);
  const QgsFeature first = fc->getFeature(0);
  const QgsFeature unnamed = fc->getFeature(3);
  ASSERT_TRUE(first.isValid());
  EXPECT_EQ(FieldValueByName(first, QStringLiteral("NAME")).toString(), QStringLiteral("西区"));
  // Field names match without regard to case: code finds CODE.
  EXPECT_EQ(FieldValueByName(first, QStringLiteral("code")).toInt(), 7);
  // A null value and an unknown field give the same null string, so a caller cannot tell a
  // misspelt field from missing data.
  EXPECT_EQ(FieldValueByName(unnamed, QStringLiteral("NAME")), QVariant(QString()));
  EXPECT_EQ(FieldValueByName(first, QStringLiteral("NOSUCH")), QVariant(QString()));
  // FID is not among the written fields; it is answered with the feature id.
  EXPECT_EQ(FieldValueByName(unnamed, QStringLiteral("FID")).toLongLong(), 3);
}

TEST_F(GisPubLayer, UniqueFieldValues) {
  const FeatureClass fc = OpenShapefileClass(WriteSquares(folder.path()));
  ASSERT_NE(fc, nullptr);
  // A second recorder, created after the file is opened, keeps the count of event turns limited to
  // the calls below.
  test::RecordingUserInterface counting;

  QStringList names;
  UniqueFieldValues(*fc, QStringLiteral("NAME"), names, true);
  // The values come sorted and the null name of feature 3 is left out. With the last argument
  // true, three event turns are counted for the three values listed; the later call with false
  // adds none.
  EXPECT_EQ(names, (QStringList{QStringLiteral("Bei"), QStringLiteral("东区"), QStringLiteral("西区")}));
  EXPECT_EQ(counting.eventTurns, 3);

  QStringList codes;
  UniqueFieldValues(*fc, QStringLiteral("CODE"), codes, false);
  // Numbers are returned as text, and the two features with CODE 7 give one entry.
  EXPECT_EQ(codes, (QStringList{QStringLiteral("3"), QStringLiteral("7"), QStringLiteral("9")}));
  EXPECT_EQ(counting.eventTurns, 3);

  QStringList ids;
  UniqueFieldValues(*fc, QStringLiteral("FID"), ids, false);
  EXPECT_EQ(ids.size(), 4);

  QStringList untouched;
  // Unlike FieldValueByName, an unknown field is an error here.
  EXPECT_THROW(UniqueFieldValues(*fc, QStringLiteral("NOSUCH"), untouched, false), TessaroError);
}

TEST_F(GisPubLayer, UniqueFieldValuesOfAnEmptyClassLeavesTheList) {
  const FeatureClass fc =
      OpenShapefileClass(test::WriteShapefile(folder.path(), QStringLiteral("empty"), wkbPolygon, kNameCode, {}));
  ASSERT_NE(fc, nullptr);
  QStringList list{QStringLiteral("keep")};
  UniqueFieldValues(*fc, QStringLiteral("NAME"), list, false);
  // Without features the list is not even cleared, so old entries survive and a caller that reuses
  // a list has to empty it first.
  EXPECT_EQ(list, QStringList{QStringLiteral("keep")});

  const FeatureClass nulls = OpenShapefileClass(test::WriteShapefile(folder.path(), QStringLiteral("nulls"), wkbPoint,
                                                                     kNameCode, {{"POINT (1 1)", {QVariant(), 1}}}));
  QStringList none;
  UniqueFieldValues(*nulls, QStringLiteral("NAME"), none, false);
  // If every value is null, the list holds one null string, although nulls are dropped when real
  // values exist, as in the squares.
  EXPECT_EQ(none, QStringList{QString()});
}

TEST_F(GisPubLayer, SearchByGeometry) {
  const FeatureClass fc = OpenShapefileClass(WriteSquares(folder.path()));
  ASSERT_NE(fc, nullptr);
  struct Case {
    const char* name;
    const char* wkt;
    const char* where;
    QList<QgsFeatureId> ids;
  };
  // Touching counts as a hit, so a point on x = 1 finds squares 0 and 1. The triangle's bounding
  // box covers the far square, but its slanted side is the line x + y = 105 and the square reaches
  // only 51 + 51 = 102, so nothing is found.
  const Case cases[] = {
      {"point inside one square", "POINT (0.5 0.5)", "", {0}},
      {"point on a shared edge", "POINT (1 0.5)", "", {0, 1}},
      {"line over three squares", "LINESTRING (0.5 0.5, 2.5 0.5)", "", {0, 1, 2}},
      {"bounding box only is not enough", "POLYGON ((45 60, 60 60, 60 45, 45 60))", "", {}},
      {"attribute filter", "LINESTRING (0.5 0.5, 2.5 0.5)", "CODE = 7", {0, 1}},
      {"text filter", "LINESTRING (0.5 0.5, 2.5 0.5)", "\"NAME\" = '东区'", {1}},
      {"no geometry: attributes only", nullptr, "CODE <> 7", {2, 3}},
  };
  for (const Case& c : cases) {
    // A null geometry switches the spatial test off, so the far square, id 3, is found too. The
    // clause is read as UTF-8 because one of them holds Chinese text.
    const QgsGeometry g = c.wkt ? QgsGeometry::fromWkt(QString::fromLatin1(c.wkt)) : QgsGeometry();
    TSearchResult result = SearchByGeometry(*fc, g, QString::fromUtf8(c.where));
    // A list, not a set, so order and duplicates count as well. The cursor is read to its end and
    // must yield exactly as many features as count announced.
    QList<QgsFeatureId> found;
    QgsFeature f;
    while (result.cursor.nextFeature(f)) found.append(f.id());
    EXPECT_EQ(found, c.ids) << c.name;
    EXPECT_EQ(result.count, c.ids.size()) << c.name;
  }
}

TEST_F(GisPubLayer, SearchByGeometryRefusesABadWhereClause) {
  const FeatureClass fc = OpenShapefileClass(WriteSquares(folder.path()));
  ASSERT_NE(fc, nullptr);
  const QgsGeometry g = QgsGeometry::fromWkt(QStringLiteral("POINT (0.5 0.5)"));
  const char* bad[] = {"CODE = ", "NAME = 'a'; DROP TABLE squares", "NOSUCH = 1"};
  for (const char* where : bad) {
    // EXPECT_THROW would not look at the text. Only its beginning is compared, which leaves room
    // for details after it, and ADD_FAILURE is reached only if nothing was thrown.
    try {
      SearchByGeometry(*fc, g, QString::fromLatin1(where));
      ADD_FAILURE() << where;
    } catch (const TessaroError& e) {
      EXPECT_TRUE(e.message().startsWith(QStringLiteral("查询条件错误"))) << e.what();
    }
  }
}

TEST_F(GisPubLayer, LayerForFeatureClassAndDefinition) {
  const FeatureClass fc = OpenShapefileClass(WriteSquares(folder.path()));
  ASSERT_NE(fc, nullptr);
  const std::unique_ptr<QgsVectorLayer> layer = LayerForFeatureClass(fc);
  ASSERT_NE(layer, nullptr);
  // The layer is a separate object from the class, which is why the filter set below cuts the
  // layer to 2 features while fc keeps its 4.
  EXPECT_NE(layer.get(), fc.get());
  EXPECT_EQ(layer->name(), QStringLiteral("squares"));
  EXPECT_EQ(layer->featureCount(), 4);

  EXPECT_EQ(&SetLayerDefinition(*layer, QStringLiteral("CODE = 7")), layer.get());
  EXPECT_EQ(layer->featureCount(), 2);
  EXPECT_EQ(fc->featureCount(), 4);
  EXPECT_THROW(SetLayerDefinition(*layer, QStringLiteral("NOSUCH ===")), TessaroError);
  EXPECT_THROW(LayerForFeatureClass(nullptr), TessaroError);

  // A class whose file has gone cannot be shown.
  QFile::remove(folder.file(QStringLiteral("squares.shp")));
  // A live fc is not enough: the call needs the file itself. This check comes last because the
  // file is lost to everything after it.
  EXPECT_THROW(LayerForFeatureClass(fc), TessaroError);
}

TEST_F(GisPubLayer, LayerForAnAnnotationClassDrawsItsTexts) {
  const FeatureClass fc = OpenShapefileClass(test::WriteShapefile(folder.path(), QStringLiteral("anno"), wkbPoint,
                                                                  {{"TextString", OFTString}, {"FontSize", OFTReal}},
                                                                  {{"POINT (1 1)", {QStringLiteral("图名"), 12.0}}}));
  ASSERT_NE(fc, nullptr);
  EXPECT_FALSE(fc->labelsEnabled());
  // Labels are switched on for the new layer only, not for the class it came from. The temporary
  // layer lives until the end of the statement, long enough for the call.
  EXPECT_TRUE(LayerForFeatureClass(fc)->labelsEnabled());
  EXPECT_FALSE(LayerForFeatureClass(OpenShapefileClass(WriteSquares(folder.path())))->labelsEnabled());
}

TEST_F(GisPubLayer, SelectionSetsAndTheirUnion) {
  const FeatureClass fc = OpenShapefileClass(WriteSquares(folder.path()));
  ASSERT_NE(fc, nullptr);
  fc->selectByIds({0, 1});
  const std::optional<TSelectionSet> selection = LayerSelectionSet(fc.get());
  ASSERT_TRUE(selection.has_value());
  EXPECT_EQ(selection->ids, (QgsFeatureIds{0, 1}));
  const QgsGeometry united = UnionSelectedShapes(*selection);
  EXPECT_DOUBLE_EQ(united.area(), 2.0);
  // The shared edge is dissolved: two squares merely collected would also have area 2.0 but count
  // as 2 parts.
  EXPECT_EQ(PartCount(united), 1);

  fc->removeSelection();
  // No selection is a set whose union is null, while no layer gives no set at all; callers need
  // both checks.
  EXPECT_TRUE(UnionSelectedShapes(*LayerSelectionSet(fc.get())).isNull());
  EXPECT_FALSE(LayerSelectionSet(nullptr).has_value());
}

// A map of three top-level layers and a group holding a fourth.
class GisPubMap : public GisPubLayer {
 protected:
  void SetUp() override {
    for (const char* name : {"Roads", "Rivers", "Towns", "Hidden"}) {
      const QString path = WriteSquares(folder.path(), QString::fromLatin1(name).toLower());
      // The file name is in lower case and the layer name is not, so the lookups below are
      // answered by the layer name. Ownership passes to the project in addMapLayer.
      auto* layer = new QgsVectorLayer(path, QString::fromLatin1(name), QStringLiteral("ogr"));
      ASSERT_TRUE(layer->isValid());
      layers.append(layer);
    }
    // Layers added to a project go on top; these are placed in order.
    for (QgsVectorLayer* layer : layers) map.addMapLayer(layer, false);
    // The false given to addMapLayer keeps the layers out of the tree, so each is placed exactly
    // once, in the order of the list.
    for (int i = 0; i < 3; ++i) map.layerTreeRoot()->addLayer(layers[i]);
    map.layerTreeRoot()->addGroup(QStringLiteral("Group"))->addLayer(layers[3]);
  }

  // The project owns the layers, and layers only points to them. As a member of the derived class
  // it is destroyed before folder, so the layers go before their files.
  QgsProject map;
  QList<QgsVectorLayer*> layers;
};

TEST_F(GisPubMap, SelectedLayerNames) {
  QStringList names{QStringLiteral("earlier")};
  EXPECT_EQ(SelectedLayerNames(map, names), 0);
  EXPECT_EQ(names.size(), 1);

  layers[0]->selectByIds({0});
  layers[2]->selectByIds({1, 2});
  layers[3]->selectByIds({0});
  // The result counts layers added, not features: Towns has two selected and counts once. The
  // layer inside the group is passed over, and names are appended to what the list already held.
  EXPECT_EQ(SelectedLayerNames(map, names), 2);
  EXPECT_EQ(names, (QStringList{QStringLiteral("earlier"), QStringLiteral("Roads"), QStringLiteral("Towns")}));

  // Selected features only in a layer that is switched off.
  layers[0]->removeSelection();
  layers[3]->removeSelection();
  // Visibility belongs to the node in the layer tree, not to the layer, so it has to be set
  // through findLayer.
  map.layerTreeRoot()->findLayer(layers[2])->setItemVisibilityChecked(false);
  QStringList none;
  EXPECT_EQ(SelectedLayerNames(map, none), 0);
  EXPECT_TRUE(none.isEmpty());
}

TEST_F(GisPubMap, FindLayerByNameIgnoresTheCaseOfAsciiLettersOnly) {
  struct Case {
    QString name;
    int layer;  //!< index in layers, -1 for none
  };
  // Full-width letters are different characters and do not match, nor does the mere beginning of a
  // name. Only top-level layers are searched, so neither the group nor the layer inside it is
  // found.
  const Case cases[] = {
      {QStringLiteral("ROADS"), 0},       {QStringLiteral("roads"), 0},   {QStringLiteral("rIVERS"), 1},
      {QStringLiteral("Ｒｏａｄｓ"), -1}, {QStringLiteral("Hidden"), -1}, {QStringLiteral("Group"), -1},
      {QStringLiteral("Road"), -1},
  };
  for (const Case& c : cases) {
    QgsMapLayer* expected = c.layer < 0 ? nullptr : layers[c.layer];
    EXPECT_EQ(FindLayerByName(map, c.name), expected) << c.name.toStdString();
  }
}

}  // namespace
}  // namespace tessaro
