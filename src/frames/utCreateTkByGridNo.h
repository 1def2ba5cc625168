// The frame of one large-scale sheet of the plane grid (1:5,000 to 1:500) given by its kilometre or
// basic-sheet number: the inner neatline on the sheet's grid edges, the 10 cm kilometre grid as crosses
// inside and ticks on the inside of the neatline, the corner coordinates in kilometres, the outer
// frame, the sheet name and number above, the adjoining-sheet diagram with the eight neighbours'
// numbers, and the marginal texts of the frame parameters (secret level, scale, systems, dates,
// surveyor lines).
#pragma once

#include <vector>

#include "frames/utSheetGeometry.h"
#include "frames/utstandardMap.h"
#include "geodesy/utGridSheets.h"
#include "gis/utFieldHelpers.h"

namespace tessaro {

//! The kilometre marks of \a sheet at \a spacing metres: ticks of \a tickLength from the inner neatline
//! inward at every grid line, and crosses of arms \a crossArm long at every grid intersection inside.
//! Plane metres, x easting and y northing.
std::vector<TSheetLine> GridSheetMarks(const TGridSheet& sheet, long long spacing, double tickLength, double crossArm);

//! The corner coordinates of \a sheet in kilometres, corner 0 south-west, 1 north-west, 2 north-east,
//! 3 south-east: two lines centred on the corner in the band outside it, the northing above the
//! easting, their ink \a gap from the neatline and from each other. \a lineHeight is the height of one
//! line and \a ink how far the ink of the digits stands inside it (map metres).
std::vector<TSheetText> GridCornerTexts(const TGridSheet& sheet, double gap, double lineHeight, const TInkInset& ink);

//! A neighbour's number in a diagram cell: on one line when it has at most 8 bytes, else broken after its
//! first hyphen (x on the first line, y on the second) or, without one, into halves.
std::vector<TSheetText> GridCellNameTexts(const QString& name, const TSheetLine& cell);

class TCreateTkByGridNo : public TstandardMap {
 public:
  //! Create: the generator on \a outputPath for \a sheet, its neighbours named in \a numbering (km or
  //! basic), in the plane system \a system (a Gauss-Krüger system of the program, with the zone number
  //! in the eastings exactly when the sheet's y has it).
  TCreateTkByGridNo(const TFrameJob& job, const TGridSheet& sheet, TGridNumbering numbering,
                    const SpatialReference& system, const QString& outputPath);

  //! Create for the sheets of the sheet file \a sheetFileName (the polygons of sheet index --grid) of
  //! scale 1:\a denominator and shape \a kind, in the file's system.
  TCreateTkByGridNo(const TFrameJob& job, int denominator, TGridKind kind, TGridNumbering numbering,
                    const QString& outputPath, const QString& sheetFileName);

  //! Frames the sheet into the dataset named by its number.
  void Run();
  //! Frames every polygon of the sheet file that WhereClause selects into the dataset NameTemplate
  //! names; a polygon whose envelope is not a sheet of the grid is one of the Problems and gets no
  //! dataset.
  void RunSheetFile();

  TGridSheet Sheet;
  TGridNumbering Numbering = TGridNumbering::Kilometre;
  SpatialReference System;

 private:
  //! The number of \a sheet in Numbering; empty outside the grid.
  QString NumberOf(const TGridSheet& sheet) const;
  //! The checks and the scale of a run.
  void StartRun();
  //! Makes \a sheet the current sheet: its corners and the number under its name.
  void SetUpSheet(const TGridSheet& sheet);
  void DrawGridSheet();
  void DrawGridDiagram();

  QString mOperatorSubtitle;  //!< Subtitle1 of the job, which stands in place of the number when set
};

}  // namespace tessaro
