// tessaro-cli frames: the rectangular frame generators without windows, with the parameters the
// desktop program uses (fresh installation, a settings file, single fields).
#include <qgscoordinatereferencesystem.h>

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <functional>

#include "cli/gis/FrameRun.h"
#include "cli/gis/FramesJobs.h"
#include "cli/gis/GisCommands.h"
#include "cli/support/GeodesyOptions.h"
#include "common/utError.h"
#include "common/utUserInterface.h"
#include "frames/utCreateTkByTfhao.h"
#include "frames/utFrameFields.h"
#include "frames/utFrameLimits.h"
#include "frames/utFrameSettings.h"
#include "frames/utFrameSource.h"
#include "frames/utMapnotk.h"
#include "frames/utSheetSource.h"
#include "frames/utcreateRectTK.h"
#include "frames/utcreatetk.h"
#include "frames/utstandardMap.h"
#include "geodesy/utlbxy.h"
#include "geodesy/uttfhao.h"
#include "gis/utGISPub.h"
#include "gis/utShapefileCheck.h"

namespace tessaro::cli {

namespace {

const std::vector<OptionSpec>& FramesOptionSpecs() {
  static const std::vector<OptionSpec> specs = {
      {QStringLiteral("mode"), 1,
       QStringLiteral("areas (行政区划文件, 每个要素一个图廓), rect (一个矩形), number (标准图幅号), "
                      "sheets (标准图幅文件) 或 clip-sheet (选择对象的梯形分幅切割图廓)")},
      {QStringLiteral("input"), 1,
       QStringLiteral("areas/sheets/clip-sheet: 面状 shapefile (.shp); sheets 也可以是 sheet index 写的 .gpkg")},
      {QStringLiteral("where"), 1,
       QStringLiteral("areas/sheets/clip-sheet: 选择要素的条件 (表达式, 例如 \"NAME = '甲'\")")},
      {QStringLiteral("name-template"), 1, QStringLiteral("areas/sheets: 数据目录名, 方括号内为字段名, 例如 图[NAME]")},
      {QStringLiteral("sheet"), 1,
       QStringLiteral(
           "number: 图幅号, 新图号 (E45G095066, 1:1000 和 1:500 为 12 位如 J50K00640941) 或旧图号 (J-50-5-(24))")},
      {QStringLiteral("buffer"), 1, QStringLiteral("clip-sheet: 选中要素合并后的缓冲距离 (地图单位, 缺省 0)")},
      {QStringLiteral("rect"), 4, QStringLiteral("rect: XMIN YMIN XMAX YMAX (平面坐标, 米)")},
      {QStringLiteral("epsg"), 1, QStringLiteral("rect: 矩形的坐标系统 EPSG 代码")},
      {QStringLiteral("out"), 1, QStringLiteral("输出地理数据库 (.gdb 目录或 .gpkg 文件)")},
      {QStringLiteral("overwrite"), 0, QStringLiteral("先删除已存在的输出; 缺省时在其中追加")},
      {QStringLiteral("layout"), 1,
       QStringLiteral("datasets (缺省, 每个数据集三个表) 或 series (整个输出三个表, 每行带数据集名; "
                      "图幅多时每幅用时不变); 追加时缺省取已有输出的布局")},
      {QStringLiteral("settings"), 1, QStringLiteral("读取设置文件中 TFrmset 和 TFrmTkTool 的参数")},
      {QStringLiteral("set"), 1,
       QStringLiteral("FIELD=VALUE, 覆盖一个图廓参数 (字体: 字体名,磅数[,bold][,italic][,#RRGGBB])"), true},
      {QStringLiteral("scale"), 1, QStringLiteral("比例尺分母")},
      {QStringLiteral("datum"), 1,
       QStringLiteral("xian80 (西安80)、beijing54 (北京54) 或 cgcs2000 (2000国家大地坐标系)")},
      {QStringLiteral("zones"), 1, QStringLiteral("3 (3度分带) 或 6 (6度分带)")},
      {QStringLiteral("zone-number"), 0, QStringLiteral("坐标加带号")},
      {QStringLiteral("cm"), 1, QStringLiteral("中央经线 (度)")},
      {QStringLiteral("geographic"), 0, QStringLiteral("大地(经纬度)坐标输出")},
      {QStringLiteral("jobs"), 1,
       QStringLiteral("areas/sheets: 同时生成图廓的进程数 (缺省: 处理器核数, .gdb 为 1; 只用图幅数值得的进程), "
                      "结果与 --jobs 1 相同")},
      {QStringLiteral("json"), 0, QStringLiteral("结果为 JSON 对象")},
  };
  return specs;
}

QString FramesHelp() {
  return FormatHelp(
      QStringLiteral("tessaro-cli frames --mode areas|rect|number|sheets|clip-sheet --out OUTPUT [选项]"),
      QStringLiteral(
          "生成图廓。--mode areas --input AREAS.shp --name-template 模板: 为每个选中的要素生成一个矩形图廓数据集;\n"
          "--mode rect --rect XMIN YMIN XMAX YMAX --epsg CODE: 为一个矩形生成数据集 (基本名 cuttemp);\n"
          "--mode number --sheet 图幅号: 一个标准图幅 (中央经线取图幅所在的分带, 3度或按 --zones, 数据集名为图幅号);\n"
          "--mode sheets --input SHEETS.shp --name-template 模板: 为每个选中的图幅生成一个标准图幅图廓;\n"
          "--mode clip-sheet --input LAYER.shp [--where 条件] [--buffer 距离]: 选中要素的合并区域 (须是一个\n"
          "相连的四边形, 即图幅的四个角点) 作为一个标准图幅 (基本名 cuttemp), 第一个选中要素用于标题,\n"
          "该图层用于接合图表的图名。\n"
          "参数取新安装的缺省值, 依次被 --settings、坐标系统、命令行选项和 --set 覆盖。\n"
          "可用于 --set 的参数: ") +
          FrameParameterFieldNames().join(QStringLiteral(", ")),
      FramesOptionSpecs());
}

//! The job of a fresh installation with the settings file of --settings; a damaged file keeps what came
//! before the damage, with a warning.
TFrameJob StartingJob(const CliArgs& args) {
  TFrameJob job = FreshInstallationJob();
  if (const auto layout = args.Value(QStringLiteral("layout"))) {
    job.OutputLayout = OutputLayoutOfName(*layout);
    if (!job.OutputLayout)
      throw UsageError(QStringLiteral("--layout 只能是 datasets 或 series, 而不是“%1”").arg(*layout));
  }
  if (const auto settings = args.Value(QStringLiteral("settings"))) {
    const QString damage = ApplySettingsFile(*settings, job);
    if (!damage.isEmpty()) ShowMessage(damage, QString(), MessageIcon::Warning);
  }
  return job;
}

//! The command-line coordinate and scale options, which win over the input's coordinate system.
void ApplyExplicitOptions(const CliArgs& args, TFrameJob& job) {
  if (const auto scale = args.Value(QStringLiteral("scale"))) {
    const auto value = ParseNumber(*scale);
    if (!value || *value <= 0) throw UsageError(QStringLiteral("--scale 需要一个正数, 而不是“%1”").arg(*scale));
    job.Parameters.ScaleFactor = ScaleFactorFromText(*scale);
  }
  if (const auto datum = DatumOption(args)) job.Projection.Datum = *datum;
  if (const auto threeDegree = ThreeDegreeZonesOption(args)) job.Projection.ThreeDegreeZones = *threeDegree;
  if (args.Has(QStringLiteral("zone-number"))) job.Projection.AddZoneNumber = true;
  if (const auto cm = CentralMeridianOption(args)) job.Projection.CentralMeridian = *cm;
  if (args.Has(QStringLiteral("geographic"))) job.Parameters.GeographicOutput = true;
}

//! An unknown field or a value it cannot take is a mistake on the command line (exit 2).
void ApplySetOptions(const CliArgs& args, TFrameParameters& parameters) {
  for (const QString& assignment : args.All(QStringLiteral("set"))) {
    const int equals = assignment.indexOf('=');
    if (equals <= 0) throw UsageError(QStringLiteral("--set 需要 FIELD=VALUE, 而不是“%1”").arg(assignment));
    try {
      SetFrameParameterField(parameters, assignment.left(equals).trimmed(), assignment.mid(equals + 1));
    } catch (const TessaroError& e) {
      throw UsageError(QStringLiteral("--set %1: %2").arg(assignment, e.message()));
    }
  }
}

//! The central meridian of the zone, of the width chosen, that holds the west edge of \a number's sheet;
//! throws when the number cannot be framed.
double SheetCentralMeridian(const QString& number, bool threeDegreeZones) {
  const TSheetNumber sheet = ReadSheetNumber(number);
  if (!sheet.status) {
    ShowMessage(sheet.status.reason());
    throw TessaroError(QStringLiteral("图幅号%1无法生成图廓").arg(number));
  }
  return CentralMeridianOf(threeDegreeZones, sheet.extent.West);
}

//! Runs the generator that \a start makes on the output of --out, as --overwrite and --json ask; the
//! sheets of \a selection, when given, in as many processes as --jobs allows and they pay for.
int RunGenerator(const CliArgs& args, const QString& out, const TFrameParameters& parameters,
                 const TGeneratorStart& start, const std::optional<TSheetSelection>& selection = std::nullopt) {
  ValidateFrameParameters(parameters);
  const int jobs = FramesJobCount(args, out);
  if (IsFramesWorker()) return RunFramesWorker(out, start);
  const bool overwrite = args.Has(QStringLiteral("overwrite"));
  const bool json = args.Has(QStringLiteral("json"));
  if (selection && jobs > 1) {
    const QStringList requested = RequestedSheetNames(*selection);
    const int workers = FramesWorkerCount(requested.size(), jobs);
    if (workers > 1)
      return RunFrameWork(out, overwrite, json, [&](const QString& workPath, TFramesWritten& written) {
        FrameInWorkers(args, out, requested, workers, workPath, written);
      });
  }
  return RunFrameGenerator(out, overwrite, json, start);
}

//! The merged selection of clip-sheet is cut as one sheet: one connected area of four corners.
void RequireOneQuadrilateral(const TClipSelection& selection) {
  const int parts = SheetPartCount(selection.area);
  if (parts != 1)
    throw TessaroError(QStringLiteral("选中的%1个要素合并后是%2个不相连的面，只能作为一个图幅切割一个相连的面："
                                      "请用 --where 选择相连的要素或加大 --buffer")
                           .arg(selection.count)
                           .arg(parts));
  const size_t corners = SheetShapePoints(selection.area).size();
  if (corners != 4 && corners != 5)
    throw TessaroError(QStringLiteral("选中的%1个要素合并后的面有%2个节点，不是图幅的四边形（4个角点）")
                           .arg(selection.count)
                           .arg(corners));
}

int RunSheetFrames(const CliArgs& args, const QString& mode);

int RunFrames(const CliArgs& args) {
  const QString mode = args.Value(QStringLiteral("mode")).value_or(QString());
  if (mode == QLatin1String("number") || mode == QLatin1String("sheets") || mode == QLatin1String("clip-sheet"))
    return RunSheetFrames(args, mode);
  if (mode != QLatin1String("areas") && mode != QLatin1String("rect"))
    throw UsageError(QStringLiteral("--mode 只能是 areas、rect、number、sheets 或 clip-sheet"));
  const QString out = args.Value(QStringLiteral("out")).value_or(QString()).trimmed();
  if (out.isEmpty()) throw UsageError(QStringLiteral("缺少 --out 输出文件"));

  TFrameJob job = StartingJob(args);

  QString input, nameTemplate, field;
  std::optional<TSheetSelection> selection;
  SpatialReference clipReference;
  QgsRectangle clipRect;
  if (mode == QLatin1String("areas")) {
    input = args.Value(QStringLiteral("input")).value_or(QString());
    if (input.isEmpty()) throw UsageError(QStringLiteral("--mode areas 需要 --input 面状文件"));
    CheckShapefileInput(input);
    if (!args.Has(QStringLiteral("name-template")))
      throw UsageError(QStringLiteral("--mode areas 需要 --name-template 数据目录名"));
    nameTemplate = *args.Value(QStringLiteral("name-template"));
    // Choosing the file: its coordinate system and the fields that can name a dataset.
    Tcreatetk reader(TFrameJob(), QString(), input);
    if (!reader.SourceClass) throw TessaroError(QStringLiteral("无法打开文件%1").arg(input));
    ApplyMapCoordSys(reader.SourceSpatialReference, job);
    QStringList fields;
    reader.NameFieldList(fields);
    field = NameTemplateField(nameTemplate, fields);
    job.Parameters.CreationMode = 2;
    reader.WhereClause = args.Value(QStringLiteral("where")).value_or(QString());
    selection = TSheetSelection{reader.SourceClass, reader.MakeWhereFilter(), field, nameTemplate};
  } else {
    const std::vector<double> v =
        args.FiniteNumbers(QStringLiteral("rect"), 4, QStringLiteral("--mode rect 需要 --rect XMIN YMIN XMAX YMAX"));
    if (v[2] <= v[0] || v[3] <= v[1]) throw TessaroError(QStringLiteral("矩形范围错误: 最大值必须大于最小值"));
    clipRect = QgsRectangle(v[0], v[1], v[2], v[3]);
    const auto epsg = args.Number(QStringLiteral("epsg"));
    if (!epsg) throw UsageError(QStringLiteral("--mode rect 需要 --epsg 坐标系统代码"));
    clipReference = MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(int(*epsg)));
    if (!clipReference->IsValid()) throw TessaroError(QStringLiteral("无效的坐标系统代码 EPSG:%1").arg(*epsg));
    ApplyMapCoordSys(clipReference, job);
  }
  ApplyExplicitOptions(args, job);
  ApplySetOptions(args, job.Parameters);

