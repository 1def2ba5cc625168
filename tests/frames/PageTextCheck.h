// What a cartographer refuses on a page, measured on the output itself: every text's ink, measured
// with the real font metrics, against the lines of its sheet and the other texts.
#pragma once

#include <QString>
#include <QStringList>

namespace tessaro::test {

//! The faults of the dataset y\a base of \a gdbPath, one readable line each: a text crossed by a line, a
//! text closer than \a clearanceMm of paper to a line (counting the line's drawn width: 1 mm for the
//! plane outer frame, 0.1 mm for the others) or to another text, a text inside the map area within
//! the inner neatline. Parts of one label written at one anchor (degrees and minutes of a corner
//! label) count as one text.
QStringList PageTextFaults(const QString& gdbPath, const QString& base, double clearanceMm = 0.1);

}  // namespace tessaro::test
