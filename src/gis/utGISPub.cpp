/*
 * Wraps QGIS, GDAL and Qt calls in free functions that treat a null geometry, layer or system as
 * "nothing" and turn engine or provider failures into raised errors. Geometry flows from selected
 * features through UnionGeometry into NormalizeTrackedShape, which closes rings with IsRing and
 * RingToPolygon before repairing them. Opening a shapefile and making a layer share one set of
 * plain layer options. Coordinate systems go through IdentifiedSpatialReference to a lookup whose
 * cache, keyed by WKT text, is the state kept here between calls. SearchByGeometry checks its
 * filter first, then collects matching ids, and only then opens the cursor it returns.
 */
#include "gis/utGISPub.h"

#include <gdal.h>
#include <ogr_spatialref.h>
#include <qgscurvepolygon.h>
#include <qgsexpression.h>
#include <qgsexpressioncontextutils.h>
#include <qgsfillsymbol.h>
#include <qgsfillsymbollayer.h>
#include <qgsgeometrycollection.h>
#include <qgsgeometryengine.h>
#include <qgslayertree.h>
#include <qgslinestring.h>
#include <qgslinesymbol.h>
#include <qgslinesymbollayer.h>
#include <qgsmarkersymbol.h>
#include <qgsmarkersymbollayer.h>
#include <qgspolygon.h>
#include <qgsproject.h>
#include <qgsvectordataprovider.h>

#include <QFileInfo>
#include <QHash>

#include "common/utError.h"
#include "common/utFontSpec.h"
#include "common/utUserInterface.h"
#include "gis/utAnnotation.h"
#include "gis/utGISRuntime.h"

namespace tessaro {
namespace {

// Segments per quarter circle of a buffer; a 10 m point buffer then deviates by under 5 mm.
constexpr int kBufferSegments = 32;

const QString kObjectIdName = QStringLiteral("FID");

// With default style loading off, a new layer does not pick up a style saved with its data source;
// the empty transform context ties it to no project.
QgsVectorLayer::LayerOptions PlainLayerOptions() {
  QgsVectorLayer::LayerOptions options(QgsCoordinateTransformContext{});
  options.loadDefaultStyle = false;
  return options;
}

// Shifts only a-z, so 'b' (98) becomes 98 - 97 + 65 = 66, 'B'. QString::toUpper would also change
// other letters and could even lengthen the text, as "ß" becomes "SS".
QString AsciiUpper(const QString& text) {
  QString result = text;
  for (QChar& c : result)
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 'a' + 'A');
  return result;
}

// Recognises the format by the storage type the provider reports, not by the file name; a layer
// without a provider counts as no shapefile.
bool IsShapefileClass(const QgsVectorLayer& fc) {
  return fc.dataProvider() && fc.dataProvider()->storageType() == QLatin1String("ESRI Shapefile");
}

// Code 0 and any code outside 1 to 5, negative ones included, draw a solid line.
Qt::PenStyle LinePenStyle(int style) {
  switch (style) {
    case 1:
      return Qt::DashLine;
    case 2:
      return Qt::DotLine;
    case 3:
      return Qt::DashDotLine;
    case 4:
      return Qt::DashDotDotLine;
    case 5:
      return Qt::NoPen;
    default:
      return Qt::SolidLine;
  }
}

Qt::BrushStyle FillBrushStyle(int style) {
  switch (style) {
    case 1:
      return Qt::NoBrush;
    case 2:
      return Qt::HorPattern;
    case 3:
      return Qt::VerPattern;
    case 4:
      return Qt::FDiagPattern;
    case 5:
      return Qt::BDiagPattern;
    case 6:
      return Qt::CrossPattern;
    case 7:
      return Qt::DiagCrossPattern;
    default:
      return Qt::SolidPattern;
  }
}

QgsSimpleMarkerSymbolLayerBase::Shape MarkerShape(int style) {
  switch (style) {
    case 1:
      return QgsSimpleMarkerSymbolLayerBase::Square;
    case 2:
      return QgsSimpleMarkerSymbolLayerBase::Cross;
    case 3:
      return QgsSimpleMarkerSymbolLayerBase::Cross2;
    case 4:
      return QgsSimpleMarkerSymbolLayerBase::Diamond;
    default:
      return QgsSimpleMarkerSymbolLayerBase::Circle;
  }
}

// Counts recursively through collections: a multipolygon of two polygons, one of them with a hole,
// gives 1 + 2 = 3. A point inside a collection counts as one without being asked whether it is
// empty.
int RingCount(const QgsAbstractGeometry& g) {
  if (const auto* collection = qgsgeometry_cast<const QgsGeometryCollection*>(&g)) {
    int n = 0;
    for (int i = 0; i < collection->numGeometries(); ++i) {
      const QgsAbstractGeometry* part = collection->geometryN(i);
      n += QgsWkbTypes::flatType(part->wkbType()) == QgsWkbTypes::Point ? 1 : RingCount(*part);
    }
    return n;
  }
  // A polygon without an outer ring counts 0, so its inner rings are not looked at.
  if (const auto* polygon = qgsgeometry_cast<const QgsCurvePolygon*>(&g))
    return polygon->exteriorRing() ? 1 + polygon->numInteriorRings() : 0;
  return g.isEmpty() ? 0 : 1;
}

// Returns the EPSG number matching the WKT, or 0 when none is found. The 0 is cached too, so an
// unidentifiable system is searched for only once per text.
int IdentifiedEpsgCode(const QString& wkt) {
  static QHash<QString, int> cache;
  const auto known = cache.constFind(wkt);
  if (known != cache.constEnd()) return *known;

  int code = 0;
  OGRSpatialReference srs;
  const QByteArray text = wkt.toUtf8();
  if (srs.importFromWkt(text.constData()) == OGRERR_NONE) {
    int count = 0;
    int* confidences = nullptr;
    OGRSpatialReferenceH* matches = srs.FindMatches(nullptr, &count, &confidences);
    // Matches come best first; below 70 PROJ only found a system of the same kind.
    if (count > 0 && confidences[0] >= 70) {
      // The best match is only borrowed from the array, and the authority texts belong to it, so
      // the number has to be extracted before the array is freed below.
      const auto* best = OGRSpatialReference::FromHandle(matches[0]);
      const char* authority = best->GetAuthorityName(nullptr);
      const char* number = best->GetAuthorityCode(nullptr);
      if (authority && number && EQUAL(authority, "EPSG")) code = atoi(number);
    }
    if (matches) OSRFreeSRSArray(matches);
    CPLFree(confidences);
  }
  cache.insert(wkt, code);
  return code;
}

}  // namespace

