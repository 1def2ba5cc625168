#include "app/utFrameProject.h"

#include <cpl_error.h>
#include <gdal_priv.h>
#include <qgis.h>
#include <qgslayertree.h>
#include <qgsproject.h>
#include <qgsprojectviewsettings.h>
#include <qgsreferencedgeometry.h>
#include <qgsrenderer.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerlabeling.h>
#include <sqlite3.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>
#include <algorithm>

#include "common/utError.h"
#include "common/utUserInterface.h"
#include "gis/utAnnotation.h"
#include "gis/utPostgisConnection.h"

namespace tessaro {

namespace {

bool IsProjectPath(const QString& path) {
  const QString suffix = QFileInfo(path).suffix();
  return suffix.compare(QLatin1String("qgz"), Qt::CaseInsensitive) == 0 ||
         suffix.compare(QLatin1String("qgs"), Qt::CaseInsensitive) == 0;
}

//! A layer without features that only carries a style.
std::unique_ptr<QgsVectorLayer> StyleHolder(const QString& geometryType) {
  return std::make_unique<QgsVectorLayer>(geometryType, QString(), QStringLiteral("memory"));
}

//! Gives \a to the drawing of \a from: renderer, labels and the layer's rendering settings.
void CopyDrawing(const QgsVectorLayer& from, QgsVectorLayer& to, double scale) {
  if (from.renderer()) {
    QgsFeatureRenderer* renderer = from.renderer()->clone();
    if (scale > 0) renderer->setReferenceScale(scale);
    to.setRenderer(renderer);
  }
  if (from.labeling()) to.setLabeling(from.labeling()->clone());
  to.setLabelsEnabled(from.labelsEnabled());
  to.setSimplifyMethod(from.simplifyMethod());
  to.setOpacity(from.opacity());
  to.setBlendMode(from.blendMode());
  to.setFeatureBlendMode(from.featureBlendMode());
}

//! Keeps one update-mode dataset of a GeoPackage open while layers on it are created. QGIS's "ogr"
//! provider opens a local GeoPackage layer first for update with the open hint DO_NOT_ENABLE_WAL=ON,
//! to learn its capabilities, and then read-only. It lends an open dataset to a layer opened in the
//! same mode with the same options, but the update one closes with its last layer, so every layer
//! would otherwise read the whole file again: about 2 s for a file of 3,000 classes. A layer held in
//! update mode with that hint as its own open option is such a dataset; it writes nothing. It holds
//! the style table, which no group shows, or else \a fallbackUri (that class then opens once more).
class TGeoPackageOpenHold {
 public:
  TGeoPackageOpenHold(const QString& path, const QString& fallbackUri) {
    // GDAL warns of the hint in the read-only opening, where the provider passes it on unread.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    Open(path, fallbackUri);
    CPLPopErrorHandler();
    CPLErrorReset();
  }

 private:
  void Open(const QString& path, const QString& fallbackUri) {
    for (const QString& uri : {path + QStringLiteral("|layername=layer_styles"), fallbackUri}) {
      QgsVectorLayer::LayerOptions options(false, false);
      options.skipCrsValidation = true;
      mLayer = std::make_unique<QgsVectorLayer>(uri + QStringLiteral("|option:DO_NOT_ENABLE_WAL=ON"), QString(),
                                                QStringLiteral("ogr"), options);
      // Released in update mode: leaving it would reopen the file once more for nothing.
      if (mLayer->isValid() && mLayer->dataProvider()->enterUpdateMode()) return;
    }
  }

