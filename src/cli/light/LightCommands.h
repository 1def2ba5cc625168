// Commands of the batch tool that need no GIS runtime; they answer without loading QGIS.
#pragma once

#include <QStringList>

namespace tessaro::cli {

//! tessaro-cli sheet info|at …
int RunSheetCommand(const QStringList& args);
//! tessaro-cli gauss forward|inverse …
int RunGaussCommand(const QStringList& args);

}  // namespace tessaro::cli
