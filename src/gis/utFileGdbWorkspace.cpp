// The file geodatabase back end of the output, through GDAL's OpenFileGDB driver: one feature
// dataset per sheet holding its line, polygon and annotation classes, or, in the series layout
// (utFileGdbSeries.h), three classes per coordinate system holding every sheet's rows.
#include <ogrsf_frmts.h>
#include <qgsogrutils.h>

#include <QDir>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>

#include "common/utError.h"
#include "common/utOpenFiles.h"
#include "gis/utAnnotation.h"
#include "gis/utFileGdbCatalogueCache.h"
#include "gis/utFileGdbClassReader.h"
#include "gis/utFileGdbIndexTransforms.h"
#include "gis/utFileGdbSeries.h"
#include "gis/utWorkspaceBackend.h"

namespace tessaro {

namespace {

// A domain maps onto a precision grid of 2^53 steps, as high-precision geodatabase references do.
constexpr double kGridSteps = 9007199254740990.0;
// The grid of a series class: ±400° or ±10⁸ m around the origin of the system.
constexpr double kSeriesGeographicHalfSpan = 400;
constexpr double kSeriesProjectedHalfSpan = 1e8;
// Files left to the rest of the process (fonts, PROJ's and QGIS's databases) when classes stay open.
constexpr int kReservedFiles = 128;

// ---------------------------------------------------------------------------------------------------
// File geodatabase through GDAL's OpenFileGDB driver.

struct GdalDatasetCloser {
  void operator()(GDALDataset* ds) const {
    if (ds) GDALClose(ds);
  }
};
using GdalDatasetPtr = std::unique_ptr<GDALDataset, GdalDatasetCloser>;

std::unique_ptr<OGRSpatialReference> ToOgr(const TSpatialReference& sr) {
  auto ogr = std::make_unique<OGRSpatialReference>();
  const int epsg = sr.EpsgCode();
  // Imported by code, the reference keeps its authority: the file then records its WKID.
  if (epsg <= 0 || ogr->importFromEPSG(epsg) != OGRERR_NONE) {
    ogr->Clear();
    if (ogr->importFromWkt(sr.crs.toWkt(QgsCoordinateReferenceSystem::WKT_PREFERRED).toUtf8().constData()) !=
        OGRERR_NONE)
      return nullptr;
  }
  ogr->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return ogr;
}

std::unique_ptr<OGRGeometry> ToOgrGeometry(const QgsGeometry& geometry) {
  const QByteArray wkb = geometry.asWkb();
  OGRGeometry* out = nullptr;
  if (OGRGeometryFactory::createFromWkb(wkb.constData(), nullptr, &out, wkb.size()) != OGRERR_NONE) return nullptr;
  return std::unique_ptr<OGRGeometry>(out);
}

class TFileGdbWorkspace final : public TWorkspaceImpl {
 public:
  GdalDatasetPtr ds;
  //! One reference per system for the whole run, handed to every class of it: GDAL copies it into
  //! each class rather than building it again from the code.
  std::map<QString, std::shared_ptr<OGRSpatialReference>> referenceOfSystem;
  std::map<QString, std::shared_ptr<OGRSpatialReference>> ogrReferences;  //!< by upper-case dataset
  //! The text of each system as the file stores it in its classes, by system.
  std::map<QString, std::string> storedTextOfSystem;
  QHash<int, OGRLayer*> layers;  //!< classes touched since the dataset was opened
  QHash<OGRLayer*, std::string> storedTextOfLayer;
  std::vector<OGRLayer*> unsynced;  //!< classes of the current sheet
  int classesSinceOpen = 0;
  TFileGdbIndexTransforms indexTransforms;
  //! The catalogue read from memory while the workspace writes (utFileGdbCatalogueCache.h).
  std::unique_ptr<TFileGdbCatalogueHold> catalogueHold;

  // Series layout: the classes of each system, the registry, and what the open dataset wrote (taken
  // out again when it is discarded). Series classes are synced with the output only: a sync writes
  // a class's spatial and name indexes anew over all its rows.
  struct TSeriesTriple {
    SpatialReference sr;
    std::array<OGRLayer*, 3> tables{};  //!< by TSeriesRole
  };
  std::map<int, TSeriesTriple> seriesTriples;  //!< by system id
  std::map<QString, int> seriesIdOfDataset;    //!< by upper-case dataset name
  struct TWrittenRow {
    OGRLayer* table;
    GIntBig fid;
  };
  std::vector<TWrittenRow> rowsOfOpenDataset;
  std::vector<int> classIdsOfOpenDataset;
  QString openDatasetKey;
  bool rowsLeftOfDiscarded = false;  //!< the output holds rows of a dataset it does not list: not saved

