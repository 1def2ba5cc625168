// tessaro-cli frames: the rectangular frame generators without windows, with the parameters the
// desktop program uses (fresh installation, a settings file, single fields).
#include <qgscoordinatereferencesystem.h>
#include <qgsfeatureiterator.h>
#include <qgsgeometry.h>
#include <qgsvectorlayer.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cmath>
#include <functional>

#include "cli/gis/FrameRun.h"
#include "cli/gis/FramesJobs.h"
#include "cli/gis/GisCommands.h"
#include "cli/support/GeodesyOptions.h"
#include "common/utError.h"
#include "common/utOutputPath.h"
#include "common/utUserInterface.h"
#include "frames/utCreateTkByGridNo.h"
#include "frames/utCreateTkByTfhao.h"
#include "frames/utFrameFields.h"
#include "frames/utFrameGeometry.h"
#include "frames/utFrameInput.h"
#include "frames/utFrameLimits.h"
#include "frames/utFrameSettings.h"
#include "frames/utFrameSource.h"
#include "frames/utMapnotk.h"
#include "frames/utSheetIndexFile.h"
#include "frames/utSheetSource.h"
#include "frames/utcreateRectTK.h"
#include "frames/utcreatetk.h"
#include "frames/utstandardMap.h"
#include "geodesy/utDatumShift.h"
#include "geodesy/utGridSheets.h"
#include "geodesy/utlbxy.h"
#include "geodesy/uttfhao.h"
#include "gis/utGISPub.h"
#include "gis/utPostgisConnection.h"
#include "gis/utShapefileCheck.h"

namespace tessaro::cli {

namespace {

// The parser, the help text and the exported command spec all read this one table, so an option
// changed here changes in all three. The number after a name is how many values follow it: 0 for a
// switch such as --json, 4 for --rect. The list is built on the first call and returned by
// reference afterwards.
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
      {QStringLiteral("rect"), 4,
       QStringLiteral(
           "rect: XMIN YMIN XMAX YMAX (--epsg 坐标系统的坐标; 经纬度和其他坐标系统转换到图廓的高斯-克吕格坐标)")},
      {QStringLiteral("epsg"), 1,
       QStringLiteral("rect: 矩形的坐标系统 EPSG 代码; number: 公里格网图幅的平面坐标系统 EPSG 代码")},
      {QStringLiteral("grid"), 1,
       QStringLiteral("number/sheets: 公里格网图幅 (比例尺 5000 至 500) 的分幅, square (正方形, 默认) 或 rect40x50 "
                      "(40×50厘米矩形)")},
      {QStringLiteral("numbering"), 1,
       QStringLiteral("number/sheets --grid: 公里格网图幅号 (及接合图表) 的编号, km (西南角公里数, 如 6230.0-10.0, "
                      "默认) 或 basic (基本图号, 如 20-10-I)")},
      {QStringLiteral("out"), 1, QStringLiteral("输出地理数据库 (.gdb 目录或 .gpkg 文件)")},
      {QStringLiteral("overwrite"), 0, QStringLiteral("先删除已存在的输出; 缺省时在其中追加")},
      {QStringLiteral("layout"), 1,
       QStringLiteral("datasets (缺省, 每个数据集三个表) 或 series (整个输出三个表, 每行带数据集名; "
                      "图幅多时每幅用时不变); 追加时缺省取已有输出的布局")},
      {QStringLiteral("settings"), 1, QStringLiteral("读取设置文件中 TFrmset 和 TFrmTkTool 的参数")},
      {QStringLiteral("set"), 1,
       QStringLiteral("FIELD=VALUE, 覆盖一个图廓参数 (字体: 字体名,磅数[,bold][,italic][,#RRGGBB])"), true},
      {QStringLiteral("scale"), 1,
       QStringLiteral(
           "比例尺分母 (--mode number 须与图幅号的比例尺相同; --mode sheets 省略时每个图幅按其图幅号或大小)")},
      {QStringLiteral("datum"), 1,
       QStringLiteral("xian80 (西安80)、beijing54 (北京54) 或 cgcs2000 (2000国家大地坐标系)")},
      {QStringLiteral("zones"), 1, QStringLiteral("3 (3度分带) 或 6 (6度分带)")},
      {QStringLiteral("zone-number"), 0, QStringLiteral("坐标加带号")},
      {QStringLiteral("cm"), 1, QStringLiteral("中央经线 (度)")},
      {QStringLiteral("geographic"), 0, QStringLiteral("大地(经纬度)坐标输出")},
      {QStringLiteral("towgs84"), 1,
       QStringLiteral("DX,DY,DZ,RX,RY,RZ,S: 西安80或北京54到WGS 84/2000国家大地坐标系的七参数 (PROJ 的 +towgs84, "
                      "位置矢量: 平移米, 旋转秒, 尺度ppm), 输入数据与图廓的基准不同时使用; 缺省取设置文件中的七参数")},
      {QStringLiteral("jobs"), 1,
       QStringLiteral("areas/sheets: 同时生成图廓的进程数 (缺省: 处理器核数, .gdb 为 1; 只用图幅数值得的进程; "
                      "写入数据库时每个进程直接提交各自的图幅), 结果与 --jobs 1 相同")},
      {QStringLiteral("json"), 0, QStringLiteral("结果为 JSON 对象")},
  };
  return specs;
}

