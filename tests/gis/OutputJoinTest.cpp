// The join of the parts of a run into one output: datasets copied under the names they take there,
// a coordinate system the output numbers otherwise, a part that lacks a dataset it should hold.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <qgscoordinatereferencesystem.h>

#include <QFileInfo>
#include <memory>

#include "gis/utGeodatabase.h"
#include "gis/utOutputGuard.h"
#include "gis/utOutputJoin.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

struct TGdalCloser {
  void operator()(GDALDataset* ds) const { GDALClose(ds); }
};
using TGdal = std::unique_ptr<GDALDataset, TGdalCloser>;

TGdal Open(const QString& path) {
  return TGdal(GDALDataset::FromHandle(
      GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
}

SpatialReference Custom(double centralMeridian) {
  auto sr = std::make_shared<TSpatialReference>();
  sr->crs = QgsCoordinateReferenceSystem::fromProj(
      QStringLiteral("+proj=tmerc +lat_0=0 +lon_0=%1 +k=1 +x_0=500000 +y_0=0 +ellps=IAU76 +units=m +no_defs")
          .arg(centralMeridian));
  sr->SetDomain(400000, 600000, 3000000, 3200000);
  return sr;
}

//! One dataset per base in the geodatabase \a path (made when missing), each with two lines, a polygon
//! and a text at \a x.
void WriteFrames(const QString& path, const QStringList& bases, const SpatialReference& sr, double x) {
  Workspace ws = QFileInfo::exists(path) ? OpenWorkspace(path) : CreateWorkspace(path);
  TFrameFields lineFields, polygonFields;
  FillFrameFields(lineFields, TFrameGeometryType::Polyline);
  FillFrameFields(polygonFields, TFrameGeometryType::Polygon);
  for (const QString& base : bases) {
    const FeatureDataset dataset = CreateFeatureDataset(ws, "y" + base, sr);
    ASSERT_TRUE(dataset);
    const OutputClass lines = CreateFrameClass(dataset, "L_" + base, lineFields);
    const OutputClass polygons = CreateFrameClass(dataset, "p_" + base, polygonFields);
    const OutputClass texts = CreateAnnoClass(ws, "a_" + base, dataset, nullptr, 10000);
    {
      TInsertCursor cursor(lines);
      TAnnoBatch batch(texts);
      const QgsPolylineXY line{QgsPointXY(x, 3100000), QgsPointXY(x + 100, 3100000)};
      EXPECT_TRUE(InsertLine(lines, cursor, QgsGeometry::fromPolylineXY(line), TLineCode::Frame));
      EXPECT_TRUE(InsertLine(lines, cursor, QgsGeometry::fromPolylineXY(line), TLineCode::OuterNeatline));
      EXPECT_TRUE(InsertPolygon(polygons, QgsGeometry::fromRect(QgsRectangle(x, 3100000, x + 50, 3100050)),
                                TPolygonCode::OuterBand));
      InsertText(base, TFontSpec("宋体", 12, true, false, QColor(255, 0, 0)), x, 3100000, batch,
                 TVerticalAlignment::Top, THorizontalAlignment::Centre);
    }
    ASSERT_TRUE(ws->EndDataset());
  }
}

QStringList Column(GDALDataset& ds, const char* sql) {
  QStringList values;
  OGRLayer* result = ds.ExecuteSQL(sql, nullptr, nullptr);
  if (!result) return {QStringLiteral("no result of ") + sql};
  for (auto& row : *result) values << QString::fromUtf8(row->GetFieldAsString(0));
  ds.ReleaseResultSet(result);
  return values;
}

class OutputJoinTest : public ::testing::TestWithParam<const char*> {
 protected:
  QString Path(const char* base) const { return folder.file(QString::fromLatin1(base) + GetParam()); }
  bool IsGdb() const { return QString::fromLatin1(GetParam()) == ".gdb"; }
  test::TempFolder folder;
};

TEST_P(OutputJoinTest, DatasetsTakeTheirNamesAndSystemsTheirIdsInTheOutput) {
  const QString out = Path("out"), part = Path("part");
  // In a GeoPackage both systems have the first id for systems without a code, each in its own file.
  // (A file geodatabase of the writer holds systems with a code only.)
  const auto system = [&](double meridian, int code) {
    return IsGdb() ? MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(code)) : Custom(meridian);
  };
  WriteFrames(out, {"A"}, system(111.5, 2383), 500000);
  WriteFrames(part, {"B", "C"}, system(113.5, 2385), 510000);

  JoinOutputParts(out, {{part, {{"B", "B1"}, {"C", "C"}}}});

  const std::vector<TExpectedDataset> expected = {{"A", 2, 1, 1}, {"B1", 2, 1, 1}, {"C", 2, 1, 1}};
  EXPECT_TRUE(IncompleteDatasets(out, expected).isEmpty())
      << IncompleteDatasets(out, expected).join('\n').toStdString();
  EXPECT_TRUE(UnreadableClasses(out).isEmpty());
  TGdal ds = Open(out);
  ASSERT_TRUE(ds);
  EXPECT_FALSE(ds->GetLayerByName("L_B"));
  const auto meridianOf = [&](double custom, int code) {
    OGRSpatialReference coded;
    coded.importFromEPSG(code);
    return IsGdb() ? coded.GetProjParm(SRS_PP_CENTRAL_MERIDIAN) : custom;
  };
  for (const auto& [name, meridian] :
       {std::pair{"L_A", meridianOf(111.5, 2383)}, std::pair{"a_B1", meridianOf(113.5, 2385)},
        std::pair{"p_C", meridianOf(113.5, 2385)}}) {
    OGRLayer* layer = ds->GetLayerByName(name);
    ASSERT_TRUE(layer && layer->GetSpatialRef()) << name;
    EXPECT_NEAR(layer->GetSpatialRef()->GetProjParm(SRS_PP_CENTRAL_MERIDIAN), meridian, 1e-9) << name;
  }
  EXPECT_NE(meridianOf(111.5, 2383), meridianOf(113.5, 2385));
  std::unique_ptr<OGRFeature> text(ds->GetLayerByName("a_B1")->GetNextFeature());
  ASSERT_TRUE(text);
  EXPECT_STREQ(text->GetFieldAsString("TextString"), "B");
  EXPECT_STREQ(text->GetFieldAsString("FontName"), "宋体");
  EXPECT_EQ(text->GetGeometryRef()->toPoint()->getX(), 510000);
  if (IsGdb()) {
    std::shared_ptr<GDALGroup> root = ds->GetRootGroup();
    ASSERT_TRUE(root);
    auto joined = root->OpenGroup("yB1");
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->GetVectorLayerNames().size(), 3u);
    return;
  }
  EXPECT_EQ(Column(*ds, "SELECT name FROM tessaro_datasets ORDER BY dataset_id"), (QStringList{"yA", "yB1", "yC"}));
  const QStringList ids = Column(*ds,
                                 "SELECT srs_id FROM gpkg_geometry_columns WHERE table_name IN ('L_A', 'L_B1')"
                                 " ORDER BY table_name");
  ASSERT_EQ(ids.size(), 2);
  EXPECT_NE(ids[0], ids[1]);
  // Every geometry carries its class's id, also where the part numbered the system otherwise.
  EXPECT_EQ(Column(*ds, "SELECT DISTINCT ST_SRID(Shape) FROM L_B1"), QStringList{ids[1]});
  EXPECT_EQ(Column(*ds, "SELECT COUNT(*) FROM layer_styles WHERE f_table_name LIKE '%B1'"), QStringList{"3"});
}