  bool IsSeries() const { return layout == TOutputLayout::Series; }

  void Touch(OGRLayer* layer) {
    if (std::find(unsynced.begin(), unsynced.end(), layer) == unsynced.end()) unsynced.push_back(layer);
  }

  const std::string& StoredTextOf(OGRLayer* layer) {
    auto it = storedTextOfLayer.find(layer);
    if (it == storedTextOfLayer.end())
      it = storedTextOfLayer.insert(layer, FileGdbStoredSystemText(*ds, layer->GetName()));
    return *it;
  }

  //! Writes the classes of the sheet completely (tables, indexes, catalogue), so that a finished
  //! sheet stays readable whatever happens to the run, and the close has little left to do.
  bool SyncSheet() {
    bool ok = true;
    for (OGRLayer* layer : unsynced) {
      indexTransforms.BeforeSync(StoredTextOf(layer));
      ok = layer->SyncToDisk() == OGRERR_NONE && ok;
    }
    unsynced.clear();
    return ok;
  }

  //! Every class created keeps its files (two) open until the dataset closes, and reopening reads
  //! the whole catalogue: reopen between sheets only as the process's limit of open files requires.
  const int classesPerOpen = [] {
    const long long budget = std::min(SpareFileCount(kReservedFiles), 60000LL);
    return std::max(30, static_cast<int>(budget / 3));
  }();

  ~TFileGdbWorkspace() override { CloseDataset(); }

  void CloseDataset() {
    const TFileGdbReverseCloses reverse;
    ds.reset();
  }

  bool OpenDataset() {
    const char* drivers[] = {"OpenFileGDB", nullptr};
    ds.reset(GDALDataset::FromHandle(
        GDALOpenEx(CachedFileGdbPath(path).c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers, nullptr, nullptr)));
    classesSinceOpen = 0;
    return ds != nullptr;
  }

  //! Closes and reopens the dataset between sheets once many classes were created.
  bool ReopenIfMany() {
    if (IsSeries() || classesSinceOpen < classesPerOpen) return true;
    SyncSheet();
    layers.clear();
    storedTextOfLayer.clear();
    CloseDataset();
    return OpenDataset();
  }

  OGRLayer* LayerOf(int id) {
    if (IsSeries()) return SeriesTableOfClass(id);
    auto it = layers.constFind(id);
    if (it != layers.constEnd()) return *it;
    auto key = classKeyOfId.constFind(id);
    if (key == classKeyOfId.constEnd() || !ds) return nullptr;
    OGRLayer* layer = ds->GetLayerByName(classes.at(*key).name.toUtf8().constData());
    if (layer) layers.insert(id, layer);
    return layer;
  }

