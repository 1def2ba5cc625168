// tessaro-cli sheet index: a sheet file with one polygon per standard sheet of a scale in a box.
#include <QFileInfo>
#include <QJsonObject>

#include "cli/gis/GisCommands.h"
#include "cli/support/GeodesyOptions.h"
#include "common/utError.h"
#include "common/utOutputPath.h"
#include "frames/utSheetIndexFile.h"
#include "geodesy/utGridSheets.h"
#include "geodesy/uttfhao.h"
#include "gis/utOutputGuard.h"

namespace tessaro::cli {

namespace {

// Writes the map sheets that overlap an area to a shapefile or GeoPackage and reports path, count,
// scale and EPSG code. RunSheetIndexCommand parses the arguments; RunSheetIndex checks --out and
// takes one of two ways: ReadRequest describes national sheets in a box of degrees,
// RunGridSheetIndex describes sheets of a plane kilometre grid. Both ways resolve the output path,
// refuse an existing file without --overwrite, pass it through CheckReplaceable and only then call
// the writer. Wrong options and refusals leave as exceptions, before anything is written. Parsing,
// help and command spec share this one option list.
const std::vector<OptionSpec>& SheetIndexOptionSpecs() {
  static const std::vector<OptionSpec> specs = {
      {QStringLiteral("scale"), 1,
       QStringLiteral("比例尺分母: 1000000, 500000, 250000, 100000, 50000, 25000, 10000, 5000, 2000, 1000 或 500")},
      {QStringLiteral("bbox"), 4, QStringLiteral("WEST SOUTH EAST NORTH: 范围 (度, 东经0°至180°、北纬0°至88°)")},
      {QStringLiteral("out"), 1, QStringLiteral("输出文件 (.shp 或 .gpkg)")},
      {QStringLiteral("overwrite"), 0, QStringLiteral("替换已存在的输出文件")},
      {QStringLiteral("plane"), 0,
       QStringLiteral("高斯-克吕格平面坐标 (图幅四个角点投影后连成的四边形); 缺省为经纬度")},
      {QStringLiteral("datum"), 1,
       QStringLiteral("xian80 (西安80, 默认)、beijing54 (北京54) 或 cgcs2000 (2000国家大地坐标系)")},
      {QStringLiteral("zones"), 1, QStringLiteral("--plane: 3 (3度分带, 默认) 或 6 (6度分带)")},
      {QStringLiteral("zone-number"), 0, QStringLiteral("--plane: Y 坐标加带号")},
      {QStringLiteral("cm"), 1, QStringLiteral("--plane: 中央经线 (度); 缺省时取范围中心所在带的中央经线")},
      {QStringLiteral("json"), 0, QStringLiteral("结果为 JSON 对象 {out, count, scale, epsg}")},
      {QStringLiteral("grid"), 1,
       QStringLiteral("公里格网分幅 (比例尺 5000 至 500): square (正方形) 或 rect40x50 (40×50厘米矩形)")},
      {QStringLiteral("extent"), 4, QStringLiteral("--grid: EMIN NMIN EMAX NMAX 平面范围 (米, 先东坐标后北坐标)")},
      {QStringLiteral("input"), 1,
       QStringLiteral("--grid: 面文件 (.shp 或 .gpkg), 代替 --extent: 只写与其面有重叠面积的图幅")},
      {QStringLiteral("epsg"), 1,
       QStringLiteral("--grid: 平面坐标的坐标系统 EPSG 代码 (高斯-克吕格); 与 --input 同用时缺省取面文件的")},
      {QStringLiteral("numbering"), 1,
       QStringLiteral(
           "--grid: 字段 NAME 的编号: km (西南角公里数, 默认)、basic (基本图号)、rowcol (行列) 或 serial (流水)")},
      {QStringLiteral("area-name"), 1, QStringLiteral("--grid: 流水编号前的测区名 (如 XX 得 XX-1、XX-2 …)")},
  };
  return specs;
}

QString SheetIndexHelp() {
  return FormatHelp(
      QStringLiteral("tessaro-cli sheet index --scale DENOM --bbox WEST SOUTH EAST NORTH --out SHEETS.shp|.gpkg "
                     "[选项]\n"
                     "       tessaro-cli sheet index --grid square|rect40x50 --scale DENOM "
                     "--extent EMIN NMIN EMAX NMAX|--input AREAS.shp [--epsg CODE] --out SHEETS.shp|.gpkg [选项]"),
      QStringLiteral(
          "生成图幅索引文件: 与范围有重叠面积的每个标准图幅一个面, 字段 NAME (新图号) 和 OLDNAME (旧图号),\n"
          "按行从北到南、行内从西到东排列; 只在边线或角点上相接的图幅不算。可作为 frames --mode sheets 的图幅文件。\n"
          "缺省写经纬度坐标 (西安80 EPSG:4610, 北京54 EPSG:4214); --plane 写高斯-克吕格平面坐标及其坐标系统。\n"
          "--plane 时所有图幅都按同一条中央经线投影 (一个文件一个坐标系统), 也包括位于该带以外的图幅。\n"
          "最多 1000000 个图幅。\n"
          "--grid 时为公里格网图幅 (1:5000 至 1:500): 与 --extent 平面范围或 --input 的面有重叠面积的每个图幅一个面,\n"
          "字段 NAME (--numbering 所选的编号)、KMNO (西南角公里数, 先 X 后 Y)、BASICNO (基本图号, 只有正方形分幅)、\n"
          "ROWCOL (在覆盖范围的图幅块内的行列编号) 和 SERIALNO (按写出顺序的流水编号)。"),
      SheetIndexOptionSpecs());
}

TGeoBox BoxOption(const CliArgs& args) {
  const std::vector<double> v =
      args.FiniteNumbers(QStringLiteral("bbox"), 4, QStringLiteral("sheet index 需要 --bbox WEST SOUTH EAST NORTH"));
  // Equal edges are refused too, as such a box has no area to overlap a sheet. A box across the
  // 180° meridian, such as 170 to -170, cannot be given: its west is not less than its east.
  if (v[0] >= v[2] || v[1] >= v[3])
    throw UsageError(QStringLiteral("--bbox 范围错误: 西边经度必须小于东边经度, 南边纬度必须小于北边纬度"));
  return {v[0], v[1], v[2], v[3]};
}

TSheetIndexRequest ReadRequest(const CliArgs& args) {
  TSheetIndexRequest request;
  // Scale and box come first, so their usage errors are reported before those of the projection
  // options.
  request.ScaleIndex = ScaleIndexOption(args, QStringLiteral("sheet index"));
  request.Box = BoxOption(args);
  request.Plane = args.Has(QStringLiteral("plane"));
  // The projection options are read and copied even without --plane; request.Plane tells the
  // writer which kind of coordinates is wanted.
  const TProjectionOptions projection = ReadProjectionOptions(args);
  request.Datum = projection.datum;
  request.ThreeDegreeZones = projection.threeDegreeZones;
  request.AddZoneNumber = projection.addZoneNumber;
  request.CentralMeridian = projection.centralMeridian;
  request.Overwrite = args.Has(QStringLiteral("overwrite"));
  return request;
}

//! --overwrite replaces only what this command writes: a sheet index, not another kind of file that
//! has the name (a database, a frames output, a text).
void CheckReplaceable(const QString& out, const QString& real) {
  // The ending tested is that of real, the path after links are followed, since that file is the
  // one replaced. The messages name out, the path the user typed.
  if (real.endsWith(QLatin1String(".gpkg"), Qt::CaseInsensitive)) {
    // Where no file stands there is nothing to protect, and the content checks below need one to
    // look into.
    if (!QFileInfo::exists(real)) return;
    if (!LooksLikeGeoPackage(real))
      throw TessaroError(QStringLiteral("%1不是 GeoPackage 文件，不能用图幅索引替换它").arg(out));
    // Being a GeoPackage is not enough: one with frame datasets holds other work and is refused
    // even with --overwrite.
    if (HoldsFrameDatasets(real))
      throw TessaroError(QStringLiteral("%1中有图廓数据集，不是图幅索引文件，不能用图幅索引替换它").arg(out));
    return;
  }
  if (QFileInfo::exists(real) && !LooksLikeShapefile(real))
    throw TessaroError(QStringLiteral("%1不是 shapefile 文件，不能用图幅索引替换它").arg(out));
}

//! sheet index --grid: the sheets of the plane grid.
int RunGridSheetIndex(const CliArgs& args, const QString& out) {
  TGridIndexRequest request;
  // The dereference counts on --grid being present, which RunSheetIndex tests before it calls this
  // method.
  request.Kind = *GridKindOption(args);
  // ScaleIndexOption is shared with the national sheets and knows scales the grid does not have;
  // IsGridScale narrows the choice on the next line.
  request.Denominator = int(ScaleDenominator(ScaleIndexOption(args, QStringLiteral("sheet index --grid"))));
  if (!IsGridScale(request.Denominator)) throw UsageError(BadGridScaleText(request.Denominator));
  request.Numbering = GridNumberingOption(args);
  if (request.Numbering == TGridNumbering::Basic && request.Kind != TGridKind::Square)
    throw UsageError(QStringLiteral("基本图号 (--numbering basic) 只用于正方形分幅 (--grid square)"));
  // An absent, empty or blank --input all become the empty string, so isEmpty() means "no areas
  // file" from here on.
  request.AreasPath = args.Value(QStringLiteral("input")).value_or(QString()).trimmed();
  // Refused rather than ignored: degrees taken as metres would describe quite another place.
  if (args.Has(QStringLiteral("bbox")))
    throw UsageError(QStringLiteral("--grid 的范围是平面坐标: 用 --extent EMIN NMIN EMAX NMAX 代替 --bbox"));
  // The plane system of the grid is the one --epsg names; the options of projected national sheets have no say.
  for (const char* option : {"plane", "datum", "zones", "zone-number", "cm"})
    if (args.Has(QString::fromLatin1(option)))
      throw UsageError(
          QStringLiteral("--%1 不用于 --grid: 平面坐标系统由 --epsg 给出").arg(QString::fromLatin1(option)));
  // The two sides are equal when both options are given (true == true) or neither is (false ==
  // false), so this one test leaves exactly one of them.
  if (args.Has(QStringLiteral("extent")) == !request.AreasPath.isEmpty())
    throw UsageError(
        QStringLiteral("sheet index --grid 需要 --extent EMIN NMIN EMAX NMAX 或 --input 面文件 (只能选一个)"));
  if (args.Has(QStringLiteral("extent"))) {
    const std::vector<double> v =
        args.FiniteNumbers(QStringLiteral("extent"), 4, QStringLiteral("--extent 需要 EMIN NMIN EMAX NMAX 四个数值"));
    if (v[0] >= v[2] || v[1] >= v[3])
      throw UsageError(QStringLiteral("--extent 范围错误: EMIN 必须小于 EMAX, NMIN 必须小于 NMAX"));
    // Easting comes before northing, the same order as west, south, east, north in BoxOption. With
    // --input this is skipped and Box keeps its initial value.
    request.Box = {v[0], v[1], v[2], v[3]};
  }
  if (const std::optional<QString> code = args.Value(QStringLiteral("epsg"))) {
    bool ok = false;
    request.Epsg = code->toInt(&ok);
    // Two tests are needed: ok is false for text such as "4610x", while 0 and -1 convert well and
    // fail only the second test.
    if (!ok || request.Epsg <= 0) throw UsageError(QStringLiteral("--epsg 需要一个正整数, 而不是“%1”").arg(*code));
  } else if (request.AreasPath.isEmpty()) {
    // Only a bare extent must have a code, as four numbers name no coordinate system. With
    // --input, Epsg keeps its initial value when the option is left out, and the system is that of
    // the areas file.
    throw UsageError(QStringLiteral("sheet index --grid --extent 需要 --epsg 坐标系统代码"));
  }
  request.AreaName = args.Value(QStringLiteral("area-name")).value_or(QString()).trimmed();
  request.Overwrite = args.Has(QStringLiteral("overwrite"));
  const QString real = RealOutputPath(out);
  const bool existed = SheetIndexFileExists(real);
  // Decided before the writer is called, so a refused run leaves the existing file as it was.
  if (!request.Overwrite && existed)
    throw TessaroError(QStringLiteral("文件%1已存在: 要替换它请加 --overwrite").arg(out));
  if (existed) CheckReplaceable(out, real);

  const TSheetIndexResult result = WriteGridSheetIndexFile(real, request);
  if (args.Has(QStringLiteral("json"))) {
    // The count is passed as a double, the number type of JSON, which holds whole numbers exactly
    // far beyond the limit of 1000000 sheets.
    PrintJson(QJsonObject{{QStringLiteral("out"), result.Path},
                          {QStringLiteral("path"), result.Path},
                          {QStringLiteral("count"), double(result.Count)},
                          {QStringLiteral("scale"), result.ScaleDenominator},
                          {QStringLiteral("grid"), GridKindName(request.Kind)},
                          {QStringLiteral("numbering"), GridNumberingName(request.Numbering)},
                          {QStringLiteral("epsg"), result.Epsg}});
  } else {
    PrintLine(QStringLiteral("%1: %2个图幅, 1:%3 %4, EPSG:%5")
                  .arg(result.Path)
                  .arg(result.Count)
                  .arg(result.ScaleDenominator)
                  .arg(GridKindText(request.Kind))
                  .arg(result.Epsg));
  }
  return kExitOk;
}

int RunSheetIndex(const CliArgs& args) {
  // This command takes options only, so a stray word is reported instead of being dropped, for
  // instance the rest of an unquoted path with a space.
  if (!args.positional.isEmpty()) throw UsageError(QStringLiteral("多余的参数: %1").arg(args.positional.front()));
  const QString out = args.Value(QStringLiteral("out")).value_or(QString()).trimmed();
  if (out.isEmpty()) throw UsageError(QStringLiteral("缺少 --out 输出文件 (.shp 或 .gpkg)"));
  // The ending chooses the format, and case does not matter: SHEETS.SHP is accepted.
  if (!out.endsWith(QLatin1String(".shp"), Qt::CaseInsensitive) &&
      !out.endsWith(QLatin1String(".gpkg"), Qt::CaseInsensitive))
    throw UsageError(QStringLiteral("--out 只能是 .shp 或 .gpkg 文件, 而不是“%1”").arg(out));
  // Must come before ReadRequest, which insists on --bbox, an option the grid refuses.
  if (args.Has(QStringLiteral("grid"))) return RunGridSheetIndex(args, out);
  const TSheetIndexRequest request = ReadRequest(args);
  // A link is followed: the file it names is replaced and the link stays.
  const QString real = RealOutputPath(out);
  // Kept from before the write, because the cancel message below has to tell whether there was an
  // earlier file, and the writer may change the answer.
  const bool existed = SheetIndexFileExists(real);
  if (!request.Overwrite && existed)
    throw TessaroError(QStringLiteral("文件%1已存在: 要替换它请加 --overwrite").arg(out));
  if (existed) CheckReplaceable(out, real);

  const bool json = args.Has(QStringLiteral("json"));
  TSheetIndexResult result;
  try {
    result = WriteSheetIndexFile(real, request);
  } catch (const TessaroError& e) {
    // Only an error that comes with an interrupt signal counts as cancelling. Any other goes on
    // unchanged to the caller through the bare throw.
    if (InterruptSignal() == 0) throw;
    // The wording relies on the writer leaving the old file as it was, or no file at all, when it
    // is interrupted. A change to the writer must keep to that.
    const QString kept = existed ? QStringLiteral("已取消：%1未改变，保留了原来的文件").arg(out)
                                 : QStringLiteral("已取消，没有写出%1").arg(out);
    if (json)
      PrintJson(QJsonObject{{QStringLiteral("error"), kept}, {QStringLiteral("cancelled"), true}});
    else
      PrintError(kept);
    // Returned rather than thrown: the message is already printed, and the exit code tells an
    // interrupt from an ordinary failure.
    return InterruptedExitCode();
  }
  // Reports the path as the user typed it, since the writer was given real, which may be the
  // target of a link.
  result.Path = out;
  if (json) {
    PrintJson(QJsonObject{{QStringLiteral("out"), result.Path},
                          {QStringLiteral("path"), result.Path},
                          {QStringLiteral("count"), double(result.Count)},
                          {QStringLiteral("scale"), result.ScaleDenominator},
                          {QStringLiteral("epsg"), result.Epsg}});
  } else {
    PrintLine(QStringLiteral("%1: %2个图幅, 1:%3, EPSG:%4")
                  .arg(result.Path)
                  .arg(result.Count)
                  .arg(result.ScaleDenominator)
                  .arg(result.Epsg));
  }
  return kExitOk;
}

}  // namespace

int RunSheetIndexCommand(const QStringList& args) {
  const QString help = SheetIndexHelp();
  // --json is sought in the raw arguments so that the output form is known even when ParseArgs
  // throws.
  return Guarded(args.contains(QStringLiteral("--json")), help, [&] {
    const CliArgs parsed = ParseArgs(args, SheetIndexOptionSpecs());
    if (parsed.Has(QStringLiteral("help"))) {
      PrintLine(help);
      return int(kExitOk);
    }
    return RunSheetIndex(parsed);
  });
}

CommandSpec SheetIndexCommandSpec() {
  // Uses the same help and option list as RunSheetIndexCommand, so a new option has to be added in
  // one place only.
  return {QStringLiteral("sheet index"), SheetIndexHelp(), SheetIndexOptionSpecs()};
}

}  // namespace tessaro::cli
