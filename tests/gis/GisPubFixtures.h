// Small shapefiles written with OGR for the tests of the geometry, layer and field helpers.
#pragma once

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

#include <QFile>
#include <QString>
#include <QTextStream>
#include <QVariant>
#include <QVector>

namespace tessaro::test {

struct TFixtureField {
  QString name;
  OGRFieldType type;
};

struct TFixtureFeature {
  QString wkt;
  QVariantList values;  //!< one per field; an invalid QVariant leaves the field null
};

//! Writes folder/name.shp with \a fields and \a features (UTF-8 attributes); with \a prj also name.prj
//! holding exactly that text. Returns the path of the .shp file.
inline QString WriteShapefile(const QString& folder, const QString& name, OGRwkbGeometryType type,
                              const QVector<TFixtureField>& fields, const QVector<TFixtureFeature>& features,
                              const QString& prj = QString()) {
  const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".shp");
  GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
  GDALDatasetH ds = GDALCreate(driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
  EXPECT_NE(ds, nullptr) << path.toStdString();
  if (!ds) return path;
  const char* options[] = {"ENCODING=UTF-8", nullptr};
  OGRLayerH layer = GDALDatasetCreateLayer(ds, name.toUtf8().constData(), nullptr, type, const_cast<char**>(options));
  for (const TFixtureField& f : fields) {
    OGRFieldDefnH defn = OGR_Fld_Create(f.name.toUtf8().constData(), f.type);
    OGR_L_CreateField(layer, defn, TRUE);
    OGR_Fld_Destroy(defn);
  }
  for (const TFixtureFeature& f : features) {
    OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    OGRGeometryH geometry = nullptr;
    QByteArray wkt = f.wkt.toUtf8();
    char* text = wkt.data();
    if (!f.wkt.isEmpty()) OGR_G_CreateFromWkt(&text, nullptr, &geometry);
    if (geometry) OGR_F_SetGeometryDirectly(feature, geometry);
    for (int i = 0; i < f.values.size(); ++i) {
      const QVariant& v = f.values[i];
      if (!v.isValid()) continue;
      if (fields[i].type == OFTInteger)
        OGR_F_SetFieldInteger(feature, i, v.toInt());
      else if (fields[i].type == OFTReal)
        OGR_F_SetFieldDouble(feature, i, v.toDouble());
      else
        OGR_F_SetFieldString(feature, i, v.toString().toUtf8().constData());
    }
    EXPECT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
    OGR_F_Destroy(feature);
  }
  GDALClose(ds);
  if (!prj.isEmpty()) {
    QFile file(folder + QLatin1Char('/') + name + QStringLiteral(".prj"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(prj.toUtf8());
  }
  return path;
}

}  // namespace tessaro::test
