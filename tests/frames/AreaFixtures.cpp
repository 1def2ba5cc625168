/*
 * Creates a polygon layer through GDAL's shapefile driver, which must be registered beforehand,
 * defines both fields, then writes one rectangle per input area.
 */
#include "AreaFixtures.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <memory>

namespace tessaro::test {

QString WriteAreas(const TempFolder& folder, const std::vector<TArea>& areas, int epsg) {
  const QString path = folder.file("areas.shp");
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
  std::unique_ptr<GDALDataset> ds(driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
  OGRSpatialReference srs;
  srs.importFromEPSG(epsg);
  OGRLayer* layer = ds->CreateLayer("areas", &srs, wkbPolygon, nullptr);
  OGRFieldDefn name("NAME", OFTString);
  layer->CreateField(&name);
  OGRFieldDefn code("CODE", OFTInteger);
  layer->CreateField(&code);
  for (const TArea& a : areas) {
    OGRFeature f(layer->GetLayerDefn());
    f.SetField("NAME", a.name);
    f.SetField("CODE", a.code);
    OGRLinearRing ring;
    ring.addPoint(a.xmin, a.ymin);
    ring.addPoint(a.xmin, a.ymax);
    ring.addPoint(a.xmax, a.ymax);
    ring.addPoint(a.xmax, a.ymin);
    // Repeats the first corner, so the four corners become a closed ring of five points, clockwise
    // from the south-west as shapefiles store outer rings.
    ring.closeRings();
    OGRPolygon polygon;
    polygon.addRing(&ring);
    f.SetGeometry(&polygon);
    if (layer->CreateFeature(&f) != OGRERR_NONE) ADD_FAILURE() << "feature not written";
  }
  // Leaving the function destroys ds, which closes the dataset and flushes it to disk, so the
  // caller can open the path at once.
  return path;
}

}  // namespace tessaro::test
