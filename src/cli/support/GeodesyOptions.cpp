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
  if (cm && !std::isfinite(*cm)) throw UsageError(QStringLiteral("--cm 需要一个有限的数值"));
  return cm;
}

TProjectionOptions ReadProjectionOptions(const CliArgs& args) {
  TProjectionOptions options;
  options.datum = DatumOption(args).value_or(TDatum::Xian1980);
  options.threeDegreeZones = ThreeDegreeZonesOption(args).value_or(true);
  options.addZoneNumber = args.Has(QStringLiteral("zone-number"));
  options.centralMeridian = CentralMeridianOption(args);
  return options;
}

}  // namespace tessaro::cli
