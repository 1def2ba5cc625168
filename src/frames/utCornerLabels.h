// Where the parts of a corner label go: the longitude split at its degree sign on either side of the
// corner's vertical line, the latitude's degrees above and its minutes below the corner's level in the
// band beside the corner. Every part keeps a gap from the lines that meet at the corner and from the
// drawn outer neatline; a part too wide for the band (seconds with a fraction) is split after the minutes.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "gis/utFrameCodes.h"

namespace tessaro {

//! One part of a corner label and its anchor.
struct TCornerText {
  QString text;
  double x = 0, y = 0;
  TVerticalAlignment vertical = TVerticalAlignment::Top;
  THorizontalAlignment horizontal = THorizontalAlignment::Left;
};

//! The corner's sizes in the units of its x and y (plane metres, or degrees of longitude and latitude).
struct TCornerSizes {
  double bandX = 0, bandY = 0;  //!< band between inner and outer neatline
  double gapX = 0, gapY = 0;    //!< gap of a text from a line
  double outerHalfWidth = 0;    //!< half the drawn outer neatline, in x
  double height = 0;            //!< text height of the corner font, in y (plane form)
  //! Width of a text of the corner font, in x; unset, every part is taken to fit the band.
  std::function<double(const QString&)> width;
};

//! Plane form. Corner 0 south-west, 1 north-west, 2 north-east, 3 south-east; (x, y) the inner corner.
//! The longitude's degrees end, and its minutes start, a gap from the corner's vertical line, below the
//! lower corners (top at y − h − gapY) and above the upper ones (top at y + 2h − gapY); the latitude's
//! parts are centred in the free part of the band, a gap above and below the corner's level. Where the
//! part that crosses the band is too wide for it (a gap from either line), the minutes go with the
//! degrees: of the latitude, and of the longitude at the east corners.
std::vector<TCornerText> PlaneCornerTexts(int corner, double x, double y, const QString& lonText,
                                          const QString& latText, const TCornerSizes& s);

//! Geographic form (degrees): the longitude's parts 0.65 of a band beyond the corner's level, a gap either
//! side of its meridian; the latitude's minutes and, with \a degreesInBand, its degrees centred in the
//! band, else the degrees ending a gap from the corner's meridian.
std::vector<TCornerText> GeoCornerTexts(int corner, double lon, double lat, const QString& lonText,
                                        const QString& latText, bool degreesInBand, const TCornerSizes& s);

}  // namespace tessaro
