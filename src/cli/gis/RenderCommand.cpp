// tessaro-cli render: the pages of frame datasets as one PDF or an image.
#include <qgsproject.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include "app/utDemoFrame.h"
#include "app/utExporters.h"
#include "app/utFramePage.h"
#include "cli/gis/GisCommands.h"
#include "common/utError.h"
#include "gis/utGeodatabase.h"

namespace tessaro::cli {
namespace {

const std::vector<OptionSpec> kOptions = {
    {QStringLiteral("gdb"), 1, QStringLiteral("图廓所在的地理数据库 (.gdb 或 .gpkg)")},
    {QStringLiteral("base"), 1, QStringLiteral("数据集的基本名 B (数据集 yB)")},
    {QStringLiteral("all"), 0, QStringLiteral("按名称顺序输出全部数据集，每个一页 (只能输出 PDF)")},
    {QStringLiteral("map"), 1, QStringLiteral("QGIS 工程 (.qgz/.qgs)，其图层画在内图廓里")},
    {QStringLiteral("out"), 1, QStringLiteral("输出文件: .pdf .png .jpg .bmp .tif .gif .emf")},
    {QStringLiteral("json"), 0, QStringLiteral("结果输出为一个 JSON 对象")},
    {QStringLiteral("demo-dataset"), 1, QStringLiteral("开发用: 把示范图廓数据集 ydemo 写入此地理数据库后退出")},
};

const QString kUsage =
    QStringLiteral("tessaro-cli render --gdb OUTPUT [--base B | --all] [--map PROJECT.qgz] --out FILE");

QString Help() {
  return FormatHelp(kUsage,
                    QStringLiteral("每个图廓数据集输出一页: 按注记层的参考比例尺，整个图廓及其注记，四周留 10 毫米。"
                                   "--all 时全部数据集按名称顺序输出为一个多页 PDF。"),
                    kOptions);
}

std::unique_ptr<QgsProject> OpenMap(const QString& path) {
  if (QFileInfo(path).suffix().compare(QStringLiteral("mxd"), Qt::CaseInsensitive) == 0)
    throw TessaroError(QStringLiteral("不能读取 .mxd 地图文档%1，请使用 QGIS 工程 (.qgz 或 .qgs)").arg(path));
  if (!QFileInfo(path).isFile()) throw TessaroError(QStringLiteral("地图文档%1不存在").arg(path));
  auto project = std::make_unique<QgsProject>();
  if (!project->read(path)) throw TessaroError(QStringLiteral("不能打开地图文档%1: %2").arg(path, project->error()));
  return project;
}

// The base names to render: --base, every dataset with --all, or the only dataset of the geodatabase.
QStringList BaseNames(const Workspace& ws, const CliArgs& args) {
  QStringList bases;
  for (const QString& dataset : FrameDatasetNames(ws))
    if (dataset.startsWith(QLatin1Char('y'), Qt::CaseInsensitive)) bases << dataset.mid(1);
  if (args.Has(QStringLiteral("base"))) {
    const QString wanted = *args.Value(QStringLiteral("base"));
    for (const QString& base : bases)
      if (base.compare(wanted, Qt::CaseInsensitive) == 0) return {base};
    throw TessaroError(QStringLiteral("%1中没有图廓数据集y%2").arg(ws->Path(), wanted));
  }
  if (bases.isEmpty()) throw TessaroError(QStringLiteral("%1中没有图廓数据集").arg(ws->Path()));
  if (!args.Has(QStringLiteral("all")) && bases.size() > 1)
    throw UsageError(
        QStringLiteral("%1中有%2个数据集，请用 --base 选一个或用 --all").arg(ws->Path()).arg(bases.size()));
  return bases;
}

int Run(const CliArgs& args, bool json) {
  if (args.Has(QStringLiteral("demo-dataset"))) {
    const QString path = *args.Value(QStringLiteral("demo-dataset"));
    WriteDemoFrameDataset(path);
    if (json)
      PrintJson({{QStringLiteral("gdb"), path}, {QStringLiteral("base"), QStringLiteral("demo")}});
    else
      PrintLine(path);
    return kExitOk;
  }
  if (!args.Has(QStringLiteral("gdb"))) throw UsageError(QStringLiteral("缺少 --gdb"));
  if (!args.Has(QStringLiteral("out"))) throw UsageError(QStringLiteral("缺少 --out"));
  if (args.Has(QStringLiteral("base")) && args.Has(QStringLiteral("all")))
    throw UsageError(QStringLiteral("--base 和 --all 只能选一个"));
  const QString out = *args.Value(QStringLiteral("out"));
  const bool pdf = FileExtension(out).compare(QStringLiteral(".pdf"), Qt::CaseInsensitive) == 0;
  if (!pdf) CreateExporterForExt(FileExtension(out));  // an unknown type fails before any work

  const Workspace ws = OpenWorkspace(*args.Value(QStringLiteral("gdb")));
  const QStringList bases = BaseNames(ws, args);
  if (bases.size() > 1 && !pdf) throw UsageError(QStringLiteral("多个页面只能输出为 PDF"));
  std::unique_ptr<QgsProject> map;
  if (args.Has(QStringLiteral("map"))) map = OpenMap(*args.Value(QStringLiteral("map")));

  std::vector<std::unique_ptr<TPageLayout>> pages;
  QJsonArray pageList;
  {
    TProgressScope progress(bases.size(), QStringLiteral("生成页面"));
    for (const QString& base : bases) {
      if (UserInterface().StepProgress(0)) throw TessaroError(QStringLiteral("已取消，没有写出%1").arg(out));
      pages.push_back(BuildFramePage(ws, base, map.get()));
      const QSizeF size = PageSize(pages.back()->layout());
      pageList.append(
          QJsonObject{{QStringLiteral("base"), base},
                      {QStringLiteral("width_mm"), size.width()},
                      {QStringLiteral("height_mm"), size.height()},
                      {QStringLiteral("scale"), AnnotationReferenceScale(ws, QStringLiteral("a_") + base)}});
      UserInterface().StepProgress(1);
    }
  }

  if (pdf) {
    std::vector<QgsLayout*> layouts;
    for (const auto& page : pages) layouts.push_back(&page->layout());
    ExportLayoutsToPdf(layouts, out);
  } else {
    ExportMapFrameView(pages.front()->layout(), out);
  }

  if (json) {
    PrintJson({{QStringLiteral("out"), out}, {QStringLiteral("pages"), pageList}});
  } else {
    for (const auto& value : pageList) {
      const QJsonObject page = value.toObject();
      PrintLine(QStringLiteral("y%1  %2 × %3 毫米  1:%4")
                    .arg(page[QStringLiteral("base")].toString())
                    .arg(page[QStringLiteral("width_mm")].toDouble(), 0, 'f', 1)
                    .arg(page[QStringLiteral("height_mm")].toDouble(), 0, 'f', 1)
                    .arg(page[QStringLiteral("scale")].toDouble(), 0, 'f', 0));
    }
    PrintLine(out);
  }
  return kExitOk;
}

}  // namespace

int RunRenderCommand(const QStringList& args) {
  return RunOptionsCommand(args, kOptions, Help(), [](const CliArgs& parsed, bool json) {
    if (!parsed.positional.isEmpty()) throw UsageError(QStringLiteral("多余的参数 %1").arg(parsed.positional.front()));
    return Run(parsed, json);
  });
}

}  // namespace tessaro::cli
