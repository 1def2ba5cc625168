// Page-layout helpers: the page that a frame dataset or a clip print is laid out on, its focus map,
// the outer map over the whole page and the north arrow. Page lengths are millimetres.
#pragma once

#include <qgsgeometry.h>
#include <qgsrectangle.h>

#include <QRectF>
#include <QString>
#include <memory>
#include <vector>

class QgsLayout;
class QgsLayoutItemMap;
class QgsMapLayer;
class QgsProject;

namespace tessaro {

//! A printable page: a layout with one page and a focus map, plus the layers that only this page
//! draws (frame classes opened for it). Layers of a source project stay owned by that project.
class TPageLayout {
 public:
  //! A page of \a widthMm × \a heightMm on \a project (nullptr: a scratch project owned by the page).
  //! The focus map ("Map") starts empty, covering the whole page.
  explicit TPageLayout(QgsProject* project = nullptr, double widthMm = 210, double heightMm = 297);
  ~TPageLayout();

  TPageLayout(const TPageLayout&) = delete;
  TPageLayout& operator=(const TPageLayout&) = delete;

  QgsLayout& layout() { return *mLayout; }
  QgsProject& project() { return *mProject; }
  //! Keeps \a layer alive as long as the page and returns it.
  QgsMapLayer* KeepLayer(std::shared_ptr<QgsMapLayer> layer);

 private:
  std::unique_ptr<QgsProject> mOwnProject;
  QgsProject* mProject;
  std::vector<std::shared_ptr<QgsMapLayer>> mLayers;  // outlive the layout that draws them
  std::unique_ptr<QgsLayout> mLayout;
};

//! The page's size in millimetres.
QSizeF PageSize(const QgsLayout& layout);

//! The frame of the layout's focus map, nullptr when it has none.
QgsLayoutItemMap* FindMapFrame(QgsLayout& layout);

//! Empties the focus map, then gives it the visible layers of \a sourceMap in its drawing order (the
//! layers are shared, not copied) and clips it to \a clipGeometry (map coordinates). A null
//! \a sourceMap leaves the focus map empty; an empty geometry leaves it unclipped.
void CopyLayersToLayout(QgsLayout& layout, const QgsGeometry& clipGeometry, QgsProject* sourceMap);

//! Clips \a map to \a clipGeometry, given in the map's coordinates; the clip follows later changes
//! of the map's extent.
void ClipMapToGeometry(QgsLayoutItemMap& map, const QgsGeometry& clipGeometry);

//! Moves and sizes the frame of \a map to \a rect (millimetres on the page).
void PlaceMapItem(QgsLayoutItemMap& map, const QRectF& rect);

//! Makes \a map show \a extent (map units, metres for the projected systems of the frames) without
//! moving its frame on the page; an extent of the frame's proportions is shown exactly.
void SetMapVisibleExtent(QgsLayoutItemMap& map, const QgsRectangle& extent);

//! Adds the map "outer Map" whose frame is \a pageRect (millimetres), transparent, in the focus map's
//! coordinate system, and makes it the focus map.
QgsLayoutItemMap* AddOuterMapFrame(QgsLayout& layout, const QRectF& pageRect);

//! Adds the north arrow "North Arrow" of \a mapFrame: a QGIS north-arrow picture linked to the map,
//! in the square (0, 0)–(10, 10) mm counted from the page's lower-left corner.
void AddNorthArrow(QgsLayoutItemMap& mapFrame);

//! Name of the outer map and of the north arrow item.
extern const QString kOuterMapName;
extern const QString kNorthArrowName;
extern const double kNorthArrowSize;  //!< mm, square

}  // namespace tessaro
