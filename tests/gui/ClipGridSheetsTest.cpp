// Select-objects clip print of kilometre-grid sheets: the sheets a selection is, the grid frame of each
// selected sheet of a sheet index written by the batch tool, laid out at the sheet's scale and exported
// from the layout window; a mixed-scale selection refused; other selections at 1:10000 as before. A
// reference page of a clip-printed 1:500 sheet; TESSARO_UPDATE_REFERENCES=1 rewrites it.
#include <gtest/gtest.h>
#include <qgsfillsymbol.h>
#include <qgslayout.h>
#include <qgslayoutitemmap.h>
#include <qgssinglesymbolrenderer.h>
#include <qgsvectordataprovider.h>

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

#include "ClipFixtures.h"
#include "app/utLayoutExtent.h"
#include "common/utError.h"
#include "frames/CliFixtures.h"
#include "frames/PageTextCheck.h"
#include "frames/SheetFixtures.h"
#include "frames/utCreateTkByGridNo.h"
#include "gui/PasTkTool.h"
#include "gui/pasLayout.h"
#include "gui/pasSetSelectPrint.h"
#include "gui/pascoverset.h"
#include "gui/utClipGridSheets.h"
#include "gui/utPrintPreview.h"
#include "gui/utRadioGroup.h"
#include "support/ReferenceImage.h"
#include "support/ThrownMessage.h"