  std::unique_ptr<QgsVectorLayer> mLayer;
};

}  // namespace

//! The styled holders of one reference scale.
struct TFrameProjectStyles::TScaleStyles {
  std::unique_ptr<QgsVectorLayer> lines = StyleHolder(QStringLiteral("MultiLineString"));
  std::unique_ptr<QgsVectorLayer> polygons = StyleHolder(QStringLiteral("MultiPolygon"));
  std::unique_ptr<QgsVectorLayer> texts = StyleHolder(QStringLiteral("Point"));
};

TFrameProjectStyles::TFrameProjectStyles(const QString& lyrPath) : mSymbology(lyrPath) {}
TFrameProjectStyles::~TFrameProjectStyles() = default;

const TFrameProjectStyles::TScaleStyles& TFrameProjectStyles::StylesAt(double scale) {
  std::unique_ptr<TScaleStyles>& styles = mStyles[scale];
  if (!styles) {
    styles = std::make_unique<TScaleStyles>();
    mSymbology.StyleLines(*styles->lines);
    mSymbology.StylePolygons(*styles->polygons);
    ApplyAnnotationStyle(*styles->texts, scale);
  }
  return *styles;
}

void TFrameProjectStyles::Apply(QgsVectorLayer& layer, double scale) {
  const TScaleStyles& styles = StylesAt(scale);
  const QgsVectorLayer* style = nullptr;
  if (IsAnnotationClass(layer))
    style = styles.texts.get();
  else if (layer.geometryType() == QgsWkbTypes::LineGeometry)
    style = styles.lines.get();
  else if (layer.geometryType() == QgsWkbTypes::PolygonGeometry)
    style = styles.polygons.get();
  if (style)
    CopyDrawing(*style, layer, scale);
  else if (scale > 0 && layer.renderer())
    layer.renderer()->setReferenceScale(scale);
}

QgsLayerTreeGroup* AddFrameLayerGroup(QgsProject& project, const QString& groupName,
                                      const std::vector<TProjectClass>& classes, double scale,
                                      TFrameProjectStyles& styles) {
  // The default style of a class would open the file's style table once per layer, and the style
  // is replaced anyway; the provider's CRS is taken as it is.
  QgsVectorLayer::LayerOptions options(false, false);
  options.skipCrsValidation = true;
  options.transformContext = project.transformContext();
  std::vector<QgsVectorLayer*> layers;
  for (const TProjectClass& cls : classes) {
    auto layer = std::make_unique<QgsVectorLayer>(cls.uri, cls.name, cls.provider, options);
    if (!layer->isValid()) continue;
    if (!cls.filter.isEmpty() && !layer->setSubsetString(cls.filter)) continue;
    styles.Apply(*layer, scale);
    layers.push_back(layer.release());
  }
  if (layers.empty()) return nullptr;
  QgsLayerTreeGroup* group = project.layerTreeRoot()->addGroup(groupName);
  for (QgsVectorLayer* layer : layers) {
    project.addMapLayer(layer, false);
    group->addLayer(layer);
  }
  return group;
}

namespace {

//! The layers of a series output: one group per coordinate system (one in most outputs) of its texts,
//! lines and polygons tables, every sheet in them, a sheet shown alone by a filter on DatasetName.
//! Lines and polygons are sized for the scale of the first dataset, the texts by their rows.
void AddSeriesLayers(const Workspace& ws, QgsProject& project, TFrameProjectStyles& styles,
                     TFrameProjectContents& contents, QgsReferencedRectangle& firstExtent) {
  const QStringList datasets = FrameDatasetNames(ws);
  for (const QString& dataset : datasets) {
    contents.datasets << dataset;
    contents.scales << AnnotationReferenceScale(ws, QStringLiteral("a_") + dataset.mid(1));
  }
  if (datasets.isEmpty()) return;
  const double scale = contents.scales.front();
  const std::vector<TSeriesTables> triples = SeriesTablesOf(ws);
  const QString title = WorkspaceTitle(ws);
  for (const TSeriesTables& triple : triples) {
    std::vector<TProjectClass> classes;  // top to bottom
    for (const QString& table : {triple.texts, triple.lines, triple.polygons}) {
      const TProjectLayerSource source = table.isEmpty() ? TProjectLayerSource() : SeriesTableSource(ws, table);
      if (!source.uri.isEmpty()) classes.push_back({table, source.uri, QString(), source.provider});
    }
    const QString name = triples.size() > 1 && triple.spatialReference
                             ? title + QLatin1Char(' ') + triple.spatialReference->crs.authid()
                             : title;
    // A project without the layers would open empty as if written.
    if (!AddFrameLayerGroup(project, name, classes, scale, styles))
      throw TessaroError(
          QStringLiteral("QGIS 不能读取%1中的图层%2，没有写出工程")
              .arg(ws->Path(), QStringList{triple.texts, triple.lines, triple.polygons}.join(QStringLiteral("、"))));
  }
  // The view opens on the first sheet.
  if (const std::shared_ptr<QgsVectorLayer> first =
          OpenFrameClass(ws, QStringLiteral("L_") + datasets.front().mid(1))) {
    project.setCrs(first->crs());
    firstExtent = QgsReferencedRectangle(first->extent(), first->crs());
  }
}

//! The table named by an "ogr" source "PATH|layername=TABLE[|…]"; empty when it names none.
QString TableOfUri(const QString& uri) {
  static const QLatin1String kKey("|layername=");
  const int at = uri.indexOf(kKey);
  if (at < 0) return {};
  const int start = at + kKey.size();
  const int end = uri.indexOf(QLatin1Char('|'), start);
  return uri.mid(start, end < 0 ? -1 : end - start);
}

//! Every data source in \a element and below without a database password: the layers' <datasource>
//! and the "source" the layer tree records.
void RemovePasswords(QDomElement element) {
  if (element.isNull()) return;
  if (element.hasAttribute(QStringLiteral("source")))
    element.setAttribute(QStringLiteral("source"),
                         PostgresSourceWithoutPassword(element.attribute(QStringLiteral("source"))));
  if (element.tagName() == QLatin1String("datasource")) {
    const QString source = element.text();
    const QString kept = PostgresSourceWithoutPassword(source);
    if (kept != source) {
      while (element.hasChildNodes()) element.removeChild(element.firstChild());
      element.appendChild(element.ownerDocument().createTextNode(kept));
    }
  }
  for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
    RemovePasswords(child);
}

void SetElementText(QDomDocument& doc, QDomElement parent, const QString& tag, const QString& text) {
  QDomElement element = parent.firstChildElement(tag);
  if (element.isNull()) element = parent.appendChild(doc.createElement(tag)).toElement();
  while (element.hasChildNodes()) element.removeChild(element.firstChild());
  element.appendChild(doc.createTextNode(text));
}

//! Runs one statement on \a db with the text parameters \a values; false when SQLite refuses it.
bool ExecSql(sqlite3* db, const char* sql, const QStringList& values = {}) {
  sqlite3_stmt* statement = nullptr;
  bool ok = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK;
  for (int i = 0; ok && i < values.size(); ++i) {
    const QByteArray value = values[i].toUtf8();
    ok = sqlite3_bind_text(statement, i + 1, value.constData(), value.size(), SQLITE_TRANSIENT) == SQLITE_OK;
  }
  if (ok) ok = sqlite3_step(statement) != SQLITE_ERROR;
  return sqlite3_finalize(statement) == SQLITE_OK && ok;
}

//! The extent and kind of one feature table of a GeoPackage as its gpkg_contents records them.
struct TTableContents {
  QString name;         //!< as stored
  QgsRectangle extent;  //!< empty when none is recorded (a table without rows)
  QString kind;         //!< coordinate system, geometry type and column definitions
};

//! The layers of a GeoPackage's project, written as XML without loading them: loading 3,000 layers
//! opens the file again and again (seconds each for a file of thousands of tables) and reads every
//! table definition. Each kind of class (name prefix, reference scale, coordinate system, geometry
//! type, columns) is loaded once from an empty copy of its table in a scratch GeoPackage and
//! styled; a copy of its <maplayer> element with the id, name, source and extent of each class of
//! that kind (the extent as gpkg_contents records it, which is what the provider reports) goes
//! into the project when it is written. A class with a filter, or one this cannot copy, is loaded
//! from the output itself. The project's own list of layers stays empty: QGIS reads the first list,
//! and this one is written before it.
class TLayerElements {
 public:
  TLayerElements(QgsProject& project, TFrameProjectStyles& styles, const QString& path)
      : mProject(project), mStyles(styles) {
    mContext.setPathResolver(project.pathResolver());
    mContext.setTransformContext(project.transformContext());
    mConnection = QObject::connect(&project, &QgsProject::writeProject, [this](QDomDocument& doc) { Write(doc); });
    OpenScratch(path);
  }
  ~TLayerElements() {
    QObject::disconnect(mConnection);
    sqlite3_close(mScratchDb);
  }
  TLayerElements(const TLayerElements&) = delete;
  TLayerElements& operator=(const TLayerElements&) = delete;

