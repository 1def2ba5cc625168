// tessaro-cli gauss forward|inverse: the Gauss-Krüger projection for one point or a stream of points.
#include <QJsonObject>
#include <charconv>
#include <cmath>
#include <optional>

#include "cli/light/LightCommands.h"
#include "cli/light/LightSupport.h"
#include "cli/support/CliSupport.h"
#include "cli/support/GeodesyOptions.h"
#include "common/utError.h"
#include "geodesy/utlbxy.h"

namespace tessaro::cli {

namespace {

// Converts latitude and longitude to Gauss-Krüger plane coordinates or back, for one pair on the
// command line or for lines from stdin. ReadOptions checks what does not depend on a point, then
// RunSingle or RunStream hands each pair to Project, the one place that calls the projection.
// Project returns a status with a reason instead of throwing for bad input, so one bad line does
// not end a stream. Pairs keep a fixed order throughout: latitude or X (north) first, longitude or
// Y (east) second.
struct TGaussOptions : TProjectionOptions {
  bool json = false;
};

const std::vector<OptionSpec>& GaussOptionSpecs() {
  static const std::vector<OptionSpec> specs = {
      {QStringLiteral("datum"), 1,
       QStringLiteral("xian80 (西安80, 默认)、beijing54 (北京54) 或 cgcs2000 (2000国家大地坐标系)")},
      {QStringLiteral("zones"), 1, QStringLiteral("3 (3度分带, 默认) 或 6 (6度分带)")},
      {QStringLiteral("zone-number"), 0, QStringLiteral("Y 坐标加带号")},
      {QStringLiteral("cm"), 1, QStringLiteral("中央经线 (度); 正算缺省时取点所在带的中央经线, 反算必须给出")},
      {QStringLiteral("json"), 0, QStringLiteral("结果为 JSON 对象")},
  };
  return specs;
}

QString GaussHelp(bool forward) {
  const QString usage = forward ? QStringLiteral("tessaro-cli gauss forward [LAT LON] [选项]")
                                : QStringLiteral("tessaro-cli gauss inverse [X Y] [选项]");
  const QString description = forward
                                  ? QStringLiteral(
                                        "大地坐标 B L (度) 换算为高斯平面坐标 X (北) Y (东), 单位米, 输出 6 位小数。\n"
                                        "命令行上没有坐标时从标准输入逐行读取 \"LAT LON\", 每行输出 \"X Y\"。")
                                  : QStringLiteral(
                                        "高斯平面坐标 X (北) Y (东, 米) 换算为大地坐标 B L (度), 输出 10 位小数。\n"
                                        "命令行上没有坐标时从标准输入逐行读取 \"X Y\", 每行输出 \"B L\"。");
  return FormatHelp(usage, description, GaussOptionSpecs());
}

//! Whether \a cm is the meridian of a zone of the numbering: a multiple of 3 for 3-degree zones, 3 plus a
//! multiple of 6 for 6-degree zones. Only these carry a zone number that the inverse reads back.
bool IsZoneMeridian(bool threeDegreeZones, double cm) {
  // For 6-degree zones 117 passes, as 117 - 3 = 114 is a multiple of 6, while 120 leaves 3 and
  // fails; for 3-degree zones both pass. Zero and western meridians can pass too, so callers also
  // require a zone number of at least 1.
  return threeDegreeZones ? std::fmod(cm, 3.0) == 0.0 : std::fmod(cm - 3.0, 6.0) == 0.0;
}

QString ZoneWidthText(bool threeDegreeZones) {
  return threeDegreeZones ? QStringLiteral("3度带") : QStringLiteral("6度带");
}

TGaussOptions ReadOptions(const CliArgs& args, bool forward) {
  TGaussOptions options;
  // Assigns only the base part of options; json is this command's own field and is set at the end.
  static_cast<TProjectionOptions&>(options) = ReadProjectionOptions(args);
  // Plane coordinates alone do not say which meridian they belong to. Project dereferences
  // centralMeridian for the inverse on the strength of this check.
  if (!forward && !options.centralMeridian) throw UsageError(QStringLiteral("gauss inverse 需要 --cm 中央经线"));
  if (const std::optional<double> cm = options.centralMeridian) {
    if (*cm < -180.0 || *cm > 180.0)
      throw UsageError(QStringLiteral("--cm 中央经线必须在 -180 到 180 度之间, 而不是 %1").arg(*cm));
    // Checked once here, so that a meridian without a zone number stops the command before a
    // stream starts instead of failing on each line.
    if (options.addZoneNumber &&
        (!IsZoneMeridian(options.threeDegreeZones, *cm) || ZoneOfMeridian(options.threeDegreeZones, *cm) < 1))
      throw UsageError(QStringLiteral("--zone-number 需要%1的中央经线 (%2), %3度不是")
                           .arg(ZoneWidthText(options.threeDegreeZones), options.threeDegreeZones
                                                                             ? QStringLiteral("3, 6, 9 … 180")
                                                                             : QStringLiteral("3, 9, 15 … 177"))
                           .arg(*cm));
  }
  options.json = args.Has(QStringLiteral("json"));
  return options;
}

TZoneWidth ZoneWidth(const TGaussOptions& o) {
  return o.threeDegreeZones ? TZoneWidth::Three : TZoneWidth::Six;
}

//! One point through the projection; fails with the reason when the inverse fails. Forward without a
//! central meridian uses the zone of each point.
TItemStatus Project(bool forward, const TGaussOptions& o, double first, double second, double& out1, double& out2) {
  const TItemStatus badInput = TItemStatus::Failed(QStringLiteral("输入的数据,错误"));
  // Must come before the range tests: a comparison with NaN is false, so NaN would pass both ">
  // 90" and "> 180".
  if (!std::isfinite(first) || !std::isfinite(second)) return badInput;
  if (forward) {
    if (std::fabs(first) > 90.0) return TItemStatus::Failed(QStringLiteral("纬度 %1 不在 -90 到 90 度之间").arg(first));
    if (std::fabs(second) > 180.0)
      return TItemStatus::Failed(QStringLiteral("经度 %1 不在 -180 到 180 度之间").arg(second));
    // Without --cm each point takes the meridian of its own zone, so lines of one stream may lie
    // in different systems. With 3-degree zones, longitude 116.4 belongs to 117 and 118.6 to 120.
    const double cm = o.centralMeridian ? *o.centralMeridian : CentralMeridianOf(o.threeDegreeZones, second);
    // ReadOptions could test only a meridian given by --cm; one derived from the point is tested
    // here.
    if (o.addZoneNumber && ZoneOfMeridian(o.threeDegreeZones, cm) < 1)
      return TItemStatus::Failed(QStringLiteral("经度 %1 所在的带没有带号 (带号只用于东经)").arg(second));
    TGaussProjection(o.datum, ZoneWidth(o), cm, o.addZoneNumber).Forward(first, second, out1, out2);
  } else {
    if (o.addZoneNumber) {
      const int zone = ZoneOfMeridian(o.threeDegreeZones, *o.centralMeridian);
      // The zone number stands in front of the six digits of metres: Y 39500000 gives 39, the
      // 3-degree zone of meridian 117. A Y without a number, such as 500000, gives 0 and is
      // refused. The prefix stays a double, so a huge Y causes no integer overflow.
      const double prefix = std::floor(second / 1e6);
      if (prefix != zone)
        return TItemStatus::Failed(QStringLiteral("Y 坐标 %1 的带号 %2 与中央经线 %3 度的%4带号 %5 不符")
                                       .arg(QString::number(second, 'f', 3))
                                       .arg(prefix)
                                       .arg(*o.centralMeridian)
                                       .arg(ZoneWidthText(o.threeDegreeZones))
                                       .arg(zone));
    }
    if (const TItemStatus inverted = GaussInverse(
            TGaussProjection(o.datum, ZoneWidth(o), *o.centralMeridian, o.addZoneNumber), first, second, out1, out2);
        !inverted)
      return inverted;
  }
  // A last check for both directions, so that a result which is infinite or not a number becomes a
  // failure and is never printed as a coordinate.
  return std::isfinite(out1) && std::isfinite(out2) ? TItemStatus() : badInput;
}

void AppendShortest(TOutputBuffer& out, double value) {
  char digits[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same double, and
  // always with a decimal point whatever the locale, as JSON needs.
  const auto [ptr, error] = std::to_chars(digits, digits + sizeof(digits), value);
  if (error == std::errc()) out.Append(std::string_view(digits, size_t(ptr - digits)));
}

//! The text form of a result, one line: metres to the micrometre forward, degrees to 1e-10 inverse.
void AppendFixedPair(TOutputBuffer& out, bool forward, double first, double second) {
  // A degree of latitude is about 111 km, so ten decimals of a degree are about 0.01 mm on the
  // ground.
  const int decimals = forward ? 6 : 10;
  out.AppendFixed(first, decimals);
  out.Append(' ');
  out.AppendFixed(second, decimals);
  out.Append('\n');
}

int RunStream(bool forward, const TGaussOptions& options) {
  TLineReader reader(stdin);
  TOutputBuffer out;
  // The JSON line is put together from these pieces without building an object per point; the
  // braces and the comma are part of the keys.
  const char* key1 = forward ? "{\"x\":" : "{\"lat\":";
  const char* key2 = forward ? ",\"y\":" : ",\"lon\":";
  // One bad line makes the whole run return kExitFailure, though the lines after it are still
  // converted.
  int status = kExitOk;
  std::string_view line;

  // A bad line keeps its place in the output, as an error line (JSON) or "* *" with the message on stderr.
  auto reportLine = [&](const QString& message) {
    status = kExitFailure;
    const QString text = QStringLiteral("第 %1 行: %2").arg(reader.LineNumber()).arg(message);
    if (options.json) {
      out.Append(StreamJsonLine(text, line, reader.LineNumber()));
      return;
    }
    out.Append("* *\n");
    // Results held in the buffer go out before the message, so that on a terminal the error
    // appears after the lines that precede it.
    out.Flush();
    PrintError(text);
  };

  bool tooLong = false;
  while (reader.Next(line, tooLong)) {
    // Tested before the line is looked at, because an overlong line must not be parsed as
    // coordinates.
    if (tooLong) {
      reportLine(QStringLiteral("行太长"));
      continue;
    }
    // A blank line is no error but still produces output, which keeps text output in step with the
    // input: result line n belongs to input line n.
    if (IsBlankLine(line)) {
      if (options.json)
        out.Append(StreamJsonLine(QString(), line, reader.LineNumber()));
      else
        out.Append('\n');
      continue;
    }
    double first = 0.0, second = 0.0;
    if (!ParseNumberPair(line, first, second)) {
      reportLine(QStringLiteral("不是两个数值: %1").arg(EchoedInput(line)));
      continue;
    }
    double out1 = 0.0, out2 = 0.0;
    if (const TItemStatus projected = Project(forward, options, first, second, out1, out2); !projected) {
      reportLine(projected.reason());
      continue;
    }
    if (options.json) {
      out.Append(key1);
      AppendShortest(out, out1);
      out.Append(key2);
      AppendShortest(out, out2);
      out.Append("}\n");
    } else {
      AppendFixedPair(out, forward, out1, out2);
    }
    out.MaybeFlush();
  }
  out.Flush();
  // The loop ends both at the end of input and on a read error. Without this test a broken input
  // would pass for a complete one.
  if (std::ferror(stdin)) {
    const QString message = QStringLiteral("读取标准输入失败");
    if (options.json)
      PrintJson(ErrorObject(message));
    else
      PrintError(message);
    status = kExitFailure;
  }
  return status;
}

int RunSingle(bool forward, const TGaussOptions& options, const QStringList& coordinates) {
  const std::optional<double> first = ParseNumber(coordinates[0]);
  const std::optional<double> second = ParseNumber(coordinates[1]);
  // Text that is no number is wrong usage and always throws; a valid pair that cannot be projected
  // is handled below as a failed result.
  if (!first || !second || !std::isfinite(*first) || !std::isfinite(*second))
    throw UsageError(QStringLiteral("坐标需要两个数值: %1 %2").arg(coordinates[0], coordinates[1]));
  double out1 = 0.0, out2 = 0.0;
  if (const TItemStatus projected = Project(forward, options, *first, *second, out1, out2); !projected) {
    // Text mode leaves reporting to Guarded. JSON mode prints the object itself, because it adds
    // the input pair to it.
    if (!options.json) throw TessaroError(projected.reason());
    QJsonObject error = ErrorObject(projected.reason());
    error.insert(QStringLiteral("input"), coordinates.join(QLatin1Char(' ')));
    PrintJson(error);
    return int(kExitFailure);
  }
  if (options.json) {
    PrintJson(forward ? QJsonObject{{QStringLiteral("x"), out1}, {QStringLiteral("y"), out2}}
                      : QJsonObject{{QStringLiteral("lat"), out1}, {QStringLiteral("lon"), out2}});
  } else {
    TOutputBuffer out;
    AppendFixedPair(out, forward, out1, out2);
  }
  return kExitOk;
}

int RunGauss(bool forward, const QStringList& args) {
  const QString help = GaussHelp(forward);
  return Guarded(args.contains(QStringLiteral("--json")), help, [&] {
    const CliArgs parsed = ParseArgs(args, GaussOptionSpecs());
    if (parsed.Has(QStringLiteral("help"))) {
      PrintLine(help);
      return int(kExitOk);
    }
    const TGaussOptions options = ReadOptions(parsed, forward);
    // Two coordinates mean one point, none means stdin; one or three or more fall through to the
    // usage error.
    if (parsed.positional.size() == 2) return RunSingle(forward, options, parsed.positional);
    if (parsed.positional.isEmpty()) return RunStream(forward, options);
    throw UsageError(QStringLiteral("需要两个坐标, 或者不给坐标而从标准输入读取"));
  });
}

}  // namespace

int RunGaussCommand(const QStringList& args) {
  // Both subcommands run through RunGauss, and the lambdas only fix the direction, so forward and
  // inverse share their options and checks.
  return RunCommandTable(QStringLiteral("tessaro-cli gauss"),
                         {
                             {QStringLiteral("forward"), QStringLiteral("正算: LAT LON → X Y"),
                              [](const QStringList& a) { return RunGauss(true, a); }},
                             {QStringLiteral("inverse"), QStringLiteral("反算: X Y → LAT LON"),
                              [](const QStringList& a) { return RunGauss(false, a); }},
                         },
                         args);
}

}  // namespace tessaro::cli
