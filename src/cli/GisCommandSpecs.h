// The help texts and option tables of the GIS module's commands, taken from the module when
// tessaro-cli is built (GisSpecsGenerator), so that help and option mistakes need no GIS runtime.
#pragma once

namespace tessaro::cli {

//! CommandSpecsToJson of the GIS module's commands.
const char* GisCommandSpecsJson();

}  // namespace tessaro::cli
