#include "gis/utGISRuntime.h"

#include <cpl_error.h>
#include <gdal.h>
#include <qgsapplication.h>
#include <qgsproject.h>
#include <qgsproviderregistry.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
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

//! The frames place angle texts such as 118°45′00″ for a face whose marks are no wider than a digit;
//! a face with full-width primes spreads them into "45′ 00″".
bool HasNarrowAngleMarks(const QString& family) {
  QFont font(family);
  font.setPixelSize(100);
  const QFontMetricsF metrics(font);
  const double digit = metrics.horizontalAdvance(QLatin1Char('0'));
  for (const QChar mark : {QChar(0x00B0), QChar(0x2032), QChar(0x2033)})
    if (metrics.horizontalAdvance(mark) > digit * 1.05) return false;
  return true;
}

// QGIS_PROVIDER_FILE is the pattern of the provider plugin files QGIS loads: this one matches none.
constexpr char kNoProviderPlugins[] = "^$";

//! What QgsApplication::initQgis starts, less the provider plugins, the authentication manager (its
//! database and the system's certificates) and the network access manager: a third of the start time.
void StartBatchServices() {
  QgsApplication::init();
  const bool pluginsChosen = qEnvironmentVariableIsSet("QGIS_PROVIDER_FILE");
  if (!pluginsChosen) qputenv("QGIS_PROVIDER_FILE", kNoProviderPlugins);
  QgsProviderRegistry::instance(QgsApplication::pluginPath());
  if (!pluginsChosen) qunsetenv("QGIS_PROVIDER_FILE");
  QgsProject::instance();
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

QString SongSubstituteFamily() {
  // Song (Ming) faces by preference; the first installed one with narrow angle marks wins.
  const QStringList candidates = {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Source Han Serif SC"),
                                  QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW")};
  const QStringList families = QFontDatabase().families();
  QStringList installed;
  for (const QString& name : candidates)
    if (families.contains(name, Qt::CaseInsensitive)) installed << name;
  for (const QString& name : installed)
    if (HasNarrowAngleMarks(name)) return name;
  return installed.isEmpty() ? QStringLiteral("AR PL UMing CN") : installed.front();
}

void InstallFontSubstitutions() {
  const QString song = SongSubstituteFamily();
  const QString sans = FirstInstalledFamily({QStringLiteral("WenQuanYi Zen Hei")}, QStringLiteral("Sans"));
  QFont::insertSubstitution(QStringLiteral("宋体"), song);
  QFont::insertSubstitution(QStringLiteral("SimSun"), song);
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), sans);
  QFont::insertSubstitution(QStringLiteral("黑体"), sans);
}

TGisRuntime::TGisRuntime(int& argc, char** argv, TGisStart start) {
  UseOffscreenPlatformWithoutDisplay();
  if (!QCoreApplication::instance()) {
    new QgsApplication(argc, argv, true);
    mOwnsApplication = true;
  }
  QgsApplication::setPrefixPath(QStringLiteral("/usr"), true);
  if (start == TGisStart::Batch)
    StartBatchServices();
  else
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