// The names accepted by --set are asked from FrameParameterFieldNames at each call, so the help
// follows the fields without being edited.
QString FramesHelp() {
  return FormatHelp(
      QStringLiteral("tessaro-cli frames --mode areas|rect|number|sheets|clip-sheet --out OUTPUT [选项]"),
      QStringLiteral(
          "生成图廓。--mode areas --input AREAS.shp --name-template 模板: 为每个选中的要素生成一个矩形图廓数据集;\n"
          "--mode rect --rect XMIN YMIN XMAX YMAX --epsg CODE: 为一个矩形生成数据集 (基本名 cuttemp);\n"
          "--mode number --sheet 图幅号: 一个标准图幅 (中央经线取图幅所在的分带, 3度或按 --zones, 数据集名为图幅号);\n"
          "--mode number --sheet 6230.0-10.0 --scale 1000 --epsg CODE [--grid square|rect40x50]: 一个公里格网图幅\n"
          "(1:5000 至 1:500, 内图廓在格网上, 10厘米公里网十字线, 四角公里数, 接合图表为相邻八幅的图号);\n"
          "--mode sheets --grid square|rect40x50 --scale DENOM: 图幅文件 (如 sheet index --grid 所写) 的公里格网图幅;\n"
          "--mode sheets --input SHEETS.shp --name-template 模板: 为每个选中的图幅生成一个标准图幅图廓;\n"
          "--mode clip-sheet --input LAYER.shp [--where 条件] [--buffer 距离]: 选中要素的合并区域 (须是一个\n"
          "相连的四边形, 即图幅的四个角点) 作为一个标准图幅 (基本名 cuttemp), 第一个选中要素用于标题,\n"
          "该图层用于接合图表的图名。\n"
          "参数取新安装的缺省值, 依次被 --settings、坐标系统、命令行选项和 --set 覆盖。\n"
          "可用于 --set 的参数: ") +
          FrameParameterFieldNames().join(QStringLiteral(", ")),
      FramesOptionSpecs());
}

//! The job of a fresh installation with the settings file of --settings. A file that cannot be read to
//! its end (empty, cut short, not a settings file) fails the run: its parameters would be half of it.
TFrameJob StartingJob(const CliArgs& args) {
  TFrameJob job = FreshInstallationJob();
  if (const auto layout = args.Value(QStringLiteral("layout"))) {
    // An unknown name comes back as an empty layout, which is what the check below refuses.
    // Without the option the layout stays as FreshInstallationJob left it.
    job.OutputLayout = OutputLayoutOfName(*layout);
    if (!job.OutputLayout)
      throw UsageError(QStringLiteral("--layout 只能是 datasets 或 series, 而不是“%1”").arg(*layout));
  }
  if (const auto settings = args.Value(QStringLiteral("settings"))) {
    QString damage;
    // Two kinds of trouble are kept apart: a field value out of range is thrown and becomes a
    // usage error, while a damaged file is reported through the returned text and fails the run.
    try {
      damage = ApplySettingsFile(*settings, job);
    } catch (const TFieldRangeError& e) {
      throw UsageError(e.message());
    }
    if (!damage.isEmpty()) throw TessaroError(damage);
  }
  return job;
}

//! The command-line coordinate and scale options, which win over the input's coordinate system.
void ApplyExplicitOptions(const CliArgs& args, TFrameJob& job) {
  // An absent option leaves the job's value alone, so what the settings file and the input's
  // coordinate system put there survives.
  if (const auto scale = args.Value(QStringLiteral("scale"))) {
    const auto value = ParseNumber(*scale);
    if (!value || *value <= 0) throw UsageError(QStringLiteral("--scale 需要一个正数, 而不是“%1”").arg(*scale));
    // The factor counts in ten-thousands: --scale 5000 gives 0.5 and --scale 10000 gives 1.
    // ScaleChosen records that the scale was asked for, which the factor alone cannot show.
    job.Parameters.ScaleFactor = ScaleFactorFromText(*scale);
    job.ScaleChosen = true;
  }
  if (const auto datum = DatumOption(args)) job.Projection.Datum = *datum;
  if (const auto threeDegree = ThreeDegreeZonesOption(args)) job.Projection.ThreeDegreeZones = *threeDegree;
  if (args.Has(QStringLiteral("zone-number"))) job.Projection.AddZoneNumber = true;
  if (const auto cm = CentralMeridianOption(args)) job.Projection.CentralMeridian = *cm;
  if (args.Has(QStringLiteral("geographic"))) job.Parameters.GeographicOutput = true;
  if (const auto text = args.Value(QStringLiteral("towgs84"))) {
    // The wrong number of values is thrown inside the block on purpose: it then takes the same way
    // as an error of the parser itself, and both end as a usage error. The job stores the
    // parameters as text, written anew from the parsed numbers.
    try {
      const std::optional<TSevenParameters> parameters = ParseSevenParameters(*text);
      if (!parameters) throw TessaroError(QStringLiteral("--towgs84 需要7个数 DX,DY,DZ,RX,RY,RZ,S"));
      job.Parameters.SevenParameters = SevenParametersText(*parameters);
    } catch (const TessaroError& e) {
      throw UsageError(e.message());
    }
  }
}

