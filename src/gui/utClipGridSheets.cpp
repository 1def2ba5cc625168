/*
 * Decides whether selected shapes are sheets of the kilometre grid and gathers them into one set
 * to be framed. GridSheetOfBox matches one envelope against the known sheet sizes and positions;
 * ClipGridSheets applies it to each shape and then checks that all share one scale and kind. A
 * selection that does not qualify gives nothing or throws, depending on whether its layer is a
 * sheet layer.
 */
#include "gui/utClipGridSheets.h"

#include <QStringList>
#include <cmath>

#include "common/utError.h"

namespace tessaro {

namespace {

// Sheet edges are whole metres; a polygon read back from a file may be off by rounding.
constexpr double kEdgeTolerance = 1e-3;

bool Near(double a, double b) {
  return std::abs(a - b) < kEdgeTolerance;
}

QString GridText(const TGridSheet& sheet) {
  return QStringLiteral("1:%1%2分幅").arg(sheet.Denominator).arg(GridKindText(sheet.Kind));
}

}  // namespace

std::optional<TGridSheet> GridSheetOfBox(const TPlaneBox& box) {
  const double width = box.East - box.West, height = box.North - box.South;
  for (const int denominator : {5000, 2000, 1000, 500})
    for (const TGridKind kind : {TGridKind::Square, TGridKind::Rect40x50}) {
      TGridSize size;
      if (!GridSheetSize(denominator, kind, size) || !Near(width, double(size.Width)) ||
          !Near(height, double(size.Height)))
        continue;
      TGridSheet sheet;
      // Looking up the sheet at the box's centre keeps rounding at the edges from picking a
      // neighbour. The corner test below then refuses a box of the right size that lies off the
      // grid.
      if (!GridSheetAt((box.West + box.East) / 2, (box.South + box.North) / 2, denominator, kind, sheet)) continue;
      if (Near(box.West, double(sheet.West)) && Near(box.South, double(sheet.South))) return sheet;
    }
  return std::nullopt;
}

std::optional<TClipGridSheets> ClipGridSheets(const std::vector<TSelectedSheetShape>& shapes, bool sheetLayer,
                                              const std::optional<TToolSheetGrid>& tool, TGridNumbering numbering) {
  if (shapes.empty() || (!sheetLayer && !tool)) return std::nullopt;
  TClipGridSheets result;
  for (size_t i = 0; i < shapes.size(); ++i) {
    const TSelectedSheetShape& shape = shapes[i];
    const std::optional<TGridSheet> sheet = shape.Rectangular ? GridSheetOfBox(shape.Box) : std::nullopt;
    // sheetLayer is tested first because tool may be empty for a sheet layer; the guard at the top
    // ensures that it is set otherwise.
    if (!sheetLayer && (!sheet || sheet->Denominator != tool->Denominator || sheet->Kind != tool->Kind))
      return std::nullopt;
    if (!sheet) {
      // An unnamed shape is given by its place in the selection, counted from 1.
      const QString name = shape.Name.trimmed().isEmpty() ? QStringLiteral("第%1个").arg(i + 1) : shape.Name.trimmed();
      throw TessaroError(
          QStringLiteral("所选图幅%1不是公里格网上的正方形或矩形图幅，不能按公里格网分幅打印").arg(name));
    }
    result.Sheets.push_back(*sheet);
  }
  QStringList grids;
  for (const TGridSheet& sheet : result.Sheets)
    if (!grids.contains(GridText(sheet))) grids << GridText(sheet);
  if (grids.size() > 1)
    throw TessaroError(QStringLiteral("所选图幅不在同一个公里格网上（有%1的图幅），请只选同一比例尺、同一分幅的图幅")
                           .arg(grids.join(QStringLiteral("、"))));
  // Rectangular sheets have no basic-sheet numbers.
  result.Numbering = numbering == TGridNumbering::Basic && result.Sheets.front().Kind == TGridKind::Square
                         ? TGridNumbering::Basic
                         : TGridNumbering::Kilometre;
  // Sheets holds one entry per shape in the same order, which callers use to pair sheets with
  // their features by index.
  return result;
}

}  // namespace tessaro
