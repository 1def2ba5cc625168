// The file a write to a path reaches: an output given as a symbolic link is the file the link names,
// so that it is locked, staged beside and replaced there, and the link stays a link.
#pragma once

#include <QString>

namespace tessaro {

//! The absolute path of the file that writing to \a path changes: every symbolic link of the path
//! followed (also a last link whose target does not exist yet), its folder without links. \a path
//! itself (made absolute) when a link cannot be resolved (a loop, more than 40 links).
QString RealOutputPath(const QString& path);

}  // namespace tessaro
