// The transformations handed to GDAL before a file geodatabase class is synced: the stored system
// text read back from the driver, and spatial indexes byte for byte the ones GDAL writes alone.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <QDir>
#include <QFile>
#include <memory>

#include "gis/utFileGdbIndexTransforms.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

struct TGdalCloser {
  void operator()(GDALDataset* ds) const { GDALClose(ds); }
};
using TGdal = std::unique_ptr<GDALDataset, TGdalCloser>;

TGdal CreateGdb(const QString& path) {
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("OpenFileGDB");
  return TGdal(driver ? driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr);
}

struct TSystemCase {
  const char* what;
  const char* definition;  //!< for SetFromUserInput
  double x, y;             //!< where the features lie
  bool transformed;        //!< whether the index writer builds a transformation for it
};

const TSystemCase kSystems[] = {
    {"Gauss-Krüger of CGCS2000", "EPSG:4549", 500000, 4400000, true},
    {"Mercator", "EPSG:3395", 13000000, 4800000, true},
    {"tmerc without a code", "+proj=tmerc +lon_0=117 +k=1 +x_0=500000 +ellps=IAU76 +units=m", 500000, 4400000, true},
    {"geographic", "EPSG:4490", 117, 39.5, false},
    {"Lambert conformal conic", "EPSG:3415", 500000, 4400000, false},
};

//! Writes three classes of \a system (lines, polygons, points) with a few features each into \a path,
//! each synced after \a transforms (when given) was told of it. The stored text of the first class.
std::string WriteClasses(const QString& path, const TSystemCase& system, TFileGdbIndexTransforms* transforms) {
  TGdal ds = CreateGdb(path);
  EXPECT_TRUE(ds);
  if (!ds) return {};
  OGRSpatialReference srs;
  EXPECT_EQ(srs.SetFromUserInput(system.definition), OGRERR_NONE);
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const bool degrees = std::string(system.definition) == "EPSG:4490";
  const double step = degrees ? 0.001 : 10;
  std::string firstText;
  const OGRwkbGeometryType types[] = {wkbMultiLineString, wkbMultiPolygon, wkbPoint};
  for (int k = 0; k < 3; ++k) {
    CPLStringList options;
    // A dataset each: GDAL 3.6 refuses a second class of a system without a code in one dataset.
    options.SetNameValue("FEATURE_DATASET", CPLSPrintf("ySheet%d", k));
    OGRLayer* layer = ds->CreateLayer(CPLSPrintf("c%d", k), &srs, types[k], options.List());
    EXPECT_TRUE(layer);
    if (!layer) return {};
    for (int i = 0; i < 5; ++i) {
      const double x = system.x + i * step, y = system.y + i * step;
      OGRGeometry* geometry = nullptr;
      const std::string wkt = k == 0   ? CPLSPrintf("MULTILINESTRING ((%.6f %.6f,%.6f %.6f))", x, y, x + step, y + step)
                              : k == 1 ? CPLSPrintf("MULTIPOLYGON (((%.6f %.6f,%.6f %.6f,%.6f %.6f,%.6f %.6f)))", x, y,
                                                    x, y + step, x + step, y + step, x, y)
                                       : CPLSPrintf("POINT (%.6f %.6f)", x, y);
      EXPECT_EQ(OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &geometry), OGRERR_NONE);
      OGRFeature feature(layer->GetLayerDefn());
      feature.SetGeometryDirectly(geometry);
      EXPECT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
    }
    const std::string text = FileGdbStoredSystemText(*ds, layer->GetName());
    if (k == 0) firstText = text;
    EXPECT_EQ(text, firstText) << "every class of a system stores the same text";
    if (transforms) transforms->BeforeSync(text);
    EXPECT_EQ(layer->SyncToDisk(), OGRERR_NONE);
  }
  return firstText;
}

QByteArray SpatialIndexes(const QString& path) {
  QByteArray all;
  const QDir folder(path);
  for (const QString& name : folder.entryList({QStringLiteral("*.spx")}, QDir::Files, QDir::Name)) {
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    all += name.toLatin1() + ':' + file.readAll();
  }
  return all;
}

TEST(FileGdbIndexTransformsTest, IndexesAreTheOnesGdalWritesAlone) {
  for (const TSystemCase& system : kSystems) {
    SCOPED_TRACE(system.what);
    test::TempFolder folder;
    TFileGdbIndexTransforms transforms;
    const QString helped = folder.file("helped.gdb"), alone = folder.file("alone.gdb");
    const std::string text = WriteClasses(helped, system, &transforms);
    WriteClasses(alone, system, nullptr);
    EXPECT_EQ(transforms.SystemCount(), 1u);
    const QByteArray indexes = SpatialIndexes(helped);
    EXPECT_EQ(indexes.count(".spx"), 3) << "each class has its spatial index";
    EXPECT_EQ(indexes, SpatialIndexes(alone));

    OGRSpatialReference stored, original;
    ASSERT_EQ(stored.importFromWkt(text.c_str()), OGRERR_NONE) << text;
    ASSERT_EQ(original.SetFromUserInput(system.definition), OGRERR_NONE);
    EXPECT_EQ(bool(stored.IsProjected()), bool(original.IsProjected()));

    // The index answers a spatial filter with the features inside it.
    TGdal ds(GDALDataset::Open(helped.toUtf8().constData(), GDAL_OF_VECTOR));
    ASSERT_TRUE(ds);
    OGRLayer* points = ds->GetLayerByName("c2");
    ASSERT_TRUE(points);
    const double half = std::string(system.definition) == "EPSG:4490" ? 0.0015 : 15;
    points->SetSpatialFilterRect(system.x - 1e-6, system.y - 1e-6, system.x + half, system.y + half);
    EXPECT_EQ(points->GetFeatureCount(), 2);
  }
}

TEST(FileGdbIndexTransformsTest, StoredTextOfWhatHasNone) {
  test::TempFolder folder;
  TGdal ds = CreateGdb(folder.file("t.gdb"));
  ASSERT_TRUE(ds);
  ASSERT_TRUE(ds->CreateLayer("plain", nullptr, wkbNone, nullptr));
  EXPECT_EQ(FileGdbStoredSystemText(*ds, "plain"), "");
  EXPECT_EQ(FileGdbStoredSystemText(*ds, "missing"), "");
  // Nothing to build for an empty or unknown text, and the error state is left as it was.
  TFileGdbIndexTransforms transforms;
  CPLErrorReset();
  transforms.BeforeSync("");
  transforms.BeforeSync("{B286C06B-0879-11D2-AACA-00C04FA33C20}");
  transforms.BeforeSync("PROJCS[\"broken\"");
  EXPECT_EQ(CPLGetLastErrorType(), CE_None);
  EXPECT_EQ(transforms.SystemCount(), 3u);
}

}  // namespace
}  // namespace tessaro
