/*
 * Writes a small sample frame with fixed coordinates into a geodatabase: a dataset with line,
 * polygon and annotation classes that share one base name. Lines go through one insert cursor that
 * is flushed before each group of polygons, and texts follow in a batch once that cursor is gone.
 * The workspace is synchronised last, after both writers have closed. A failed flush, batch or
 * synchronisation is thrown as a TessaroError, which leaves whatever was written before it in
 * place.
 */
#include "app/utDemoFrame.h"

#include <qgscoordinatereferencesystem.h>

#include <QFileInfo>

#include "common/utError.h"
#include "gis/utGISPub.h"
#include "gis/utGeodatabase.h"

namespace tessaro {
namespace {

QgsGeometry Box(double xmin, double ymin, double xmax, double ymax) {
  return QgsGeometry::fromRect(QgsRectangle(xmin, ymin, xmax, ymax));
}

}  // namespace

void WriteDemoFrameDataset(const QString& path, const QString& baseName, double scale) {
  // An existing geodatabase is opened rather than replaced, so a frame is added beside what it
  // already holds.
  const Workspace ws = QFileInfo::exists(path) ? OpenWorkspace(path) : CreateWorkspace(path);
  // EPSG 2385 is a Gauss-Kruger system in metres with a false easting of 500000, so every offset
  // below is in metres and the frame's left edge lies on the central meridian.
  const SpatialReference sr = MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(2385));
  const FeatureDataset dataset = CreateFeatureDataset(ws, QStringLiteral("y") + baseName, sr);
  if (!dataset) throw TessaroError(QStringLiteral("不能创立数据集y%1").arg(baseName));
  TFrameFields lineFields, polygonFields;
  FillFrameFields(lineFields, TFrameGeometryType::Polyline);
  FillFrameFields(polygonFields, TFrameGeometryType::Polygon);
  const OutputClass lines = CreateFrameClass(dataset, QStringLiteral("L_") + baseName, lineFields);
  const OutputClass polygons = CreateFrameClass(dataset, QStringLiteral("p_") + baseName, polygonFields);
  // The scale reaches only the annotation class; the geometry is the same at any scale.
  const OutputClass texts = CreateAnnoClass(ws, QStringLiteral("a_") + baseName, dataset, nullptr, scale);