  //! The datasets and classes of an opened file. Layer definitions are not read here: that opens
  //! the files of every class.
  void LoadNames() {
    if (IsFileGdbSeries(*ds)) {
      LoadSeriesNames();
      return;
    }
    std::shared_ptr<GDALGroup> root = ds->GetRootGroup();
    if (!root) return;
    QHash<QString, OGRLayer*> layerOfName;
    for (int i = 0; i < ds->GetLayerCount(); ++i) {
      OGRLayer* layer = ds->GetLayer(i);
      layerOfName.insert(QString::fromUtf8(layer->GetName()), layer);
    }
    const auto registerClass = [&](const QString& name, const QString& datasetKey) {
      OGRLayer* layer = layerOfName.value(name);
      if (!layer) return;
      TClassRecord cls;
      cls.name = name;
      cls.datasetKey = datasetKey;
      const auto type = wkbFlatten(layer->GetGeomType());
      cls.isAnnotation = type == wkbPoint && cls.name.startsWith(QLatin1String("a_"), Qt::CaseInsensitive);
      cls.geometryType =
          type == wkbMultiPolygon || type == wkbPolygon ? TFrameGeometryType::Polygon : TFrameGeometryType::Polyline;
      cls.referenceScale = cls.isAnnotation ? -1 : 0;  // read on demand
      RegisterClass(cls);
    };
    for (const std::string& groupName : root->GetGroupNames()) {
      auto group = root->OpenGroup(groupName);
      TDatasetRecord record;
      record.name = QString::fromStdString(groupName);
      const QString datasetKey = WorkspaceKey(record.name);
      datasets[datasetKey] = record;
      if (!group) continue;
      for (const std::string& layerName : group->GetVectorLayerNames())
        registerClass(QString::fromStdString(layerName), datasetKey);
    }
    // A flat copy made by GDAL keeps a frame's three classes at the root: they count as its dataset.
    QStringList rootNames;
    for (const std::string& layerName : root->GetVectorLayerNames()) rootNames << QString::fromStdString(layerName);
    for (const QString& base : RootFrameBases(rootNames)) {
      TDatasetRecord record;
      record.name = QStringLiteral("y") + base;
      const QString datasetKey = WorkspaceKey(record.name);
      if (datasets.count(datasetKey)) continue;
      datasets[datasetKey] = record;
      for (const QString& prefix : {QStringLiteral("L_"), QStringLiteral("p_"), QStringLiteral("a_")})
        for (const QString& name : rootNames)
          if (name.compare(prefix + base, Qt::CaseInsensitive) == 0) registerClass(name, datasetKey);
    }
  }

  double ReferenceScaleOf(TClassRecord& record) override {
    if (IsSeries()) return std::max(0.0, record.referenceScale);
    if (record.referenceScale < 0) record.referenceScale = StoredReferenceScale(record.name);
    return record.referenceScale;
  }

  double StoredReferenceScale(const QString& className) {
    const QString sql = QStringLiteral("GetLayerMetadata %1").arg(className);
    OGRLayer* result = ds->ExecuteSQL(sql.toUtf8().constData(), nullptr, nullptr);
    double scale = 0;
    if (result) {
      if (OGRFeature* f = result->GetNextFeature()) {
        const QString xml = QString::fromUtf8(f->GetFieldAsString(0));
        const auto match =
            QRegularExpression(QStringLiteral("<ReferenceScale>([0-9.eE+-]+)</ReferenceScale>")).match(xml);
        if (match.hasMatch()) scale = match.captured(1).toDouble();
        OGRFeature::DestroyFeature(f);
      }
      ds->ReleaseResultSet(result);
    }
    // A copy made by GDAL has no such metadata; its texts carry the scale.
    if (scale <= 0)
      if (OGRLayer* layer = ds->GetLayerByName(className.toUtf8().constData())) scale = ReferenceScaleOfRows(*layer);
    return scale;
  }

  static QString SystemKey(const TSpatialReference& sr) {
    return sr.EpsgCode() > 0 ? QString::number(sr.EpsgCode())
                             : sr.crs.toWkt(QgsCoordinateReferenceSystem::WKT_PREFERRED);
  }

  std::shared_ptr<OGRSpatialReference> SystemReference(const TSpatialReference& sr) {
    const QString key = SystemKey(sr);
    auto it = referenceOfSystem.find(key);
    if (it != referenceOfSystem.end()) return it->second;
    std::shared_ptr<OGRSpatialReference> ogr = ToOgr(sr);
    if (ogr) referenceOfSystem[key] = ogr;
    return ogr;
  }

  OGRSpatialReference* OgrReferenceOf(const QString& datasetKey) {
    auto it = ogrReferences.find(datasetKey);
    if (it != ogrReferences.end()) return it->second.get();
    const auto& record = datasets.at(datasetKey);
    if (!record.sr) return nullptr;
    std::shared_ptr<OGRSpatialReference> ogr = SystemReference(*record.sr);
    if (ogr) ogrReferences[datasetKey] = ogr;
    return ogr.get();
  }

  bool CreateDataset(TDatasetRecord& record) override {
    if (IsSeries()) return CreateSeriesDataset(record);
    if (!record.sr || !record.sr->IsValid() || !ReopenIfMany()) return false;
    // The dataset itself is written with its first class, which carries the reference and the domain.
    std::shared_ptr<OGRSpatialReference> ogr = SystemReference(*record.sr);
    if (!ogr) return false;
    ogrReferences[WorkspaceKey(record.name)] = std::move(ogr);
    return true;
  }

