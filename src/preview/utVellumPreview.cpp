/*
 * Opens a modal print preview of the first page of the layout shown in a view. The printer first
 * takes over the page's size and orientation without margins; then each paint request of the
 * dialog draws the page anew through the layout exporter, onto the printer that the request names.
 */
#include "preview/utVellumPreview.h"

#include <qgslayout.h>
#include <qgslayoutexporter.h>
#include <qgslayoutitempage.h>
#include <qgslayoutmeasurementconverter.h>
#include <qgslayoutpagecollection.h>
#include <qgslayoutrendercontext.h>
#include <qgslayoutview.h>

#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>

namespace {

// The first page of the layout in millimetres; a clip-print page has only one.
QPageLayout PageLayoutOf(QgsLayout& layout) {
  const QgsLayoutSize size = layout.renderContext().measurementConverter().convert(
      layout.pageCollection()->page(0)->pageSize(), QgsUnitTypes::LayoutMillimeters);
  const QSizeF mm = size.toQSizeF();
  // QPageSize wants portrait dimensions; the orientation turns them.
  const bool landscape = mm.width() > mm.height();
  // A page of 420 x 297 mm is passed as 297 x 420 with Landscape. Passing the wide size together
  // with Landscape would turn it back to upright.
  return QPageLayout(
      QPageSize(landscape ? mm.transposed() : mm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
      landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

void DrawPage(QgsLayout& layout, QPrinter* printer) {
  QPainter painter;
  if (!painter.begin(printer)) return;
  QgsLayoutExporter exporter(&layout);
  exporter.renderPage(&painter, 0);
  painter.end();
}

}  // namespace

extern "C" int LayeroutPreview(QgsLayoutView* layoutControl, int zoomPercent) {
  QgsLayout* layout = layoutControl ? layoutControl->currentLayout() : nullptr;
  if (!layout || layout->pageCollection()->pageCount() == 0) return -1;

  QPrinter printer(QPrinter::HighResolution);
  // Puts the origin at the corner of the paper rather than of the printable area, so the layout
  // page covers the whole sheet.
  printer.setFullPage(true);
  printer.setPageLayout(PageLayoutOf(*layout));
  printer.setDocName(QStringLiteral("布局"));

  QPrintPreviewDialog dialog(&printer, layoutControl->window());
  dialog.setWindowTitle(QStringLiteral("打印预览"));
  dialog.resize(900, 700);
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested,
                   [layout](QPrinter* target) { DrawPage(*layout, target); });
  // The widget takes a ratio, so 150 percent becomes 1.5.
  if (zoomPercent > 0) {
    if (auto* preview = dialog.findChild<QPrintPreviewWidget*>()) {
      preview->setZoomMode(QPrintPreviewWidget::CustomZoom);
      preview->setZoomFactor(zoomPercent / 100.0);
    }
  }
  return dialog.exec() == QDialog::Accepted ? 1 : 0;
}
