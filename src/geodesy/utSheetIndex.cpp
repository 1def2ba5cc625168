#include "geodesy/utSheetIndex.h"

#include <cmath>

#include "common/utError.h"

namespace tessaro {

namespace {

constexpr double kMaxLon = 180.0;
constexpr double kMaxLat = 88.0;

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

void RequireIndexSheetCount(long long count, const QString& shown) {
  if (count > kMaxIndexSheets)
    throw TessaroError(QStringLiteral("范围%1内有%2个图幅, 超过上限%3个: 请检查范围和比例尺")
                           .arg(shown)
                           .arg(count)
                           .arg(kMaxIndexSheets));
}

TSheetRange SheetRangeOfBox(const TGeoBox& box, int scaleIndex) {
  if (scaleIndex < 0 || scaleIndex >= kSheetScaleCount) throw TessaroError(BadScaleIndexText());
  const QString shown = QStringLiteral("(%1, %2, %3, %4)")
                            .arg(Degrees(box.West), Degrees(box.South), Degrees(box.East), Degrees(box.North));
  if (!std::isfinite(box.West) || !std::isfinite(box.South) || !std::isfinite(box.East) || !std::isfinite(box.North))
    throw TessaroError(QStringLiteral("范围%1不是有限的经纬度").arg(shown));
  // Every sheet edge of the scale is a whole number of units of its grid.
  const TSheetGrid grid = SheetGridOf(scaleIndex);
  const double west = SnapToSheetEdge(box.West * grid.UnitsPerDegreeLon);
  const double east = SnapToSheetEdge(box.East * grid.UnitsPerDegreeLon);
  const double south = SnapToSheetEdge(box.South * grid.UnitsPerDegreeLat);
  const double north = SnapToSheetEdge(box.North * grid.UnitsPerDegreeLat);
  if (!(west < east) || !(south < north))
    throw TessaroError(QStringLiteral("范围%1错误: 西边经度必须小于东边经度, 南边纬度必须小于北边纬度").arg(shown));
  if (west < 0.0 || south < 0.0 || east > kMaxLon * grid.UnitsPerDegreeLon || north > kMaxLat * grid.UnitsPerDegreeLat)
    throw TessaroError(QStringLiteral("范围%1超出范围: 只支持东经0°至180°、北纬0°至88°").arg(shown));

  TSheetRange range;
  range.ScaleIndex = scaleIndex;
  const long long size = grid.UnitsPerSheet;
  OverlappingSheets(west, east, size, range.FirstColumn, range.LastColumn);
  OverlappingSheets(south, north, size, range.FirstRow, range.LastRow);
  RequireIndexSheetCount(range.Count(), shown);
  return range;
}

TIndexedSheet IndexedSheet(const TSheetRange& range, long long position) {
  const long long columns = range.Columns();
  const long long row = range.LastRow - position / columns;  // from the north
  const long long column = range.FirstColumn + position % columns;
  const TSheetGrid grid = SheetGridOf(range.ScaleIndex);
  const long long size = grid.UnitsPerSheet;

  TIndexedSheet sheet;
  SheetExtent& e = sheet.Extent;
  e.ScaleIndex = range.ScaleIndex;
  e.LonSize = double(size) / grid.UnitsPerDegreeLon;
  e.LatSize = double(size) / grid.UnitsPerDegreeLat;
  e.West = double(column * size) / grid.UnitsPerDegreeLon;
  e.South = double(row * size) / grid.UnitsPerDegreeLat;
  sheet.East = double((column + 1) * size) / grid.UnitsPerDegreeLon;
  sheet.North = double((row + 1) * size) / grid.UnitsPerDegreeLat;

  // The centre lies half a sheet from every edge, well clear of the edge rule of the number functions.
  const double centreLon = (e.West + sheet.East) / 2.0, centreLat = (e.South + sheet.North) / 2.0;
  sheet.NewNumber = MapNoAt(centreLon, centreLat, range.ScaleIndex);
  if (range.ScaleIndex < kOldNumberScaleCount) sheet.OldNumber = OldMapNoAt(centreLon, centreLat, range.ScaleIndex);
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
  if (scaleIndex < 0 || scaleIndex >= kOldNumberScaleCount) return 0;
  // The south-east sheet of a 1:1,000,000 sheet carries the largest numbers of every old form.
  TSheetRange range;
  range.ScaleIndex = scaleIndex;
  const TSheetGrid grid = SheetGridOf(scaleIndex);
  const long long perMillion = grid.UnitsPerMillionSheet / grid.UnitsPerSheet;
  range.FirstColumn = range.LastColumn = perMillion - 1;
  range.FirstRow = range.LastRow = 0;
  return IndexedSheet(range, 0).OldNumber.size();
}

}  // namespace tessaro
