/*
 * Renders a region of a QGIS layout into a picture, metafile or PDF file. The entry points find
 * the region and the page size, CreateExporterForExt() picks the exporter by file extension, and
 * its Export() draws through QgsLayoutExporter while a TRenderContextScope holds the layout's
 * settings. The picture formats share RenderImage(), whereas EMF and PDF are painted as vectors.
 * TPdfDocumentWriter collects one or more pages and has to be closed with Finish(), which also
 * corrects the page boxes in the written file. Failures reach the caller as exceptions with a
 * message for the operator.
 */
#include "app/utExporters.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <qgslayout.h>
#include <qgslayoutexporter.h>
#include <qgslayoutitemmap.h>
#include <qgslayoutrendercontext.h>
#include <qgspaintenginehack.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cmath>

#include "app/utEmfWriter.h"
#include "app/utLayoutExtent.h"
#include "app/utPdfTextMaps.h"
#include "common/utError.h"
#include "gis/utGISRuntime.h"

namespace tessaro {
namespace {

// Sets the layout's render context for one export and puts it back afterwards.
class TRenderContextScope {
 public:
  // The old settings are read in the initialisers, before the body changes them. mContext has to
  // stay the first member, because the others are initialised from it.
  TRenderContextScope(QgsLayout& layout, double dpi, bool vector)
      : mContext(layout.renderContext()),
        mFlags(mContext.flags()),
        mDpi(mContext.dpi()),
        mTextFormat(mContext.textRenderFormat()) {
    mContext.setDpi(dpi);
    mContext.setFlag(QgsLayoutRenderContext::FlagAntialiasing, true);
    mContext.setFlag(QgsLayoutRenderContext::FlagForceVectorOutput, vector);
    mContext.setFlag(QgsLayoutRenderContext::FlagUseAdvancedEffects, !vector);
    // Texts stay text in vector output, so a PDF can be searched and an EMF edited.
    mContext.setTextRenderFormat(vector ? Qgis::TextRenderFormat::AlwaysText : Qgis::TextRenderFormat::AlwaysOutlines);
  }
  // Runs on exceptions too, so a failed export does not leave its resolution or text format behind
  // in the layout.
  ~TRenderContextScope() {
    mContext.setFlags(mFlags);
    mContext.setDpi(mDpi);
    mContext.setTextRenderFormat(mTextFormat);
  }

