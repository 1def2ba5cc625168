/*
 * Converts input data from its own coordinate system to that of the frame. The TInputTransform
 * constructor plans the datum change and builds a list of steps: undo the source projection,
 * change datum if needed, apply the frame's projection. Point runs a coordinate through these
 * steps in order, and Geometry, Box and TransformedClass all rest on Point, so they share its
 * failure message. Systems or steps that cannot be built, and points that cannot be converted, end
 * in a TessaroError.
 */
#include "gis/utInputTransform.h"

#include <ogr_spatialref.h>
#include <qgsexception.h>
#include <qgsfeatureiterator.h>
#include <qgsmemoryproviderutils.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>

#include <algorithm>
#include <cmath>

#include "common/utError.h"
#include "geodesy/utlbxy.h"
#include "gis/utCoordSys.h"

namespace tessaro {

namespace {

// Number of points placed between the two corners of a box side.
constexpr int kBoxSidePoints = 21;

// False for a system without WKT or with WKT that GDAL cannot read; callers must not use srs then.
bool ImportSystem(const QgsCoordinateReferenceSystem& crs, OGRSpatialReference& srs) {
  const QByteArray wkt = crs.toWkt(QgsCoordinateReferenceSystem::WKT_PREFERRED).toUtf8();
  return !wkt.isEmpty() && srs.importFromWkt(wkt.constData()) == OGRERR_NONE;
}

//! The geographic system the projection of \a crs is defined on: the same datum, so that undoing the
//! projection is all a transform into it does.
QgsCoordinateReferenceSystem GeographicBase(const QgsCoordinateReferenceSystem& crs) {
  if (crs.isGeographic()) return crs;
  OGRSpatialReference srs;
  if (!ImportSystem(crs, srs)) return QgsCoordinateReferenceSystem();
  // CloneGeogCS returns a new object that the caller owns, hence the unique_ptr.
  const std::unique_ptr<OGRSpatialReference> geographic(srs.CloneGeogCS());
  if (!geographic) return QgsCoordinateReferenceSystem();
  char* text = nullptr;
  const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
  // GDAL allocates the text, so it is released with CPLFree on both paths; on the good path only
  // after fromUtf8 has copied it.
  if (geographic->exportToWkt(&text, options) != OGRERR_NONE) {
    CPLFree(text);
    return QgsCoordinateReferenceSystem();
  }
  const QgsCoordinateReferenceSystem base = QgsCoordinateReferenceSystem::fromWkt(QString::fromUtf8(text));
  CPLFree(text);
  return base;
}

// Lets a system be checked where it is used in an expression; the second argument names it in the
// message.
QgsCoordinateReferenceSystem SystemOrThrow(const QgsCoordinateReferenceSystem& crs, const QString& what) {
  if (!crs.isValid()) throw TessaroError(QStringLiteral("无法建立%1").arg(what));
  return crs;
}

// The empty transform context keeps project settings for datum transforms out of the result. Set
// ballpark only where an approximate datum change is acceptable.
QgsCoordinateTransform Step(const QgsCoordinateReferenceSystem& from, const QgsCoordinateReferenceSystem& to,
                            bool ballpark = false) {
  QgsCoordinateTransform step(from, to, QgsCoordinateTransformContext());
  step.setBallparkTransformsAreAppropriate(ballpark);
  if (!step.isValid())
    throw TessaroError(QStringLiteral("无法建立从%1到%2的坐标转换").arg(from.description(), to.description()));
  return step;
}

//! Longitude and latitude of a local datum with its shift to WGS 84, as PROJ applies +towgs84.
QgsCoordinateReferenceSystem LocalGeographic(TDatum datum, const TSevenParameters& p) {
  // Only Beijing1954 takes the first ellipsoid; any other datum passed in gets the second, so a
  // new local datum needs its own case here.
  const QString ellipsoid =
      datum == TDatum::Beijing1954 ? QStringLiteral("+ellps=krass") : QStringLiteral("+a=6378140 +rf=298.257");
  return SystemOrThrow(
      QgsCoordinateReferenceSystem::fromProj(
          QStringLiteral("+proj=longlat %1 +towgs84=%2 +no_defs").arg(ellipsoid, SevenParametersText(p))),
      QStringLiteral("七参数的坐标系统"));
}

//! Longitude and latitude of WGS 84, the hub of +towgs84; CGCS2000 ones are taken as WGS 84 ones (their
//! ellipsoids differ by a tenth of a millimetre here).
QgsCoordinateReferenceSystem GlobalGeographic() {
  return SystemOrThrow(QgsCoordinateReferenceSystem::fromProj(QStringLiteral("+proj=longlat +datum=WGS84 +no_defs")),
                       QStringLiteral("WGS 84坐标系统"));
}

QString PointText(const QgsPointXY& point) {
  return QStringLiteral("(%1, %2)").arg(point.x(), 0, 'f', 6).arg(point.y(), 0, 'f', 6);
}

}  // namespace

// The datum code counts only when its authority is EPSG, since another authority may use the same
// number for something else. Otherwise 0 is passed and the datum's name has to decide. A system
// that is invalid or cannot be imported gives Other.
TDatumFamily DatumFamilyOfSystem(const TSpatialReference& sr) {
  OGRSpatialReference srs;
  if (!sr.IsValid() || !ImportSystem(sr.crs, srs)) return TDatumFamily::Other;
  const char* name = srs.GetAttrValue("DATUM");
  const char* code = srs.GetAuthorityCode("DATUM");
  const char* authority = srs.GetAuthorityName("DATUM");
  const bool epsg = authority && QByteArray(authority).compare("EPSG", Qt::CaseInsensitive) == 0;
  return DatumFamilyOf(epsg && code ? QByteArray(code).toInt() : 0, QString::fromUtf8(name ? name : ""));
}

bool IsProgramSystem(const TSpatialReference& sr) {
  return ClassifyFactoryCode(sr.EpsgCode()).recognised;
}

// Only a longitude is wanted, so an approximate datum change is accepted for projected data. For
// geographic data the centre's x already is the longitude.
double CentreLongitude(const TSpatialReference& sr, const QgsRectangle& extent) {
  const QgsPointXY centre = extent.center();
  if (sr.IsGeographic()) return centre.x();
  try {
    return Step(sr.crs, QgsCoordinateReferenceSystem::fromEpsgId(4326), true).transform(centre).x();
  } catch (const QgsCsException&) {
    throw TessaroError(QStringLiteral("数据的中心点%1不能转换为经纬度").arg(PointText(centre)));
  }
}

int FrameSystemCode(const TFrameSystem& frame) {
  if (frame.Geographic) return GeographicSystemCode(frame.Datum);
  const double cm = frame.CentralMeridian;
  const QString text = QString::number(cm, 'g', 15);
  // Tested before the zone is computed, because NaN or infinity has no zone.
  if (!std::isfinite(cm)) throw TessaroError(QStringLiteral("中央经线必须是有限的数值"));
  const int zone = ZoneOfMeridian(frame.ThreeDegreeZones, cm);
  // A 3-degree zone n has its meridian at 3n, a 6-degree zone at 6n - 3: 117 is the meridian of
  // zone 39 (3 x 39) and of zone 20 (6 x 20 - 3). The exact comparison works because these whole
  // numbers have no rounding error in a double; 117.5 is refused.
  const double zoneMeridian = frame.ThreeDegreeZones ? 3.0 * zone : 6.0 * zone - 3.0;
  if (cm != zoneMeridian)
    throw TessaroError(QStringLiteral("中央经线%1°不是%2度带的中央经线 (第%3带为%4°), 没有对应的坐标系统")
                           .arg(text)
                           .arg(frame.ThreeDegreeZones ? 3 : 6)
                           .arg(zone)
                           .arg(zoneMeridian));
  const int code = ProjectedSystemCode(frame.Datum, zone, frame.ThreeDegreeZones, frame.AddZoneNumber);
  if (code == 0)
    throw TessaroError(
        QStringLiteral("中央经线%1°没有对应的高斯-克吕格坐标系统: 只有东经75°至135°的中央经线有").arg(text));
  return code;
}

// The steps are stored in the order they are applied, each expecting the coordinates the one
// before it leaves. For geographic data already on the frame's datum and a geographic frame the
// list can stay empty, and Point then returns its input.
TInputTransform::TInputTransform(const TSpatialReference& source, const TFrameSystem& frame) {
  if (!source.IsValid()) throw TessaroError(QStringLiteral("没有定义坐标系统"));
  const TDatumFamily family = DatumFamilyOfSystem(source);
  const TDatumStep datumStep = PlanDatumStep(family, frame.Datum, frame.SevenParameters.has_value());
  const int targetCode = FrameSystemCode(frame);
  mTarget = MakeSpatialReference(SystemOrThrow(QgsCoordinateReferenceSystem::fromEpsgId(targetCode),
                                               QStringLiteral("坐标系统 EPSG:%1").arg(targetCode)));
  mNotice = datumStep.notice;

  const QgsCoordinateReferenceSystem base =
      SystemOrThrow(GeographicBase(source.crs), QStringLiteral("%1的经纬度坐标系统").arg(source.crs.description()));
  // A geographic source is its own base, so it needs no step.
  if (base != source.crs) mSteps.push_back(Step(source.crs, base));
  QgsCoordinateReferenceSystem reached = base;
  if (datumStep.viaWgs84) {
    reached = QgsCoordinateReferenceSystem::fromEpsgId(4326);
    mSteps.push_back(Step(base, reached, true));
  }
  if (datumStep.kind == TDatumStepKind::SevenParameters) {
    // The parameters belong to the local datum: the source's when the shift starts there,
    // otherwise the frame's. The step then runs from local to global or the other way.
    // Dereferencing SevenParameters relies on PlanDatumStep choosing this kind only when it was
    // told that they are given.
    const TDatum local = datumStep.fromLocal ? FrameDatumOfFamily(family) : frame.Datum;
    const QgsCoordinateReferenceSystem localSystem = LocalGeographic(local, *frame.SevenParameters);
    const QgsCoordinateReferenceSystem globalSystem = GlobalGeographic();
    mSteps.push_back(datumStep.fromLocal ? Step(localSystem, globalSystem) : Step(globalSystem, localSystem));
  }
  // Longitude and latitude are now those of the frame's datum: only its projection remains.
  if (!frame.Geographic) {
    const QgsCoordinateReferenceSystem frameBase = SystemOrThrow(
        QgsCoordinateReferenceSystem::fromEpsgId(GeographicSystemCode(frame.Datum)), DatumName(frame.Datum));
    mSteps.push_back(Step(frameBase, mTarget->crs));
  }
}

QgsPointXY TInputTransform::Point(const QgsPointXY& point) const {
  QgsPointXY p = point;
  try {
    for (const QgsCoordinateTransform& step : mSteps) p = step.transform(p);
  } catch (const QgsCsException&) {
    // Names the point as it was passed in, not the half-converted p, so that the user can find it
    // in the data.
    throw TessaroError(
        QStringLiteral("坐标转换失败: 点%1不能转换到%2").arg(PointText(point), mTarget->crs.description()));
  }
  // A transform can yield infinity or NaN without throwing, so the result is tested as well.
  if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
    throw TessaroError(
        QStringLiteral("坐标转换失败: 点%1不能转换到%2").arg(PointText(point), mTarget->crs.description()));
  return p;
}

QgsGeometry TInputTransform::Geometry(const QgsGeometry& geometry) const {
  // The copy shares its data with the input until get() detaches it, so the caller's geometry is
  // left unchanged. A null geometry must return before get() is dereferenced.
  QgsGeometry shape = geometry;
  if (shape.isNull()) return shape;
  // Vertex by vertex through Point, so that a failure names its point.
  shape.get()->transformVertices([this](const QgsPoint& p) {
    const QgsPointXY xy = Point(QgsPointXY(p.x(), p.y()));
    // Starts from a copy of the vertex, so Z and M values are carried over unchanged.
    QgsPoint moved(p);
    moved.setX(xy.x());
    moved.setY(xy.y());
    return moved;
  });
  return shape;
}

// Converts points along all four sides, not just the corners, because a straight side generally
// becomes a curve and can reach furthest between its ends. The interior is not sampled.
QgsRectangle TInputTransform::Box(const QgsRectangle& box) const {
  const QgsPointXY corners[] = {{box.xMinimum(), box.yMinimum()},
                                {box.xMinimum(), box.yMaximum()},
                                {box.xMaximum(), box.yMaximum()},
                                {box.xMaximum(), box.yMinimum()}};
  QgsRectangle result;
  // Makes the rectangle inverted, so that the first point added sets all its limits; a plain
  // rectangle at the origin could pull 0, 0 into the result.
  result.setMinimal();
  for (int side = 0; side < 4; ++side) {
    const QgsPointXY& a = corners[side];
    const QgsPointXY& b = corners[(side + 1) % 4];
    for (int k = 0; k <= kBoxSidePoints; ++k) {
      // With 21 points between the corners, t runs from 0 to 21/22 and is 0.5 at k = 11. The end
      // corner is left to the next side, where it is k = 0; 4 x 22 = 88 points are converted in
      // all.
      const double t = double(k) / (kBoxSidePoints + 1);
      result.combineExtentWith(Point(QgsPointXY(a.x() + t * (b.x() - a.x()), a.y() + t * (b.y() - a.y()))));
    }
  }
  return result;
}

// Builds a memory layer with the source's fields and geometry type in the target system. A point
// that cannot be converted throws out of the loop, so the caller gets no partial copy.
std::shared_ptr<QgsVectorLayer> TransformedClass(QgsVectorLayer& source, const TInputTransform& transform) {
  std::shared_ptr<QgsVectorLayer> copy(QgsMemoryProviderUtils::createMemoryLayer(
      source.name(), source.fields(), source.wkbType(), transform.Target()->crs));
  if (!copy || !copy->isValid() || !copy->dataProvider())
    throw TessaroError(QStringLiteral("无法建立%1的转换副本").arg(source.name()));
  QgsFeatureList features;
  QgsFeatureIterator cursor = source.getFeatures(QgsFeatureRequest());
  QgsFeature feature;
  while (cursor.nextFeature(feature)) {
    QgsFeature moved(copy->fields());
    // Attributes are copied by position, which fits because the copy was created with the source's
    // fields. Rows without a geometry are kept, also without one.
    moved.setAttributes(feature.attributes());
    if (feature.hasGeometry()) moved.setGeometry(transform.Geometry(feature.geometry()));
    features << moved;
  }
  // Written through the provider in one call, outside any edit session, so the layer's extent is
  // refreshed afterwards.
  if (!copy->dataProvider()->addFeatures(features))
    throw TessaroError(QStringLiteral("无法写入%1的转换副本").arg(source.name()));
  copy->updateExtents();
  return copy;
}

}  // namespace tessaro
