#include "app/utFramePage.h"

#include <qgscoordinatetransform.h>
#include <qgsfeatureiterator.h>
#include <qgsfeaturerequest.h>
#include <qgsgeos.h>
#include <qgslayertree.h>
#include <qgslayertreelayer.h>
#include <qgslayout.h>
#include <qgslayoutitemmap.h>
#include <qgsproject.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <vector>

#include "common/utError.h"
#include "gis/utAnnotation.h"

namespace tessaro {
namespace {

constexpr double kMillimetresPerPoint = 0.352778;

// The extent of the features themselves: a class's stored extent may be its whole coordinate domain.
QgsRectangle FeaturesExtent(QgsVectorLayer& layer) {
  QgsRectangle extent;
  QgsFeature feature;
  QgsFeatureIterator it = layer.getFeatures(QgsFeatureRequest().setNoAttributes());
  while (it.nextFeature(feature))
    if (feature.hasGeometry()) extent.combineExtentWith(feature.geometry().boundingBox());
  return extent;
}

QVector<QgsGeometry> Geometries(QgsVectorLayer& layer, const QList<int>& codes) {
  QVector<QgsGeometry> result;
  const int idField = layer.fields().lookupField(QStringLiteral("ID"));
  QgsFeature feature;
  QgsFeatureIterator it = layer.getFeatures();
  while (it.nextFeature(feature))
    if (feature.hasGeometry() && (idField < 0 || codes.contains(feature.attribute(idField).toInt())))
      result << feature.geometry();
  return result;
}

// The geometries a frame's map area is worked out on stay in GEOS from the network's noding to the
// area's union: each QgsGeometry call would convert them again (a face is asked three times).
using TGeosList = std::vector<geos::unique_ptr>;

//! A collection of clones of \a geometries; nullptr when GEOS cannot make it.
geos::unique_ptr CollectionOf(const std::vector<const GEOSGeometry*>& geometries) {
  GEOSContextHandle_t context = QgsGeos::getGEOSHandler();
  std::vector<GEOSGeometry*> parts;
  parts.reserve(geometries.size());
  for (const GEOSGeometry* geometry : geometries) parts.push_back(GEOSGeom_clone_r(context, geometry));
  GEOSGeometry* collection =
      GEOSGeom_createCollection_r(context, GEOS_GEOMETRYCOLLECTION, parts.data(), unsigned(parts.size()));
  if (!collection)
    for (GEOSGeometry* part : parts) GEOSGeom_destroy_r(context, part);
  return geos::unique_ptr(collection);
}

//! The parts of \a geometry (itself when it is not a collection), owned by it.
std::vector<const GEOSGeometry*> PartsOf(const GEOSGeometry* geometry) {
  GEOSContextHandle_t context = QgsGeos::getGEOSHandler();
  std::vector<const GEOSGeometry*> parts;
  const int count = GEOSGetNumGeometries_r(context, geometry);
  for (int i = 0; i < count; ++i) parts.push_back(GEOSGetGeometryN_r(context, geometry, i));
  return parts;
}

// The union of faces that meet only along shared edges, as the faces of a polygonized network do: their
// shared edges dropped, which costs a small part of a general union (that nodes every pair of faces).
geos::unique_ptr UnionOfFaces(const std::vector<const GEOSGeometry*>& faces) {
  GEOSContextHandle_t context = QgsGeos::getGEOSHandler();
  const geos::unique_ptr collection = CollectionOf(faces);
  if (!collection) return nullptr;
  geos::unique_ptr merged(GEOSCoverageUnion_r(context, collection.get()));
  return merged ? std::move(merged) : geos::unique_ptr(GEOSUnaryUnion_r(context, collection.get()));
}

// The faces of a network of lines. Noding alone (without the merging of a union, which builds an overlay
// graph) is what polygonizing needs.
geos::unique_ptr FacesOfNetwork(const QVector<QgsGeometry>& network) {
  GEOSContextHandle_t context = QgsGeos::getGEOSHandler();
  TGeosList lines;
  for (const QgsGeometry& line : network)
    if (geos::unique_ptr part = QgsGeos::asGeos(line)) lines.push_back(std::move(part));
  std::vector<const GEOSGeometry*> parts;
  for (const geos::unique_ptr& line : lines) parts.push_back(line.get());
  const geos::unique_ptr collection = CollectionOf(parts);
  if (!collection) return nullptr;
  geos::unique_ptr noded(GEOSNode_r(context, collection.get()));
  if (!noded) noded.reset(GEOSUnaryUnion_r(context, collection.get()));
  if (!noded) return nullptr;
  const GEOSGeometry* edges = noded.get();
  return geos::unique_ptr(GEOSPolygonize_r(context, &edges, 1));
}

// The holes of polygons as lines: a band's inner edge is the outer neatline when no ID 2 lines exist.
QVector<QgsGeometry> HolesAsLines(const QVector<QgsGeometry>& polygons) {
  QVector<QgsGeometry> rings;
  for (const QgsGeometry& polygon : polygons)
    for (const QgsGeometry& part : polygon.asGeometryCollection()) {
      const QgsPolygonXY parts = part.asPolygon();
      for (int i = 1; i < parts.size(); ++i) rings << QgsGeometry::fromPolylineXY(parts[i]);
    }
  return rings;
}

//! The line box of each text of \a texts on the page's map; empty without a text field.
std::vector<QgsRectangle> TextBoxes(QgsVectorLayer& texts, double scale, const QgsCoordinateTransform& toPage) {
  std::vector<QgsRectangle> boxes;
  const QgsFields fields = texts.fields();
  const int textField = fields.lookupField(AnnotationField::TextString);
  if (textField < 0) return boxes;
  const int fontField = fields.lookupField(AnnotationField::FontName);
  const int sizeField = fields.lookupField(AnnotationField::FontSize);
  const int hField = fields.lookupField(AnnotationField::HorizontalAlignment);
  const int vField = fields.lookupField(AnnotationField::VerticalAlignment);
  const int scaleField = fields.lookupField(AnnotationField::ReferenceScale);
  QgsFeature feature;
  QgsFeatureIterator it = texts.getFeatures();
  while (it.nextFeature(feature)) {
    if (!feature.hasGeometry()) continue;
    const QgsPointXY at = toPage.transform(feature.geometry().boundingBox().center());
    const QStringList lines = feature.attribute(textField).toString().split(QLatin1Char('\n'));
    QFont font(fontField >= 0 ? feature.attribute(fontField).toString() : QString());
    font.setPixelSize(100);
    const QFontMetricsF metrics(font);
    double widest = 0;
    for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line) / 100);
    const double points = sizeField >= 0 ? feature.attribute(sizeField).toDouble() : 10;
    // A text is drawn at the size of its own reference scale on the page's map.
    const double rowScale = scaleField >= 0 ? feature.attribute(scaleField).toDouble() : 0;
    const double em = points * kMillimetresPerPoint * (rowScale > 0 ? rowScale : scale) / 1000;
    const double width = widest * em;
    const double height = lines.size() * em * metrics.height() / 100;
    const int h = hField >= 0 ? feature.attribute(hField).toInt() : 0;
    const int v = vField >= 0 ? feature.attribute(vField).toInt() : 3;
    const double left = h == 0 ? at.x() : h == 1 ? at.x() - width / 2 : at.x() - width;
    const double top = v == 0 ? at.y() : v == 1 ? at.y() + height / 2 : at.y() + height;
    boxes.emplace_back(left, top - height, left + width, top);
  }
  return boxes;
}