  //! As AddFrameLayerGroup. \a viewExtent is set to the extent of the group's lines (of its first
  //! class when it has none), in their coordinate system.
  QgsLayerTreeGroup* AddGroup(const QString& groupName, const std::vector<TProjectClass>& classes, double scale,
                              QgsReferencedRectangle& viewExtent) {
    std::vector<size_t> added;
    for (const TProjectClass& cls : classes) {
      const auto found = cls.filter.isEmpty() ? mTables.find(TableOfUri(cls.uri).toLower()) : mTables.end();
      int model = -1;
      QgsRectangle extent;
      if (found != mTables.end()) {
        const QString kind = cls.name.section(QLatin1Char('_'), 0, 0).toLower() + QLatin1Char(' ') +
                             qgsDoubleToString(scale) + QLatin1Char(' ') + found->second.kind;
        const auto known = mModelOfKind.find(kind);
        model = known != mModelOfKind.end() ? known->second : LoadScratchModel(cls, found->second, scale);
        if (model >= 0) mModelOfKind[kind] = model;
        extent = found->second.extent;
      }
      if (model < 0) {
        model = LoadModel(cls, cls.uri, scale, false);
        if (model < 0) continue;
        extent = mModels[size_t(model)].extent;
      }
      mLayers.push_back({model, NewLayerId(cls.name), cls.name, cls.uri, extent});
      added.push_back(mLayers.size() - 1);
    }
    if (added.empty()) return nullptr;
    QgsLayerTreeGroup* group = mProject.layerTreeRoot()->addGroup(groupName);
    const TLayer* extentLayer = nullptr;
    for (size_t index : added) {
      const TLayer& layer = mLayers[index];
      group->addChildNode(new QgsLayerTreeLayer(layer.id, layer.name, QString(), QStringLiteral("ogr")));
      if (!extentLayer || (mModels[size_t(layer.model)].lines && !mModels[size_t(extentLayer->model)].lines))
        extentLayer = &layer;
    }
    viewExtent = QgsReferencedRectangle(extentLayer->extent, mModels[size_t(extentLayer->model)].crs);
    return group;
  }

