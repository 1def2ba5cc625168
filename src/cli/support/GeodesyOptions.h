// The coordinate options the geodesy and sheet commands share: --datum, --zones, --zone-number, --cm
// and --scale, read with the same defaults and the same usage errors.
#pragma once

#include <QString>
#include <optional>

#include "cli/support/CliSupport.h"
#include "geodesy/utDatum.h"
#include "geodesy/utGridSheets.h"
#include "geodesy/uttfhao.h"

namespace tessaro::cli {

//! --datum: xian80, beijing54 or cgcs2000, none when absent; a usage error for any other value.
std::optional<TDatum> DatumOption(const CliArgs& args);
//! --zones: true for 3, false for 6, none when absent; a usage error for any other value.
std::optional<bool> ThreeDegreeZonesOption(const CliArgs& args);
//! --cm in degrees, none when absent; a usage error unless it is a finite number.
std::optional<double> CentralMeridianOption(const CliArgs& args);

//! The Gauss-Krüger options with their defaults: Xi'an 80, 3-degree zones, no zone number.
struct TProjectionOptions {
  TDatum datum = TDatum::Xian1980;
  bool threeDegreeZones = true;
  bool addZoneNumber = false;
  std::optional<double> centralMeridian;
};
//! Reads --datum, --zones, --zone-number and --cm, in that order.
TProjectionOptions ReadProjectionOptions(const CliArgs& args);

//! --grid: square or rect40x50, none when absent; a usage error for any other value.
std::optional<TGridKind> GridKindOption(const CliArgs& args);
//! --numbering: km (the default), basic, rowcol or serial; a usage error for any other value.
TGridNumbering GridNumberingOption(const CliArgs& args);
//! "square" or "rect40x50", as --grid takes it.
QString GridKindName(TGridKind kind);
//! "km", "basic", "rowcol" or "serial", as --numbering takes it.
QString GridNumberingName(TGridNumbering numbering);

//! --scale as the scale index of its denominator (an optional "1:" before it); a usage error naming
//! \a command when it is missing. Inline, so that only its callers, which link the geodesy layer, need it.
inline int ScaleIndexOption(const CliArgs& args, const QString& command) {
  const std::optional<QString> text = args.Value(QStringLiteral("scale"));
  if (!text) throw UsageError(QStringLiteral("%1 需要 --scale 比例尺分母").arg(command));
  QString digits = text->trimmed();
  if (digits.startsWith(QLatin1String("1:"))) digits = digits.mid(2);
  bool ok = false;
  const qlonglong denominator = digits.toLongLong(&ok);
  const int index = ok ? ScaleIndexOfDenominator(denominator) : -1;
  if (index < 0)
    throw UsageError(
        QStringLiteral("--scale 只能是 1000000、500000、250000、100000、50000、25000、10000、5000、2000、1000 或 500, "
                       "而不是“%1”")
            .arg(*text));
  return index;
}

}  // namespace tessaro::cli
