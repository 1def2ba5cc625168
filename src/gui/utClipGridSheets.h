// The kilometre-grid sheets of a select-objects clip print: which selected features are sheets of the
// plane grid (1:5,000 to 1:500), the one scale they share and how their neighbours are numbered. Values
// in, values out; the clip print reads the features and frames the sheets.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "geodesy/utGridSheets.h"

namespace tessaro {

//! The plane grid the frame tool's 分幅 and scale choose.
struct TToolSheetGrid {
  TGridKind Kind = TGridKind::Square;
  int Denominator = 500;  //!< 5000, 2000, 1000 or 500
};

//! One selected feature as the grid sees it.
struct TSelectedSheetShape {
  TPlaneBox Box;            //!< its envelope, metres of its layer's system
  bool Rectangular = true;  //!< its area fills its envelope
  QString Name;             //!< how the operator knows it (its NAME), for messages
};

//! The sheets to frame, in the order selected, all of one scale and shape.
struct TClipGridSheets {
  std::vector<TGridSheet> Sheets;
  TGridNumbering Numbering = TGridNumbering::Kilometre;
};

//! The grid sheet whose extent \a box is, to 1 mm, of any scale and shape (their sizes all differ: a
//! 250 m square is 1:500, a 1 km square 1:2,000, 800 m × 1 km a rectangular 1:2,000); nothing otherwise.
std::optional<TGridSheet> GridSheetOfBox(const TPlaneBox& box);

//! The sheets of a selection, or nothing when it is not one of grid sheets and is printed as before:
//! - \a sheetLayer (a layer written by sheet index --grid): every shape must be a sheet, and all of one
//!   scale and shape; TessaroError naming the first that is not, or the scales found;
//! - otherwise, with \a tool, when every shape is a sheet of that grid.
//! \a numbering is how the neighbours are numbered (km or basic).
std::optional<TClipGridSheets> ClipGridSheets(const std::vector<TSelectedSheetShape>& shapes, bool sheetLayer,
                                              const std::optional<TToolSheetGrid>& tool, TGridNumbering numbering);

}  // namespace tessaro
