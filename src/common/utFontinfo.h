// Measuring fonts on a drawing surface.
#pragma once

#include <QFont>

class QPaintDevice;

namespace tessaro {

//! Height of one line of text in \a font on \a surface, in millimetres: the line height in the
//! surface's pixels times 25.4 divided by its horizontal logical resolution (dots per inch).
//! A null \a surface measures on an image of 96 dpi.
double FontHeightMM(const QFont& font, QPaintDevice* surface = nullptr);

}  // namespace tessaro
