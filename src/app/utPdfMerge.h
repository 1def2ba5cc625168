// Joins PDF files page by page into one, the pages unchanged: the parts of a document written by
// several processes become the document one process would have written.
#pragma once

#include <QString>
#include <QStringList>

namespace tessaro {

//! Writes the pages of \a parts, in order, into \a fileName; the document information (creator,
//! title) is the first part's. TessaroError naming the file when a part cannot be read or the
//! result cannot be written.
void MergePdfFiles(const QStringList& parts, const QString& fileName);

}  // namespace tessaro
