// The clip-print mode the main window and the clip print share.
#pragma once

namespace tessaro {

//! The shape the clip print tracks on the map; None when no clip action is running.
enum class TClipMode : int {
  None = 0,
  PointBuffer = 10,
  LineBuffer = 20,
  Rectangle = 30,
  Circle = 40,
  Polygon = 50,
};

}  // namespace tessaro