QgsRectangle TextsExtent(QgsVectorLayer& texts, double scale, const QgsCoordinateTransform& toPage) {
  if (texts.fields().lookupField(AnnotationField::TextString) < 0)
    return toPage.transformBoundingBox(FeaturesExtent(texts));
  QgsRectangle extent;
  for (const QgsRectangle& box : TextBoxes(texts, scale, toPage)) extent.combineExtentWith(box);
  return extent;
}

// The extents of a frame's lines and polygons, measured once per page.
struct TFrameExtents {
  QgsRectangle lines;
  QgsRectangle polygons;
};

TFrameExtents MeasureFrame(QgsVectorLayer& lines, QgsVectorLayer* polygons) {
  return {FeaturesExtent(lines), polygons ? FeaturesExtent(*polygons) : QgsRectangle()};
}

QgsGeometry InnerNeatlineArea(QgsVectorLayer& lines, QgsVectorLayer* polygons, const TFrameExtents& measured) {
  GEOSContextHandle_t context = QgsGeos::getGEOSHandler();
  const QgsRectangle& extent = measured.lines;
  QVector<QgsGeometry> network = Geometries(lines, {1, 2});
  if (polygons && measured.polygons.intersects(extent)) network += HolesAsLines(Geometries(*polygons, {10}));
  const geos::unique_ptr faces = FacesOfNetwork(network);
  const std::vector<const GEOSGeometry*> faceList = faces ? PartsOf(faces.get()) : std::vector<const GEOSGeometry*>();
  if (faceList.empty()) return QgsGeometry::fromRect(extent);

  // The frame is the part of the network's area around the centre (a diagram above it is another).
  const geos::unique_ptr centre = QgsGeos::asGeos(QgsGeometry::fromPointXY(extent.center()));
  const geos::unique_ptr merged = UnionOfFaces(faceList);
  if (!merged) return QgsGeometry();
  const GEOSGeometry* frame = nullptr;
  bool frameHoldsCentre = false;
  double frameArea = 0;
  for (const GEOSGeometry* part : PartsOf(merged.get())) {
    double area = 0;
    GEOSArea_r(context, part, &area);
    const bool holdsCentre = GEOSContains_r(context, part, centre.get()) == 1;
    if (holdsCentre || !frame || (!frameHoldsCentre && area > frameArea)) {
      frame = part;
      frameHoldsCentre = holdsCentre;
      frameArea = area;
    }
  }
  if (!frame) return QgsGeometry();
  // A frame without an outer ring to measure from is the map area as a whole.
  const GEOSGeometry* ring =
      GEOSGeomTypeId_r(context, frame) == GEOS_POLYGON ? GEOSGetExteriorRing_r(context, frame) : nullptr;
  if (!ring) return QgsGeometry(QgsGeos::fromGeos(frame));
  const geos::unique_ptr boundary(
      GEOSGeom_createLineString_r(context, GEOSCoordSeq_clone_r(context, GEOSGeom_getCoordSeq_r(context, ring))));
  const double tolerance = 1e-6 * std::max(extent.width(), extent.height());
  // The frame is asked once for every face: prepared once.
  const geos::prepared_unique_ptr inFrame(GEOSPrepare_r(context, frame));
  std::vector<const GEOSGeometry*> inner;
  for (const GEOSGeometry* face : faceList) {
    const geos::unique_ptr onFace(GEOSPointOnSurface_r(context, face));
    double distance = 0;
    if (onFace && GEOSPreparedContains_r(context, inFrame.get(), onFace.get()) == 1 &&
        GEOSDistance_r(context, face, boundary.get(), &distance) == 1 && distance > tolerance)
      inner.push_back(face);
  }
  // No band (inner and outer neatline coincide): the whole frame is the map area.
  if (inner.empty()) return QgsGeometry(QgsGeos::fromGeos(frame));
  const geos::unique_ptr area = UnionOfFaces(inner);
  return area ? QgsGeometry(QgsGeos::fromGeos(area.get())) : QgsGeometry();
}

