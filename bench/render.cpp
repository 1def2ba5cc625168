// Seconds per page of rendering a 1:10000 standard sheet's frame: 100 pages of one frame dataset
// built and written to one PDF.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "app/utExporters.h"
#include "app/utFramePage.h"
#include "gis/utGISPub.h"
#include "gis/utGeodatabase.h"

namespace {

using namespace tessaro;

constexpr int kPages = 100;

// A frame the size of a 1:10000 sheet (3'45" × 2'30", about 5.6 × 4.6 km): neatlines, corner
// extensions, a full kilometre grid with its labels, scale bar, adjoining-sheet table and marginal texts.
void WriteSheetFrame(const QString& path) {
  const Workspace ws = CreateWorkspace(path);
  const FeatureDataset dataset = CreateFeatureDataset(
      ws, QStringLiteral("yE45G095066"), MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(2385)));
  TFrameFields lineFields, polygonFields;
  FillFrameFields(lineFields, TFrameGeometryType::Polyline);
  FillFrameFields(polygonFields, TFrameGeometryType::Polygon);
  const OutputClass lines = CreateFrameClass(dataset, QStringLiteral("L_E45G095066"), lineFields);
  const OutputClass polygons = CreateFrameClass(dataset, QStringLiteral("p_E45G095066"), polygonFields);
  const OutputClass texts = CreateAnnoClass(ws, QStringLiteral("a_E45G095066"), dataset, nullptr, 10000);

  const double x0 = 437210, y0 = 3891540, w = 5640, h = 4630, d = 80;
  const QgsPointXY inner[4] = {{x0, y0}, {x0 + 12, y0 + h}, {x0 + w - 12, y0 + h}, {x0 + w, y0}};
  const QgsPointXY outer[4] = {
      {x0 - d, y0 - d}, {x0 + 12 - d, y0 + h + d}, {x0 + w - 12 + d, y0 + h + d}, {x0 + w + d, y0 - d}};
  TInsertCursor cursor(lines);
  TAnnoBatch batch(texts);
  const TFontSpec small(QStringLiteral("宋体"), 9), large(QStringLiteral("黑体"), 18, true);
  for (int k = 0; k < 4; ++k) {
    InsertLine(lines, cursor, QgsGeometry::fromPolylineXY({inner[k], inner[(k + 1) % 4]}), TLineCode::Frame);
    InsertLine(lines, cursor, QgsGeometry::fromPolylineXY({outer[k], outer[(k + 1) % 4]}), TLineCode::OuterNeatline);
    InsertLine(lines, cursor, MakeSegmentLine(inner[k].x(), inner[k].y(), outer[k].x(), inner[k].y()),
               TLineCode::Frame);
    InsertLine(lines, cursor, MakeSegmentLine(inner[k].x(), inner[k].y(), inner[k].x(), outer[k].y()),
               TLineCode::Frame);
    InsertText(QStringLiteral("88°07′30″"), small, outer[k].x(), outer[k].y() + (k % 3 ? 30 : -30), batch,
               k % 3 ? 3 : 1, 2);
  }
  for (double x = 438000; x < x0 + w; x += 1000) {
    InsertLine(lines, cursor, MakeSegmentLine(x, y0 - d, x, y0 + h + d), TLineCode::Frame);
    InsertText(QString::number(int(x / 1000)), small, x, y0 - d - 10, batch, 1, 2);
    InsertText(QString::number(int(x / 1000)), small, x, y0 + h + d + 10, batch, 3, 2);
  }
  for (double y = 3892000; y < y0 + h; y += 1000) {
    InsertLine(lines, cursor, MakeSegmentLine(x0 - d, y, x0 + w + d, y), TLineCode::Frame);
    InsertText(QString::number(int(y / 1000)), small, x0 - d - 10, y, batch, 2, 3);
    InsertText(QString::number(int(y / 1000)), small, x0 + w + d + 10, y, batch, 2, 1);
  }
  const double tx = x0, ty = y0 + h + d + 300;
  for (int i = 0; i <= 3; ++i) {
    InsertLine(lines, cursor, MakeSegmentLine(tx + i * 130, ty, tx + i * 130, ty + 210), TLineCode::Frame);
    InsertLine(lines, cursor, MakeSegmentLine(tx, ty + i * 70, tx + 390, ty + i * 70), TLineCode::Frame);
  }
  InsertPolygon(polygons, QgsGeometry::fromRect(QgsRectangle(tx + 130, ty + 70, tx + 260, ty + 140)),
                TPolygonCode::DiagramCentre);
  for (int i = 0; i < 9; ++i)
    if (i != 4)
      InsertText(QStringLiteral("邻接图幅"), small, tx + 65 + (i % 3) * 130, ty + 35 + (i / 3) * 70, batch, 2, 2);
  for (double x = x0 + 1820; x <= x0 + 3820; x += 500)
    InsertLine(lines, cursor, MakeSegmentLine(x, y0 - 600, x, y0 - 560), TLineCode::ScaleBar);
  InsertLine(lines, cursor, MakeSegmentLine(x0 + 1820, y0 - 600, x0 + 3820, y0 - 600), TLineCode::ScaleBar);
  InsertText(QStringLiteral("示范村"), large, x0 + w / 2, y0 + h + d + 500, batch, 3, 2);
  InsertText(QStringLiteral("E45G095066"), small, x0 + w / 2, y0 + h + d + 300, batch, 3, 2);
  InsertText(QStringLiteral("1:10000"), small, x0 + w / 2, y0 - 700, batch, 1, 2);
  InsertText(QStringLiteral("1980西安坐标系\n1985国家高程基准，等高距为1米"), small, x0, y0 - d - 200, batch, 1, 1);
  InsertText(QStringLiteral("2026年12月测图"), small, x0 + w, y0 - d - 200, batch, 1, 3);
  cursor.Flush();
  batch.End();
  ws->Sync();
}

void BM_RenderSheetPages(benchmark::State& state) {
  QTemporaryDir folder;
  const QString gdb = folder.filePath(QStringLiteral("sheet.gpkg"));
  WriteSheetFrame(gdb);
  const Workspace ws = OpenWorkspace(gdb);
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    std::vector<std::unique_ptr<TPageLayout>> pages;
    std::vector<QgsLayout*> layouts;
    for (int i = 0; i < kPages; ++i) {
      pages.push_back(BuildFramePage(ws, QStringLiteral("E45G095066")));
      layouts.push_back(&pages.back()->layout());
    }
    const double built = timer.nsecsElapsed() / 1e9;
    ExportLayoutsToPdf(layouts, folder.filePath(QStringLiteral("sheets.pdf")));
    const double total = timer.nsecsElapsed() / 1e9;
    state.counters["s_per_page"] = total / kPages;
    state.counters["build_s_per_page"] = built / kPages;
    state.counters["pdf_MB"] = QFileInfo(folder.filePath(QStringLiteral("sheets.pdf"))).size() / 1e6;
  }
}
BENCHMARK(BM_RenderSheetPages)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return tessaro::bench::RunGisBenchmarks(argc, argv);
}
