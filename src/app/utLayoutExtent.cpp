#include "app/utLayoutExtent.h"

#include <qgsapplication.h>
#include <qgsexpressioncontextutils.h>
#include <qgslayertree.h>
#include <qgslayertreelayer.h>
#include <qgslayout.h>
#include <qgslayoutitemmap.h>
#include <qgslayoutitempage.h>
#include <qgslayoutitempicture.h>
#include <qgslayoutitemregistry.h>
#include <qgslayoutpagecollection.h>
#include <qgslayoutreportcontext.h>
#include <qgslayoutundostack.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSignalBlocker>

namespace tessaro {

const QString kOuterMapName = QStringLiteral("outer Map");
const QString kNorthArrowName = QStringLiteral("North Arrow");
const double kNorthArrowSize = 10;

namespace {

// An invisible item that gives a map its clip path: a geometry in map coordinates, taken to page
// coordinates with the map's current extent each time it is asked.
class TMapClipItem final : public QgsLayoutItem {
 public:
  TMapClipItem(QgsLayoutItemMap* map, const QgsGeometry& clip) : QgsLayoutItem(map->layout()), mMap(map), mClip(clip) {
    setVisibility(false);
    setLocked(true);
  }
  int type() const override { return QgsLayoutItemRegistry::PluginItem + 0x7E55; }
  Flags itemFlags() const override { return FlagProvidesClipPath; }
  QgsGeometry clipPath() const override {
    bool invertible = false;
    const QTransform mapToLayout = mMap->layoutToMapCoordsTransform().inverted(&invertible);
    if (!invertible) return QgsGeometry();
    QgsGeometry path = mClip;
    path.transform(mapToLayout);
    return path;
  }

 protected:
  void draw(QgsLayoutItemRenderContext&) override {}

 private:
  QgsLayoutItemMap* mMap;
  QgsGeometry mClip;
};

// QGIS builds the global scope of every expression context anew, reading the user's settings file
// each time, and a layout asks for a context with each change of an item and each map it draws. The
// scope changes only with the custom variables, so it is built again only when they change.
class TGlobalScopeCache {
 public:
  static TGlobalScopeCache& Instance() {
    static TGlobalScopeCache cache;
    return cache;
  }

  QgsExpressionContextScope* NewScope() {
    QMutexLocker lock(&mMutex);
    QgsApplication* application = QgsApplication::instance();
    if (mWatched != application) {
      mScope.reset();
      mWatched = application;
      if (application)
        QObject::connect(application, &QgsApplication::customVariablesChanged, application, [this] {
          QMutexLocker changed(&mMutex);
          mScope.reset();
        });
    }
    if (!mScope) mScope.reset(QgsExpressionContextUtils::globalScope());
    return new QgsExpressionContextScope(*mScope);
  }

 private:
  QMutex mMutex;
  std::unique_ptr<QgsExpressionContextScope> mScope;
  QPointer<QgsApplication> mWatched;
};

// A layout whose expression contexts are those of QgsLayout, with the global scope taken from the cache.
class TLayout final : public QgsLayout {
 public:
  using QgsLayout::QgsLayout;

  QgsExpressionContext createExpressionContext() const override {
    QgsExpressionContext context;
    context.appendScope(TGlobalScopeCache::Instance().NewScope());
    context.appendScope(QgsExpressionContextUtils::projectScope(project()));
    if (QgsVectorLayer* layer = reportContext().layer())
      context.appendScope(QgsExpressionContextUtils::layerScope(layer));
    context.appendScope(QgsExpressionContextUtils::layoutScope(this));
    return context;
  }
};

// A map item of a page. QGIS asks an item for its expression context with each move, resize and change of
// extent, only to evaluate its data-defined properties, and a map's context builds a PROJ object of its
// system each time (a twentieth of a page). While a page is placed the context of a map without such
// properties is left empty; it is built whole for drawing and for everything else. One drawing asks twice
// (for the layers to draw, then for the map settings) of a map that does not change in between: built once.
class TPageMap final : public QgsLayoutItemMap {
 public:
  using QgsLayoutItemMap::QgsLayoutItemMap;

