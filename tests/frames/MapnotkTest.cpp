// Clip-print standard-sheet frames: the united selection framed into "cuttemp", its messages and names.
#include <gtest/gtest.h>
#include <qgsvectorlayer.h>

#include "SheetFixtures.h"
#include "common/utError.h"
#include "frames/utFrameSettings.h"
#include "frames/utFrameSource.h"
#include "frames/utMapnotk.h"
#include "frames/utSheetSource.h"
#include "gis/utGISPub.h"
#include "support/RecordingUserInterface.h"
#include "support/TestFiles.h"
#include "support/ThrownMessage.h"

namespace tessaro {
namespace {

using test::RecordingUserInterface;
using test::TempFolder;

// Used for the sheet file and for Plane(), so the selected area and the map share their
// coordinates.
constexpr int kPlaneEpsg = 2374;

// SetUp writes and opens the sheet file. A test then adjusts job and calls Frame, which copies the
// generator's results into the members before reading the stored sheet back.
class MapnotkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    job.Parameters.DiagramOn = true;
    job.Parameters.SheetNameField = "NAME";
    // The box is three 1:10,000 sheets wide (3 × 0.0625°) and three high (3 × 2.5'), which gives
    // E45G095066 in the middle a neighbour on every side.
    sheets =
        test::WriteSheetFile(folder.file("sheets.shp"), SheetsMeetingBox({88.0, 16.0, 88.1875, 16.125}, 6), kPlaneEpsg);
    layer = OpenShapefileClass(sheets);
    ASSERT_TRUE(layer);
  }
  SpatialReference Plane() const { return MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(kPlaneEpsg)); }

  //! Frames the selection of \a where buffered by \a buffer; returns the stored sheet.
  test::TStoredSheet Frame(const QString& where, double buffer, const SpatialReference& reference = nullptr) {
    QgsFeatureRequest request;
    request.setFilterExpression(where);
    const TClipSelection selection = SelectClipArea(*layer, request, buffer);
    areaBox = selection.area.boundingBox();
    const QString out = folder.file("temp.gdb");
    {
      // The inner scope destroys the generator before the output is read, so its name and problems
      // are copied out while it still exists.
      TMapnotk generator(job, out, reference ? reference : Plane(), selection.area);
      generator.TitleFeature = selection.first;
      generator.NameClass = layer;
      generator.Run();
      lastBase = generator.LastBaseName();
      problems = generator.Problems();
    }
    return test::ReadStoredSheet(out, lastBase);
  }

  TFrameJob job = FreshInstallationJob();
  QString lastBase;
  QStringList problems;  //!< of the last run

  // Declared before layer, because members are destroyed in reverse order: the layer lets go of
  // its shapefile before the folder goes.
  TempFolder folder;
  RecordingUserInterface ui;
  QString sheets;
  std::shared_ptr<QgsVectorLayer> layer;
  QgsRectangle areaBox;
};

TEST_F(MapnotkTest, OneSheetIsFramedWithItsNeighboursAndAKilometreGrid) {
  job.Parameters.GridType = TGridType::None;  // still a kilometre grid
  job.Parameters.MainTitle = "图[NAME]";
  // Held by the test because the run sets the domain on this object; the one Frame makes by
  // default would be out of reach.
  const SpatialReference reference = Plane();
  const test::TStoredSheet sheet = Frame("NAME = 'E45G095066'", 0, reference);
  EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
  EXPECT_EQ(lastBase, "cuttemp");
  EXPECT_EQ(sheet.LinesWith(2), 4);
  // More than 20 lines of ID 1 are expected although GridType is None.
  EXPECT_GT(sheet.LinesWith(1), 4 + 8 + 8);
  EXPECT_EQ(sheet.polygonsById, (std::map<int, int>{{1, 1}}));
  // Matches the whole text, not a prefix, and expects one for each of the eight sheets around the
  // middle one.
  EXPECT_EQ(sheet.Count([](const test::TStoredText& t) { return t.text == "E45G0"; }), 8);
  EXPECT_NE(sheet.Find("图E45G095066"), nullptr);
  // The domain reaches 2000 × F beyond the area before it is widened to whole kilometres.
  ASSERT_TRUE(reference->hasDomain);
  // For an area ending at 607300: 609300 / 1000 + 3 = 612.3, cut to 612000. The margin is thus
  // between 4 and 5 km.
  EXPECT_EQ(reference->xMax, std::trunc((areaBox.xMaximum() + 2000) / 1000 + 3) * 1000);
  // Cutting moves this side outwards as well: 1774600 gives 1769.6, then 1769000.
  EXPECT_EQ(reference->yMin, std::trunc((areaBox.yMinimum() - 2000) / 1000 - 3) * 1000);
}

TEST_F(MapnotkTest, CreationModeZeroDrawsNoNames) {
  job.Parameters.CreationMode = TCreationMode::BySheetNumber;
  const test::TStoredSheet sheet = Frame("NAME = 'E45G095066'", 0);
  EXPECT_EQ(sheet.Count([](const test::TStoredText& t) { return t.text == "E45G0"; }), 0);
  // The frame itself is still drawn; just the names go.
  EXPECT_EQ(sheet.polygonsById, (std::map<int, int>{{1, 1}}));
}

TEST_F(MapnotkTest, AreasThatAreNoSheetLeaveTheDatasetEmpty) {
  const struct {
    const char* name;
    QString where;
    double buffer;
    QString message;
  } cases[] = {
      {"two sheets apart", "NAME IN ('E45G094065', 'E45G096067')", 0, "图形对象个数错误,只能选一个"},
      {"rounded by a buffer", "NAME = 'E45G095066'", 50,
       "对象节点个数错误,可能不是结合图表,因为接幅表只有4，或5个节点"},
  };
  // The first pair are opposite corners of the block and do not touch, so their union keeps two
  // parts. The 50 m buffer rounds the corners, which gives the outline far more than 5 nodes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TStoredSheet sheet = Frame(c.where, c.buffer);
    // The complaint is collected in the generator's problems and not shown to the user, and Run
    // returns normally.
    EXPECT_EQ(problems, QStringList{c.message});
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_TRUE(sheet.lines.empty());
    EXPECT_TRUE(sheet.texts.empty());
  }
}

TEST_F(MapnotkTest, GeographicMapStopsWithAClearMessage) {
  const SpatialReference geographic = MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(4610));
  // Built outside MessageOf, so the message has to come from Run and not from the constructor.
  TMapnotk generator(job, folder.file("g.gdb"), geographic, QgsGeometry::fromRect(QgsRectangle(88, 16, 88.1, 16.1)));
  EXPECT_EQ(test::MessageOf([&] { generator.Run(); }), "梯形分幅图廓只能在平面坐标下生成");
  EXPECT_TRUE(generator.Outputs().empty());
}

}  // namespace
}  // namespace tessaro