 private:
  struct TModel {
    QDomElement element;
    QgsRectangle extent;
    QgsCoordinateReferenceSystem crs;
    bool lines = false;
    bool scratch = false;  //!< read from the scratch copy: each layer gets its own source
  };
  struct TLayer {
    int model;
    QString id, name, uri;
    QgsRectangle extent;
  };

  static QString NewLayerId(const QString& name) {
    return name + QLatin1Char('_') +
           QUuid::createUuid().toString(QUuid::WithoutBraces).replace(QLatin1Char('-'), QLatin1Char('_'));
  }

  //! Creates the scratch GeoPackage with the output attached read-only and reads the output's
  //! feature tables; when anything fails no table is known and every class is loaded from the output.
  void OpenScratch(const QString& path) {
    if (!mScratchFolder.isValid()) return;
    mScratchPath = mScratchFolder.filePath(QStringLiteral("models.gpkg"));
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    GDALDataset* created =
        driver ? driver->Create(mScratchPath.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
    if (!created) return;
    GDALClose(created);
    if (sqlite3_open_v2(mScratchPath.toUtf8().constData(), &mScratchDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI,
                        nullptr) != SQLITE_OK)
      return;
    sqlite3_busy_timeout(mScratchDb, 5000);
    const QString source = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) +
                           QStringLiteral("?mode=ro");
    if (!ExecSql(mScratchDb, "ATTACH DATABASE ? AS output", {source})) return;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(mScratchDb,
                           "SELECT c.table_name, c.min_x, c.min_y, c.max_x, c.max_y, c.srs_id, g.geometry_type_name, "
                           "m.sql FROM output.gpkg_contents c JOIN output.gpkg_geometry_columns g "
                           "ON g.table_name = c.table_name JOIN output.sqlite_master m "
                           "ON m.name = c.table_name AND m.type = 'table'",
                           -1, &statement, nullptr) == SQLITE_OK) {
      const auto text = [&](int column) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
      };
      while (sqlite3_step(statement) == SQLITE_ROW) {
        TTableContents contents;
        contents.name = text(0);
        bool bounded = true;
        for (int column = 1; column <= 4; ++column)
          bounded = bounded && sqlite3_column_type(statement, column) != SQLITE_NULL;
        if (bounded)
          contents.extent = QgsRectangle(sqlite3_column_double(statement, 1), sqlite3_column_double(statement, 2),
                                         sqlite3_column_double(statement, 3), sqlite3_column_double(statement, 4));
        // The columns are what follows the table's name in its definition.
        const QString definition = text(7);
        contents.kind = text(5) + QLatin1Char(' ') + text(6).toLower() + QLatin1Char(' ') +
                        definition.mid(definition.indexOf(QLatin1Char('(')));
        mTables[contents.name.toLower()] = contents;
      }
    }
    sqlite3_finalize(statement);
  }