QgsRectangle FrameExtent(const TFrameLayers& frame, const TFrameExtents& measured, double scale,
                         const QgsCoordinateTransform& toPage) {
  QgsRectangle extent;
  if (!frame.lines) return extent;
  extent.combineExtentWith(toPage.transformBoundingBox(measured.lines));
  // A polygon class in other units than its lines (a band stored in plane coordinates beside lines in
  // degrees) would blow the page up; only polygons over the frame count.
  if (!measured.polygons.isNull() && measured.polygons.intersects(measured.lines))
    extent.combineExtentWith(toPage.transformBoundingBox(measured.polygons));
  if (frame.texts && frame.texts->featureCount() > 0)
    extent.combineExtentWith(TextsExtent(*frame.texts, scale, toPage));
  return extent;
}

// A transverse Mercator depends on the longitude only through its distance from the central meridian:
// frames read into memory layers are moved by -centre in longitude and laid out on the meridian 0, one
// system per datum for all pages instead of one for each (whose transformations PROJ would build anew
// for every page). False, with nothing moved, when a layer is not in memory.
bool MoveOntoMeridianZero(const TFrameLayers& frame, double centreLongitude) {
  const std::shared_ptr<QgsVectorLayer> layers[] = {frame.lines, frame.polygons, frame.texts};
  for (const auto& layer : layers)
    if (layer && layer->providerType() != QLatin1String("memory")) return false;
  for (const auto& layer : layers) {
    if (!layer) continue;
    QgsGeometryMap moved;
    QgsFeature feature;
    QgsFeatureIterator it = layer->getFeatures(QgsFeatureRequest().setNoAttributes());
    while (it.nextFeature(feature)) {
      if (!feature.hasGeometry()) continue;
      QgsGeometry geometry = feature.geometry();
      geometry.translate(-centreLongitude, 0);
      moved.insert(feature.id(), geometry);
    }
    if (!layer->dataProvider()->changeGeometryValues(moved)) return false;
    layer->updateExtents();
  }
  return true;
}

}  // namespace

