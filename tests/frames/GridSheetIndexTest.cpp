// Sheet indexes of the plane grid written by the batch tool and read back with OGR: the polygons tile
// their box, carry every numbering, follow the areas of a file, and bad requests leave nothing behind.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <QDir>
#include <QJsonObject>
#include <memory>

#include "AreaFixtures.h"
#include "CliFixtures.h"
#include "frames/utSheetIndexFile.h"
#include "geodesy/utGridSheets.h"
#include "support/RecordingUserInterface.h"
#include "support/TestFiles.h"
#include "support/ThrownMessage.h"

namespace tessaro {
namespace {

// GDAL hands out the dataset and has to take it back through GDALClose. unique_ptr skips the
// deleter for a null pointer, so a failed open needs no extra check.
struct TDatasetCloser {
  void operator()(GDALDataset* ds) const { GDALClose(ds); }
};

// Intersection, UnionCascaded and Difference return geometries that the caller owns.
// destroyGeometry frees them inside GDAL, where they were allocated.
struct TGeometryDeleter {
  void operator()(OGRGeometry* g) const { OGRGeometryFactory::destroyGeometry(g); }
};
using GeometryPtr = std::unique_ptr<OGRGeometry, TGeometryDeleter>;

struct TGridIndexSheet {
  QString name, kilometre, basic, rowColumn, serial;
  std::unique_ptr<OGRPolygon> polygon;
};

// Keeps the layer's own order, which the tests depend on when they pair index i with serial number
// i + 1. A file that does not open records a failure but lets the test run on with an empty
// vector, so check the size before indexing.
std::vector<TGridIndexSheet> ReadGridIndex(const QString& path) {
  std::vector<TGridIndexSheet> sheets;
  std::unique_ptr<GDALDataset, TDatasetCloser> ds(
      GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  if (!ds) {
    ADD_FAILURE() << "cannot open " << path.toStdString();
    return sheets;
  }
  for (auto& feature : *ds->GetLayer(0)) {
    TGridIndexSheet sheet;
    sheet.name = QString::fromUtf8(feature->GetFieldAsString("NAME"));
    sheet.kilometre = QString::fromUtf8(feature->GetFieldAsString("KMNO"));
    sheet.basic = QString::fromUtf8(feature->GetFieldAsString("BASICNO"));
    sheet.rowColumn = QString::fromUtf8(feature->GetFieldAsString("ROWCOL"));
    sheet.serial = QString::fromUtf8(feature->GetFieldAsString("SERIALNO"));
    // The geometry belongs to the feature, which is released when the loop moves on; the clone is
    // what outlives it.
    sheet.polygon.reset(feature->GetGeometryRef()->toPolygon()->clone());
    sheets.push_back(std::move(sheet));
  }
  return sheets;
}

// Hidden files are listed too, so a leftover whose name starts with a dot still counts as
// something left behind.
QStringList FolderFiles(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Two sheets that share an edge intersect in a line, and at a corner in a point; both fall through
// to 0. Flattening the type first drops the Z and M flags, so a polygon with heights is still
// measured.
double AreaOf(const OGRGeometry& geometry) {
  const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
  if (type == wkbPolygon) return geometry.toPolygon()->get_Area();
  if (type == wkbMultiPolygon) return geometry.toMultiPolygon()->get_Area();
  if (type == wkbGeometryCollection) return geometry.toGeometryCollection()->get_Area();
  return 0.0;
}

// 3 km east–west by 2 km north–south at 1:500: 12 × 8 sheets of 250 m.
TEST(GridSheetIndex, SheetsOfABoxTileItWithoutGapsOrOverlaps) {
  test::TempFolder folder;
  const QString out = folder.file("grid.shp");
  const test::TCliRun run =
      test::RunCli({"sheet",       "index",  "--json",      "--grid", "square",  "--scale", "500",
                    "--extent",    "500000", "3300000",     "503000", "3302000", "--epsg",  "4547",
                    "--numbering", "serial", "--area-name", "测区",   "--out",   out});
  ASSERT_EQ(run.status, 0) << run.errors.toStdString();
  // The whole object is compared, so an extra key fails the test just as a missing one does.
  EXPECT_EQ(run.json, (QJsonObject{{"out", out},
                                   {"path", out},
                                   {"count", 96},
                                   {"scale", 500},
                                   {"grid", "square"},
                                   {"numbering", "serial"},
                                   {"epsg", 4547}}));
  const std::vector<TGridIndexSheet> sheets = ReadGridIndex(out);
  // Stops the test here on a wrong count, because sheets[12], front() and back() are read below.
  ASSERT_EQ(sheets.size(), 96u);
  // Options of the national sheets and a box in degrees are refused with the grid, and the file stays.
  for (const QStringList& extra :
       {QStringList{"--plane"}, QStringList{"--cm", "114"}, QStringList{"--bbox", "116", "39", "117", "40"}}) {
    // With --overwrite given, the existing file cannot be the reason for the refusal. The box is
    // also smaller, 1000 m a side or 4 × 4 = 16 sheets, so a run that went through by mistake
    // would show in the count of 96 below.
    const test::TCliRun refused =
        test::RunCli(QStringList{"sheet", "index", "--json", "--grid", "square", "--scale", "500", "--extent", "500000",
                                 "3300000", "501000", "3301000", "--epsg", "4547", "--overwrite", "--out", out} +
                     extra);
    EXPECT_EQ(refused.status, 2) << extra.join(' ').toStdString();
  }
  EXPECT_EQ(ReadGridIndex(out).size(), 96u);

  OGRMultiPolygon all;
  double areaSum = 0.0;
  for (size_t i = 0; i < sheets.size(); ++i) {
    const TGridIndexSheet& s = sheets[i];
    all.addGeometry(s.polygon.get());
    areaSum += s.polygon->get_Area();
    EXPECT_EQ(s.name, s.serial);
    EXPECT_EQ(s.serial, QStringLiteral("测区-%1").arg(i + 1));
    // Every number names the polygon it stands on.
    TGridSheet fromKilometre, fromBasic;
    // The scale is passed in because the kilometre number gives just the south-west corner:
    // 3301.75-500.00 is south 3301750, west 500000, and the 250 m side has to come from 1:500.
    ASSERT_TRUE(ReadKilometreNumber(s.kilometre, 500, TGridKind::Square, fromKilometre)) << s.kilometre.toStdString();
    ASSERT_TRUE(ReadBasicNumber(s.basic, fromBasic)) << s.basic.toStdString();
    EXPECT_EQ(fromBasic, fromKilometre);
    OGREnvelope envelope;
    s.polygon->getEnvelope(&envelope);
    // Exact comparison holds because the corners are whole metres, which a double stores without
    // rounding.
    EXPECT_EQ(envelope.MinX, double(fromKilometre.West)) << s.kilometre.toStdString();
    EXPECT_EQ(envelope.MinY, double(fromKilometre.South)) << s.kilometre.toStdString();
    EXPECT_EQ(envelope.MaxX, double(fromKilometre.East())) << s.kilometre.toStdString();
    EXPECT_EQ(envelope.MaxY, double(fromKilometre.North())) << s.kilometre.toStdString();
    // Compares each pair once, 96 × 95 / 2 = 4560 intersections.
    for (size_t j = 0; j < i; ++j) {
      const GeometryPtr common(s.polygon->Intersection(sheets[j].polygon.get()));
      ASSERT_TRUE(common);
      EXPECT_EQ(AreaOf(*common), 0.0) << s.kilometre.toStdString() << " overlaps " << sheets[j].kilometre.toStdString();
    }
  }
  // Numbering starts in the north-west: the top row's south edge is 3302000 - 250 = 3301750,
  // written 3301.75.
  EXPECT_EQ(sheets.front().kilometre, "3301.75-500.00");
  EXPECT_EQ(sheets.front().rowColumn, "A-1");
  // Twelve columns fill row A as indexes 0 to 11, so index 12 opens row B.
  EXPECT_EQ(sheets[12].rowColumn, "B-1");
  // The south-east sheet starts at 503000 - 250 = 502750 east and at the box's south edge.
  EXPECT_EQ(sheets.back().kilometre, "3300.00-502.75");
  EXPECT_EQ(sheets.back().rowColumn, "H-12");
  const GeometryPtr covered(all.UnionCascaded());
  ASSERT_TRUE(covered);
  // 3000 m × 2000 m is 6,000,000 m². The union counts doubly covered ground once and the plain sum
  // counts it twice, so both must reach the same figure.
  EXPECT_NEAR(AreaOf(*covered), 6e6, 1e-6);
  EXPECT_NEAR(areaSum, 6e6, 1e-6);
  OGRPolygon box;
  OGRLinearRing ring;
  for (const auto& [e, n] : {std::pair{500000.0, 3300000.0},
                             {500000.0, 3302000.0},
                             {503000.0, 3302000.0},
                             {503000.0, 3300000.0},
                             {500000.0, 3300000.0}})
    ring.addPoint(e, n);
  box.addRing(&ring);
  // An area of the right size could still lie in the wrong place; subtracting it from the box
  // shows that no part of the box stays uncovered.
  const GeometryPtr gaps(box.Difference(covered.get()));
  ASSERT_TRUE(gaps);
  EXPECT_EQ(AreaOf(*gaps), 0.0);
}

// Two overlapping rectangles at 1:1,000 meet 7 of the 8 sheets of their block; a sheet that only shares
// the areas' north edge is left out. The system comes from the file.
TEST(GridSheetIndex, SheetsMeetingTheAreasOfAFile) {
  test::TempFolder folder;
  const QString areas = test::WriteAreas(
      folder, {{"north", 1, 500000, 3300000, 501000, 3300500}, {"east", 2, 500900, 3300400, 501600, 3301000}});
  const QString out = folder.file("grid.gpkg");
  TGridIndexRequest request;
  request.Denominator = 1000;
  request.AreasPath = areas;
  request.Numbering = TGridNumbering::RowColumn;
  test::RecordingUserInterface ui;
  const TSheetIndexResult result = WriteGridSheetIndexFile(out, request);
  // Sheets are 500 m wide here, and the areas span 500000 to 501600 by 3300000 to 3301000, a block
  // of 4 columns and 2 rows. A-1 covers 500000 to 500500 from 3300500 up, so it touches the first
  // rectangle along a line and misses the second, which begins at 500900.
  EXPECT_EQ(result.Count, 7);
  EXPECT_EQ(result.Epsg, test::kAreaEpsg);
  QStringList names, kilometres, serials;
  for (const TGridIndexSheet& s : ReadGridIndex(out)) {
    names << s.name;
    kilometres << s.kilometre;
    serials << s.serial;
  }
  // Row and column count from the corner of the whole block, so the dropped A-1 leaves its gap in
  // the names.
  EXPECT_EQ(names, (QStringList{"A-2", "A-3", "A-4", "B-1", "B-2", "B-3", "B-4"}));
  EXPECT_EQ(kilometres, (QStringList{"3300.5-500.5", "3300.5-501.0", "3300.5-501.5", "3300.0-500.0", "3300.0-500.5",
                                     "3300.0-501.0", "3300.0-501.5"}));
  // Serial numbers, in contrast, count just the sheets written and have no gap.
  EXPECT_EQ(serials, (QStringList{"1", "2", "3", "4", "5", "6", "7"}));
}

// Starts from a request that works and spoils it in one way per case, so the expected message can
// be traced to that change. The same request is written successfully at the end.
TEST(GridSheetIndex, RequestsThatCannotBeWrittenLeaveNothing) {
  test::TempFolder folder;
  const QString out = folder.file("grid.shp");
  TGridIndexRequest base;
  base.Denominator = 1000;
  base.Box = {500000, 3300000, 501000, 3301000};
  base.Epsg = 4547;
  const struct {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(TGridIndexRequest&);
    const char* message;
  } cases[] = {
      {"basic numbers of rectangular sheets",
       [](TGridIndexRequest& r) {
         // Both fields change because the refusal depends on the pair: basic numbers exist for
         // square sheets.
         r.Kind = TGridKind::Rect40x50;
         r.Numbering = TGridNumbering::Basic;
       },
       "基本图号只用于正方形分幅"},
      {"a system that is not Gauss-Krüger", [](TGridIndexRequest& r) { r.Epsg = 3857; }, "不是高斯-克吕格"},
      {"eastings without the zone of a zoned system", [](TGridIndexRequest& r) { r.Epsg = 4527; }, "第39带"},
      {"eastings with a zone in a system without",
       [](TGridIndexRequest& r) {
         // The leading 39 is a zone number in front of the easting 500000, while EPSG 4547 has
         // eastings without one.
         r.Box = {39500000, 3300000, 39501000, 3301000};
       },
       "不带带号"},
      {"a scale without grid sheets", [](TGridIndexRequest& r) { r.Denominator = 10000; }, "1:10000没有公里格网分幅"},
      {"an empty box", [](TGridIndexRequest& r) { r.Box.East = r.Box.West; }, "范围"},
      {"a missing areas file", [](TGridIndexRequest& r) { r.AreasPath = QStringLiteral("/nonexistent/areas.shp"); },
       "无法打开面文件"},
  };
  test::RecordingUserInterface ui;
  for (const auto& c : cases) {
    TGridIndexRequest request = base;
    c.change(request);
    const QString thrown = test::MessageOf([&] { WriteGridSheetIndexFile(out, request); });
    EXPECT_TRUE(thrown.contains(QString::fromUtf8(c.message))) << c.name << ": " << thrown.toStdString();
  }
  // Has to come before WriteAreas below, which puts files of its own into this folder.
  EXPECT_TRUE(FolderFiles(folder.path()).isEmpty());

  // Areas in another system than the one asked for.
  const QString areas = test::WriteAreas(folder, {{"one", 1, 500000, 3300000, 501000, 3300500}});
  // Keeps the EPSG code of the base request while the areas file brings its own, so the two
  // systems contradict each other.
  TGridIndexRequest other = base;
  other.AreasPath = areas;
  EXPECT_TRUE(test::MessageOf([&] { WriteGridSheetIndexFile(out, other); }).contains(QStringLiteral("不同")));

  // A box of 1000 m a side holds 2 × 2 sheets of 500 m.
  ASSERT_EQ(WriteGridSheetIndexFile(out, base).Count, 4);
  // Changing the scale makes a replaced file recognisable: it would hold 16 sheets of 250 m, not
  // 4.
  base.Denominator = 500;
  EXPECT_TRUE(test::MessageOf([&] { WriteGridSheetIndexFile(out, base); }).contains(QStringLiteral("已存在")));
  EXPECT_EQ(ReadGridIndex(out).size(), 4u);
  base.Overwrite = true;
  ASSERT_EQ(WriteGridSheetIndexFile(out, base).Count, 16);
  EXPECT_EQ(ReadGridIndex(out).size(), 16u);
}

}  // namespace
}  // namespace tessaro
