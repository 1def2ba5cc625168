// The comparison of rendered pages with their references: what passes, what fails and what is kept.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "support/ReferenceImage.h"
#include "support/TestFiles.h"

namespace tessaro::test {
namespace {

// The default size gives 1200 pixels, which the first test below changes in part or in full.
QImage WhitePage(int width = 40, int height = 30) {
  QImage page(width, height, QImage::Format_RGB32);
  page.fill(Qt::white);
  return page;
}

TEST(ReferenceImage, ColourToleranceAndAllowedPixelsDecideAMatch) {
  TempFolder folder;
  const QString reference = folder.file("reference_image_test.png");
  ASSERT_TRUE(WhitePage().save(reference));
  // The comparison runs with a colour tolerance of 32 and an allowance of 10 pixels. Grey 230
  // differs from white by 25, so even 1200 such pixels pass; blue 200 differs by 55 and counts
  // although red and green agree.
  const struct {
    const char* name;
    int changedPixels;
    QRgb colour;
    bool matches;
  } cases[] = {
      {"identical", 0, qRgb(255, 255, 255), true},
      {"every pixel within the tolerance", 40 * 30, qRgb(230, 230, 230), true},
      {"changed pixels within the allowance", 10, qRgb(0, 0, 0), true},
      {"one changed pixel past the allowance", 11, qRgb(0, 0, 0), false},
      {"one channel past the tolerance", 11, qRgb(255, 255, 200), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QImage page = WhitePage();
    // Fills row by row: 11 pixels stay in the first row, 1200 cover all 30 rows.
    for (int i = 0; i < c.changedPixels; ++i) page.setPixel(i % 40, i / 40, c.colour);
    const QString rendered = folder.file("rendered.png");
    ASSERT_TRUE(page.save(rendered));
    const QString kept = QDir::temp().filePath("tessaro-reference_image_test-rendered.png");
    // A copy left from an earlier run would look like one kept by this comparison, so it goes
    // first.
    QFile::remove(kept);
    ::testing::TestPartResultArray failures;
    {
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      // The expected failure lands in the array instead of failing this test. The reporter's scope
      // ends before the checks below, so that their own failures are reported normally.
      ExpectLikeReferenceImage(reference, rendered, 32, 10);
    }
    EXPECT_EQ(failures.size(), c.matches ? 0 : 1);
    EXPECT_EQ(QFileInfo::exists(kept), !c.matches);
    if (failures.size() == 1)
      EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find(kept.toStdString()), std::string::npos);
    QFile::remove(kept);
  }
}

TEST(ReferenceImage, AMissingReferenceOrAnotherSizeFails) {
  TempFolder folder;
  const QString reference = folder.file("reference_image_sized.png"), rendered = folder.file("rendered.png");
  ASSERT_TRUE(WhitePage(41, 30).save(rendered));
  // The missing case has to come first, because the reference saved in the second pass stays in
  // the folder. That one is 40 pixels wide against the rendered 41.
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present ? "another size" : "missing");
    if (present) ASSERT_TRUE(WhitePage().save(reference));
    ::testing::TestPartResultArray failures;
    {
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      ExpectLikeReferenceImage(reference, rendered, 32, 10);
    }
    // Stops here if the count is wrong, since the next line reads the first result.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find(reference.toStdString()), std::string::npos);
  }
  // Clears a rendered page that may have been kept in the system's temporary folder.
  QFile::remove(QDir::temp().filePath("tessaro-reference_image_sized-rendered.png"));
}

}  // namespace
}  // namespace tessaro::test
