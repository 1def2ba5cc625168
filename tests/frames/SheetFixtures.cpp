/*
 * Writes shapefiles of sheets or polygons as input for tests and reads finished frames back into
 * plain structs. Both writers fill a layer from one helper, and the file is closed when their
 * TLayerFile goes out of scope, so it is complete only after they return. Reading copies what the
 * tests need into TStoredSheet, whose queries then need no open dataset. Expected corners come
 * from PROJ directly, independent of the LBToXY() used for writing. GDAL's drivers must be
 * registered beforehand, as nothing here does it.
 */
#include "SheetFixtures.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <proj.h>

#include <QStringList>
#include <algorithm>
#include <memory>

#include "geodesy/uttfhao.h"
#include "gis/utFieldHelpers.h"

namespace tessaro::test {

namespace {

// layer belongs to ds and is valid only as long as ds is open; moving the struct leaves both in
// place.
struct TLayerFile {
  std::unique_ptr<GDALDataset> ds;
  OGRLayer* layer = nullptr;
};

TLayerFile CreatePolygonFile(const QString& path, int epsg) {
  TLayerFile f;
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
  f.ds.reset(driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
  OGRSpatialReference srs;
  srs.importFromEPSG(epsg);
  // Names are passed as UTF-8 bytes, so the file must declare that encoding. The option list is
  // allocated here and must be freed after CreateLayer().
  char** options = CSLSetNameValue(nullptr, "ENCODING", "UTF-8");
  f.layer = f.ds->CreateLayer("sheets", &srs, wkbPolygon, options);
  CSLDestroy(options);
  OGRFieldDefn name("NAME", OFTString);
  name.SetWidth(20);
  f.layer->CreateField(&name);
  OGRFieldDefn old("OLDNAME", OFTString);
  old.SetWidth(20);
  f.layer->CreateField(&old);
  return f;
}

}  // namespace

QString WriteSheetFile(const QString& path, const std::vector<TIndexedSheet>& sheets, int epsg) {
  TLayerFile f = CreatePolygonFile(path, epsg);
  // Only these two codes get corners in degrees; any other is taken as a plane system.
  const bool geographic = epsg == 4610 || epsg == 4214;
  TProjectionSettings projection;  // the fresh installation's system, EPSG:2374
  // Plane coordinates are computed about 87° whatever epsg says, as epsg only labels the file; the
  // two must agree.
  projection.CentralMeridian = 87;
  for (const TIndexedSheet& s : sheets) {
    OGRFeature feature(f.layer->GetLayerDefn());
    feature.SetField("NAME", s.NewNumber.toUtf8().constData());
    feature.SetField("OLDNAME", s.OldNumber.toUtf8().constData());
    // Corners run SW, NW, NE, SE, clockwise as a shapefile wants its outer rings.
    const double lon[4] = {s.Extent.West, s.Extent.West, s.East, s.East};
    const double lat[4] = {s.Extent.South, s.North, s.North, s.Extent.South};
    OGRLinearRing ring;
    for (int k = 0; k < 4; ++k) {
      double x = lon[k], y = lat[k];
      // Latitude goes in before longitude, and y comes out before x.
      if (!geographic) LBToXY(projection, lat[k], lon[k], y, x);
      ring.addPoint(x, y);
    }
    ring.closeRings();
    OGRPolygon polygon;
    polygon.addRing(&ring);
    feature.SetGeometry(&polygon);
    if (f.layer->CreateFeature(&feature) != OGRERR_NONE) ADD_FAILURE() << "sheet not written";
  }
  return path;
}

QString WritePolygonFile(const QString& path, const std::vector<std::vector<std::vector<double>>>& features, int epsg) {
  TLayerFile f = CreatePolygonFile(path, epsg);
  int index = 0;
  for (const auto& rings : features) {
    OGRFeature feature(f.layer->GetLayerDefn());
    feature.SetField("NAME", QStringLiteral("S%1").arg(index++).toUtf8().constData());
    OGRMultiPolygon parts;
    for (const auto& coords : rings) {
      OGRLinearRing ring;
      // Coordinates are a flat list of x, y pairs, so a square takes eight numbers; an odd last
      // value is dropped.
      for (size_t i = 0; i + 1 < coords.size(); i += 2) ring.addPoint(coords[i], coords[i + 1]);
      ring.closeRings();
      OGRPolygon polygon;
      polygon.addRing(&ring);
      parts.addGeometry(&polygon);
    }
    // A single ring is stored as a plain polygon, several as one multipolygon. SetGeometry()
    // copies, so parts may go out of scope.
    if (parts.getNumGeometries() == 1)
      feature.SetGeometry(parts.getGeometryRef(0));
    else
      feature.SetGeometry(&parts);
    if (f.layer->CreateFeature(&feature) != OGRERR_NONE) ADD_FAILURE() << "polygon not written";
  }
  return path;
}

int TStoredSheet::LinesWith(int id) const {
  return int(std::count_if(lines.begin(), lines.end(), [id](const TStoredLine& l) { return l.id == id; }));
}

QPointF TStoredSheet::OuterNeatlineOffset() const {
  const auto outer = std::find_if(lines.begin(), lines.end(), [](const TStoredLine& l) { return l.id == 2; });
  // The offset runs from the start of the first line with ID 2 to the start of the first line
  // stored, so it depends on the stored order. Without either it is (0, 0).
  if (lines.empty() || outer == lines.end()) return {};
  return {lines[0].x1 - outer->x1, lines[0].y1 - outer->y1};
}

// The pointer leads into texts and is valid only while that list is unchanged.
const TStoredText* TStoredSheet::Find(const QString& text) const {
  for (const TStoredText& t : texts)
    if (t.text == text) return &t;
  return nullptr;
}

int TStoredSheet::Count(const std::function<bool(const TStoredText&)>& match) const {
  return int(std::count_if(texts.begin(), texts.end(), match));
}

TStoredSheet ReadStoredSheet(const QString& path, const QString& base) {
  TStoredSheet r;
  std::unique_ptr<GDALDataset> ds(
      GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (!ds) {
    ADD_FAILURE() << "cannot open " << path.toStdString();
    return r;
  }
  // A missing layer fails the test, but the other layers are still read.
  auto layer = [&](const QString& prefix) {
    OGRLayer* l = ds->GetLayerByName((prefix + base).toUtf8().constData());
    if (!l) ADD_FAILURE() << "missing " << (prefix + base).toStdString();
    return l;
  };
  if (OGRLayer* lines = layer("L_")) {
    if (const OGRSpatialReference* srs = lines->GetSpatialRef()) {
      // A system without an authority code gives null, which is stored as 0.
      const char* code = srs->GetAuthorityCode(nullptr);
      r.epsg = code ? atoi(code) : 0;
    }
    for (auto& f : *lines) {
      const OGRGeometry* g = f->GetGeometryRef();
      // Some formats return lines as multi-lines; then the first part is used. Only its first and
      // last points are kept.
      const OGRLineString* ls = wkbFlatten(g->getGeometryType()) == wkbMultiLineString
                                    ? g->toMultiLineString()->getGeometryRef(0)
                                    : g->toLineString();
      r.lines.push_back({f->GetFieldAsInteger("ID"), ls->getX(0), ls->getY(0), ls->getX(ls->getNumPoints() - 1),
                         ls->getY(ls->getNumPoints() - 1)});
    }
  }
  if (OGRLayer* polygons = layer("p_"))
    for (auto& f : *polygons) {
      ++r.polygonsById[f->GetFieldAsInteger("ID")];
      // forceToMultiPolygon() takes over what it is given, while the feature still owns its
      // geometry, hence the clone.
      const std::unique_ptr<OGRGeometry> parts(OGRGeometryFactory::forceToMultiPolygon(f->GetGeometryRef()->clone()));
      r.polygonArea += parts->toMultiPolygon()->get_Area();
    }
  if (OGRLayer* annotation = layer("a_")) {
    // The index is -1 where the layer has no such field; the scale is then 0.
    const int scaleField = annotation->GetLayerDefn()->GetFieldIndex("ReferenceScale");
    for (auto& f : *annotation) {
      const OGRPoint* p = f->GetGeometryRef()->toPoint();
      r.texts.push_back({QString::fromUtf8(f->GetFieldAsString("TextString")), p->getX(), p->getY(),
                         f->GetFieldAsInteger("VerticalAlignment"), f->GetFieldAsInteger("HorizontalAlignment"),
                         scaleField < 0 ? 0 : f->GetFieldAsDouble(scaleField)});
    }
  }
  return r;
}

// Each frame is found by its line layer: L_E45G094065 gives E45G094065. A file that can't be
// opened gives an empty list and no test failure.
QStringList StoredBases(const QString& path) {
  QStringList bases;
  std::unique_ptr<GDALDataset> ds(
      GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (!ds) return bases;
  for (OGRLayer* l : ds->GetLayers()) {
    const QString name = QString::fromUtf8(l->GetName());
    if (name.startsWith("L_")) bases << name.mid(2);
  }
  bases.sort();
  return bases;
}

std::vector<QPointF> ProjectedCornersByProj(const QString& number, int epsg, int geographicEpsg) {
  SheetExtent e;
  if (!MapNoToExtent(number, e)) return {};
  const double lon[4] = {e.West, e.West, e.West + e.LonSize, e.West + e.LonSize};
  const double lat[4] = {e.South, e.South + e.LatSize, e.South + e.LatSize, e.South};
  PJ_CONTEXT* context = proj_context_create();
  PJ* raw = proj_create_crs_to_crs(context, QStringLiteral("EPSG:%1").arg(geographicEpsg).toLatin1(),
                                   QStringLiteral("EPSG:%1").arg(epsg).toLatin1(), nullptr);
  // Normalizing makes the input longitude, latitude and the output easting, northing, whatever
  // axis order the systems define. It returns a new object, so raw is freed at once.
  PJ* transform = raw ? proj_normalize_for_visualization(context, raw) : nullptr;
  if (raw) proj_destroy(raw);
  std::vector<QPointF> corners;
  // Without a transform the loop doesn't run and the result is empty, as for an invalid sheet
  // number.
  for (int k = 0; transform && k < 4; ++k) {
    const PJ_COORD c = proj_trans(transform, PJ_FWD, proj_coord(lon[k], lat[k], 0, 0));
    corners.emplace_back(c.xy.x, c.xy.y);
  }
  if (transform) proj_destroy(transform);
  proj_context_destroy(context);
  return corners;
}

}  // namespace tessaro::test
