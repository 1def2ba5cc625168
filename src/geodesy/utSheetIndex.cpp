#include "geodesy/utSheetIndex.h"

#include <cmath>

#include "common/utError.h"

namespace tessaro {

namespace {

// A 1:5,000 sheet is 1/32° wide and 1/48° high: every sheet edge is a whole number of these units.
constexpr double kUnitsPerDegreeLon = 32.0;
constexpr double kUnitsPerDegreeLat = 48.0;
constexpr long long kUnitsPerMillionSheet = 192;
constexpr double kMaxLon = 180.0;
constexpr double kMaxLat = 88.0;

//! Edge of a sheet of \a scaleIndex in 1:5,000 units along each axis (192 for 1:1,000,000 … 1 for 1:5,000).
long long UnitsPerSheet(int scaleIndex) {
  double lonSize = 0.0, latSize = 0.0;
  ScaleLetterSize(QChar(ushort('A' + scaleIndex)), lonSize, latSize);
  return std::llround(lonSize * kUnitsPerDegreeLon);
}

QString Degrees(double value) {
  return QString::number(value, 'g', 15);
}

//! First and last sheet (0-based, inclusive) whose span [k·size, (k+1)·size] overlaps (low, high) with a
//! positive length; low and high are snapped units with 0 <= low < high.
void OverlappingSheets(double low, double high, long long size, long long& first, long long& last) {
  // No sheet edge lies strictly between floor(low) and low, so flooring first changes nothing.
  first = static_cast<long long>(std::floor(low)) / size;
  last = (static_cast<long long>(std::ceil(high)) + size - 1) / size - 1;
}

}  // namespace

TSheetRange SheetRangeOfBox(const TGeoBox& box, int scaleIndex) {
  if (scaleIndex < 0 || scaleIndex >= kSheetScaleCount) throw TessaroError(BadScaleIndexText());
  const QString shown = QStringLiteral("(%1, %2, %3, %4)")
                            .arg(Degrees(box.West), Degrees(box.South), Degrees(box.East), Degrees(box.North));
  if (!std::isfinite(box.West) || !std::isfinite(box.South) || !std::isfinite(box.East) || !std::isfinite(box.North))
    throw TessaroError(QStringLiteral("范围%1不是有限的经纬度").arg(shown));
  const double west = SnapToSheetEdge(box.West * kUnitsPerDegreeLon);
  const double east = SnapToSheetEdge(box.East * kUnitsPerDegreeLon);
  const double south = SnapToSheetEdge(box.South * kUnitsPerDegreeLat);
  const double north = SnapToSheetEdge(box.North * kUnitsPerDegreeLat);
  if (!(west < east) || !(south < north))
    throw TessaroError(QStringLiteral("范围%1错误: 西边经度必须小于东边经度, 南边纬度必须小于北边纬度").arg(shown));
  if (west < 0.0 || south < 0.0 || east > kMaxLon * kUnitsPerDegreeLon || north > kMaxLat * kUnitsPerDegreeLat)
    throw TessaroError(QStringLiteral("范围%1超出范围: 只支持东经0°至180°、北纬0°至88°").arg(shown));

  TSheetRange range;
  range.ScaleIndex = scaleIndex;
  const long long size = UnitsPerSheet(scaleIndex);
  OverlappingSheets(west, east, size, range.FirstColumn, range.LastColumn);
  OverlappingSheets(south, north, size, range.FirstRow, range.LastRow);
  if (range.Count() > kMaxIndexSheets)
    throw TessaroError(QStringLiteral("范围%1内有%2个图幅, 超过上限%3个: 请检查范围和比例尺")
                           .arg(shown)
                           .arg(range.Count())
                           .arg(kMaxIndexSheets));
  return range;
}

TIndexedSheet IndexedSheet(const TSheetRange& range, long long position) {
  const long long columns = range.Columns();
  const long long row = range.LastRow - position / columns;  // from the north
  const long long column = range.FirstColumn + position % columns;
  const long long size = UnitsPerSheet(range.ScaleIndex);

  TIndexedSheet sheet;
  SheetExtent& e = sheet.Extent;
  e.ScaleIndex = range.ScaleIndex;
  e.LonSize = double(size) / kUnitsPerDegreeLon;
  e.LatSize = double(size) / kUnitsPerDegreeLat;
  e.West = double(column * size) / kUnitsPerDegreeLon;
  e.South = double(row * size) / kUnitsPerDegreeLat;
  sheet.East = double((column + 1) * size) / kUnitsPerDegreeLon;
  sheet.North = double((row + 1) * size) / kUnitsPerDegreeLat;

  // The centre lies half a sheet from every edge, well clear of the edge rule of the number functions.
  const double centreLon = (e.West + sheet.East) / 2.0, centreLat = (e.South + sheet.North) / 2.0;
  sheet.NewNumber = MapNoAt(centreLon, centreLat, range.ScaleIndex);
  sheet.OldNumber = OldMapNoAt(centreLon, centreLat, range.ScaleIndex);
  return sheet;
}

std::vector<TIndexedSheet> SheetsMeetingBox(const TGeoBox& box, int scaleIndex) {
  const TSheetRange range = SheetRangeOfBox(box, scaleIndex);
  std::vector<TIndexedSheet> sheets;
  sheets.reserve(size_t(range.Count()));
  for (long long k = 0; k < range.Count(); ++k) sheets.push_back(IndexedSheet(range, k));
  return sheets;
}

int OldNumberMaxLength(int scaleIndex) {
  if (scaleIndex < 0 || scaleIndex >= kSheetScaleCount) return 0;
  // The south-east sheet of a 1:1,000,000 sheet carries the largest numbers of every old form.
  TSheetRange range;
  range.ScaleIndex = scaleIndex;
  const long long perMillion = kUnitsPerMillionSheet / UnitsPerSheet(scaleIndex);
  range.FirstColumn = range.LastColumn = perMillion - 1;
  range.FirstRow = range.LastRow = 0;
  return IndexedSheet(range, 0).OldNumber.size();
}

}  // namespace tessaro
