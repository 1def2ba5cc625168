// Writing many sheets into one output: cost per sheet by thousand, the close, and a baseline of the
// same features written through bare GDAL calls into classes created once.
//   bench_geodatabase [--sheets=N] [benchmark options]
#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>

#include "BenchSupport.h"
#include "gis/utGeodatabase.h"

using namespace tessaro;

namespace {

// Set by main before the benchmarks run. BM_Output writes this many sheets; the bare GDAL
// benchmarks stop at 1,000.
int gSheets = 5000;
// One sheet holds 455 features. kBlock and kHundred are the numbers of sheets over which times are
// averaged.
constexpr int kLines = 300, kTexts = 150, kPolygons = 5, kBlock = 1000, kHundred = 100;

SpatialReference SheetReference() {
  // The domain, given as x range and then y range, has to enclose what LineOf, PolygonOf and the
  // text positions produce; their x runs from 39460000 to 39461043. Keep it in step if those
  // change.
  auto sr = MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(2383));
  sr->SetDomain(39450000, 39480000, 3450000, 3470000);
  return sr;
}

QgsGeometry LineOf(int i) {
  const double x = 39460000 + i % 30 * 10.0, y = 3455000 + i / 30 * 10.0;
  return QgsGeometry::fromPolylineXY({QgsPointXY(x, y), QgsPointXY(x + 500, y + 3)});
}

// Squares of 90 m at a pitch of 100 m, so neighbours keep a 10 m gap.
QgsGeometry PolygonOf(int i) {
  return QgsGeometry::fromRect(QgsRectangle(39460000 + i * 100, 3455000, 39460090 + i * 100, 3455090));
}

// Creates a new dataset and three classes for each sheet and fills them with the same features
// each time. Only the names differ, so a rising time per sheet comes from the growing output and
// not from the data.
void WriteSheet(const Workspace& ws, int sheet, const SpatialReference& sr) {
  const QString base = QStringLiteral("J50E%1").arg(sheet, 6, 10, QLatin1Char('0'));
  FeatureDataset dataset = CreateFeatureDataset(ws, "y" + base, sr);
  TFrameFields lineFields, polygonFields;
  FillFrameFields(lineFields, TFrameGeometryType::Polyline);
  FillFrameFields(polygonFields, TFrameGeometryType::Polygon);
  OutputClass lines = CreateFrameClass(dataset, "L_" + base, lineFields);
  OutputClass polygons = CreateFrameClass(dataset, "p_" + base, polygonFields);
  OutputClass texts = CreateAnnoClass(ws, "a_" + base, dataset, nullptr, 50000);
  TInsertCursor cursor(lines);
  TAnnoBatch batch(texts);
  const TFontSpec font("宋体", 10);
  for (int i = 0; i < kLines; ++i) InsertLine(lines, cursor, LineOf(i), TLineCode(i % 4));
  for (int i = 0; i < kPolygons; ++i) InsertPolygon(polygons, PolygonOf(i), TPolygonCode::OuterBand);
  // Both alignments are cast from the same value, which cycles through 1, 2 and 3: text 4 gets 2
  // for each.
  for (int i = 0; i < kTexts; ++i)
    InsertText(QStringLiteral("%1°30′").arg(i), font, 39460000 + i * 7.0, 3455000 + i * 3.0, batch,
               TVerticalAlignment(i % 3 + 1), THorizontalAlignment(i % 3 + 1));
  // Texts and lines are finished before EndDataset, so the sheet is complete when its dataset is
  // ended.
  batch.End();
  cursor.Flush();
  ws->EndDataset();
}

void BM_Output(benchmark::State& state, const char* extension) {
  for (auto _ : state) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("frames") + extension);
    const SpatialReference sr = SheetReference();
    std::vector<double> blockMs;
    QElapsedTimer all, block, hundred;
    // This clock starts before the workspace is created, the other two after it. Creating the file
    // therefore counts in total_s but not in the times per sheet.
    all.start();
    Workspace ws = CreateWorkspace(path);
    block.start();
    hundred.start();
    for (int sheet = 0; sheet < gSheets; ++sheet) {
      WriteSheet(ws, sheet, sr);
      // The last block may be short. With 2,500 sheets the third one ends at sheet index 2499, and
      // inBlock = 499 + 1 = 500 keeps its average right.
      if ((sheet + 1) % kBlock == 0 || sheet + 1 == gSheets) {
        const int inBlock = (sheet % kBlock) + 1;
        blockMs.push_back(block.nsecsElapsed() / 1e6 / inBlock);
        block.restart();
      }
      // The hundred sheets ending at the 100th and at every thousandth: flat means these agree.
      if ((sheet + 1) % kHundred == 0) {
        if (sheet + 1 == kHundred || (sheet + 1) % kBlock == 0)
          state.counters["ms_per_sheet_hundred_to_" + std::to_string(sheet + 1)] =
              hundred.nsecsElapsed() / 1e6 / kHundred;
        // Restarted after each hundred, reported or not, so the figure for 1,000 covers sheets 901
        // to 1,000 only.
        hundred.restart();
      }
    }
    QElapsedTimer close;
    close.start();
    // WriteSheet keeps its handles in locals, so none of them outlives the loop, and releasing
    // this one is what close_s times. It also has to happen before the temporary folder is
    // removed.
    ws.reset();
    state.counters["close_s"] = close.nsecsElapsed() / 1e9;
    state.counters["total_s"] = all.nsecsElapsed() / 1e9;
    // A short last block is labelled like a full one: 500 sheets after the first 2,000 appear as
    // 3k.
    for (size_t i = 0; i < blockMs.size(); ++i)
      state.counters["ms_per_sheet_" + std::to_string((i + 1) * kBlock / 1000) + "k"] = blockMs[i];
  }
}

