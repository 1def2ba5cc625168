// The settings file format: scrambling, string items, font records and the walk through a file.
#include <gtest/gtest.h>

#include <QBuffer>

#include "settings/utKdSetFile.h"

namespace tessaro {
namespace {

QByteArray Written(const std::function<void(TKdItemWriter&)>& write) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  TKdItemWriter writer(buffer);
  write(writer);
  return buffer.data();
}

// Digits 2i and 2i+1 of the configured text make key byte i, so byte 3 comes from digits 6 and 7.
TEST(KdSetFileTest, KeyIsTheConfiguredHexText) {
  const QByteArray text(TESSARO_SETTINGS_KEY);
  ASSERT_EQ(text.size(), 16);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(kSettingsKey[i], std::uint8_t(text.mid(2 * i, 2).toInt(nullptr, 16)));
}

// Twenty bytes run past the eight-byte key, so bytes 8 and 16 must start again at kSettingsKey[0].
// The values go from 0 to 247 and so cover a zero byte as well as bytes above 127.
TEST(KdSetFileTest, ScrambleXorsEveryByteWithTheKeyAsUpperHex) {
  QByteArray text;
  for (int i = 0; i < 20; ++i) text += char(i * 13);
  const QByteArray body = ScrambleText(text);
  ASSERT_EQ(body.size(), 40);
  for (int i = 0; i < text.size(); ++i) {
    const auto expected = std::uint8_t(text[i]) ^ kSettingsKey[i % 8];
    EXPECT_EQ(body.mid(2 * i, 2), QByteArray::number(expected, 16).rightJustified(2, '0').toUpper()) << i;
  }
  EXPECT_EQ(UnscrambleText(body), text);
  EXPECT_EQ(UnscrambleText(body.toLower()), text);  // either case reads
}

// Six characters give twelve digits. Replacing digits 6 and 7 spoils the fourth pair, so only abc
// comes back although the pairs for e and f are still good.
TEST(KdSetFileTest, UnscrambleStopsAtTheFirstPairThatIsNotHex) {
  const QByteArray body = ScrambleText("abcdef");
  struct Case {
    const char* name;
    QByteArray body;
    QByteArray expected;
  } cases[] = {
      {"bad pair in the middle", body.left(6) + "G1" + body.mid(8), "abc"},
      {"bad second digit", body.left(2) + "0Z" + body.mid(4), "a"},
      {"odd last digit ignored", body + "A", "abcdef"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnscrambleText(c.body), c.expected) << c.name;
}

// The limit is 32767 bytes, and a character that would cross it is dropped whole: 20000 two-byte
// characters need 40000 bytes, and 16383 of them fill 32766. At two hex digits per byte the
// longest text takes 65534 digits, which still fits the two-byte length of a string item if that
// is read as unsigned.
TEST(KdSetFileTest, FileTextIsGb18030CutToWholeCharacters) {
  struct Case {
    const char* name;
    QString text;
    int expectedBytes;
  } cases[] = {
      {"ascii 40000", QString(40000, QLatin1Char('x')), 32767},
      {"chinese 40000 bytes", QString(20000, QChar(0x4E2D)), 32766},  // 中: 2 bytes, never half a character
      {"outside GBK", QStringLiteral("\U00020000度"), 6},             // 4-byte GB18030 + 2
      {"empty", QString(), 0},
  };
  for (const Case& c : cases) {
    const QByteArray bytes = FileTextBytes(c.text);
    EXPECT_EQ(bytes.size(), c.expectedBytes) << c.name;
    const QString back = TextOfFileBytes(bytes);
    EXPECT_EQ(back, c.text.left(back.size())) << c.name;
  }
  EXPECT_EQ(FileTextBytes(QStringLiteral("度")), QByteArray("\xB6\xC8"));  // the code page 936 bytes
}

// The length counts the hex digits of the body, not the characters: ab is stored with length 4,
// low byte first.
TEST(KdSetFileTest, StringItemIsLengthThenBody) {
  const QByteArray item = Written([](TKdItemWriter& w) { w.WriteString(QStringLiteral("ab")); });
  ASSERT_EQ(item.size(), 2 + 4);
  EXPECT_EQ(item.left(2), QByteArray("\x04\x00", 2));
  EXPECT_EQ(item.mid(2), ScrambleText("ab"));

  const QByteArray longItem = Written([](TKdItemWriter& w) { w.WriteString(QString(40000, QLatin1Char('y'))); });
  QBuffer in;
  in.setData(longItem);
  in.open(QIODevice::ReadOnly);
  TKdItemReader reader(in);
  EXPECT_EQ(reader.ReadString(), QString(32767, QLatin1Char('y')));
  EXPECT_FALSE(reader.failed());
}

TEST(KdSetFileTest, FontRecordKeepsTheDescriptionLayout) {
  TKdFontRecord record;
  record.color = 0x00332211;
  record.height = -67;
  record.weight = 700;
  record.italic = 1;
  record.strikeOut = 1;
  record.faceName = QStringLiteral("宋体");
  const QByteArray bytes = Written([&](TKdItemWriter& w) { w.WriteFontRecord(record); });
  // Four bytes of tag, four of colour, then a 60-byte description; the tag 0x3C is 60 too.
  // Integers are stored low byte first, so 700, which is 0x2BC, begins with BC 02.
  ASSERT_EQ(bytes.size(), 4 + 4 + 60);
  EXPECT_EQ(bytes.left(4), QByteArray("\x3C\0\0\0", 4));
  EXPECT_EQ(bytes.mid(4, 4), QByteArray("\x11\x22\x33\x00", 4));
  EXPECT_EQ(bytes.mid(8, 4), QByteArray("\xBD\xFF\xFF\xFF", 4));  // -67
  EXPECT_EQ(bytes.mid(24, 4), QByteArray("\xBC\x02\0\0", 4));     // 700
  EXPECT_EQ(bytes.mid(28, 8), QByteArray("\x01\x00\x01\x86\0\0\0\0", 8));
  EXPECT_EQ(bytes.mid(36, 32), QByteArray("\xCB\xCE\xCC\xE5") + QByteArray(28, '\0'));

  QBuffer in;
  in.setData(bytes);
  in.open(QIODevice::ReadOnly);
  TKdItemReader reader(in);
  EXPECT_EQ(reader.ReadFontRecord(), record);

  // With tag 0 the record ends after the tag, without colour or description, so a reader must look
  // at the tag before it reads further.
  TKdFontRecord undescribed;
  undescribed.tag = 0;
  EXPECT_EQ(Written([&](TKdItemWriter& w) { w.WriteFontRecord(undescribed); }), QByteArray(4, '\0'));
}

// The pairs fit 96 pixels to 72 points, with rounding: 67 pixels are 50.25 points and give 50, and
// 50 points are 66.67 pixels and give 67 again. The 14 pixel case keeps its half point, so
// rounding to whole points would break it.
TEST(KdSetFileTest, PixelHeightsAndPoints) {
  struct Case {
    int pixels;
    double points;
  } cases[] = {{67, 50}, {37, 28}, {11, 8}, {20, 15}, {13, 10}, {8, 6}, {14, 10.5}, {16, 12}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(PointsOfPixelHeight(c.pixels), c.points) << c.pixels;
    EXPECT_EQ(PixelHeightOfPoints(c.points), c.pixels) << c.points;
  }
}

// The second comma makes a record valid, even with nothing after it. Everything behind it belongs
// to the value, which is why joining the parts gives back the original text.
TEST(KdSetFileTest, OnlyTheFirstTwoCommasSeparate) {
  struct Case {
    QString text;
    bool valid;
    QString component, property, value;
  } cases[] = {
      {QStringLiteral("edt,Text,a,b,,c"), true, QStringLiteral("edt"), QStringLiteral("Text"),
       QStringLiteral("a,b,,c")},
      {QStringLiteral("edt,Text,"), true, QStringLiteral("edt"), QStringLiteral("Text"), QString()},
      {QStringLiteral("edt,Text"), false, {}, {}, {}},
      {QStringLiteral("plain"), false, {}, {}, {}},
  };
  for (const Case& c : cases) {
    const auto record = SplitValueRecord(c.text);
    ASSERT_EQ(record.has_value(), c.valid) << c.text.toStdString();
    if (!record) continue;
    EXPECT_EQ(record->component, c.component);
    EXPECT_EQ(record->property, c.property);
    EXPECT_EQ(record->value, c.value);
    EXPECT_EQ(JoinValueRecord(*record), c.text);
  }
}

// The same end marker closes the values and then the fonts of a window, so the parser must track
// which section it is in. TFrmB has both sections empty and still yields ValuesEnd and FontsEnd.
TEST(KdSetFileTest, ParserWalksWindowsValuesAndFonts) {
  TKdFontRecord font;
  font.faceName = QStringLiteral("黑体");
  font.height = -16;
  const QByteArray file = Written([&](TKdItemWriter& w) {
    w.WriteString(QString::fromLatin1(kWindowMarker));
    w.WriteString(QStringLiteral("TFrmA"));
    w.WriteString(QStringLiteral("edt,Text,x"));
    w.WriteString(QString::fromLatin1(kSectionEndMarker));
    w.WriteString(QStringLiteral("btnFont"));
    w.WriteFontRecord(font);
    w.WriteString(QString::fromLatin1(kSectionEndMarker));
    w.WriteString(QStringLiteral("TFrmB"));  // a window without its start marker is read too
    w.WriteString(QString::fromLatin1(kSectionEndMarker));
    w.WriteString(QString::fromLatin1(kSectionEndMarker));
    w.WriteString(QString::fromLatin1(kFileEndMarker));
  });
  QBuffer in;
  in.setData(file);
  in.open(QIODevice::ReadOnly);
  TKdSettingsParser parser(in);
  // Eleven writes become nine events, since the window marker yields none of its own and a font's
  // name and record arrive together. The tenth call checks that FileEnd repeats.
  const TKdEvent::Kind expected[] = {TKdEvent::Window,   TKdEvent::Value,  TKdEvent::ValuesEnd, TKdEvent::Font,
                                     TKdEvent::FontsEnd, TKdEvent::Window, TKdEvent::ValuesEnd, TKdEvent::FontsEnd,
                                     TKdEvent::FileEnd,  TKdEvent::FileEnd};
  QStringList texts;
  for (TKdEvent::Kind kind : expected) {
    const TKdEvent e = parser.Next();
    ASSERT_EQ(e.kind, kind) << texts.join(QLatin1Char('|')).toStdString();
    texts << e.text;
    if (kind == TKdEvent::Font) EXPECT_EQ(e.font, font);
  }
  EXPECT_EQ(texts[0], QStringLiteral("TFrmA"));
  EXPECT_EQ(texts[1], QStringLiteral("edt,Text,x"));
  EXPECT_EQ(texts[3], QStringLiteral("btnFont"));
  EXPECT_EQ(texts[5], QStringLiteral("TFrmB"));
}

// A file that stops before its end marker counts as damaged, even an empty one. In the short body
// case the literal is split after \x00 because the hex escape would otherwise swallow the letters
// A and B.
TEST(KdSetFileTest, DamageIsReportedOnceWithItsOffset) {
  struct Case {
    const char* name;
    QByteArray file;
    const char* where;
  } cases[] = {
      {"empty file", QByteArray(), "第 0 字节"},
      {"half a length", QByteArray("\x05", 1), "第 0 字节"},
      {"short body",
       QByteArray("\x10\x00"
                  "AB",
                  4),
       "应有 16 字节，文件只剩 2 字节"},
      {"bad font tag", Written([](TKdItemWriter& w) {
                         w.WriteString(QStringLiteral("w"));
                         w.WriteString(QString::fromLatin1(kSectionEndMarker));
                         w.WriteString(QStringLiteral("btn"));
                       }) + QByteArray("\x07\0\0\0", 4),
       "标记为 7"},
  };
  for (const Case& c : cases) {
    QBuffer in;
    in.setData(c.file);
    in.open(QIODevice::ReadOnly);
    TKdSettingsParser parser(in);
    TKdEvent e;
    int steps = 0;
    // The step limit turns a parser that never finishes into a failed assertion instead of a
    // hanging test.
    do e = parser.Next();
    while (e.kind != TKdEvent::Damaged && e.kind != TKdEvent::FileEnd && ++steps < 100);
    ASSERT_EQ(e.kind, TKdEvent::Damaged) << c.name;
    EXPECT_TRUE(e.text.contains(QString::fromUtf8(c.where))) << c.name << ": " << e.text.toStdString();
    EXPECT_EQ(parser.Next().kind, TKdEvent::Damaged) << c.name;  // and nothing after it
  }
}

}  // namespace
}  // namespace tessaro