 private:
  // A reference into the layout, which therefore has to outlive the scope.
  QgsLayoutRenderContext& mContext;
  QgsLayoutRenderContext::Flags mFlags;
  double mDpi;
  Qgis::TextRenderFormat mTextFormat;
};

// Has to run before a resolution is computed, since the sizes are used as divisors there and in
// the EMF engine.
void RequireDrawableRegion(const QRectF& region, const QSize& pixels) {
  if (pixels.isEmpty() || region.isEmpty()) throw TessaroError(QStringLiteral("页面大小为0，不能输出"));
}

QImage RenderImage(QgsLayout& layout, const QRectF& region, const QSize& pixels) {
  RequireDrawableRegion(region, pixels);
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull())
    throw TessaroError(QStringLiteral("页面太大，内存不足: %1×%2像素").arg(pixels.width()).arg(pixels.height()));
  // The picture's resolution follows what it shows: a zoomed-in region is drawn finer.
  const double dpi = (pixels.width() / region.width() + pixels.height() / region.height()) / 2.0 * kMillimetresPerInch;
  // Stores the resolution in dots per metre. 800 pixels over a region 200 mm wide are 4 per mm, so
  // 101.6 dpi and 4000 dots per metre; over 100 mm they are twice that.
  image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
  image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
  // A new QImage holds undefined pixels, and the formats written later have no transparency, so
  // the paper has to be painted first.
  image.fill(Qt::white);
  TRenderContextScope scope(layout, dpi, false);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  QgsLayoutExporter(&layout).renderRegion(&painter, region);
  painter.end();
  return image;
}

//! Why a file cannot be created where it is asked for, as far as its folder tells.
QString FolderReason(const QString& fileName) {
  // absolutePath() resolves a bare file name against the current folder, so that folder is tested.
  // The tests go from the general to the particular, and an empty result means that the folder
  // gives no reason.
  const QFileInfo folder(QFileInfo(fileName).absolutePath());
  if (!folder.exists()) return QStringLiteral("文件夹%1不存在").arg(folder.filePath());
  if (!folder.isDir()) return QStringLiteral("%1不是文件夹").arg(folder.filePath());
  if (!folder.isWritable()) return QStringLiteral("没有写入文件夹%1的权限").arg(folder.filePath());
  if (QFileInfo(fileName).isDir()) return QStringLiteral("同名的文件夹已存在");
  return QString();
}

QString CannotWrite(const QString& fileName, const QString& reason) {
  // The folder's reason is the operator's own words; the library's text is the last resort.
  const QString folder = FolderReason(fileName);
  const QString why = folder.isEmpty() ? reason : folder;
  // Both values go into a single arg() call, so a "%2" inside the file name is not taken for a
  // place marker.
  return why.isEmpty() ? QStringLiteral("不能写入文件%1").arg(fileName)
                       : QStringLiteral("不能写入文件%1: %2").arg(fileName, why);
}

class TQtImageExporter final : public TPageExporter {
 public:
  TQtImageExporter(QByteArray format, QImage::Format pixelFormat)
      : mFormat(std::move(format)), mPixelFormat(pixelFormat) {}
  void Export(QgsLayout& layout, const QRectF& region, const QSize& pixels, const QSizeF&,
              const QString& fileName) override {
    // The conversion drops the alpha channel, which carries nothing after drawing on white. The
    // page size in millimetres is not needed, as the resolution is already in the image.
    const QImage image = RenderImage(layout, region, pixels).convertToFormat(mPixelFormat);
    QImageWriter writer(fileName, mFormat);
    if (mFormat == "jpg") writer.setQuality(95);
    if (mFormat == "tif") writer.setCompression(1);  // LZW
    if (!writer.write(image)) throw TessaroError(CannotWrite(fileName, writer.errorString()));
  }