//! An input that is transformed into the frames is framed in the zone of its centre, unless --cm
//! names another. Rectangular frames are plane: a geographic input of the program's own is transformed
//! too, and asks for no geographic output there; sheet files of the program's systems are framed as
//! they are.
struct TInputSystem {
  // Empty for --mode number, which has no input file; Transformed is then false and both steps
  // below do nothing.
  SpatialReference reference;
  QgsRectangle extent;
  // True for areas and rect, false for sheets and clip-sheet.
  bool rectangleFrames = true;

  bool Transformed() const {
    if (!reference) return false;
    return rectangleFrames ? InputNeedsTransform(*reference, true) : !IsProgramSystem(*reference);
  }
  // Has to run before ApplyExplicitOptions: it switches geographic output off, and --geographic
  // can then switch it on again. In the other order the option would be lost.
  void BeforeOptions(TFrameJob& job) const {
    if (rectangleFrames && Transformed()) job.Parameters.GeographicOutput = false;
  }
  // Has to run after ApplyExplicitOptions, so that the job given to DataZoneMeridian already
  // carries the zone width and datum of the command line. With --cm the meridian is left as that
  // option set it.
  void AfterOptions(const CliArgs& args, TFrameJob& job) const {
    if (Transformed() && !CentralMeridianOption(args))
      job.Projection.CentralMeridian = DataZoneMeridian(*reference, extent, job);
  }
};

//! An unknown field or a value it cannot take is a mistake on the command line (exit 2).
void ApplySetOptions(const CliArgs& args, TFrameJob& job) {
  for (const QString& assignment : args.All(QStringLiteral("set"))) {
    // The first equals sign splits the assignment, so a value may contain more of them: X=a=b sets
    // X to "a=b". A missing sign gives -1 and an empty name gives 0, and both are refused. The
    // name is trimmed, the value is passed on as typed.
    const int equals = assignment.indexOf('=');
    if (equals <= 0) throw UsageError(QStringLiteral("--set 需要 FIELD=VALUE, 而不是“%1”").arg(assignment));
    const QString field = assignment.left(equals).trimmed();
    try {
      SetFrameParameterField(job.Parameters, field, assignment.mid(equals + 1));
    } catch (const TessaroError& e) {
      throw UsageError(QStringLiteral("--set %1: %2").arg(assignment, e.message()));
    }
    // A scale given through --set counts as chosen, just as one given by --scale does; field names
    // are compared without regard to case.
    if (field.compare(QLatin1String("ScaleFactor"), Qt::CaseInsensitive) == 0) job.ScaleChosen = true;
  }
}

//! A sheet number's letter sets its frame's scale: a --scale of another scale is a mistake (exit 2).
void RequireScaleOfSheetNumber(const CliArgs& args, const QString& number) {
  const auto scale = args.Value(QStringLiteral("scale"));
  if (!scale) return;
  const TSheetNumber sheet = ReadSheetNumber(number);
  if (!sheet.status) return;  // the number's own fault is reported when it is framed
  const long long denominator = ScaleDenominator(sheet.extent.ScaleIndex);
  // The factor is a floating-point number, so it is scaled back to a denominator and compared
  // within half a unit. For a 1:10000 sheet, --scale 50000 gives 5 × 10000 = 50000, which is 40000
  // off and is refused; --scale 10000 passes.
  if (std::fabs(ScaleFactorFromText(*scale) * 10000 - double(denominator)) > 0.5)
    throw UsageError(QStringLiteral("--scale %1 与图幅号%2的比例尺1:%3不符：按图幅号生成图廓时比例尺由图幅号决定")
                         .arg(scale->trimmed(), number)
                         .arg(denominator));
}

//! The central meridian of the zone, of the width chosen, that holds the west edge of \a number's sheet;
//! throws when the number cannot be framed.
double SheetCentralMeridian(const QString& number, bool threeDegreeZones) {
  const TSheetNumber sheet = ReadSheetNumber(number);
  if (!sheet.status) {
    // The reason is shown first, because the exception that follows carries just the sheet number.
    ShowMessage(sheet.status.reason());
    throw TessaroError(QStringLiteral("图幅号%1无法生成图廓").arg(number));
  }
  return CentralMeridianOf(threeDegreeZones, sheet.extent.West);
}