  bool CreateClass(int id, const TClassRecord& record) override {
    if (IsSeries()) return RegisterSeriesClass(id, record);
    if (!ds) return false;
    TDatasetRecord& dataset = datasets.at(record.datasetKey);
    OGRSpatialReference* srs = OgrReferenceOf(record.datasetKey);
    if (!srs) return false;
    CPLStringList options;
    options.SetNameValue("FEATURE_DATASET", dataset.name.toUtf8().constData());
    options.SetNameValue("GEOMETRY_NAME", "Shape");
    options.SetNameValue("FID", "OBJECTID");
    options.SetNameValue("GEOMETRY_NULLABLE", "YES");
    if (dataset.sr->hasDomain) {
      const double span = std::max(dataset.sr->xMax - dataset.sr->xMin, dataset.sr->yMax - dataset.sr->yMin);
      if (span > 0) {
        options.SetNameValue("XORIGIN", CPLSPrintf("%.17g", dataset.sr->xMin));
        options.SetNameValue("YORIGIN", CPLSPrintf("%.17g", dataset.sr->yMin));
        options.SetNameValue("XYSCALE", CPLSPrintf("%.17g", kGridSteps / span));
      }
    }
    OGRwkbGeometryType type = wkbMultiLineString;
    if (record.isAnnotation) {
      type = wkbPoint;
      options.SetNameValue(
          "DOCUMENTATION",
          CPLSPrintf("<metadata><Annotation><ReferenceScale>%.17g</ReferenceScale><ReferenceUnits>esriMeters</"
                     "ReferenceUnits></Annotation></metadata>",
                     record.referenceScale));
    } else if (record.geometryType == TFrameGeometryType::Polygon) {
      type = wkbMultiPolygon;
    }
    OGRLayer* layer = ds->CreateLayer(record.name.toUtf8().constData(), srs, type, options.List());
    if (!layer) return false;
    // A name the format reserves (leading digit, "gdb_", a keyword) would be stored renamed.
    if (QString::fromUtf8(layer->GetName()) != record.name) {
      CPLError(CE_Failure, CPLE_AppDefined, "stored as %s", layer->GetName());
      return false;
    }
    if (record.isAnnotation) {
      if (!CreateAnnotationFields(*layer)) return false;
    } else {
      OGRFieldDefn id("ID", OFTInteger);
      if (layer->CreateField(&id) != OGRERR_NONE) return false;
    }
    // Every class of a system stores the same text: asked of the driver once per system.
    const QString systemKey = SystemKey(*dataset.sr);
    auto stored = storedTextOfSystem.find(systemKey);
    if (stored == storedTextOfSystem.end())
      stored = storedTextOfSystem.emplace(systemKey, FileGdbStoredSystemText(*ds, layer->GetName())).first;
    storedTextOfLayer.insert(layer, stored->second);
    layers.insert(id, layer);
    Touch(layer);
    ++classesSinceOpen;
    return true;
  }

  static bool CreateAnnotationFields(OGRLayer& layer) {
    struct Def {
      const QString& name;
      OGRFieldType type;
      OGRFieldSubType subType;
    };
    const Def defs[] = {
        {AnnotationField::TextString, OFTString, OFSTNone},
        {AnnotationField::FontName, OFTString, OFSTNone},
        {AnnotationField::FontSize, OFTReal, OFSTNone},
        {AnnotationField::Bold, OFTInteger, OFSTInt16},
        {AnnotationField::Italic, OFTInteger, OFSTInt16},
        {AnnotationField::Underline, OFTInteger, OFSTInt16},
        {AnnotationField::Color, OFTString, OFSTNone},
        {AnnotationField::HorizontalAlignment, OFTInteger, OFSTInt16},
        {AnnotationField::VerticalAlignment, OFTInteger, OFSTInt16},
        {AnnotationField::Angle, OFTReal, OFSTNone},
        {AnnotationField::ReferenceScale, OFTReal, OFSTNone},
    };
    for (const Def& d : defs) {
      OGRFieldDefn field(d.name.toUtf8().constData(), d.type);
      field.SetSubType(d.subType);
      if (layer.CreateField(&field) != OGRERR_NONE) return false;
    }
    return true;
  }