// The field lookup ignores case, so a shapefile that carries its own "fid" column is treated as
// having an ordinary field and the name keeps meaning that column.
bool IsImplicitObjectId(const QgsVectorLayer& fc, const QString& name) {
  return name.compare(kObjectIdName, Qt::CaseInsensitive) == 0 && fc.fields().lookupField(name) < 0 &&
         IsShapefileClass(fc);
}

bool IsEmptyGeometry(const QgsGeometry& g) {
  return g.isNull() || g.isEmpty();
}

// Copying a QgsGeometry only shares its data until one side changes; cloning the underlying
// geometry gives the result data of its own at once.
QgsGeometry CloneGeometry(const QgsGeometry& g) {
  if (g.isNull()) return QgsGeometry();
  return QgsGeometry(g.constGet()->clone());
}

// Probes the file with GDAL first, allowing just the shapefile driver, so a file of another format
// is turned away before QGIS, which would accept it, gets to open it.
FeatureClass OpenShapefileClass(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) return nullptr;
  // Declared at function level so that it covers both the GDAL probe and the later construction of
  // the layer.
  TQuietRuntimeErrors quiet;
  {
    const QByteArray file = QFile::encodeName(info.absoluteFilePath());
    const char* const drivers[] = {"ESRI Shapefile", nullptr};
    GDALDatasetH ds = GDALOpenEx(file.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    if (!ds) return nullptr;
    // The count is stored so that the dataset can be closed before either outcome returns; the
    // probe's handle is gone by the time the layer opens the file.
    const bool hasLayer = GDALDatasetGetLayerCount(ds) == 1;
    GDALClose(ds);
    if (!hasLayer) return nullptr;
  }
  auto fc = std::make_shared<QgsVectorLayer>(info.absoluteFilePath(), info.completeBaseName(), QStringLiteral("ogr"),
                                             PlainLayerOptions());
  // A lone .dbf opens as a table, which is no feature class.
  if (!fc->isValid() || !fc->isSpatial()) return nullptr;
  return fc;
}

