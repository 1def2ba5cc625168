/*
 * Finds labels of one page that lie where they should not: inside the map area, too close to a
 * drawn line, or too close to another label. It reads the line class and the text class of one
 * base name through GDAL and converts both to paper millimetres. Lines become two-point segments,
 * and texts become the ink boxes they cover. The reference scale and the extent of the lines must
 * be known before anything is converted, because the conversion is built from them. Plain distance
 * helpers then compare boxes with segments and with each other, and each hit becomes one readable
 * string.
 */
#include "PageTextCheck.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <QLineF>
#include <QPair>
#include <QPolygonF>
#include <QSet>
#include <cmath>
#include <memory>
#include <vector>

#include "gis/utAnnotation.h"

namespace tessaro::test {
namespace {

// One straight piece of a line feature; a polyline of n points gives n - 1 of these, all with the
// ID of their feature.
struct TLine {
  int id = 0;
  QLineF segment;  // paper millimetres
};

// A label with the polygons its glyphs cover. A text without ink boxes can cause no fault, since
// its distances stay at the 1e300 start value.
struct TText {
  QString text;
  QPointF anchor;  // paper millimetres
  std::vector<QPolygonF> ink;
};

// Projects p onto the line through s and clamps the position to the segment. For p = (3,4) and s
// from (0,0) to (2,0), t is 6/4 = 1.5, clamped to 1, so the nearest point is (2,0) and the
// distance is about 4.12. A segment of zero length keeps t = 0 and is measured as a point.
double PointToSegment(const QPointF& p, const QLineF& s) {
  const QPointF d = s.p2() - s.p1();
  const double length2 = d.x() * d.x() + d.y() * d.y();
  double t = length2 > 0 ? QPointF::dotProduct(p - s.p1(), d) / length2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const QPointF nearest = s.p1() + t * d;
  return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

// Parallel segments never count as crossing here, even when they overlap; SegmentToBox finds those
// through its end point distances, which come out as zero.
bool Crosses(const QLineF& a, const QLineF& b) {
  return a.intersects(b, nullptr) == QLineF::BoundedIntersection;
}

// Zero when the segment starts in the box or crosses an edge, else the smallest gap. Testing only
// p1 for containment is enough, as a segment that ends inside but starts outside must cross an
// edge. Edges join consecutive points, so the ring has to repeat its first point for the closing
// side to count.
double SegmentToBox(const QLineF& s, const QPolygonF& box) {
  if (box.containsPoint(s.p1(), Qt::OddEvenFill)) return 0.0;
  double best = 1e300;
  for (int i = 0; i + 1 < box.size(); ++i) {
    const QLineF edge(box[i], box[i + 1]);
    if (Crosses(s, edge)) return 0.0;
    // Two segments that do not cross are nearest at an end point of one of them, so corners
    // against the segment and segment ends against the edge cover the cases.
    best = std::min({best, PointToSegment(box[i], s), PointToSegment(s.p1(), edge), PointToSegment(s.p2(), edge)});
  }
  return best;
}

// Takes the smallest SegmentToBox distance over the edges of a; the result stays 1e300 when a has
// no edge.
double BoxToBox(const QPolygonF& a, const QPolygonF& b) {
  double best = 1e300;
  for (int i = 0; i + 1 < a.size(); ++i) best = std::min(best, SegmentToBox(QLineF(a[i], a[i + 1]), b));
  if (a.size() > 0 && b.containsPoint(a[0], Qt::OddEvenFill)) return 0.0;
  return best;
}

// Owns the read-only dataset, which is null when opening fails. Layers fetched from it belong to
// the dataset, so it has to outlive their use.
struct TGdal {
  std::unique_ptr<GDALDataset> dataset;
  explicit TGdal(const QString& path)
      : dataset(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr,
                                  nullptr)) {}
};

//! Map coordinates to paper millimetres: a geographic output through the page's transverse Mercator.
class TToPaper {
 public:
  // The scale factor turns metres into paper millimetres: at 1:10000 it is 1000 / 10000 = 0.1, so
  // 250 m become 25 mm. Without a source or with a projected one no transform is made, and
  // coordinates are only scaled.
  TToPaper(const OGRSpatialReference* source, double referenceScale, double centreLongitude)
      : mMillimetresPerUnit(1000.0 / referenceScale) {
    if (!source || !source->IsGeographic()) return;
    OGRSpatialReference plane;
    plane.CopyGeogCSFrom(source);
    plane.SetTM(0, centreLongitude, 1, 500000, 0);
    OGRSpatialReference geographic(*source);
    // Both systems take x before y, longitude before latitude; otherwise an authority's
    // latitude-first order could swap the coordinates passed in.
    geographic.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    plane.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    mTransform.reset(OGRCreateCoordinateTransformation(&geographic, &plane));
  }
  QPointF operator()(double x, double y) const {
    if (mTransform) mTransform->Transform(1, &x, &y);
    return QPointF(x * mMillimetresPerUnit, y * mMillimetresPerUnit);
  }
  bool Geographic() const { return mTransform != nullptr; }

