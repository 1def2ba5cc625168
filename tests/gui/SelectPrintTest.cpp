// The select-objects clip print: the select-print dialog, the union of a layer's selection with its
// buffer, the layer found by name, and rectangle or standard-sheet frames.
#include <gtest/gtest.h>
#include <qgscoordinatetransform.h>
#include <qgslayertree.h>
#include <qgslayertreelayer.h>

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "ClipFixtures.h"
#include "common/utError.h"
#include "frames/SheetFixtures.h"
#include "geodesy/utSheetIndex.h"
#include "gui/pasSetSelectPrint.h"
#include "gui/utRadioGroup.h"
#include "support/ThrownMessage.h"

namespace tessaro {
namespace {

using test::kX0;
using test::kY0;

class SelectPrintTest : public test::ClipMapFixture {
 protected:
  //! Answers the select-print dialog with \a layerText, \a printMode and \a buffer, noting what it offered.
  void Answer(const QString& layerText, int printMode, const QString& buffer, bool ok = true) {
    test::WhenModal<TFrmSelectPrint>([=](TFrmSelectPrint* dialog) {
      offered.clear();
      for (int i = 0; i < dialog->cbLayer->count(); ++i) offered << dialog->cbLayer->itemText(i);
      offeredText = dialog->cbLayer->currentText();
      if (!layerText.isNull()) dialog->cbLayer->setEditText(layerText);
      dialog->RadioGroup1->setItemIndex(printMode);
      dialog->edtnumbuffer->setText(buffer);
      (ok ? dialog->Button1 : dialog->Button2)->click();
    });
  }
  //! Selects the parcel of feature id \a fid (the first parcel, 460 m × 460 m at kX0 + 20, kY0 + 20).
  void SelectFirstParcel() { parcels->selectByIds({0}); }

  QStringList offered;
  QString offeredText;
};

TEST_F(SelectPrintTest, DialogHasItsControlsAndFiltersTheBufferKeys) {
  TFrmSelectPrint dialog;
  EXPECT_EQ(dialog.windowTitle(), "设置选择打印参数");
  EXPECT_TRUE(dialog.cbLayer->isEditable());
  EXPECT_EQ(dialog.RadioGroup1->items(), (QStringList{"矩形", "梯形分幅"}));
  EXPECT_EQ(dialog.RadioGroup1->itemIndex(), 0);
  EXPECT_EQ(dialog.edtnumbuffer->text(), "0");
  EXPECT_EQ(dialog.Button3->text(), "打印参数");
  EXPECT_FALSE(dialog.Button3->isEnabled());  // no frame-parameters window given
  dialog.edtnumbuffer->clear();
  for (const QString& key : {"1", "x", ".", "5", "."}) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
    QApplication::sendEvent(dialog.edtnumbuffer, &press);
  }
  EXPECT_EQ(dialog.edtnumbuffer->text(), "1.5");
  EXPECT_DOUBLE_EQ(dialog.BufferDistance(), 1.5);
  dialog.edtnumbuffer->setText("-");
  EXPECT_EQ(dialog.BufferDistance(), 0);

  // "打印参数" shows the frame-parameters window and does not wait for it.
  QWidget frameParameters;
  TFrmSelectPrint withParameters(&frameParameters);
  withParameters.Button3->click();
  EXPECT_TRUE(frameParameters.isVisible());
}

TEST_F(SelectPrintTest, NothingSelectedStopsWithItsMessage) {
  EXPECT_EQ(test::MessageOf([&] { clip->miselectobjClick(); }), "没有选择对象");
  // From the menu the message is shown in the error box.
  clip->miselectobj->trigger();
  EXPECT_EQ(ui.messages, QStringList{"没有选择对象"});
}

TEST_F(SelectPrintTest, BuffersAboveOneHundredthWidenTheSelection) {
  const struct {
    const char* buffer;
    double grow;
  } cases[] = {{"0", 0}, {"0.01", 0}, {"-0.01", 0}, {"0.02", 0.02}, {"25", 25}, {"-20", -20}, {"abc", 0}};
  SelectFirstParcel();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buffer);
    shown.clear();
    Answer(QString(), 0, QString::fromUtf8(c.buffer));
    clip->miselectobjClick();
    ASSERT_EQ(shown.size(), 1u) << ui.messages.join('\n').toStdString();
    EXPECT_EQ(offered, QStringList{"parcels"});
    EXPECT_EQ(offeredText, "parcels");
    const QgsRectangle& e = shown[0].mapExtent;
    EXPECT_NEAR(e.xMinimum(), kX0 + 20 - c.grow, 1e-6);
    EXPECT_NEAR(e.width(), 460 + 2 * c.grow, 1e-6);
    EXPECT_NEAR(e.height(), 460 + 2 * c.grow, 1e-6);
    EXPECT_FALSE(shown[0].outlineShown);  // no outline on this path
  }
  EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
}

