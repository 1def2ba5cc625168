/*
 * Builds the test data and the start-up shared by the GIS benchmarks. A sheet frame is laid out in
 * plane metres, turned into degrees on insertion if asked, and written as one feature dataset with
 * a line, a polygon and an annotation class. SheetFile puts many such frames into one geodatabase
 * in a temporary folder and returns the same file to later calls with the same arguments, so
 * callers share what is on disk. RunGisBenchmarks sets the platform before it creates the GIS
 * runtime and keeps that runtime alive while the benchmarks run.
 */
#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <qgscoordinatetransform.h>
#include <qgsproject.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>

#include "gis/utGISPub.h"
#include "gis/utGISRuntime.h"
#include "gis/utGeodatabase.h"

namespace tessaro::bench {

// A frame the size of a 1:10000 sheet (3'45" × 2'30", about 5.6 × 4.6 km): neatlines, corner
// extensions, a full kilometre grid with its labels, scale bar, adjoining-sheet table and marginal texts.
// The sheet of \a column and \a row of a grid of such sheets; with \a geographic, its coordinates in
// degrees of Xian 1980 (EPSG 4610) instead of its Gauss-Krüger plane (EPSG 2385).
void WriteSheetFrame(const Workspace& ws, const QString& base, int column, int row, bool geographic) {
  const QgsCoordinateReferenceSystem plane = QgsCoordinateReferenceSystem::fromEpsgId(2385);
  const QgsCoordinateReferenceSystem crs = geographic ? QgsCoordinateReferenceSystem::fromEpsgId(4610) : plane;
  const QgsCoordinateTransform toCrs(plane, crs, QgsProject::instance()->transformContext());
  // This lambda and the next two hide the tessaro functions of the same names, so the layout below
  // can stay in plane metres throughout. Geometries are taken by value because transform changes
  // them in place.
  const auto InsertLine = [&](const OutputClass& lines, TInsertCursor& cursor, QgsGeometry line, TLineCode code) {
    if (geographic) line.transform(toCrs);
    return tessaro::InsertLine(lines, cursor, line, code);
  };
  const auto InsertPolygon = [&](const OutputClass& polygons, QgsGeometry polygon, TPolygonCode code) {
    if (geographic) polygon.transform(toCrs);
    return tessaro::InsertPolygon(polygons, polygon, code);
  };
  const auto InsertText = [&](const QString& text, const TFontSpec& font, double x, double y, TAnnoBatch& batch,
                              TVerticalAlignment vertical, THorizontalAlignment horizontal) {
    const QgsPointXY at = geographic ? toCrs.transform(QgsPointXY(x, y)) : QgsPointXY(x, y);
    tessaro::InsertText(text, font, at.x(), at.y(), batch, vertical, horizontal);
  };
  const FeatureDataset dataset = CreateFeatureDataset(ws, QStringLiteral("y") + base, MakeSpatialReference(crs));
  TFrameFields lineFields, polygonFields;
  FillFrameFields(lineFields, TFrameGeometryType::Polyline);
  FillFrameFields(polygonFields, TFrameGeometryType::Polygon);
  const OutputClass lines = CreateFrameClass(dataset, QStringLiteral("L_") + base, lineFields);
  const OutputClass polygons = CreateFrameClass(dataset, QStringLiteral("p_") + base, polygonFields);
  const OutputClass texts = CreateAnnoClass(ws, QStringLiteral("a_") + base, dataset, nullptr, 10000);

  // Sheets are spaced by exactly w and h, so column 1 starts at x0 = 442850. The top edge is 12 m
  // shorter at each end, which makes the sheet a trapezoid.
  const double w = 5640, h = 4630, d = 80, x0 = 437210 + column * w, y0 = 3891540 + row * h;
  const QgsPointXY inner[4] = {{x0, y0}, {x0 + 12, y0 + h}, {x0 + w - 12, y0 + h}, {x0 + w, y0}};
  const QgsPointXY outer[4] = {
      {x0 - d, y0 - d}, {x0 + 12 - d, y0 + h + d}, {x0 + w - 12 + d, y0 + h + d}, {x0 + w + d, y0 - d}};
  TInsertCursor cursor(lines);
  TAnnoBatch batch(texts);
  const TFontSpec small(QStringLiteral("宋体"), 9), large(QStringLiteral("黑体"), 18, true);
  // Corners run clockwise from the lower left, and (k + 1) % 4 joins the last one back to the
  // first. The two short segments carry the inner edges out to the outer neatline.
  for (int k = 0; k < 4; ++k) {
    InsertLine(lines, cursor, QgsGeometry::fromPolylineXY({inner[k], inner[(k + 1) % 4]}), TLineCode::Frame);
    InsertLine(lines, cursor, QgsGeometry::fromPolylineXY({outer[k], outer[(k + 1) % 4]}), TLineCode::OuterNeatline);
    InsertLine(lines, cursor, MakeSegmentLine(inner[k].x(), inner[k].y(), outer[k].x(), inner[k].y()),
               TLineCode::Frame);
    InsertLine(lines, cursor, MakeSegmentLine(inner[k].x(), inner[k].y(), inner[k].x(), outer[k].y()),
               TLineCode::Frame);
    // k % 3 is 0 for the two lower corners (0 and 3): their labels hang below the outer neatline,
    // the upper two stand above it.
    InsertText(QStringLiteral("88°07′30″"), small, outer[k].x(), outer[k].y() + (k % 3 ? 30 : -30), batch,
               k % 3 ? TVerticalAlignment::Bottom : TVerticalAlignment::Top, THorizontalAlignment::Centre);
  }
  // Starts at the first full kilometre inside the sheet. For column 0 that is 438000, and the
  // lines run to 442000 because the right edge is at 442850; the labels read 438 to 442.
  for (double x = std::ceil(x0 / 1000) * 1000; x < x0 + w; x += 1000) {
    InsertLine(lines, cursor, MakeSegmentLine(x, y0 - d, x, y0 + h + d), TLineCode::Frame);
    InsertText(QString::number(int(x / 1000)), small, x, y0 - d - 10, batch, TVerticalAlignment::Top,
               THorizontalAlignment::Centre);
    InsertText(QString::number(int(x / 1000)), small, x, y0 + h + d + 10, batch, TVerticalAlignment::Bottom,
               THorizontalAlignment::Centre);
  }
  for (double y = std::ceil(y0 / 1000) * 1000; y < y0 + h; y += 1000) {
    InsertLine(lines, cursor, MakeSegmentLine(x0 - d, y, x0 + w + d, y), TLineCode::Frame);
    InsertText(QString::number(int(y / 1000)), small, x0 - d - 10, y, batch, TVerticalAlignment::Middle,
               THorizontalAlignment::Right);
    InsertText(QString::number(int(y / 1000)), small, x0 + w + d + 10, y, batch, TVerticalAlignment::Middle,
               THorizontalAlignment::Left);
  }
  // The adjoining-sheet table is 3 × 3 cells of 130 × 70 m, so four lines each way, standing 300 m
  // above the outer neatline.
  const double tx = x0, ty = y0 + h + d + 300;
  for (int i = 0; i <= 3; ++i) {
    InsertLine(lines, cursor, MakeSegmentLine(tx + i * 130, ty, tx + i * 130, ty + 210), TLineCode::Frame);
    InsertLine(lines, cursor, MakeSegmentLine(tx, ty + i * 70, tx + 390, ty + i * 70), TLineCode::Frame);
  }
  InsertPolygon(polygons, QgsGeometry::fromRect(QgsRectangle(tx + 130, ty + 70, tx + 260, ty + 140)),
                TPolygonCode::DiagramCentre);
  // Cell 4 is the filled centre and gets no text. Cell 5 is column 2, row 1, so its text sits at
  // tx + 325, ty + 105.
  for (int i = 0; i < 9; ++i)
    if (i != 4)
      InsertText(QStringLiteral("邻接图幅"), small, tx + 65 + (i % 3) * 130, ty + 35 + (i / 3) * 70, batch,
                 TVerticalAlignment::Middle, THorizontalAlignment::Centre);
  // Five ticks 500 m apart make a 2 km bar centred on w / 2 = 2820. The values are whole numbers,
  // which a double holds exactly, so <= does reach the last tick.
  for (double x = x0 + 1820; x <= x0 + 3820; x += 500)
    InsertLine(lines, cursor, MakeSegmentLine(x, y0 - 600, x, y0 - 560), TLineCode::ScaleBar);
  InsertLine(lines, cursor, MakeSegmentLine(x0 + 1820, y0 - 600, x0 + 3820, y0 - 600), TLineCode::ScaleBar);
  InsertText(QStringLiteral("示范村"), large, x0 + w / 2, y0 + h + d + 500, batch, TVerticalAlignment::Bottom,
             THorizontalAlignment::Centre);
  InsertText(base, small, x0 + w / 2, y0 + h + d + 300, batch, TVerticalAlignment::Bottom,
             THorizontalAlignment::Centre);
  InsertText(QStringLiteral("1:10000"), small, x0 + w / 2, y0 - 700, batch, TVerticalAlignment::Top,
             THorizontalAlignment::Centre);
  InsertText(QStringLiteral("1980西安坐标系\n1985国家高程基准，等高距为1米"), small, x0, y0 - d - 200, batch,
             TVerticalAlignment::Top, THorizontalAlignment::Left);
  InsertText(QStringLiteral("2026年12月测图"), small, x0 + w, y0 - d - 200, batch, TVerticalAlignment::Top,
             THorizontalAlignment::Right);
  cursor.Flush();
  batch.End();
}

QString BaseName(int i) {
  return QStringLiteral("S%1").arg(i, 4, 10, QLatin1Char('0'));
}

QString SheetFile(int datasets, bool fileGeodatabase) {
  // Being static, the folder is created on the first call and removed with its files when the
  // program exits.
  static QTemporaryDir folder;
  const QString path =
      folder.filePath(QStringLiteral("sheets%1.%2").arg(datasets).arg(fileGeodatabase ? "gdb" : "gpkg"));
  // The name holds both arguments, as in sheets50.gdb, so different requests don't collide. The
  // workspace handle is released at the end of this block, before the path is returned.
  if (!QFileInfo::exists(path)) {
    const Workspace ws = CreateWorkspace(path);
    // Column and row keep their default of 0, so all the frames lie on the same spot and differ
    // only in name.
    for (int i = 0; i < datasets; ++i) WriteSheetFrame(ws, BaseName(i));
    ws->Sync();
  }
  return path;
}

int RunGisBenchmarks(int argc, char** argv) {
  // The last argument 0 keeps a platform already set in the environment. Qt reads the variable
  // when the application object is created, so this has to precede the runtime.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Initialize removes the options it recognises from argc and argv, so the runtime below gets
  // only what is left.
  benchmark::Initialize(&argc, argv);
  TGisRuntime runtime(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace tessaro::bench