 private:
  QByteArray mFormat;
  QImage::Format mPixelFormat;
};

// Qt reads GIF but cannot write it; GDAL's GIF driver writes the 8-bit palette image.
class TGifExporter final : public TPageExporter {
 public:
  void Export(QgsLayout& layout, const QRectF& region, const QSize& pixels, const QSizeF&,
              const QString& fileName) override {
    // Without dithering, each pixel takes the nearest palette colour, so flat areas and thin lines
    // stay free of speckles.
    const QImage indexed = RenderImage(layout, region, pixels)
                               .convertToFormat(QImage::Format_RGB32)
                               .convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    GDALDriverH mem = GDALGetDriverByName("MEM");
    GDALDriverH gif = GDALGetDriverByName("GIF");
    if (!mem || !gif) throw TessaroError(QStringLiteral("GDAL没有GIF驱动，不能输出GIF"));
    // GDALCreateCopy() needs a dataset to copy from, so the palette indices are first put into one
    // in memory.
    GDALDatasetH source = GDALCreate(mem, "", indexed.width(), indexed.height(), 1, GDT_Byte, nullptr);
    GDALRasterBandH band = GDALGetRasterBand(source, 1);
    // QImage lines are filled up to 4 bytes, so the line length is passed along: a width of 5 has
    // lines of 8 bytes. The cast is needed because GDALRasterIO takes one pointer type for both
    // directions; when writing to the band it just reads the buffer.
    CPLErr status =
        GDALRasterIO(band, GF_Write, 0, 0, indexed.width(), indexed.height(), const_cast<uchar*>(indexed.constBits()),
                     indexed.width(), indexed.height(), GDT_Byte, 1, int(indexed.bytesPerLine()));
    GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
    const QVector<QRgb> colors = indexed.colorTable();
    for (int i = 0; i < colors.size(); ++i) {
      const GDALColorEntry entry{short(qRed(colors[i])), short(qGreen(colors[i])), short(qBlue(colors[i])), 255};
      GDALSetColorEntry(table, i, &entry);
    }
    // The band keeps its own copy of the table, so the table can be destroyed right after.
    GDALSetRasterColorTable(band, table);
    GDALDestroyColorTable(table);
    // Keeps GDAL from putting an .aux.xml file next to the picture. The setting holds for the
    // whole thread and is taken back right after the copy, before anything can throw.
    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", "NO");
    // Clears older messages, so that an error found afterwards comes from this copy.
    CPLErrorReset();
    GDALDatasetH written =
        status == CE_None ? GDALCreateCopy(gif, fileName.toUtf8().constData(), source, FALSE, nullptr, nullptr, nullptr)
                          : nullptr;
    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", nullptr);
    // The source may go once the copy is done, and it is closed before the failure is raised so
    // that it is released either way.
    GDALClose(source);
    if (!written) RaiseRuntimeError(CannotWrite(fileName, QString()));
    GDALClose(written);
  }
};

class TEmfExporter final : public TPageExporter {
 public:
  void Export(QgsLayout& layout, const QRectF& region, const QSize& pixels, const QSizeF& pageMm,
              const QString& fileName) override {
    // The EMF engine divides by the pixel size, so an empty page is refused before the device is
    // built.
    RequireDrawableRegion(region, pixels);
    TEmfPaintDevice device(pixels, pageMm);
    {
      // The block ends the painting before Save() reads the records. The painter is destroyed
      // first, and the layout gets its settings back after that.
      TRenderContextScope scope(layout, kExportDpi, true);
      QPainter painter(&device);
      QgsLayoutExporter(&layout).renderRegion(&painter, region);
    }
    device.Save(fileName);
  }
};

QPageSize ExactPageSize(const QSizeF& mm) {
  // ExactMatch keeps QPageSize from snapping to a standard format that is merely close to the
  // wanted size.
  return QPageSize(mm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
}

//! The PDF writer gives each page a media box in whole points: the boxes of \a file, in page order,
//! are written over with \a pagesMm. The numbers keep their width (padded in front), so no offset
//! of the file moves; the file is read a block at a time.
bool SetExactMediaBoxes(QFile& file, const std::vector<QSizeF>& pagesMm) {
  const QByteArray key = "/MediaBox [0 0 ";
  constexpr qint64 kBlock = 1 << 20, kBoxLength = 64;  // the key and two numbers fit in a box length
  auto points = [](double mm) { return mm / kMillimetresPerInch * 72.0; };
  qint64 position = 0;
  // position moves on from page to page, so the n-th box found gets the n-th size.
  for (const QSizeF& page : pagesMm) {
    int at = -1;
    QByteArray block;
    for (;;) {
      if (!file.seek(position)) return false;
      // Blocks overlap by one box length, so a key on the border between two blocks is whole in
      // one of them.
      block = file.read(kBlock + kBoxLength);
      if (block.size() < key.size()) return true;  // fewer boxes than pages: nothing more to mend
      const bool last = block.size() < kBlock + kBoxLength;
      at = block.indexOf(key);
      // A hit counts once the whole box lies in the block. In the last block there is nothing more
      // to read, so a shorter remainder is accepted.
      if (at >= 0 && (at + kBoxLength <= block.size() || last)) break;
      if (last) return true;
      // A box cut by the block's end is read again from its key; the overlap keeps a cut key whole.
      position += at > 0 ? at : block.size() - kBoxLength;
    }
    // Offset of the first number within the block; adding position gives its place in the file.
    int field = at + key.size();
    const double exact[2] = {points(page.width()), points(page.height())};
    for (int i = 0; i < 2; ++i) {
      const int end = block.indexOf(i == 0 ? ' ' : ']', field);
      if (end < 0) return true;
      const int width = end - field;
      const QByteArray value = QByteArray::number(exact[i], 'f', 6);
      // A number that is too long for its field leaves the field as it is. 210 mm are 595.275591
      // points and fit into ten characters; 35.2 mm are 99.779528 and get one space in front when
      // the field held 100.000000.
      if (value.size() <= width) {
        if (!file.seek(position + field) || file.write(value.rightJustified(width, ' ')) != width) return false;
      }
      field = end + 1;
    }
    // The search for the next page goes on behind the closing bracket of this box.
    position += field;
  }
  return true;
}

class TPdfExporter final : public TPageExporter {
 public:
  // A PDF with a single page. The pixel size is ignored, as the page is laid out in millimetres.
  void Export(QgsLayout& layout, const QRectF& region, const QSize&, const QSizeF& pageMm,
              const QString& fileName) override {
    TPdfDocumentWriter document(fileName);
    document.AddPage(layout, region, pageMm);
    document.Finish();
  }
};

QRectF PageRect(QgsLayout& layout) {
  const QSizeF size = PageSize(layout);
  return QRectF(QPointF(0, 0), size);
}

void ExportRegion(QgsLayout& layout, const QRectF& region, const QString& fileName) {
  // The exporter is chosen before anything is drawn, so an unknown extension fails at once.
  std::unique_ptr<TPageExporter> exporter = CreateExporterForExt(FileExtension(fileName));
  const QSizeF pageMm = PageSize(layout);
  exporter->Export(layout, region, PagePixelSize(pageMm), pageMm, fileName);
}

}  // namespace

QSize PagePixelSize(const QSizeF& pageMm) {
  // A tiny allowance keeps sizes such as 62 mm (234.330…) and whole-pixel sizes from falling one
  // pixel short through binary rounding.
  auto pixels = [](double mm) { return int(std::trunc(mm * kExportDpi / kMillimetresPerInch + 1e-9)); };
  // Parts of a pixel are cut off, not rounded: 62 mm give 234 pixels, and 210 mm at the same
  // resolution give 793 from 793.70.
  return QSize(pixels(pageMm.width()), pixels(pageMm.height()));
}

// The order of the entries is tied to the extension list in WithDefaultExtension(), which is
// looked up by the number of the chosen filter.
const QString kExportFileFilter = QStringLiteral(
    "JPEG Image File (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp|Enhanced Metafiles (*.emf)|*.emf|png (*.png)|*.png|"
    "gif(*.gif)|*.gif|pdf(*.pdf)|*.pdf");

// Filter numbers start at 1, so "plan" with filter 4 becomes "plan.png". A name that already has a
// suffix is kept even if the suffix is no picture format: "plan.v2" stays and is refused later by
// CreateExporterForExt().
QString WithDefaultExtension(const QString& fileName, int filterIndex) {
  static const char* const extensions[] = {".jpg", ".bmp", ".emf", ".png", ".gif", ".pdf"};
  if (fileName.isEmpty() || !FileExtension(fileName).isEmpty() || filterIndex < 1 || filterIndex > 6) return fileName;
  return fileName + QLatin1String(extensions[filterIndex - 1]);
}

// Gives the part from the last dot on, with the dot: "a.b.png" yields ".png", while "a" and "a."
// yield an empty string.
QString FileExtension(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix();
  return suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;
}

// Case does not matter, but the spelling does: ".jpeg" and ".tiff" are refused just like an empty
// extension.
std::unique_ptr<TPageExporter> CreateExporterForExt(const QString& ext) {
  const QString upper = ext.toUpper();
  if (upper == QLatin1String(".BMP")) return std::make_unique<TQtImageExporter>("bmp", QImage::Format_RGB888);
  if (upper == QLatin1String(".EMF")) return std::make_unique<TEmfExporter>();
  if (upper == QLatin1String(".JPG")) return std::make_unique<TQtImageExporter>("jpg", QImage::Format_RGB888);
  if (upper == QLatin1String(".PNG")) return std::make_unique<TQtImageExporter>("png", QImage::Format_RGB32);
  if (upper == QLatin1String(".PDF")) return std::make_unique<TPdfExporter>();
  if (upper == QLatin1String(".TIF")) return std::make_unique<TQtImageExporter>("tif", QImage::Format_RGB32);
  if (upper == QLatin1String(".GIF")) return std::make_unique<TGifExporter>();
  throw TessaroError(QStringLiteral("%1错误的文件类型 (可用: .pdf .png .jpg .bmp .tif .gif .emf)").arg(upper));
}

void ExportWindowView(QgsLayout& layout, const QRectF& visibleRegion, const QString& fileName) {
  ExportRegion(layout, visibleRegion, fileName);
}

void ExportMapFrameView(QgsLayout& layout, const QString& fileName) {
  QgsLayoutItemMap* frame = FindMapFrame(layout);
  // The frame's rectangle is in the item's own coordinates and has to be mapped to the layout's. A
  // layout without a map frame is exported as a whole page.
  ExportRegion(layout, frame ? frame->mapRectToScene(frame->rect()) : PageRect(layout), fileName);
}

// The pointers are dereferenced unchecked and must not be null. With an empty list Finish()
// throws, and no file has been opened by then.
void ExportLayoutsToPdf(const std::vector<QgsLayout*>& layouts, const QString& fileName) {
  TPdfDocumentWriter document(fileName);
  for (QgsLayout* layout : layouts) document.AddPage(*layout);
  document.Finish();
}

// The order of the members matters: writer holds a pointer to file and painter paints on writer,
// so they are built in this order and destroyed in reverse.
class TPdfDocumentWriter::TImpl {
 public:
  explicit TImpl(const QString& fileName) : file(fileName), writer(&file) {
    writer.setCreator(QStringLiteral("Tessaro"));
    writer.setResolution(600);  // device units; lines and texts stay vectors
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  }