  //! A model of \a table's kind read from an empty copy of it in the scratch GeoPackage; -1 when
  //! the copy cannot be made.
  int LoadScratchModel(const TProjectClass& cls, const TTableContents& table, double scale) {
    const QString copy = QStringLiteral("model%1").arg(mModels.size());
    const QString definition = [&] {
      sqlite3_stmt* statement = nullptr;
      QString sql;
      const QByteArray name = table.name.toUtf8();
      if (sqlite3_prepare_v2(mScratchDb, "SELECT sql FROM output.sqlite_master WHERE type = 'table' AND name = ?", -1,
                             &statement, nullptr) == SQLITE_OK &&
          sqlite3_bind_text(statement, 1, name.constData(), name.size(), SQLITE_TRANSIENT) == SQLITE_OK &&
          sqlite3_step(statement) == SQLITE_ROW)
        sql = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
      sqlite3_finalize(statement);
      return sql;
    }();
    const int columns = definition.indexOf(QLatin1Char('('));
    if (columns < 0) return -1;
    const QByteArray create =
        (QStringLiteral("CREATE TABLE main.\"%1\" ").arg(copy) + definition.mid(columns)).toUtf8();
    const bool copied =
        ExecSql(mScratchDb,
                "INSERT OR IGNORE INTO main.gpkg_spatial_ref_sys (srs_name, srs_id, organization, "
                "organization_coordsys_id, definition, description) SELECT srs_name, srs_id, organization, "
                "organization_coordsys_id, definition, description FROM output.gpkg_spatial_ref_sys s "
                "WHERE s.srs_id = (SELECT srs_id FROM output.gpkg_contents WHERE table_name = ?)",
                {table.name}) &&
        ExecSql(mScratchDb, create.constData()) &&
        ExecSql(mScratchDb,
                "INSERT INTO main.gpkg_contents (table_name, data_type, identifier, min_x, min_y, max_x, max_y, "
                "srs_id) SELECT ?, data_type, ?, min_x, min_y, max_x, max_y, srs_id FROM output.gpkg_contents "
                "WHERE table_name = ?",
                {copy, copy, table.name}) &&
        ExecSql(mScratchDb,
                "INSERT INTO main.gpkg_geometry_columns (table_name, column_name, geometry_type_name, srs_id, z, m) "
                "SELECT ?, column_name, geometry_type_name, srs_id, z, m FROM output.gpkg_geometry_columns "
                "WHERE table_name = ?",
                {copy, table.name});
    if (!copied) return -1;
    return LoadModel(cls, mScratchPath + QStringLiteral("|layername=") + copy, scale, true);
  }

  //! The element of the class \a cls read from \a uri and styled as AddFrameLayerGroup does; -1
  //! when it cannot be read.
  int LoadModel(const TProjectClass& cls, const QString& uri, double scale, bool scratch) {
    QgsVectorLayer::LayerOptions options(false, false);
    options.skipCrsValidation = true;
    options.transformContext = mProject.transformContext();
    QgsVectorLayer layer(uri, cls.name, QStringLiteral("ogr"), options);
    if (!layer.isValid()) return -1;
    if (!cls.filter.isEmpty() && !layer.setSubsetString(cls.filter)) return -1;
    mStyles.Apply(layer, scale);
    TModel model;
    model.element = mModelDocument.createElement(QStringLiteral("maplayer"));
    if (!layer.writeLayerXml(model.element, mModelDocument, mContext)) return -1;
    model.extent = layer.extent();
    model.crs = layer.crs();
    model.lines = layer.geometryType() == QgsWkbTypes::LineGeometry;
    model.scratch = scratch;
    mModels.push_back(std::move(model));
    return int(mModels.size()) - 1;
  }

  //! \a uri as QGIS writes an "ogr" source into a project: the file relative to the project when
  //! the project asks for relative paths.
  QString EncodedSource(const QString& uri) const {
    QStringList parts = uri.split(QLatin1Char('|'));
    parts[0] = mContext.pathResolver().writePath(parts[0]);
    return parts.join(QLatin1Char('|'));
  }

