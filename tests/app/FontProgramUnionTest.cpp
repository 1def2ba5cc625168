// The union of TrueType subsets: glyphs found by their outline and metrics, programs that cannot be
// joined refused without a change, and a union that reads back as the font it claims to be.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QMap>

#include "app/utFontProgramUnion.h"

namespace tessaro::test {
namespace {

void Put16(QByteArray& out, int value) {
  out.append(char((value >> 8) & 0xff)).append(char(value & 0xff));
}
void Put32(QByteArray& out, quint32 value) {
  Put16(out, int(value >> 16));
  Put16(out, int(value & 0xffff));
}

//! A glyph of a test font: its contour count (negative: composite) and a mark that tells outlines apart.
struct TTestGlyph {
  int contours;
  int mark;
  int advance;
};

//! A TrueType program of \a glyphs with short 'loca' offsets, as a PDF writer's subset holds them.
QByteArray TestFont(const std::vector<TTestGlyph>& glyphs) {
  QByteArray glyf, loca, hmtx;
  for (const TTestGlyph& g : glyphs) {
    Put16(loca, glyf.size() / 2);
    Put16(glyf, g.contours);
    for (int v : {0, 0, g.mark, 700}) Put16(glyf, v);  // xMin yMin xMax yMax
    Put16(glyf, g.mark);                               // stands for the rest of the outline
    Put16(hmtx, g.advance);
    Put16(hmtx, 0);
  }
  Put16(loca, glyf.size() / 2);
  QByteArray head(54, '\0'), hhea(36, '\0'), maxp;
  head[0] = 0, head[1] = 1;  // version 1.0
  Put32(maxp, 0x00010000);
  Put16(maxp, int(glyphs.size()));
  for (int i = 0; i < 13; ++i) Put16(maxp, i + 1);
  hhea[34] = char(glyphs.size() >> 8), hhea[35] = char(glyphs.size() & 0xff);
  const QMap<QByteArray, QByteArray> tables = {{"glyf", glyf}, {"head", head}, {"hhea", hhea},
                                               {"hmtx", hmtx}, {"loca", loca}, {"maxp", maxp}};
  QByteArray font;
  Put32(font, 0x00010000);
  Put16(font, tables.size());
  for (int i = 0; i < 3; ++i) Put16(font, 0);
  int offset = 12 + 16 * tables.size();
  for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
    font.append(it.key());
    Put32(font, 0);
    Put32(font, quint32(offset));
    Put32(font, quint32(it.value().size()));
    offset += (it.value().size() + 3) / 4 * 4;
  }
  for (const QByteArray& table : tables) font.append(table).append(QByteArray((4 - table.size() % 4) % 4, '\0'));
  return font;
}

using Numbers = std::vector<std::uint16_t>;

TEST(FontProgramUnion, GlyphsOfLaterSubsetsAreFoundOrAppended) {
  const TTestGlyph a{1, 10, 500}, b{2, 20, 600}, c{1, 30, 500}, aWider{1, 10, 900};
  struct TCase {
    const char* name;
    std::vector<TTestGlyph> subset;
    Numbers numbers;  //!< in the union
    int glyphCount;   //!< of the union afterwards
  } const cases[] = {
      {"first subset", {a, b}, {0, 1}, 2},
      {"same glyphs in another order", {b, a}, {1, 0}, 2},
      {"one new glyph among known ones", {c, a}, {2, 0}, 3},
      {"same outline, other advance: another glyph", {aWider}, {3}, 4},
      {"the same subset again", {a, b}, {0, 1}, 4},
  };
  TFontProgramUnion font;
  for (const TCase& c : cases) {
    const std::optional<Numbers> numbers = font.Add(TestFont(c.subset));
    ASSERT_TRUE(numbers) << c.name;
    EXPECT_EQ(*numbers, c.numbers) << c.name;
    EXPECT_EQ(font.GlyphCount(), c.glyphCount) << c.name;
  }
  // The union read as a program of its own: every glyph once, in its order.
  TFontProgramUnion reread;
  const std::optional<Numbers> numbers = reread.Add(font.Program());
  ASSERT_TRUE(numbers);
  EXPECT_EQ(*numbers, (Numbers{0, 1, 2, 3}));
  EXPECT_EQ(reread.Add(TestFont({aWider, c, b, a})), (Numbers{3, 2, 1, 0}));
}

TEST(FontProgramUnion, ProgramsThatCannotBeJoinedLeaveTheUnionAsItWas) {
  TFontProgramUnion font;
  ASSERT_TRUE(font.Add(TestFont({{1, 10, 500}})));
  const QByteArray before = font.Program();
  const QByteArray truncated = TestFont({{1, 40, 500}}).left(40);
  QByteArray otherFormat = TestFont({{1, 50, 500}});
  otherFormat.replace(0, 4, "OTTO");  // CFF outlines
  const QByteArray composite = TestFont({{1, 60, 500}, {-1, 70, 500}});
  for (const QByteArray& program : {QByteArray(), truncated, otherFormat, composite}) {
    EXPECT_FALSE(font.Add(program));
    EXPECT_EQ(font.GlyphCount(), 1);
  }
  EXPECT_EQ(font.Program(), before);
  EXPECT_TRUE(TFontProgramUnion().Program().isEmpty());
}

}  // namespace
}  // namespace tessaro::test
