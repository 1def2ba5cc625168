// tessaro-cli sheet info|at: the extent of a sheet number, and the sheet that contains a point.
#include <QJsonObject>
#include <functional>
#include <optional>

#include "cli/light/LightCommands.h"
#include "cli/light/LightSupport.h"
#include "cli/support/CliSupport.h"
#include "cli/support/GeodesyOptions.h"
#include "geodesy/utlbxy.h"
#include "geodesy/uttfhao.h"

namespace tessaro::cli {

namespace {

//! The result of one item: a JSON object and a text line, or the message of its failure.
struct TItemResult {
  bool ok = false;
  QJsonObject json;
  QString text;
  QString error;
};

QString Degrees(double value) {
  return QString::number(value, 'g', 17);
}

TItemResult SheetInfo(const QString& input) {
  TItemResult result;
  const TSheetNumber sheet = ReadSheetNumber(input);
  if (!sheet.status) {
    result.error = sheet.status.reason();
    return result;
  }
  const QString& normalized = sheet.number;
  const SheetExtent& extent = sheet.extent;
  const double centralMeridian = CentralMeridianOf(true, extent.West);
  const int denominator = ScaleDenominator(extent.ScaleIndex);
  const double east = extent.West + extent.LonSize;
  const double north = extent.South + extent.LatSize;
  result.ok = true;
  result.json = QJsonObject{
      {QStringLiteral("input"), input},
      {QStringLiteral("normalized"), normalized},
      {QStringLiteral("scale_index"), extent.ScaleIndex},
      {QStringLiteral("scale"), denominator},
      {QStringLiteral("west"), extent.West},
      {QStringLiteral("south"), extent.South},
      {QStringLiteral("lon_size"), extent.LonSize},
      {QStringLiteral("lat_size"), extent.LatSize},
      {QStringLiteral("east"), east},
      {QStringLiteral("north"), north},
      {QStringLiteral("central_meridian"), centralMeridian},
  };
  result.text =
      QStringLiteral("%1 1:%2 经度 %3 至 %4 纬度 %5 至 %6 中央经线 %7")
          .arg(normalized)
          .arg(denominator)
          .arg(Degrees(extent.West), Degrees(east), Degrees(extent.South), Degrees(north), Degrees(centralMeridian));
  return result;
}

TItemResult SheetAt(double lon, double lat, int scaleIndex) {
  TItemResult result;
  TItemStatus status;
  const QString newNumber = MapNoAt(lon, lat, scaleIndex, status);
  SheetExtent extent;
  if (status) status = MapNoToExtent(newNumber, extent);
  if (!status) {
    result.error = status.reason();
    return result;
  }
  // The large scales have no old form; their "old" is empty.
  const QString oldNumber = scaleIndex < kOldNumberScaleCount ? OldMapNoAt(lon, lat, scaleIndex) : QString();
  result.ok = true;
  result.json = QJsonObject{
      {QStringLiteral("new"), newNumber},           {QStringLiteral("old"), oldNumber},
      {QStringLiteral("west"), extent.West},        {QStringLiteral("south"), extent.South},
      {QStringLiteral("lon_size"), extent.LonSize}, {QStringLiteral("lat_size"), extent.LatSize},
  };
  result.text = oldNumber.isEmpty() ? newNumber : newNumber + QLatin1Char(' ') + oldNumber;
  return result;
}

//! Prints one result. A failure gives its message: on stderr (prefixed by \a where for stdin lines) with
//! \a placeholder in its place on stdout when that is not empty, or as a JSON error that names \a input.
bool Emit(const TItemResult& result, bool json, const QString& input, const QString& where = QString(),
          const QString& placeholder = QString()) {
  if (result.ok) {
    if (json)
      PrintJson(result.json);
    else
      PrintLine(result.text);
    return true;
  }
  if (json) {
    QJsonObject error = ErrorObject(result.error);
    error.insert(QStringLiteral("input"), input);
    PrintJson(error);
  } else {
    if (!placeholder.isEmpty()) PrintLine(placeholder);
    PrintError(where + result.error);
  }
  return false;
}

//! Runs \a item over every line of stdin (trimmed), one output line for each: a blank line gives a blank
//! line (or {"input": ""}), a bad one its error line. Exit 1 if any line failed.
int RunOverStdin(bool json, const QString& placeholder, const std::function<TItemResult(const QString& line)>& item) {
  TLineReader reader(stdin);
  std::string_view line;
  bool tooLong = false;
  int status = kExitOk;
  while (reader.Next(line, tooLong)) {
    const QString where = QStringLiteral("第 %1 行: ").arg(reader.LineNumber());
    const auto emitLine = [&](const TItemResult& result) {
      if (json && !result.ok) {
        std::fputs(StreamJsonLine(result.error, line, reader.LineNumber()).c_str(), stdout);
        return false;
      }
      return Emit(result, json, QString(), where, placeholder);
    };
    if (tooLong) {
      TItemResult failure;
      failure.error = QStringLiteral("行太长");
      emitLine(failure);
      status = kExitFailure;
      continue;
    }
    if (IsBlankLine(line)) {
      if (json)
        std::fputs(StreamJsonLine(QString(), line, reader.LineNumber()).c_str(), stdout);
      else
        PrintLine(QString());
      continue;
    }
    const QString text = QString::fromUtf8(line.data(), int(line.size())).trimmed();
    if (!emitLine(item(text))) status = kExitFailure;
  }
  std::fflush(stdout);
  return status;
}

const std::vector<OptionSpec> kInfoSpecs = {
    {QStringLiteral("json"), 0, QStringLiteral("结果为 JSON 对象 (每个图幅号一行)")},
};

const std::vector<OptionSpec> kAtSpecs = {
    {QStringLiteral("scale"), 1,
     QStringLiteral("比例尺分母: 1000000, 500000, 250000, 100000, 50000, 25000, 10000, 5000, 2000, 1000 或 500")},
    {QStringLiteral("json"), 0, QStringLiteral("结果为 JSON 对象 (每个点一行)")},
};

int RunInfo(const QStringList& args) {
  const QString help = FormatHelp(
      QStringLiteral("tessaro-cli sheet info [NUMBER…] [--json]"),
      QStringLiteral(
          "图幅号 (新图号如 E45G095066、J50K00640941, 或旧图号如 J-50-5-(24)-c) 的比例尺、经纬度范围和中央经线。\n"
          "命令行上没有图幅号时从标准输入逐行读取。"),
      kInfoSpecs);
  return RunOptionsCommand(args, kInfoSpecs, help, [&](const CliArgs& parsed, bool json) {
    if (parsed.positional.isEmpty()) return RunOverStdin(json, QStringLiteral("*"), SheetInfo);
    int status = kExitOk;
    for (const QString& number : parsed.positional)
      if (!Emit(SheetInfo(number), json, number)) status = kExitFailure;
    return status;
  });
}

int RunAt(const QStringList& args) {
  const QString help = FormatHelp(
      QStringLiteral("tessaro-cli sheet at [LON LAT] --scale DENOM [--json]"),
      QStringLiteral("经纬度 (度, 东经、北纬) 所在图幅的新图号和旧图号 (1:2000、1:1000 和 1:500 没有旧图号); "
                     "点在图廓线上时属于其东北方的图幅。\n"
                     "命令行上没有点时从标准输入逐行读取 \"LON LAT\"。"),
      kAtSpecs);
  return RunOptionsCommand(args, kAtSpecs, help, [&](const CliArgs& parsed, bool json) {
    const int scaleIndex = ScaleIndexOption(parsed, QStringLiteral("sheet at"));
    if (parsed.positional.isEmpty()) {
      return RunOverStdin(json, QStringLiteral("* *"), [&](const QString& line) {
        double lon = 0.0, lat = 0.0;
        const QByteArray bytes = line.toUtf8();
        if (!ParseNumberPair(std::string_view(bytes.constData(), size_t(bytes.size())), lon, lat)) {
          TItemResult failure;
          failure.error = QStringLiteral("不是两个数值 (LON LAT): %1").arg(line.left(80));
          return failure;
        }
        return SheetAt(lon, lat, scaleIndex);
      });
    }
    if (parsed.positional.size() != 2) throw UsageError(QStringLiteral("需要经度和纬度两个数值"));
    const std::optional<double> lon = ParseNumber(parsed.positional[0]);
    const std::optional<double> lat = ParseNumber(parsed.positional[1]);
    if (!lon || !lat)
      throw UsageError(QStringLiteral("经纬度需要两个数值: %1 %2").arg(parsed.positional[0], parsed.positional[1]));
    return Emit(SheetAt(*lon, *lat, scaleIndex), json, parsed.positional.join(QLatin1Char(' '))) ? int(kExitOk)
                                                                                                : int(kExitFailure);
  });
}

}  // namespace

int RunSheetCommand(const QStringList& args) {
  return RunCommandTable(QStringLiteral("tessaro-cli sheet"),
                         {
                             {QStringLiteral("info"), QStringLiteral("图幅号的比例尺和经纬度范围"), RunInfo},
                             {QStringLiteral("at"), QStringLiteral("点所在的图幅"), RunAt},
                             // "sheet index" runs in the GIS module; tessaro-cli sends it there before this table.
                             {QStringLiteral("index"), QStringLiteral("生成图幅索引文件"),
                              [](const QStringList&) {
                                PrintError(QStringLiteral("sheet index 需要 GIS 模块"));
                                return int(kExitFailure);
                              }},
                         },
                         args);
}

}  // namespace tessaro::cli
