#include "gis/utFrameDatasetReader.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <qgsmemoryproviderutils.h>
#include <qgsogrutils.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <vector>

#include "common/utError.h"
#include "gis/utFileGdbClassReader.h"
#include "gis/utGISRuntime.h"
#include "gis/utGeoPackageFormat.h"
#include "gis/utSqliteStatement.h"

namespace tessaro {

namespace {

//! What a class holds, read before a layer is made of it.
struct TClassContents {
  QString name;
  QgsFields fields;
  QgsWkbTypes::Type type = QgsWkbTypes::Unknown;
  QgsCoordinateReferenceSystem crs;
  QgsFeatureList features;
};

}  // namespace

class TFrameDatasetReader::TSource {
 public:
  virtual ~TSource() = default;
  //! The class's features, false when there is none.
  virtual bool ReadClass(const QString& name, TClassContents& contents) = 0;
};

namespace {

QString CannotRead(const QString& path, const QString& className, const QString& reason) {
  return QStringLiteral("不能读取%1中的%2%3")
      .arg(QDir::toNativeSeparators(path), className, reason.isEmpty() ? QString() : QStringLiteral("：") + reason);
}

// The system is set on the layer rather than in its source, which would parse it again.
std::shared_ptr<QgsVectorLayer> MemoryLayer(const TClassContents& contents) {
  std::shared_ptr<QgsVectorLayer> layer(
      QgsMemoryProviderUtils::createMemoryLayer(contents.name, contents.fields, contents.type));
  layer->setCrs(contents.crs);
  return layer;
}

// The provider names the types of its fields in its own words: names and types are compared.
bool CanHold(const QgsVectorLayer& layer, const TClassContents& contents) {
  if (layer.providerType() != QLatin1String("memory") || layer.wkbType() != contents.type ||
      layer.crs() != contents.crs)
    return false;
  const QgsFields fields = layer.fields();
  if (fields.size() != contents.fields.size()) return false;
  for (int i = 0; i < fields.size(); ++i)
    if (fields.at(i).name() != contents.fields.at(i).name() || fields.at(i).type() != contents.fields.at(i).type())
      return false;
  return true;
}

// ---------------------------------------------------------------------------------------------------
// File geodatabase: its catalogue is read when the dataset is opened, its tables when they are read.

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

class TOgrSource final : public TFrameDatasetReader::TSource {
 public:
  explicit TOgrSource(const QString& path) : mPath(path), mClasses(path) {
    if (!mClasses.IsOpen()) {
      const QString reason = LastRuntimeErrorText();
      throw TessaroError(QStringLiteral("不能打开地理数据库%1：%2")
                             .arg(QDir::toNativeSeparators(path),
                                  reason.isEmpty() ? QStringLiteral("不是文件地理数据库") : reason));
    }
  }

  bool ReadClass(const QString& name, TClassContents& contents) override {
    OGRLayer* source = mClasses.Layer(name);
    if (!source) return false;
    // The class's files are opened with its definition: a failure there is a failure to read it.
    CPLErrorReset();
    OGRFeatureDefn* definition = source->GetLayerDefn();
    for (int i = 0; i < definition->GetFieldCount(); ++i) {
      OGRFieldDefn* field = definition->GetFieldDefn(i);
      contents.fields.append(QgsField(QString::fromUtf8(field->GetNameRef()), FieldTypeOf(*field)));
    }
    contents.name = QString::fromUtf8(source->GetName());
    contents.type = QgsOgrUtils::ogrGeometryTypeToQgsWkbType(wkbFlatten(source->GetGeomType()));
    contents.crs = CrsOf(*source);
    source->ResetReading();
    for (OGRFeature* ogrFeature = source->GetNextFeature(); ogrFeature; ogrFeature = source->GetNextFeature()) {
      contents.features << QgsOgrUtils::readOgrFeature(OGRFeature::ToHandle(ogrFeature), contents.fields, nullptr);
      OGRFeature::DestroyFeature(ogrFeature);
    }
    if (CPLGetLastErrorType() >= CE_Failure)
      throw TessaroError(CannotRead(mPath, contents.name, LastRuntimeErrorText()));
    return true;
  }

