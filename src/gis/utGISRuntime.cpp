#include "gis/utGISRuntime.h"

#include <cpl_error.h>
#include <gdal.h>
#include <qgsapplication.h>
#include <qgsproviderregistry.h>

#include <QFont>
#include <QFontDatabase>
#include <QString>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "common/utError.h"

namespace tessaro {
namespace {

bool gRunning = false;

QString FirstInstalledFamily(const QStringList& candidates, const QString& fallback) {
  const QStringList families = QFontDatabase().families();
  for (const QString& name : candidates)
    if (families.contains(name, Qt::CaseInsensitive)) return name;
  return fallback;
}

}  // namespace

QString LastRuntimeErrorText() {
  return QString::fromUtf8(CPLGetLastErrorMsg()).trimmed();
}

void RaiseRuntimeError(const QString& what) {
  const QString reason = LastRuntimeErrorText();
  throw TessaroError(reason.isEmpty() ? what : what + QStringLiteral(": ") + reason);
}

void RaiseRuntimeError(const QString& what, const QString& libraryText) {
  const QString reason = libraryText.trimmed();
  if (reason.isEmpty()) RaiseRuntimeError(what);
  throw TessaroError(what + QStringLiteral(": ") + reason);
}

void ResetRuntimeError() {
  CPLErrorReset();
}

TQuietRuntimeErrors::TQuietRuntimeErrors() {
  CPLPushErrorHandler(CPLQuietErrorHandler);
  CPLErrorReset();
}

TQuietRuntimeErrors::~TQuietRuntimeErrors() {
  CPLErrorReset();
  CPLPopErrorHandler();
}

void UseOffscreenPlatformWithoutDisplay() {
  // Headless sessions often have no runtime folder; give Qt the one it would pick, without its warning.
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    const QByteArray folder = QByteArray("/tmp/runtime-") + QByteArray::number(qulonglong(getuid()));
    if (mkdir(folder.constData(), 0700) == 0 || errno == EEXIST) {
      struct stat info {};
      if (stat(folder.constData(), &info) == 0 && info.st_uid == getuid() && (info.st_mode & 0077) == 0)
        setenv("XDG_RUNTIME_DIR", folder.constData(), 1);
    }
  }
  if (std::getenv("QT_QPA_PLATFORM")) return;
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

void InstallFontSubstitutions() {
  const QString song = FirstInstalledFamily({QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW")},
                                            QStringLiteral("AR PL UMing CN"));
  const QString sans = FirstInstalledFamily({QStringLiteral("WenQuanYi Zen Hei")}, QStringLiteral("Sans"));
  QFont::insertSubstitution(QStringLiteral("宋体"), song);
  QFont::insertSubstitution(QStringLiteral("SimSun"), song);
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), sans);
  QFont::insertSubstitution(QStringLiteral("黑体"), sans);
}

TGisRuntime::TGisRuntime(int& argc, char** argv) {
  UseOffscreenPlatformWithoutDisplay();
  if (!QCoreApplication::instance()) {
    new QgsApplication(argc, argv, true);
    mOwnsApplication = true;
  }
  QgsApplication::setPrefixPath(QStringLiteral("/usr"), true);
  QgsApplication::initQgis();
  GDALAllRegister();
  InstallFontSubstitutions();
  gRunning = true;
}

TGisRuntime::~TGisRuntime() {
  gRunning = false;
  QgsApplication::exitQgis();
  if (mOwnsApplication) delete QCoreApplication::instance();
}

bool TGisRuntime::IsRunning() {
  return gRunning;
}

}  // namespace tessaro
