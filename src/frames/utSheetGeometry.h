// The geometry of standard-sheet frames as values: corners matched to the envelope, outer corners,
// neatlines, corner extension lines, the kilometre grid with its labels, graticule steps and the
// adjoining-sheet diagram. Corner order everywhere: 0 south-west, 1 north-west, 2 north-east,
// 3 south-east; x is the easting (metres) or the longitude (degrees), y the northing or the latitude.
#pragma once

#include <QPointF>
#include <QString>
#include <array>
#include <utility>
#include <vector>

#include "gis/utFrameCodes.h"

namespace tessaro {

struct TSheetCorners {
  std::array<double, 4> x{};
  std::array<double, 4> y{};
};

struct TSheetLine {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

//! Which font of the frame parameters a text uses.
enum class TSheetFont { Big, Small, Diagram };

//! A text with its anchors.
struct TSheetText {
  QString text;
  TSheetFont font = TSheetFont::Small;
  double x = 0, y = 0;
  TVerticalAlignment vertical = TVerticalAlignment::Top;
  THorizontalAlignment horizontal = THorizontalAlignment::Left;
};

//! Corner k takes the point among the first four of \a points nearest (|dx| + |dy|) to its envelope
//! corner; among equal distances the lower index wins, and one point may serve two corners.
//! \a points must hold at least four points.
TSheetCorners MatchSheetCorners(const std::vector<QPointF>& points, double xmin, double ymin, double xmax, double ymax);

//! Every corner moved outward by \a dx in x and \a dy in y (west corners west, south corners south).
TSheetCorners OuterCornersOf(const TSheetCorners& inner, double dx, double dy);

struct TSheetRect {
  double xW = 0, yS = 0, xE = 0, yN = 0;
};
//! The largest axis-parallel rectangle with sides through the inner corners inside the neatline.
TSheetRect InscribedRectOf(const TSheetCorners& inner);

struct TOuterAnchors {
  double xNW = 0, yS = 0, xE = 0, yNW = 0;
};
//! xNW = outer x[1], yS = min(outer y[0], y[3]), xE = min(outer x[2], x[3]), yNW = outer y[1].
TOuterAnchors OuterAnchorsOf(const TSheetCorners& outer);

//! The four edges corner k to corner k + 1 (west, north, east, south).
std::vector<TSheetLine> QuadrilateralEdges(const TSheetCorners& corners);

//! Inner and outer neatline of a geographic sheet W..E × S..N (degrees) with the band \a e (longitude)
//! and \a f (latitude): the inner edges run on to the outer neatline. West, north, east, south.
std::vector<TSheetLine> GeoInnerNeatline(double west, double south, double east, double north, double e, double f);
std::vector<TSheetLine> GeoOuterNeatline(double west, double south, double east, double north, double e, double f);

//! The corner extension lines from each inner corner to the outer neatline, horizontal then vertical
//! per corner; a probe parallel to its outer edge gives no line.
std::vector<TSheetLine> CornerExtensionLines(const TSheetCorners& inner, const TSheetCorners& outer, double band);

//! Where the vertical line at \a x meets the outer south (\a ys) and north (\a yn) edge; false when a
//! probe is parallel to its edge.
bool VerticalLineEnds(const TSheetCorners& inner, const TSheetCorners& outer, double x, double& ys, double& yn);
//! Where the horizontal line at \a y meets the outer west (\a xw) and east (\a xe) edge.
bool HorizontalLineEnds(const TSheetCorners& inner, const TSheetCorners& outer, double y, double& xw, double& xe);

//! Grid positions of one axis: multiples of \a interval from the first beyond \a low + \a band (one exactly
//! there is skipped) to the last not beyond \a high - \a band. Empty for an interval of 0 or less.
std::vector<double> SheetGridPositions(double low, double high, double band, double interval);

//! What the kilometre grid reads of the frame parameters, in map metres.
struct TKmGridSettings {
  int mode = 1;            //!< 1 full lines, 0 ticks in the band
  double interval = 1000;  //!< I
  double band = 80;        //!< D
  double gapX = 5;         //!< T1
  double gapY = 5;         //!< T2
  double bigHeight = 0;    //!< Hb
  double smallHeight = 0;  //!< Hs
  bool labels = false;     //!< KmTextOn
  int digitsBefore = 2;
  int digitsAfter = 2;
  QString zonePrefix;
};

struct TSheetDrawing {
  std::vector<TSheetLine> lines;
  std::vector<TSheetText> texts;
};

//! Lines or ticks and labels of the kilometre grid of a sheet (plane corners).
TSheetDrawing SheetKmGrid(const TSheetCorners& inner, const TSheetCorners& outer, const TKmGridSettings& s);

//! Graticule values from \a from + \a step by repeated addition while below \a to - \a step / 2.
std::vector<double> SheetGraticuleValues(double from, double to, double step);

//! Adjoining-sheet diagram cell (i, j): column i west to east, row j north to south, origin (x0, y0) at
//! the table's lower-left corner, cells \a w × \a h.
TSheetLine DiagramCell(double x0, double y0, double w, double h, int i, int j);
//! The four horizontal then the four vertical lines of the 3 × 3 table.
std::vector<TSheetLine> DiagramTableLines(double x0, double y0, double w, double h);
//! The point probed for the name of cell (i, j): (xc + (i − 1) dx, yc + (1 − j) dy).
QPointF NeighbourProbe(double xc, double yc, double dx, double dy, int i, int j);

//! Length of \a text in bytes of GB18030 (a Chinese character counts 2).
int Gb18030Length(const QString& text);
//! The first m div 2 characters and the rest (m characters; an odd one goes to the second half).
std::pair<QString, QString> SplitHalves(const QString& text);
//! A name in a plane cell: one line up to 8 bytes, else two halves meeting at the cell's middle; widths
//! are estimated as bytes × \a h ÷ 2.1 (h = text height in map metres).
std::vector<TSheetText> CellNameTexts(const QString& name, double h, const TSheetLine& cell);
//! A name of a geographic cell: above 10 bytes its halves joined by CR LF.
QString CellNameGeoText(const QString& name);

}  // namespace tessaro