 private:
  // The coordinate systems of one file repeat from dataset to dataset; each is parsed once.
  QgsCoordinateReferenceSystem CrsOf(OGRLayer& layer) {
    const OGRSpatialReference* srs = layer.GetSpatialRef();
    if (!srs) return QgsCoordinateReferenceSystem();
    char* wkt = nullptr;
    srs->exportToWkt(&wkt);
    const QByteArray key(wkt ? wkt : "");
    CPLFree(wkt);
    auto it = mCrsOfWkt.constFind(key);
    if (it != mCrsOfWkt.constEnd()) return *it;
    const QgsCoordinateReferenceSystem crs =
        QgsOgrUtils::OGRSpatialReferenceToCrs(OGRSpatialReference::ToHandle(const_cast<OGRSpatialReference*>(srs)));
    mCrsOfWkt.insert(key, crs);
    return crs;
  }

  QString mPath;
  TFileGdbClassReader mClasses;
  QHash<QByteArray, QgsCoordinateReferenceSystem> mCrsOfWkt;
};

// ---------------------------------------------------------------------------------------------------
// GeoPackage: read with SQLite itself. GDAL's opening of a GeoPackage compares every table with every
// other (about 2 s for 1,000 datasets, growing with their square); here a class costs one query.

QVariant::Type ColumnTypeOf(const QString& declared) {
  const QString type = declared.toUpper();
  if (type.contains(QLatin1String("INT")) || type == QLatin1String("BOOLEAN")) return QVariant::Int;
  if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("DOUBLE")) ||
      type.contains(QLatin1String("FLOAT")))
    return QVariant::Double;
  return QVariant::String;
}

QgsGeometry GeometryOfBlob(const void* data, int size) {
  const int offset = WkbOffsetOfGeoPackageBlob(data, size);
  if (offset < 0) return QgsGeometry();
  QgsGeometry geometry;
  geometry.fromWkb(QByteArray(static_cast<const char*>(data) + offset, size - offset));
  return geometry;
}

class TGeoPackageSource final : public TFrameDatasetReader::TSource {
 public:
  explicit TGeoPackageSource(const QString& path) : mPath(path) {
    if (sqlite3_open_v2(path.toUtf8().constData(), &mDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      throw TessaroError(Failure());
    sqlite3_busy_timeout(mDb, 5000);
    if (!ReadGeoPackageClasses(mDb, mClassOfKey)) throw TessaroError(Failure());
  }
  ~TGeoPackageSource() override { sqlite3_close_v2(mDb); }

  bool ReadClass(const QString& name, TClassContents& contents) override {
    auto it = mClassOfKey.constFind(name.toUpper());
    if (it == mClassOfKey.constEnd()) return false;
    const TGeoPackageClass& cls = *it;
    // The fields as declared, without the geometry and the feature id.
    QgsFields& fields = contents.fields;
    QStringList columns;
    {
      TSqliteStatement info(mDb, QStringLiteral("PRAGMA table_info(%1)").arg(QuotedSqlIdentifier(cls.name)));
      while (info.Step()) {
        const QString column = info.Text(1);
        const bool key = sqlite3_column_int(info.get(), 5) != 0 || column.compare(QLatin1String("OBJECTID"), Qt::CaseInsensitive) == 0 ||
                         column.compare(QLatin1String("fid"), Qt::CaseInsensitive) == 0;
        if (key || column.compare(cls.geometryColumn, Qt::CaseInsensitive) == 0) continue;
        fields.append(QgsField(column, ColumnTypeOf(info.Text(2))));
        columns << QuotedSqlIdentifier(column);
      }
    }
    contents.name = cls.name;
    contents.type = QgsWkbTypes::parseType(cls.geometryType);
    contents.crs = CrsOfSrs(cls.srsId);
    TSqliteStatement rows(mDb, QStringLiteral("SELECT %1 FROM %2")
                             .arg((QStringList{QuotedSqlIdentifier(cls.geometryColumn)} + columns).join(QLatin1String(", ")),
                                  QuotedSqlIdentifier(cls.name)));
    if (!rows) throw TessaroError(CannotRead(mPath, cls.name, Error()));
    QgsFeatureList& features = contents.features;
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(rows.get())) == SQLITE_ROW) {
      QgsFeature feature(fields);
      feature.setGeometry(GeometryOfBlob(sqlite3_column_blob(rows.get(), 0), sqlite3_column_bytes(rows.get(), 0)));
      for (int i = 0; i < fields.size(); ++i) {
        const int column = i + 1;
        if (sqlite3_column_type(rows.get(), column) == SQLITE_NULL) continue;
        switch (fields.at(i).type()) {
          case QVariant::Int:
            feature.setAttribute(i, sqlite3_column_int(rows.get(), column));
            break;
          case QVariant::Double:
            feature.setAttribute(i, sqlite3_column_double(rows.get(), column));
            break;
          default:
            feature.setAttribute(i, rows.Text(column));
        }
      }
      features << feature;
    }
    if (status != SQLITE_DONE) throw TessaroError(CannotRead(mPath, cls.name, Error()));
    return true;
  }