//! Runs the generator that \a start makes on the output of --out, as --overwrite and --json ask; the
//! sheets of \a selection, when given, in as many processes as --jobs allows and they pay for.
int RunGenerator(const CliArgs& args, const QString& out, const TFrameParameters& parameters,
                 const TGeneratorStart& start, const std::optional<TSheetSelection>& selection = std::nullopt) {
  // A value no field takes, or that draws no sheet, is a mistake in the parameters given (exit 2).
  try {
    ValidateFrameParameters(parameters);
  } catch (const TessaroError& e) {
    throw UsageError(e.message());
  }
  const int jobs = FramesJobCount(args, out);
  // A worker process comes through the same option handling as its parent and turns off here. It
  // draws into an output of its own and takes no part in replacing the real one or in reporting
  // the result, so --overwrite and --json are not looked at.
  if (IsFramesWorker()) return RunFramesWorker(FramesWorkerOutput(out), start);
  const bool overwrite = args.Has(QStringLiteral("overwrite"));
  const bool json = args.Has(QStringLiteral("json"));
  // A selection is present for areas and sheets; the other modes leave it empty and always run in
  // one process. Even with a selection, FramesWorkerCount may find that one worker is enough, and
  // the run then falls through to the plain generator call at the end.
  if (selection && jobs > 1) {
    const QStringList requested = RequestedSheetNames(*selection);
    const int workers = FramesWorkerCount(requested.size(), jobs);
    if (workers > 1)
      return RunFrameWork(out, overwrite, json, parameters, [&](const QString& workPath, TFramesWritten& written) {
        // The parts lie beside the real output, where the next run looks for those of a killed one.
        FrameInWorkers(args, IsPostgresConnection(out) ? out : RealOutputPath(out), requested, workers, workPath,
                       written);
      });
  }
  return RunFrameGenerator(out, overwrite, json, parameters, start);
}

//! The field of \a nameTemplate among \a nameFields, the fields of \a source whose values name every
//! feature apart. A field of \a source whose values repeat is named with a value it repeats.
QString TemplateField(const QString& nameTemplate, const QStringList& nameFields, QgsVectorLayer& source,
                      const QString& input) {
  // The search for a repeated value starts after the template has been refused, so a good template
  // does not cost a pass over the features. Its purpose is a message that names the value and two
  // features instead of a general refusal.
  try {
    return NameTemplateField(nameTemplate, nameFields);
  } catch (const TessaroError&) {
    const QString name = FieldTokenName(nameTemplate.trimmed());
    const int index = name.isEmpty() ? -1 : source.fields().lookupField(name);
    // The template names no field of the source, so there is nothing to search and the first error
    // is passed on.
    if (index < 0) throw;
    QgsFeatureRequest request;
    // The values of one field are all that is compared, so shapes and other attributes are not
    // fetched.
    request.setFlags(QgsFeatureRequest::NoGeometry);
    request.setSubsetOfAttributes(QgsAttributeList{index});
    QgsFeatureIterator cursor = source.getFeatures(request);
    // Maps each value, as text, to the first feature that has it. With the values A, B, A on FIDs
    // 0, 1 and 2, the third feature finds A already there and the error names A with FIDs 0 and 2.
    // The search ends at the first repeat.
    QHash<QString, QgsFeatureId> seen;
    QgsFeature feature;
    while (cursor.nextFeature(feature)) {
      const QString value = feature.attribute(index).toString();
      const auto first = seen.constFind(value);
      if (first == seen.constEnd()) {
        seen.insert(value, feature.id());
        continue;
      }
      throw TessaroError(QStringLiteral("%1的字段%2有重复的值“%3”（FID %4 和 %5），不能用来给数据集命名："
                                        "名称模板的字段在每个要素中必须不同")
                             .arg(input, source.fields().at(index).name(), value)
                             .arg(*first)
                             .arg(feature.id()));
    }
    // No value repeats, so the template was refused for another reason and the original error
    // stands.
    throw;
  }
}

//! The areas of --mode areas are polygons with an area: a point, a line, a feature without a shape or
//! a polygon of no area has no rectangle to frame, and is named with its FID.
void RequireAreaFeatures(const TSheetSelection& selection, const QString& input) {
  // Works on a copy of the request, so the selection can be read again later for the frames
  // themselves.
  QgsFeatureRequest request(selection.request);
  QgsFeatureIterator cursor = selection.layer->getFeatures(request);
  QgsFeature feature;
  while (cursor.nextFeature(feature)) {
    const QgsGeometry shape = feature.geometry();
    // The tests run from no shape, through the wrong kind, to an empty or flat polygon, because an
    // area means something only for a polygon. The last test is written as "not greater than zero"
    // so that an area that is not a number is refused too. A good polygon skips the throw, so the
    // first bad feature ends the run.
    QString what;
    if (shape.isNull())
      what = QStringLiteral("没有几何形状");
    else if (shape.type() == QgsWkbTypes::PointGeometry)
      what = QStringLiteral("是点");
    else if (shape.type() == QgsWkbTypes::LineGeometry)
      what = QStringLiteral("是线");
    else if (shape.type() != QgsWkbTypes::PolygonGeometry)
      what = QStringLiteral("不是面");
    else if (shape.isEmpty())
      what = QStringLiteral("是空的面");
    else if (!(shape.area() > 0))
      what = QStringLiteral("是面积为零的面");
    else
      continue;
    throw TessaroError(
        QStringLiteral("--mode areas 只接受面：%1中的要素 FID %2 %3").arg(input).arg(feature.id()).arg(what));
  }
}

