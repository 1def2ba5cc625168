#include "app/utFrameProject.h"

#include <qgslayertree.h>
#include <qgsproject.h>
#include <qgsprojectviewsettings.h>
#include <qgsreferencedgeometry.h>
#include <qgsrenderer.h>
#include <qgsvectorlayer.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "app/utClipLayout.h"
#include "common/utError.h"

namespace tessaro {

namespace {

bool IsProjectPath(const QString& path) {
  const QString suffix = QFileInfo(path).suffix();
  return suffix.compare(QLatin1String("qgz"), Qt::CaseInsensitive) == 0 ||
         suffix.compare(QLatin1String("qgs"), Qt::CaseInsensitive) == 0;
}

//! The class \a name of \a ws as a layer on the file for the project to own, drawn as on the page
//! with its symbols sized for 1:\a scale; nullptr when the output has no such class.
QgsVectorLayer* ProjectLayer(const Workspace& ws, const QString& name, const TFrameSymbology& symbology, double scale) {
  const std::shared_ptr<QgsVectorLayer> layer = OpenClassLayer(ws, name);
  if (!layer) return nullptr;
  QgsVectorLayer* copy = layer->clone();
  if (copy->geometryType() == QgsWkbTypes::LineGeometry) symbology.StyleLines(*copy);
  if (copy->geometryType() == QgsWkbTypes::PolygonGeometry) symbology.StylePolygons(*copy);
  if (scale > 0 && copy->renderer()) copy->renderer()->setReferenceScale(scale);
  return copy;
}

//! The layers of a series output: one group per coordinate system (one in most outputs) of its texts,
//! lines and polygons tables, every sheet in them, a sheet shown alone by a filter on DatasetName.
//! Lines and polygons are sized for the scale of the first dataset, the texts by their rows.
void AddSeriesLayers(const Workspace& ws, QgsProject& project, const TFrameSymbology& symbology,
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
    std::vector<QgsVectorLayer*> layers;  // top to bottom
    for (const QString& table : {triple.texts, triple.lines, triple.polygons}) {
      const std::shared_ptr<QgsVectorLayer> layer = OpenSeriesTable(ws, table);
      if (!layer) continue;
      QgsVectorLayer* copy = layer->clone();
      if (copy->geometryType() == QgsWkbTypes::LineGeometry) symbology.StyleLines(*copy);
      if (copy->geometryType() == QgsWkbTypes::PolygonGeometry) symbology.StylePolygons(*copy);
      if (scale > 0 && copy->renderer() && copy->geometryType() != QgsWkbTypes::PointGeometry)
        copy->renderer()->setReferenceScale(scale);
      layers.push_back(copy);
    }
    if (layers.empty()) continue;
    const QString name = triples.size() > 1 && triple.spatialReference
                             ? title + QLatin1Char(' ') + triple.spatialReference->crs.authid()
                             : title;
    QgsLayerTreeGroup* group = project.layerTreeRoot()->addGroup(name);
    for (QgsVectorLayer* layer : layers) {
      project.addMapLayer(layer, false);
      group->addLayer(layer);
    }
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

  const TFrameSymbology symbology(lyrPath);
  QgsProject project;
  project.setTitle(QFileInfo(ws->Path()).completeBaseName());
  TFrameProjectContents contents;
  QgsReferencedRectangle firstExtent;
  // A series output is three layers for all its sheets, not three for each.
  const bool series = ws->Layout() == TOutputLayout::Series;
  if (series) AddSeriesLayers(ws, project, symbology, contents, firstExtent);
  for (const QString& dataset : series ? QStringList() : FrameDatasetNames(ws)) {
    if (!dataset.startsWith(QLatin1Char('y'), Qt::CaseInsensitive)) continue;
    const QString base = dataset.mid(1);
    const double scale = AnnotationReferenceScale(ws, QStringLiteral("a_") + base);
    std::vector<QgsVectorLayer*> layers;  // top to bottom
    for (const QString& prefix : {QStringLiteral("a_"), QStringLiteral("l_"), QStringLiteral("p_")})
      if (QgsVectorLayer* layer = ProjectLayer(ws, prefix + base, symbology, scale)) layers.push_back(layer);
    if (layers.empty()) continue;
    QgsLayerTreeGroup* group = project.layerTreeRoot()->addGroup(dataset);
    for (QgsVectorLayer* layer : layers) {
      project.addMapLayer(layer, false);
      group->addLayer(layer);
    }
    if (contents.datasets.isEmpty()) {
      // The lines reach furthest; another class stands in for a dataset without them.
      auto lines = std::find_if(layers.begin(), layers.end(), [](const QgsVectorLayer* layer) {
        return layer->geometryType() == QgsWkbTypes::LineGeometry;
      });
      const QgsVectorLayer& extentLayer = lines != layers.end() ? **lines : *layers.front();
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