QgsGeometry EnvelopeToPolygon(const QgsRectangle& env) {
  // Written as a negated "greater than zero" test so that NaN extents also end here: comparisons
  // with NaN are false.
  if (!(env.width() > 0 && env.height() > 0)) return QgsGeometry(new QgsPolygon());
  // Five points for four corners: the first is repeated to close the ring, which runs clockwise.
  const QgsPolylineXY ring{{env.xMinimum(), env.yMinimum()},
                           {env.xMinimum(), env.yMaximum()},
                           {env.xMaximum(), env.yMaximum()},
                           {env.xMaximum(), env.yMinimum()},
                           {env.xMinimum(), env.yMinimum()}};
  return QgsGeometry::fromPolygonXY({ring});
}

QgsGeometry MakeSegmentLine(double x1, double y1, double x2, double y2) {
  // The comparison is exact, so ends that differ by the smallest amount still give a two-point
  // line.
  if (x1 == x2 && y1 == y2) return QgsGeometry(new QgsLineString());
  return QgsGeometry::fromPolylineXY({{x1, y1}, {x2, y2}});
}

QColor MakeRgbColor(int value) {
  return FromColorRef(value);
}

QgsGeometry BufferGeometry(const QgsGeometry& g, double d) {
  if (g.isNull()) return QgsGeometry();
  QgsGeometry result = g.buffer(d, kBufferSegments);
  // A null result has two meanings: with an error text the engine failed and an error is raised;
  // without one the buffer is taken to have vanished and becomes an empty polygon.
  if (result.isNull()) {
    if (!result.lastError().isEmpty()) RaiseRuntimeError(QStringLiteral("缓冲区计算失败"), result.lastError());
    return QgsGeometry(new QgsPolygon());
  }
  return result;
}

// A null operand is the neutral element, which lets callers build up a union starting from
// nothing. In that case the other geometry is returned as it is, without being normalised.
QgsGeometry UnionGeometry(const QgsGeometry& a, const QgsGeometry& b) {
  if (a.isNull()) return b;
  if (b.isNull()) return a;
  QgsGeometry result = a.combine(b);
  if (result.isNull()) RaiseRuntimeError(QStringLiteral("几何合并失败"), result.lastError());
  // Because of this step a union that comes out as a single closed line is returned as a polygon.
  NormalizeTrackedShape(result);
  return result;
}

// The operands are not interchangeable: nothing minus b is nothing, while a minus nothing is a
// itself. Unlike the union, the result is not normalised.
QgsGeometry DifferenceGeometry(const QgsGeometry& a, const QgsGeometry& b) {
  if (a.isNull()) return QgsGeometry();
  if (b.isNull()) return a;
  QgsGeometry result = a.difference(b);
  if (result.isNull()) RaiseRuntimeError(QStringLiteral("几何求差失败"), result.lastError());
  return result;
}

// The null test must come first, since RingCount dereferences the geometry. flatType drops Z and
// M, so a PointZ is refused like a plain point, whereas a multipoint passes and gives its number
// of points.
int PartCount(const QgsGeometry& g) {
  if (g.isNull()) throw TessaroError(QStringLiteral("没有几何对象"));
  if (QgsWkbTypes::flatType(g.wkbType()) == QgsWkbTypes::Point) throw TessaroError(QStringLiteral("点没有组成部分"));
  return RingCount(*g.constGet());
}

