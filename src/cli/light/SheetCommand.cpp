// tessaro-cli sheet info|at: the extent of a sheet number, and the sheet that contains a point.
#include <QJsonObject>
#include <functional>
#include <optional>

#include "cli/light/LightCommands.h"
#include "cli/light/LightSupport.h"
#include "cli/support/CliSupport.h"
#include "cli/support/GeodesyOptions.h"
#include "geodesy/utGridSheets.h"
#include "geodesy/utlbxy.h"
#include "geodesy/uttfhao.h"

namespace tessaro::cli {

namespace {

//! The result of one item: a JSON object and a text line, or the message of its failure.
struct TItemResult {
  // Stays false until an item has fully succeeded, so an early return with only the error set
  // already counts as a failure. Emit reads json or text when it is true, and error otherwise.
  bool ok = false;
  QJsonObject json;
  QString text;
  QString error;
};

// Seventeen significant digits are enough to read back exactly the same double. The price is that
// a value such as 0.1 shows as 0.10000000000000001, while 114 stays 114.
QString Degrees(double value) {
  return QString::number(value, 'g', 17);
}

// Looks up a national sheet number and fills both output forms at once; Emit later picks one of
// them.
TItemResult SheetInfo(const QString& input) {
  TItemResult result;
  const TSheetNumber sheet = ReadSheetNumber(input);
  if (!sheet.status) {
    // A number written in the kilometre form gets a hint to add --scale, because that option is
    // what makes GridInfoChoice select the plane grid reader. Other unreadable numbers keep the
    // reader's own reason.
    result.error =
        HasKilometreNumberForm(input)
            ? QStringLiteral("%1是公里格网图幅号: 请用 --scale 给出比例尺 (5000、2000、1000 或 500)").arg(input)
            : sheet.status.reason();
    return result;
  }
  const QString& normalized = sheet.number;
  const SheetExtent& extent = sheet.extent;
  const double centralMeridian = CentralMeridianOf(true, extent.West);
  const int denominator = ScaleDenominator(extent.ScaleIndex);
  // The extent holds the south-west corner and the sizes, so the east and north edges are sums: a
  // west edge of 114 with a longitude size of 6 gives an east edge of 120.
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

// Finds the number of the sheet first and then derives the extent from that number, so the
// reported edges belong to the reported sheet and not to the point.
TItemResult SheetAt(double lon, double lat, int scaleIndex) {
  TItemResult result;
  TItemStatus status;
  const QString newNumber = MapNoAt(lon, lat, scaleIndex, status);
  SheetExtent extent;
  // The second step runs only if the first succeeded and reuses the same status, so the single
  // test below covers both failures.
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
  // The text line has one column or two, depending on whether an old number exists; the JSON form
  // keeps the "old" key in both cases.
  result.text = oldNumber.isEmpty() ? newNumber : newNumber + QLatin1Char(' ') + oldNumber;
  return result;
}

//! How the sheets of the plane grid are read: scale, shape and numbering.
struct TGridChoice {
  long long denominator = 0;  //!< 0: any (a basic number carries its scale)
  TGridKind kind = TGridKind::Square;
  TGridNumbering numbering = TGridNumbering::Kilometre;
};

//! The sheet as JSON fields and a text line; \a result gets them.
void DescribeGridSheet(const TGridSheet& sheet, TItemResult& result) {
  // Fields are inserted into the object that the caller may have begun, so "input" or "epsg" set
  // earlier survives. A sheet for which BasicNumber reports failure is still described, just
  // without a "basic" key.
  QString basic;
  const bool hasBasic = bool(BasicNumber(sheet, basic));
  const QString number = KilometreNumber(sheet);
  result.ok = true;
  result.json.insert(QStringLiteral("number"), number);
  if (hasBasic) result.json.insert(QStringLiteral("basic"), basic);
  result.json.insert(QStringLiteral("scale"), sheet.Denominator);
  result.json.insert(QStringLiteral("grid"), GridKindName(sheet.Kind));
  result.json.insert(QStringLiteral("west"), double(sheet.West));
  result.json.insert(QStringLiteral("south"), double(sheet.South));
  result.json.insert(QStringLiteral("east"), double(sheet.East()));
  result.json.insert(QStringLiteral("north"), double(sheet.North()));
  result.json.insert(QStringLiteral("width"), double(sheet.Width));
  result.json.insert(QStringLiteral("height"), double(sheet.Height));
  // A Gauss-Krüger easting of a million metres or more carries the zone number before it.
  if (sheet.West >= 1000000) result.json.insert(QStringLiteral("zone"), double(sheet.West / 1000000));
  // The first placeholder pair is the kilometre number and the optional basic number with its own
  // leading blank, so no double blank appears when the basic number is missing. X is the northing
  // and Y the easting, hence south and north come before west and east.
  result.text = QStringLiteral("%1%2 1:%3 %4 X %5 至 %6 Y %7 至 %8")
                    .arg(number, hasBasic ? QStringLiteral(" ") + basic : QString())
                    .arg(sheet.Denominator)
                    .arg(GridKindText(sheet.Kind))
                    .arg(sheet.South)
                    .arg(sheet.North())
                    .arg(sheet.West)
                    .arg(sheet.East());
}

// Reads one number of the plane grid. The basic reader is given neither scale nor shape, whereas
// the kilometre reader needs both from the options.
TItemResult GridSheetInfo(const QString& input, const TGridChoice& choice) {
  TItemResult result;
  TGridSheet sheet;
  const TItemStatus status = choice.numbering == TGridNumbering::Basic
                                 ? ReadBasicNumber(input, sheet)
                                 : ReadKilometreNumber(input, choice.denominator, choice.kind, sheet);
  if (!status) {
    result.error = status.reason();
    return result;
  }
  // A basic number brings its own scale, so a --scale given with it acts as a check: with --scale
  // 1000, a number read as 1:2000 is an error. A denominator of 0 skips the check.
  if (choice.denominator != 0 && sheet.Denominator != choice.denominator) {
    result.error =
        QStringLiteral("%1是1:%2的基本图号, 而不是1:%3的").arg(input).arg(sheet.Denominator).arg(choice.denominator);
    return result;
  }
  result.json.insert(QStringLiteral("input"), input);
  DescribeGridSheet(sheet, result);
  return result;
}

TItemResult GridSheetAtPoint(double easting, double northing, const TGridChoice& choice, std::optional<int> epsg) {
  TItemResult result;
  TGridSheet sheet;
  const TItemStatus status = GridSheetAt(easting, northing, choice.denominator, choice.kind, sheet);
  if (!status) {
    result.error = status.reason();
    return result;
  }
  // The EPSG code is copied into the result and takes no part in finding the sheet.
  if (epsg) result.json.insert(QStringLiteral("epsg"), *epsg);
  DescribeGridSheet(sheet, result);
  // Replaces the long text set by DescribeGridSheet with the bare numbers. This must come after
  // that call, which also supplies the "basic" field read back below.
  result.text = KilometreNumber(sheet);
  if (result.json.contains(QStringLiteral("basic")))
    result.text += QLatin1Char(' ') + result.json.value(QStringLiteral("basic")).toString();
  return result;
}

//! --scale as a scale of the plane grid (5000, 2000, 1000 or 500); a usage error for another scale.
long long GridScaleOption(const CliArgs& parsed, const QString& command) {
  // ScaleIndexOption accepts scales of the national series too, so its result is turned back into
  // a denominator and tested again for the plane grid.
  const long long denominator = ScaleDenominator(ScaleIndexOption(parsed, command));
  if (!IsGridScale(denominator)) throw UsageError(BadGridScaleText(denominator));
  return denominator;
}

//! The grid options of sheet info, or none when the numbers are the national ones.
std::optional<TGridChoice> GridInfoChoice(const CliArgs& parsed) {
  const std::optional<TGridKind> kind = GridKindOption(parsed);
  const TGridNumbering numbering = GridNumberingOption(parsed);
  const bool hasScale = parsed.Has(QStringLiteral("scale"));
  // The numbering variable holds a value even when the option is absent, so Has decides whether it
  // was given. Each of the three options alone is enough to switch from national numbers to the
  // plane grid.
  if (!kind && !hasScale && !parsed.Has(QStringLiteral("numbering"))) return std::nullopt;
  TGridChoice choice;
  choice.kind = kind.value_or(TGridKind::Square);
  choice.numbering = numbering;
  if (numbering == TGridNumbering::RowColumn || numbering == TGridNumbering::Serial)
    throw UsageError(QStringLiteral("行列编号和流水编号只在测区内有意义: sheet info 只读 --numbering km 或 basic"));
  // Here --scale is optional: without it the denominator stays 0 and GridSheetInfo accepts the
  // scale found in the number.
  if (numbering == TGridNumbering::Basic) {
    if (choice.kind != TGridKind::Square) throw UsageError(QStringLiteral("基本图号只用于正方形分幅 (--grid square)"));
    if (hasScale) choice.denominator = GridScaleOption(parsed, QStringLiteral("sheet info"));
    return choice;
  }
  // A kilometre number does not tell its scale, so the option is looked up even when it was not
  // given, and ScaleIndexOption deals with its absence.
  choice.denominator = GridScaleOption(parsed, QStringLiteral("sheet info"));
  return choice;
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
    // The placeholder takes the place of the missing result, so line n of the text output still
    // answers line n of stdin. PrintError flushes stdout before it writes the reason to stderr.
    if (!placeholder.isEmpty()) PrintLine(placeholder);
    PrintError(where + result.error);
  }
  return false;
}

//! Runs \a item over every line of stdin (trimmed), one output line for each: a blank line gives a blank
//! line (or {"input": ""}), a bad one its error line. Exit 1 if any line failed.
int RunOverStdin(bool json, const QString& placeholder, const std::function<TItemResult(const QString& line)>& item) {
  // Lines are handled one at a time and a failure does not end the loop; it only changes the exit
  // status returned at the end.
  TLineReader reader(stdin);
  std::string_view line;
  bool tooLong = false;
  int status = kExitOk;
  while (reader.Next(line, tooLong)) {
    const QString where = QStringLiteral("第 %1 行: ").arg(reader.LineNumber());
    const auto emitLine = [&](const TItemResult& result) {
      // JSON failures bypass Emit because they carry the line number and a shortened echo of the
      // input. That is why Emit can be given an empty input below: it uses the input for JSON
      // failures alone.
      if (json && !result.ok) {
        std::fputs(StreamJsonLine(result.error, line, reader.LineNumber()).c_str(), stdout);
        return false;
      }
      return Emit(result, json, QString(), where, placeholder);
    };
    // Must be tested before the blank line: an overlong line arrives as an empty view, which
    // IsBlankLine would take for a blank one and pass without an error.
    if (tooLong) {
      TItemResult failure;
      failure.error = QStringLiteral("行太长");
      emitLine(failure);
      status = kExitFailure;
      continue;
    }
    // A blank line is answered but leaves the exit status as it was.
    if (IsBlankLine(line)) {
      if (json)
        std::fputs(StreamJsonLine(QString(), line, reader.LineNumber()).c_str(), stdout);
      else
        PrintLine(QString());
      continue;
    }
    // Makes an own copy as QString; the view points into the reader's buffer and ends with the
    // next call of Next.
    const QString text = QString::fromUtf8(line.data(), int(line.size())).trimmed();
    if (!emitLine(item(text))) status = kExitFailure;
  }
  std::fflush(stdout);
  return status;
}

// In each entry the number after the name tells ParseArgs how many arguments the option takes: 0
// for a flag, 1 for a value. The same table feeds the help text.
const std::vector<OptionSpec> kInfoSpecs = {
    {QStringLiteral("json"), 0, QStringLiteral("结果为 JSON 对象 (每个图幅号一行)")},
    {QStringLiteral("scale"), 1, QStringLiteral("公里格网图幅号的比例尺分母: 5000、2000、1000 或 500")},
    {QStringLiteral("grid"), 1, QStringLiteral("公里格网分幅: square (正方形, 默认) 或 rect40x50 (40×50厘米矩形)")},
    {QStringLiteral("numbering"), 1,
     QStringLiteral("公里格网图幅号的编号: km (西南角公里数, 默认) 或 basic (基本图号, 如 20-10-I)")},
};

const std::vector<OptionSpec> kAtSpecs = {
    {QStringLiteral("scale"), 1,
     QStringLiteral("比例尺分母: 1000000, 500000, 250000, 100000, 50000, 25000, 10000, 5000, 2000, 1000 或 500")},
    {QStringLiteral("json"), 0, QStringLiteral("结果为 JSON 对象 (每个点一行)")},
    {QStringLiteral("grid"), 1,
     QStringLiteral("平面点所在的公里格网图幅: square (正方形) 或 rect40x50 (40×50厘米矩形); 比例尺 5000 至 500")},
    {QStringLiteral("epsg"), 1, QStringLiteral("--grid: 平面坐标的坐标系统 EPSG 代码 (写入结果)")},
};

int RunInfo(const QStringList& args) {
  const QString help = FormatHelp(
      QStringLiteral("tessaro-cli sheet info [NUMBER…] [--scale DENOM [--grid square|rect40x50]] [--json]"),
      QStringLiteral(
          "图幅号 (新图号如 E45G095066、J50K00640941, 或旧图号如 J-50-5-(24)-c) 的比例尺、经纬度范围和中央经线。\n"
          "带 --scale 时为公里格网图幅号 (图幅西南角的 X、Y 公里数, 如 6230.0-10.0) 的平面范围 (米);\n"
          "--numbering basic 读基本图号 (如 20-10-I-II, 比例尺由罗马数字的个数决定)。\n"
          "命令行上没有图幅号时从标准输入逐行读取。"),
      kInfoSpecs);
  return RunOptionsCommand(args, kInfoSpecs, help, [&](const CliArgs& parsed, bool json) {
    // The options are settled before the first number is read, so a usage error thrown here
    // reaches Guarded with no result printed yet.
    const std::optional<TGridChoice> grid = GridInfoChoice(parsed);
    const std::function<TItemResult(const QString&)> info = [&](const QString& number) {
      return grid ? GridSheetInfo(number, *grid) : SheetInfo(number);
    };
    // One star stands for a failed line, since the text result of this command has no fixed second
    // number to keep in step.
    if (parsed.positional.isEmpty()) return RunOverStdin(json, QStringLiteral("*"), info);
    // All numbers on the command line are tried even after one fails; a single failure is enough
    // for the failure status.
    int status = kExitOk;
    for (const QString& number : parsed.positional)
      if (!Emit(info(number), json, number)) status = kExitFailure;
    return status;
  });
}

int RunAt(const QStringList& args) {
  const QString help = FormatHelp(
      QStringLiteral(
          "tessaro-cli sheet at [LON LAT | EASTING NORTHING --grid square|rect40x50] --scale DENOM [--json]"),
      QStringLiteral("经纬度 (度, 东经、北纬) 所在图幅的新图号和旧图号 (1:2000、1:1000 和 1:500 没有旧图号); "
                     "点在图廓线上时属于其东北方的图幅。\n"
                     "带 --grid 时为平面点 (米, 先东坐标后北坐标) 所在的公里格网图幅: 图幅号先 X (北) 后 Y (东)。\n"
                     "命令行上没有点时从标准输入逐行读取 \"LON LAT\" (或 \"EASTING NORTHING\")。"),
      kAtSpecs);
  return RunOptionsCommand(args, kAtSpecs, help, [&](const CliArgs& parsed, bool json) {
    const std::optional<TGridKind> kind = GridKindOption(parsed);
    if (!kind && parsed.Has(QStringLiteral("epsg"))) throw UsageError(QStringLiteral("--epsg 只用于 --grid 的平面点"));
    TGridChoice grid;
    std::optional<int> epsg;
    if (kind) {
      grid.kind = *kind;
      grid.denominator = GridScaleOption(parsed, QStringLiteral("sheet at"));
      if (const std::optional<QString> code = parsed.Value(QStringLiteral("epsg"))) {
        bool ok = false;
        // Text that is no integer gives 0 with ok false, so "abc", "0" and "-5" all end in the
        // usage error below.
        epsg = code->toInt(&ok);
        if (!ok || *epsg <= 0) throw UsageError(QStringLiteral("--epsg 需要一个正整数, 而不是“%1”").arg(*code));
      }
    }
    // With --grid the scale has already been read into the grid choice; the 0 is a filler that the
    // lambda below does not use on that path.
    const int scaleIndex = kind ? 0 : ScaleIndexOption(parsed, QStringLiteral("sheet at"));
    // Both forms take the eastward value first: longitude before latitude, easting before
    // northing.
    const auto at = [&](double first, double second) {
      return kind ? GridSheetAtPoint(first, second, grid, epsg) : SheetAt(first, second, scaleIndex);
    };
    if (parsed.positional.isEmpty()) {
      // Two stars match the new and old number that a point can yield, so a failed line keeps two
      // columns.
      return RunOverStdin(json, QStringLiteral("* *"), [&](const QString& line) {
        double lon = 0.0, lat = 0.0;
        // The byte array needs a name of its own because the string view passed on only points
        // into it.
        const QByteArray bytes = line.toUtf8();
        if (!ParseNumberPair(std::string_view(bytes.constData(), size_t(bytes.size())), lon, lat)) {
          TItemResult failure;
          failure.error = (kind ? QStringLiteral("不是两个数值 (EASTING NORTHING): %1")
                                : QStringLiteral("不是两个数值 (LON LAT): %1"))
                              .arg(line.left(80));
          // A malformed line is returned as a failed item, not thrown, so the remaining lines are
          // still processed; on the command line the same mistake is a usage error.
          return failure;
        }
        return at(lon, lat);
      });
    }
    const QString what = kind ? QStringLiteral("东坐标和北坐标") : QStringLiteral("经度和纬度");
    // Negative coordinates such as -5 count here too, because ParseArgs treats arguments that
    // parse as numbers as positional.
    if (parsed.positional.size() != 2) throw UsageError(QStringLiteral("需要%1两个数值").arg(what));
    const std::optional<double> lon = ParseNumber(parsed.positional[0]);
    const std::optional<double> lat = ParseNumber(parsed.positional[1]);
    if (!lon || !lat)
      throw UsageError(QStringLiteral("%1需要两个数值: %2 %3").arg(what, parsed.positional[0], parsed.positional[1]));
    return Emit(at(*lon, *lat), json, parsed.positional.join(QLatin1Char(' '))) ? int(kExitOk) : int(kExitFailure);
  });
}

}  // namespace

// Expects the arguments after "sheet"; RunCommandTable removes the subcommand name as well before
// calling the handler.
int RunSheetCommand(const QStringList& args) {
  return RunCommandTable(QStringLiteral("tessaro-cli sheet"),
                         {
                             {QStringLiteral("info"), QStringLiteral("图幅号的比例尺和经纬度范围"), RunInfo},
                             {QStringLiteral("at"), QStringLiteral("点所在的图幅"), RunAt},
                             // "sheet index" runs in the GIS module; tessaro-cli sends it there before this table.
                             {QStringLiteral("index"), QStringLiteral("生成图幅索引文件"),
                              [](const QStringList&) {
                                // Reached only if this table is asked for "index" directly; it
                                // fails with a message and does not try to load anything.
                                PrintError(QStringLiteral("sheet index 需要 GIS 模块"));
                                return int(kExitFailure);
                              }},
                         },
                         args);
}

}  // namespace tessaro::cli
