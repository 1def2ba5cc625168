// Export of a page to an image, an Enhanced Metafile or a PDF, at 96 dots per inch.
#pragma once

#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <memory>
#include <vector>

class QgsLayout;

namespace tessaro {

constexpr double kExportDpi = 96.0;
constexpr double kMillimetresPerInch = 25.4;

//! Image size of a page: trunc(mm × 96 ÷ 25.4) pixels in each direction (210 × 297 mm → 793 × 1122).
QSize PagePixelSize(const QSizeF& pageMm);

//! One kind of output file.
class TPageExporter {
 public:
  virtual ~TPageExporter() = default;
  //! Draws \a region of \a layout (page millimetres) into \a fileName, as a picture of \a pixels
  //! pixels at 96 dpi for a page of \a pageMm. Throws TessaroError when the file cannot be written.
  virtual void Export(QgsLayout& layout, const QRectF& region, const QSize& pixels, const QSizeF& pageMm,
                      const QString& fileName) = 0;
};

//! The exporter of an extension (".BMP", ".EMF", ".JPG", ".PNG", ".PDF", ".TIF", ".GIF", any letter
//! case, with the dot); any other fails with "%s错误的文件类型" before anything is written.
std::unique_ptr<TPageExporter> CreateExporterForExt(const QString& ext);

//! The filter of the export file dialog; its index (1 to 6) gives the default extension.
extern const QString kExportFileFilter;
//! \a fileName as chosen in the export dialog: a name without extension gets the default extension
//! of the filter \a filterIndex (1 ".jpg", 2 ".bmp", 3 ".emf", 4 ".png", 5 ".gif", 6 ".pdf").
QString WithDefaultExtension(const QString& fileName, int filterIndex);

//! The extension of \a fileName with its dot ("" when it has none).
QString FileExtension(const QString& fileName);

//! Exports \a visibleRegion (what a window shows of the page, in page millimetres) drawn into a
//! picture of the whole page's pixel size.
void ExportWindowView(QgsLayout& layout, const QRectF& visibleRegion, const QString& fileName);

//! Exports the area of the focus map's frame (the whole page for a clip print) at the page's pixel size.
void ExportMapFrameView(QgsLayout& layout, const QString& fileName);

//! Writes each layout's first page as one page of a PDF, each at its own size in millimetres;
//! texts stay text. The document's title is the first layout's object name (a frame page: its dataset).
void ExportLayoutsToPdf(const std::vector<QgsLayout*>& layouts, const QString& fileName);

//! A PDF written page by page, each page at its own size in millimetres (not rounded to whole
//! points), texts kept as text: a page is drawn into the file when it is added, so a layout may be
//! released as soon as AddPage returns. The document's title is the object name of the first
//! page's layout (a frame page: its dataset).
class TPdfDocumentWriter {
 public:
  explicit TPdfDocumentWriter(const QString& fileName);
  ~TPdfDocumentWriter();
  TPdfDocumentWriter(const TPdfDocumentWriter&) = delete;
  TPdfDocumentWriter& operator=(const TPdfDocumentWriter&) = delete;

  //! Draws the layout's first page as the next page. TessaroError when the file cannot be written.
  void AddPage(QgsLayout& layout);
  //! Draws \a region of \a layout (page millimetres) as the next page, of \a pageMm.
  void AddPage(QgsLayout& layout, const QRectF& region, const QSizeF& pageMm);
  //! Completes the file. TessaroError when no page was added or the file could not be written.
  void Finish();
  int PageCount() const { return mPageCount; }

 private:
  class TImpl;
  std::unique_ptr<TImpl> mImpl;
  int mPageCount = 0;
};

}  // namespace tessaro