  bool WriteFeature(OGRLayer* layer, int classId, const QgsGeometry& geometry, int code) {
    auto ogrGeometry = ToOgrGeometry(AsMulti(geometry));
    if (!ogrGeometry) return false;
    OGRFeature feature(layer->GetLayerDefn());
    feature.SetGeometryDirectly(ogrGeometry.release());
    feature.SetField("ID", code);
    return AddRow(layer, classId, feature);
  }

  //! Adds \a feature to \a layer; in a series class with the name of the dataset of \a classId.
  bool AddRow(OGRLayer* layer, int classId, OGRFeature& feature) {
    if (!IsSeries()) return layer->CreateFeature(&feature) == OGRERR_NONE;
    const auto key = classKeyOfId.constFind(classId);
    if (key == classKeyOfId.constEnd()) return false;
    feature.SetField(kSeriesDatasetColumn.toUtf8().constData(),
                     datasets.at(classes.at(*key).datasetKey).name.toUtf8().constData());
    if (layer->CreateFeature(&feature) != OGRERR_NONE) return false;
    rowsOfOpenDataset.push_back({layer, feature.GetFID()});
    return true;
  }

  bool WriteLines(int id, const std::vector<std::pair<QgsGeometry, int>>& lines) override {
    OGRLayer* layer = LayerOf(id);
    if (!layer) return false;
    Touch(layer);
    bool ok = true;
    for (const auto& [geometry, code] : lines) ok = WriteFeature(layer, id, geometry, code) && ok;
    if (IsSeries()) return ok;
    return SyncSheet() && ok;  // the line cursor's flush ends the sheet
  }

  bool WritePolygon(int id, const QgsGeometry& polygon, int code) override {
    OGRLayer* layer = LayerOf(id);
    if (layer) Touch(layer);
    return layer && WriteFeature(layer, id, polygon, code);
  }

  bool WriteTexts(int id, const TClassRecord& record, const std::vector<TAnnoText>& texts) override {
    OGRLayer* layer = LayerOf(id);
    if (!layer) return false;
    Touch(layer);
    OGRFeatureDefn* defn = layer->GetLayerDefn();
    auto index = [defn](const QString& name) { return defn->GetFieldIndex(name.toUtf8().constData()); };
    const int text = index(AnnotationField::TextString), family = index(AnnotationField::FontName),
              size = index(AnnotationField::FontSize), bold = index(AnnotationField::Bold),
              italic = index(AnnotationField::Italic), underline = index(AnnotationField::Underline),
              color = index(AnnotationField::Color), horizontal = index(AnnotationField::HorizontalAlignment),
              vertical = index(AnnotationField::VerticalAlignment), angle = index(AnnotationField::Angle),
              scale = index(AnnotationField::ReferenceScale);
    bool ok = true;
    for (const TAnnoText& row : texts) {
      const QFont& font = row.symbol.font.font;
      OGRFeature feature(defn);
      feature.SetGeometryDirectly(new OGRPoint(row.x, row.y));
      feature.SetField(text, row.text.toUtf8().constData());
      feature.SetField(family, font.family().toUtf8().constData());
      feature.SetField(size, row.symbol.sizePoints);
      feature.SetField(bold, font.bold() ? 1 : 0);
      feature.SetField(italic, font.italic() ? 1 : 0);
      feature.SetField(underline, font.underline() ? 1 : 0);
      feature.SetField(color, row.symbol.font.color.name().toUtf8().constData());
      feature.SetField(horizontal, HorizontalAlignmentValue(row.symbol.horizontalCode));
      feature.SetField(vertical, VerticalAlignmentValue(row.symbol.verticalCode));
      feature.SetField(angle, row.symbol.angle);
      feature.SetField(scale, record.referenceScale);
      ok = AddRow(layer, id, feature) && ok;
    }
    return ok;
  }

  // --- series layout -------------------------------------------------------------------------------

  static TSeriesRole RoleOf(const TClassRecord& record) {
    return record.isAnnotation                                  ? TSeriesRole::Texts
           : record.geometryType == TFrameGeometryType::Polygon ? TSeriesRole::Polygons
                                                                : TSeriesRole::Lines;
  }

