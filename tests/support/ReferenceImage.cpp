/*
 * Compares a rendered image file with a stored reference and reports a test failure when too many
 * pixels differ. ExpectLikeReferenceImage loads both files, settles missing images and unequal
 * sizes first, and only then has DifferingPixels count. In update mode it replaces the reference
 * and returns before any comparison.
 */
#include "support/ReferenceImage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>

namespace tessaro::test {

// Both images must have the same size, since the loops follow the first one and read the second at
// the same places.
int DifferingPixels(const QImage& rendered, const QImage& reference, int colourTolerance) {
  const QImage a = rendered.convertToFormat(QImage::Format_ARGB32);
  const QImage b = reference.convertToFormat(QImage::Format_ARGB32);
  int count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      // A pixel counts once, however many channels are off. With tolerance 3, 100 against 103
      // passes and 104 counts.
      if (std::abs(qRed(p) - qRed(q)) > colourTolerance || std::abs(qGreen(p) - qGreen(q)) > colourTolerance ||
          std::abs(qBlue(p) - qBlue(q)) > colourTolerance || std::abs(qAlpha(p) - qAlpha(q)) > colourTolerance)
        ++count;
    }
  return count;
}

namespace {

// The rendered image beside the temp folder's others, named after its reference.
QString KeepRendered(const QString& reference, const QString& renderedPath) {
  const QString kept =
      QDir::temp().filePath(QStringLiteral("tessaro-%1-rendered.png").arg(QFileInfo(reference).completeBaseName()));
  // QFile::copy() does not overwrite, so the image kept by an earlier run has to go first.
  QFile::remove(kept);
  return QFile::copy(renderedPath, kept) ? kept : QStringLiteral("(not kept: %1 cannot be copied)").arg(renderedPath);
}

}  // namespace

void ExpectLikeReferenceImage(const QString& reference, const QString& renderedPath, int colourTolerance,
                              int allowedPixels) {
  const QImage rendered(renderedPath);
  ASSERT_FALSE(rendered.isNull()) << "no rendered image " << renderedPath.toStdString();
  // The variable only has to exist; its value is not read, so 0 switches to updating as well.
  if (qEnvironmentVariableIsSet("TESSARO_UPDATE_REFERENCES")) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(reference).absolutePath())) << reference.toStdString();
    QFile::remove(reference);
    ASSERT_TRUE(QFile::copy(renderedPath, reference)) << reference.toStdString();
    return;
  }
  const QImage expected(reference);
  ASSERT_FALSE(expected.isNull()) << "no reference image " << reference.toStdString();
  if (rendered.size() != expected.size()) {
    ADD_FAILURE() << renderedPath.toStdString() << " is " << rendered.width() << "×" << rendered.height()
                  << ", its reference " << reference.toStdString() << " " << expected.width() << "×"
                  << expected.height() << "; rendered image kept as "
                  << KeepRendered(reference, renderedPath).toStdString();
    return;
  }
  const int differing = DifferingPixels(rendered, expected, colourTolerance);
  if (differing > allowedPixels)
    ADD_FAILURE() << differing << " pixels (of at most " << allowedPixels << ") differ from " << reference.toStdString()
                  << "; rendered image kept as " << KeepRendered(reference, renderedPath).toStdString();
}

}  // namespace tessaro::test