//! The fields of the texts, as bare GDAL calls create them.
void AddTextFields(OGRLayer& texts) {
  // CreateField copies the definition, so a local that dies with each pass is enough.
  for (const char* name : {"TextString", "FontName", "Color"}) {
    OGRFieldDefn f(name, OFTString);
    texts.CreateField(&f);
  }
  for (const char* name : {"FontSize", "Angle", "ReferenceScale"}) {
    OGRFieldDefn f(name, OFTReal);
    texts.CreateField(&f);
  }
  for (const char* name : {"Bold", "Italic", "Underline", "HorizontalAlignment", "VerticalAlignment"}) {
    OGRFieldDefn f(name, OFTInteger);
    texts.CreateField(&f);
  }
}

// Takes the geometry by value because convertToMultiType changes it. The conversion matches the
// layers, which are declared as multi line strings and multi polygons, and WKB carries the shape
// from QGIS to GDAL.
void WriteBareFeature(OGRLayer& layer, QgsGeometry geometry, int code) {
  OGRFeature f(layer.GetLayerDefn());
  geometry.convertToMultiType();
  const QByteArray wkb = geometry.asWkb();
  OGRGeometry* ogrGeometry = nullptr;
  OGRGeometryFactory::createFromWkb(wkb.constData(), nullptr, &ogrGeometry, wkb.size());
  // The feature takes ownership of the geometry here and frees it, so it must not be deleted
  // separately.
  f.SetGeometryDirectly(ogrGeometry);
  f.SetField("ID", code);
  layer.CreateFeature(&f);
}

//! The features of one sheet, as WriteSheet writes them, through bare GDAL calls.
void WriteBareSheet(OGRLayer& lines, OGRLayer& polygons, OGRLayer& texts) {
  for (int i = 0; i < kLines; ++i) WriteBareFeature(lines, LineOf(i), i % 4);
  for (int i = 0; i < kPolygons; ++i) WriteBareFeature(polygons, PolygonOf(i), 10);
  // Each text becomes a point at the position WriteSheet uses, with its font and placement in
  // plain columns. Bold, Italic and Underline are left unset.
  for (int i = 0; i < kTexts; ++i) {
    OGRFeature f(texts.GetLayerDefn());
    f.SetGeometryDirectly(new OGRPoint(39460000 + i * 7.0, 3455000 + i * 3.0));
    f.SetField("TextString", QStringLiteral("%1°30′").arg(i).toUtf8().constData());
    f.SetField("FontName", "宋体");
    f.SetField("Color", "#000000");
    f.SetField("FontSize", 10.0);
    f.SetField("Angle", 0.0);
    f.SetField("ReferenceScale", 50000.0);
    f.SetField("HorizontalAlignment", i % 3);
    f.SetField("VerticalAlignment", i % 3);
    texts.CreateFeature(&f);
  }
}

//! The same features per sheet through bare GDAL calls, into three layers created once.
void BM_BareGdalFeatures(benchmark::State& state, const char* driverName, const char* extension) {
  for (auto _ : state) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bare") + extension);
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
    GDALDataset* ds = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRSpatialReference srs;
    srs.importFromEPSG(2383);
    OGRLayer* lines = ds->CreateLayer("lines", &srs, wkbMultiLineString, nullptr);
    OGRLayer* polygons = ds->CreateLayer("polygons", &srs, wkbMultiPolygon, nullptr);
    OGRLayer* texts = ds->CreateLayer("texts", &srs, wkbPoint, nullptr);
    OGRFieldDefn id("ID", OFTInteger);
    lines->CreateField(&id);
    polygons->CreateField(&id);
    AddTextFields(*texts);
    // SQLite, which lies under a GeoPackage, commits each insert on its own outside a transaction.
    // One transaction per sheet spreads that cost over 455 features.
    const bool transactions = std::strcmp(driverName, "GPKG") == 0;
    QElapsedTimer timer;
    // Starts once the layers and fields exist, so ms_per_sheet here holds feature writing alone,
    // without creating classes.
    timer.start();
    const int sheets = std::min(gSheets, 1000);
    for (int sheet = 0; sheet < sheets; ++sheet) {
      if (transactions) ds->StartTransaction();
      WriteBareSheet(*lines, *polygons, *texts);
      if (transactions) ds->CommitTransaction();
    }
    state.counters["ms_per_sheet"] = timer.nsecsElapsed() / 1e6 / sheets;
    QElapsedTimer close;
    close.start();
    // Closing writes out what is pending and frees the dataset with its layers, so ds and the
    // three layer pointers are dead from here on.
    GDALClose(ds);
    state.counters["close_s"] = close.nsecsElapsed() / 1e9;
  }
}

