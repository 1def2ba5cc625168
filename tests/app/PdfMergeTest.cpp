// Joining PDF documents page by page: the parts' subsets of one font become one embedded program, the
// pages and their texts stay as they were, and failures name the file.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include "app/PageFixtures.h"
#include "app/utPdfMerge.h"
#include "support/TestFiles.h"
#include "support/ThrownMessage.h"

namespace tessaro::test {
namespace {

struct TPartText {
  const char* song;  //!< drawn in the Song face
  const char* hei;   //!< drawn in a second face, when not empty
};

// The parts' glyphs overlap, each part has glyphs of its own, and the order of first use differs.
const TPartText kParts[] = {
    {"图幅甲乙 123 °′″", ""},
    {"乙丙丁 1:10000 图幅", "黑体注记 甲"},
    {"丁甲 ABC 北京", "注记 黑体 乙丙"},
};

void WritePart(const QString& path, const TPartText& text) {
  QPdfWriter writer(path);
  writer.setResolution(300);
  QPainter painter(&writer);
  painter.setFont(QFont(QStringLiteral("Noto Serif CJK SC"), 24));
  painter.drawText(QPointF(200, 400), QString::fromUtf8(text.song));
  if (*text.hei) {
    painter.setFont(QFont(QStringLiteral("WenQuanYi Zen Hei"), 18));
    painter.drawText(QPointF(200, 900), QString::fromUtf8(text.hei));
    writer.newPage();
    painter.drawText(QPointF(300, 600), QString::fromUtf8(text.hei).left(3));
  }
  painter.end();
}

QByteArray Bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

//! The font programs \a pdf embeds: the distinct objects its font descriptors name.
int FontPrograms(const QString& pdf) {
  static const QRegularExpression program(QStringLiteral("/FontFile[23]?\\s+(\\d+)\\s+0\\s+R"));
  QSet<QString> objects;
  const QByteArray bytes = Bytes(pdf);
  const QString text = QString::fromLatin1(bytes.constData(), bytes.size());  // past the binary streams' NULs
  for (auto it = program.globalMatch(text); it.hasNext();) objects << it.next().captured(1);
  return objects.size();
}

//! Page \a page of \a pdf drawn at 40 dpi, and its text.
std::pair<QByteArray, QString> Page(const QString& pdf, int page, const QString& folder) {
  const QString number = QString::number(page);
  QProcess draw;
  draw.start(QStringLiteral("pdftoppm"),
             {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-f"), number, QStringLiteral("-l"), number,
              QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, folder + QStringLiteral("/drawn")});
  draw.waitForFinished(60000);
  const QByteArray pixels = Bytes(folder + QStringLiteral("/drawn.png"));
  QFile::remove(folder + QStringLiteral("/drawn.png"));
  return {pixels, RunTool(QStringLiteral("pdftotext"),
                          {QStringLiteral("-f"), number, QStringLiteral("-l"), number, pdf, QStringLiteral("-")})};
}

TEST(PdfMerge, PartsShareOneProgramOfEachFontAndKeepTheirPagesAndTexts) {
  if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
    GTEST_SKIP() << "poppler-utils is not installed";
  TempFolder folder;
  QStringList parts;
  std::vector<std::pair<QByteArray, QString>> pages;
  for (const TPartText& text : kParts) {
    parts << folder.file(QStringLiteral("part%1.pdf").arg(parts.size()));
    WritePart(parts.back(), text);
    ASSERT_EQ(FontPrograms(parts.back()), *text.hei ? 2 : 1);
    for (int page = 1; page <= (*text.hei ? 2 : 1); ++page) pages.push_back(Page(parts.back(), page, folder.path()));
  }
  const QString joined = folder.file(QStringLiteral("joined.pdf"));
  MergePdfFiles(parts, joined);

  EXPECT_EQ(FontPrograms(joined), 2);  // the Song face and the Hei face, once each
  for (size_t i = 0; i < pages.size(); ++i) {
    const auto [pixels, text] = Page(joined, int(i) + 1, folder.path());
    EXPECT_FALSE(pixels.isEmpty()) << "page " << i + 1;
    EXPECT_EQ(pixels, pages[i].first) << "page " << i + 1;
    EXPECT_EQ(text, pages[i].second) << "page " << i + 1;
    EXPECT_FALSE(text.trimmed().isEmpty()) << "page " << i + 1;
  }
  EXPECT_EQ(Page(joined, int(pages.size()) + 1, folder.path()).first, QByteArray());  // no page more
  if (!QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty()) {
    QProcess check;
    check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), joined});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
  }
}

// Parts of workers still drawing are joined as they are written: each is asked for just before it is
// read, and a stop asked for then ends the join with its own message.
TEST(PdfMerge, EachPartIsAskedForJustBeforeItIsRead) {
  TempFolder folder;
  QStringList parts;
  for (int k = 0; k < 3; ++k) parts << folder.file(QStringLiteral("part%1.pdf").arg(k));
  const QString joined = folder.file(QStringLiteral("joined.pdf"));
  std::vector<int> asked;
  MergePdfFiles(parts, joined, [&](int index) {
    for (int k = index; k < 3; ++k) EXPECT_FALSE(QFileInfo::exists(parts[k])) << "part " << k << " before its turn";
    asked.push_back(index);
    WritePart(parts[index], kParts[index]);
  });
  EXPECT_EQ(asked, (std::vector<int>{0, 1, 2}));
  const QByteArray bytes = Bytes(joined);
  EXPECT_EQ(bytes.count("/Type /Page "), 5);  // 1 + 2 + 2 pages

  const QString stopped = MessageOf([&] {
    MergePdfFiles(parts, joined, [](int index) {
      if (index == 1) throw TessaroError(QStringLiteral("已取消"));
    });
  });
  EXPECT_EQ(stopped, QStringLiteral("已取消"));
}

TEST(PdfMerge, AnUnreadablePartOrAFailedWriteNamesTheFile) {
  TempFolder folder;
  const QString good = folder.file(QStringLiteral("good.pdf"));
  WritePart(good, kParts[0]);
  const QString broken = folder.file(QStringLiteral("broken.pdf"));
  ASSERT_TRUE(WriteTestFile(broken, Bytes(good).left(400)));
  const QString joined = folder.file(QStringLiteral("joined.pdf"));

  const QString unreadable = MessageOf([&] { MergePdfFiles({good, broken}, joined); });
  EXPECT_TRUE(unreadable.contains(QStringLiteral("不能读取文件")) && unreadable.contains(broken))
      << unreadable.toStdString();
  if (QFile::exists(QStringLiteral("/dev/full"))) {
    const QString full = MessageOf([&] { MergePdfFiles({good, good}, QStringLiteral("/dev/full")); });
    EXPECT_TRUE(full.contains(QStringLiteral("不能写入文件/dev/full"))) << full.toStdString();
  }
  EXPECT_TRUE(MessageOf([&] { MergePdfFiles({}, joined); }).contains(QStringLiteral("没有可输出的页面")));
}

}  // namespace
}  // namespace tessaro::test