// Each case allocates one symbol layer and hands it to the symbol, which owns it from then on. An
// invalid colour is not applied, so the layer's default stays.
std::unique_ptr<QgsSymbol> MakeSimpleSymbol(int kind, int color, double size, int style) {
  const QColor colour = MakeRgbColor(color);
  switch (kind) {
    case SymbolMarker: {
      auto* layer = new QgsSimpleMarkerSymbolLayer(MarkerShape(style));
      if (colour.isValid()) {
        // Both colours are set because filled shapes show the fill colour and the open cross
        // shapes show only the stroke.
        layer->setColor(colour);
        layer->setStrokeColor(colour);
      }
      // Filled shapes lose their outline, so it adds nothing to the given size; cross and x
      // consist of strokes alone and would disappear without them.
      if (QgsSimpleMarkerSymbolLayerBase::shapeIsFilled(layer->shape())) layer->setStrokeStyle(Qt::NoPen);
      layer->setSize(size);
      layer->setSizeUnit(QgsUnitTypes::RenderPoints);
      return std::make_unique<QgsMarkerSymbol>(QgsSymbolLayerList{layer});
    }
    case SymbolLine: {
      auto* layer = new QgsSimpleLineSymbolLayer();
      if (colour.isValid()) layer->setColor(colour);
      layer->setWidth(size);
      layer->setWidthUnit(QgsUnitTypes::RenderPoints);
      layer->setPenStyle(LinePenStyle(style));
      return std::make_unique<QgsLineSymbol>(QgsSymbolLayerList{layer});
    }
    case SymbolFill: {
      auto* layer = new QgsSimpleFillSymbolLayer();
      if (colour.isValid()) layer->setColor(colour);
      layer->setBrushStyle(FillBrushStyle(style));
      return std::make_unique<QgsFillSymbol>(QgsSymbolLayerList{layer});
    }
    default:
      throw TessaroError(QStringLiteral("错误"));
  }
}

// Four vertices are the minimum because the closing vertex repeats the first: a triangle is A, B,
// C, A. Curves are counted after conversion to straight segments, and a multi-line fails the cast
// to a single curve.
bool IsRing(const QgsGeometry& g) {
  const auto* curve = g.isNull() ? nullptr : qgsgeometry_cast<const QgsCurve*>(g.constGet());
  if (!curve || curve->isEmpty() || !curve->isClosed()) return false;
  const std::unique_ptr<QgsLineString> line(curve->curveToLine());
  return line && line->numPoints() >= 4;
}

// Works on a segmented copy, so the ring passed in is not altered.
QgsGeometry RingToPolygon(const QgsGeometry& ring) {
  const auto* curve = ring.isNull() ? nullptr : qgsgeometry_cast<const QgsCurve*>(ring.constGet());
  if (!curve) return QgsGeometry();
  std::unique_ptr<QgsLineString> line(curve->curveToLine());
  // Repeated neighbours go before closing and counting, so that the limit of four measures real
  // corners. A, A, B, C becomes A, B, C and is closed to four points; A, A, B shrinks to A, B,
  // closes to three and is refused.
  line->removeDuplicateNodes();
  if (line->numPoints() >= 2 && !line->isClosed()) line->addVertex(line->startPoint());
  if (line->numPoints() < 4) return QgsGeometry();
  auto polygon = std::make_unique<QgsPolygon>();
  // The polygon takes ownership of the line, hence the release.
  polygon->setExteriorRing(line.release());
  return QgsGeometry(polygon.release());
}

void NormalizeTrackedShape(QgsGeometry& g) {
  if (IsEmptyGeometry(g)) return;
  if (QgsWkbTypes::flatType(g.wkbType()) == QgsWkbTypes::Point) return;
  // Nothing below changes g's data in place (it is only reassigned), so a shared copy keeps the state.
  const QgsGeometry before = g;
  if (IsRing(g)) g = RingToPolygon(g);
  // IsRing counts repeated vertices but RingToPolygon does not: A, A, B, A passes the first with
  // four and is refused by the second with three. The original line is then put back.
  if (g.isNull()) {
    g = before;
    return;
  }
  try {
    QgsGeometry simple = g.makeValid();
    if (simple.isNull()) return;
    // Repairing a polygon may leave collapsed parts behind as lines or points.
    if (g.type() == QgsWkbTypes::PolygonGeometry && simple.type() != QgsWkbTypes::PolygonGeometry)
      simple.convertGeometryCollectionToSubclass(QgsWkbTypes::PolygonGeometry);
    // The emptiness test comes after the reduction to polygons, so a shape with nothing left by
    // then falls back to the original.
    g = IsEmptyGeometry(simple) ? before : simple;
  } catch (...) {
  }
}

// Reads the geometries when called, not when the selection was taken. Features without geometry
// are skipped; the first shape is taken over unchanged, so a single selected feature is not
// normalised, and each later one is merged by UnionGeometry.
QgsGeometry UnionSelectedShapes(const TSelectionSet& selection) {
  QgsGeometry result;
  // The layer is held by a QPointer, which becomes null when the layer is deleted, so an outdated
  // selection gives nothing.
  if (!selection.layer) return result;
  QgsFeatureIterator cursor =
      selection.layer->getFeatures(QgsFeatureRequest().setFilterFids(selection.ids).setNoAttributes());
  QgsFeature feature;
  while (cursor.nextFeature(feature)) {
    if (!feature.hasGeometry()) continue;
    result = result.isNull() ? feature.geometry() : UnionGeometry(feature.geometry(), result);
  }
  return result;
}

