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
#include <QRegularExpression>
#include <vector>

#include "common/utError.h"
#include "gis/utFileGdbClassReader.h"
#include "gis/utFileGdbSeries.h"
#include "gis/utGISRuntime.h"
#include "gis/utGeoPackageFormat.h"
#include "gis/utPostgisConnection.h"
#include "gis/utSeriesLayout.h"
#include "gis/utSqliteStatement.h"
#include "gis/utWorkspaceBackend.h"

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
  //! The reference scale of the annotation class \a name, 0 when it has none.
  virtual double ReferenceScale(const QString& name) = 0;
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
  explicit TOgrSource(const QString& path)
      : mPath(MaskPassword(path)), mDatabase(IsPostgresConnection(path)), mClasses(path) {
    if (!mClasses.IsOpen()) {
      const QString reason = MaskPassword(LastRuntimeErrorText());
      if (mDatabase) throw TessaroError(QStringLiteral("无法连接数据库%1：%2").arg(mPath, reason.simplified()));
      throw TessaroError(
          QStringLiteral("不能打开地理数据库%1：%2")
              .arg(QDir::toNativeSeparators(path), reason.isEmpty() ? QStringLiteral("不是文件地理数据库") : reason));
    }
    if (IsFileGdbSeries(*mClasses.Dataset())) ReadSeriesRegistry();
  }

  bool ReadClass(const QString& name, TClassContents& contents) override {
    // A class of a series output is its dataset's rows in the class of its role and system.
    const auto series = mSeriesClassOfKey.constFind(name.toUpper());
    const bool inSeries = series != mSeriesClassOfKey.constEnd();
    if (mIsSeries && !inSeries) return false;
    OGRLayer* source = mClasses.Layer(inSeries ? SeriesTableName(series->role, series->srsId) : name);
    if (!source) return false;
    // The class's files are opened with its definition: a failure there is a failure to read it.
    CPLErrorReset();
    OGRFeatureDefn* definition = source->GetLayerDefn();
    for (int i = 0; i < definition->GetFieldCount(); ++i) {
      OGRFieldDefn* field = definition->GetFieldDefn(i);
      const QString fieldName = QString::fromUtf8(field->GetNameRef());
      // The dataset's name comes last in a series class: the fields before it are the class's own.
      if (inSeries && fieldName.compare(kSeriesDatasetColumn, Qt::CaseInsensitive) == 0) break;
      contents.fields.append(QgsField(fieldName, FieldTypeOf(*field)));
    }
    contents.name = inSeries ? series->className : QString::fromUtf8(source->GetName());
    // PostgreSQL takes the filter as SQL, where the mixed-case column must be quoted.
    QByteArray condition = inSeries ? FileGdbSeriesRowCondition(series->dataset).toUtf8() : QByteArray();
    if (inSeries && mDatabase) condition.replace(0, kSeriesDatasetColumn.size(), "\"DatasetName\"");
    if (inSeries && source->SetAttributeFilter(condition.constData()) != OGRERR_NONE)
      throw TessaroError(CannotRead(mPath, contents.name, LastRuntimeErrorText()));
    contents.type = QgsOgrUtils::ogrGeometryTypeToQgsWkbType(wkbFlatten(source->GetGeomType()));
    contents.crs = CrsOf(*source);
    source->ResetReading();
    for (OGRFeature* ogrFeature = source->GetNextFeature(); ogrFeature; ogrFeature = source->GetNextFeature()) {
      contents.features << QgsOgrUtils::readOgrFeature(OGRFeature::ToHandle(ogrFeature), contents.fields, nullptr);
      OGRFeature::DestroyFeature(ogrFeature);
    }
    const bool failed = CPLGetLastErrorType() >= CE_Failure;
    const QString reason = failed ? LastRuntimeErrorText() : QString();
    if (inSeries) source->SetAttributeFilter(nullptr);
    if (failed) throw TessaroError(CannotRead(mPath, contents.name, reason));
    return true;
  }

  double ReferenceScale(const QString& name) override {
    if (mIsSeries) {
      const auto series = mSeriesClassOfKey.constFind(name.toUpper());
      return series == mSeriesClassOfKey.constEnd() ? 0 : mSeriesScaleOfKey.value(name.toUpper());
    }
    const QString stored = mClasses.StoredName(name);
    if (stored.isEmpty()) return 0;
    GDALDataset* dataset = mClasses.Dataset();
    const QString sql = QStringLiteral("GetLayerMetadata %1").arg(stored);
    OGRLayer* result = dataset->ExecuteSQL(sql.toUtf8().constData(), nullptr, nullptr);
    double scale = 0;
    if (result) {
      if (OGRFeature* f = result->GetNextFeature()) {
        static const QRegularExpression stored(QStringLiteral("<ReferenceScale>([0-9.eE+-]+)</ReferenceScale>"));
        const auto match = stored.match(QString::fromUtf8(f->GetFieldAsString(0)));
        if (match.hasMatch()) scale = match.captured(1).toDouble();
        OGRFeature::DestroyFeature(f);
      }
      dataset->ReleaseResultSet(result);
    }
    // A copy made by GDAL has no such metadata; its texts carry the scale.
    if (scale <= 0)
      if (OGRLayer* layer = mClasses.Layer(stored)) scale = ReferenceScaleOfRows(*layer);
    return scale;
  }

  //! The stored name of the dataset \a datasetName: a feature dataset, or in a flat copy made by GDAL
  //! "y" and the base of the three classes at the root; empty when there is none.
  QString DatasetNamed(const QString& datasetName) {
    if (mIsSeries) return mSeriesDatasetOfKey.value(datasetName.toUpper());
    std::shared_ptr<GDALGroup> root = mClasses.Dataset()->GetRootGroup();
    if (!root) return QString();
    for (const std::string& group : root->GetGroupNames())
      if (QString::fromStdString(group).compare(datasetName, Qt::CaseInsensitive) == 0)
        return QString::fromStdString(group);
    if (!datasetName.startsWith(QLatin1Char('y'), Qt::CaseInsensitive)) return QString();
    QStringList rootNames;
    for (const std::string& name : root->GetVectorLayerNames()) rootNames << QString::fromStdString(name);
    for (const QString& base : RootFrameBases(rootNames))
      if (base.compare(datasetName.mid(1), Qt::CaseInsensitive) == 0) return QStringLiteral("y") + base;
    return QString();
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

  void ReadSeriesRegistry() {
    mIsSeries = true;
    std::vector<TFileGdbSeriesDataset> datasets;
    std::vector<TSeriesClass> classes;
    std::vector<double> scales;
    if (!ReadFileGdbSeriesRegistry(*mClasses.Dataset(), datasets, classes, &scales))
      throw TessaroError(CannotRead(mPath, QString::fromLatin1(kFileGdbClassTable), LastRuntimeErrorText()));
    for (const TFileGdbSeriesDataset& dataset : datasets)
      mSeriesDatasetOfKey.insert(dataset.name.toUpper(), dataset.name);
    for (size_t i = 0; i < classes.size(); ++i) {
      mSeriesClassOfKey.insert(classes[i].className.toUpper(), classes[i]);
      mSeriesScaleOfKey.insert(classes[i].className.toUpper(), scales[i]);
    }
  }

  QString mPath;  //!< as shown: the password masked
  bool mDatabase = false;
  TFileGdbClassReader mClasses;
  QHash<QByteArray, QgsCoordinateReferenceSystem> mCrsOfWkt;
  bool mIsSeries = false;
  QHash<QString, TSeriesClass> mSeriesClassOfKey;  //!< by upper-case class name
  QHash<QString, double> mSeriesScaleOfKey;
  QHash<QString, QString> mSeriesDatasetOfKey;  //!< stored dataset names by upper-case name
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
  //! Lists the classes of the dataset \a datasetName only; \a storedName is set to its name as stored,
  //! left empty when the file has no such dataset.
  TGeoPackageSource(const QString& path, const QString& datasetName, QString& storedName) : mPath(path) {
    if (sqlite3_open_v2(path.toUtf8().constData(), &mDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      throw TessaroError(Failure());
    sqlite3_busy_timeout(mDb, 5000);
    if (!TSqliteStatement(mDb, "SELECT 1 FROM gpkg_contents LIMIT 1")) throw TessaroError(Failure());
    QStringList classNames;
    int datasetSrsId = 0;
    TSqliteStatement registry(mDb,
                              "SELECT d.name, c.name, c.reference_scale, d.srs_id FROM tessaro_datasets d "
                              "JOIN tessaro_classes c ON c.dataset_id = d.dataset_id WHERE d.name = ?1");  // NOCASE
    if (registry) {
      registry.Bind(1, datasetName);
      while (registry.Step()) {
        storedName = registry.Text(0);
        classNames << registry.Text(1);
        mScaleOfKey.insert(registry.Text(1).toUpper(), registry.Double(2));
        datasetSrsId = static_cast<int>(registry.Int(3));
      }
    }
    TSqliteStatement cls(mDb,
                         "SELECT g.table_name, g.column_name, g.geometry_type_name, g.srs_id "
                         "FROM gpkg_geometry_columns g JOIN gpkg_contents c ON c.table_name = g.table_name "
                         "WHERE c.data_type = 'features' AND g.table_name = ?1 COLLATE NOCASE");
    if (!cls) throw TessaroError(Failure());
    // A class is a table of its own, or (series layout) its dataset's rows in the table of its role.
    for (const QString& name : classNames) {
      sqlite3_reset(cls.get());
      cls.Bind(1, name);
      if (cls.Step()) {
        const TGeoPackageClass found{cls.Text(0), cls.Text(1), cls.Text(2), static_cast<int>(cls.Int(3)),
                                     cls.Text(0), QString()};
        mClassOfKey.insert(found.name.toUpper(), found);
        continue;
      }
      const std::optional<TSeriesRole> role = SeriesRoleOfClassName(name);
      if (!role) continue;
      sqlite3_reset(cls.get());
      cls.Bind(1, SeriesTableName(*role, datasetSrsId));
      if (!cls.Step()) continue;
      const TGeoPackageClass found{name,        cls.Text(1), cls.Text(2), static_cast<int>(cls.Int(3)),
                                   cls.Text(0), storedName};
      mClassOfKey.insert(found.name.toUpper(), found);
    }
    if (!classNames.isEmpty() && mClassOfKey.size() == classNames.size()) return;
    // A file without the registry (a copy made by GDAL), or a dataset whose recorded classes are
    // missing: the classes of the whole file, of which the dataset's three count when all are there.
    storedName.clear();
    mScaleOfKey.clear();
    mClassOfKey.clear();
    if (!datasetName.startsWith(QLatin1Char('y'), Qt::CaseInsensitive)) return;
    QHash<QString, TGeoPackageClass> all;
    if (!ReadGeoPackageClasses(mDb, all)) throw TessaroError(Failure());
    const QString base = datasetName.mid(1).toUpper();
    for (const QString& prefix : {QStringLiteral("L_"), QStringLiteral("P_"), QStringLiteral("A_")}) {
      auto it = all.constFind(prefix + base);
      if (it != all.constEnd()) mClassOfKey.insert(it.key(), *it);
    }
    if (mClassOfKey.size() == 3)
      storedName = QStringLiteral("y") + mClassOfKey.value(QStringLiteral("L_") + base).name.mid(2);
    else
      mClassOfKey.clear();
  }
  ~TGeoPackageSource() override { sqlite3_close_v2(mDb); }

  double ReferenceScale(const QString& name) override {
    auto it = mClassOfKey.constFind(name.toUpper());
    if (it == mClassOfKey.constEnd()) return 0;
    auto recorded = mScaleOfKey.constFind(name.toUpper());
    if (recorded != mScaleOfKey.constEnd()) return *recorded;
    // In the class's own table, or among its dataset's rows of a series table.
    const QString condition = it->RowCondition();
    TSqliteStatement query(
        mDb, QStringLiteral("SELECT ReferenceScale FROM %1%2 ReferenceScale > 0 LIMIT 1")
                 .arg(QuotedSqlIdentifier(it->table),
                      condition.isEmpty() ? QStringLiteral(" WHERE") : condition + QStringLiteral(" AND")));
    if (!it->dataset.isEmpty()) query.Bind(1, it->dataset);
    return query.Step() ? query.Double(0) : 0;
  }

  bool ReadClass(const QString& name, TClassContents& contents) override {
    auto it = mClassOfKey.constFind(name.toUpper());
    if (it == mClassOfKey.constEnd()) return false;
    const TGeoPackageClass& cls = *it;
    // The fields as declared, without the geometry and the feature id.
    QgsFields& fields = contents.fields;
    QStringList columns;
    {
      TSqliteStatement info(mDb, QStringLiteral("PRAGMA table_info(%1)").arg(QuotedSqlIdentifier(cls.table)));
      while (info.Step()) {
        const QString column = info.Text(1);
        const bool key = sqlite3_column_int(info.get(), 5) != 0 ||
                         column.compare(QLatin1String("OBJECTID"), Qt::CaseInsensitive) == 0 ||
                         column.compare(QLatin1String("fid"), Qt::CaseInsensitive) == 0;
        // A class of a series table has the fields of its own table.
        const bool seriesName =
            !cls.dataset.isEmpty() && column.compare(kSeriesDatasetColumn, Qt::CaseInsensitive) == 0;
        if (key || seriesName || column.compare(cls.geometryColumn, Qt::CaseInsensitive) == 0) continue;
        fields.append(QgsField(column, ColumnTypeOf(info.Text(2))));
        columns << QuotedSqlIdentifier(column);
      }
    }
    contents.name = cls.name;
    contents.type = QgsWkbTypes::parseType(cls.geometryType);
    contents.crs = CrsOfSrs(cls.srsId);
    // The rows of a series class in the order they were written, found through the index on DatasetName.
    TSqliteStatement rows(
        mDb, QStringLiteral("SELECT %1 FROM %2%3")
                 .arg((QStringList{QuotedSqlIdentifier(cls.geometryColumn)} + columns).join(QLatin1String(", ")),
                      QuotedSqlIdentifier(cls.table), cls.RowCondition()));
    if (!rows) throw TessaroError(CannotRead(mPath, cls.name, Error()));
    if (!cls.dataset.isEmpty()) rows.Bind(1, cls.dataset);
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
  QHash<QString, double> mScaleOfKey;            //!< reference scales the registry records
  QHash<int, QgsCoordinateReferenceSystem> mCrsOfSrs;
};

}  // namespace

TFrameDatasetReader::TFrameDatasetReader(const QString& path) : mPath(path) {
  if (IsPostgresConnection(path)) {
    mSource = std::make_unique<TOgrSource>(path);
    return;
  }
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
  if (ws->Kind() == TGeodatabaseKind::PostGIS)
    mSource = std::make_unique<TOgrSource>(ws->Impl().OpenSource());
  else if (FileGeodatabaseDataset(ws))
    mSource = std::make_unique<TOgrSource>(mPath);
  else
    mSource = std::make_unique<TGeoPackageSource>(mPath);
}

std::unique_ptr<TFrameDatasetReader> TFrameDatasetReader::OpenDataset(const QString& path, const QString& datasetName) {
  std::unique_ptr<TFrameDatasetReader> reader(new TFrameDatasetReader());
  reader->mPath = path;
  const bool database = IsPostgresConnection(path);
  if (!database && !QFileInfo::exists(path))
    throw TessaroError(QStringLiteral("不能打开地理数据库%1：该路径不存在").arg(QDir::toNativeSeparators(path)));
  if (database || IsFileGeodatabasePath(path)) {
    auto source = std::make_unique<TOgrSource>(path);
    reader->mDatasetName = source->DatasetNamed(datasetName);
    reader->mSource = std::move(source);
  } else {
    reader->mSource = std::make_unique<TGeoPackageSource>(path, datasetName, reader->mDatasetName);
  }
  if (reader->mDatasetName.isEmpty())
    throw TessaroError(QStringLiteral("%1中没有图廓数据集%2").arg(MaskPassword(path), datasetName));
  return reader;
}

double TFrameDatasetReader::ReferenceScale(const QString& name) {
  return mSource->ReferenceScale(name);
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
