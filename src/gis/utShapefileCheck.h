// The check of a shapefile given as input, before it is read: its three files are there and none is
// shorter than its header says, so that a damaged input is named as such instead of failing later
// with a message about the fields or the parameters.
#pragma once

#include <QString>

namespace tessaro {

//! TessaroError naming the file when \a path (a ".shp", letter case ignored) is missing, lacks its
//! ".shx" index or ".dbf" table, or any of the three is shorter than its header states. Paths of
//! other kinds pass unchecked.
void CheckShapefileInput(const QString& path);

}  // namespace tessaro