  OGRLayer* SeriesTableOfClass(int id) {
    const auto key = classKeyOfId.constFind(id);
    if (key == classKeyOfId.constEnd()) return nullptr;
    const TClassRecord& record = classes.at(*key);
    const auto srsId = seriesIdOfDataset.find(record.datasetKey);
    if (srsId == seriesIdOfDataset.end()) return nullptr;
    const auto triple = seriesTriples.find(srsId->second);
    return triple == seriesTriples.end() ? nullptr : triple->second.tables[size_t(RoleOf(record))];
  }

  OGRLayer* CreateTable(const char* name, const std::vector<std::pair<const char*, OGRFieldType>>& fields) {
    OGRLayer* table = ds->CreateLayer(name, nullptr, wkbNone, nullptr);
    if (!table) return nullptr;
    for (const auto& [fieldName, type] : fields) {
      OGRFieldDefn field(fieldName, type);
      if (table->CreateField(&field) != OGRERR_NONE) return nullptr;
    }
    return table;
  }

  //! The registry of a new series output, with the layout it records.
  bool CreateSeriesRegistry() {
    OGRLayer* output = CreateTable(kFileGdbOutputTable, {{"name", OFTString}, {"value", OFTString}});
    if (!output || !CreateTable(kFileGdbDatasetTable, {{"name", OFTString}, {"srs_id", OFTInteger}}) ||
        !CreateTable(kFileGdbClassTable,
                     {{"name", OFTString}, {"dataset", OFTString}, {"kind", OFTString}, {"reference_scale", OFTReal}}))
      return false;
    OGRFeature row(output->GetLayerDefn());
    row.SetField("name", "layout");
    row.SetField("value", OutputLayoutName(TOutputLayout::Series).toUtf8().constData());
    if (output->CreateFeature(&row) != OGRERR_NONE) return false;
    Touch(output);
    return true;
  }

  //! The three classes of the system of \a sr, created when the output has none yet; its id.
  int EnsureSeriesTriple(const TSpatialReference& sr) {
    if (sr.EpsgCode() > 0 && seriesTriples.count(sr.EpsgCode())) return sr.EpsgCode();
    int customId = kFileGdbFirstCustomSystemId;
    for (const auto& [id, triple] : seriesTriples) {
      if (triple.sr && triple.sr->crs == sr.crs) return id;
      if (id >= customId) customId = id + 1;
    }
    const int id = sr.EpsgCode() > 0 ? sr.EpsgCode() : customId;
    std::shared_ptr<OGRSpatialReference> ogr = SystemReference(sr);
    if (!ogr) return -1;
    TSeriesTriple triple;
    triple.sr = std::make_shared<TSpatialReference>(sr);
    triple.sr->hasDomain = false;  // the classes hold every sheet of the system
    for (TSeriesRole role : {TSeriesRole::Lines, TSeriesRole::Polygons, TSeriesRole::Texts}) {
      const QString name = SeriesTableName(role, id);
      CPLStringList options;
      options.SetNameValue("GEOMETRY_NAME", "Shape");
      options.SetNameValue("FID", "OBJECTID");
      options.SetNameValue("GEOMETRY_NULLABLE", "YES");
      // The grid covers every sheet the system can have, as finely as a dataset's own does its sheet.
      const double half = sr.IsGeographic() ? kSeriesGeographicHalfSpan : kSeriesProjectedHalfSpan;
      options.SetNameValue("XORIGIN", CPLSPrintf("%.17g", -half));
      options.SetNameValue("YORIGIN", CPLSPrintf("%.17g", -half));
      options.SetNameValue("XYSCALE", CPLSPrintf("%.17g", kGridSteps / (2 * half)));
      const OGRwkbGeometryType type = role == TSeriesRole::Texts      ? wkbPoint
                                      : role == TSeriesRole::Polygons ? wkbMultiPolygon
                                                                      : wkbMultiLineString;
      OGRLayer* table = ds->CreateLayer(name.toUtf8().constData(), ogr.get(), type, options.List());
      if (!table) return -1;
      if (QString::fromUtf8(table->GetName()) != name) {
        CPLError(CE_Failure, CPLE_AppDefined, "stored as %s", table->GetName());
        return -1;
      }
      if (role == TSeriesRole::Texts) {
        if (!CreateAnnotationFields(*table)) return -1;
      } else {
        OGRFieldDefn code("ID", OFTInteger);
        if (table->CreateField(&code) != OGRERR_NONE) return -1;
      }
      // Last, so that the fields before it are those of a class of its own.
      OGRFieldDefn datasetName(kSeriesDatasetColumn.toUtf8().constData(), OFTString);
      if (table->CreateField(&datasetName) != OGRERR_NONE) return -1;
      const QString index = QStringLiteral("CREATE INDEX dn%1%2 ON %3(%4)")
                                .arg(QLatin1Char("LPT"[int(role)]))
                                .arg(id)
                                .arg(name, kSeriesDatasetColumn);
      CPLErrorReset();
      ds->ExecuteSQL(index.toUtf8().constData(), nullptr, nullptr);
      if (CPLGetLastErrorType() >= CE_Failure) return -1;
      storedTextOfLayer.insert(table, FileGdbStoredSystemText(*ds, table->GetName()));
      triple.tables[size_t(role)] = table;
      Touch(table);
    }
    seriesTriples[id] = triple;
    return id;
  }