// The ids are copied, so later changes of the selection do not reach the set. A vector layer with
// nothing selected still gives a set, one with no ids.
std::optional<TSelectionSet> LayerSelectionSet(QgsMapLayer* layer) {
  auto* vector = qobject_cast<QgsVectorLayer*>(layer);
  if (!vector) return std::nullopt;
  return TSelectionSet{vector, vector->selectedFeatureIds()};
}

// The list is appended to without being cleared, so the return value can be smaller than its
// length.
int SelectedLayerNames(const QgsProject& map, QStringList& names) {
  int added = 0;
  for (QgsLayerTreeNode* node : map.layerTreeRoot()->children()) {
    if (!QgsLayerTree::isLayer(node)) continue;
    auto* treeLayer = QgsLayerTree::toLayer(node);
    // A tree entry may have no layer behind it; the cast then gives null and the entry is skipped.
    auto* vector = qobject_cast<QgsVectorLayer*>(treeLayer->layer());
    if (vector && treeLayer->isVisible() && vector->selectedFeatureCount() > 0) {
      names.append(vector->name());
      ++added;
    }
  }
  return added;
}

QgsMapLayer* FindLayerByName(const QgsProject& map, const QString& name) {
  const QString wanted = AsciiUpper(name);
  for (QgsLayerTreeNode* node : map.layerTreeRoot()->children()) {
    if (!QgsLayerTree::isLayer(node)) continue;
    QgsMapLayer* layer = QgsLayerTree::toLayer(node)->layer();
    if (layer && AsciiUpper(layer->name()) == wanted) return layer;
  }
  return nullptr;
}

// Opens the same source again with the same provider, so the new layer has its own selection and
// style, separate from those of the class.
std::unique_ptr<QgsVectorLayer> LayerForFeatureClass(const FeatureClass& fc) {
  if (!fc) throw TessaroError(QStringLiteral("没有要素类"));
  ResetRuntimeError();
  auto layer = std::make_unique<QgsVectorLayer>(fc->source(), fc->name(), fc->providerType(), PlainLayerOptions());
  if (!layer->isValid()) {
    // QgsError::summary() must not be asked of an empty error.
    const QgsError error = layer->error();
    RaiseRuntimeError(QStringLiteral("不能为要素类%1建立图层").arg(fc->name()),
                      error.isEmpty() ? QString() : error.summary());
  }
  // Styling waits until the layer is known to be valid.
  if (IsAnnotationClass(*layer)) ApplyAnnotationStyle(*layer);
  return layer;
}

QgsVectorLayer& SetLayerDefinition(QgsVectorLayer& layer, const QString& expression) {
  ResetRuntimeError();
  if (!layer.setSubsetString(expression))
    RaiseRuntimeError(QStringLiteral("图层%1的定义查询错误：%2").arg(layer.name(), expression));
  return layer;
}

// A real field named "FID" wins over the feature id, because the id is used only when both lookups
// fail. The id is returned as a number, while a missing or null value comes back as an empty
// string.
QVariant FieldValueByName(const QgsFeature& row, const QString& name) {
  const QgsFields fields = row.fields();
  int index = fields.indexFromName(name);
  if (index < 0) index = fields.lookupField(name);
  if (index < 0) {
    if (name.compare(kObjectIdName, Qt::CaseInsensitive) == 0 && row.isValid()) return QVariant(row.id());
    return QVariant(QString());
  }
  const QVariant value = row.attribute(index);
  return value.isNull() ? QVariant(QString()) : value;
}