  void Write(QDomDocument& doc) {
    QDomElement projectLayers = doc.createElement(QStringLiteral("projectlayers"));
    // The copies of one model side by side: the .qgz compresses them against each other.
    std::vector<const TLayer*> byModel;
    for (const TLayer& layer : mLayers) byModel.push_back(&layer);
    std::stable_sort(byModel.begin(), byModel.end(),
                     [](const TLayer* a, const TLayer* b) { return a->model < b->model; });
    for (const TLayer* each : byModel) {
      const TLayer& layer = *each;
      const TModel& model = mModels[size_t(layer.model)];
      QDomElement element = doc.importNode(model.element, true).toElement();
      SetElementText(doc, element, QStringLiteral("id"), layer.id);
      SetElementText(doc, element, QStringLiteral("layername"), layer.name);
      if (model.scratch) SetElementText(doc, element, QStringLiteral("datasource"), EncodedSource(layer.uri));
      QDomElement extent = element.firstChildElement(QStringLiteral("extent"));
      if (extent.isNull()) extent = element.appendChild(doc.createElement(QStringLiteral("extent"))).toElement();
      SetElementText(doc, extent, QStringLiteral("xmin"), qgsDoubleToString(layer.extent.xMinimum()));
      SetElementText(doc, extent, QStringLiteral("ymin"), qgsDoubleToString(layer.extent.yMinimum()));
      SetElementText(doc, extent, QStringLiteral("xmax"), qgsDoubleToString(layer.extent.xMaximum()));
      SetElementText(doc, extent, QStringLiteral("ymax"), qgsDoubleToString(layer.extent.yMaximum()));
      // The model's geographic extent; QGIS works it out again from the extent.
      element.removeChild(element.firstChildElement(QStringLiteral("wgs84extent")));
      projectLayers.appendChild(element);
    }
    doc.documentElement().appendChild(projectLayers);
  }

  QgsProject& mProject;
  TFrameProjectStyles& mStyles;
  QTemporaryDir mScratchFolder;
  QString mScratchPath;
  sqlite3* mScratchDb = nullptr;
  std::map<QString, TTableContents> mTables;  //!< the output's feature tables by lower-case name
  QgsReadWriteContext mContext;
  QDomDocument mModelDocument;
  std::vector<TModel> mModels;
  std::map<QString, int> mModelOfKind;
  std::vector<TLayer> mLayers;
  QMetaObject::Connection mConnection;
};

}  // namespace

