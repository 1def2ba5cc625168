// The system tables of a held geodatabase folder read from memory: every write reaches the file at
// once, reads see every write, other files and folders no longer held go to the disk, closes put
// off to the end of a scope write at once, and GDAL writes through it a geodatabase it reads back
// from the folder itself.
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <QDir>
#include <QFile>
#include <string>

#include "gis/utFileGdbCatalogueCache.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

QByteArray DiskBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

std::string ReadAll(const std::string& path) {
  VSILFILE* file = VSIFOpenL(path.c_str(), "rb");
  if (!file) return "<missing>";
  std::string bytes;
  char buffer[64];
  size_t got = 0;
  while ((got = VSIFReadL(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  VSIFCloseL(file);
  return bytes;
}

void Write(VSILFILE* file, vsi_l_offset at, const std::string& bytes) {
  ASSERT_EQ(VSIFSeekL(file, at, SEEK_SET), 0);
  ASSERT_EQ(VSIFWriteL(bytes.data(), 1, bytes.size(), file), bytes.size());
}

TEST(FileGdbCatalogueCache, WritesReachTheFileAtOnceAndReadsSeeThem) {
  test::TempFolder folder;
  const QString gdb = folder.file("out.gdb");
  ASSERT_EQ(VSIMkdir(CachedFileGdbPath(gdb).c_str(), 0755), 0);
  const QString items = gdb + "/a00000004.gdbtable";
  const std::string cachedItems = CachedFileGdbPath(items);
  {
    const TFileGdbCatalogueHold hold(gdb);
    VSILFILE* writer = VSIFOpenL(cachedItems.c_str(), "wb+");
    ASSERT_TRUE(writer);
    Write(writer, 0, "abcdef");
    ASSERT_EQ(VSIFFlushL(writer), 0);
    EXPECT_EQ(DiskBytes(items), "abcdef");
    EXPECT_EQ(ReadAll(cachedItems), "abcdef");
    EXPECT_EQ(FileGdbCatalogueCacheBytes(), 6);

    // A change in place, a write past the end and a truncation, seen by a reader opened before.
    VSILFILE* reader = VSIFOpenL(cachedItems.c_str(), "rb");
    ASSERT_TRUE(reader);
    Write(writer, 1, "X");
    Write(writer, 8, "Z");
    ASSERT_EQ(VSIFFlushL(writer), 0);
    EXPECT_EQ(DiskBytes(items), QByteArray("aXcdef\0\0Z", 9));
    char seen[16] = {};
    ASSERT_EQ(VSIFSeekL(reader, 0, SEEK_SET), 0);
    EXPECT_EQ(VSIFReadL(seen, 1, sizeof seen, reader), 9u);
    EXPECT_EQ(std::string(seen, 9), std::string("aXcdef\0\0Z", 9));
    EXPECT_TRUE(VSIFEofL(reader));
    ASSERT_EQ(VSIFTruncateL(writer, 3), 0);
    ASSERT_EQ(VSIFCloseL(writer), 0);
    EXPECT_EQ(DiskBytes(items), "aXc");
    ASSERT_EQ(VSIFSeekL(reader, 0, SEEK_END), 0);
    EXPECT_EQ(VSIFTellL(reader), 3u);
    VSIFCloseL(reader);

    // A class's table is read from the disk.
    const QString table = gdb + "/a00000009.gdbtable";
    ASSERT_TRUE(test::WriteTestFile(table, "class"));
    EXPECT_EQ(ReadAll(CachedFileGdbPath(table)), "class");
    ASSERT_TRUE(test::WriteTestFile(table, "changed"));
    EXPECT_EQ(ReadAll(CachedFileGdbPath(table)), "changed");
    EXPECT_EQ(FileGdbCatalogueCacheBytes(), 3);

    // A removed or renamed table is read again from the disk.
    ASSERT_EQ(VSIRename(cachedItems.c_str(), CachedFileGdbPath(gdb + "/a00000005.gdbtable").c_str()), 0);
    EXPECT_EQ(ReadAll(cachedItems), "<missing>");
    EXPECT_EQ(ReadAll(CachedFileGdbPath(gdb + "/a00000005.gdbtable")), "aXc");
  }
  // No longer held: nothing in memory, the disk as it is.
  EXPECT_EQ(FileGdbCatalogueCacheBytes(), 0);
  ASSERT_TRUE(test::WriteTestFile(gdb + "/a00000005.gdbtable", "later"));
  EXPECT_EQ(ReadAll(CachedFileGdbPath(gdb + "/a00000005.gdbtable")), "later");
  EXPECT_EQ(WithoutCachePrefix(QString::fromStdString(cachedItems)), items);
}

// A file closed while closes are reversed has its bytes on disk at once; the files are released when
// the scope ends.
TEST(FileGdbCatalogueCache, ReversedClosesWriteAtOnceAndReleaseAtTheEnd) {
  test::TempFolder folder;
  const QString gdb = folder.file("closes.gdb");
  ASSERT_EQ(VSIMkdir(CachedFileGdbPath(gdb).c_str(), 0755), 0);
  const auto openFiles = [] { return QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(); };
  const int before = openFiles();
  {
    const TFileGdbReverseCloses reverse;
    for (int i = 0; i < 5; ++i) {
      const std::string path = CachedFileGdbPath(gdb + QString("/a%1.gdbtable").arg(i + 16, 8, 16, QChar('0')));
      VSILFILE* file = VSIFOpenL(path.c_str(), "wb");
      ASSERT_TRUE(file);
      Write(file, 0, "row" + std::to_string(i));
      EXPECT_EQ(VSIFCloseL(file), 0);
    }
    EXPECT_EQ(DiskBytes(gdb + "/a00000014.gdbtable"), "row4");
    EXPECT_EQ(openFiles(), before + 5);
  }
  EXPECT_EQ(openFiles(), before);
  EXPECT_EQ(DiskBytes(gdb + "/a00000010.gdbtable"), "row0");
}

TEST(FileGdbCatalogueCache, GdalWritesAGeodatabaseItReadsBackFromTheFolder) {
  test::TempFolder folder;
  const QString gdb = folder.file("classes.gdb");
  {
    const TFileGdbCatalogueHold hold(gdb);
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("OpenFileGDB");
    ASSERT_TRUE(driver);
    std::unique_ptr<GDALDataset> ds(driver->Create(CachedFileGdbPath(gdb).c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    ASSERT_TRUE(ds);
    OGRSpatialReference srs;
    ASSERT_EQ(srs.importFromEPSG(4549), OGRERR_NONE);
    for (int k = 0; k < 6; ++k) {
      CPLStringList options;
      options.SetNameValue("FEATURE_DATASET", CPLSPrintf("yS%d", k / 2));
      OGRLayer* layer = ds->CreateLayer(CPLSPrintf("L_%d", k), &srs, wkbMultiLineString, options.List());
      ASSERT_TRUE(layer);
      OGRFieldDefn id("ID", OFTInteger);
      ASSERT_EQ(layer->CreateField(&id), OGRERR_NONE);
      OGRFeature feature(layer->GetLayerDefn());
      feature.SetField("ID", k);
      ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
      ASSERT_EQ(layer->SyncToDisk(), OGRERR_NONE);
    }
    EXPECT_GT(FileGdbCatalogueCacheBytes(), 0);
  }
  const char* drivers[] = {"OpenFileGDB", nullptr};
  std::unique_ptr<GDALDataset> ds(GDALDataset::FromHandle(
      GDALOpenEx(gdb.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr)));
  ASSERT_TRUE(ds);
  EXPECT_EQ(ds->GetRootGroup()->GetGroupNames(), (std::vector<std::string>{"yS0", "yS1", "yS2"}));
  ASSERT_EQ(ds->GetLayerCount(), 6);
  for (int k = 0; k < 6; ++k) {
    OGRLayer* layer = ds->GetLayerByName(CPLSPrintf("L_%d", k));
    ASSERT_TRUE(layer) << k;
    EXPECT_EQ(layer->GetFeatureCount(), 1) << k;
  }
}

}  // namespace
}  // namespace tessaro
