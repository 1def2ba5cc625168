// Enhanced Metafile (EMF) output of a page: a writer of EMF records and a paint device that turns
// the drawing of a page into vector records (pens, brushes, polygons, polylines, texts, bitmaps).
#pragma once

#include <QByteArray>
#include <QPaintDevice>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <memory>

class QImage;

namespace tessaro {

class TEmfPaintEngine;

//! A paint device whose drawing becomes an EMF file of \a pixelSize device pixels on a page of
//! \a pageMm millimetres. Coordinates are stored in 0.01 mm, so nothing is lost to pixel rounding.
//! Save() writes the file; painting must have ended.
class TEmfPaintDevice final : public QPaintDevice {
 public:
  TEmfPaintDevice(const QSize& pixelSize, const QSizeF& pageMm);
  ~TEmfPaintDevice() override;

  QPaintEngine* paintEngine() const override;
  //! Writes the metafile; throws TessaroError when the file cannot be written.
  void Save(const QString& fileName) const;
  //! The metafile as bytes.
  QByteArray Bytes() const;

 protected:
  int metric(PaintDeviceMetric metric) const override;

 private:
  QSize mPixels;
  QSizeF mPageMm;
  std::unique_ptr<TEmfPaintEngine> mEngine;
};

}  // namespace tessaro
