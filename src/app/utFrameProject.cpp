#include "app/utFrameProject.h"

#include <cpl_error.h>
#include <qgslayertree.h>
#include <qgsproject.h>
#include <qgsprojectviewsettings.h>
#include <qgsreferencedgeometry.h>
#include <qgsrenderer.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerlabeling.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "common/utError.h"
#include "common/utUserInterface.h"
#include "gis/utAnnotation.h"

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
    ApplyAnnotationStyle(*styles->texts);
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
    auto layer = std::make_unique<QgsVectorLayer>(cls.uri, cls.name, QStringLiteral("ogr"), options);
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
  const QString title = QFileInfo(ws->Path()).completeBaseName();
  for (const TSeriesTables& triple : triples) {
    std::vector<TProjectClass> classes;  // top to bottom
    for (const QString& table : {triple.texts, triple.lines, triple.polygons})
      if (!table.isEmpty()) classes.push_back({table, ws->Path() + QStringLiteral("|layername=") + table, QString()});
    const QString name = triples.size() > 1 && triple.spatialReference
                             ? title + QLatin1Char(' ') + triple.spatialReference->crs.authid()
                             : title;
    AddFrameLayerGroup(project, name, classes, scale, styles);
  }
  // The view opens on the first sheet.
  if (const std::shared_ptr<QgsVectorLayer> first =
          OpenFrameClass(ws, QStringLiteral("L_") + datasets.front().mid(1))) {
    project.setCrs(first->crs());
    firstExtent = QgsReferencedRectangle(first->extent(), first->crs());
  }
}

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
  project.setTitle(QFileInfo(ws->Path()).completeBaseName());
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
  TProgressScope progress(datasets.size(), QStringLiteral("写出工程"));
  for (const QString& dataset : datasets) {
    const QString base = dataset.mid(1);
    const double scale = AnnotationReferenceScale(ws, QStringLiteral("a_") + base);
    std::vector<TProjectClass> classes;  // top to bottom
    for (const QString& prefix : {QStringLiteral("a_"), QStringLiteral("l_"), QStringLiteral("p_")}) {
      const TClassSource source = FrameClassSource(ws, prefix + base);
      if (!source.uri.isEmpty()) classes.push_back({source.name, source.uri, source.filter});
    }
    if (!openHold && ws->Kind() == TGeodatabaseKind::GeoPackage && !classes.empty())
      openHold = std::make_unique<TGeoPackageOpenHold>(ws->Path(), classes.front().uri);
    const QgsLayerTreeGroup* group = AddFrameLayerGroup(project, dataset, classes, scale, styles);
    if (UserInterface().StepProgress(1))
      throw TessaroError(QStringLiteral("已取消，没有写出工程文件%1").arg(nativePath));
    if (!group) continue;
    if (contents.datasets.isEmpty()) {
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

  // Written beside the target and moved into place, so a failure leaves the old file as it was.
  const QFileInfo target(projectPath);
  const QString partial = target.absolutePath() + QStringLiteral("/.") + target.completeBaseName() +
                          QStringLiteral(".partial.") + target.suffix();
  QFile::remove(partial);
  project.setFileName(partial);
  const bool written = project.write(partial);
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