  // Without a file error there is no library text, and the message rests on what the folder tells.
  QString Failure() const {
    return CannotWrite(file.fileName(), file.error() == QFile::NoError ? QString() : file.errorString());
  }

  QFile file;
  QPdfWriter writer;
  QPainter painter;
  std::vector<QSizeF> pagesMm;
};

TPdfDocumentWriter::TPdfDocumentWriter(const QString& fileName) : mImpl(std::make_unique<TImpl>(fileName)) {}

// Ends a painting that did not get as far as Finish(), for example after an exception, while the
// writer and the file still exist.
TPdfDocumentWriter::~TPdfDocumentWriter() {
  if (mImpl->painter.isActive()) mImpl->painter.end();
}

void TPdfDocumentWriter::AddPage(QgsLayout& layout) {
  AddPage(layout, PageRect(layout), PageSize(layout));
}

void TPdfDocumentWriter::AddPage(QgsLayout& layout, const QRectF& region, const QSizeF& pageMm) {
  TImpl& d = *mImpl;
  // A new size takes effect with the next page begun, so it is set before begin() or newPage().
  d.writer.setPageSize(ExactPageSize(pageMm));
  if (mPageCount == 0) {
    // A frame page is named by its dataset: the document's title.
    d.writer.setTitle(layout.objectName());
    // The file is opened with the first page and not in the constructor, so a document without
    // pages leaves an existing file untouched.
    if (!d.file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !d.painter.begin(&d.writer))
      throw TessaroError(d.Failure());
    // The painter has its engine only after begin(), so the flags cannot be adjusted earlier.
    QgsPaintEngineHack::fixEngineFlags(d.painter.paintEngine());
  } else if (!d.writer.newPage()) {
    throw TessaroError(d.Failure());
  }
  // Every layout has a render context of its own, so the settings are made and taken back page by
  // page.
  TRenderContextScope scope(layout, 300, true);
  QgsLayoutExporter(&layout).renderRegion(&d.painter, region);
  ++mPageCount;
  // Remembered in page order, as Finish() matches these sizes to the boxes in the file by
  // position.
  d.pagesMm.push_back(pageMm);
  // Drawing calls do not report a failed write, so the file is asked after each page instead of at
  // the very end.
  if (d.file.error() != QFile::NoError) throw TessaroError(d.Failure());
}

// Ends the document and may be called once: a second call finds the painter inactive and throws.
void TPdfDocumentWriter::Finish() {
  TImpl& d = *mImpl;
  if (mPageCount == 0) throw TessaroError(QStringLiteral("没有可输出的页面"));
  // Ending the painter makes the PDF writer put out the closing parts of the document, so the file
  // is complete only from here on.
  const bool ended = d.painter.end();
  if (!ended || !d.file.flush() || d.file.error() != QFile::NoError) throw TessaroError(d.Failure());
  d.file.close();
  // Opened again for reading and writing, which keeps the contents, because the page boxes have to
  // be found before they can be overwritten in place. The first step that fails skips the
  // remaining ones.
  if (!d.file.open(QIODevice::ReadWrite) || !SetExactMediaBoxes(d.file, d.pagesMm) || !MendRadicalsOfTextMaps(d.file) ||
      !d.file.flush())
    throw TessaroError(d.Failure());
  d.file.close();
}

}  // namespace tessaro