//! The merged selection of clip-sheet is cut as one sheet: one connected area of four corners.
void RequireOneQuadrilateral(const TClipSelection& selection) {
  // The parts are counted before the corners, since a corner count says nothing about the shape
  // when the points belong to several areas.
  const int parts = SheetPartCount(selection.area);
  if (parts != 1)
    throw TessaroError(QStringLiteral("选中的%1个要素合并后是%2个不相连的面，只能作为一个图幅切割一个相连的面："
                                      "请用 --where 选择相连的要素或加大 --buffer")
                           .arg(selection.count)
                           .arg(parts));
  // A ring of four corners has 4 points, or 5 when the first is repeated to close it; both counts
  // are accepted.
  const size_t corners = SheetShapePoints(selection.area).size();
  if (corners != 4 && corners != 5)
    throw TessaroError(QStringLiteral("选中的%1个要素合并后的面有%2个节点，不是图幅的四边形（4个角点）")
                           .arg(selection.count)
                           .arg(corners));
}

// Declared ahead of its body because RunFrames, which comes first, hands the three standard-sheet
// modes to it.
int RunSheetFrames(const CliArgs& args, const QString& mode);

//! --numbering of a grid frame (km or basic) and --grid (square by default), as far as they go together.
TGridNumbering GridFrameNumbering(const CliArgs& args, TGridKind& kind) {
  const TGridNumbering numbering = GridNumberingOption(args);
  // The kind goes back through the reference and the numbering as the return value. Leaving --grid
  // out is the same as naming square, so basic numbering is accepted without it and refused with
  // rect40x50.
  kind = GridKindOption(args).value_or(TGridKind::Square);
  if (numbering != TGridNumbering::Kilometre && numbering != TGridNumbering::Basic)
    throw UsageError(QStringLiteral("行列编号和流水编号只在测区内有意义: 公里格网图幅请用 --numbering km 或 basic"));
  if (numbering == TGridNumbering::Basic && kind != TGridKind::Square)
    throw UsageError(QStringLiteral("基本图号 (--numbering basic) 只用于正方形分幅 (--grid square)"));
  return numbering;
}

//! --scale as a scale of the grid (5000, 2000, 1000 or 500), none when absent.
std::optional<long long> GridScaleOption(const CliArgs& args, const QString& command) {
  // Absence is not an error here, because the callers differ: a basic number can do without a
  // scale, while a kilometre number and a sheet file with --grid cannot, and they check for it
  // themselves.
  if (!args.Has(QStringLiteral("scale"))) return std::nullopt;
  const long long denominator = ScaleDenominator(ScaleIndexOption(args, command));
  if (!IsGridScale(denominator)) throw UsageError(BadGridScaleText(denominator));
  return denominator;
}

//! The sheet of the plane grid that --sheet names, read in the --numbering, --scale and --grid given.
TGridSheet GridSheetOption(const CliArgs& args, const QString& number, TGridNumbering& numbering) {
  TGridKind kind = TGridKind::Square;
  numbering = GridFrameNumbering(args, kind);
  const std::optional<long long> denominator = GridScaleOption(args, QStringLiteral("frames --mode number"));
  // A basic number yields its own scale, but a kilometre number is read in the scale given. This
  // check is also what makes it valid to dereference the denominator in the kilometre branch
  // below.
  if (!denominator && numbering == TGridNumbering::Kilometre)
    throw UsageError(QStringLiteral("公里格网图幅号需要 --scale 比例尺分母 (5000、2000、1000 或 500)"));
  TGridSheet sheet;
  const TItemStatus status = numbering == TGridNumbering::Basic
                                 ? ReadBasicNumber(number, sheet)
                                 : ReadKilometreNumber(number, *denominator, kind, sheet);
  if (!status) throw TessaroError(status.reason());
  // Matters for basic numbers, whose scale comes from the number: one that reads as a 1:2000 sheet
  // is refused with --scale 1000 rather than framed at either scale.
  if (denominator && sheet.Denominator != *denominator)
    throw TessaroError(
        QStringLiteral("%1是1:%2的基本图号, 而不是1:%3的").arg(number).arg(sheet.Denominator).arg(*denominator));
  return sheet;
}

