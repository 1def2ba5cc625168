// Joins PDF files page by page into one, the pages unchanged: the parts of a document written by
// several processes become the document one process would have written.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace tessaro {

//! Writes the pages of \a parts, in order, into \a fileName, part after part: a part is read, its
//! pages' objects are written and it is released before the next, so memory does not grow with the
//! pages. The subsets of one TrueType font that the parts embed (each part its own, as Qt writes them)
//! become one program holding all their glyphs, each part's font mapping its glyph numbers onto it;
//! other font programs of the same bytes are written once. The document information (creator,
//! title) is the first part's. TessaroError naming the file when a part cannot be read or the
//! result cannot be written.
void MergePdfFiles(const QStringList& parts, const QString& fileName);

//! The same, with \a beforePart called with the index of each part before it is read: it may wait for
//! the part to be written (the parts of processes still drawing are joined as they end) or throw to
//! stop the join, its exception passed on unchanged.
void MergePdfFiles(const QStringList& parts, const QString& fileName, const std::function<void(int)>& beforePart);

}  // namespace tessaro
