// tessaro-cli project: a QGIS project of an output geodatabase, styled as its pages print.
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include "app/utFrameProject.h"
#include "cli/gis/GisCommands.h"
#include "common/utError.h"
#include "gis/utGeodatabase.h"
#include "gis/utPostgisConnection.h"

namespace tessaro::cli {
namespace {

// The number is how many values an option takes: 0 makes a flag that is tested only with Has.
// StartFor looks for the literal --gdb in the raw arguments before this table is used, so renaming
// that option here means renaming it there too.
const std::vector<OptionSpec> kOptions = {
    {QStringLiteral("gdb"), 1,
     QStringLiteral("图廓所在的地理数据库 (.gdb 或 .gpkg)，或 PostgreSQL 数据库 (PG:\"dbname=… schema=…\" 或 "
                    "postgresql://…)")},
    {QStringLiteral("out"), 1, QStringLiteral("输出的 QGIS 工程 (.qgz 或 .qgs)")},
    {QStringLiteral("overwrite"), 0, QStringLiteral("替换已存在的工程文件")},
    {QStringLiteral("json"), 0, QStringLiteral("结果输出为一个 JSON 对象")},
};

QString Help() {
  return FormatHelp(QStringLiteral("tessaro-cli project --gdb OUTPUT --out FRAMES.qgz [--overwrite]"),
                    QStringLiteral("把地理数据库中的每个图廓数据集作为一个图层组写入 QGIS 工程: 面、线和注记按页面上的"
                                   "样式 (line.lyr 和注记样式) 和数据集的比例尺显示。"),
                    kOptions);
}

// Arguments are checked before the workspace is opened, so a usage mistake costs no database
// access. Errors leave as exceptions, except an interrupted write, which is reported here and
// returns its own exit code.
int Run(const CliArgs& args, bool json) {
  if (!args.positional.isEmpty()) throw UsageError(QStringLiteral("多余的参数 %1").arg(args.positional.front()));
  if (!args.Has(QStringLiteral("gdb"))) throw UsageError(QStringLiteral("缺少 --gdb"));
  if (!args.Has(QStringLiteral("out"))) throw UsageError(QStringLiteral("缺少 --out 输出的工程文件 (.qgz 或 .qgs)"));
  const QString out = *args.Value(QStringLiteral("out"));
  // Only the text after the last dot counts, in either case: "a.v2.QGZ" gives "QGZ" and passes,
  // while a name without a dot gives an empty suffix and is refused.
  const QString suffix = QFileInfo(out).suffix();
  if (suffix.compare(QLatin1String("qgz"), Qt::CaseInsensitive) != 0 &&
      suffix.compare(QLatin1String("qgs"), Qt::CaseInsensitive) != 0)
    throw UsageError(QStringLiteral("--out 只能是 .qgz 或 .qgs 文件, 而不是“%1”").arg(out));
  if (QFileInfo::exists(out) && !args.Has(QStringLiteral("overwrite")))
    throw TessaroError(QStringLiteral("文件%1已存在: 要替换它请加 --overwrite").arg(out));

  // Must be taken before the write, after which the file would exist either way. True here implies
  // --overwrite, since the check above threw otherwise.
  const bool replacing = QFileInfo::exists(out);
  const QString gdb = *args.Value(QStringLiteral("gdb"));
  const Workspace ws = OpenWorkspace(gdb);
  TFrameProjectContents contents;
  try {
    contents = WriteFrameProject(ws, out);
  } catch (const TessaroError& e) {
    // Without a signal this is a real failure and goes on to the caller. After a signal, whatever
    // TessaroError the write threw is reported as a cancellation.
    if (InterruptSignal() == 0) throw;
    const QString note = replacing ? e.message() + QStringLiteral("；原来的%1未改变").arg(out) : e.message();
    if (json)
      PrintJson({{QStringLiteral("error"), note}, {QStringLiteral("cancelled"), true}});
    else
      PrintError(note);
    return InterruptedExitCode();
  }
  QStringList notices;
  // Collected rather than printed at once, because the JSON result carries the notice even when
  // NoticesShown is false.
  if (IsPostgresConnection(gdb) && ConnectionHasPassword(gdb))
    notices << QStringLiteral(
                   "注意：工程%1不保存数据库密码；QGIS 打开它时按 libpq 的方式取得密码：环境变量 PGPASSFILE "
                   "指定的文件、~/.pgpass，或连接所用的服务 (service=，见 pg_service.conf)")
                   .arg(out);
  if (NoticesShown())
    for (const QString& notice : notices) PrintError(notice);
  if (json) {
    QJsonArray datasets;
    // Names and scales are parallel lists: entry i of both describes the same dataset.
    for (int i = 0; i < contents.datasets.size(); ++i)
      datasets.append(QJsonObject{{QStringLiteral("dataset"), contents.datasets[i]},
                                  {QStringLiteral("scale"), contents.scales[i]}});
    PrintJson({{QStringLiteral("out"), out},
               {QStringLiteral("datasets"), datasets},
               {QStringLiteral("messages"), QJsonArray::fromStringList(notices)}});
  } else {
    PrintLine(QStringLiteral("%1: %2个图廓数据集").arg(out).arg(contents.datasets.size()));
  }
  // A signal arriving after the write succeeded is not looked at here; TessaroCliGisMain turns
  // this kExitOk into the interrupted exit code, though the project stays written.
  return kExitOk;
}

}  // namespace

int RunProjectCommand(const QStringList& args) {
  return RunOptionsCommand(args, kOptions, Help(), Run);
}

}  // namespace tessaro::cli