namespace tessaro {
namespace {

// Checks the clip print of selected objects at two levels. The plain tests feed boxes and selected
// shapes straight to GridSheetOfBox and ClipGridSheets. The fixture tests write sheet indexes with
// the batch tool, select features, answer the modal dialogs through handlers queued beforehand and
// then run miselectobjClick. While that call runs, the handler in onLayout reads or exports the
// open layout window; afterwards the tests compare shown, pages and the frame stored under the
// page's base name. Handlers must be in place before the click, because the click returns after
// the dialogs have closed.
constexpr int kGridEpsg = 4527;  // CGCS2000 3-degree zone 39, eastings with the zone number

// Takes a corner and a size, since the cases are about sheet sizes; TPlaneBox itself holds the two
// opposite corners.
TPlaneBox Box(double west, double south, double width, double height) {
  return {west, south, west + width, south + height};
}

TEST(ClipGridSheets, EveryScaleAndShapeIsKnownByItsSize) {
  // The ground size divided by the denominator is the paper size: 250 m at 1:500 is 50 cm, while 2
  // km at 1:5000 is a 40 cm square. Rectangles are 50 cm wide and 40 cm high, so 250 m x 200 m is
  // a sheet and 200 m x 250 m is none.
  const struct {
    const char* name;
    TPlaneBox box;
    int denominator;  // 0: no sheet
    TGridKind kind;
  } cases[] = {
      {"1:500 square, 250 m", Box(39500250, 3300250, 250, 250), 500, TGridKind::Square},
      {"1:1000 square, 500 m", Box(39500500, 3300000, 500, 500), 1000, TGridKind::Square},
      {"1:2000 square, 1 km", Box(39501000, 3300000, 1000, 1000), 2000, TGridKind::Square},
      {"1:5000 square, 2 km", Box(39502000, 3300000, 2000, 2000), 5000, TGridKind::Square},
      {"1:500 rectangle, 250 m x 200 m", Box(27750, 10400, 250, 200), 500, TGridKind::Rect40x50},
      {"1:2000 rectangle, 1 km x 800 m", Box(27000, 10400, 1000, 800), 2000, TGridKind::Rect40x50},
      {"1:5000 rectangle, 2.5 km x 2 km", Box(25000, 10000, 2500, 2000), 5000, TGridKind::Rect40x50},
      {"within a millimetre of the grid", Box(39500250.0004, 3300249.9996, 250, 250), 500, TGridKind::Square},
      {"a sheet's size off the grid", Box(39500100, 3300250, 250, 250), 0, TGridKind::Square},
      {"a size of no sheet", Box(39500000, 3300000, 300, 300), 0, TGridKind::Square},
      {"a rectangle turned the other way", Box(27750, 10400, 200, 250), 0, TGridKind::Square},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TGridSheet> sheet = GridSheetOfBox(c.box);
    // A fatal check, so the fields below are read from a sheet that is really there; a zero
    // denominator expects an empty result.
    ASSERT_EQ(sheet.has_value(), c.denominator != 0);
    if (!sheet) continue;
    EXPECT_EQ(sheet->Denominator, c.denominator);
    EXPECT_EQ(sheet->Kind, c.kind);
    // One millimetre of tolerance covers the case whose corner lies 0.4 mm off the grid:
    // 39500250.0004 against 39500250.
    EXPECT_NEAR(double(sheet->West), c.box.West, 1e-3);
    EXPECT_NEAR(double(sheet->South), c.box.South, 1e-3);
  }
}

// Feeds hand-made shapes to ClipGridSheets and tells three outcomes apart: a grid with its sheets,
// an empty result that leaves the selection to the ordinary clip print, and a refusal by
// exception.
TEST(ClipGridSheets, SelectionsOfSheetsAndWhatIsRefused) {
  // The flag says whether the feature fills its envelope, and the text is the name a refusal
  // quotes. This sheet and the next are neighbours in one row, 250 m apart.
  const TSelectedSheetShape s500{Box(39500250, 3300250, 250, 250), true, "3300.25-39500.25"};
  const TSelectedSheetShape s500b{Box(39500000, 3300250, 250, 250), true, "3300.25-39500.00"};
  const TSelectedSheetShape s2000{Box(39501000, 3300000, 1000, 1000), true, "3300.0-39501.0"};
  const TSelectedSheetShape rect500{Box(27750, 10400, 250, 200), true, "10.40-27.75"};
  // 460 m is the side of no sheet, so this box fails by its size, while notch has a sheet's box
  // and fails by its flag alone.
  const TSelectedSheetShape parcel{Box(39500020, 3300020, 460, 460), true, "parcel"};
  const TSelectedSheetShape notch{Box(39500250, 3300250, 250, 250), false, "notch"};
  const TToolSheetGrid square500{TGridKind::Square, 500};
  const TToolSheetGrid square2000{TGridKind::Square, 2000};
  const struct {
    const char* name;
    std::vector<TSelectedSheetShape> shapes;
    // Decides how strict the check is: in a sheet layer a feature off the grid is refused, in
    // another layer the same feature sends the selection back to the ordinary print.
    bool sheetLayer;
    // The grid set in the frame tool. It matters for layers that are no sheet index: their sheets
    // are framed on the grid when this one matches, as with 1:500 sheets and square500 but not
    // square2000.
    std::optional<TToolSheetGrid> tool;
    TGridNumbering numbering;
    size_t sheets;  // 0: printed as before
    // Differs from the requested numbering in one case: rectangular sheets asked for in basic
    // numbers come back with kilometre numbers.
    TGridNumbering framedNumbering;
    // Full text of the expected exception; an empty text expects none to be thrown.
    const char* refusal;
  } cases[] = {
      {"two 1:500 sheets of a sheet layer",
       {s500, s500b},
       true,
       {},
       TGridNumbering::Kilometre,
       2,
       TGridNumbering::Kilometre,
       ""},
      {"the sheet's size decides over the tool's scale",
       {s2000},
       true,
       square500,
       TGridNumbering::Basic,
       1,
       TGridNumbering::Basic,
       ""},
      {"rectangular sheets have no basic numbers",
       {rect500},
       true,
       {},
       TGridNumbering::Basic,
       1,
       TGridNumbering::Kilometre,
       ""},
      {"sheets of the tool's grid in another layer",
       {s500, s500b},
       false,
       square500,
       TGridNumbering::Kilometre,
       2,
       TGridNumbering::Kilometre,
       ""},
      {"another layer without the tool's grid",
       {s500},
       false,
       {},
       TGridNumbering::Kilometre,
       0,
       TGridNumbering::Kilometre,
       ""},
      {"another layer's sheets of another scale than the tool's",
       {s500},
       false,
       square2000,
       TGridNumbering::Kilometre,
       0,
       TGridNumbering::Kilometre,
       ""},
      {"another layer's parcel beside a sheet",
       {s500, parcel},
       false,
       square500,
       TGridNumbering::Kilometre,
       0,
       TGridNumbering::Kilometre,
       ""},
      {"mixed scales",
       {s500, s2000},
       true,
       {},
       TGridNumbering::Kilometre,
       0,
       TGridNumbering::Kilometre,
       "所选图幅不在同一个公里格网上（有1:500正方形分幅、1:2000正方形分幅的图幅），请只选同一比例尺、同一分幅的图幅"},
      {"a square and a rectangular 1:500 sheet",
       {s500, rect500},
       true,
       {},
       TGridNumbering::Kilometre,
       0,
       TGridNumbering::Kilometre,
       "所选图幅不在同一个公里格网上（有1:500正方形分幅、1:500矩形40×50分幅的图幅），请只选同一比例尺、同一分幅的图幅"},
      {"a sheet layer's feature off the grid",
       {s500, parcel},
       true,
       {},
       TGridNumbering::Kilometre,
       0,
       TGridNumbering::Kilometre,
       "所选图幅parcel不是公里格网上的正方形或矩形图幅，不能按公里格网分幅打印"},
      {"a sheet layer's feature that does not fill its envelope",
       {notch},
       true,
       {},
       TGridNumbering::Kilometre,
       0,
       TGridNumbering::Kilometre,
       "所选图幅notch不是公里格网上的正方形或矩形图幅，不能按公里格网分幅打印"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays empty when the call throws, so a refusal and an ordinary print both count 0 sheets
    // below; the refusal text is what separates them.
    std::optional<TClipGridSheets> grid;
    const QString refusal =
        test::MessageOf([&] { grid = ClipGridSheets(c.shapes, c.sheetLayer, c.tool, c.numbering); });
    EXPECT_EQ(refusal, QString::fromUtf8(c.refusal));
    ASSERT_EQ(grid ? grid->Sheets.size() : 0u, c.sheets);
    if (grid) EXPECT_EQ(grid->Numbering, c.framedNumbering);
  }
}

// Fixed marginal texts: the default ones carry today's date.
constexpr const char* kLowerLeft = "2000国家大地坐标系。\n1985国家高程基准。\n2026年5月测图。";
constexpr const char* kLowerRight = "测量员 张三\n绘图员 李四\n检查员 王五";

//! The frame tool dialog as the desktop program hands it to the clip print.
class TDialogFrameTool final : public TClipFrameTool {
 public:
  // Keeps a reference, so the dialog has to outlive this adapter and the clip print that uses it.
  explicit TDialogFrameTool(TFrmTkTool& tool) : mTool(tool) {}
  void ApplyMapCoordSys(const SpatialReference& system) override { mTool.ApplyMapCoordSys(system); }
  TFrameJob CollectFrameParameters() override { return mTool.CollectFrameParameters(); }
  std::optional<TToolSheetGrid> SheetGrid() const override { return mTool.SheetGrid(); }

 private:
  TFrmTkTool& mTool;
};

//! What a layout window of a clip print showed and wrote.
struct TGridPage {
  // The scale of the map item whose id is not kOuterMapName. Zero means no such map was found,
  // which fails the scale checks.
  double focusScale = 0;
  double outerScale = 0;
  QString pdfText;
  // Stays an invalid size when the page size could not be read, so the comparison with the layout
  // page fails instead of passing by chance.
  QSizeF pdfPageMm;
};

//! The page size of the first page of \a pdf in millimetres, from pdfinfo.
QSizeF PdfPageMm(const QString& pdf) {
  QProcess info;
  info.start(QStringLiteral("pdfinfo"), {pdf});
  // Blocks until the tool ends, so its whole output can be read in one go below.
  info.waitForFinished();
  // The tool reports points of 1/72 inch, hence the factor 25.4 / 72: a width of 1984.25 pts gives
  // 700 mm.
  const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"))
                                           .match(QString::fromUtf8(info.readAllStandardOutput()));
  // Also taken when the tool could not be started or the file is missing, since the output is then
  // without a size line.
  if (!size.hasMatch()) return {};
  return {size.captured(1).toDouble() * 25.4 / 72, size.captured(2).toDouble() * 25.4 / 72};
}

QString PdfText(const QString& pdf) {
  QProcess text;
  // The dash sends the text to standard output instead of a file beside the PDF. A failed run
  // gives an empty string, which shows up as missing labels in the test.
  text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
  text.waitForFinished();
  return QString::fromUtf8(text.readAllStandardOutput());
}

// Sheet indexes of 1:500 and 1:2,000 written by the batch tool around (39 500 km, 3300 km), on the map.
class ClipGridSheetsTest : public test::ClipMapFixture {
 protected:
  void SetUp() override {
    // The folder, project, canvas and frame tool used below belong to the base fixture, so its
    // set-up goes first.
    ClipMapFixture::SetUp();
    // 500 m x 500 m at 1:500 is two by two sheets of 250 m, the four features that the mixed-scale
    // test counts on.
    sheets500 = AddSheetIndex("sheets500", "500", {"39500000", "3300000", "39500500", "3300500"});
    // 2 km x 1 km at 1:2000 is two sheets of 1 km side by side.
    sheets2000 = AddSheetIndex("sheets2000", "2000", {"39500000", "3300000", "39502000", "3301000"});
    // A fatal failure in SetUp keeps the test body from running with a null layer.
    ASSERT_TRUE(sheets500 && sheets2000);
    // The map has to be in the plane system of the sheets, as their corners are compared in its
    // metres.
    canvas->setDestinationCrs(QgsCoordinateReferenceSystem::fromEpsgId(kGridEpsg));
    canvas->setLayers({sheets500, sheets2000});
    frameTool.values.SetValue("molb", QString::fromUtf8(kLowerLeft));
    frameTool.values.SetValue("morb", QString::fromUtf8(kLowerRight));
  }

  //! The sheets of \a scale meeting \a extent (followed by any other options of sheet index) as the layer
  //! \a name of the project.
  QgsVectorLayer* AddSheetIndex(const QString& name, const QString& scale, const QStringList& extent) {
    const QString path = folder.file(name + ".shp");
    QString errors;
    // The extent list is spliced in before --epsg, which lets a caller append further options to
    // it, as the basic numbering test does.
    const int status = test::RunCli(QStringList{"sheet", "index", "--grid", "square", "--scale", scale, "--extent"} +
                                        extent + QStringList{"--epsg", QString::number(kGridEpsg), "--out", path, "-q"},
                                    errors);
    // Not a fatal check, because those need a function returning void; a failed run ends in the
    // null return below.
    EXPECT_EQ(status, 0) << errors.toStdString();
    auto* layer = new QgsVectorLayer(path, name, "ogr");
    if (!layer->isValid()) {
      // The project has not taken the layer over yet, so it is freed here; after addMapLayer the
      // project owns it.
      delete layer;
      return nullptr;
    }
    // Fixed colours, because QGIS gives a new layer a random one and the page could then not be
    // compared with a stored image.
    layer->setRenderer(new QgsSingleSymbolRenderer(
        QgsFillSymbol::createSimple({{"color", "230,240,250"}, {"outline_color", "70,110,170"}})));
    project->addMapLayer(layer);
    return layer;
  }

  //! Answers the select-print dialog with \a layer, rectangle printing and no buffer.
  static void AnswerSelectPrint(const QString& layer) {
    // Queued for the dialog that opens later, after this function has returned, so the layer name
    // is captured by value.
    test::WhenModal<TFrmSelectPrint>([layer](TFrmSelectPrint* dialog) {
      dialog->cbLayer->setCurrentText(layer);
      dialog->Button1->click();
    });
  }

  //! Answers the export dialog with \a fileName (its extension chooses the format).
  static void AnswerExportDialog(const QString& fileName) {
    test::WhenModal<QFileDialog>([=](QFileDialog* dialog) {
      // The object name of the name field in Qt's own file dialog; a native dialog has no such
      // child.
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(fileName);
      // QFileDialog declares accept() protected, while it is public in QDialog. The call is
      // virtual, so the file dialog's own version still runs.
      static_cast<QDialog*>(dialog)->accept();
    });
  }

  //! Notes the maps' scales of each layout window and exports its page to \a pdf through "输出图片"
  //! (and to \a png when given).
  void ExportPages(const QString& pdf, const QString& png = QString()) {
    // Captures by value, because the handler runs during a later miselectobjClick, when the
    // arguments are gone. It stays set for the following pages until it is replaced.
    onLayout = [=](QWidget* window) {
      auto* layoutWindow = static_cast<TFrmLayout*>(window);
      // An empty callback, so that a written file is not opened while the test runs.
      layoutWindow->openWrittenFile = [](const QString&) {};
      TGridPage page;
      QList<QgsLayoutItemMap*> maps;
      layoutWindow->page()->layout().layoutItems(maps);
      // The conditional picks the field to assign: the map with the outer id fills outerScale, any
      // other one fills focusScale.
      for (QgsLayoutItemMap* map : maps)
        (map->id() == kOuterMapName ? page.outerScale : page.focusScale) = map->scale();
      for (const QString& file : {pdf, png}) {
        if (file.isEmpty()) continue;
        // The answer has to be queued before the trigger, since the export dialog is modal and
        // holds the call until it is closed.
        AnswerExportDialog(file);
        layoutWindow->N4->trigger();
      }
      // Read after the loop, when the PDF has been written.
      page.pdfPageMm = PdfPageMm(pdf);
      page.pdfText = PdfText(pdf);
      pages.push_back(page);
    };
  }

  // Both layers belong to the project; these pointers just refer to them.
  QgsVectorLayer* sheets500 = nullptr;
  QgsVectorLayer* sheets2000 = nullptr;
  // One entry is added for each window handled by ExportPages, so a test with several cases clears
  // it together with shown.
  std::vector<TGridPage> pages;
};

TEST_F(ClipGridSheetsTest, SelectedSheetIsFramedOnItsGridAndLaidOutAtItsScale) {
  const struct {
    const char* layer;
    const char* number;
    int denominator;
    QStringList cornerLabels;  // northing and easting of two opposite corners
    // The base name of the page is the sheet number with its dots and dash turned into
    // underscores.
    const char* base;
    const char* reference;  // empty: no reference page
  } cases[] = {
      {"sheets500",
       "3300.25-39500.25",
       500,
       {"3300.25", "39500.25", "3300.50", "39500.50"},
       "3300_25_39500_25",
       "clip_grid_500"},
      {"sheets2000", "3300.0-39501.0", 2000, {"3300.0", "39501.0", "3301.0", "39502.0"}, "3300_0_39501_0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    // Both lists grow with each page, so they are emptied for the counts and the index 0 below to
    // mean this case.
    shown.clear();
    pages.clear();
    auto* layer = qobject_cast<QgsVectorLayer*>(project->mapLayersByName(c.layer).value(0));
    ASSERT_NE(layer, nullptr);
    // KMNO is the field of the sheet index that holds the kilometre number; exactly one feature
    // must match.
    layer->selectByExpression(QStringLiteral("KMNO = '%1'").arg(c.number));
    ASSERT_EQ(layer->selectedFeatureCount(), 1);
    const QString pdf = folder.file(QStringLiteral("%1.pdf").arg(c.base));
    // Tests the first character: without a reference image the PNG name stays empty and
    // ExportPages skips that export.
    const QString png = *c.reference ? folder.file(QStringLiteral("%1.png").arg(c.reference)) : QString();
    ExportPages(pdf, png);
    AnswerSelectPrint(c.layer);
    // Runs the dialog, the framing and the layout window before it returns, so shown and pages are
    // complete on the next lines.
    clip->miselectobjClick();
    layer->removeSelection();
    ASSERT_EQ(shown.size(), 1u) << ui.messages.join('\n').toStdString();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
    EXPECT_EQ(shown[0].baseName, c.base);

    // Both maps at the sheet's scale, the inner one showing exactly the sheet: 50 × 50 cm of paper.
    EXPECT_NEAR(pages[0].focusScale, c.denominator, c.denominator * 1e-6);
    EXPECT_NEAR(pages[0].outerScale, c.denominator, c.denominator * 1e-6);
    TGridSheet expected;
    // The expected corners come from the number itself, independently of the feature's geometry:
    // 3300.25-39500.25 gives south 3300250 and west 39500250.
    ASSERT_TRUE(ReadKilometreNumber(c.number, c.denominator, TGridKind::Square, expected));
    const QgsRectangle& e = shown[0].mapExtent;
    EXPECT_NEAR(e.xMinimum(), double(expected.West), 1e-6);
    EXPECT_NEAR(e.yMinimum(), double(expected.South), 1e-6);
    EXPECT_NEAR(e.xMaximum(), double(expected.East()), 1e-6);
    EXPECT_NEAR(e.yMaximum(), double(expected.North()), 1e-6);
    const QRectF& area = shown[0].mapArea;
    // 250 m at 1:500 and 1000 m at 1:2000 are both 500 mm of paper, so one figure serves both
    // cases.
    EXPECT_NEAR(area.width(), 500, 1e-6);
    EXPECT_NEAR(area.height(), 500, 1e-6);
    // Margins of paper millimetres, grown for the frame's titles, diagram and marginal texts.
    EXPECT_GE(area.left(), 30 - 1e-9);
    EXPECT_GE(area.top(), 60 - 1e-9);
    EXPECT_GE(shown[0].page.width() - area.right(), 30 - 1e-9);
    EXPECT_GE(shown[0].page.height() - area.bottom(), 60 - 1e-9);
    // The smallest page is 500 + 2 × 30 = 560 mm wide and 500 + 2 × 60 = 620 mm high; the limits
    // keep its growth for the texts within bounds.
    EXPECT_LT(shown[0].page.width(), 700);
    EXPECT_LT(shown[0].page.height(), 800);
    // The PDF's page is the layout's.
    EXPECT_NEAR(pages[0].pdfPageMm.width(), shown[0].page.width(), 0.5);
    EXPECT_NEAR(pages[0].pdfPageMm.height(), shown[0].page.height(), 0.5);
    for (const QString& label : c.cornerLabels)
      EXPECT_TRUE(pages[0].pdfText.contains(label)) << label.toStdString() << " not on the page";

    // The frame: the grid generator's, at the sheet's scale, with the number above and texts clear.
    const test::TStoredSheet sheet = test::ReadStoredSheet(TClipPrint::ScratchPath(), shown[0].baseName);
    EXPECT_NE(sheet.Find(c.number), nullptr);
    EXPECT_NE(sheet.Find(QStringLiteral("比例尺1:%1").arg(c.denominator)), nullptr);
    // Counts the texts made for another scale; a single one would be drawn in the wrong size on
    // this page.
    EXPECT_EQ(sheet.Count([&](const test::TStoredText& t) { return t.referenceScale != c.denominator; }), 0);
    const QStringList faults = test::PageTextFaults(TClipPrint::ScratchPath(), shown[0].baseName);
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
    if (*c.reference)
      test::ExpectLikeReferenceImage(test::TestDataFolder() + QStringLiteral("/gui/%1.png").arg(c.reference), png, 48,
                                     200);
  }
}

TEST_F(ClipGridSheetsTest, SelectionOfSheetsOfTwoScalesIsRefusedAndFramesNothing) {
  // One 1:2,000 sheet added to the 1:500 index.
  QgsFeatureList large{sheets2000->getFeature(0)};
  // Written through the provider, past the layer's edit buffer, so the layer is reloaded before
  // its features are selected.
  ASSERT_TRUE(sheets500->dataProvider()->addFeatures(large));
  sheets500->reload();
  sheets500->selectAll();
  // The four 1:500 sheets and the one that was added.
  ASSERT_EQ(sheets500->selectedFeatureCount(), 5);
  AnswerSelectPrint("sheets500");
  // The refusal comes after the dialog is answered and reaches the caller as an exception, not as
  // an entry in ui.messages.
  EXPECT_EQ(
      test::MessageOf([&] { clip->miselectobjClick(); }),
      "所选图幅不在同一个公里格网上（有1:500正方形分幅、1:2000正方形分幅的图幅），请只选同一比例尺、同一分幅的图幅");
  EXPECT_TRUE(shown.empty());
  // Together with the empty list this shows that the refusal comes before a frame is given a name.
  EXPECT_TRUE(clip->lastBaseName().isEmpty());
}

TEST_F(ClipGridSheetsTest, SeveralSheetsGiveOnePageEach) {
  // Two sheets touching at a corner. They share one grid, so they are accepted together and still
  // get a page apiece.
  sheets500->selectByExpression("KMNO IN ('3300.00-39500.00', '3300.25-39500.25')");
  ASSERT_EQ(sheets500->selectedFeatureCount(), 2);
  AnswerSelectPrint("sheets500");
  clip->miselectobjClick();
  ASSERT_EQ(shown.size(), 2u) << ui.messages.join('\n').toStdString();
  QStringList bases;
  for (const test::TShownLayout& page : shown) {
    bases << page.baseName;
    EXPECT_NEAR(page.mapArea.width(), 500, 1e-6);
  }
  // Sorted, so that the test does not depend on the order in which the pages are made.
  bases.sort();
  EXPECT_EQ(bases, (QStringList{"3300_00_39500_00", "3300_25_39500_25"}));
}

TEST_F(ClipGridSheetsTest, SheetsNamedByBasicNumbersHaveNeighboursNamedSo) {
  QgsVectorLayer* basic =
      AddSheetIndex("basic500", "500", {"39500000", "3300000", "39500500", "3300500", "--numbering", "basic"});
  ASSERT_NE(basic, nullptr);
  // The field keeps kilometre numbers in an index with basic numbering too, so the sheet is
  // selected in the same way.
  basic->selectByExpression("KMNO = '3300.25-39500.25'");
  AnswerSelectPrint("basic500");
  clip->miselectobjClick();
  ASSERT_EQ(shown.size(), 1u) << ui.messages.join('\n').toStdString();
  const test::TStoredSheet sheet = test::ReadStoredSheet(TClipPrint::ScratchPath(), shown[0].baseName);
  // The test sets no numbering on the frame tool; the basic number comes with the layer.
  EXPECT_NE(sheet.Find("3300-39500-III-III-II"), nullptr) << "the number above the frame";
  TGridSheet centre;
  ASSERT_TRUE(ReadKilometreNumber("3300.25-39500.25", 500, TGridKind::Square, centre));
  QString north;
  // The expected name is worked out for the sheet one row to the north, then broken into lines by
  // the function below as in the diagram.
  ASSERT_TRUE(BasicNumber(NeighbourSheet(centre, 1, 0), north));
  // The diagram cell breaks a long number; each of its lines is on the page.
  for (const TSheetText& line : GridCellNameTexts(north, {0, 0, 10, 10}))
    EXPECT_NE(sheet.Find(line.text), nullptr) << line.text.toStdString();
  // The sheet to the north starts at 3300.25 + 0.25 = 3300.50 km, so a kilometre name in its cell
  // would have this first line.
  EXPECT_EQ(sheet.Find("3300.50-"), nullptr) << "a kilometre number in the diagram";
}

TEST_F(ClipGridSheetsTest, PrintPreviewOfASheetHasTheSheetsPaper) {
  TPrintPreviewScope preview(QFileInfo(QStringLiteral(TESSARO_PREVIEW_LIBRARY)).absolutePath(), folder.file("Logs"));
  // Filled from inside the two handlers by reference, so they are declared out here and read after
  // the click.
  QSizeF layoutPage, printerPage;
  onLayout = [&](QWidget* window) {
    auto* layoutWindow = static_cast<TFrmLayout*>(window);
    layoutPage = PageSize(layoutWindow->page()->layout());
    // Queued before the preview button is clicked, because the preview dialog is modal as well.
    test::WhenModal<QPrintPreviewDialog>([&](QPrintPreviewDialog* dialog) {
      // The full sheet of paper including margins, which is what the layout page is compared with.
      printerPage = dialog->printer()->pageLayout().fullRect(QPageLayout::Millimeter).size();
      // Closes the preview without printing and lets the click return.
      dialog->reject();
    });
    layoutWindow->btnpreview->click();
  };
  sheets2000->selectByExpression("KMNO = '3300.0-39500.0'");
  AnswerSelectPrint("sheets2000");
  clip->miselectobjClick();
  ASSERT_EQ(shown.size(), 1u) << ui.messages.join('\n').toStdString();
  // 1000 m at 1:2000 is 500 mm, and 30 mm on either side make 560 mm.
  EXPECT_GE(layoutPage.width(), 560);
  EXPECT_NEAR(printerPage.width(), layoutPage.width(), 0.5);
  EXPECT_NEAR(printerPage.height(), layoutPage.height(), 0.5);
  EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
}

TEST_F(ClipGridSheetsTest, FrameToolsGridFramesSheetsOfAnyLayerAndLeavesOtherSelectionsAtOneToTenThousand) {
  // The frame tool itself: a sheet number of the plane grid typed in its 标准图幅号 mode at 1:500.
  TFrmset frameParameters;
  TFrmTkTool dialog(&frameParameters, nullptr, folder.file("none.set"));
  dialog.rgtype->setItemIndex(0);
  dialog.edtMapNO->setText("3300.25-39500.25");
  dialog.edtMapscale1->setText("500");
  dialog.rgSheetGrid->setItemIndex(1);
  // Adapter and clip print refer to what is declared above them; this order destroys them before
  // the dialog.
  TDialogFrameTool tool(dialog);
  TClipPrint dialogClip(canvas.get(), project.get(), tool);
  // This clip print is separate from the fixture's, so its windows have to be watched too for
  // shown to be filled.
  WatchLayouts(dialogClip);

  // A plain polygon file holding that sheet and a parcel, without the sheet index's fields.
  const QString plain = test::WritePolygonFile(
      folder.file("plain.shp"),
      {{{39500250, 3300250, 39500250, 3300500, 39500500, 3300500, 39500500, 3300250, 39500250, 3300250}},
       {{39500020, 3300020, 39500020, 3300180, 39500200, 3300180, 39500200, 3300020, 39500020, 3300020}}},
      kGridEpsg);
  // The sheet is feature 0 and the parcel feature 1, the ids used in the cases below.
  auto* polygons = new QgsVectorLayer(plain, "plain", "ogr");
  ASSERT_TRUE(polygons->isValid());
  project->addMapLayer(polygons);

  const struct {
    const char* name;
    int grid;  // rgSheetGrid
    QgsFeatureId feature;
    double scale;
    // Ground width over scale: 250 m at 1:500 is 500 mm, 250 m at 1:10000 is 25 mm, and the
    // parcel's 180 m are 18 mm.
    double mapWidthMm;
  } cases[] = {
      {"the sheet, 正方形 at 1:500", 1, 0, 500, 500},
      {"the sheet, 梯形分幅", 0, 0, 10000, 25},
      {"the parcel, 正方形 at 1:500", 1, 1, 10000, 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    pages.clear();
    // The address difference is the index of the case, which gives each case its own PDF.
    ExportPages(folder.file(QStringLiteral("plain%1.pdf").arg(&c - cases)));
    dialog.rgSheetGrid->setItemIndex(c.grid);
    // Replaces the selection of the case before, so one feature is selected at a time.
    polygons->selectByIds({c.feature});
    AnswerSelectPrint("plain");
    dialogClip.miselectobjClick();
    ASSERT_EQ(shown.size(), 1u) << ui.messages.join('\n').toStdString();
    EXPECT_NEAR(pages[0].focusScale, c.scale, c.scale * 1e-6);
    EXPECT_NEAR(pages[0].outerScale, c.scale, c.scale * 1e-6);
    EXPECT_NEAR(shown[0].mapArea.width(), c.mapWidthMm, 1e-6);
    // Both directions are checked: pages at 1:10000 get the cuttemp name, the sheet framed on the
    // grid does not.
    EXPECT_EQ(shown[0].baseName.startsWith("cuttemp"), c.scale == 10000) << shown[0].baseName.toStdString();
    if (c.scale == 10000) {
      const test::TStoredSheet sheet = test::ReadStoredSheet(TClipPrint::ScratchPath(), shown[0].baseName);
      EXPECT_NE(sheet.Find("比例尺1:10000"), nullptr);
    }
  }
  EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
}

}  // namespace
}  // namespace tessaro
