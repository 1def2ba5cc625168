/*
 * Merges TrueType programs into one by pooling their glyphs. Add splits a program into its tables,
 * checks and decodes every glyph, and only then changes the union, so a refusal leaves it as it
 * was. A glyph's number is its position in mGlyphs, which only grows, so numbers returned earlier
 * stay valid. Program builds the font anew from that pool: it regenerates the glyph, offset and
 * metric tables and patches the header tables kept from the first program. The big-endian helpers
 * check no bounds; their callers test sizes first.
 */
#include "app/utFontProgramUnion.h"

#include <QMap>
#include <algorithm>

namespace tessaro {
namespace {

std::uint32_t U32(const QByteArray& data, int at) {
  const auto* b = reinterpret_cast<const unsigned char*>(data.constData()) + at;
  return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}
std::uint16_t U16(const QByteArray& data, int at) {
  const auto* b = reinterpret_cast<const unsigned char*>(data.constData()) + at;
  return std::uint16_t(b[0] << 8 | b[1]);
}
std::int16_t S16(const QByteArray& data, int at) {
  return std::int16_t(U16(data, at));
}
void Put16(QByteArray& data, int at, std::uint16_t value) {
  data[at] = char(value >> 8);
  data[at + 1] = char(value & 0xff);
}
void Put32(QByteArray& data, int at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) data[at + i] = char((value >> (24 - 8 * i)) & 0xff);
}
void Append16(QByteArray& data, std::uint16_t value) {
  data.append(char(value >> 8)).append(char(value & 0xff));
}
void Append32(QByteArray& data, std::uint32_t value) {
  Append16(data, std::uint16_t(value >> 16));
  Append16(data, std::uint16_t(value & 0xffff));
}

// Sums the table as big-endian 32-bit words, wrapping at 32 bits. Zero padding completes the last
// word, so a table of 5 bytes counts as two words.
std::uint32_t TableChecksum(const QByteArray& table) {
  QByteArray padded = table;
  while (padded.size() % 4) padded.append('\0');
  std::uint32_t sum = 0;
  for (int i = 0; i < padded.size(); i += 4) sum += U32(padded, i);
  return sum;
}

//! The tables of a TrueType program by tag; empty when it is none or a table lies outside it.
QHash<QByteArray, QByteArray> ReadTables(const QByteArray& program) {
  QHash<QByteArray, QByteArray> tables;
  if (program.size() < 12) return tables;
  const std::uint32_t version = U32(program, 0);
  if (version != 0x00010000 && version != 0x74727565) return tables;  // 1.0 or 'true'
  const int count = U16(program, 4);
  if (program.size() < 12 + 16 * count) return tables;
  for (int i = 0; i < count; ++i) {
    const int entry = 12 + 16 * i;
    const std::uint32_t offset = U32(program, entry + 8), length = U32(program, entry + 12);
    // Subtracting after the offset test avoids the wraparound that offset + length could have in
    // 32 bits.
    if (offset > std::uint32_t(program.size()) || length > std::uint32_t(program.size()) - offset) return {};
    tables.insert(program.mid(entry, 4), program.mid(int(offset), int(length)));
  }
  return tables;
}

constexpr int kMaxProfileFirst = 6;  //!< maxp 1.0: the values after the version and the glyph count
constexpr int kMaxProfileLength = 32;

}  // namespace

