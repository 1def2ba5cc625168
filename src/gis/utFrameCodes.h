// The codes a frame's lines and polygons carry in their ID field. The stored values are the numbers
// of the enumerators.
#pragma once

namespace tessaro {

//! ID of a frame line.
enum class TLineCode : int {
  Crosshair = 0,  //!< crosshair crosses of rectangular frames
  Frame = 1,      //!< inner neatline, corner extensions, grid lines and ticks, graticule, diagram lines
  OuterNeatline = 2,
  ScaleBar = 3,
};

//! ID of a frame polygon.
enum class TPolygonCode : int {
  DiagramCentre = 1,  //!< the centre cell of the adjoining-sheet diagram
  OuterBand = 10,     //!< the filled outer frame band of rectangular frames
};

}  // namespace tessaro
