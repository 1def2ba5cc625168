// A small rectangle frame dataset written without a generator: the page everyone can render while
// looking at the page machinery (batch rendering demo, rendering tests, benchmark).
#pragma once

#include <QString>

namespace tessaro {

//! Writes the frame dataset "y" + \a baseName at 1:10000 into the geodatabase \a path (".gdb" or
//! ".gpkg"; created when missing): an inner neatline (ID 1) 100 × 60 mm, the outer neatline (ID 2)
//! 8 mm outside it, a 200 m grid with band ticks, a crosshair (ID 0), a scale bar (ID 3), a 1 mm
//! outer band (polygon ID 10), a small hatched cell (polygon ID 1) and texts in all nine alignments.
void WriteDemoFrameDataset(const QString& path, const QString& baseName = QStringLiteral("demo"));

}  // namespace tessaro