  bool CreateSeriesDataset(TDatasetRecord& record) {
    if (!record.sr || !record.sr->IsValid()) return false;
    OGRLayer* registry = ds->GetLayerByName(kFileGdbDatasetTable);
    const int id = registry ? EnsureSeriesTriple(*record.sr) : -1;
    if (id < 0) return false;
    OGRFeature row(registry->GetLayerDefn());
    row.SetField("name", record.name.toUtf8().constData());
    row.SetField("srs_id", id);
    if (registry->CreateFeature(&row) != OGRERR_NONE) return false;
    Touch(registry);
    const QString key = WorkspaceKey(record.name);
    seriesIdOfDataset[key] = id;
    openDatasetKey = key;
    rowsOfOpenDataset = {{registry, row.GetFID()}};
    classIdsOfOpenDataset.clear();
    return true;
  }

  bool RegisterSeriesClass(int id, const TClassRecord& record) {
    OGRLayer* registry = ds->GetLayerByName(kFileGdbClassTable);
    if (!registry || !seriesIdOfDataset.count(record.datasetKey)) return false;
    OGRFeature row(registry->GetLayerDefn());
    row.SetField("name", record.name.toUtf8().constData());
    row.SetField("dataset", datasets.at(record.datasetKey).name.toUtf8().constData());
    row.SetField("kind", FileGdbSeriesKindName(RoleOf(record)));
    row.SetField("reference_scale", record.referenceScale);
    if (registry->CreateFeature(&row) != OGRERR_NONE) return false;
    Touch(registry);
    rowsOfOpenDataset.push_back({registry, row.GetFID()});
    classIdsOfOpenDataset.push_back(id);
    return true;
  }

  bool EndDataset() override {
    rowsOfOpenDataset.clear();
    classIdsOfOpenDataset.clear();
    openDatasetKey.clear();
    return true;
  }

  //! Series: the rows and registry entries of the open dataset are deleted, its names forgotten.
  void DiscardDataset() override {
    if (!IsSeries()) return;
    for (const TWrittenRow& row : rowsOfOpenDataset)
      if (row.table->DeleteFeature(row.fid) != OGRERR_NONE) rowsLeftOfDiscarded = true;
    for (int id : classIdsOfOpenDataset) classes.erase(classKeyOfId.take(id));
    if (!openDatasetKey.isEmpty()) {
      datasets.erase(openDatasetKey);
      seriesIdOfDataset.erase(openDatasetKey);
    }
    EndDataset();
  }

  QString TableOfClass(const TClassRecord& record) override {
    if (!IsSeries()) return record.name;
    const auto srsId = seriesIdOfDataset.find(record.datasetKey);
    return srsId == seriesIdOfDataset.end() ? QString() : SeriesTableName(RoleOf(record), srsId->second);
  }

  QString RowFilterOfClass(const TClassRecord& record) override {
    if (!IsSeries()) return QString();
    const auto dataset = datasets.find(record.datasetKey);
    return dataset == datasets.end() ? QString() : SeriesDatasetFilter(dataset->second.name);
  }

  std::vector<TSeriesTables> SeriesTables() override {
    std::vector<TSeriesTables> triples;
    for (const auto& [id, triple] : seriesTriples)
      triples.push_back({SeriesTableName(TSeriesRole::Lines, id), SeriesTableName(TSeriesRole::Polygons, id),
                         SeriesTableName(TSeriesRole::Texts, id), triple.sr});
    return triples;
  }

