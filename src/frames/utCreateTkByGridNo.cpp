/*
 * Builds the frame of plane-grid sheets, either one given sheet or the polygons of a sheet file,
 * each drawn into its own output. Both runs start with StartRun, which settles scale and grid
 * spacing; then, sheet by sheet, SetUpSheet stores the corners, the output is prepared and
 * DrawGridSheet draws from what is stored. The free functions only compute lines and texts in map
 * metres, which the drawing methods add to the output. Sheet, the corner arrays and Job.Parameters
 * carry the state between these steps, so their order matters.
 */
#include "frames/utCreateTkByGridNo.h"

#include <qgsvectorlayer.h>

#include <cmath>

#include "common/utError.h"
#include "frames/utFrameSource.h"
#include "frames/utSheetIndexFile.h"
#include "gis/utFieldHelpers.h"

namespace tessaro {

namespace {

//! The ticks on the inner neatline and the crosses of the grid are 5 mm and 1 cm on paper.
constexpr double kTickLength = 50;  // 0.1 mm
constexpr double kCrossArm = 100;   // 0.1 mm

}  // namespace

// Collects the grid lines strictly inside the sheet, then turns them into ticks and crosses. A
// spacing of zero or less returns nothing, since it would divide by zero or keep the loops from
// ending.
std::vector<TSheetLine> GridSheetMarks(const TGridSheet& sheet, long long spacing, double tickLength, double crossArm) {
  std::vector<TSheetLine> lines;
  if (spacing <= 0) return lines;
  const double west = double(sheet.West), east = double(sheet.East());
  const double south = double(sheet.South), north = double(sheet.North());
  // Sheet edges lie on the grid of the spacing; the lines between them are whole multiples of it.
  std::vector<double> eastings, northings;
  // The division drops the remainder, so for coordinates that are not negative this starts at the
  // first multiple east of the west edge. With West 500000, East 500500 and spacing 100 it runs
  // from 500100 to 500400; the edges are left out because the neatline lies there.
  for (long long e = (sheet.West / spacing + 1) * spacing; e < sheet.East(); e += spacing)
    eastings.push_back(double(e));
  for (long long n = (sheet.South / spacing + 1) * spacing; n < sheet.North(); n += spacing)
    northings.push_back(double(n));
  for (double e : eastings) {
    lines.push_back({e, south, e, south + tickLength});
    lines.push_back({e, north - tickLength, e, north});
  }
  for (double n : northings) {
    lines.push_back({west, n, west + tickLength, n});
    lines.push_back({east - tickLength, n, east, n});
  }
  const double half = crossArm / 2;
  for (double e : eastings)
    for (double n : northings) {
      lines.push_back({e - half, n, e + half, n});
      lines.push_back({e, n - half, e, n + half});
    }
  return lines;
}

std::vector<TSheetText> GridCornerTexts(const TGridSheet& sheet, double gap, double lineHeight, const TInkInset& ink) {
  // x is the northing here, as in Gauss-Krüger coordinates: decimalsX comes from the sheet's
  // height and serves the northing, decimalsY from its width and serves the easting.
  const int decimalsX = KilometreDecimals(sheet.Denominator, sheet.Height);
  const int decimalsY = KilometreDecimals(sheet.Denominator, sheet.Width);
  const double inkHeight = lineHeight - ink.top - ink.bottom;
  std::vector<TSheetText> texts;
  for (int corner = 0; corner < 4; ++corner) {
    const bool southern = corner == 0 || corner == 3;
    const long long easting = corner < 2 ? sheet.West : sheet.East();
    const long long northing = southern ? sheet.South : sheet.North();
    const double x = double(easting), y = double(northing);
    // Stacked on the corner's vertical line, a northing of seven characters fits where it would not fit
    // across the band beside the corner. Lines are spaced by their ink: a box is taller than its digits.
    const double step = inkHeight + gap;
    // Moved by ink.top so that the digits, not their box, keep the gap. With lineHeight 10,
    // ink.top 2, ink.bottom 1 and gap 3, inkHeight is 7: a southern line has its top at y - 1 and
    // its ink from y - 3 to y - 10, a northern one its top at y + 12 and its ink from y + 10 to y
    // + 3.
    const double nearTop = southern ? y - gap + ink.top : y + gap + inkHeight + ink.top;
    const double farTop = southern ? nearTop - step : nearTop + step;
    // Below a southern corner the near line is the upper one, above a northern corner the far line
    // is; choosing by southern keeps the northing above the easting at all four.
    texts.push_back({KilometreText(northing, decimalsX), TSheetFont::Small, x, southern ? nearTop : farTop,
                     TVerticalAlignment::Top, THorizontalAlignment::Centre});
    texts.push_back({KilometreText(easting, decimalsY), TSheetFont::Small, x, southern ? farTop : nearTop,
                     TVerticalAlignment::Top, THorizontalAlignment::Centre});
  }
  return texts;
}

// The hyphen stays on the first line, so 3456.75-567.25 becomes 3456.75- over 567.25. Both parts
// are anchored on the middle of the cell, and DrawGridDiagram then sets the gap between them.
std::vector<TSheetText> GridCellNameTexts(const QString& name, const TSheetLine& cell) {
  const int hyphen = name.indexOf(QLatin1Char('-'));
  if (Gb18030Length(name) <= 8 || hyphen < 0) return CellNameTexts(name, cell);
  const double cx = (cell.x1 + cell.x2) / 2, cy = (cell.y1 + cell.y2) / 2;
  return {
      {name.left(hyphen + 1), TSheetFont::Diagram, cx, cy, TVerticalAlignment::Bottom, THorizontalAlignment::Centre},
      {name.mid(hyphen + 1), TSheetFont::Diagram, cx, cy, TVerticalAlignment::Top, THorizontalAlignment::Centre}};
}

// Subtitle1 is copied because SetUpSheet writes the sheet number into Job.Parameters.Subtitle1.
// Read back from there, the first sheet's number would pass for the operator's subtitle on the
// next sheet.
TCreateTkByGridNo::TCreateTkByGridNo(const TFrameJob& job, const TGridSheet& sheet, TGridNumbering numbering,
                                     const SpatialReference& system, const QString& outputPath)
    : TstandardMap(job, outputPath, QString()),
      Sheet(sheet),
      Numbering(numbering),
      System(system),
      mOperatorSubtitle(job.Parameters.Subtitle1) {}

TCreateTkByGridNo::TCreateTkByGridNo(const TFrameJob& job, int denominator, TGridKind kind, TGridNumbering numbering,
                                     const QString& outputPath, const QString& sheetFileName)
    : TstandardMap(job, outputPath, sheetFileName), Numbering(numbering), mOperatorSubtitle(job.Parameters.Subtitle1) {
  Sheet.Denominator = denominator;
  Sheet.Kind = kind;
  System = SheetSpatialReference;
}

QString TCreateTkByGridNo::NumberOf(const TGridSheet& sheet) const {
  QString number;
  if (!GridSheetNumber(sheet, Numbering, TSurveyArea(), number)) return QString();
  return number;
}

// Refuses an unusable run before the output is prepared, then sets the scale. ScaleFactor is the
// map metres of 0.1 mm on paper: at 1:1000 it is 1000 / 10000 = 0.1, so the 50 of kTickLength
// becomes 5 m.
void TCreateTkByGridNo::StartRun() {
  if (!HasOutputPath()) throw TessaroError(QStringLiteral("输出文件名不能为空"));
  if (!System || !System->IsValid()) throw TessaroError(QStringLiteral("没有定义坐标系统"));
  if (Job.Parameters.GeographicOutput || System->IsGeographic())
    throw TessaroError(QStringLiteral("公里格网图幅只能在平面坐标下生成"));
  TGridSize size;
  const TItemStatus scale = GridSheetSize(Sheet.Denominator, Sheet.Kind, size);
  if (!scale) throw TessaroError(scale.reason());
  ApplySheetZonePrefix();
  // The sheets' scale sets the scale of the run (texts, band, domain), and their grid is 10 cm on paper.
  SetScaleFactor(Sheet.Denominator / 10000.0);
  Job.Parameters.GridInterval = int(GridLineSpacing(Sheet.Denominator));
  CheckSheetParameters();
}

void TCreateTkByGridNo::SetUpSheet(const TGridSheet& sheet) {
  Sheet = sheet;
  // The number goes under the sheet's name unless a subtitle of the operator's stands there.
  Job.Parameters.Subtitle1 = mOperatorSubtitle.isEmpty() ? NumberOf(sheet) : mOperatorSubtitle;
  const double w = double(Sheet.West), e = double(Sheet.East()), s = double(Sheet.South), n = double(Sheet.North());
  // Corners run south-west, north-west, north-east, south-east. DrawGridSheet relies on that
  // order, taking 0 and 2 as opposite corners and 0 and 3 as the ends of the lower side.
  InnerX = {w, w, e, e};
  InnerY = {s, n, n, s};
  ComputeOuterCorners();
}

void TCreateTkByGridNo::Run() {
  StartRun();
  const QString number = NumberOf(Sheet);
  if (number.isEmpty()) throw TessaroError(QStringLiteral("图幅超出公里格网图幅号的范围"));
  CheckGridSystem(System->EpsgCode(),
                  {double(Sheet.West), double(Sheet.South), double(Sheet.East()), double(Sheet.North())});
  SetUpSheet(Sheet);
  SetDomainAround(System, double(Sheet.West), double(Sheet.South), double(Sheet.East()), double(Sheet.North()));
  QString name = number;
  PrepareOutput(name, System);
  TtkBaseClass::DrawSheet([this] { DrawGridSheet(); });
}

void TCreateTkByGridNo::RunSheetFile() {
  if (!SheetClass) throw TessaroError(QStringLiteral("没有指定图幅文件"));
  StartRun();
  const QgsRectangle extent = SheetClass->extent();
  CheckGridSystem(System->EpsgCode(), {extent.xMinimum(), extent.yMinimum(), extent.xMaximum(), extent.yMaximum()});
  // Copied before the loop, because SetUpSheet replaces the whole of Sheet for each accepted
  // polygon while the search needs the values the run was given.
  const TGridKind kind = Sheet.Kind;
  const int denominator = Sheet.Denominator;
  FrameEachFeature(
      *SheetClass, MakeWhereFilter(),
      [&](const QgsFeature& feature) {
        // A polygon is taken for the sheet holding its centre when its envelope is that sheet's, to 1 mm.
        double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
        EnvelopeCoords(QgsGeometry(feature.geometry()), xmin, ymin, xmax, ymax);
        TGridSheet sheet;
        // The centre lies half a sheet from the edges, so a small error in the coordinates cannot
        // pick a neighbour, as it could at a corner that four sheets share.
        const TItemStatus found = GridSheetAt((xmin + xmax) / 2, (ymin + ymax) / 2, denominator, kind, sheet);
        // The status is tested first, so sheet is compared only after a successful search. An edge
        // at 500000.0004 matches 500000, one at 500000.002 does not.
        const bool onGrid =
            found && std::abs(xmin - double(sheet.West)) < 1e-3 && std::abs(xmax - double(sheet.East())) < 1e-3 &&
            std::abs(ymin - double(sheet.South)) < 1e-3 && std::abs(ymax - double(sheet.North())) < 1e-3;
        if (!onGrid) {
          Record(TItemStatus::Failed(
              QStringLiteral("图幅文件%1中范围为 (%2, %3, %4, %5) 的面不是1:%6%7分幅的图幅, 没有生成图廓")
                  .arg(SheetFileName)
                  .arg(xmin, 0, 'f', 3)
                  .arg(ymin, 0, 'f', 3)
                  .arg(xmax, 0, 'f', 3)
                  .arg(ymax, 0, 'f', 3)
                  .arg(denominator)
                  .arg(GridKindText(kind))));
          return;
        }
        CurrentFeature = feature;
        SetUpSheet(sheet);
        PrepareOutputForFeature(feature, TemplateField, NameTemplate, *SheetClass, SheetSpatialReference);
        TtkBaseClass::DrawSheet([this] { DrawGridSheet(); });
      },
      FeatureSlice);
  CurrentFeature.reset();
}

void TCreateTkByGridNo::DrawGridSheet() {
  const TFrameParameters& p = Job.Parameters;
  const double f = p.ScaleFactor;
  if (p.CornerLabelsOn)
    for (const TSheetText& t : GridCornerTexts(Sheet, LabelGapY * f, TextHeight(p.CornerFont),
                                               TextInkInset(p.CornerFont, QStringLiteral("0123456789."), f)))
      AddText(t.text, p.CornerFont, t.x, t.y, t.vertical, t.horizontal);
  DrawNeatlines();
  if (p.OuterFrameWidth > 0) {
    const double band = p.OuterFrameWidth * f;
    const TFrameRect outer{OuterX[0], OuterY[0], OuterX[2], OuterY[2]};
    AddPolygon(FrameBandPolygon(outer, {outer.xmin - band, outer.ymin - band, outer.xmax + band, outer.ymax + band}),
               TPolygonCode::OuterBand);
  }
  TSheetDrawing marks;
  marks.lines = GridSheetMarks(Sheet, GridLineSpacing(Sheet.Denominator), kTickLength * f, kCrossArm * f);
  DrawSheetItems(*this, marks, GridLineCode, false);
  DrawScaleBar((OuterX[0] + OuterX[3]) / 2, (OuterY[0] + OuterY[3]) / 2);
  DrawMarginalTexts();
  DrawGridDiagram();
}

void TCreateTkByGridNo::DrawGridDiagram() {
  const TFrameParameters& p = Job.Parameters;
  if (!p.DiagramOn) return;
  const double f = p.ScaleFactor;
  // Placed as the diagram of every plane sheet; the neighbours' numbers follow from the grid.
  const TOuterAnchors a = OuterAnchors();
  const double x0 = a.xNW + BandWidth + p.DiagramX * f;
  const double y0 = a.yNW + p.DiagramY * f;
  const double w = p.DiagramWidth * f, h = p.DiagramHeight * f;
  TSheetDrawing table;
  table.lines = DiagramTableLines(x0, y0, w, h);
  DrawSheetItems(*this, table, TLineCode::Frame, false);
  DrawCentreCell(x0 + w, y0 + h, x0 + 2 * w, y0 + 2 * h);
  TSheetDrawing names;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (i == 1 && j == 1) continue;
      // The offsets 1 - j and i - 1 run from -1 to 1 and are both 0 only in the centre cell
      // skipped above; i = 0, j = 0 gives +1 and -1. A neighbour without a number leaves its cell
      // blank.
      const QString name = NumberOf(NeighbourSheet(Sheet, 1 - j, i - 1));
      if (name.isEmpty()) continue;
      std::vector<TSheetText> texts = GridCellNameTexts(name, DiagramCell(x0, y0, w, h, i, j));
      if (texts.size() == 2) {
        // The two lines meet by their ink, a gap apart, as in the diagram of the national sheets.
        const double gap = LabelGapY * f;
        // Each line moves by its ink inset less half the gap. With an inset of 3 below the digits
        // and a gap of 2, the upper line drops by 2 and its ink ends 1 above the middle; the lower
        // line mirrors this.
        texts[0].y -= TextInkInset(p.DiagramFont, texts[0].text, f).bottom - gap / 2;
        texts[1].y += TextInkInset(p.DiagramFont, texts[1].text, f).top - gap / 2;
      }
      for (TSheetText& t : texts) names.texts.push_back(std::move(t));
    }
  DrawSheetItems(*this, names, TLineCode::Frame, false);
}

}  // namespace tessaro
