/*
 * Turns layer styles into XML text for line, polygon and annotation classes. Line and polygon
 * symbols are taken from the first two layers of a layer definition file, while the text style is
 * built in code on a temporary point layer. Both routes end in one export helper, and an empty
 * string means that no style could be obtained.
 */
#include "gis/utClassStyles.h"

#include <qgslayerdefinition.h>
#include <qgsreadwritecontext.h>
#include <qgsrenderer.h>
#include <qgsvectorlayer.h>

#include <QDomDocument>
#include <QFileInfo>

#include "common/utError.h"
#include "common/utKgpub.h"
#include "gis/utAnnotation.h"

namespace tessaro {

namespace {

QString StyleDocument(QgsVectorLayer& layer, QgsMapLayer::StyleCategories categories, double referenceScale = 0) {
  QDomDocument document;
  QString error;
  layer.exportNamedStyle(document, error, QgsReadWriteContext(), categories);
  if (!error.isEmpty()) return QString();
  // A style read back takes the renderer's reference scale from the layer element.
  if (referenceScale > 0)
    document.documentElement().setAttribute(QStringLiteral("symbologyReferenceScale"), QString::number(referenceScale));
  return document.toString(-1);
}

// A null layer, a missing renderer or another geometry type gives an empty string. A positive
// scale is set on the passed layer's own renderer before the export.
QString RendererDocument(QgsMapLayer* layer, QgsWkbTypes::GeometryType type, double referenceScale) {
  auto* vector = qobject_cast<QgsVectorLayer*>(layer);
  if (!vector || !vector->renderer() || vector->geometryType() != type) return QString();
  if (referenceScale > 0) vector->renderer()->setReferenceScale(referenceScale);
  return StyleDocument(*vector, QgsMapLayer::Symbology, referenceScale);
}

}  // namespace

QString LineLyrPath() {
  return ProgramFolder() + QStringLiteral("line.lyr");
}

std::vector<std::unique_ptr<QgsMapLayer>> LoadLayerFile(const QString& lyrPath) {
  if (!QFileInfo(lyrPath).isFile()) throw TessaroError(QStringLiteral("找不到线型文件%1").arg(lyrPath));
  std::vector<std::unique_ptr<QgsMapLayer>> layers;
  // Each raw pointer gets its owner at once, so the throw below frees the layers already loaded.
  for (QgsMapLayer* layer : QgsLayerDefinition::loadLayerDefinitionLayers(lyrPath)) layers.emplace_back(layer);
  auto* first = layers.empty() ? nullptr : qobject_cast<QgsVectorLayer*>(layers.front().get());
  if (!first || !first->renderer() || first->geometryType() != QgsWkbTypes::LineGeometry)
    throw TessaroError(QStringLiteral("线型文件%1不能读取或其中第一层不是线图层").arg(lyrPath));
  return layers;
}

TClassStyleDocuments FrameClassStyleDocuments(double referenceScale, const QString& lyrPath) {
  TClassStyleDocuments documents;
  try {
    std::vector<std::unique_ptr<QgsMapLayer>> lyr = LoadLayerFile(lyrPath);
    documents.lines = RendererDocument(lyr.front().get(), QgsWkbTypes::LineGeometry, referenceScale);
    // The loader checks only the first layer; a second one that holds no polygons is turned away
    // by RendererDocument.
    if (lyr.size() > 1)
      documents.polygons = RendererDocument(lyr[1].get(), QgsWkbTypes::PolygonGeometry, referenceScale);
  } catch (const TessaroError&) {
    // The classes are still written; they open with the client's default symbols.
  }
  QgsVectorLayer texts(QStringLiteral("Point"), QStringLiteral("a_"), QStringLiteral("memory"));
  ApplyAnnotationStyle(texts, referenceScale);
  // The scale is read back from the renderer because ApplyAnnotationStyle may replace it: with 0
  // and no rows here, it becomes 10000.
  documents.texts =
      StyleDocument(texts, QgsMapLayer::Symbology | QgsMapLayer::Labeling, texts.renderer()->referenceScale());
  return documents;
}

}  // namespace tessaro
