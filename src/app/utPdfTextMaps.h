// The text maps (ToUnicode CMaps) of a PDF written by Qt, mended: Qt maps each glyph to the lowest code
// point of the font that reaches it, and CJK fonts draw a radical and its ideograph with one glyph, so
// "土", "用" or "黄" would be extracted and searched as the radicals U+2F1F, U+2F64 and U+2EE9.
#pragma once

#include <QByteArray>
#include <QFile>

namespace tessaro {

//! The unified ideograph a Kangxi radical or CJK supplement radical (U+2E80–U+2FDF) stands for, as
//! Unicode's EquivalentUnifiedIdeograph.txt gives it; \a codePoint itself when it is none or has none in
//! the basic plane.
char16_t EquivalentIdeograph(char16_t codePoint);

//! Replaces in the text map \a cmap (from "begincmap" to "endcmap") every destination that is a radical
//! by its ideograph, in place and keeping the length; the source codes are left alone. True when
//! something was replaced.
bool MendRadicalsOfTextMap(QByteArray& cmap);

//! MendRadicalsOfTextMap on every uncompressed text map of the PDF \a file (open for reading and
//! writing), a block at a time; no offset of the file moves. False when it cannot be read or written.
bool MendRadicalsOfTextMaps(QFile& file);

}  // namespace tessaro
