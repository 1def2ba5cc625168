// Bounds of the frame parameters: sizes that are finite and positive, and no setting that would draw
// more lines or texts on one sheet than a printed sheet can show. Checked before a run writes.
#pragma once

#include <QString>

#include "frames/utFrameParameters.h"

namespace tessaro {

//! Most grid lines, crosshair rows or graticule lines in one direction of one sheet.
constexpr double kMaxGridLinesPerSheet = 5000;
//! Most crosshairs on one sheet.
constexpr double kMaxCrosshairsPerSheet = 100000;
//! Largest scale factor (map metres per 0.1 mm): a scale of 1:100 000 000.
constexpr double kMaxScaleFactor = 10000;

//! TFieldRangeError for a field of \a p outside its range in the field table (CheckFrameFieldRanges);
//! TessaroError naming the field that is not positive where a size is meant, or so small on paper
//! (grid lines closer than 1 mm) that a sheet would be drawn full of lines.
void ValidateFrameParameters(const TFrameParameters& p);

//! TessaroError naming \a field (an interval of \a step over \a span, same unit) when it would draw
//! more than kMaxGridLinesPerSheet lines across one sheet.
void CheckGridLineCount(double span, double step, const QString& field);

}  // namespace tessaro
