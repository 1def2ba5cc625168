#include "frames/utCornerLabels.h"

#include "geodesy/utAngleText.h"

namespace tessaro {
namespace {

using V = TVerticalAlignment;
using H = THorizontalAlignment;

const QChar kMinuteSign(0x2032);

bool IsLeft(int corner) {
  return corner == 0 || corner == 1;
}
bool IsLower(int corner) {
  return corner == 0 || corner == 3;
}

//! Whether \a text fits across the band with a gap from the corner's line and from the outer neatline.
bool FitsBand(const QString& text, const TCornerSizes& s) {
  return !s.width || s.width(text) <= s.bandX - s.outerHalfWidth - 2 * s.gapX;
}

//! \a text split at its degree sign; when \a splitLate and the tail is too wide for the band, at its
//! minute sign instead, the minutes going with the degrees.
TAngleTextParts CornerParts(const QString& text, bool splitLate, const TCornerSizes& s) {
  TAngleTextParts parts = SplitAtDegreeSign(text);
  const int minute = parts.tail.indexOf(kMinuteSign);
  if (splitLate && minute >= 0 && !FitsBand(parts.tail, s)) {
    parts.head += parts.tail.left(minute + 1);
    parts.tail = parts.tail.mid(minute + 1);
  }
  return parts;
}

//! The longitude's parts either side of the vertical line at \a x, middle or top aligned at \a y. The
//! part beyond the line of an east corner crosses the band.
void AddLongitude(std::vector<TCornerText>& texts, int corner, const QString& lonText, double x, double y, V vertical,
                  const TCornerSizes& s) {
  const TAngleTextParts parts = CornerParts(lonText, !IsLeft(corner), s);
  texts.push_back({parts.head, x - s.gapX, y, vertical, H::Right});
  texts.push_back({parts.tail, x + s.gapX, y, vertical, H::Left});
}

}  // namespace

std::vector<TCornerText> PlaneCornerTexts(int corner, double x, double y, const QString& lonText,
                                          const QString& latText, const TCornerSizes& s) {
  std::vector<TCornerText> texts;
  const double h = s.height;
  AddLongitude(texts, corner, lonText, x, IsLower(corner) ? y - h - s.gapY : y + 2 * h - s.gapY, V::Top, s);
  const TAngleTextParts lat = CornerParts(latText, true, s);
  // The middle of the band between the corner's line and the drawn outer neatline.
  const double half = (s.bandX - s.outerHalfWidth) / 2;
  const double middle = IsLeft(corner) ? x - half : x + half;
  texts.push_back({lat.head, middle, y + s.gapY, V::Bottom, H::Centre});
  texts.push_back({lat.tail, middle, y - s.gapY, V::Top, H::Centre});
  return texts;
}

std::vector<TCornerText> GeoCornerTexts(int corner, double lon, double lat, const QString& lonText,
                                        const QString& latText, bool degreesInBand, const TCornerSizes& s) {
  std::vector<TCornerText> texts;
  const bool left = IsLeft(corner);
  const TAngleTextParts latParts = CornerParts(latText, true, s);
  const double middle = left ? lon - (s.bandX - s.outerHalfWidth) / 2 : lon + (s.bandX - s.outerHalfWidth) / 2;
  if (degreesInBand)
    texts.push_back({latParts.head, middle, lat + s.gapY, V::Bottom, H::Centre});
  else
    texts.push_back(
        {latParts.head, left ? lon - s.gapX : lon + s.gapX, lat + s.gapY, V::Bottom, left ? H::Right : H::Left});
  texts.push_back({latParts.tail, middle, lat - s.gapY, V::Top, H::Centre});
  // Nearer the outer neatline than the middle of the band, so that it stays clear of the latitude's parts.
  const double away = 0.65 * s.bandY;
  AddLongitude(texts, corner, lonText, lon, IsLower(corner) ? lat - away : lat + away, V::Middle, s);
  return texts;
}

}  // namespace tessaro