TEST_F(SelectPrintTest, LayerNameIsFoundWithoutRegardToLetterCase) {
  SelectFirstParcel();
  parcels->selectByIds({0, 1});
  Answer("PARCELS", 0, "0");
  clip->miselectobjClick();
  ASSERT_EQ(shown.size(), 1u) << ui.messages.join('\n').toStdString();
  // The union of both parcels.
  EXPECT_NEAR(shown[0].mapExtent.xMaximum(), kX0 + 500 + 20 + 310, 1e-6);

  shown.clear();
  Answer("roads", 0, "0");  // no such layer
  clip->miselectobjClick();
  Answer(QString(), 0, "0", false);  // cancelled
  clip->miselectobjClick();
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
}

TEST_F(SelectPrintTest, SelectionOnlyInSwitchedOffLayersOffersNoLayerAndMakesNoFrame) {
  SelectFirstParcel();
  project->layerTreeRoot()->findLayer(parcels)->setItemVisibilityChecked(false);
  Answer(QString(), 0, "0");
  clip->miselectobjClick();
  EXPECT_TRUE(offered.isEmpty());
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(clip->lastBaseName().isEmpty());
  EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
}

TEST_F(SelectPrintTest, SelectionOfALayerInAnotherCoordinateSystemIsFramedWhereTheMapShowsIt) {
  // The first parcel again, stored in Xian 1980 longitude and latitude.
  const QgsCoordinateTransform toGeographic(parcels->crs(), QgsCoordinateReferenceSystem::fromEpsgId(4610),
                                            project->transformContext());
  QgsGeometry parcel = parcels->getFeature(0).geometry();
  parcel.transform(toGeographic);
  std::vector<double> ring;
  for (QgsVertexIterator v = parcel.vertices(); v.hasNext();) {
    const QgsPoint p = v.next();
    ring.insert(ring.end(), {p.x(), p.y()});
  }
  auto* geographic = new QgsVectorLayer(test::WritePolygonFile(folder.file("geo.shp"), {{ring}}, 4610), "geo", "ogr");
  ASSERT_TRUE(geographic->isValid());
  project->addMapLayer(geographic);
  geographic->selectAll();
  Answer("geo", 0, "0");
  clip->miselectobjClick();
  ASSERT_EQ(shown.size(), 1u) << ui.messages.join('\n').toStdString();
  EXPECT_NEAR(shown[0].mapExtent.xMinimum(), kX0 + 20, 0.01);
  EXPECT_NEAR(shown[0].mapExtent.width(), 460, 0.01);
}

// Standard sheets of 1:10000 around 88° E in Xian 1980 zone 87° E, one of them selected.
class SelectSheetsTest : public test::ClipMapFixture {
 protected:
  void SetUp() override {
    ClipMapFixture::SetUp();
    const QString path =
        test::WriteSheetFile(folder.file("sheets.shp"), SheetsMeetingBox({88.0, 16.0, 88.1875, 16.125}, 6), kSheetEpsg);
    sheets = new QgsVectorLayer(path, "sheets", "ogr");
    ASSERT_TRUE(sheets->isValid());
    project->addMapLayer(sheets);
    canvas->setDestinationCrs(QgsCoordinateReferenceSystem::fromEpsgId(kSheetEpsg));
    canvas->setLayers({sheets});
    frameTool.values.SetValue("edtField", "NAME");
    frameTool.values.SetValue("edtmian", "图[NAME]");
    sheets->selectByExpression("NAME = 'E45G095066'");
    ASSERT_EQ(sheets->selectedFeatureCount(), 1);
  }
  static constexpr int kSheetEpsg = 2374;
  QgsVectorLayer* sheets = nullptr;
};

TEST_F(SelectSheetsTest, StandardSheetModeHandsTheFirstFeatureAndTheLayersClassToTheSheetGenerator) {
  const struct {
    int printMode;
    bool diagram;
  } cases[] = {{1, true}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printMode);
    shown.clear();
    test::WhenModal<TFrmSelectPrint>([&](TFrmSelectPrint* dialog) {
      dialog->cbLayer->setCurrentText("sheets");
      dialog->RadioGroup1->setItemIndex(c.printMode);
      dialog->Button1->click();
    });
    clip->miselectobjClick();
    ASSERT_EQ(shown.size(), 1u) << ui.messages.join('\n').toStdString();
    const test::TStoredSheet sheet = test::ReadStoredSheet(TClipPrint::ScratchPath(), shown[0].baseName);
    // The diagram's centre cell and the neighbours' names read from the layer's class.
    EXPECT_EQ(sheet.polygonsById.count(1), c.diagram ? 1u : 0u);
    EXPECT_EQ(sheet.Count([](const test::TStoredText& t) { return t.text == "E45G0"; }) > 0, c.diagram);
    // The title takes its name from the first selected feature.
    if (c.diagram) EXPECT_NE(sheet.Find("图E45G095066"), nullptr);
  }
  EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
}

}  // namespace
}  // namespace tessaro
