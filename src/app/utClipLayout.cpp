/*
 * Turns the stored classes of one frame into styled layers and lays them out with the clipped main
 * map on one page. Styles come from a layer file held by a symbology object, which hands out
 * clones and so can serve many frames. The page builder first settles the page rectangle in map
 * units, then divides by the scale to get millimetres, and only then creates the layout, because
 * the page size and both map positions derive from that rectangle. Invalid input ends in a
 * TessaroError before anything is opened.
 */
#include "app/utClipLayout.h"

#include <qgslayout.h>
#include <qgslayoutitemmap.h>
#include <qgsproject.h>
#include <qgsreadwritecontext.h>
#include <qgsrenderer.h>
#include <qgsvectorlayer.h>

#include <algorithm>

#include "app/utFramePage.h"
#include "common/utError.h"
#include "gis/utAnnotation.h"
#include "gis/utClassStyles.h"

namespace tessaro {

QList<QgsMapLayer*> TFrameLayers::TopFirst() const {
  QList<QgsMapLayer*> list;
  // The order is the reverse of drawing: texts come first so that they lie over lines, and lines
  // over polygons. The raw pointers returned are valid only while some shared pointer still owns
  // the layers.
  for (const auto& layer : {texts, lines, polygons})
    if (layer) list << layer.get();
  return list;
}

TFrameSymbology::TFrameSymbology(const QString& lyrPath) : mLayers(LoadLayerFile(lyrPath)) {}
TFrameSymbology::~TFrameSymbology() = default;

void TFrameSymbology::StyleLines(QgsVectorLayer& lines) const {
  // The unchecked cast relies on the constructor's contract that the first layer is a line layer.
  const auto* style = static_cast<const QgsVectorLayer*>(mLayers.front().get());
  // setRenderer takes ownership, so each layer gets its own clone and the symbology stays usable
  // for the next one.
  lines.setRenderer(style->renderer()->clone());
  lines.setSimplifyMethod(style->simplifyMethod());
  lines.setOpacity(style->opacity());
  lines.setBlendMode(style->blendMode());
  lines.setFeatureBlendMode(style->featureBlendMode());
}

void TFrameSymbology::StylePolygons(QgsVectorLayer& polygons) const {
  // With a single layer in the file, or a second one that is not a polygon layer with a renderer,
  // the polygons keep the renderer they came with.
  if (mLayers.size() < 2) return;
  const auto* style = qobject_cast<const QgsVectorLayer*>(mLayers[1].get());
  if (style && style->renderer() && style->geometryType() == QgsWkbTypes::PolygonGeometry)
    polygons.setRenderer(style->renderer()->clone());
}

TFrameLayers ReadFrameLayers(TFrameDatasetReader& reader, const QString& baseName, const TFrameSymbology& symbology,
                             TFrameLayers reusable) {
  // A layer taken over keeps the style it was given.
  const auto read = [&](const QString& prefix, std::shared_ptr<QgsVectorLayer> old, const auto& style) {
    // The address is taken before the move empties the pointer. It is only compared, never
    // dereferenced, to tell a refilled layer from a new one that still needs its style.
    const QgsVectorLayer* previous = old.get();
    std::shared_ptr<QgsVectorLayer> layer = reader.ReadClass(prefix + baseName, std::move(old));
    if (layer && layer.get() != previous) style(*layer);
    return layer;
  };
  TFrameLayers frame;
  frame.polygons = read(QStringLiteral("p_"), std::move(reusable.polygons),
                        [&](QgsVectorLayer& layer) { symbology.StylePolygons(layer); });
  frame.lines = read(QStringLiteral("l_"), std::move(reusable.lines),
                     [&](QgsVectorLayer& layer) { symbology.StyleLines(layer); });
  frame.texts = read(QStringLiteral("a_"), std::move(reusable.texts), [](QgsVectorLayer& layer) {
    if (IsAnnotationClass(layer)) ApplyAnnotationStyle(layer);
  });
  return frame;
}

TFrameLayers OpenFrameLayers(const Workspace& ws, const QString& baseName, const QString& lyrPath) {
  // The symbology may end with this call, since the layers hold clones of its renderers.
  const TFrameSymbology symbology(lyrPath);
  TFrameDatasetReader reader(ws);
  return ReadFrameLayers(reader, baseName, symbology);
}

std::unique_ptr<TPageLayout> BuildClipLayout(const QgsGeometry& area, QgsProject* mainMap, const Workspace& scratch,
                                             const QString& lastBaseName, const QString& lyrPath, double scale) {
  if (area.isEmpty()) throw TessaroError(QStringLiteral("没有切割范围"));
  // Written as a negation so that NaN is refused as well as zero and negative scales.
  if (!(scale > 0)) throw TessaroError(QStringLiteral("切割打印的比例尺必须大于0"));
  const QgsRectangle extent = area.boundingBox();
  const TFrameLayers frame = OpenFrameLayers(scratch, lastBaseName, lyrPath);
  // The map area with its margins, grown where the frame's titles and marginal texts reach further,
  // so that the page holds every text of the frame.
  const double toMap = scale / 1000;
  // At 1:10000 one millimetre is 10 map units, so the margins add 300 m at each side and 600 m
  // above and below.
  QgsRectangle pageExtent(
      extent.xMinimum() - kClipHorizontalMargin * toMap, extent.yMinimum() - kClipVerticalMargin * toMap,
      extent.xMaximum() + kClipHorizontalMargin * toMap, extent.yMaximum() + kClipVerticalMargin * toMap);
  // The millimetre conversion assumes metres, so a frame in degrees keeps the plain margins.
  if (frame.lines && !frame.lines->crs().isGeographic()) {
    const QgsRectangle drawn = FrameFeaturesExtent(frame, scale);
    if (!drawn.isEmpty()) {
      pageExtent.combineExtentWith(drawn.buffered(kClipFrameMargin * toMap));
      // The north arrow stands in the page's lower-left corner: below a text reaching it, not over it.
      const double arrow = kNorthArrowSize * toMap, margin = kClipFrameMargin * toMap;
      // The corner is fixed before the loop, and the page bottom moves only after it, so every
      // text is tested against the same square. Each text hit asks for a bottom one margin plus
      // one arrow height below itself; the lowest demand wins.
      const QgsRectangle corner(pageExtent.xMinimum(), pageExtent.yMinimum(), pageExtent.xMinimum() + arrow,
                                pageExtent.yMinimum() + arrow);
      double lowest = pageExtent.yMinimum();
      for (const QgsRectangle& box : FrameTextBoxes(frame, scale))
        if (box.buffered(margin).intersects(corner)) lowest = std::min(lowest, box.yMinimum() - margin - arrow);
      pageExtent.setYMinimum(lowest);
    }
  }
  const double mapWidth = extent.width() / toMap;
  const double mapHeight = extent.height() / toMap;
  const double pageWidth = pageExtent.width() / toMap;
  const double pageHeight = pageExtent.height() / toMap;

  auto page = std::make_unique<TPageLayout>(mainMap, pageWidth, pageHeight);
  QgsLayout& layout = page->layout();
  CopyLayersToLayout(layout, area, mainMap);
  QgsLayoutItemMap* focus = FindMapFrame(layout);
  // The area is in the frame's system, which differs from the map's for a geographic map: the map is
  // drawn in the frame's plane system.
  if (frame.lines && frame.lines->crs().isValid()) focus->setCrs(frame.lines->crs());
  // Paper y runs downward from the top edge, so the vertical offset is measured from the page's
  // upper bound: 600 m at 1:10000 puts the map 60 mm down.
  PlaceMapItem(*focus, QRectF((extent.xMinimum() - pageExtent.xMinimum()) / toMap,
                              (pageExtent.yMaximum() - extent.yMaximum()) / toMap, mapWidth, mapHeight));
  // The extent is in the frame's coordinates, which is why the map's system is set earlier.
  SetMapVisibleExtent(*focus, extent);

  QgsLayoutItemMap* outer = AddOuterMapFrame(layout, QRectF(0, 0, pageWidth, pageHeight));
  // The outer map is given raw pointers, and the local frame ends with this function; the page
  // therefore receives the shared pointers too.
  for (const auto& layer : {frame.polygons, frame.lines, frame.texts})
    if (layer) page->KeepLayer(layer);
  if (frame.lines) outer->setCrs(frame.lines->crs());
  outer->setLayers(frame.TopFirst());
  // The page size was derived from this same rectangle, so it fills the item without a change of
  // proportion.
  SetMapVisibleExtent(*outer, pageExtent);
  AddNorthArrow(*outer);
  return page;
}

}  // namespace tessaro