  //! The names of an opened series output: its classes per system and the registry's datasets.
  void LoadSeriesNames() {
    layout = TOutputLayout::Series;
    for (int i = 0; i < ds->GetLayerCount(); ++i) {
      OGRLayer* table = ds->GetLayer(i);
      const auto series = SeriesTableOfName(QString::fromUtf8(table->GetName()));
      if (!series) continue;
      TSeriesTriple& triple = seriesTriples[series->second];
      triple.tables[size_t(series->first)] = table;
      if (!triple.sr && table->GetSpatialRef())
        triple.sr = MakeSpatialReference(QgsOgrUtils::OGRSpatialReferenceToCrs(
            OGRSpatialReference::ToHandle(const_cast<OGRSpatialReference*>(table->GetSpatialRef()))));
    }
    std::vector<TFileGdbSeriesDataset> found;
    std::vector<TSeriesClass> foundClasses;
    std::vector<double> scales;
    ReadFileGdbSeriesRegistry(*ds, found, foundClasses, &scales);
    for (const TFileGdbSeriesDataset& dataset : found) {
      TDatasetRecord record;
      record.name = dataset.name;
      const auto triple = seriesTriples.find(dataset.srsId);
      if (triple != seriesTriples.end() && triple->second.sr)
        record.sr = std::make_shared<TSpatialReference>(*triple->second.sr);
      datasets[WorkspaceKey(record.name)] = record;
      seriesIdOfDataset[WorkspaceKey(record.name)] = dataset.srsId;
    }
    for (size_t i = 0; i < foundClasses.size(); ++i) {
      const TSeriesClass& cls = foundClasses[i];
      TClassRecord record = SeriesClassRecord(cls);
      record.referenceScale = scales[i];
      RegisterClass(record);
    }
  }

  bool Sync() override {
    if (!ds) {
      CPLError(CE_Failure, CPLE_AppDefined, "the geodatabase could not be opened again");
      return false;
    }
    const bool synced = SyncSheet();
    // FlushCache reports nothing itself here: a failure shows as GDAL's error.
    CPLErrorReset();
    ds->FlushCache();
    const bool flushed = CPLGetLastErrorType() != CE_Failure && CPLGetLastErrorType() != CE_Fatal;
    if (rowsLeftOfDiscarded) {
      CPLError(CE_Failure, CPLE_AppDefined, "rows of a discarded dataset could not be deleted");
      return false;
    }
    return flushed && synced;
  }
};

}  // namespace

std::unique_ptr<TWorkspaceImpl> MakeFileGdbWorkspace(const QString& path, bool create, TOutputLayout layout) {
  const QString nativePath = QDir::toNativeSeparators(path);
  auto impl = std::make_unique<TFileGdbWorkspace>();
  impl->path = path;
  impl->kind = TGeodatabaseKind::FileGeodatabase;
  impl->catalogueHold = std::make_unique<TFileGdbCatalogueHold>(path);
  if (create) {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("OpenFileGDB");
    if (driver) impl->ds.reset(driver->Create(CachedFileGdbPath(path).c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!impl->ds) throw TessaroError(QStringLiteral("不能创建地理数据库%1%2").arg(nativePath, RuntimeReasonText()));
    impl->layout = layout;
    if (layout == TOutputLayout::Series && !impl->CreateSeriesRegistry())
      throw TessaroError(QStringLiteral("不能创建地理数据库%1%2").arg(nativePath, RuntimeReasonText()));
  } else {
    if (!impl->OpenDataset())
      throw TessaroError(QStringLiteral("不能打开地理数据库%1%2")
                             .arg(nativePath, RuntimeReasonText().isEmpty() ? QStringLiteral("：不是文件地理数据库")
                                                                            : RuntimeReasonText()));
    impl->LoadNames();
  }
  return impl;
}

GDALDataset* FileGdbDatasetOf(TWorkspaceImpl& impl) {
  auto* fileGdb = dynamic_cast<TFileGdbWorkspace*>(&impl);
  return fileGdb ? fileGdb->ds.get() : nullptr;
}

}  // namespace tessaro