// An empty class returns before the field is looked up, so a wrong name goes unreported there. A
// negative count, which QGIS uses for "unknown", does not stop the search.
void UniqueFieldValues(QgsVectorLayer& fc, const QString& name, QStringList& values, bool processMessages) {
  if (fc.featureCount() == 0) return;
  auto add = [&](const QString& text) {
    values.append(text);
    // Pending events run between values, so their handlers can execute in the middle of this loop;
    // the class and the list must outlive them.
    if (processMessages) UserInterface().ProcessEvents();
  };
  if (IsImplicitObjectId(fc, name)) {
    for (QgsFeatureId id : fc.allFeatureIds()) add(QString::number(id));
  } else {
    const int index = fc.fields().lookupField(name);
    if (index < 0) throw TessaroError(QStringLiteral("%1中没有字段%2").arg(fc.name(), name));
    ResetRuntimeError();
    for (const QVariant& value : fc.uniqueValues(index))
      if (!value.isNull()) add(value.toString());
  }
  // Sorts the whole list, including entries the caller had put there, and compares as text: "10"
  // comes before "9".
  values.sort(Qt::CaseInsensitive);
  if (values.isEmpty()) values.append(QString());
}

// A system already labelled EPSG skips the costly search. Otherwise its WKT is matched, and the
// system is used as it stands when no code is found or QGIS cannot build a valid system from the
// code.
SpatialReference IdentifiedSpatialReference(const QgsCoordinateReferenceSystem& crs) {
  if (!crs.isValid()) return nullptr;
  if (crs.authid().startsWith(QLatin1String("EPSG:"), Qt::CaseInsensitive)) return MakeSpatialReference(crs);
  TQuietRuntimeErrors quiet;
  const int code = IdentifiedEpsgCode(crs.toWkt(QgsCoordinateReferenceSystem::WKT_PREFERRED_GDAL));
  if (code > 0) {
    const QgsCoordinateReferenceSystem epsg = QgsCoordinateReferenceSystem::fromEpsgId(code);
    if (epsg.isValid()) return MakeSpatialReference(epsg);
  }
  return MakeSpatialReference(crs);
}

SpatialReference DatasetSpatialReference(const QgsVectorLayer& fc) {
  return IdentifiedSpatialReference(fc.crs());
}

SpatialReference DatasetSpatialReference(const FeatureClass& fc) {
  return fc ? DatasetSpatialReference(*fc) : nullptr;
}

// A null geometry means no spatial condition, and a blank filter means no attribute condition;
// with neither, the features of the whole layer are returned.
TSearchResult SearchByGeometry(QgsVectorLayer& fc, const QgsGeometry& g, const QString& where) {
  QgsFeatureRequest request;
  if (!where.trimmed().isEmpty()) {
    const QgsExpression expression(where);
    if (expression.hasParserError())
      throw TessaroError(QStringLiteral("查询条件错误：%1").arg(expression.parserErrorString()));
    const QgsFields fields = fc.fields();
    // Columns are checked up front so that an unknown name raises an error here instead of
    // surfacing during evaluation. The all-attributes marker is no column name and is let through.
    for (const QString& column : expression.referencedColumns())
      if (column != QgsFeatureRequest::ALL_ATTRIBUTES && fields.lookupField(column) < 0)
        throw TessaroError(QStringLiteral("查询条件错误：没有字段%1").arg(column));
    request.setFilterExpression(where);
    request.setExpressionContext(QgsExpressionContext(QgsExpressionContextUtils::globalProjectLayerScopes(&fc)));
  }

  std::unique_ptr<QgsGeometryEngine> engine;
  if (!g.isNull()) {
    // The rectangle is a coarse filter on bounding boxes; the engine then decides exactly.
    // Preparing it once pays off because the same geometry is tested against each candidate.
    request.setFilterRect(g.boundingBox());
    engine.reset(QgsGeometry::createGeometryEngine(g.constGet()));
    engine->prepareGeometry();
  }

  QgsFeatureIds ids;
  QgsFeatureIterator matches = fc.getFeatures(request);
  QgsFeature feature;
  while (matches.nextFeature(feature)) {
    // With a search geometry given, features without a shape drop out; without one they can still
    // match by attributes.
    if (engine && !(feature.hasGeometry() && engine->intersects(feature.geometry().constGet()))) continue;
    ids.insert(feature.id());
  }

  // The second request makes the number of matches known before the caller reads the first
  // feature, and returns them ordered by feature id.
  QgsFeatureRequest inOrder;
  inOrder.setFilterFids(ids);
  inOrder.setOrderBy(QgsFeatureRequest::OrderBy({QgsFeatureRequest::OrderByClause(QStringLiteral("$id"))}));
  return TSearchResult{fc.getFeatures(inOrder), static_cast<long long>(ids.size())};
}

}  // namespace tessaro