//! What the file geodatabase writer does per sheet, through bare GDAL calls: a feature dataset with
//! its line, polygon and annotation classes created for every sheet, the same features, one close.
//! Args: sync 1 to write each sheet's classes to disk when the sheet ends (SyncToDisk), as the writer
//! does; datasets 1 to put every class into one feature dataset for the run instead of one per sheet
//! (GDAL looks a feature dataset up by reading the catalogue's rows from the start).
void BM_BareGdalClassesPerSheet(benchmark::State& state) {
  const bool syncEachSheet = state.range(0) != 0;
  const bool oneDataset = state.range(1) != 0;
  for (auto _ : state) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bare.gdb"));
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("OpenFileGDB");
    GDALDataset* ds = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRSpatialReference srs;
    srs.importFromEPSG(2383);
    // The geometries carry easting first. This makes GDAL use that order instead of the axis order
    // in the EPSG definition.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const int sheets = std::min(gSheets, 1000);
    QElapsedTimer timer, hundred;
    timer.start();
    hundred.start();
    for (int sheet = 0; sheet < sheets; ++sheet) {
      const std::string base = QStringLiteral("J50E%1").arg(sheet, 6, 10, QLatin1Char('0')).toStdString();
      CPLStringList options;
      // The temporary string lives until the end of the statement, and SetNameValue copies the
      // text, so the pointer from c_str is valid long enough.
      options.SetNameValue("FEATURE_DATASET", oneDataset ? "frames" : ("y" + base).c_str());
      options.SetNameValue("GEOMETRY_NAME", "Shape");
      options.SetNameValue("FID", "OBJECTID");
      OGRLayer* lines = ds->CreateLayer(("L_" + base).c_str(), &srs, wkbMultiLineString, options.List());
      OGRLayer* polygons = ds->CreateLayer(("p_" + base).c_str(), &srs, wkbMultiPolygon, options.List());
      OGRLayer* texts = ds->CreateLayer(("a_" + base).c_str(), &srs, wkbPoint, options.List());
      OGRFieldDefn id("ID", OFTInteger);
      lines->CreateField(&id);
      polygons->CreateField(&id);
      AddTextFields(*texts);
      WriteBareSheet(*lines, *polygons, *texts);
      if (syncEachSheet)
        for (OGRLayer* layer : {lines, polygons, texts}) layer->SyncToDisk();
      // Reports the first hundred, and the last one only if the run ends on a full hundred: 1,000
      // sheets give figures at 100 and 1,000, 250 sheets only at 100.
      if ((sheet + 1) % kHundred == 0 && (sheet + 1 == kHundred || sheet + 1 == sheets))
        state.counters["ms_per_sheet_hundred_to_" + std::to_string(sheet + 1)] =
            hundred.nsecsElapsed() / 1e6 / kHundred;
      if ((sheet + 1) % kHundred == 0) hundred.restart();
    }
    state.counters["ms_per_sheet"] = timer.nsecsElapsed() / 1e6 / sheets;
    QElapsedTimer close;
    close.start();
    GDALClose(ds);
    state.counters["close_s"] = close.nsecsElapsed() / 1e9;
    // The timer was never restarted, so the total includes the close, but not the creation of the
    // file as in BM_Output.
    state.counters["total_s"] = timer.nsecsElapsed() / 1e9;
  }
}

}  // namespace

// The first two cases differ only in the sync and the last two only in the dataset, so each pair
// isolates one cost.
BENCHMARK(BM_BareGdalClassesPerSheet)
    ->ArgNames({"sync", "datasets"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
// Counters are assigned, not summed, so with more than one iteration only the last pass would
// show.
BENCHMARK_CAPTURE(BM_BareGdalFeatures, FileGDB, "OpenFileGDB", ".gdb")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_BareGdalFeatures, GeoPackage, "GPKG", ".gpkg")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Output, FileGDB, ".gdb")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Output, GeoPackage, ".gpkg")->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--sheets=", 9) == 0) {
      // The 9 skips the length of "--sheets=". Text that is no number gives 0 from atoi, which max
      // raises to 1, so the divisions by the sheet count stay defined.
      gSheets = std::max(1, std::atoi(argv[i] + 9));
      // Takes the option out of argv by moving the later ones down, so that Google Benchmark and
      // the GIS runtime don't see it. Only the first --sheets is handled.
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  }
  return bench::RunGisBenchmarks(argc, argv);
}
