// tessaro-cli render: the pages of frame datasets as one PDF or an image.
#include <qgsproject.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <exception>
#include <functional>

#include "app/utDemoFrame.h"
#include "app/utExporters.h"
#include "app/utFramePage.h"
#include "app/utPdfMerge.h"
#include "cli/gis/GisCommands.h"
#include "common/utError.h"
#include "common/utStagedFile.h"
#include "gis/utFrameDatasetReader.h"
#include "gis/utGISRuntime.h"
#include "gis/utGeodatabase.h"
#include "gis/utOutputGuard.h"

namespace tessaro::cli {
namespace {

const std::vector<OptionSpec> kOptions = {
    {QStringLiteral("gdb"), 1, QStringLiteral("图廓所在的地理数据库 (.gdb 或 .gpkg)")},
    {QStringLiteral("base"), 1, QStringLiteral("数据集的基本名 B (数据集 yB)")},
    {QStringLiteral("all"), 0, QStringLiteral("按名称顺序输出全部数据集，每个一页 (只能输出 PDF)")},
    {QStringLiteral("map"), 1, QStringLiteral("QGIS 工程 (.qgz/.qgs)，其图层画在内图廓里")},
    {QStringLiteral("out"), 1, QStringLiteral("输出文件: .pdf .png .jpg .bmp .tif .gif .emf (写完后才替换已有的文件)")},
    {QStringLiteral("jobs"), 1,
     QStringLiteral("多页 PDF 同时生成页面的进程数 (缺省: 处理器核数)，结果与 --jobs 1 相同")},
    {QStringLiteral("pages"), 2,
     QStringLiteral("FIRST COUNT: 只输出按名称顺序第 FIRST 个 (从 1 数) 起的 COUNT 个数据集")},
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

//! Whether every layer of the project at \a path is local, read without opening the layers' data; false
//! when it cannot be read (OpenMap says why).
bool MapHasOnlyLocalLayers(const QString& path) {
  QgsProject project;
  return project.read(path, QgsProject::ReadFlags(QgsProject::ReadFlag::FlagDontResolveLayers)) &&
         HasOnlyLocalLayers(project);
}

// The base names to render: every dataset with --all, or the only dataset of the geodatabase.
QStringList BaseNames(const Workspace& ws, const CliArgs& args) {
  QStringList bases;
  for (const QString& dataset : FrameDatasetNames(ws))
    if (dataset.startsWith(QLatin1Char('y'), Qt::CaseInsensitive)) bases << dataset.mid(1);
  if (bases.isEmpty()) throw TessaroError(QStringLiteral("%1中没有图廓数据集").arg(ws->Path()));
  if (!args.Has(QStringLiteral("all")) && bases.size() > 1)
    throw UsageError(
        QStringLiteral("%1中有%2个数据集，请用 --base 选一个或用 --all").arg(ws->Path()).arg(bases.size()));
  return bases;
}

// --pages FIRST COUNT: a slice of the datasets in name order.
QStringList PageSlice(const QStringList& bases, const CliArgs& args) {
  if (!args.Has(QStringLiteral("pages"))) return bases;
  const std::vector<double> range =
      args.FiniteNumbers(QStringLiteral("pages"), 2, QStringLiteral("--pages 需要 FIRST COUNT"));
  const double first = range[0], count = range[1];
  if (first != std::floor(first) || count != std::floor(count) || first < 1 || count < 1)
    throw UsageError(QStringLiteral("--pages 的 FIRST 和 COUNT 必须是正整数"));
  if (first > bases.size())
    throw UsageError(QStringLiteral("--pages 的 FIRST 超出了数据集的个数 %1").arg(bases.size()));
  return bases.mid(int(first) - 1, int(std::min<double>(count, bases.size() - first + 1)));
}

// The peak resident size of a page worker: 134 MB measured drawing 40 pages of 1:10000 sheets in one
// process (/usr/bin/time -v), a little more allowed for larger pages.
constexpr long long kPageWorkerBytes = 150ll << 20;

int JobCount(const CliArgs& args) {
  if (!args.Has(QStringLiteral("jobs")))
    return JobsWithinMachine(std::max(1, QThread::idealThreadCount()), kPageWorkerBytes, false);
  const std::optional<double> jobs = args.Number(QStringLiteral("jobs"));
  if (!jobs || *jobs != std::floor(*jobs) || *jobs < 1 || *jobs > 1024)
    throw UsageError(QStringLiteral("--jobs 必须是 1 到 1024 的整数"));
  return JobsWithinMachine(int(*jobs), kPageWorkerBytes, true);
}

// The largest page drawn: 10 m either side, larger than any printer or plotter takes.
constexpr double kLargestPageMm = 10000;

//! A page larger than kLargestPageMm, or of a size that is no number, is refused before it is drawn.
void CheckPageSize(const QString& base, const QgsLayout& layout) {
  const QSizeF size = PageSize(layout);
  if (std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() <= kLargestPageMm &&
      size.height() <= kLargestPageMm)
    return;
  throw TessaroError(
      QStringLiteral("数据集y%1的页面太大：%2 × %3 毫米，每边最多%4毫米（10米）：图廓参数或该数据集的数据有误")
          .arg(base)
          .arg(size.width(), 0, 'f', 1)
          .arg(size.height(), 0, 'f', 1)
          .arg(kLargestPageMm, 0, 'f', 0));
}

QJsonObject PageRecord(const QString& base, const QgsLayout& layout, double scale) {
  const QSizeF size = PageSize(layout);
  return QJsonObject{{QStringLiteral("base"), base},
                     {QStringLiteral("width_mm"), size.width()},
                     {QStringLiteral("height_mm"), size.height()},
                     {QStringLiteral("scale"), scale}};
}

QString Cancelled(const QString& out) {
  return QStringLiteral("已取消，没有写出%1").arg(out);
}

// One page after another: each is read, built, drawn into the file and released before the next, so
// time per page and memory do not grow with the pages or with the datasets of the file. \a step is
// told of each page begun (0) and finished (1) and answers whether to stop.
// The datasets' classes come from \a reader, their scales from \a scaleOf (of the annotation class).
using ScaleOfClass = std::function<double(const QString&)>;
QJsonArray RenderPages(TFrameDatasetReader& reader, const ScaleOfClass& scaleOf, const QStringList& bases,
                       QgsProject* map, const QString& fileName, const QString& out,
                       const std::function<bool(int)>& step) {
  const TFrameSymbology symbology;
  const bool pdf = FileExtension(out).compare(QStringLiteral(".pdf"), Qt::CaseInsensitive) == 0;
  std::unique_ptr<TPdfDocumentWriter> document;
  if (pdf) document = std::make_unique<TPdfDocumentWriter>(fileName);
  QgsProject pageProject;
  pageProject.setCrs(QgsCoordinateReferenceSystem::fromEpsgId(4326));
  QJsonArray pageList;
  TFrameLayers frame;  // the layers of the page before, filled anew for the next
  for (const QString& base : bases) {
    if (step(0)) throw TessaroError(Cancelled(out));
    const double scale = scaleOf(QStringLiteral("a_") + base);
    frame = ReadFrameLayers(reader, base, symbology, std::move(frame));
    {
      const std::unique_ptr<TPageLayout> page = BuildFramePage(frame, scale, base, map, kFramePageMargin, &pageProject);
      CheckPageSize(base, page->layout());
      pageList.append(PageRecord(base, page->layout(), scale));
      if (document)
        document->AddPage(page->layout());
      else
        ExportMapFrameView(page->layout(), fileName);
    }
    step(1);
  }
  if (document) document->Finish();
  return pageList;
}

// Set in the environment of a worker to the id of the process that started it.
const QString kWorkerVariable = QStringLiteral("TESSARO_RENDER_PARENT");

// Set in the environment of a worker when the project of --map has only local layers.
const QString kLocalMapVariable = QStringLiteral("TESSARO_RENDER_LOCAL_MAP");

//! Whether this process is a page worker of a render whose --map project has only local layers.
bool IsLocalMapRenderWorker() {
  return qEnvironmentVariableIntValue(kWorkerVariable.toLatin1().constData()) > 0 &&
         qEnvironmentVariable(kLocalMapVariable.toLatin1().constData()) == QLatin1String("1");
}

// A worker ends with the run that started it: a killed run leaves no process drawing on.
void EndWithParent() {
  const qint64 parent = qEnvironmentVariableIntValue(kWorkerVariable.toLatin1().constData());
  if (parent <= 0) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != pid_t(parent)) std::_Exit(kExitFailure);
}

QString ProgramPath() {
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// A worker process rendering a slice of the pages into a part of the document.
struct TPageWorker {
  std::unique_ptr<QProcess> process;
  QString part;
  int done = 0;  //!< pages it reported drawn
  QStringList messages;
  QByteArray pendingError;

  void ReadProgress() {
    pendingError += process->readAllStandardError();
    static const QRegularExpression step(QStringLiteral("\\((\\d+)/(\\d+)\\)$"));
    for (int end = pendingError.indexOf('\n'); end >= 0; end = pendingError.indexOf('\n')) {
      const QString line = QString::fromUtf8(pendingError.left(end)).trimmed();
      pendingError.remove(0, end + 1);
      const QRegularExpressionMatch match = step.match(line);
      if (match.hasMatch() && line.startsWith(QStringLiteral("生成页面")))
        done = match.captured(1).toInt();
      else if (!line.isEmpty())
        messages << line;
    }
  }
};

const QString kPartFolderPrefix = QStringLiteral("tessaro-render-");

// The part folders of runs that were killed before they could remove them ("tessaro-render-PID-…").
void RemovePartFoldersOfEndedRuns() {
  QDir temp = QDir::temp();
  for (const QString& name : temp.entryList({kPartFolderPrefix + QStringLiteral("*")}, QDir::Dirs)) {
    bool isNumber = false;
    const qint64 pid = name.mid(kPartFolderPrefix.size()).section(QLatin1Char('-'), 0, 0).toLongLong(&isNumber);
    if (isNumber && pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH)
      QDir(temp.filePath(name)).removeRecursively();
  }
}

// A worker process is worth starting when it takes at least this many pages beyond the pages this
// process draws while the worker starts (a worker's start, 0.23 s, costs about as much as 14 pages).
constexpr int kWorkerStartPages = 14;
constexpr int kMinPagesPerWorker = 10;

//! The pages this process draws itself when \a workers processes draw the rest: an equal finish.
int OwnShare(int pages, int workers) {
  return (pages + kWorkerStartPages * workers) / (workers + 1);
}

//! How many worker processes to start beside this one for \a pages pages with \a jobs processes.
int WorkerCount(int pages, int jobs) {
  int workers = 0;
  while (workers + 1 < jobs && OwnShare(pages, workers + 1) - kWorkerStartPages >= kMinPagesPerWorker) ++workers;
  return workers;
}

//! The pages of \a workers workers for \a pages pages: each a little more than the one before (joining a
//! page costs about a thirtieth of drawing it), so that a worker ends about when the parts before its
//! own are joined and the join waits little after the last.
std::vector<int> StaggeredCounts(int pages, int workers) {
  // The last worker draws at most twice the pages of the first, however many there are.
  const double growth = std::min(1.03, std::pow(2.0, 1.0 / workers));
  std::vector<int> counts;
  const double whole = std::pow(growth, workers) - 1;
  int given = 0;
  for (int k = 1; k <= workers; ++k) {
    const int upTo = k == workers ? pages : int(std::lround(pages * (std::pow(growth, k) - 1) / whole));
    counts.push_back(std::max(0, upTo - given));
    given += counts.back();
  }
  return counts;
}

// The first pages drawn here, the rest in \a workerCount worker processes, each writing the PDF of a
// run of consecutive pages; the parts are joined in order, page by page, into \a fileName.
QJsonArray RenderPagesWithWorkers(const CliArgs& args, TFrameDatasetReader& reader, const ScaleOfClass& scaleOf,
                                  const QStringList& bases, int firstIndex, int workerCount, QgsProject* map,
                                  const QString& fileName, const QString& out) {
  const QString program = ProgramPath();
  // The parts live in a folder of their own, removed with it, whatever becomes of the workers.
  RemovePartFoldersOfEndedRuns();
  QTemporaryDir partFolder(QDir::temp().filePath(
      QStringLiteral("%1%2-XXXXXX").arg(kPartFolderPrefix).arg(QCoreApplication::applicationPid())));
  if (!partFolder.isValid()) throw TessaroError(QStringLiteral("不能建立临时目录: %1").arg(partFolder.errorString()));
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kWorkerVariable, QString::number(QCoreApplication::applicationPid()));
  if (map && HasOnlyLocalLayers(*map)) environment.insert(kLocalMapVariable, QStringLiteral("1"));
  const int pageCount = bases.size();
  const int own = OwnShare(pageCount, workerCount);
  const std::vector<int> counts = StaggeredCounts(pageCount - own, workerCount);
  std::vector<TPageWorker> workers(workerCount);
  int first = firstIndex + own;
  for (int k = 0; k < workerCount; ++k) {
    const int count = counts[size_t(k)];
    TPageWorker& worker = workers[k];
    worker.part = partFolder.filePath(QStringLiteral("part%1.pdf").arg(k + 1));
    QStringList workerArgs = {QStringLiteral("render"),
                              QStringLiteral("--gdb"),
                              *args.Value(QStringLiteral("gdb")),
                              QStringLiteral("--all"),
                              QStringLiteral("--pages"),
                              QString::number(first),
                              QString::number(count),
                              QStringLiteral("--jobs"),
                              QStringLiteral("1"),
                              QStringLiteral("--out"),
                              worker.part,
                              QStringLiteral("--json")};
    if (args.Has(QStringLiteral("map"))) workerArgs << QStringLiteral("--map") << *args.Value(QStringLiteral("map"));
    worker.process = std::make_unique<QProcess>();
    worker.process->setProcessEnvironment(environment);
    worker.process->start(program, workerArgs);
    first += count;
  }

  TProgressScope progress(pageCount, QStringLiteral("生成页面"));
  int ownDone = 0, shown = 0;
  // Reads what the workers reported; with \a wait, waits a little for them. True when they all ended.
  const auto poll = [&](int waitMs) {
    bool ended = true;
    int done = ownDone;
    for (TPageWorker& worker : workers) {
      if (worker.process->state() != QProcess::NotRunning) worker.process->waitForFinished(waitMs);
      ended = ended && worker.process->state() == QProcess::NotRunning;
      worker.ReadProgress();
      done += worker.done;
    }
    const bool cancelled = UserInterface().StepProgress(std::max(0, done - shown));
    shown = std::max(shown, done);
    if (cancelled) {
      // Each stops after its page; a SIGTERM sent to this process alone is passed on.
      for (TPageWorker& worker : workers)
        if (worker.process->state() != QProcess::NotRunning) ::kill(pid_t(worker.process->processId()), SIGINT);
      for (TPageWorker& worker : workers) worker.process->waitForFinished(-1);
      throw TessaroError(Cancelled(out));
    }
    return ended;
  };
  const QString ownPart = partFolder.filePath(QStringLiteral("part0.pdf"));
  QJsonArray pageList = RenderPages(reader, scaleOf, bases.mid(0, own), map, ownPart, out, [&](int finished) {
    ownDone += finished;
    poll(0);
    return false;
  });

  // Waits for the worker of part \a index (0 is this process's own) and takes its pages.
  const auto awaitPart = [&](int index) {
    if (index == 0) return;
    TPageWorker& worker = workers[size_t(index - 1)];
    while (worker.process->state() != QProcess::NotRunning) {
      worker.process->waitForFinished(20);
      poll(0);
    }
    worker.ReadProgress();
    const QJsonObject result = QJsonDocument::fromJson(worker.process->readAllStandardOutput()).object();
    if (worker.process->exitStatus() != QProcess::NormalExit || worker.process->exitCode() != 0) {
      QString reason = result.value(QStringLiteral("error")).toString();
      if (reason.isEmpty()) reason = worker.messages.join(QLatin1Char('\n'));
      if (reason.isEmpty()) reason = worker.process->errorString();
      throw TessaroError(QStringLiteral("生成页面的进程失败，没有写出%1: %2").arg(out, reason));
    }
    for (const QJsonValue& page : result.value(QStringLiteral("pages")).toArray()) pageList.append(page);
  };
  QStringList parts = {ownPart};
  for (const TPageWorker& worker : workers) parts << worker.part;
  // The parts are joined in page order while the later workers still draw.
  std::exception_ptr stopped;
  try {
    MergePdfFiles(parts, fileName, [&](int index) {
      try {
        awaitPart(index);
      } catch (...) {
        stopped = std::current_exception();
        throw;
      }
    });
  } catch (const TessaroError& e) {
    if (stopped) std::rethrow_exception(stopped);
    throw TessaroError(QStringLiteral("没有写出%1: %2").arg(out, e.message()));
  }
  return pageList;
}

//! What of the geodatabase \a path cannot be read, as a sentence; empty when all of it reads.
QString DamageOf(const QString& path) {
  try {
    const QStringList unreadable = UnreadableClasses(path);
    if (unreadable.isEmpty()) return QString();
    return QStringLiteral("地理数据库%1已损坏，无法读取：%2").arg(path, unreadable.join(QStringLiteral("，")));
  } catch (const TessaroError& e) {
    return e.message();
  }
}

int Run(const CliArgs& args, bool json) {
  if (args.Has(QStringLiteral("demo-dataset"))) {
    const QString path = *args.Value(QStringLiteral("demo-dataset"));
    WriteDemoFrameDataset(path);
    if (json)
      PrintJson({{QStringLiteral("out"), path},
                 {QStringLiteral("gdb"), path},
                 {QStringLiteral("base"), QStringLiteral("demo")}});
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
  const int jobs = JobCount(args);
  EndWithParent();
  // Started as for a map of local files, so that the workers start sooner; a project with layers of other
  // sources gets the rest of QGIS before it is read.
  if (args.Has(QStringLiteral("map")) && !IsLocalMapRenderWorker() &&
      !MapHasOnlyLocalLayers(*args.Value(QStringLiteral("map"))))
    TGisRuntime::CompleteLocalMapStart();
  TGisRuntime::PrepareMapDrawing();

  const QString gdb = *args.Value(QStringLiteral("gdb"));
  Workspace ws;
  std::unique_ptr<TFrameDatasetReader> reader;
  ScaleOfClass scaleOf;
  QStringList all;
  if (args.Has(QStringLiteral("base"))) {
    // One dataset: looked up by its name, the rest of the file is not read.
    CheckGeodatabaseKind(gdb);
    reader = TFrameDatasetReader::OpenDataset(gdb, QStringLiteral("y") + *args.Value(QStringLiteral("base")));
    all = QStringList{reader->DatasetName().mid(1)};
    scaleOf = [&reader](const QString& name) { return reader->ReferenceScale(name); };
  } else {
    ws = OpenWorkspace(gdb);
    all = BaseNames(ws, args);
    reader = std::make_unique<TFrameDatasetReader>(ws);
    scaleOf = [&ws](const QString& name) { return AnnotationReferenceScale(ws, name); };
  }
  const QStringList bases = PageSlice(all, args);
  if (bases.size() > 1 && !pdf) throw UsageError(QStringLiteral("多个页面只能输出为 PDF"));
  std::unique_ptr<QgsProject> map;
  if (args.Has(QStringLiteral("map"))) map = OpenMap(*args.Value(QStringLiteral("map")));

  TStagedFile staged(out);
  const bool replacing = QFileInfo::exists(staged.Target());
  const int workerCount = pdf ? WorkerCount(bases.size(), jobs) : 0;
  QJsonArray pageList;
  try {
    if (workerCount > 0) {
      pageList = RenderPagesWithWorkers(args, *reader, scaleOf, bases, all.indexOf(bases.front()) + 1, workerCount,
                                        map.get(), staged.Path(), out);
    } else {
      TProgressScope progress(bases.size(), QStringLiteral("生成页面"));
      pageList = RenderPages(*reader, scaleOf, bases, map.get(), staged.Path(), out,
                             [](int finished) { return UserInterface().StepProgress(finished); });
    }
    // A stop that came while the last page or the join was written still keeps the old file.
    if (InterruptSignal() != 0) throw TessaroError(Cancelled(out));
  } catch (const TessaroError& e) {
    if (InterruptSignal() == 0) {
      // A full disk or the file-size limit is said as such: the writer may know only "Unknown error".
      QStringList failure = {e.message()};
      const QString shortage = StorageShortage(staged.Target());
      if (!shortage.isEmpty()) failure << shortage;
      // A page that cannot be built may come of a damaged file: its catalogue or a class that is cut short.
      const QString damage = DamageOf(gdb);
      if (!damage.isEmpty()) failure.prepend(damage);
      if (replacing) failure << QStringLiteral("原来的%1未改变").arg(out);
      throw TessaroError(failure.join(QLatin1Char('\n')));
    }
    const QString note = replacing ? Cancelled(out) + QStringLiteral("；原来的%1未改变").arg(out) : Cancelled(out);
    if (json)
      PrintJson({{QStringLiteral("error"), note}, {QStringLiteral("cancelled"), true}});
    else
      PrintError(note);
    return InterruptedExitCode();
  }
  staged.Commit();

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

CommandSpec RenderCommandSpec() {
  return {QStringLiteral("render"), Help(), kOptions};
}

}  // namespace tessaro::cli
