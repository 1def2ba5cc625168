// Comparison of a rendered page with its committed reference image.
#pragma once

#include <QImage>
#include <QString>

namespace tessaro::test {

//! Pixels of \a rendered and \a reference (same size) with a channel, alpha included, more than
//! \a colourTolerance apart.
int DifferingPixels(const QImage& rendered, const QImage& reference, int colourTolerance);

//! Expects the image file \a renderedPath to differ from \a reference in at most \a allowedPixels pixels
//! by more than \a colourTolerance in a channel. On a mismatch the rendered image is kept in the temp folder
//! and the failure names it. TESSARO_UPDATE_REFERENCES=1 copies the rendered image over the reference instead.
void ExpectLikeReferenceImage(const QString& reference, const QString& renderedPath, int colourTolerance,
                              int allowedPixels);

}  // namespace tessaro::test
