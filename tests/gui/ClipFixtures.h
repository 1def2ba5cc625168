// The main map of the clip-print tests: a canvas in Xian 1980 3-degree zone 114° E over parcels written
// as a shapefile, the frame tool as control values, the user data folder in a temporary folder, and a
// helper that presses the mouse in map coordinates.
#pragma once

#include <gtest/gtest.h>
#include <qgsmapcanvas.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>

#include "gui/utClipPrint.h"
#include "gui/utFrameControls.h"
#include "support/ModalDialogs.h"
#include "support/RecordingUserInterface.h"
#include "support/TestFiles.h"

namespace tessaro::test {

constexpr int kClipEpsg = 2383;  //!< Xian 1980 3-degree Gauss-Krüger, 114° E
constexpr double kX0 = 500000, kY0 = 3300000;

//! The frame tool as the values of its controls and of the frame-parameters dialog.
class TControlValuesFrameTool final : public TClipFrameTool {
 public:
  void ApplyMapCoordSys(const SpatialReference& spatialReference) override {
    tessaro::ApplyMapCoordSys(spatialReference, values);
  }
  TFrameJob CollectFrameParameters() override { return tessaro::CollectFrameParameters(values); }
  std::optional<TToolSheetGrid> SheetGrid() const override { return sheetGrid; }
  TFrameControlValues values;
  std::optional<TToolSheetGrid> sheetGrid;  //!< the 分幅 and scale of the tool's grid
};

//! What a shown layout window held.
struct TShownLayout {
  QSizeF page;
  QRectF mapArea;  //!< of the clipped main map on the page, mm
  QgsRectangle mapExtent;
  QString baseName;
  bool outlineShown = false;
};

class ClipMapFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  //! A mouse event at the map point (\a x, \a y) handed to the map's current tool.
  void Mouse(QEvent::Type type, double x, double y, Qt::MouseButton button = Qt::LeftButton);
  //! A press, a move and a release: the drag from (x1, y1) to (x2, y2).
  void Drag(double x1, double y1, double x2, double y2);

  TempFolder folder;
  RecordingUserInterface ui;
  QByteArray savedDataHome;
  std::unique_ptr<QgsProject> project;
  QgsVectorLayer* parcels = nullptr;
  std::unique_ptr<QgsMapCanvas> canvas;
  //! The map that Mouse presses on: the canvas unless a test chooses another.
  QgsMapCanvas* map = nullptr;
  TControlValuesFrameTool frameTool;
  std::unique_ptr<TClipPrint> clip;
  //! Records and closes the layout windows of \a clipPrint.
  void WatchLayouts(TClipPrint& clipPrint);
  //! Each layout window shown, closed at once unless \a onLayout keeps it open.
  std::vector<TShownLayout> shown;
  //! Runs on each layout window before it closes.
  std::function<void(QWidget*)> onLayout;
};

}  // namespace tessaro::test
