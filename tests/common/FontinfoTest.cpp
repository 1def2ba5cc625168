/*
 * Checks that FontHeightMM turns the pixel line height of a font into millimetres on paper. The
 * tests pass fonts from SongFont with no device, a one-pixel image of chosen resolution or a
 * widget, and compare the result with the font size or with Qt's own metrics. The image stands in
 * for a device because its dots per metre set the resolution that QFontMetricsF sees.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QWidget>

#include "common/utFontinfo.h"

namespace tessaro {
namespace {

QImage ImageAtDpi(double dpiX, double dpiY) {
  QImage image(1, 1, QImage::Format_ARGB32);
  // Qt stores whole dots per metre: 96 / 0.0254 = 3779.5 becomes 3780, which reads back as 96 dpi.
  image.setDotsPerMeterX(qRound(dpiX / 0.0254));
  image.setDotsPerMeterY(qRound(dpiY / 0.0254));
  return image;
}

QFont SongFont(double points) {
  QFont font(QStringLiteral("AR PL UMing CN"));
  font.setPointSizeF(points);
  return font;
}

TEST(FontHeightMM, LineHeightOnPaperIsAboutTheFontSize) {
  // A line is at least the em (points × 0.3528 mm, less pixel rounding) and well below twice it.
  for (const double points : {9.0, 12.0, 24.0}) {
    const double mm = FontHeightMM(SongFont(points), nullptr);
    EXPECT_GT(mm, points * 0.3528 - 0.27) << points;
    EXPECT_LT(mm, points * 0.3528 * 2.0) << points;
  }
  EXPECT_NEAR(FontHeightMM(SongFont(24), nullptr) / FontHeightMM(SongFont(12), nullptr), 2.0, 0.2);
}

TEST(FontHeightMM, ConvertsWithTheHorizontalResolution) {
  const QFont font = SongFont(12);
  QImage at96 = ImageAtDpi(96, 96);
  QImage wide = ImageAtDpi(192, 96);  // same pixel height, twice the horizontal dots per inch
  const double pixels = QFontMetricsF(font, &at96).height();
  EXPECT_NEAR(FontHeightMM(font, &at96), pixels * 25.4 / 96, 1e-9);
  // Doubling dpiX leaves the pixel height alone, so the millimetres halve.
  EXPECT_NEAR(FontHeightMM(font, &wide), FontHeightMM(font, &at96) / 2, 1e-9);
}

TEST(FontHeightMM, MeasuresOnAWidgetWithTheScreenResolution) {
  QWidget widget;
  QImage sameDpi = ImageAtDpi(widget.logicalDpiX(), widget.logicalDpiY());
  EXPECT_NEAR(FontHeightMM(SongFont(10.5), &widget), FontHeightMM(SongFont(10.5), &sameDpi), 1e-9);
}

}  // namespace
}  // namespace tessaro