 private:
  double mMillimetresPerUnit;
  std::unique_ptr<OGRCoordinateTransformation> mTransform;
};

//! The faces of the map area inside the inner neatline (paper millimetres): the faces of the network
//! of the frame and neatline lines (ID 1 and 2) that do not touch the boundary of the frame around the
//! network's centre; a diagram above the frame is a network of its own. Empty when the lines enclose
//! nothing.
std::vector<QPolygonF> InnerMapFaces(const std::vector<TLine>& lines) {
  std::vector<QPolygonF> inner;
  OGRMultiLineString network;
  QRectF extent;
  for (const TLine& line : lines) {
    if (line.id != 1 && line.id != 2) continue;
    OGRLineString segment;
    segment.addPoint(line.segment.x1(), line.segment.y1());
    segment.addPoint(line.segment.x2(), line.segment.y2());
    network.addGeometry(&segment);
    extent |= QRectF(line.segment.p1(), line.segment.p2()).normalized();
  }
  if (network.IsEmpty()) return inner;
  // An overlay with one of its own segments nodes the network where its lines cross.
  const std::unique_ptr<OGRGeometry> noded(network.Union(network.getGeometryRef(0)));
  // Polygonize builds faces only from lines that meet at shared end points, which is why the noded
  // network is used and not the raw segments.
  const std::unique_ptr<OGRGeometry> faces(noded ? noded->Polygonize() : nullptr);
  const auto* collection = faces ? dynamic_cast<const OGRGeometryCollection*>(faces.get()) : nullptr;
  if (!collection || collection->IsEmpty()) return inner;
  OGRMultiPolygon faceList;
  for (const OGRGeometry* face : *collection) faceList.addGeometry(face);
  // Merging the faces removes their common borders, so networks that lie apart stay separate parts
  // of a multipolygon, while a single network gives a plain polygon. Both results are handled
  // below.
  const std::unique_ptr<OGRGeometry> whole(faceList.UnionCascaded());
  if (!whole) return inner;
  // The part of the network around the centre of the lines is the frame.
  OGRPoint centre(extent.center().x(), extent.center().y());
  std::unique_ptr<OGRGeometry> frame;
  if (const auto* parts = dynamic_cast<const OGRMultiPolygon*>(whole.get())) {
    for (const OGRPolygon* part : *parts)
      if (part->Contains(&centre)) frame.reset(part->clone());
  } else if (whole->Contains(&centre)) {
    frame.reset(whole->clone());
  }
  if (!frame) return inner;
  OGREnvelope frameExtent;
  frame->getEnvelope(&frameExtent);
  // The noded faces share their vertices exactly with the frame's outline: a face with one of them
  // touches it (the band).
  QSet<QPair<double, double>> outline;
  const auto* framePolygon = dynamic_cast<const OGRPolygon*>(frame.get());
  if (!framePolygon) return inner;
  // Vertices are compared as exact doubles, so these coordinates must not be rounded or
  // transformed before the lookup below.
  for (const OGRPoint& p : *framePolygon->getExteriorRing()) outline.insert({p.getX(), p.getY()});
  for (const OGRGeometry* face : *collection) {
    const auto* polygon = dynamic_cast<const OGRPolygon*>(face);
    if (!polygon) continue;
    OGREnvelope e;
    face->getEnvelope(&e);
    // The networks of a frame and of a diagram lie apart: a face within the frame's extent is the frame's.
    if (!frameExtent.Contains(e)) continue;
    QPolygonF ring;
    bool band = false;
    for (const OGRPoint& p : *polygon->getExteriorRing()) {
      band = band || outline.contains({p.getX(), p.getY()});
      ring << QPointF(p.getX(), p.getY());
    }
    if (!band) inner.push_back(ring);
  }
  return inner;
}

}  // namespace

// Returns one string per fault and an empty list when nothing was found. A dataset that cannot be
// opened, missing classes and a missing scale are returned as faults too, so a caller expecting an
// empty list notices them. The base is given without its L_ or a_ prefix.
QStringList PageTextFaults(const QString& gdbPath, const QString& base, double clearanceMm) {
  TGdal gdb(gdbPath);
  if (!gdb.dataset) return {QStringLiteral("cannot open %1").arg(gdbPath)};
  OGRLayer* lineLayer = gdb.dataset->GetLayerByName(("L_" + base).toUtf8().constData());
  OGRLayer* textLayer = gdb.dataset->GetLayerByName(("a_" + base).toUtf8().constData());
  if (!lineLayer || !textLayer) return {QStringLiteral("no classes of %1 in %2").arg(base, gdbPath)};

  double referenceScale = 0;
  // The last text feature decides the scale. With no text features it stays 0 and the check ends
  // with a fault, which also keeps the division by the scale valid.
  for (auto& f : *textLayer) referenceScale = f->GetFieldAsDouble("ReferenceScale");
  if (referenceScale <= 0) return {QStringLiteral("no reference scale")};
  OGREnvelope extent;  // of the features themselves: a stored extent may be coarser
  for (auto& f : *lineLayer)
    if (const OGRGeometry* g = f->GetGeometryRef()) {
      OGREnvelope e;
      g->getEnvelope(&e);
      extent.Merge(e);
    }
  // The middle of the x extent becomes the central meridian, which matters only for geographic
  // output.
  const TToPaper toPaper(lineLayer->GetSpatialRef(), referenceScale, (extent.MinX + extent.MaxX) / 2);

  std::vector<TLine> lines;
  for (auto& f : *lineLayer) {
    const int id = f->GetFieldAsInteger("ID");
    const OGRGeometry* g = f->GetGeometryRef();
    if (!g) continue;
    // Each vertex is converted on its own, so a segment is straight on paper between its converted
    // ends.
    auto addPart = [&](const OGRLineString* part) {
      for (int i = 0; i + 1 < part->getNumPoints(); ++i)
        lines.push_back(
            {id, QLineF(toPaper(part->getX(i), part->getY(i)), toPaper(part->getX(i + 1), part->getY(i + 1)))});
    };
    if (const auto* multi = dynamic_cast<const OGRMultiLineString*>(g))
      for (const OGRGeometry* part : *multi) addPart(part->toLineString());
    else if (const auto* single = dynamic_cast<const OGRLineString*>(g))
      addPart(single);
  }

  std::vector<TText> texts;
  for (auto& f : *textLayer) {
    const OGRPoint* point = f->GetGeometryRef() ? f->GetGeometryRef()->toPoint() : nullptr;
    if (!point) continue;
    TAnnotationText t;
    t.text = QString::fromUtf8(f->GetFieldAsString("TextString"));
    t.font = QFont(QString::fromUtf8(f->GetFieldAsString("FontName")));
    t.font.setBold(f->GetFieldAsInteger("Bold") != 0);
    t.font.setItalic(f->GetFieldAsInteger("Italic") != 0);
    // A point is 25.4 / 72 mm, so a 10 point font is about 3.53 mm high.
    t.size = f->GetFieldAsDouble("FontSize") * 0.352778;  // paper millimetres
    t.vertical = f->GetFieldAsInteger("VerticalAlignment");
    t.horizontal = f->GetFieldAsInteger("HorizontalAlignment");
    t.angle = f->GetFieldAsDouble("Angle");
    t.anchor = toPaper(point->getX(), point->getY());
    // Blank texts are dropped, so they take no part in the comparisons below.
    if (t.text.trimmed().isEmpty()) continue;
    texts.push_back({t.text, t.anchor, AnnotationInkBoxes(t)});
  }

  QStringList faults;
  // Line breaks within a label are shown as a slash to keep each fault on one line.
  const auto shown = [](const TText& t) {
    return QString(t.text).replace(QStringLiteral("\r\n"), QStringLiteral("/"));
  };
  const std::vector<QPolygonF> inner = InnerMapFaces(lines);
  for (const TText& text : texts) {
    bool inside = false;
    for (const QPolygonF& box : text.ink)
      for (const QPolygonF& face : inner)
        inside = inside || face.containsPoint(box.boundingRect().center(), Qt::OddEvenFill);
    // The centre of an ink box decides, not its whole area, and a label is reported once however
    // many of its boxes lie inside.
    if (inside) faults << QStringLiteral("“%1” inside the map area").arg(shown(text));
  }
  for (const TText& text : texts) {
    for (const TLine& line : lines) {
      // Distances are measured to the centre line, so half of the drawn width is added to the
      // clearance. With a clearance of 0.2 mm, a line of ID 2 in plane output is reported below
      // 0.7 mm and other lines below 0.25 mm. The message gives the gap left after the half width,
      // not less than 0.
      const double halfWidth = (line.id == 2 && !toPaper.Geographic()) ? 0.5 : 0.05;
      double distance = 1e300;
      for (const QPolygonF& box : text.ink) distance = std::min(distance, SegmentToBox(line.segment, box));
      if (distance < halfWidth + clearanceMm) {
        faults << QStringLiteral("“%1” %2 line %3 (%4,%5)-(%6,%7): %8 mm")
                      .arg(shown(text), distance == 0 ? QStringLiteral("crossed by") : QStringLiteral("touches"))
                      .arg(line.id)
                      .arg(line.segment.x1(), 0, 'f', 1)
                      .arg(line.segment.y1(), 0, 'f', 1)
                      .arg(line.segment.x2(), 0, 'f', 1)
                      .arg(line.segment.y2(), 0, 'f', 1)
                      .arg(std::max(0.0, distance - halfWidth), 0, 'f', 2);
      }
    }
  }
  for (size_t i = 0; i < texts.size(); ++i)
    for (size_t j = i + 1; j < texts.size(); ++j) {
      // Labels anchored at the same paper point are not compared with each other, whatever their
      // text.
      if (QLineF(texts[i].anchor, texts[j].anchor).length() < 1e-6) continue;  // parts of one label
      double distance = 1e300;
      for (const QPolygonF& a : texts[i].ink)
        for (const QPolygonF& b : texts[j].ink) distance = std::min(distance, BoxToBox(a, b));
      // The gap between two inks is compared with the clearance directly, as no line width is
      // involved; a gap equal to the clearance passes.
      if (distance < clearanceMm)
        faults << QStringLiteral("“%1” touches “%2”: %3 mm")
                      .arg(shown(texts[i]), shown(texts[j]))
                      .arg(distance, 0, 'f', 2);
    }
  return faults;
}

}  // namespace tessaro::test
