// Sheet index files written and read back with OGR: fields, order, corners, coordinate system, and
// what happens to an existing file, a refused request and a cancelled run.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <algorithm>
#include <memory>
#include <optional>

#include "CliFixtures.h"
#include "common/utError.h"
#include "frames/utSheetIndexFile.h"
#include "geodesy/utlbxy.h"
#include "gis/utGISPub.h"
#include "support/RecordingUserInterface.h"
#include "support/TestFiles.h"
#include "support/ThrownMessage.h"

namespace tessaro {
namespace {

using test::RecordingUserInterface;

// Lets a unique_ptr hold a GDAL dataset: closing goes through GDALClose, on the early return as
// well as at the end of ReadIndex. A null pointer never reaches it, since unique_ptr skips the
// deleter then.
struct TDatasetCloser {
  void operator()(GDALDataset* ds) const { GDALClose(ds); }
};

// One feature as stored. The points are the exterior ring in file order, x before y, with the
// closing point kept, so a four-cornered sheet has five.
struct TReadSheet {
  QString name, oldName;
  std::vector<std::pair<double, double>> points;
};

struct TReadIndex {
  std::vector<TReadSheet> sheets;
  int nameWidth = 0, oldNameWidth = 0;
};

// Reads the first layer into plain values, so that the tests can compare them after the dataset is
// closed. A file that does not open is recorded as a failure and gives an empty index. ADD_FAILURE
// and EXPECT are used because the ASSERT macros return without a value and cannot stand in a
// function that returns one.
TReadIndex ReadIndex(const QString& path) {
  TReadIndex index;
  std::unique_ptr<GDALDataset, TDatasetCloser> ds(
      GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  if (!ds) {
    ADD_FAILURE() << "cannot open " << path.toStdString();
    return index;
  }
  OGRLayer* layer = ds->GetLayer(0);
  OGRFeatureDefn* defn = layer->GetLayerDefn();
  EXPECT_EQ(defn->GetFieldCount(), 2);
  index.nameWidth = defn->GetFieldDefn(defn->GetFieldIndex("NAME"))->GetWidth();
  index.oldNameWidth = defn->GetFieldDefn(defn->GetFieldIndex("OLDNAME"))->GetWidth();
  // Features are kept in the order the layer delivers them; the tests compare them with the
  // expected sheets by position.
  for (auto& feature : *layer) {
    TReadSheet sheet;
    sheet.name = QString::fromUtf8(feature->GetFieldAsString("NAME"));
    sheet.oldName = QString::fromUtf8(feature->GetFieldAsString("OLDNAME"));
    const OGRPolygon* polygon = feature->GetGeometryRef()->toPolygon();
    EXPECT_EQ(polygon->getNumInteriorRings(), 0);
    const OGRLinearRing* ring = polygon->getExteriorRing();
    for (int i = 0; i < ring->getNumPoints(); ++i) sheet.points.emplace_back(ring->getX(i), ring->getY(i));
    index.sheets.push_back(sheet);
  }
  return index;
}

//! EPSG code of the file's system as the program identifies it (an Esri .prj carries only a name).
int IdentifiedEpsg(const QString& path) {
  // Shapefiles are opened through the program's own function and other files directly as an OGR
  // layer. In both cases 0 means that no system was found.
  if (path.endsWith(".shp")) {
    const SpatialReference sr = DatasetSpatialReference(OpenShapefileClass(path));
    return sr ? sr->EpsgCode() : 0;
  }
  QgsVectorLayer layer(path, "index", "ogr");
  const SpatialReference sr = DatasetSpatialReference(layer);
  return sr ? sr->EpsgCode() : 0;
}

//! Files of \a folder, hidden ones included.
QStringList FolderFiles(const QString& folder) {
  // Hidden files are listed so that a leftover with a leading dot would show up too, and sorting
  // by name lets the result be compared with a fixed list.
  return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Writes one file per case and checks it three ways: the returned result, the recorded progress,
// and the file read back. The expected sheets come from SheetsMeetingBox with the same box and
// scale, so the test is about writing them faithfully, not about which sheets are chosen.
TEST(SheetIndexFile, SheetsReadBackWithTheirNumbersCornersAndSystem) {
  const TGeoBox box = {116.3, 39.9, 116.8, 40.2};
  // Reaches past 118.5°, the eastern edge of the 3-degree zone on 117°. With that meridian given,
  // the sheets must still be projected on 117°.
  const TGeoBox eastOfZone = {118.2, 30.0, 118.8, 30.2};
  // Only 36″ by 18″, which keeps the count low at the largest scales: a 1:500 sheet is 9.375″ by
  // 6.25″.
  const TGeoBox small = {116.45, 39.89, 116.46, 39.895};
  constexpr TDatum X = TDatum::Xian1980, B = TDatum::Beijing1954, C = TDatum::CGCS2000;
  const struct {
    const char* name;
    const char* file;
    TGeoBox box;
    int scaleIndex;
    bool plane;
    TDatum datum;
    bool threeDegreeZones, zoneNumber;
    // Empty leaves the choice to the writer, which takes the zone of the box centre: 116.55° is
    // nearest to 117° among the multiples of 3.
    std::optional<double> centralMeridian;
    int epsg;
    // The meridian for computing the expected corners, needed even where the request names none.
    // Cases in degrees never read it.
    double centralMeridianUsed;
    double tolerance;  // of a corner, in the file's units
  } cases[] = {
      {"Xian 1980 degrees, shapefile", "geo.shp", box, 4, false, X, true, false, {}, 4610, 0, 0},
      {"Beijing 1954 degrees, GeoPackage", "geo54.gpkg", box, 6, false, B, true, false, {}, 4214, 0, 0},
      {"plane, zone of the box centre", "plane.shp", box, 4, true, X, true, false, {}, 2384, 117, 1e-6},
      {"plane, 6-degree zones with zone number", "plane6.gpkg", box, 3, true, B, false, true, 117.0, 21420, 117, 1e-6},
      {"plane, sheets east of the zone on its meridian", "east.shp", eastOfZone, 5, true, X, true, true, 117.0, 2363,
       117, 1e-6},
      {"CGCS2000 degrees, shapefile", "geo2000.shp", box, 4, false, C, true, false, {}, 4490, 0, 0},
      {"CGCS2000 plane, zone of the box centre", "plane2000.shp", box, 4, true, C, true, false, {}, 4548, 117, 1e-6},
      {"CGCS2000 plane, 6-degree zones with zone number", "plane2000.gpkg", box, 3, true, C, false, true, 117.0, 4498,
       117, 1e-6},
      {"CGCS2000 1:500 degrees, GeoPackage", "k2000.gpkg", small, 10, false, C, true, false, {}, 4490, 0, 0},
      {"CGCS2000 1:1,000 plane, shapefile", "j2000.shp", small, 9, true, C, true, true, {}, 4527, 117, 1e-6},
  };
  test::TempFolder folder;
  for (const auto& c : cases) {
    // A new recorder for each case, so that the single progress end expected below belongs to this
    // run alone.
    RecordingUserInterface ui;
    TSheetIndexRequest request;
    request.ScaleIndex = c.scaleIndex;
    request.Box = c.box;
    request.Plane = c.plane;
    request.Datum = c.datum;
    request.ThreeDegreeZones = c.threeDegreeZones;
    request.AddZoneNumber = c.zoneNumber;
    request.CentralMeridian = c.centralMeridian;
    const QString path = folder.file(c.file);
    const TSheetIndexResult result = WriteSheetIndexFile(path, request);
    const std::vector<TIndexedSheet> expected = SheetsMeetingBox(c.box, c.scaleIndex);
    EXPECT_EQ(result.Count, (long long)expected.size()) << c.name;
    EXPECT_EQ(result.Epsg, c.epsg) << c.name;
    EXPECT_EQ(result.ScaleDenominator, ScaleDenominator(c.scaleIndex)) << c.name;
    EXPECT_EQ(ui.progressTotal, result.Count) << c.name;
    EXPECT_EQ(ui.progressPosition, result.Count) << c.name;
    EXPECT_EQ(ui.progressEnds, 1) << c.name;

    // Asks the file itself; result.Epsg above is only what the writer reports.
    EXPECT_EQ(IdentifiedEpsg(path), c.epsg) << c.name;
    const TReadIndex index = ReadIndex(path);
    // Has to stop the test on a mismatch, because the loop below indexes both lists with the same
    // k.
    ASSERT_EQ(index.sheets.size(), expected.size()) << c.name;
    EXPECT_EQ(index.nameWidth, SheetNumberLength(c.scaleIndex)) << c.name;
    // A text field is expected to be at least one character wide, even if OldNumberMaxLength gives
    // 0 for the scale.
    EXPECT_EQ(index.oldNameWidth, std::max(1, OldNumberMaxLength(c.scaleIndex))) << c.name;
    for (size_t k = 0; k < expected.size(); ++k) {
      const TIndexedSheet& s = expected[k];
      const TReadSheet& read = index.sheets[k];
      const std::string where = std::string(c.name) + " " + s.NewNumber.toStdString();
      EXPECT_EQ(read.name, s.NewNumber) << where;
      EXPECT_EQ(read.oldName, s.OldNumber) << where;
      // Fatal as well, since the first four points are read by index below.
      ASSERT_EQ(read.points.size(), 5u) << where;  // four corners and the closing point
      EXPECT_EQ(read.points.front(), read.points.back()) << where;
      // The corners run clockwise from the south-west, the direction a shapefile prescribes for
      // outer rings. The GeoPackage cases expect the same order.
      const double lon[4] = {s.Extent.West, s.Extent.West, s.East, s.East};  // SW, NW, NE, SE
      const double lat[4] = {s.Extent.South, s.North, s.North, s.Extent.South};
      for (int i = 0; i < 4; ++i) {
        double x = lon[i], y = lat[i];
        if (c.plane) {
          // Forward takes latitude before longitude and fills northing before easting, hence y
          // before x. Cases in degrees skip this and compare longitude and latitude directly, with
          // tolerance 0, that is, exactly.
          TGaussProjection(c.datum, c.threeDegreeZones ? TZoneWidth::Three : TZoneWidth::Six, c.centralMeridianUsed,
                           c.zoneNumber)
              .Forward(lat[i], lon[i], y, x);
        }
        EXPECT_NEAR(read.points[i].first, x, c.tolerance) << where << " corner " << i;
        EXPECT_NEAR(read.points[i].second, y, c.tolerance) << where << " corner " << i;
      }
    }
  }
  // Looks at the side files of the first case, which are still in the shared folder. Trimming
  // allows for a line end after the encoding name.
  QFile cpg(folder.file("geo.cpg"));
  ASSERT_TRUE(cpg.open(QIODevice::ReadOnly));
  EXPECT_EQ(cpg.readAll().trimmed(), "UTF-8");
  EXPECT_TRUE(QFile::exists(folder.file("geo.prj")));
}

// The steps build on each other: one file is written, several requests for the same path are
// refused, and a last one replaces it. The request named again is changed step by step, so each
// refusal depends on the settings left by the one before.
TEST(SheetIndexFile, ExistingFilesRefusalsAndCancelLeaveNoPartialFile) {
  test::TempFolder folder;
  const QString path = folder.file("index.shp");
  TSheetIndexRequest request;
  request.ScaleIndex = 3;  // 1:100,000: 4 sheets
  // The box crosses 116.5° and 40°, both edges of 30′ by 20′ sheets, which gives 2 × 2 = 4.
  request.Box = {116.3, 39.9, 116.8, 40.2};
  RecordingUserInterface ui;
  ASSERT_EQ(WriteSheetIndexFile(path, request).Count, 4);

  // Checks that a refused request throws the given message, leaves the four old sheets readable
  // and adds or removes no file. The list includes index.qix, so that file has to be created
  // before the first call.
  auto expectRefused = [&](const TSheetIndexRequest& r, const char* message, const char* name) {
    const QString thrown = test::MessageOf([&] { WriteSheetIndexFile(path, r); });
    EXPECT_TRUE(thrown.contains(QString::fromUtf8(message))) << name << ": " << thrown.toStdString();
    EXPECT_EQ(ReadIndex(path).sheets.size(), 4u) << name << ": the old file changed";
    EXPECT_EQ(FolderFiles(folder.path()),
              (QStringList{"index.cpg", "index.dbf", "index.prj", "index.qix", "index.shp", "index.shx"}))
        << name;
  };
  // An empty file in the place of a spatial index. It must survive each refusal along with the old
  // file and go once the file is replaced.
  QFile stale(folder.file("index.qix"));
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();

  TSheetIndexRequest again = request;
  again.ScaleIndex = 4;
  expectRefused(again, "已存在", "existing file");
  // Stays set from here on, so the later refusals have other causes than the existing file.
  again.Overwrite = true;
  again.Plane = true;
  // 118 is not a multiple of 3, so it is the meridian of no 3-degree zone.
  again.CentralMeridian = 118.0;
  expectRefused(again, "不是3度带的中央经线", "meridian of no zone");
  // 69 = 3 × 23 passes the check that 118 fails; the refusal now comes from finding no coordinate
  // system for it.
  again.CentralMeridian = 69.0;
  expectRefused(again, "没有对应的坐标系统", "meridian outside the systems");
  again.CentralMeridian.reset();
  again.ScaleIndex = 5;  // 1:25,000 over J50: 2304 sheets, so progress steps before the end
  again.Box = {114.0, 36.0, 120.0, 40.0};
  ui.cancelAfterStep = true;
  expectRefused(again, "已取消", "cancelled run");
  // The same recorder stays in use, so the cancel has to be switched off before the write that
  // should succeed.
  ui.cancelAfterStep = false;

  again.ScaleIndex = 4;
  again.Box = request.Box;
  // At 1:50,000 sheets measure 15′ by 10′: the box meets three columns from 116.25° and three rows
  // from 39°50′, so 9.
  EXPECT_EQ(WriteSheetIndexFile(path, again).Count, 9);
  EXPECT_EQ(ReadIndex(path).sheets.size(), 9u);
  EXPECT_EQ(FolderFiles(folder.path()), (QStringList{"index.cpg", "index.dbf", "index.prj", "index.shp", "index.shx"}))
      << "the stale spatial index of the replaced file stays";
}

// The request itself is valid, the one that gives 4 sheets above, so only the path can cause the
// refusal. The folder must still be empty at the end.
TEST(SheetIndexFile, PathsThatCannotHoldAnIndex) {
  test::TempFolder folder;
  TSheetIndexRequest request;
  request.ScaleIndex = 3;
  request.Box = {116.3, 39.9, 116.8, 40.2};
  const struct {
    const char* name;
    QString path;
    const char* message;
  } cases[] = {
      {"other format", folder.file("index.tab"), "只能是 .shp 或 .gpkg"},
      {"missing folder", folder.file("no/index.gpkg"), "不存在"},
      {"no base name", folder.file(".gpkg"), "文件名不能为空"},
  };
  for (const auto& c : cases) {
    const QString thrown = test::MessageOf([&] { WriteSheetIndexFile(c.path, request); });
    EXPECT_TRUE(thrown.contains(QString::fromUtf8(c.message))) << c.name << ": " << thrown.toStdString();
  }
  EXPECT_TRUE(FolderFiles(folder.path()).isEmpty());
}

using TCliResult = test::TCliRun;

// With --json on each run, failures can be read from the error member of r.json.
TCliResult RunSheetIndexCli(const QStringList& args) {
  return test::RunCli(QStringList{"sheet", "index", "--json"} + args, 60000);
}

// Runs the command once successfully, then repeats it with mistakes against the file just written,
// which must keep its 12 sheets throughout.
TEST(SheetIndexCommand, WritesTheIndexAndReportsMistakes) {
  test::TempFolder folder;
  const QString out = folder.file("sheets.gpkg");
  const QStringList base = {"--scale", "10000", "--bbox", "116.3", "39.9", "116.45", "40.0", "--out", out};
  // Sheets at 1:10,000 measure 3′45″ by 2′30″. The box meets columns 37 to 40 and rows 1 to 3 of
  // J50, so 12; sheets that only touch its upper edge at 40° do not count.
  TCliResult r = RunSheetIndexCli(base + QStringList{"--plane", "--zones", "6"});
  ASSERT_EQ(r.status, 0) << r.errors.toStdString();
  EXPECT_EQ(r.json, (QJsonObject{{"path", out}, {"count", 12}, {"scale", 10000}, {"epsg", 2345}}));
  const TReadIndex index = ReadIndex(out);
  ASSERT_EQ(index.sheets.size(), 12u);
  EXPECT_EQ(index.sheets.front().name, "J50G001037");
  EXPECT_EQ(index.sheets.front().oldName, "J-50-5-(5)");
  EXPECT_EQ(IdentifiedEpsg(out), 2345);

  // Status 1 goes with requests refused while running, whose JSON error is checked too; status 2
  // goes with unusable arguments, where a null error means that only the status is compared.
  const struct {
    const char* name;
    QStringList args;
    int status;
    const char* error;  // part of the JSON error, for failures
  } cases[] = {
      {"existing file", base, 1, "--overwrite"},
      {"meridian outside the systems", base + QStringList{"--overwrite", "--plane", "--cm", "9"}, 1,
       "没有对应的坐标系统"},
      {"degenerate box", {"--scale", "10000", "--bbox", "116", "40", "116", "41", "--out", out}, 2, nullptr},
      {"scale that has no sheets", {"--scale", "20000", "--bbox", "116", "40", "117", "41", "--out", out}, 2, nullptr},
      {"other format", {"--scale", "10000", "--bbox", "116", "40", "117", "41", "--out", "x.kml"}, 2, nullptr},
      {"missing box", {"--scale", "10000", "--out", out}, 2, nullptr},
  };
  for (const auto& c : cases) {
    r = RunSheetIndexCli(c.args);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.errors.toStdString();
    if (c.error) {
      EXPECT_TRUE(r.json.value("error").toString().contains(QString::fromUtf8(c.error)))
          << c.name << ": " << r.json.value("error").toString().toStdString();
    }
  }
  EXPECT_EQ(ReadIndex(out).sheets.size(), 12u);
}

}  // namespace
}  // namespace tessaro