  return RunGenerator(args, out, job.Parameters, [&](const QString& path, std::unique_ptr<TtkBaseClass>& generator) {
    if (mode == QLatin1String("areas")) {
      auto areas = std::make_unique<Tcreatetk>(job, path, input);
      Tcreatetk& run = *areas;
      generator = std::move(areas);
      run.WhereClause = args.Value(QStringLiteral("where")).value_or(QString());
      run.TemplateField = field;
      run.NameTemplate = nameTemplate;
      run.FeatureSlice = FramesWorkerSlice();
      run.RunFrames();
      return;
    }
    auto rect = std::make_unique<TcreateRectTK>(job, path, clipReference, clipRect);
    TcreateRectTK& run = *rect;
    generator = std::move(rect);
    run.FrameClipRect();
  }, selection);
}

// The standard-sheet modes: a sheet number, a sheet file, the selection of a layer as one sheet.
int RunSheetFrames(const CliArgs& args, const QString& mode) {
  const QString out = args.Value(QStringLiteral("out")).value_or(QString()).trimmed();
  if (out.isEmpty()) throw UsageError(QStringLiteral("缺少 --out 输出文件"));
  TFrameJob job = StartingJob(args);

  const QString input = args.Value(QStringLiteral("input")).value_or(QString());
  const QString where = args.Value(QStringLiteral("where")).value_or(QString());
  QString number, nameTemplate, field;
  std::optional<TSheetSelection> sheets;
  std::shared_ptr<QgsVectorLayer> layer;
  SpatialReference layerReference;
  if (mode == QLatin1String("number")) {
    number = args.Value(QStringLiteral("sheet")).value_or(QString()).trimmed();
    if (number.isEmpty()) throw TessaroError(QStringLiteral("图幅号不能空"));
    job.Parameters.CreationMode = 0;
  } else if (input.isEmpty()) {
    throw UsageError(QStringLiteral("--mode %1 需要 --input 面状文件").arg(mode));
  } else if (mode == QLatin1String("sheets")) {
    if (!args.Has(QStringLiteral("name-template")))
      throw UsageError(QStringLiteral("--mode sheets 需要 --name-template 数据目录名"));
    nameTemplate = *args.Value(QStringLiteral("name-template"));
    CheckShapefileInput(input);
    TstandardMap reader(TFrameJob(), QString(), input);
    ApplyMapCoordSys(reader.SheetSpatialReference, job);
    QStringList fields;
    reader.NameFieldList(fields);
    field = NameTemplateField(nameTemplate, fields);
    job.Parameters.CreationMode = 1;
    reader.WhereClause = where;
    sheets = TSheetSelection{reader.SheetClass, reader.MakeWhereFilter(), field, nameTemplate};
  } else {
    CheckShapefileInput(input);
    layer = OpenShapefileClass(input);
    if (!layer) throw TessaroError(QStringLiteral("无法打开文件%1").arg(input));
    layerReference = DatasetSpatialReference(*layer);
    ApplyMapCoordSys(layerReference, job);
  }
  job.Parameters.DiagramOn = true;
  ApplyExplicitOptions(args, job);
  // A sheet number proposes the meridian of its zone, in the zone width chosen; a bad number was reported.
  if (mode == QLatin1String("number") && !CentralMeridianOption(args))
    job.Projection.CentralMeridian = SheetCentralMeridian(number, job.Projection.ThreeDegreeZones);
  ApplySetOptions(args, job.Parameters);

  TClipSelection selection;
  if (mode == QLatin1String("clip-sheet")) {
    double buffer = 0;
    if (const auto text = args.Value(QStringLiteral("buffer"))) {
      const auto value = ParseNumber(*text);
      if (!value || !std::isfinite(*value))
        throw UsageError(QStringLiteral("--buffer 需要一个数, 而不是“%1”").arg(*text));
      buffer = *value;
    }
    TtkBaseClass filter{TFrameJob(), QString()};
    filter.WhereClause = where;
    selection = SelectClipArea(*layer, filter.MakeWhereFilter(), buffer);
    if (selection.count == 0) throw TessaroError(QStringLiteral("没有选择对象"));
    RequireOneQuadrilateral(selection);
  }

  return RunGenerator(args, out, job.Parameters, [&](const QString& path, std::unique_ptr<TtkBaseClass>& generator) {
    if (mode == QLatin1String("number")) {
      auto sheet = std::make_unique<TCreateTkByTfhao>(job, number, path);
      TCreateTkByTfhao& run = *sheet;
      generator = std::move(sheet);
      run.Run();
      if (run.Outputs().empty()) throw TessaroError(QStringLiteral("图幅号%1无法生成图廓").arg(number));
      return;
    }
    if (mode == QLatin1String("sheets")) {
      auto sheets = std::make_unique<TstandardMap>(job, path, input);
      TstandardMap& run = *sheets;
      generator = std::move(sheets);
      run.WhereClause = where;
      run.TemplateField = field;
      run.NameTemplate = nameTemplate;
      run.MeridianOfEachSheet = !CentralMeridianOption(args).has_value();
      run.FeatureSlice = FramesWorkerSlice();
      run.Run();
      return;
    }
    auto clip = std::make_unique<TMapnotk>(job, path, layerReference, selection.area);
    TMapnotk& run = *clip;
    generator = std::move(clip);
    run.TitleFeature = selection.first;
    run.NameClass = layer;
    run.Run();
  }, sheets);
}

}  // namespace

int RunFramesCommand(const QStringList& args) {
  const QString help = FramesHelp();
  if (IsFramesWorker()) PrepareFramesWorker();
  return Guarded(args.contains(QStringLiteral("--json")), help, [&] {
    const CliArgs parsed = ParseArgs(args, FramesOptionSpecs());
    if (parsed.Has(QStringLiteral("help"))) {
      PrintLine(help);
      return int(kExitOk);
    }
    return RunFrames(parsed);
  });
}

CommandSpec FramesCommandSpec() {
  return {QStringLiteral("frames"), FramesHelp(), FramesOptionSpecs()};
}

}  // namespace tessaro::cli