TFrameProjectContents WriteFrameProject(const Workspace& ws, const QString& projectPath, const QString& lyrPath) {
  const QString nativePath = QDir::toNativeSeparators(projectPath);
  if (!IsProjectPath(projectPath))
    throw TessaroError(QStringLiteral("工程文件%1的扩展名必须是 .qgz 或 .qgs").arg(nativePath));

  TFrameProjectStyles styles(lyrPath);
  QgsProject project;
  // Each node removed makes the tree check every layer of its custom order against every node left:
  // empty the order, then drop the tree at once.
  const struct TTreeDrop {
    QgsProject& project;
    ~TTreeDrop() {
      project.layerTreeRoot()->setCustomLayerOrder(QList<QgsMapLayer*>());
      project.layerTreeRoot()->removeAllChildren();
    }
  } treeDrop{project};
  project.setTitle(WorkspaceTitle(ws));
  // Written beside the target and moved into place, so a failure leaves the old file as it was. The
  // name is set first: the layers' sources are written relative to it.
  const QFileInfo target(projectPath);
  const QString partial = target.absolutePath() + QStringLiteral("/.") + target.completeBaseName() +
                          QStringLiteral(".partial.") + target.suffix();
  project.setFileName(partial);
  QStringList datasets = FrameDatasetNames(ws);
  datasets.erase(
      std::remove_if(datasets.begin(), datasets.end(),
                     [](const QString& name) { return !name.startsWith(QLatin1Char('y'), Qt::CaseInsensitive); }),
      datasets.end());
  std::unique_ptr<TGeoPackageOpenHold> openHold;
  TFrameProjectContents contents;
  QgsReferencedRectangle firstExtent;
  // A series output is three layers for all its sheets, not three for each.
  if (ws->Layout() == TOutputLayout::Series) {
    AddSeriesLayers(ws, project, styles, contents, firstExtent);
    datasets.clear();
  }
  std::unique_ptr<TLayerElements> elements;
  if (ws->Kind() == TGeodatabaseKind::GeoPackage && !datasets.isEmpty()) {
    // The extents are read through a connection of their own, which sees only committed rows; a
    // failed commit leaves the classes without a source below.
    ws->Sync();
    elements = std::make_unique<TLayerElements>(project, styles, ws->Path());
  }
  TProgressScope progress(datasets.size(), QStringLiteral("写出工程"));
  for (const QString& dataset : datasets) {
    const QString base = dataset.mid(1);
    const double scale = AnnotationReferenceScale(ws, QStringLiteral("a_") + base);
    std::vector<TProjectClass> classes;  // top to bottom
    for (const QString& prefix : {QStringLiteral("a_"), QStringLiteral("l_"), QStringLiteral("p_")}) {
      const TClassSource source = FrameClassSource(ws, prefix + base);
      if (!source.uri.isEmpty()) classes.push_back({source.name, source.uri, source.filter});
    }
    if (!openHold && !elements && ws->Kind() == TGeodatabaseKind::GeoPackage && !classes.empty())
      openHold = std::make_unique<TGeoPackageOpenHold>(ws->Path(), classes.front().uri);
    QgsReferencedRectangle groupExtent;
    const QgsLayerTreeGroup* group = elements ? elements->AddGroup(dataset, classes, scale, groupExtent)
                                              : AddFrameLayerGroup(project, dataset, classes, scale, styles);
    if (UserInterface().StepProgress(1))
      throw TessaroError(QStringLiteral("已取消，没有写出工程文件%1").arg(nativePath));
    if (!group) continue;
    if (contents.datasets.isEmpty() && elements) {
      project.setCrs(groupExtent.crs());
      firstExtent = groupExtent;
    } else if (contents.datasets.isEmpty()) {
      // The lines reach furthest; another class stands in for a dataset without them.
      const QList<QgsLayerTreeLayer*> layers = group->findLayers();
      auto lines = std::find_if(layers.begin(), layers.end(), [](const QgsLayerTreeLayer* node) {
        const auto* layer = qobject_cast<const QgsVectorLayer*>(node->layer());
        return layer && layer->geometryType() == QgsWkbTypes::LineGeometry;
      });
      const QgsMapLayer& extentLayer = *(lines != layers.end() ? *lines : layers.front())->layer();
      project.setCrs(extentLayer.crs());
      firstExtent = QgsReferencedRectangle(extentLayer.extent(), extentLayer.crs());
    }
    contents.datasets << dataset;
    contents.scales << scale;
  }
  if (contents.datasets.isEmpty())
    throw TessaroError(QStringLiteral("%1中没有图廓数据集").arg(QDir::toNativeSeparators(ws->Path())));

  project.viewSettings()->setDefaultViewExtent(firstExtent);
  QVector<double> scales;
  for (double scale : contents.scales)
    if (scale > 0 && !scales.contains(scale)) scales << scale;
  std::sort(scales.begin(), scales.end());
  if (!scales.isEmpty()) {
    project.viewSettings()->setMapScales(scales);
    project.viewSettings()->setUseProjectScales(true);
  }

  // The layers of a database opened with the connection's password; the file keeps none. The layers
  // are written after the rest of the document.
  const QMetaObject::Connection passwords[] = {
      QObject::connect(&project, &QgsProject::writeProject,
                       [](QDomDocument& doc) { RemovePasswords(doc.documentElement()); }),
      QObject::connect(&project, &QgsProject::writeMapLayer,
                       [](QgsMapLayer*, QDomElement& layer, QDomDocument&) { RemovePasswords(layer); })};
  QFile::remove(partial);
  const bool written = project.write(partial);
  for (const QMetaObject::Connection& connection : passwords) QObject::disconnect(connection);
  if (!written) {
    const QString reason = project.error();
    QFile::remove(partial);
    throw TessaroError(QStringLiteral("不能写出工程文件%1：%2").arg(nativePath, reason));
  }
  if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target.absoluteFilePath()).constData()) !=
      0) {
    QFile::remove(partial);
    throw TessaroError(QStringLiteral("不能写出工程文件%1").arg(nativePath));
  }
  return contents;
}

}  // namespace tessaro