QgsGeometry InnerNeatlineArea(QgsVectorLayer& lines, QgsVectorLayer* polygons) {
  return InnerNeatlineArea(lines, polygons, MeasureFrame(lines, polygons));
}

std::vector<QgsRectangle> FrameTextBoxes(const TFrameLayers& frame, double scale) {
  if (!frame.texts) return {};
  const QgsCoordinateTransform same(frame.texts->crs(), frame.texts->crs(), QgsProject::instance()->transformContext());
  return TextBoxes(*frame.texts, scale, same);
}

QgsRectangle FrameFeaturesExtent(const TFrameLayers& frame, double scale) {
  if (!frame.lines) return QgsRectangle();
  const QgsCoordinateTransform same(frame.lines->crs(), frame.lines->crs(), QgsProject::instance()->transformContext());
  return FrameExtent(frame, MeasureFrame(*frame.lines, frame.polygons.get()), scale, same);
}

QgsCoordinateReferenceSystem PagePlaneSystem(const QgsCoordinateReferenceSystem& frameCrs, double centreLongitude) {
  if (!frameCrs.isGeographic()) return frameCrs;
  QString proj = frameCrs.toProj();
  static const QRegularExpression geographic(QStringLiteral("\\+proj=(longlat|latlong|lonlat|latlon)\\b"));
  proj.replace(geographic, QStringLiteral("+proj=tmerc +lat_0=0 +lon_0=%1 +k=1 +x_0=500000 +y_0=0 +units=m")
                               .arg(centreLongitude, 0, 'f', 9));
  // Built and checked by PROJ once per system: that costs more than drawing the page.
  static QMutex guard;
  static QHash<QString, QgsCoordinateReferenceSystem> systemOfProj;
  const QMutexLocker lock(&guard);
  auto known = systemOfProj.constFind(proj);
  if (known != systemOfProj.constEnd()) return *known;
  QgsCoordinateReferenceSystem plane;
  if (!plane.createFromProj(proj, false) || plane.isGeographic())
    throw TessaroError(QStringLiteral("不能为地理坐标的图廓建立平面坐标系: %1").arg(frameCrs.authid()));
  if (systemOfProj.size() >= 256) systemOfProj.clear();
  systemOfProj.insert(proj, plane);
  return plane;
}

