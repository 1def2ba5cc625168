/*
 * Turns the four corners of a sheet into lines and anchored texts that a caller can draw; nothing
 * is kept between calls except the text codec. MatchSheetCorners settles the corner order, and the
 * functions that take corners pick their edges by fixed index, so corners in another order give
 * wrong edges without any error. For the kilometre grid, InscribedRectOf gives the span,
 * SheetGridPositions the coordinates within it, and VerticalLineEnds and HorizontalLineEnds carry
 * each line to the outer edges, which may slope. Bands, gaps and text heights must be in the unit
 * of the corners.
 */
#include "frames/utSheetGeometry.h"

#include <QTextCodec>
#include <cmath>

#include "frames/utFrameGeometry.h"
#include "frames/utFrameLimits.h"
#include "geodesy/utAngleText.h"

namespace tessaro {

namespace {

QPointF Corner(const TSheetCorners& c, int k) {
  return QPointF(c.x[k], c.y[k]);
}

}  // namespace

TSheetCorners MatchSheetCorners(const std::vector<QPointF>& points, double xmin, double ymin, double xmax,
                                double ymax) {
  const QPointF targets[4] = {{xmin, ymin}, {xmin, ymax}, {xmax, ymax}, {xmax, ymin}};
  TSheetCorners corners;
  for (int k = 0; k < 4; ++k) {
    // Only a start value above real coordinate distances; a corner with no point nearer than this
    // would take point 0.
    double best = 99999999;
    int bestIndex = 0;
    // Stops after four points, so the closing point of a five-point ring is not considered.
    for (int i = 0; i < 4 && i < int(points.size()); ++i) {
      const double d = std::fabs(points[i].x() - targets[k].x()) + std::fabs(points[i].y() - targets[k].y());
      if (d < best) {
        best = d;
        bestIndex = i;
      }
    }
    corners.x[k] = points[bestIndex].x();
    corners.y[k] = points[bestIndex].y();
  }
  return corners;
}

// The shift runs along the axes, not at right angles to the edges. With dx = dy = 80 a south-west
// corner (1000, 2000) moves to (920, 1920), and the north-west corner above it moves west and
// north.
TSheetCorners OuterCornersOf(const TSheetCorners& inner, double dx, double dy) {
  TSheetCorners outer;
  const int sx[4] = {-1, -1, 1, 1};
  const int sy[4] = {-1, 1, 1, -1};
  for (int k = 0; k < 4; ++k) {
    outer.x[k] = inner.x[k] + sx[k] * dx;
    outer.y[k] = inner.y[k] + sy[k] * dy;
  }
  return outer;
}

// Takes the inner one of each pair of corners: west corners at x = 0 and x = 10 give xW = 10. A
// vertical line between xW and xE therefore meets both the south and the north edge of the sheet,
// and likewise for horizontal lines.
TSheetRect InscribedRectOf(const TSheetCorners& inner) {
  return {std::max(inner.x[0], inner.x[1]), std::max(inner.y[0], inner.y[3]), std::min(inner.x[2], inner.x[3]),
          std::min(inner.y[1], inner.y[2])};
}

TOuterAnchors OuterAnchorsOf(const TSheetCorners& outer) {
  return {outer.x[1], std::min(outer.y[0], outer.y[3]), std::min(outer.x[2], outer.x[3]), outer.y[1]};
}

std::vector<TSheetLine> QuadrilateralEdges(const TSheetCorners& c) {
  std::vector<TSheetLine> lines;
  for (int k = 0; k < 4; ++k) {
    // The modulo closes the ring: the last edge runs from corner 3 back to corner 0.
    const int n = (k + 1) % 4;
    lines.push_back({c.x[k], c.y[k], c.x[n], c.y[n]});
  }
  return lines;
}

// Each line overruns the sheet by the band at both ends, which already ties the corners to the
// outer neatline, as CornerExtensionLines does for plane corners.
std::vector<TSheetLine> GeoInnerNeatline(double w, double s, double e, double n, double de, double df) {
  return {{w, s - df, w, n + df}, {w - de, n, e + de, n}, {e, s - df, e, n + df}, {w - de, s, e + de, s}};
}

std::vector<TSheetLine> GeoOuterNeatline(double w, double s, double e, double n, double de, double df) {
  return {{w - de, s - df, w - de, n + df},
          {w - de, n + df, e + de, n + df},
          {e + de, s - df, e + de, n + df},
          {w - de, s - df, e + de, s - df}};
}

std::vector<TSheetLine> CornerExtensionLines(const TSheetCorners& inner, const TSheetCorners& outer, double band) {
  std::vector<TSheetLine> lines;
  for (int k = 0; k < 4; ++k) {
    const double xk = inner.x[k], yk = inner.y[k];
    const bool west = k == 0 || k == 1;
    const bool south = k == 0 || k == 3;
    QPointF hit;
    // The probe only gives the direction. The line drawn ends at the intersection, which on a
    // sloping outer edge need not be exactly one band away.
    const QPointF horizontalProbe(west ? xk - band : xk + band, yk);
    const bool h = west ? LineIntersection(QPointF(xk, yk), horizontalProbe, Corner(outer, 0), Corner(outer, 1), hit)
                        : LineIntersection(QPointF(xk, yk), horizontalProbe, Corner(outer, 2), Corner(outer, 3), hit);
    // Keeps yk instead of hit.y(), so rounding in the intersection cannot tilt the line.
    if (h) lines.push_back({xk, yk, hit.x(), yk});
    const QPointF verticalProbe(xk, south ? yk - band : yk + band);
    const bool v = south ? LineIntersection(QPointF(xk, yk), verticalProbe, Corner(outer, 0), Corner(outer, 3), hit)
                         : LineIntersection(QPointF(xk, yk), verticalProbe, Corner(outer, 1), Corner(outer, 2), hit);
    if (v) lines.push_back({xk, yk, xk, hit.y()});
  }
  return lines;
}

// The inner corners only supply two different y values for a vertical probe through x. ys and yn
// are written only when both edges are met, so a caller must not read them after false.
bool VerticalLineEnds(const TSheetCorners& inner, const TSheetCorners& outer, double x, double& ys, double& yn) {
  const QPointF a(x, inner.y[0]), b(x, inner.y[1]);
  QPointF south, north;
  if (!LineIntersection(a, b, Corner(outer, 0), Corner(outer, 3), south)) return false;
  if (!LineIntersection(a, b, Corner(outer, 1), Corner(outer, 2), north)) return false;
  ys = south.y();
  yn = north.y();
  return true;
}

bool HorizontalLineEnds(const TSheetCorners& inner, const TSheetCorners& outer, double y, double& xw, double& xe) {
  const QPointF a(inner.x[0], y), b(inner.x[3], y);
  QPointF west, east;
  if (!LineIntersection(a, b, Corner(outer, 0), Corner(outer, 1), west)) return false;
  if (!LineIntersection(a, b, Corner(outer, 2), Corner(outer, 3), east)) return false;
  xw = west.x();
  xe = east.x();
  return true;
}

std::vector<double> SheetGridPositions(double low, double high, double band, double interval) {
  std::vector<double> positions;
  // Written as a negation so that NaN is caught along with zero and negative intervals, before the
  // divisions below.
  if (!(interval > 0)) return positions;
  CheckGridLineCount(high - low, interval, QStringLiteral("公里网间隔GridInterval"));
  // With band 80 and interval 1000, low = 1000 gives 2080 / 1000, cut to 2, so the first position
  // is 2000. With low = 920 the quotient is exactly 2, and the position 1000 lying on low + band
  // is left out.
  const double first = std::trunc((low + band + interval) / interval) * interval;
  // Number of steps after the first position. With first = 2000, high = 5080 gives 5 - 2 = 3 and
  // so four positions up to 5000; high = 1900 gives 1 - 2 = -1 and the loop adds nothing.
  const double n = std::trunc(std::trunc(std::trunc((high - band) / interval) - first / interval));
  // Multiplying from first, instead of adding up, keeps rounding errors from growing along the
  // axis.
  for (long long i = 0; i <= static_cast<long long>(n); ++i) positions.push_back(first + double(i) * interval);
  return positions;
}

TSheetDrawing SheetKmGrid(const TSheetCorners& inner, const TSheetCorners& outer, const TKmGridSettings& s) {
  TSheetDrawing d;
  const TSheetRect r = InscribedRectOf(inner);
  const double D = s.band, T1 = s.gapX, T2 = s.gapY, Hb = s.bigHeight, Hs = s.smallHeight;
  // Estimated widths of two characters, each taken as height / 2.1: a height of 4.2 gives 4.
  const double Wb = Hb / 2.1 * 2, Ws = Hs / 2.1 * 2;
  // Below 1000 m two neighbouring lines can lie in the same kilometre, such as 2000 and 2500, so
  // those labels are written whole by KmLabel. From 1000 m on, a label is split into a big leading
  // part and small kilometre digits.
  const bool thousands = s.interval >= 1000;
  auto text = [&](const QString& t, TSheetFont font, double x, double y, TVerticalAlignment v, THorizontalAlignment h) {
    d.texts.push_back({t, font, x, y, v, h});
  };

  const std::vector<double> xs = SheetGridPositions(r.xW, r.xE, D, s.interval);
  for (size_t i = 0; i < xs.size(); ++i) {
    const double X = xs[i];
    double ys = 0, yn = 0;
    if (!VerticalLineEnds(inner, outer, X, ys, yn)) continue;
    if (s.mode == 1) {
      d.lines.push_back({X, ys, X, yn});
    } else {
      // Ticks run inward from the outer edge over the band's width and leave the sheet's interior
      // free.
      d.lines.push_back({X, ys, X, ys + D});
      d.lines.push_back({X, yn, X, yn - D});
    }
    if (!s.labels) continue;
    if (!thousands) {
      const QString t = KmLabel(s.digitsBefore, s.digitsAfter, X);
      text(t, TSheetFont::Small, X, yn - T2, TVerticalAlignment::Top, THorizontalAlignment::Centre);
      text(t, TSheetFont::Small, X, ys - T2 + Hs, TVerticalAlignment::Top, THorizontalAlignment::Centre);
      continue;
    }
    // Only the outermost positions carry the leading part; a single position is both first and
    // last and gets it once. It ends at the line, and the kilometre digits start T1 to the right
    // of it.
    if (i == 0 || i + 1 == xs.size()) {
      const QString lead = KmLeadText(s.zonePrefix, X);
      text(lead, TSheetFont::Big, X, yn - T2, TVerticalAlignment::Top, THorizontalAlignment::Right);
      text(lead, TSheetFont::Big, X, ys + T2 + Hb, TVerticalAlignment::Top, THorizontalAlignment::Right);
    }
    const QString km = KmTwoDigitText(X);
    text(km, TSheetFont::Small, X + T1, yn - T2, TVerticalAlignment::Top, THorizontalAlignment::Left);
    text(km, TSheetFont::Small, X + T1, ys - T2 + Hs, TVerticalAlignment::Top, THorizontalAlignment::Left);
  }

  const std::vector<double> ys = SheetGridPositions(r.yS, r.yN, D, s.interval);
  for (size_t j = 0; j < ys.size(); ++j) {
    const double Y = ys[j];
    double xw = 0, xe = 0;
    if (!HorizontalLineEnds(inner, outer, Y, xw, xe)) continue;
    if (s.mode == 1) {
      d.lines.push_back({xw, Y, xe, Y});
    } else {
      d.lines.push_back({xw, Y, xw + D, Y});
      d.lines.push_back({xe - D, Y, xe, Y});
    }
    if (!s.labels) continue;
    if (!thousands) {
      const QString t = KmLabel(s.digitsBefore, s.digitsAfter, Y);
      // Both labels stand on the line within the band: the west one ends at the band's inner side,
      // the east one begins there.
      text(t, TSheetFont::Small, xw + D, Y, TVerticalAlignment::Bottom, THorizontalAlignment::Right);
      text(t, TSheetFont::Small, xe - D, Y, TVerticalAlignment::Bottom, THorizontalAlignment::Left);
      continue;
    }
    // The anchor is the text's top, so small digits of height 20 with a gap of 5 reach from Y + 5
    // to Y + 25.
    const double yt = Y + Hs + T2;
    if (j == 0 || j + 1 == ys.size()) {
      // The zone prefix belongs to the easting alone, so northings pass an empty one.
      const QString lead = KmLeadText(QString(), Y);
      text(lead, TSheetFont::Big, xw + T1, yt, TVerticalAlignment::Top, THorizontalAlignment::Left);
      // Leaves Ws for the digits that end at xe, then the gap T1, then Wb for the leading part
      // itself.
      text(lead, TSheetFont::Big, xe - T1 - Ws - Wb, yt, TVerticalAlignment::Top, THorizontalAlignment::Left);
    }
    const QString km = KmTwoDigitText(Y);
    // Wb is kept free on every row, even where no leading part is written, so the digits stand in
    // one column.
    text(km, TSheetFont::Small, xw + T1 + Wb, yt, TVerticalAlignment::Top, THorizontalAlignment::Left);
    text(km, TSheetFont::Small, xe, yt, TVerticalAlignment::Top, THorizontalAlignment::Right);
  }
  return d;
}

std::vector<double> SheetGraticuleValues(double from, double to, double step) {
  std::vector<double> values;
  if (!(step > 0)) return values;
  CheckGridLineCount(to - from, step, QStringLiteral("经纬网间隔GraticuleLonStep/GraticuleLatStep"));
  // The limits themselves are left out, and the half step keeps rounding in the repeated addition
  // from letting the upper one in. From 114 to 115 by 0.25 this gives 114.25, 114.5 and 114.75. A
  // last value within half a step of the end is dropped too: 0 to 1 by 0.3 stops at 0.6.
  for (double v = from + step; v < to - step / 2; v += step) values.push_back(v);
  return values;
}

// Rows count from the north while y grows from the table's lower edge, hence 2 - j: row 0 lies
// between y0 + 2h and y0 + 3h.
TSheetLine DiagramCell(double x0, double y0, double w, double h, int i, int j) {
  return {x0 + i * w, y0 + (2 - j) * h, x0 + (i + 1) * w, y0 + (3 - j) * h};
}

std::vector<TSheetLine> DiagramTableLines(double x0, double y0, double w, double h) {
  std::vector<TSheetLine> lines;
  for (int k = 0; k <= 3; ++k) lines.push_back({x0, y0 + k * h, x0 + 3 * w, y0 + k * h});
  for (int k = 0; k <= 3; ++k) lines.push_back({x0 + k * w, y0, x0 + k * w, y0 + 3 * h});
  return lines;
}

// Cell (1, 1) probes the centre itself, and cell (0, 0) the point one step west and one step north
// of it.
QPointF NeighbourProbe(double xc, double yc, double dx, double dy, int i, int j) {
  return QPointF(xc + (i - 1) * dx, yc + (1 - j) * dy);
}

int Gb18030Length(const QString& text) {
  // Looked up once and owned by Qt, so it must not be deleted. Without this codec the length falls
  // back to the local 8-bit encoding and then depends on the system.
  static QTextCodec* codec = QTextCodec::codecForName("GB18030");
  return codec ? codec->fromUnicode(text).size() : text.toLocal8Bit().size();
}

std::pair<QString, QString> SplitHalves(const QString& text) {
  // Splits by code points and not by QChar, so a character stored as a surrogate pair is never cut
  // in two. Five characters give 2 and 3; a single one leaves the first half empty.
  const QVector<uint> characters = text.toUcs4();
  const int m = characters.size();
  const int half = m / 2;
  return {QString::fromUcs4(characters.constData(), half), QString::fromUcs4(characters.constData() + half, m - half)};
}

// The left anchor is worked out from the estimated width, so each line is centred by itself. With
// h = 2.1, four Chinese characters are 8 bytes wide and start at cx - 4. Five of them split into 4
// and 6 bytes, starting at cx - 2 and cx - 3, the first line standing on cy and the second hanging
// from it.
std::vector<TSheetText> CellNameTexts(const QString& name, double h, const TSheetLine& cell) {
  const double cx = (cell.x1 + cell.x2) / 2, cy = (cell.y1 + cell.y2) / 2;
  const int n = Gb18030Length(name);
  if (n <= 8)
    return {{name, TSheetFont::Diagram, cx - n * h / 2.1 / 2, cy + h / 2, TVerticalAlignment::Top,
             THorizontalAlignment::Left}};
  const auto [first, second] = SplitHalves(name);
  const int nf = Gb18030Length(first), ns = Gb18030Length(second);
  return {
      {first, TSheetFont::Diagram, cx - nf * h / 2.1 / 2, cy, TVerticalAlignment::Bottom, THorizontalAlignment::Left},
      {second, TSheetFont::Diagram, cx - ns * h / 2.1 / 2, cy, TVerticalAlignment::Top, THorizontalAlignment::Left}};
}

// Returns one text with a line break instead of two placed texts, so the caller has a single
// anchor to set. Six Chinese characters are 12 bytes and become two lines of three.
QString CellNameGeoText(const QString& name) {
  if (Gb18030Length(name) <= 10) return name;
  const auto [first, second] = SplitHalves(name);
  return first + QStringLiteral("\r\n") + second;
}

}  // namespace tessaro