TEST_P(OutputJoinTest, APartWithoutItsDatasetFailsNamingItAndAddsNothing) {
  const QString out = Path("out"), part = Path("part");
  WriteFrames(out, {"A"}, MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(2383)), 500000);
  WriteFrames(part, {"B"}, MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(2383)), 510000);
  try {
    JoinOutputParts(out, {{part, {{"B", "B"}, {"X", "X"}}}});
    ADD_FAILURE() << "no error";
  } catch (const TessaroError& e) {
    EXPECT_TRUE(e.message().contains("yX")) << e.message().toStdString();
  }
  if (IsGdb()) return;  // a file geodatabase keeps what was copied; the run discards its working copy
  TGdal ds = Open(out);
  ASSERT_TRUE(ds);
  EXPECT_EQ(Column(*ds, "SELECT name FROM tessaro_datasets"), QStringList{"yA"});
  EXPECT_FALSE(ds->GetLayerByName("L_B"));
}

// The tables made ahead: taken where they match the part's, made anew where they differ (here the
// letter case of the name), dropped where no part holds their dataset.
TEST(OutputJoinAheadTest, TablesMadeAheadAreTakenRemadeOrDropped) {
  test::TempFolder folder;
  const QString out = folder.file("out.gpkg"), part = folder.file("part.gpkg");
  WriteFrames(part, {"B", "C"}, MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(2383)), 510000);
  {
    TJoinedTablesAhead ahead(out, {"B1", "c", "Z"});
    JoinOutputParts(out, {{part, {{"B", "B1"}, {"C", "C"}}}}, &ahead);
  }
  const std::vector<TExpectedDataset> expected = {{"B1", 2, 1, 1}, {"C", 2, 1, 1}};
  EXPECT_TRUE(IncompleteDatasets(out, expected).isEmpty())
      << IncompleteDatasets(out, expected).join('\n').toStdString();
  TGdal ds = Open(out);
  ASSERT_TRUE(ds);
  EXPECT_EQ(Column(*ds,
                   "SELECT name FROM sqlite_master WHERE type = 'table' AND substr(name, 2, 1) = '_' "
                   "ORDER BY name"),
            (QStringList{"L_B1", "L_C", "a_B1", "a_C", "p_B1", "p_C"}));
  EXPECT_EQ(Column(*ds, "SELECT COUNT(*) FROM gpkg_contents WHERE table_name IN ('L_B1', 'L_C', 'a_C')"),
            QStringList{"3"});
}

// A thread stopped before it ends leaves no table of its own behind.
TEST(OutputJoinAheadTest, AStoppedThreadLeavesNoTable) {
  test::TempFolder folder;
  const QString out = folder.file("out.gpkg");
  QStringList bases;
  for (int i = 0; i < 3000; ++i) bases << QStringLiteral("S%1").arg(i);
  { TJoinedTablesAhead ahead(out, bases); }
  TGdal ds = Open(out);
  ASSERT_TRUE(ds);
  EXPECT_EQ(Column(*ds, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'L\\_S%' ESCAPE '\\'"), QStringList{"0"});
}

INSTANTIATE_TEST_SUITE_P(Formats, OutputJoinTest, ::testing::Values(".gpkg", ".gdb"),
                         [](const auto& info) { return std::string(info.param + 1); });

}  // namespace
}  // namespace tessaro