std::unique_ptr<TPageLayout> BuildFramePage(const Workspace& ws, const QString& baseName, QgsProject* map,
                                            double marginMm, const QString& lyrPath) {
  const double scale = AnnotationReferenceScale(ws, QStringLiteral("a_") + baseName);
  if (scale <= 0) throw TessaroError(QStringLiteral("图廓数据集y%1没有注记层，无法确定比例尺").arg(baseName));
  return BuildFramePage(OpenFrameLayers(ws, baseName, lyrPath), scale, baseName, map, marginMm);
}

std::unique_ptr<TPageLayout> BuildFramePage(const TFrameLayers& frame, double scale, const QString& baseName,
                                            QgsProject* map, double marginMm, QgsProject* pageProject) {
  if (scale <= 0) throw TessaroError(QStringLiteral("图廓数据集y%1没有注记层，无法确定比例尺").arg(baseName));
  if (!frame.lines) throw TessaroError(QStringLiteral("图廓数据集y%1没有线层L_%1").arg(baseName));
  const QgsCoordinateReferenceSystem frameCrs = frame.lines->crs();
  TFrameExtents measured = MeasureFrame(*frame.lines, frame.polygons.get());
  double meridian = measured.lines.center().x();
  // A map under the frame stays where it is: the frame is not moved then.
  if (frameCrs.isGeographic() && !map && MoveOntoMeridianZero(frame, meridian)) {
    measured = MeasureFrame(*frame.lines, frame.polygons.get());
    meridian = 0;
  }
  const QgsCoordinateReferenceSystem pageCrs = PagePlaneSystem(frameCrs, meridian);
  const QgsCoordinateTransform toPage(frameCrs, pageCrs, QgsProject::instance()->transformContext());
  const QgsRectangle extent = FrameExtent(frame, measured, scale, toPage);
  if (extent.isEmpty()) throw TessaroError(QStringLiteral("图廓数据集y%1是空的").arg(baseName));

  const double frameWidth = extent.width() * 1000 / scale;
  const double frameHeight = extent.height() * 1000 / scale;
  const double pageWidth = frameWidth + 2 * marginMm;
  const double pageHeight = frameHeight + 2 * marginMm;
  auto page = std::make_unique<TPageLayout>(map ? map : pageProject, pageWidth, pageHeight);
  QgsLayout& layout = page->layout();
  layout.setObjectName(QStringLiteral("y") + baseName);  // the title of an exported document
  for (const auto& layer : {frame.polygons, frame.lines, frame.texts})
    if (layer) page->KeepLayer(layer);

  QgsLayoutItemMap* focus = FindMapFrame(layout);
  focus->setBackgroundEnabled(false);
  focus->setFrameEnabled(false);
  focus->setCrs(pageCrs);
  // Without a map the focus map only marks the map area: not drawn, it costs nothing per page.
  focus->setVisibility(map != nullptr);
  if (map) {
    QgsGeometry inner = InnerNeatlineArea(*frame.lines, frame.polygons.get(), measured);
    inner.transform(toPage);
    CopyLayersToLayout(layout, inner, map);
    focus->setCrs(pageCrs);
  }
  PlaceMapItem(*focus, QRectF(marginMm, marginMm, frameWidth, frameHeight));
  SetMapVisibleExtent(*focus, extent);

  QgsLayoutItemMap* outer = AddOuterMapFrame(layout, QRectF(0, 0, pageWidth, pageHeight));
  outer->setCrs(pageCrs);
  outer->setLayers(frame.TopFirst());
  const double margin = marginMm * scale / 1000;
  SetMapVisibleExtent(*outer, extent.buffered(margin));
  return page;
}

}  // namespace tessaro