  // The frame is 1000 m by 600 m, the outer neatline runs 80 m outside it, and the filled band
  // adds another 10 m.
  const double x0 = 500000, y0 = 3500000, x1 = x0 + 1000, y1 = y0 + 600, band = 80, outerBand = 10;
  {
    TInsertCursor cursor(lines);
    const double ox0 = x0 - band, oy0 = y0 - band, ox1 = x1 + band, oy1 = y1 + band;
    const double inner[][4] = {{x0, y0, x0, y1}, {x0, y1, x1, y1}, {x1, y1, x1, y0}, {x1, y0, x0, y0}};
    const double outer[][4] = {{ox0, oy0, ox0, oy1}, {ox0, oy1, ox1, oy1}, {ox1, oy1, ox1, oy0}, {ox1, oy0, ox0, oy0}};
    for (const auto& l : inner) InsertLine(lines, cursor, MakeSegmentLine(l[0], l[1], l[2], l[3]), TLineCode::Frame);
    for (const auto& l : outer)
      InsertLine(lines, cursor, MakeSegmentLine(l[0], l[1], l[2], l[3]), TLineCode::OuterNeatline);
    // Verticals fall at 200, 400, 600 and 800 m; the strict comparison leaves out the right edge,
    // which is already drawn. The two short ticks cover just the outer half of the 80 m band, from
    // 40 to 80 m off the frame.
    for (double x = x0 + 200; x < x1; x += 200) {
      InsertLine(lines, cursor, MakeSegmentLine(x, y0, x, y1), TLineCode::Frame);
      InsertLine(lines, cursor, MakeSegmentLine(x, oy0, x, y0 - band / 2), TLineCode::Frame);
      InsertLine(lines, cursor, MakeSegmentLine(x, y1 + band / 2, x, oy1), TLineCode::Frame);
    }
    for (double y = y0 + 200; y < y1; y += 200)
      InsertLine(lines, cursor, MakeSegmentLine(x0, y, x1, y), TLineCode::Frame);
    // Crosshairs stand 250, 500 and 750 m from the left and 120, 300 and 480 m below the top. The
    // text loop at the end repeats this formula, so change both together.
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 3; ++column) {
        const double x = x0 + 250 * (column + 1), y = y1 - 120 - 180 * row;
        InsertLine(lines, cursor, MakeSegmentLine(x - 10, y, x + 10, y), TLineCode::Crosshair);
        InsertLine(lines, cursor, MakeSegmentLine(x, y - 10, x, y + 10), TLineCode::Crosshair);
      }
    InsertLine(lines, cursor, MakeSegmentLine(x0 + 300, oy0 - 60, x0 + 700, oy0 - 60), TLineCode::ScaleBar);
    // The bar is 400 m long, and the inclusive bound gives it five ticks, with one at each end.
    for (double x = x0 + 300; x <= x0 + 700; x += 100)
      InsertLine(lines, cursor, MakeSegmentLine(x, oy0 - 60, x, oy0 - 50), TLineCode::ScaleBar);
    if (!cursor.Flush()) throw TessaroError(QStringLiteral("保存失败"));
    // Subtracting the neatline box leaves a ring: 1180 m by 780 m outside, 1160 m by 760 m inside.
    InsertPolygon(
        polygons,
        Box(ox0 - outerBand, oy0 - outerBand, ox1 + outerBand, oy1 + outerBand).difference(Box(ox0, oy0, ox1, oy1)),
        TPolygonCode::OuterBand);
    // A cell of an adjoining-sheet table above the frame.
    const double cx = x0, cy = oy1 + outerBand + 30;
    // Running to 3 inclusive draws four lines each way, which close a grid of three by three
    // cells, each 130 m by 70 m.
    for (int i = 0; i <= 3; ++i) {
      InsertLine(lines, cursor, MakeSegmentLine(cx + i * 130, cy, cx + i * 130, cy + 210), TLineCode::Frame);
      InsertLine(lines, cursor, MakeSegmentLine(cx, cy + i * 70, cx + 390, cy + i * 70), TLineCode::Frame);
    }
    InsertPolygon(polygons, Box(cx + 130, cy + 70, cx + 260, cy + 140), TPolygonCode::DiagramCentre);
    // The table lines were added after the first flush, so they need one of their own.
    if (!cursor.Flush()) throw TessaroError(QStringLiteral("保存失败"));
  }
  {
    TAnnoBatch batch(texts);
    const TFontSpec song(QStringLiteral("宋体"), 10);
    const TFontSpec title(QStringLiteral("黑体"), 16, true);
    const TFontSpec small(QStringLiteral("宋体"), 7);
    // The table's top is 330 m above the frame and the title's base 350 m, so the title clears it
    // by 20 m.
    InsertText(QStringLiteral("示范图幅"), title, (x0 + x1) / 2, y1 + band + outerBand + 260, batch,
               TVerticalAlignment::Bottom, THorizontalAlignment::Centre);
    InsertText(QStringLiteral("1:10000"), song, (x0 + x1) / 2, y0 - band - outerBand - 80, batch,
               TVerticalAlignment::Top, THorizontalAlignment::Centre);
    InsertText(QStringLiteral("3500"), small, x0 - 5, y0 + 5, batch, TVerticalAlignment::Bottom,
               THorizontalAlignment::Right);
    InsertText(QStringLiteral("500"), small, x0 + 5, y0 - 5, batch, TVerticalAlignment::Top,
               THorizontalAlignment::Left);
    // Every vertical (top, middle, bottom) and horizontal (left, centre, right) anchor,
    // each text anchored on one of the crosshairs.
    const QString names[3][3] = {{QStringLiteral("上左"), QStringLiteral("上中"), QStringLiteral("上右")},
                                 {QStringLiteral("中左"), QStringLiteral("中中"), QStringLiteral("中右")},
                                 {QStringLiteral("下左"), QStringLiteral("下中"), QStringLiteral("下右")}};
    // Counting starts at 1 because the counters are cast straight to the alignment enums, while
    // the name array needs them less one. For v = 2 and h = 3 the text is 中右, on the crosshair 750
    // m from the left and 300 m below the top.
    for (int v = 1; v <= 3; ++v)
      for (int h = 1; h <= 3; ++h)
        InsertText(names[v - 1][h - 1], song, x0 + 250 * h, y1 - 120 - 180 * (v - 1), batch, TVerticalAlignment(v),
                   THorizontalAlignment(h));
    if (!batch.End()) throw TessaroError(QStringLiteral("保存失败"));
  }
  if (const TItemStatus synced = ws->Sync(); !synced) throw TessaroError(synced.reason());
}

}  // namespace tessaro