std::optional<std::vector<std::uint16_t>> TFontProgramUnion::Add(const QByteArray& program) {
  const QHash<QByteArray, QByteArray> tables = ReadTables(program);
  const QByteArray head = tables.value("head"), maxp = tables.value("maxp"), hhea = tables.value("hhea"),
                   hmtx = tables.value("hmtx"), loca = tables.value("loca"), glyf = tables.value("glyf");
  if (head.size() < 54 || maxp.size() < 6 || hhea.size() < 36) return std::nullopt;
  const int glyphCount = U16(maxp, 4), metricCount = U16(hhea, 34);
  const bool longOffsets = S16(head, 50) == 1;
  // 'loca' needs one entry more than there are glyphs, since a glyph ends where the next begins.
  // 'hmtx' holds 4 bytes for each full metric and 2 for each remaining glyph: 10 glyphs with 4
  // metrics need 16 + 12 = 28 bytes.
  if (metricCount < 1 || metricCount > glyphCount || loca.size() < (glyphCount + 1) * (longOffsets ? 4 : 2) ||
      hmtx.size() < 4 * metricCount + 2 * (glyphCount - metricCount))
    return std::nullopt;
  // Short entries store half the byte offset, so a stored 50 means byte 100.
  const auto offset = [&](int glyph) -> std::uint32_t {
    return longOffsets ? U32(loca, 4 * glyph) : 2u * U16(loca, 2 * glyph);
  };

  // The glyphs of the program first, so that a program that cannot be read leaves the union unchanged.
  std::vector<TGlyph> glyphs(glyphCount);
  for (int g = 0; g < glyphCount; ++g) {
    const std::uint32_t from = offset(g), to = offset(g + 1);
    if (from > to || to > std::uint32_t(glyf.size())) return std::nullopt;
    TGlyph& glyph = glyphs[g];
    glyph.outline = glyf.mid(int(from), int(to - from));
    if (glyph.outline.size() >= 10 && S16(glyph.outline, 0) < 0) return std::nullopt;  // composite
    // Glyphs past the full metrics share the last advance and have only a bearing of their own.
    // With 4 metrics, glyph 6 takes its advance from byte 12 and its bearing from byte 20.
    const int metric = std::min(g, metricCount - 1);
    glyph.advance = U16(hmtx, 4 * metric);
    glyph.leftBearing = g < metricCount ? S16(hmtx, 4 * g + 2) : S16(hmtx, 4 * metricCount + 2 * (g - metricCount));
  }
  const auto keyOf = [](const TGlyph& glyph) {
    QByteArray key = glyph.outline;
    Append16(key, glyph.advance);
    Append16(key, std::uint16_t(glyph.leftBearing));
    return key;
  };
  int added = 0;
  for (const TGlyph& glyph : glyphs) added += mNumberOfGlyph.contains(keyOf(glyph)) ? 0 : 1;
  // Glyph counts and numbers are written as 16-bit values, so the limit is tested before anything
  // is stored.
  if (GlyphCount() + added > 0xffff) return std::nullopt;

  // The box starts from the first program's values; starting from zeros would pull an xMin of 50
  // down to 0.
  if (mTables.isEmpty()) {
    mTables = tables;
    mMaxProfile.assign((kMaxProfileLength - kMaxProfileFirst) / 2, 0);
    for (int i = 0; i < 4; ++i) mBox[i] = S16(head, 36 + 2 * i);
  }
  // A 6-byte 'maxp' has no such values and skips the loop; a 32-byte one fills all 13 slots.
  for (int i = 0; kMaxProfileFirst + 2 * i + 2 <= std::min<int>(maxp.size(), kMaxProfileLength); ++i)
    mMaxProfile[i] = std::max(mMaxProfile[i], U16(maxp, kMaxProfileFirst + 2 * i));
  mBox[0] = std::min(mBox[0], S16(head, 36));
  mBox[1] = std::min(mBox[1], S16(head, 38));
  mBox[2] = std::max(mBox[2], S16(head, 40));
  mBox[3] = std::max(mBox[3], S16(head, 42));

  std::vector<std::uint16_t> numbers;
  numbers.reserve(glyphs.size());
  for (TGlyph& glyph : glyphs) {
    // The key is taken before the glyph is moved away. Equal glyphs within one program also get
    // one number, because each insertion is seen by the next lookup.
    const QByteArray key = keyOf(glyph);
    auto it = mNumberOfGlyph.constFind(key);
    if (it == mNumberOfGlyph.constEnd()) {
      it = mNumberOfGlyph.insert(key, std::uint16_t(mGlyphs.size()));
      mGlyphs.push_back(std::move(glyph));
    }
    numbers.push_back(*it);
  }
  return numbers;
}

