// Text maps of Qt's PDFs mended: radicals that stand for ideographs are extracted as the ideographs.
#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>

#include "app/PageFixtures.h"
#include "app/utPdfTextMaps.h"
#include "support/TestFiles.h"

namespace tessaro::test {
namespace {

// Each row runs alone. Only a destination that is one code unit for one code may change: <0009>
// <0009> <2F76> maps a single code and becomes <7C73>, while <0009> <000A> <2F76> also gives 2F77
// to the next code, so a new start value would alter that one as well.
TEST(PdfTextMaps, DestinationsThatAreRadicalsBecomeTheirIdeographs) {
  struct TCase {
    const char* name;
    const char* map;
    const char* mended;  //!< nullptr: unchanged
  } const cases[] = {
      {"bfchar destination", "beginbfchar\n<0003> <2F1F>\nendbfchar", "beginbfchar\n<0003> <571F>\nendbfchar"},
      {"bfchar source is a code, not a character", "beginbfchar\n<2F1F> <0041>\nendbfchar", nullptr},
      {"supplement radical", "beginbfchar\n<0004> <2EE9>\nendbfchar", "beginbfchar\n<0004> <9EC4>\nendbfchar"},
      {"bfrange array", "beginbfrange\n<0001> <0003> [<67D0> <2F64> <2F49>]\nendbfrange",
       "beginbfrange\n<0001> <0003> [<67D0> <7528> <6708>]\nendbfrange"},
      {"bfrange of one code", "beginbfrange\n<0009> <0009> <2F76>\nendbfrange",
       "beginbfrange\n<0009> <0009> <7C73>\nendbfrange"},
      {"bfrange counting up from a radical", "beginbfrange\n<0009> <000A> <2F76>\nendbfrange", nullptr},
      {"two code units", "beginbfchar\n<0005> <2F1F2F64>\nendbfchar", nullptr},
      {"ideographs and digits", "beginbfchar\n<0006> <571F> <0007> <0031>\nendbfchar", nullptr},
      {"radical without an ideograph of its own", "beginbfchar\n<0008> <2E80>\nendbfchar", nullptr},
  };
  for (const TCase& c : cases) {
    QByteArray map = QByteArray("begincmap\n") + c.map + "\nendcmap";
    const QByteArray before = map;
    // The return value tells whether anything changed, so a row without a mended form expects
    // false as well as the same bytes.
    EXPECT_EQ(MendRadicalsOfTextMap(map), c.mended != nullptr) << c.name;
    EXPECT_EQ(map, c.mended ? QByteArray("begincmap\n") + c.mended + "\nendcmap" : before) << c.name;
    // Four hex digits replace four, so no row may change its length; the document test below
    // expects the same of a whole file.
    EXPECT_EQ(map.size(), before.size()) << c.name;
  }
}

TEST(PdfTextMaps, TextOfAQtDocumentIsExtractedAsDrawn) {
  if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
    GTEST_SKIP() << "poppler-utils is not installed";
  TempFolder folder;
  const QString pdf = folder.file(QStringLiteral("texts.pdf"));
  const QString drawn = QStringLiteral("土地利用现状图 2009年7月 10米 黄河 高程");
  {
    // The painter is declared after the writer and so is destroyed first, which ends the painting;
    // the scope closes the PDF before it is opened again for mending.
    QPdfWriter writer(pdf);
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("Noto Serif CJK SC"), 20));
    painter.drawText(QPointF(300, 600), drawn);
  }
  QFile file(pdf);
  // Taken before mending. A PDF's cross-reference table holds byte offsets, so a mended map of
  // another length would shift the objects behind it.
  const qint64 size = file.size();
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(MendRadicalsOfTextMaps(file));
  file.close();
  EXPECT_EQ(QFile(pdf).size(), size);
  EXPECT_EQ(RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).trimmed(), drawn);
}

}  // namespace
}  // namespace tessaro::test
