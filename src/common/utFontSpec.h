// A font as the frame parameters carry it: face, size in points, style and colour.
#pragma once

#include <QColor>
#include <QFont>

namespace tessaro {

struct TFontSpec {
  QFont font;  //!< family, point size, bold, italic, underline, strike-out
  QColor color = Qt::black;

  TFontSpec() = default;
  TFontSpec(const QString& family, double points, bool bold = false, bool italic = false, const QColor& c = Qt::black)
      : color(c) {
    font.setFamily(family);
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setItalic(italic);
  }
  bool operator==(const TFontSpec& o) const { return font == o.font && color == o.color; }
};

//! Windows colour value (red in the lowest byte, 0x00BBGGRR) of a colour.
inline int ToColorRef(const QColor& c) {
  return c.red() | (c.green() << 8) | (c.blue() << 16);
}
//! The colour of a Windows colour value; a negative value gives an invalid colour (no colour given).
inline QColor FromColorRef(int value) {
  if (value < 0) return QColor();
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

}  // namespace tessaro
