#include "app/utClipLayout.h"

#include <qgslayout.h>
#include <qgslayoutitemmap.h>
#include <qgsproject.h>
#include <qgsreadwritecontext.h>
#include <qgsrenderer.h>
#include <qgsvectorlayer.h>

#include "common/utError.h"
#include "gis/utClassStyles.h"

namespace tessaro {

QList<QgsMapLayer*> TFrameLayers::TopFirst() const {
  QList<QgsMapLayer*> list;
  for (const auto& layer : {texts, lines, polygons})
    if (layer) list << layer.get();
  return list;
}

TFrameLayers OpenFrameLayers(const Workspace& ws, const QString& baseName, const QString& lyrPath) {
  std::vector<std::unique_ptr<QgsMapLayer>> lyr = LoadLayerFile(lyrPath);
  TFrameLayers frame;
  frame.polygons = OpenClassLayer(ws, QStringLiteral("p_") + baseName);
  if (frame.polygons && lyr.size() > 1) {
    auto* style = qobject_cast<QgsVectorLayer*>(lyr[1].get());
    if (style && style->renderer() && style->geometryType() == QgsWkbTypes::PolygonGeometry)
      frame.polygons->setRenderer(style->renderer()->clone());
  }
  if (std::shared_ptr<QgsVectorLayer> lineClass = OpenClassLayer(ws, QStringLiteral("l_") + baseName)) {
    std::shared_ptr<QgsVectorLayer> lines(static_cast<QgsVectorLayer*>(lyr.front().release()));
    const QgsDataProvider::ProviderOptions options{lineClass->transformContext()};
    lines->setDataSource(lineClass->source(), lineClass->name(), lineClass->providerType(), options, false);
    if (!lines->isValid()) throw TessaroError(QStringLiteral("不能打开线层%1").arg(lineClass->name()));
    frame.lines = lines;
  }
  frame.texts = OpenClassLayer(ws, QStringLiteral("a_") + baseName);
  return frame;
}

std::unique_ptr<TPageLayout> BuildClipLayout(const QgsGeometry& area, QgsProject* mainMap, const Workspace& scratch,
                                             const QString& lastBaseName, const QString& lyrPath) {
  if (area.isEmpty()) throw TessaroError(QStringLiteral("没有切割范围"));
  const QgsRectangle extent = area.boundingBox();
  const double mapWidth = extent.width() * 1000 / kClipLayoutScale;
  const double mapHeight = extent.height() * 1000 / kClipLayoutScale;
  const double pageWidth = mapWidth + 2 * kClipHorizontalMargin;
  const double pageHeight = mapHeight + 2 * kClipVerticalMargin;

  auto page = std::make_unique<TPageLayout>(mainMap, pageWidth, pageHeight);
  QgsLayout& layout = page->layout();
  CopyLayersToLayout(layout, area, mainMap);
  QgsLayoutItemMap* focus = FindMapFrame(layout);
  focus->attemptSetSceneRect(QRectF(kClipHorizontalMargin, kClipVerticalMargin, mapWidth, mapHeight));
  SetMapVisibleExtent(*focus, extent);

  QgsLayoutItemMap* outer = AddOuterMapFrame(layout, QRectF(0, 0, pageWidth, pageHeight));
  const TFrameLayers frame = OpenFrameLayers(scratch, lastBaseName, lyrPath);
  for (const auto& layer : {frame.polygons, frame.lines, frame.texts})
    if (layer) page->KeepLayer(layer);
  if (frame.lines) outer->setCrs(frame.lines->crs());
  outer->setLayers(frame.TopFirst());
  const double marginX = kClipHorizontalMargin * kClipLayoutScale / 1000;
  const double marginY = kClipVerticalMargin * kClipLayoutScale / 1000;
  SetMapVisibleExtent(*outer, QgsRectangle(extent.xMinimum() - marginX, extent.yMinimum() - marginY,
                                           extent.xMaximum() + marginX, extent.yMaximum() + marginY));
  AddNorthArrow(*outer);
  return page;
}

}  // namespace tessaro
