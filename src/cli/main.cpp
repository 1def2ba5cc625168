// tessaro-cli: the batch tool. The geodesy commands, --version, and the help and option mistakes of
// every command are answered here; every other command runs in the GIS module beside the executable,
// loaded only when needed.
#include <dlfcn.h>
#include <unistd.h>

#include <QFileInfo>
#include <QString>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

#include "cli/GisCommandSpecs.h"
#include "cli/light/LightCommands.h"
#include "cli/support/CliSupport.h"
#include "common/utOpenFiles.h"

using namespace tessaro::cli;

namespace {

struct Entry {
  const char* name;
  const char* summary;
  int (*light)(const QStringList&);  // nullptr: runs in the GIS module
};

const Entry kCommands[] = {
    {"sheet", "图幅号: info 图幅范围, at 点所在图幅, index 生成图幅索引文件", RunSheetCommand},
    {"gauss", "高斯-克吕格投影正算 forward 与反算 inverse", RunGaussCommand},
    {"settings", "查看设置文件: settings show FILE", nullptr},
    {"render", "把图廓数据集输出为 PDF 或图片", nullptr},
    {"frames", "生成图廓", nullptr},
    {"project", "把地理数据库写成带样式的 QGIS 工程", nullptr},
};

QString ExecutableFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return QString();
  path[n] = '\0';
  return QFileInfo(QString::fromLocal8Bit(path)).absolutePath();
}

//! \a status, or kExitFailure with the reason when what was printed on stdout could not all be written
//! (a full disk, the file-size limit, a closed pipe).
int WithOutputChecked(int status) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  PrintError(errno
                 ? QStringLiteral("无法写入标准输出，结果不完整：%1").arg(QString::fromLocal8Bit(std::strerror(errno)))
                 : QStringLiteral("无法写入标准输出，结果不完整"));
  return kExitFailure;
}

int RunInGisModule(int argc, char** argv) {
  // Only the module in the program's own folder is ever loaded. Loading it binds the symbols of some
  // 190 libraries, the larger part of a GIS command's start: the calls of those that allow it are bound
  // when first made (a sixth less work for the loader).
  const QString modulePath = ExecutableFolder() + QStringLiteral("/libtessaro_cli_gis.so");
  void* handle = dlopen(modulePath.toLocal8Bit().constData(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    PrintError(QStringLiteral("无法加载 %1: %2").arg(modulePath, QString::fromLocal8Bit(dlerror())));
    return kExitFailure;
  }
  using EntryPoint = int (*)(int, char**);
  auto entry = reinterpret_cast<EntryPoint>(dlsym(handle, "TessaroCliGisMain"));
  if (!entry) {
    PrintError(QStringLiteral("%1 中没有入口 TessaroCliGisMain").arg(modulePath));
    return kExitFailure;
  }
  const int status = WithOutputChecked(entry(argc, argv));
  // The GIS libraries keep global state that does not survive unloading; leave the process at once.
  std::_Exit(status);
}

// Help and option mistakes of a GIS command, answered from the tables taken from the module; nothing
// when the command line is for the module to run.
std::optional<int> AnswerWithoutGis(const QStringList& args) {
  const bool sheetIndex = args.front() == QLatin1String("sheet") && args.value(1) == QLatin1String("index");
  const QString name = sheetIndex ? QStringLiteral("sheet index") : args.front();
  const QStringList rest = args.mid(sheetIndex ? 2 : 1);
  for (const CommandSpec& command : CommandSpecsFromJson(GisCommandSpecsJson())) {
    if (command.name != name) continue;
    const int status = Guarded(rest.contains(QStringLiteral("--json")), command.help, [&] {
      if (ParseArgs(rest, command.options).Has(QStringLiteral("help"))) {
        PrintLine(command.help);
        return int(kExitOk);
      }
      return -1;
    });
    if (status < 0) return std::nullopt;
    return status;
  }
  return std::nullopt;
}

QString Help() {
  QString text = QStringLiteral("用法: tessaro-cli COMMAND [选项]\n\n命令:\n");
  for (const Entry& e : kCommands)
    text += QStringLiteral("  %1  %2\n").arg(QString::fromUtf8(e.name), -10).arg(QString::fromUtf8(e.summary));
  text += QStringLiteral("\n每个命令都接受 --help 和 --version；--json 使结果成为一个 JSON 对象。");
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // A write beyond the file-size limit fails with its error instead of ending the process unreported.
  std::signal(SIGXFSZ, SIG_IGN);
  // A file geodatabase of many sheets holds two open files per class it writes or reads.
  tessaro::RaiseOpenFileLimit();
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  if (args.isEmpty()) {
    PrintError(Help());
    return kExitUsage;
  }
  if (args.front() == QLatin1String("--help") || args.front() == QLatin1String("-h") ||
      args.front() == QLatin1String("help")) {
    PrintLine(Help());
    return kExitOk;
  }
  if (args.front() == QLatin1String("--version")) {
    PrintLine(VersionText());
    return kExitOk;
  }
  for (const Entry& e : kCommands) {
    if (args.front() != QLatin1String(e.name)) continue;
    if (args.mid(1).contains(QStringLiteral("--version"))) {
      PrintLine(VersionText());
      return kExitOk;
    }
    const bool heavySubcommand = args.front() == QLatin1String("sheet") && args.value(1) == QLatin1String("index");
    if (e.light && !heavySubcommand) return WithOutputChecked(e.light(args.mid(1)));
    if (const std::optional<int> answered = AnswerWithoutGis(args)) return WithOutputChecked(*answered);
    HoldInterrupts();
    return RunInGisModule(argc, argv);
  }
  PrintError(QStringLiteral("未知命令 %1\n\n").arg(args.front()) + Help());
  return kExitUsage;
}
