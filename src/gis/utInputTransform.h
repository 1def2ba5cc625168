// Inputs in any coordinate system PROJ knows, brought into the system of the frames: the input's
// projection undone on its own datum, the datum step (none, WGS 84 taken as CGCS2000, or the
// operator's seven parameters), and the frame's Gauss-Krüger (or geographic) system of its datum.
#pragma once

#include <qgscoordinatetransform.h>
#include <qgsgeometry.h>
#include <qgspointxy.h>
#include <qgsrectangle.h>

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "geodesy/utDatumShift.h"
#include "gis/utSpatialReference.h"

class QgsVectorLayer;

namespace tessaro {

//! The system frames are drawn in.
struct TFrameSystem {
  TDatum Datum = TDatum::CGCS2000;
  bool Geographic = false;  //!< the geographic system of the datum instead of a Gauss-Krüger zone
  bool ThreeDegreeZones = true;
  bool AddZoneNumber = false;
  double CentralMeridian = 0;  //!< degrees: the central meridian of a zone of the width chosen
  std::optional<TSevenParameters> SevenParameters;
};

//! The datum family of \a sr's datum (DatumFamilyOf its EPSG datum code and name).
TDatumFamily DatumFamilyOfSystem(const TSpatialReference& sr);

//! Whether \a sr is one of the program's own systems (the Gauss-Krüger and geographic systems of
//! Xian 1980, Beijing 1954 and CGCS2000).
bool IsProgramSystem(const TSpatialReference& sr);

//! Longitude (degrees) of the centre of \a extent, given in \a sr. TessaroError when PROJ cannot
//! take the point to longitude and latitude.
double CentreLongitude(const TSpatialReference& sr, const QgsRectangle& extent);

//! The EPSG code of \a frame: the geographic system of its datum, or its Gauss-Krüger system of the
//! zone of its central meridian. TessaroError naming the meridian when it is not a zone's central
//! meridian or has no system.
int FrameSystemCode(const TFrameSystem& frame);

class TInputTransform {
 public:
  //! The transform from \a source to \a frame. TessaroError for an undefined system, for a datum step
  //! that needs seven parameters \a frame does not give (PlanDatumStep) and when PROJ cannot build a step.
  TInputTransform(const TSpatialReference& source, const TFrameSystem& frame);

  //! The frame's system, as the program creates it (without a domain).
  const SpatialReference& Target() const { return mTarget; }
  //! What the operator is told once about the datum step; empty for a direct one.
  const QString& Notice() const { return mNotice; }

  //! TessaroError "坐标转换失败" naming the point when a step fails.
  QgsPointXY Point(const QgsPointXY& point) const;
  //! Every vertex transformed; the shape keeps its vertex count (a sheet's four corners stay four).
  QgsGeometry Geometry(const QgsGeometry& geometry) const;
  //! The box around \a box's outline transformed with 21 points between the corners of each side: the
  //! sides of a box in degrees curve in a plane system.
  QgsRectangle Box(const QgsRectangle& box) const;

 private:
  std::vector<QgsCoordinateTransform> mSteps;
  SpatialReference mTarget;
  QString mNotice;
};

//! A memory copy of \a source with its fields and features in their order, each shape transformed by
//! \a transform, in the frame's system. TessaroError for a shape that cannot be transformed.
std::shared_ptr<QgsVectorLayer> TransformedClass(QgsVectorLayer& source, const TInputTransform& transform);

}  // namespace tessaro