  QgsExpressionContext createExpressionContext() const override {
    if (mPlacing && !dataDefinedProperties().hasActiveProperties()) return QgsExpressionContext();
    if (!mPainting) return QgsLayoutItemMap::createExpressionContext();
    if (!mPaintContext)
      mPaintContext = std::make_unique<QgsExpressionContext>(QgsLayoutItemMap::createExpressionContext());
    return *mPaintContext;
  }

  void paint(QPainter* painter, const QStyleOptionGraphicsItem* style, QWidget* widget) override {
    mPainting = true;
    mPaintContext.reset();
    QgsLayoutItemMap::paint(painter, style, widget);
    mPainting = false;
    mPaintContext.reset();
  }

  //! Marks \a map as being placed while it lives; a map not made by NewMapItem is left as it is.
  class TPlacing {
   public:
    explicit TPlacing(QgsLayoutItemMap& map) : mMap(dynamic_cast<TPageMap*>(&map)) {
      if (mMap) mMap->mPlacing = true;
    }
    ~TPlacing() {
      if (mMap) mMap->mPlacing = false;
    }
    TPlacing(const TPlacing&) = delete;
    TPlacing& operator=(const TPlacing&) = delete;

   private:
    TPageMap* mMap;
  };

 private:
  bool mPlacing = false;
  bool mPainting = false;
  mutable std::unique_ptr<QgsExpressionContext> mPaintContext;  //!< of the drawing in progress
};

QgsLayoutItemMap* NewMapItem(QgsLayout& layout, const QString& id, const QRectF& rect) {
  auto* map = new TPageMap(&layout);
  map->setId(id);
  map->setKeepLayerSet(true);
  map->setLayers({});
  layout.addLayoutItem(map);
  PlaceMapItem(*map, rect);
  return map;
}

QString NorthArrowSvg() {
  for (const QString& folder : QgsApplication::svgPaths()) {
    const QString path = folder + QStringLiteral("/arrows/NorthArrow_02.svg");
    if (QFile::exists(path)) return path;
  }
  return QgsApplication::pkgDataPath() + QStringLiteral("/svg/arrows/NorthArrow_02.svg");
}

}  // namespace

TPageLayout::TPageLayout(QgsProject* project, double widthMm, double heightMm) {
  if (!project) {
    mOwnProject = std::make_unique<QgsProject>();
    // A map item without any system asks PROJ for an empty one and PROJ complains on stderr; the
    // page's maps get their own systems when they are given content.
    mOwnProject->setCrs(QgsCoordinateReferenceSystem::fromEpsgId(4326));
    project = mOwnProject.get();
  }
  mProject = project;
  mLayout = std::make_unique<TLayout>(project);
  // Nothing undoes the building of a page; each command would serialise the items it touches.
  mLayout->undoStack()->blockCommands(true);
  mLayout->setUnits(QgsUnitTypes::LayoutMillimeters);
  auto* page = new QgsLayoutItemPage(mLayout.get());
  page->setPageSize(QgsLayoutSize(widthMm, heightMm, QgsUnitTypes::LayoutMillimeters));
  mLayout->pageCollection()->addPage(page);
  QgsLayoutItemMap* map = NewMapItem(*mLayout, QStringLiteral("Map"), QRectF(0, 0, widthMm, heightMm));
  map->setCrs(project->crs());
  mLayout->setReferenceMap(map);
}

TPageLayout::~TPageLayout() {
  mLayout.reset();
}

QgsMapLayer* TPageLayout::KeepLayer(std::shared_ptr<QgsMapLayer> layer) {
  mLayers.push_back(std::move(layer));
  return mLayers.back().get();
}

QSizeF PageSize(const QgsLayout& layout) {
  const QgsLayoutSize size = layout.pageCollection()->page(0)->pageSize();
  const QgsLayoutSize mm = layout.renderContext().measurementConverter().convert(size, QgsUnitTypes::LayoutMillimeters);
  return QSizeF(mm.width(), mm.height());
}

QgsLayoutItemMap* FindMapFrame(QgsLayout& layout) {
  return layout.referenceMap();
}

void ClipMapToGeometry(QgsLayoutItemMap& map, const QgsGeometry& clipGeometry) {
  QgsLayoutItemMapItemClipPathSettings* clip = map.itemClippingSettings();
  // Each change of the settings would refresh the map, evaluating every data-defined property (a
  // dozen expression contexts, each building its system's PROJ object anew); the map is redrawn once.
  {
    const QSignalBlocker quiet(clip);
    if (QgsLayoutItem* old = clip->sourceItem()) {
      clip->setSourceItem(nullptr);
      map.layout()->removeLayoutItem(old);
    }
    if (clipGeometry.isEmpty()) {
      clip->setEnabled(false);
    } else {
      auto* source = new TMapClipItem(&map, clipGeometry);
      map.layout()->addLayoutItem(source);
      clip->setSourceItem(source);
      clip->setFeatureClippingType(QgsMapClippingRegion::FeatureClippingType::ClipPainterOnly);
      clip->setEnabled(true);
    }
  }
  map.invalidateCache();
  map.update();
}

void CopyLayersToLayout(QgsLayout& layout, const QgsGeometry& clipGeometry, QgsProject* sourceMap) {
  QgsLayoutItemMap* focus = FindMapFrame(layout);
  if (!focus) return;
  focus->setKeepLayerSet(true);
  focus->setLayers({});
  if (!sourceMap) return;
  // The canvas draws only checked layers, top first; the focus map follows it.
  QList<QgsMapLayer*> layers;
  for (QgsMapLayer* layer : sourceMap->layerTreeRoot()->layerOrder()) {
    const QgsLayerTreeLayer* node = sourceMap->layerTreeRoot()->findLayer(layer);
    if (!node || node->isVisible()) layers << layer;
  }
  focus->setLayers(layers);
  if (sourceMap->crs().isValid()) focus->setCrs(sourceMap->crs());
  ClipMapToGeometry(*focus, clipGeometry);
}

void PlaceMapItem(QgsLayoutItemMap& map, const QRectF& rect) {
  const TPageMap::TPlacing placing(map);
  map.attemptSetSceneRect(rect);
}

void SetMapVisibleExtent(QgsLayoutItemMap& map, const QgsRectangle& extent) {
  {
    const TPageMap::TPlacing placing(map);
    map.zoomToExtent(extent);
  }
  // zoomToExtent redraws only when the extent changes. A refresh() would evaluate every data-defined
  // property (a dozen expression contexts); the program's maps have none.
  map.invalidateCache();
}

QgsLayoutItemMap* AddOuterMapFrame(QgsLayout& layout, const QRectF& pageRect) {
  QgsLayoutItemMap* focus = FindMapFrame(layout);
  QgsLayoutItemMap* outer = NewMapItem(layout, kOuterMapName, pageRect);
  outer->setBackgroundEnabled(false);
  outer->setFrameEnabled(false);
  if (focus) outer->setCrs(focus->crs());
  layout.setReferenceMap(outer);
  return outer;
}

void AddNorthArrow(QgsLayoutItemMap& mapFrame) {
  QgsLayout* layout = mapFrame.layout();
  auto* arrow = new QgsLayoutItemPicture(layout);
  arrow->setId(kNorthArrowName);
  arrow->setPicturePath(NorthArrowSvg(), QgsLayoutItemPicture::FormatSVG);
  arrow->setLinkedMap(&mapFrame);
  arrow->setResizeMode(QgsLayoutItemPicture::Zoom);
  layout->addLayoutItem(arrow);
  // (0, 0)–(10, 10) of a page measured upwards from its lower-left corner; layout y runs downwards.
  const double pageHeight = PageSize(*layout).height();
  arrow->attemptSetSceneRect(QRectF(0, pageHeight - kNorthArrowSize, kNorthArrowSize, kNorthArrowSize));
}

}  // namespace tessaro