QByteArray TFontProgramUnion::Program() const {
  if (mTables.isEmpty()) return QByteArray();
  QMap<QByteArray, QByteArray> tables;  // in tag order, as the table directory wants them
  for (auto it = mTables.constBegin(); it != mTables.constEnd(); ++it) tables.insert(it.key(), it.value());

  QByteArray glyf, loca, hmtx;
  std::uint16_t widest = 0;
  int minLeft = 0x7fff, minRight = 0x7fff, maxExtent = -0x8000;
  for (const TGlyph& glyph : mGlyphs) {
    // Taken before the outline is appended, so this is the glyph's start. An empty outline adds
    // nothing, and its two equal offsets mark a glyph without a shape.
    Append32(loca, std::uint32_t(glyf.size()));
    glyf.append(glyph.outline);
    while (glyf.size() % 4) glyf.append('\0');
    Append16(hmtx, glyph.advance);
    Append16(hmtx, std::uint16_t(glyph.leftBearing));
    widest = std::max(widest, glyph.advance);
    if (glyph.outline.size() >= 10) {
      const int xMin = S16(glyph.outline, 2), xMax = S16(glyph.outline, 6);
      minLeft = std::min(minLeft, int(glyph.leftBearing));
      // Right bearing is the advance less the left bearing and the outline's width: 600 - 50 -
      // (550 - 50) = 50.
      minRight = std::min(minRight, glyph.advance - glyph.leftBearing - (xMax - xMin));
      maxExtent = std::max(maxExtent, glyph.leftBearing + (xMax - xMin));
    }
  }
  Append32(loca, std::uint32_t(glyf.size()));
  tables["glyf"] = glyf;
  tables["loca"] = loca;
  tables["hmtx"] = hmtx;

  QByteArray& head = tables["head"];
  // Both the directory checksum of 'head' and the sum over the whole font must be taken while this
  // field is zero.
  Put32(head, 8, 0);  // checkSumAdjustment, set below
  for (int i = 0; i < 4; ++i) Put16(head, 36 + 2 * i, std::uint16_t(mBox[i]));
  Put16(head, 50, 1);  // long offsets in 'loca'
  QByteArray& hhea = tables["hhea"];
  Put16(hhea, 10, widest);
  // Without any outline the starting values are still in place, and the first program's figures
  // are kept.
  if (maxExtent > -0x8000) {
    Put16(hhea, 12, std::uint16_t(minLeft));
    Put16(hhea, 14, std::uint16_t(minRight));
    Put16(hhea, 16, std::uint16_t(maxExtent));
  }
  // Each glyph was written with a full advance and bearing pair, so the metric count equals the
  // glyph count.
  Put16(hhea, 34, std::uint16_t(mGlyphs.size()));
  QByteArray& maxp = tables["maxp"];
  Put16(maxp, 4, std::uint16_t(mGlyphs.size()));
  for (int i = 0; kMaxProfileFirst + 2 * i + 2 <= std::min<int>(maxp.size(), kMaxProfileLength); ++i)
    Put16(maxp, kMaxProfileFirst + 2 * i, mMaxProfile[i]);

  const int count = tables.size();
  // The directory's binary search fields come from the largest power of two within the table
  // count: 10 tables give 8 and 3, written as 128, 3 and 32.
  int power = 1, log2 = 0;
  while (power * 2 <= count) power *= 2, ++log2;
  QByteArray font;
  Append32(font, 0x00010000);
  Append16(font, std::uint16_t(count));
  Append16(font, std::uint16_t(power * 16));
  Append16(font, std::uint16_t(log2));
  Append16(font, std::uint16_t(count * 16 - power * 16));
  // Table data begins after the header and directory, at 172 for 10 tables. The rounding here must
  // match the padding in the loop that writes the data, which follows the same order; the recorded
  // length stays unpadded.
  int offset = 12 + 16 * count;
  for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
    font.append(it.key());
    Append32(font, TableChecksum(it.value()));
    Append32(font, std::uint32_t(offset));
    Append32(font, std::uint32_t(it.value().size()));
    offset += (it.value().size() + 3) / 4 * 4;
  }
  int headOffset = 0;
  for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
    if (it.key() == "head") headOffset = font.size();
    font.append(it.value());
    while (font.size() % 4) font.append('\0');
  }
  // Filling the zeroed field with this difference brings the sum of the whole font to 0xB1B0AFBA.
  Put32(font, headOffset + 8, 0xB1B0AFBAu - TableChecksum(font));
  return font;
}

}  // namespace tessaro
