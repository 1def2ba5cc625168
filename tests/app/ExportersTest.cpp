// Export of pages: pixel sizes, the extension table, every file type read back by another reader.
#include <gdal.h>
#include <qgsfillsymbol.h>
#include <qgslayout.h>
#include <qgslayoutitemshape.h>
#include <qgsproject.h>

#include <QFile>
#include <QImageReader>
#include <QtEndian>

#include "app/PageFixtures.h"
#include "app/utEmfWriter.h"
#include "app/utExporters.h"
#include "app/utFramePage.h"
#include "common/utError.h"

namespace tessaro::test {
namespace {

// A 62 × 122 mm page (the page of a 10 m point buffer) with a black 10 mm square in its top-left corner.
std::unique_ptr<TPageLayout> SmallPage() {
  auto page = std::make_unique<TPageLayout>(nullptr, 62, 122);
  // The layout takes ownership of the item in addLayoutItem, so nothing here deletes it.
  auto* square = new QgsLayoutItemShape(&page->layout());
  square->setShapeType(QgsLayoutItemShape::Rectangle);
  // Without an outline the black area ends at the 10 mm edge, which the pixel checks below rely
  // on.
  square->setSymbol(QgsFillSymbol::createSimple(
      {{QStringLiteral("color"), QStringLiteral("0,0,0")}, {QStringLiteral("outline_style"), QStringLiteral("no")}}));
  page->layout().addLayoutItem(square);
  square->attemptSetSceneRect(QRectF(0, 0, 10, 10));
  return page;
}

// Expected sizes are millimetres / 25.4 × 96 with the fraction dropped: 210 mm is 793.7 and gives
// 793, where rounding would give 794. The 25.4 mm row guards against a result that lands just
// below 96 and loses a pixel, and 0.2 mm (0.76 pixels) shows that a size can become zero.
TEST(PagePixelSize, TruncatesMillimetresAt96Dpi) {
  struct Case {
    double widthMm, heightMm;
    int width, height;
  };
  const Case cases[] = {
      {210, 297, 793, 1122},  // A4
      {62, 122, 234, 461},    // 10 m point buffer at 1:10000
      {160, 170, 604, 642},   // 1000 m × 500 m rectangle
      {25.4, 50.8, 96, 192},  // whole inches stay whole
      {0.2, 0.2, 0, 0},
  };
  for (const Case& c : cases) {
    const QSize size = PagePixelSize(QSizeF(c.widthMm, c.heightMm));
    EXPECT_EQ(size, QSize(c.width, c.height)) << c.widthMm << " × " << c.heightMm;
  }
}

TEST(CreateExporterForExt, AcceptsTheTableInAnyCaseAndRefusesOthers) {
  for (const char* ext : {".BMP", ".emf", ".Jpg", ".png", ".PDF", ".tif", ".gif"})
    EXPECT_NE(CreateExporterForExt(QString::fromLatin1(ext)), nullptr) << ext;
  struct Case {
    const char* ext;
    const char* message;
  };
  // The message starts with the refused extension in upper case, so an empty extension leaves the
  // bare text. The longer spellings .jpeg and .tiff are refused although .jpg and .tif are
  // accepted.
  const Case refused[] = {{".jpeg", ".JPEG错误的文件类型 (可用: .pdf .png .jpg .bmp .tif .gif .emf)"},
                          {".tiff", ".TIFF错误的文件类型 (可用: .pdf .png .jpg .bmp .tif .gif .emf)"},
                          {"", "错误的文件类型 (可用: .pdf .png .jpg .bmp .tif .gif .emf)"}};
  for (const Case& c : refused) {
    try {
      CreateExporterForExt(QString::fromLatin1(c.ext));
      // Reached only when nothing was thrown; without it an accepted extension would pass
      // unnoticed.
      ADD_FAILURE() << c.ext << " accepted";
    } catch (const TessaroError& e) {
      EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
    }
  }
}

TEST(WithDefaultExtension, AddsTheFilterExtensionOnlyToBareNames) {
  struct Case {
    const char* name;
    int filter;
    const char* result;
  };
  // Filter 1 stands for .jpg, 3 for .emf and 6 for .pdf. An extension already typed wins over the
  // filter, even .jpeg, which the exporter table refuses. The dot in the folder a.b does not count
  // as an extension, and an empty name stays empty instead of becoming ".pdf".
  const Case cases[] = {
      {"/tmp/page", 6, "/tmp/page.pdf"},         {"/tmp/page", 1, "/tmp/page.jpg"},
      {"/tmp/page.tif", 6, "/tmp/page.tif"},     {"/tmp/page.jpeg", 1, "/tmp/page.jpeg"},
      {"/tmp/a.b/page", 3, "/tmp/a.b/page.emf"}, {"", 6, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WithDefaultExtension(QString::fromLatin1(c.name), c.filter), QString::fromLatin1(c.result)) << c.name;
}

TEST(ExportMapFrameView, UnknownTypeWritesNothing) {
  TempFolder folder;
  auto page = SmallPage();
  const QString file = folder.file(QStringLiteral("page.jpeg"));
  EXPECT_THROW(ExportMapFrameView(page->layout(), file), TessaroError);
  // The refusal has to come before the target is created, or an empty file would be left behind.
  EXPECT_FALSE(QFile::exists(file));
}

TEST(ExportMapFrameView, EveryImageTypeReadsBackAtThePagePixelSize) {
  TempFolder folder;
  auto page = SmallPage();
  struct Case {
    const char* name;
    QByteArray format;
  };
  // The second column holds Qt's own format names, so .JPG reads back as "jpeg" and .tif as
  // "tiff". The upper-case name also takes the export through the case-insensitive lookup.
  const Case cases[] = {
      {"page.png", "png"}, {"page.JPG", "jpeg"}, {"page.bmp", "bmp"}, {"page.tif", "tiff"}, {"page.gif", "gif"}};
  for (const Case& c : cases) {
    const QString file = folder.file(QString::fromLatin1(c.name));
    ExportMapFrameView(page->layout(), file);
    QImageReader reader(file);
    EXPECT_EQ(reader.format(), c.format) << c.name;
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << c.name << ": " << reader.errorString().toStdString();
    // 62 × 122 mm at 96 dpi. The 10 mm square covers about 37 pixels from the corner, so (10, 10)
    // lies well inside it and (120, 300) far outside; the wide grey limits leave room for lossy
    // JPEG.
    EXPECT_EQ(image.size(), QSize(234, 461)) << c.name;
    // The square is black, the rest of the page white.
    EXPECT_LT(qGray(image.pixel(10, 10)), 40) << c.name;
    EXPECT_GT(qGray(image.pixel(120, 300)), 215) << c.name;
  }
}

TEST(ExportMapFrameView, AFileThatCannotBeWrittenIsAnError) {
  TempFolder folder;
  auto page = SmallPage();
  for (const char* ext : {".png", ".jpg", ".bmp", ".tif", ".gif", ".pdf", ".emf"}) {
    // The folder "missing" is never created, so each writer fails on opening its target and has to
    // report that as a TessaroError.
    const QString file = folder.file(QStringLiteral("missing/page") + QLatin1String(ext));
    EXPECT_THROW(ExportMapFrameView(page->layout(), file), TessaroError) << ext;
  }
}

TEST(ExportMapFrameView, GifIsAnEightBitPaletteImage) {
  TempFolder folder;
  auto page = SmallPage();
  const QString file = folder.file(QStringLiteral("page.gif"));
  ExportMapFrameView(page->layout(), file);
  QFile raw(file);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  // Both GIF signatures, GIF87a and GIF89a, begin with these four characters.
  EXPECT_TRUE(raw.read(6).startsWith("GIF8"));
  GDALDatasetH dataset = GDALOpen(file.toUtf8().constData(), GA_ReadOnly);
  ASSERT_NE(dataset, nullptr);
  EXPECT_EQ(GDALGetRasterCount(dataset), 1);
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  EXPECT_EQ(GDALGetRasterDataType(band), GDT_Byte);
  EXPECT_NE(GDALGetRasterColorTable(band), nullptr);
  EXPECT_EQ(GDALGetRasterXSize(dataset), 234);
  GDALClose(dataset);
  // GDAL may write this side file when a dataset is closed, so the check comes after GDALClose.
  EXPECT_FALSE(QFile::exists(file + QStringLiteral(".aux.xml")));
}

TEST(ExportWindowView, DrawsTheShownRegionIntoTheWholePageImage) {
  TempFolder folder;
  auto page = SmallPage();
  const QString file = folder.file(QStringLiteral("window.png"));
  // Zoomed in on the top-left quarter: the 10 mm square fills twice as many pixels.
  ExportWindowView(page->layout(), QRectF(0, 0, 31, 61), file);
  // The region is half the page in each direction, so everything doubles: the square now ends near
  // pixel 75 instead of 37. That puts (60, 60) inside it and (90, 90) outside.
  const QImage image(file);
  EXPECT_EQ(image.size(), QSize(234, 461));
  EXPECT_LT(qGray(image.pixel(60, 60)), 40);
  EXPECT_GT(qGray(image.pixel(90, 90)), 215);
  // Exporting the whole page over the same file makes (60, 60) white again, which shows that the
  // window export did not leave its region behind in the layout.
  ExportMapFrameView(page->layout(), file);
  EXPECT_GT(qGray(QImage(file).pixel(60, 60)), 215);
}

class PdfAndEmfExport : public DemoFrameFixture {};

TEST_F(PdfAndEmfExport, PdfKeepsTheTextsSearchable) {
  TempFolder folder;
  auto page = BuildFramePage(Open(), QStringLiteral("demo"));
  const QString file = folder.file(QStringLiteral("page.pdf"));
  ExportMapFrameView(page->layout(), file);
  // The dash sends the extracted text to standard output. Text drawn as outlines would not appear
  // there.
  const QString text = RunTool(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
  if (text.isEmpty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  EXPECT_TRUE(text.contains(QStringLiteral("示范图幅"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("中右")));
}

// The page is vectors and text only: the hatched centre cell of the diagram is lines, sharp in print.
TEST_F(PdfAndEmfExport, PdfHoldsNoPictures) {
  TempFolder folder;
  auto page = BuildFramePage(Open(), QStringLiteral("demo"));
  const QString file = folder.file(QStringLiteral("page.pdf"));
  ExportMapFrameView(page->layout(), file);
  const QString list = RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file});
  // pdfimages prints its headings even when the PDF has no pictures, so exactly two lines mean
  // none.
  if (list.isEmpty()) GTEST_SKIP() << "pdfimages (poppler-utils) is not installed";
  // Two heading lines, then one line per picture.
  EXPECT_EQ(list.trimmed().split(QLatin1Char('\n')).size(), 2) << list.toStdString();
}

// Reads the records of a metafile: type and size of each, checking the framing on the way.
struct EmfRecord {
  quint32 type;
  QByteArray bytes;
};
// Each record begins with a little-endian type and size, and the size counts those 8 bytes too.
// The stored bytes keep them, so field offsets used on a record count from its very start.
std::vector<EmfRecord> ParseEmf(const QByteArray& data) {
  std::vector<EmfRecord> records;
  int offset = 0;
  while (offset + 8 <= data.size()) {
    const quint32 type = qFromLittleEndian<quint32>(data.constData() + offset);
    const quint32 size = qFromLittleEndian<quint32>(data.constData() + offset + 4);
    // A size below 8 must end the walk, since a size of 0 would never move the offset forward.
    // Sizes must also be multiples of 4 and stay within the data.
    if (size < 8 || size % 4 || offset + int(size) > data.size()) {
      ADD_FAILURE() << "bad record size " << size << " at " << offset;
      return records;
    }
    records.push_back({type, data.mid(offset, int(size))});
    offset += int(size);
  }
  // One to seven stray bytes after the last record end the loop quietly and are caught here.
  EXPECT_EQ(offset, data.size());
  return records;
}
// There is no bounds check: the four bytes from this offset must lie within the record.
qint32 Int(const QByteArray& b, int at) {
  return qFromLittleEndian<qint32>(b.constData() + at);
}

TEST_F(PdfAndEmfExport, EmfIsAWellFormedVectorMetafile) {
  TempFolder folder;
  auto page = BuildFramePage(Open(), QStringLiteral("demo"));
  const QString file = folder.file(QStringLiteral("page.emf"));
  ExportMapFrameView(page->layout(), file);
  QFile in(file);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const QByteArray data = in.readAll();
  const std::vector<EmfRecord> records = ParseEmf(data);
  ASSERT_GE(records.size(), 3u);

  const QByteArray& header = records.front().bytes;
  ASSERT_EQ(records.front().type, 1u);
  const QSizeF pageMm = PageSize(page->layout());
  const QSize pixels = PagePixelSize(pageMm);
  EXPECT_EQ(Int(header, 8), 0);  // bounds, inclusive device pixels
  // The bounds include their last pixel, hence one less than the size: a page 234 pixels wide ends
  // at 233.
  EXPECT_EQ(Int(header, 16), pixels.width() - 1);
  EXPECT_EQ(Int(header, 20), pixels.height() - 1);
  // A 62 mm page would read 6200 here; the tolerance of 2 allows 0.02 mm for rounding.
  EXPECT_NEAR(Int(header, 32), pageMm.width() * 100, 2);  // frame, 0.01 mm
  EXPECT_NEAR(Int(header, 36), pageMm.height() * 100, 2);
  // The EMF signature: in file order the bytes spell a space followed by "EMF".
  EXPECT_EQ(quint32(Int(header, 40)), 0x464D4520u);
  // The header repeats the file's total size and record count, which are settled only once the
  // last record is written, so both are compared with what was actually parsed.
  EXPECT_EQ(Int(header, 48), data.size());
  EXPECT_EQ(Int(header, 52), int(records.size()));
  EXPECT_EQ(records.back().type, 14u);  // EOF

  std::map<quint32, int> counts;
  // A type that never occurs reads as 0 from the map below, so its check fails under its own
  // label.
  for (const EmfRecord& r : records) ++counts[r.type];
  EXPECT_GT(counts[95], 0) << "pens";
  EXPECT_GT(counts[39], 0) << "brushes";
  EXPECT_GT(counts[7], 0) << "polylines";
  EXPECT_GT(counts[8], 0) << "polygons";
  EXPECT_GE(counts[84], 13) << "texts";
  // Only the hatched cell goes in as a bitmap, never the page.
  for (const EmfRecord& r : records)
    if (r.type == 81)
      EXPECT_LT(double(Int(r.bytes, 72)) * Int(r.bytes, 76), 0.01 * pixels.width() * pixels.height() * 400);
  // The title is found only if it stands in the file as one unbroken run of UTF-16 characters, two
  // bytes each; single-character records or outlines would not match.
  const QString title = QStringLiteral("示范图幅");
  EXPECT_TRUE(data.contains(QByteArray(reinterpret_cast<const char*>(title.utf16()), title.size() * 2)));
}

TEST_F(PdfAndEmfExport, LibreOfficeShowsTheEmfPage) {
  if (QStandardPaths::findExecutable(QStringLiteral("libreoffice")).isEmpty())
    GTEST_SKIP() << "libreoffice is not installed; the metafile's framing is checked above";
  TempFolder folder;
  auto page = BuildFramePage(Open(), QStringLiteral("demo"));
  const QString file = folder.file(QStringLiteral("page.emf"));
  ExportMapFrameView(page->layout(), file);
  QProcess office;
  office.start(QStringLiteral("libreoffice"), {QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                                               QStringLiteral("png"), QStringLiteral("--outdir"), folder.path(), file});
  // Waits up to two minutes; a process that fails to start also returns false here.
  ASSERT_TRUE(office.waitForFinished(120000));
  // The converter keeps the base name, so page.emf becomes page.png in the output folder.
  const QImage shown(folder.file(QStringLiteral("page.png")));
  ASSERT_FALSE(shown.isNull());
  int dark = 0;
  // Samples every second pixel both ways, a quarter of the image; each comparison adds 0 or 1. A
  // blank page would count 0, so more than 200 dark samples show that something was really drawn.
  for (int y = 0; y < shown.height(); y += 2)
    for (int x = 0; x < shown.width(); x += 2) dark += qGray(shown.pixel(x, y)) < 100;
  EXPECT_GT(dark, 200) << "the frame lines are drawn";
}

}  // namespace
}  // namespace tessaro::test
