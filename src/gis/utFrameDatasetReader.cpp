#include "gis/utFrameDatasetReader.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <qgsmemoryproviderutils.h>
#include <qgsogrutils.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>

#include <QDir>

#include "common/utError.h"
#include "gis/utGISRuntime.h"

namespace tessaro {
namespace {

QVariant::Type FieldTypeOf(const OGRFieldDefn& field) {
  switch (field.GetType()) {
    case OFTInteger:
      return QVariant::Int;
    case OFTInteger64:
      return QVariant::LongLong;
    case OFTReal:
      return QVariant::Double;
    default:
      return QVariant::String;
  }
}

QgsFields FieldsOf(OGRFeatureDefn& definition) {
  QgsFields fields;
  for (int i = 0; i < definition.GetFieldCount(); ++i) {
    OGRFieldDefn* field = definition.GetFieldDefn(i);
    fields.append(QgsField(QString::fromUtf8(field->GetNameRef()), FieldTypeOf(*field)));
  }
  return fields;
}

// The coordinate systems of one file repeat from dataset to dataset; each is parsed once.
QgsCoordinateReferenceSystem CrsOf(OGRLayer& layer, QHash<QByteArray, QgsCoordinateReferenceSystem>& known) {
  const OGRSpatialReference* srs = layer.GetSpatialRef();
  if (!srs) return QgsCoordinateReferenceSystem();
  char* wkt = nullptr;
  srs->exportToWkt(&wkt);
  const QByteArray key(wkt ? wkt : "");
  CPLFree(wkt);
  auto it = known.constFind(key);
  if (it != known.constEnd()) return *it;
  const QgsCoordinateReferenceSystem crs =
      QgsOgrUtils::OGRSpatialReferenceToCrs(OGRSpatialReference::ToHandle(const_cast<OGRSpatialReference*>(srs)));
  known.insert(key, crs);
  return crs;
}

}  // namespace

void TFrameDatasetReader::GdalCloser::operator()(GDALDataset* ds) const {
  if (ds) GDALClose(ds);
}

TFrameDatasetReader::TFrameDatasetReader(const QString& path) : mPath(path) {
  CPLErrorReset();
  const char* drivers[] = {"OpenFileGDB", "GPKG", nullptr};
  // A GeoPackage lists only its first 10,000 tables unless told otherwise: 3,334 datasets.
  const QByteArray tableLimit = CPLGetThreadLocalConfigOption("OGR_TABLE_LIMIT", "");
  CPLSetThreadLocalConfigOption("OGR_TABLE_LIMIT", "0");
  mDataset.reset(GDALDataset::FromHandle(
      GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr)));
  CPLSetThreadLocalConfigOption("OGR_TABLE_LIMIT", tableLimit.isEmpty() ? nullptr : tableLimit.constData());
  if (!mDataset) {
    const QString reason = LastRuntimeErrorText();
    throw TessaroError(QStringLiteral("不能打开地理数据库%1%2")
                           .arg(QDir::toNativeSeparators(path), reason.isEmpty() ? QString() : QStringLiteral("：") + reason));
  }
  for (int i = 0; i < mDataset->GetLayerCount(); ++i) {
    OGRLayer* layer = mDataset->GetLayer(i);
    if (layer) mLayerOfKey.insert(QString::fromUtf8(layer->GetName()).toUpper(), layer);
  }
}

TFrameDatasetReader::~TFrameDatasetReader() = default;

std::shared_ptr<QgsVectorLayer> TFrameDatasetReader::ReadClass(const QString& name) {
  OGRLayer* source = mLayerOfKey.value(name.toUpper());
  if (!source) return nullptr;
  OGRFeatureDefn* definition = source->GetLayerDefn();
  const QgsFields fields = FieldsOf(*definition);
  const QgsWkbTypes::Type type = QgsOgrUtils::ogrGeometryTypeToQgsWkbType(wkbFlatten(source->GetGeomType()));
  // The system is set on the layer rather than in its source, which would parse it again.
  std::shared_ptr<QgsVectorLayer> layer(
      QgsMemoryProviderUtils::createMemoryLayer(QString::fromUtf8(source->GetName()), fields, type));
  layer->setCrs(CrsOf(*source, mCrsOfWkt));

  QgsFeatureList features;
  source->ResetReading();
  CPLErrorReset();
  for (OGRFeature* ogrFeature = source->GetNextFeature(); ogrFeature; ogrFeature = source->GetNextFeature()) {
    features << QgsOgrUtils::readOgrFeature(OGRFeature::ToHandle(ogrFeature), fields, nullptr);
    OGRFeature::DestroyFeature(ogrFeature);
  }
  if (CPLGetLastErrorType() >= CE_Failure)
    throw TessaroError(QStringLiteral("不能读取%1中的%2：%3")
                           .arg(QDir::toNativeSeparators(mPath), layer->name(), LastRuntimeErrorText()));
  if (!layer->dataProvider()->addFeatures(features))
    throw TessaroError(QStringLiteral("不能读取%1中的%2").arg(QDir::toNativeSeparators(mPath), layer->name()));
  layer->updateExtents();
  return layer;
}

}  // namespace tessaro
