// One TrueType font program holding the glyphs of several subsets of a font: the subsets a PDF writer
// embeds per document differ in their glyphs and in their order, so documents joined into one can share
// one program when each of their fonts maps its glyph numbers onto the union's.
#pragma once

#include <QByteArray>
#include <QHash>
#include <cstdint>
#include <optional>
#include <vector>

namespace tessaro {

class TFontProgramUnion {
 public:
  //! Adds the glyphs of the TrueType program \a program that the union does not hold yet (a glyph is
  //! held when its outline and horizontal metrics are the same bytes) and returns, for each glyph of
  //! \a program, its number in the union. Nothing when \a program is no TrueType font of simple
  //! glyphs (composite glyphs refer to glyph numbers of their own program) or when the union would
  //! pass 65,535 glyphs; the union is unchanged then.
  std::optional<std::vector<std::uint16_t>> Add(const QByteArray& program);

  //! The union as a TrueType program: the tables of the first program added (names, OS/2) with the
  //! glyphs, metrics, glyph count and bounding box of every program added. Empty before the first Add.
  QByteArray Program() const;

  int GlyphCount() const { return int(mGlyphs.size()); }

 private:
  struct TGlyph {
    QByteArray outline;  //!< the glyph's bytes in 'glyf'
    std::uint16_t advance = 0;
    std::int16_t leftBearing = 0;
  };
  QHash<QByteArray, QByteArray> mTables;  //!< of the first program, by tag
  std::vector<TGlyph> mGlyphs;
  QHash<QByteArray, std::uint16_t> mNumberOfGlyph;  //!< by outline and metrics
  std::vector<std::uint16_t> mMaxProfile;           //!< the largest of each 'maxp' value after the count
  std::int16_t mBox[4] = {0, 0, 0, 0};              //!< xMin, yMin, xMax, yMax over the programs
};

}  // namespace tessaro
