// The codes a frame's lines and polygons carry in their ID field (the stored values are the numbers
// of the enumerators) and the anchors of its texts.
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

//! Vertical anchor of a frame text: the stored alignment values are 0, 1 and 3.
enum class TVerticalAlignment : int { Top = 1, Middle = 2, Bottom = 3 };
//! Horizontal anchor of a frame text: the stored alignment values are 0, 1 and 2.
enum class THorizontalAlignment : int { Left = 1, Centre = 2, Right = 3 };

}  // namespace tessaro
