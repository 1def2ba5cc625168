// The spatial reference handed around by the program: a coordinate system plus its XY domain.
// QGIS systems carry no domain; the output geodatabase stores it where the format can hold it.
#pragma once

#include <qgscoordinatereferencesystem.h>

#include <memory>

namespace tessaro {

struct TSpatialReference {
  QgsCoordinateReferenceSystem crs;
  bool hasDomain = false;
  double xMin = 0, xMax = 0, yMin = 0, yMax = 0;

  bool IsValid() const { return crs.isValid(); }
  bool IsGeographic() const { return crs.isValid() && crs.isGeographic(); }
  //! The EPSG code of the system, 0 when it has none (a custom or undefined system).
  int EpsgCode() const;
  void SetDomain(double xmin, double xmax, double ymin, double ymax) {
    hasDomain = true;
    xMin = xmin;
    xMax = xmax;
    yMin = ymin;
    yMax = ymax;
  }
};

//! A reference that callers share and may change (the domain), or nothing (nullptr).
using SpatialReference = std::shared_ptr<TSpatialReference>;

inline SpatialReference MakeSpatialReference(const QgsCoordinateReferenceSystem& crs) {
  auto sr = std::make_shared<TSpatialReference>();
  sr->crs = crs;
  return sr;
}

}  // namespace tessaro