// Settles the job in layers, each overriding the one before: defaults and settings file, the
// input's coordinate system, the explicit options, the zone of the data, and --set last. The
// checks on the input come before RunGenerator, so a bad input is refused before an output is
// touched.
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
  TInputSystem inputSystem;
  if (mode == QLatin1String("areas")) {
    input = args.Value(QStringLiteral("input")).value_or(QString());
    if (input.isEmpty()) throw UsageError(QStringLiteral("--mode areas 需要 --input 面状文件"));
    CheckShapefileInput(input);
    if (!args.Has(QStringLiteral("name-template")))
      throw UsageError(QStringLiteral("--mode areas 需要 --name-template 数据目录名"));
    nameTemplate = *args.Value(QStringLiteral("name-template"));
    // Choosing the file: its coordinate system and the fields that can name a dataset.
    Tcreatetk reader(TFrameJob(), QString(), input);
    // The reader gets an empty job and no output path, as it serves to inspect the file; the
    // generator that draws is made later, inside the function given to RunGenerator.
    if (!reader.SourceClass) throw TessaroError(QStringLiteral("无法打开文件%1").arg(input));
    // The file's coordinate system goes into the job before the options are applied, so that
    // --datum, --zones and --cm can override it.
    ApplyMapCoordSys(reader.SourceSpatialReference, job);
    inputSystem = {reader.SourceSpatialReference, reader.SourceClass->extent(), true};
    QStringList fields;
    reader.NameFieldList(fields);
    field = TemplateField(nameTemplate, fields, *reader.SourceClass, input);
    job.Parameters.CreationMode = TCreationMode::ByAreaFile;
    // The same condition is set again on the generator that draws, so the features checked and
    // counted here are the ones framed there.
    reader.WhereClause = args.Value(QStringLiteral("where")).value_or(QString());
    selection = TSheetSelection{reader.SourceClass, reader.MakeWhereFilter(), field, nameTemplate};
    RequireAreaFeatures(*selection, input);
  } else {
    const std::vector<double> v =
        args.FiniteNumbers(QStringLiteral("rect"), 4, QStringLiteral("--mode rect 需要 --rect XMIN YMIN XMAX YMAX"));
    // Equal bounds are refused as well: 0 0 0 10 has no width.
    if (v[2] <= v[0] || v[3] <= v[1]) throw TessaroError(QStringLiteral("矩形范围错误: 最大值必须大于最小值"));
    clipRect = QgsRectangle(v[0], v[1], v[2], v[3]);
    const auto epsg = args.Number(QStringLiteral("epsg"));
    if (!epsg) throw UsageError(QStringLiteral("--mode rect 需要 --epsg 坐标系统代码"));
    clipReference = MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(int(*epsg)));
    if (!clipReference->IsValid()) throw TessaroError(QStringLiteral("无效的坐标系统代码 EPSG:%1").arg(*epsg));
    ApplyMapCoordSys(clipReference, job);
    inputSystem = {clipReference, clipRect, true};
  }
  // The order of these four calls matters: the input's needs first, then the options that may
  // overrule them, then the meridian that depends on the options, and the single fields last.
  inputSystem.BeforeOptions(job);
  ApplyExplicitOptions(args, job);
  inputSystem.AfterOptions(args, job);
  ApplySetOptions(args, job);
  // Done after the options and --set, because the target system depends on the final job. No
  // transform means that the rectangle already fits. Otherwise the rectangle and its reference are
  // replaced together, since one without the other would place the frame wrongly. With geographic
  // output the rectangle stays in its own system.
  if (mode == QLatin1String("rect") && !job.Parameters.GeographicOutput) {
    if (const std::unique_ptr<TInputTransform> transform = FrameInputTransform(clipReference, job, true)) {
      clipRect = transform->Box(clipRect);
      clipReference = transform->Target();
    }
  }

  // The path is handed in by the run and is not the --out given by the user. StoreGenerator puts
  // the new generator into the caller's pointer, which outlives this function, and returns it by
  // its own type so that its fields can be set before it runs.
  return RunGenerator(
      args, out, job.Parameters,
      [&](const QString& path, std::unique_ptr<TtkBaseClass>& generator) {
        if (mode == QLatin1String("areas")) {
          Tcreatetk& run = StoreGenerator<Tcreatetk>(generator, job, path, input);
          run.WhereClause = args.Value(QStringLiteral("where")).value_or(QString());
          run.TemplateField = field;
          run.NameTemplate = nameTemplate;
          // The slice is set where a selection can be divided among worker processes: here and in
          // the two generators that read a sheet file. The single-frame generators get none.
          run.FeatureSlice = FramesWorkerSlice();
          run.RunFrames();
          return;
        }
        TcreateRectTK& run = StoreGenerator<TcreateRectTK>(generator, job, path, clipReference, clipRect);
        run.FrameClipRect();
      },
      selection);
}