 private:

  QString Error() const { return mDb ? QString::fromUtf8(sqlite3_errmsg(mDb)) : QString(); }
  QString Failure() const {
    return QStringLiteral("不能打开地理数据库%1：%2").arg(QDir::toNativeSeparators(mPath), Error());
  }

  QgsCoordinateReferenceSystem CrsOfSrs(int srsId) {
    auto it = mCrsOfSrs.constFind(srsId);
    if (it != mCrsOfSrs.constEnd()) return *it;
    TSqliteStatement query(mDb, QStringLiteral("SELECT organization, organization_coordsys_id, definition "
                                         "FROM gpkg_spatial_ref_sys WHERE srs_id = %1")
                              .arg(srsId));
    QgsCoordinateReferenceSystem crs;
    if (query && query.Step()) {
      if (query.Text(0).compare(QLatin1String("EPSG"), Qt::CaseInsensitive) == 0)
        crs = QgsCoordinateReferenceSystem::fromEpsgId(sqlite3_column_int(query.get(), 1));
      if (!crs.isValid()) crs = QgsCoordinateReferenceSystem::fromWkt(query.Text(2));
    }
    mCrsOfSrs.insert(srsId, crs);
    return crs;
  }

  QString mPath;
  sqlite3* mDb = nullptr;
  QHash<QString, TGeoPackageClass> mClassOfKey;  //!< by upper-case class name
  QHash<int, QgsCoordinateReferenceSystem> mCrsOfSrs;
};

}  // namespace

TFrameDatasetReader::TFrameDatasetReader(const QString& path) : mPath(path) {
  if (!QFileInfo::exists(path))
    throw TessaroError(QStringLiteral("不能打开地理数据库%1：该路径不存在").arg(QDir::toNativeSeparators(path)));
  if (IsFileGeodatabasePath(path))
    mSource = std::make_unique<TOgrSource>(path);
  else
    mSource = std::make_unique<TGeoPackageSource>(path);
}

TFrameDatasetReader::TFrameDatasetReader(const Workspace& ws) : mPath(ws->Path()), mWorkspace(ws) {
  if (const TItemStatus synced = ws->Sync(); !synced) throw TessaroError(synced.reason());
  // A file geodatabase is read through a handle of its own, which can be closed and opened again
  // as the classes read use up the files the process may open.
  if (FileGeodatabaseDataset(ws))
    mSource = std::make_unique<TOgrSource>(mPath);
  else
    mSource = std::make_unique<TGeoPackageSource>(mPath);
}

TFrameDatasetReader::~TFrameDatasetReader() = default;

std::shared_ptr<QgsVectorLayer> TFrameDatasetReader::ReadClass(const QString& name,
                                                               std::shared_ptr<QgsVectorLayer> reusable) {
  TClassContents contents;
  if (!mSource->ReadClass(name, contents)) return nullptr;
  std::shared_ptr<QgsVectorLayer> layer;
  if (reusable && CanHold(*reusable, contents)) {
    // A new layer costs more than its features: a provider, settings reads and a default style.
    layer = std::move(reusable);
    layer->setName(contents.name);
    layer->dataProvider()->truncate();
  } else {
    layer = MemoryLayer(contents);
  }
  if (!layer->dataProvider()->addFeatures(contents.features))
    throw TessaroError(CannotRead(mPath, contents.name, QString()));
  layer->updateExtents();
  return layer;
}

}  // namespace tessaro
