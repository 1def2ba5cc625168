/*
 * Turns the text of the coordinate and sheet-grid options into enums, flags and numbers, and
 * throws a UsageError for a value it does not accept. The readers that return an optional give
 * nullopt for an absent option, so a caller can tell "not given" from a choice;
 * ReadProjectionOptions and GridNumberingOption fill in defaults themselves. The grid readers
 * compare against the same name functions that turn an enum back into text, so both directions
 * share one spelling.
 */
#include "cli/support/GeodesyOptions.h"

#include <cmath>

namespace tessaro::cli {

std::optional<TDatum> DatumOption(const CliArgs& args) {
  const std::optional<QString> datum = args.Value(QStringLiteral("datum"));
  if (!datum) return std::nullopt;
  if (*datum == QLatin1String("xian80")) return TDatum::Xian1980;
  if (*datum == QLatin1String("beijing54")) return TDatum::Beijing1954;
  if (*datum == QLatin1String("cgcs2000")) return TDatum::CGCS2000;
  throw UsageError(QStringLiteral("--datum 只能是 xian80、beijing54 或 cgcs2000, 而不是“%1”").arg(*datum));
}

std::optional<bool> ThreeDegreeZonesOption(const CliArgs& args) {
  const std::optional<QString> zones = args.Value(QStringLiteral("zones"));
  if (!zones) return std::nullopt;
  if (*zones == QLatin1String("3")) return true;
  if (*zones == QLatin1String("6")) return false;
  throw UsageError(QStringLiteral("--zones 只能是 3 或 6, 而不是“%1”").arg(*zones));
}

std::optional<double> CentralMeridianOption(const CliArgs& args) {
  const std::optional<double> cm = args.Number(QStringLiteral("cm"));
  // An absent option passes through as nullopt; infinity and NaN are doubles too, so they need
  // this test of their own.
  if (cm && !std::isfinite(*cm)) throw UsageError(QStringLiteral("--cm 需要一个有限的数值"));
  return cm;
}

std::optional<TGridKind> GridKindOption(const CliArgs& args) {
  const std::optional<QString> grid = args.Value(QStringLiteral("grid"));
  if (!grid) return std::nullopt;
  // A new kind must join this list as well as GridKindName, or its name is refused as a usage
  // error.
  for (TGridKind kind : {TGridKind::Square, TGridKind::Rect40x50})
    if (*grid == GridKindName(kind)) return kind;
  throw UsageError(
      QStringLiteral("--grid 只能是 square (正方形分幅) 或 rect40x50 (40×50厘米矩形分幅), 而不是“%1”").arg(*grid));
}

TGridNumbering GridNumberingOption(const CliArgs& args) {
  const std::optional<QString> numbering = args.Value(QStringLiteral("numbering"));
  if (!numbering) return TGridNumbering::Kilometre;
  for (TGridNumbering n :
       {TGridNumbering::Kilometre, TGridNumbering::Basic, TGridNumbering::RowColumn, TGridNumbering::Serial})
    if (*numbering == GridNumberingName(n)) return n;
  throw UsageError(QStringLiteral("--numbering 只能是 km、basic、rowcol 或 serial, 而不是“%1”").arg(*numbering));
}

QString GridKindName(TGridKind kind) {
  return kind == TGridKind::Square ? QStringLiteral("square") : QStringLiteral("rect40x50");
}

QString GridNumberingName(TGridNumbering numbering) {
  switch (numbering) {
    case TGridNumbering::Basic:
      return QStringLiteral("basic");
    case TGridNumbering::RowColumn:
      return QStringLiteral("rowcol");
    case TGridNumbering::Serial:
      return QStringLiteral("serial");
    // Kilometre leaves the switch for the final return, which also answers a value outside the
    // enumerators.
    case TGridNumbering::Kilometre:
      break;
  }
  return QStringLiteral("km");
}

TProjectionOptions ReadProjectionOptions(const CliArgs& args) {
  TProjectionOptions options;
  options.datum = DatumOption(args).value_or(TDatum::Xian1980);
  // value_or replaces only an absent option: --zones 6 yields an optional holding false, which
  // stays false.
  options.threeDegreeZones = ThreeDegreeZonesOption(args).value_or(true);
  options.addZoneNumber = args.Has(QStringLiteral("zone-number"));
  options.centralMeridian = CentralMeridianOption(args);
  return options;
}

}  // namespace tessaro::cli
