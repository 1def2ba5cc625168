/*
 * Measures a font's line height in millimetres on the given device, or on a one-pixel 96 dpi image
 * when there is none.
 */
#include "common/utFontinfo.h"

#include <QFontMetricsF>
#include <QImage>
#include <cmath>

namespace tessaro {

double FontHeightMM(const QFont& font, QPaintDevice* surface) {
  // Declared outside the if because surface may point to it until the metrics are read.
  QImage screenLike;
  if (!surface) {
    constexpr double kDotsPerMetreAt96Dpi = 96.0 / 0.0254;
    screenLike = QImage(1, 1, QImage::Format_ARGB32);
    screenLike.setDotsPerMeterX(static_cast<int>(std::lround(kDotsPerMetreAt96Dpi)));
    screenLike.setDotsPerMeterY(static_cast<int>(std::lround(kDotsPerMetreAt96Dpi)));
    surface = &screenLike;
  }
  const int dpiX = surface->logicalDpiX();
  if (dpiX <= 0) return 0.0;
  const QFontMetricsF metrics(font, surface);
  return metrics.height() * 25.4 / dpiX;
}

}  // namespace tessaro