// The standard-sheet modes: a sheet number, a sheet file, the selection of a layer as one sheet.
int RunSheetFrames(const CliArgs& args, const QString& mode) {
  const QString out = args.Value(QStringLiteral("out")).value_or(QString()).trimmed();
  if (out.isEmpty()) throw UsageError(QStringLiteral("缺少 --out 输出文件"));
  // The layers are those of RunFrames, with one more step: a national sheet number supplies the
  // meridian of its zone when --cm is absent.
  TFrameJob job = StartingJob(args);

  const QString input = args.Value(QStringLiteral("input")).value_or(QString());
  const QString where = args.Value(QStringLiteral("where")).value_or(QString());
  QString number, nameTemplate, field;
  std::optional<TSheetSelection> sheets;
  std::shared_ptr<QgsVectorLayer> layer;
  SpatialReference layerReference;
  TInputSystem inputSystem;
  std::optional<TGridSheet> gridSheet;
  TGridNumbering gridNumbering = TGridNumbering::Kilometre;
  SpatialReference gridSystem;
  int gridFileDenominator = 0;  // --mode sheets --grid: the scale of the sheets of the file
  TGridKind gridFileKind = TGridKind::Square;
  if (mode == QLatin1String("number")) {
    number = args.Value(QStringLiteral("sheet")).value_or(QString()).trimmed();
    if (number.isEmpty()) throw TessaroError(QStringLiteral("图幅号不能空"));
    job.Parameters.CreationMode = TCreationMode::BySheetNumber;
    // Any of the three options, or the form of the number alone, makes this a sheet of the
    // kilometre grid. So 6230.0-10.0 without options is not tried as a national sheet number; it
    // is refused for lack of --scale.
    if (args.Has(QStringLiteral("grid")) || args.Has(QStringLiteral("epsg")) || args.Has(QStringLiteral("numbering")) ||
        HasKilometreNumberForm(number)) {
      // The sheet is read first because its four edges are needed to check the plane system below.
      // The numbering comes back through the last argument.
      gridSheet = GridSheetOption(args, number, gridNumbering);
      const auto epsg = args.Number(QStringLiteral("epsg"));
      if (!epsg) throw UsageError(QStringLiteral("公里格网图幅需要 --epsg 平面坐标系统代码"));
      gridSystem = MakeSpatialReference(QgsCoordinateReferenceSystem::fromEpsgId(int(*epsg)));
      if (!gridSystem->IsValid()) throw TessaroError(QStringLiteral("无效的坐标系统代码 EPSG:%1").arg(*epsg));
      CheckGridSystem(int(*epsg), {double(gridSheet->West), double(gridSheet->South), double(gridSheet->East()),
                                   double(gridSheet->North())});
      ApplyMapCoordSys(gridSystem, job);
    } else {
      RequireScaleOfSheetNumber(args, number);
    }
  } else if (input.isEmpty()) {
    throw UsageError(QStringLiteral("--mode %1 需要 --input 面状文件").arg(mode));
  } else if (mode == QLatin1String("sheets")) {
    if (!args.Has(QStringLiteral("name-template")))
      throw UsageError(QStringLiteral("--mode sheets 需要 --name-template 数据目录名"));
    nameTemplate = *args.Value(QStringLiteral("name-template"));
    // As in the areas mode, a reader with an empty job examines the file, and its condition and
    // name field are used again for the drawing generator.
    CheckShapefileInput(input);
    TstandardMap reader(TFrameJob(), QString(), input);
    if (!reader.SheetClass) throw TessaroError(QStringLiteral("无法打开文件%1").arg(input));
    ApplyMapCoordSys(reader.SheetSpatialReference, job);
    inputSystem = {reader.SheetSpatialReference, reader.SheetClass->extent(), false};
    QStringList fields;
    reader.NameFieldList(fields);
    field = TemplateField(nameTemplate, fields, *reader.SheetClass, input);
    job.Parameters.CreationMode = TCreationMode::BySheetFile;
    if (args.Has(QStringLiteral("grid"))) {
      gridNumbering = GridFrameNumbering(args, gridFileKind);
      const std::optional<long long> denominator = GridScaleOption(args, QStringLiteral("frames --mode sheets --grid"));
      if (!denominator)
        throw UsageError(QStringLiteral("公里格网图幅文件需要 --scale 比例尺分母 (5000、2000、1000 或 500)"));
      // The denominator also marks the run: while it is 0 the file is framed as standard sheets,
      // and any other value selects the grid generator below.
      gridFileDenominator = int(*denominator);
    }
    reader.WhereClause = where;
    sheets = TSheetSelection{reader.SheetClass, reader.MakeWhereFilter(), field, nameTemplate};
  } else {
    // What remains is clip-sheet. The layer stays open for the whole run, since it is searched for
    // the selection below and then given to the generator.
    CheckShapefileInput(input);
    layer = OpenShapefileClass(input);
    if (!layer) throw TessaroError(QStringLiteral("无法打开文件%1").arg(input));
    layerReference = DatasetSpatialReference(*layer);
    ApplyMapCoordSys(layerReference, job);
    inputSystem = {layerReference, layer->extent(), false};
  }
  // Overrides the settings file, yet comes before ApplySetOptions, which writes to the same
  // parameters and so has the last word.
  job.Parameters.DiagramOn = true;
  ApplyExplicitOptions(args, job);
  // BeforeOptions is not called in these modes because it would change nothing: it acts on
  // rectangular frames with an input to transform.
  inputSystem.AfterOptions(args, job);
  // A sheet number proposes the meridian of its zone, in the zone width chosen; a bad number was reported.
  if (mode == QLatin1String("number") && !gridSheet && !CentralMeridianOption(args))
    job.Projection.CentralMeridian = SheetCentralMeridian(number, job.Projection.ThreeDegreeZones);
  ApplySetOptions(args, job);

  TClipSelection selection;
  if (mode == QLatin1String("clip-sheet")) {
    double buffer = 0;
    if (const auto text = args.Value(QStringLiteral("buffer"))) {
      const auto value = ParseNumber(*text);
      // Any finite distance is taken, zero and negative ones included; infinity and not-a-number
      // are refused.
      if (!value || !std::isfinite(*value))
        throw UsageError(QStringLiteral("--buffer 需要一个数, 而不是“%1”").arg(*text));
      buffer = *value;
    }
    // A bare generator without job or output, made just to turn the condition into a feature
    // request in the same way as the other modes.
    TtkBaseClass filter{TFrameJob(), QString()};
    filter.WhereClause = where;
    selection = SelectClipArea(*layer, filter.MakeWhereFilter(), buffer);
    // Tested before the shape, so that an empty selection is reported as such and not as an area
    // with the wrong number of parts.
    if (selection.count == 0) throw TessaroError(QStringLiteral("没有选择对象"));
    RequireOneQuadrilateral(selection);
  }

  // The order of the tests matters. A grid sheet also has the mode number, and a grid file also
  // has the mode sheets, so both are looked for before the plain mode; the last case is
  // clip-sheet.
  return RunGenerator(
      args, out, job.Parameters,
      [&](const QString& path, std::unique_ptr<TtkBaseClass>& generator) {
        if (gridSheet) {
          TCreateTkByGridNo& run =
              StoreGenerator<TCreateTkByGridNo>(generator, job, *gridSheet, gridNumbering, gridSystem, path);
          run.Run();
          return;
        }
        if (mode == QLatin1String("number")) {
          TCreateTkByTfhao& run = StoreGenerator<TCreateTkByTfhao>(generator, job, number, path);
          run.Run();
          // A run that ends without an exception but also without an output is turned into a
          // failure, so that it cannot pass for a finished sheet.
          if (run.Outputs().empty()) throw TessaroError(QStringLiteral("图幅号%1无法生成图廓").arg(number));
          return;
        }
        if (gridFileDenominator) {
          TCreateTkByGridNo& run = StoreGenerator<TCreateTkByGridNo>(generator, job, gridFileDenominator, gridFileKind,
                                                                     gridNumbering, path, input);
          run.WhereClause = where;
          run.TemplateField = field;
          run.NameTemplate = nameTemplate;
          run.FeatureSlice = FramesWorkerSlice();
          run.RunSheetFile();
          return;
        }
        if (mode == QLatin1String("sheets")) {
          TstandardMap& run = StoreGenerator<TstandardMap>(generator, job, path, input);
          run.WhereClause = where;
          run.TemplateField = field;
          run.NameTemplate = nameTemplate;
          // Off when --cm is given: the meridian named on the command line then holds for the
          // whole file.
          run.MeridianOfEachSheet = !CentralMeridianOption(args).has_value();
          run.FeatureSlice = FramesWorkerSlice();
          run.Run();
          return;
        }
        TMapnotk& run = StoreGenerator<TMapnotk>(generator, job, path, layerReference, selection.area);
        run.TitleFeature = selection.first;
        run.NameClass = layer;
        run.Run();
      },
      sheets);
}

}  // namespace

int RunFramesCommand(const QStringList& args) {
  const QString help = FramesHelp();
  if (IsFramesWorker()) PrepareFramesWorker();
  // The raw arguments are searched for --json because parsing happens inside the guarded function,
  // and a mistake found while parsing must already be reported in the form asked for.
  return Guarded(args.contains(QStringLiteral("--json")), help, [&] {
    const CliArgs parsed = ParseArgs(args, FramesOptionSpecs());
    // Answered before RunFrames looks at the mode, so --help needs no other option.
    if (parsed.Has(QStringLiteral("help"))) {
      PrintLine(help);
      return int(kExitOk);
    }
    return RunFrames(parsed);
  });
}

// Hands out the same help text and option table that the command itself uses, so a copy taken from
// here agrees with what the command accepts.
CommandSpec FramesCommandSpec() {
  return {QStringLiteral("frames"), FramesHelp(), FramesOptionSpecs()};
}

}  // namespace tessaro::cli
