// A small rectangle frame dataset written without a generator: the page everyone can render while
// looking at the page machinery (batch rendering demo, rendering tests, benchmark).
#pragma once

#include <QString>

namespace tessaro {

//! Writes the frame dataset "y" + \a baseName at 1:\a scale (ground sizes are fixed, so 1:5000 gives a
//! page twice as large) into the geodatabase \a path (".gdb" or
//! ".gpkg"; created when missing): an inner neatline (ID 1) 1000 × 600 m, the outer neatline (ID 2)
//! 80 m outside it, a 200 m grid with band ticks, a crosshair (ID 0), a scale bar (ID 3), a 10 m
//! outer band (polygon ID 10), a small hatched cell (polygon ID 1) and texts in all nine alignments.
void WriteDemoFrameDataset(const QString& path, const QString& baseName = QStringLiteral("demo"), double scale = 10000);

}  // namespace tessaro
