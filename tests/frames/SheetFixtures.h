// Small sheet indexes written with GDAL and frame datasets read back, for the standard-sheet tests.
#pragma once

#include <QPointF>
#include <QString>
#include <functional>
#include <map>
#include <vector>

#include "geodesy/utSheetIndex.h"

namespace tessaro::test {

//! A polygon shapefile of sheets with the fields NAME (new number) and OLDNAME: in degrees with
//! \a epsg 4610/4214, otherwise as the quadrilateral of the corners projected on Xian 1980, 3-degree zones,
//! central meridian 87° (EPSG:2374, the system of a fresh installation).
QString WriteSheetFile(const QString& path, const std::vector<TIndexedSheet>& sheets, int epsg);
//! A polygon shapefile of the given rings (x, y pairs) with NAME "S<index>"; \a rings of several parts
//! go into one feature.
QString WritePolygonFile(const QString& path, const std::vector<std::vector<std::vector<double>>>& features, int epsg);

struct TStoredText {
  QString text;
  double x = 0, y = 0;
  int vertical = 0,
      horizontal = 0;         //!< as stored: vertical 0 top, 1 centre, 3 bottom; horizontal 0 left, 1 centre, 2 right
  double referenceScale = 0;  //!< the ReferenceScale field, 0 when the class has none
};

struct TStoredLine {
  int id = 0;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct TStoredSheet {
  std::vector<TStoredLine> lines;
  std::map<int, int> polygonsById;
  double polygonArea = 0;  //!< of all polygons together
  std::vector<TStoredText> texts;
  int epsg = 0;

  int LinesWith(int id) const;
  //! How far the first outer-neatline line (ID 2) starts west and south of the first line (the inner
  //! neatline's west edge); (0, 0) without lines.
  QPointF OuterNeatlineOffset() const;
  const TStoredText* Find(const QString& text) const;
  int Count(const std::function<bool(const TStoredText&)>& match) const;
};

//! The classes L_, p_ and a_ + \a base of the geodatabase at \a path; fails the test when one is missing.
TStoredSheet ReadStoredSheet(const QString& path, const QString& base);
//! The corners of the sheet \a number (south-west, north-west, north-east, south-east, the order of the
//! inner neatline's edges) from the degrees of \a geographicEpsg (Xian 1980 unless given) projected by
//! PROJ into EPSG \a epsg, as (easting, northing); empty when the number or the transformation is not
//! known.
std::vector<QPointF> ProjectedCornersByProj(const QString& number, int epsg, int geographicEpsg = 4610);

//! The feature dataset names (without the leading "y") of the geodatabase at \a path, in name order.
QStringList StoredBases(const QString& path);

}  // namespace tessaro::test
