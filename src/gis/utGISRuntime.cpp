#include "gis/utGISRuntime.h"

#include <cpl_error.h>
#include <gdal.h>
#include <qgsapplication.h>
#include <qgsellipsoidutils.h>
#include <qgsmaplayer.h>
#include <qgsproject.h>
#include <qgsproviderregistry.h>
#include <qgsstyle.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryFile>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "common/utError.h"
#include "gis/utFileGdbCatalogueCache.h"

namespace tessaro {
namespace {

bool gRunning = false;
bool gLocalMapStart = false;  // started as TGisStart::LocalMap and not completed since

// The thread of PrepareMapDrawing. It lives until the runtime stops: the coordinate systems it made for
// the ellipsoids keep their PROJ objects in its PROJ context, which ends with the thread.
class TMapDrawingPreparation {
 public:
  TMapDrawingPreparation()
      : mThread([this] {
          (void)QgsEllipsoidUtils::definitions();
          std::unique_lock<std::mutex> lock(mMutex);
          mStopping.wait(lock, [this] { return mStop; });
        }) {}
  ~TMapDrawingPreparation() {
    {
      const std::lock_guard<std::mutex> lock(mMutex);
      mStop = true;
    }
    mStopping.notify_one();
    mThread.join();
  }

 private:
  std::mutex mMutex;
  std::condition_variable mStopping;
  bool mStop = false;
  std::thread mThread;  // last: started once the members it waits on exist
};

std::unique_ptr<TMapDrawingPreparation> gMapDrawingPreparation;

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

//! Records in the style database at \a path that it holds the default style of this QGIS version, as QGIS
//! does after filling one; without the record QGIS imports its whole default style into it again.
bool MarkStyleOfThisVersion(const QString& path) {
  sqlite3* db = nullptr;
  const bool opened =
      sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  const QByteArray sql =
      "CREATE TABLE stylemetadata(id INTEGER PRIMARY KEY,key TEXT UNIQUE,value TEXT);"
      "INSERT INTO stylemetadata VALUES (NULL,'version','" +
      QByteArray::number(Qgis::versionInt()) + "');";
  const bool marked = opened && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close_v2(db);
  return marked;
}

//! Writes into \a path the default style of QGIS without its symbols: its text formats and colour ramps.
//! Loading the symbols (SVG markers read from disk) costs a sixth of a start, and no page draws with them.
//! Label settings stay out too: reading them asks for the default style, which does not exist yet.
bool WriteStyleWithoutSymbols(const QString& path) {
  QFile source(QgsApplication::defaultStylePath());
  QDomDocument document;
  if (!source.open(QIODevice::ReadOnly) || !document.setContent(&source)) return false;
  QDomElement root = document.documentElement();
  for (const QString& section : {QStringLiteral("symbols"), QStringLiteral("labelsettings")})
    root.removeChild(root.firstChildElement(section));
  QTemporaryFile xml(QFileInfo(path).absolutePath() + QStringLiteral("/style-XXXXXX.xml"));
  if (!xml.open() || xml.write(document.toByteArray()) < 0 || !xml.flush()) return false;
  // Written beside its place and renamed there: a start running at the same time reads a whole style.
  const QString written = xml.fileName() + QStringLiteral(".db");
  bool done = false;
  {
    QgsStyle style;
    done = style.createDatabase(written) && style.importXml(xml.fileName());
  }
  done = done && MarkStyleOfThisVersion(written);
  done = done && std::rename(QFile::encodeName(written).constData(), QFile::encodeName(path).constData()) == 0;
  if (!done) QFile::remove(written);
  return done;
}

//! The QGIS profile folder of the batch runtime, whose default style has no symbols; empty when it cannot
//! be made (no writable home), and QGIS's own profile is used.
QString BatchProfileFolder() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (data.isEmpty()) return QString();
  const QString folder = data + QStringLiteral("/profiles/batch");
  if (!QDir().mkpath(folder)) return QString();
  const QString style = folder + QStringLiteral("/symbology-style.db");
  if (!QFileInfo::exists(style) && !WriteStyleWithoutSymbols(style)) return QString();
  return folder;
}

//! Batch commands keep no QGIS settings. QGIS writes a few keys at every start, so processes started
//! together (the workers of a render) queue on the lock of the one settings file, 100 ms and more
//! each; pointed where no file can be made, QSettings reads and writes nothing and takes no lock.
void KeepNoSettings() {
  static const QString kNowhere = QStringLiteral("/dev/null/tessaro-no-settings");
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(format, QSettings::UserScope, kNowhere);
}

//! What QgsApplication::initQgis starts, less the provider plugins, the authentication manager (its
//! database and the system's certificates) and the network access manager: a third of the start time.
void StartBuiltInProviders() {
  const bool pluginsChosen = qEnvironmentVariableIsSet("QGIS_PROVIDER_FILE");
  if (!pluginsChosen) qputenv("QGIS_PROVIDER_FILE", kNoProviderPlugins);
  QgsProviderRegistry::instance(QgsApplication::pluginPath());
  if (!pluginsChosen) qunsetenv("QGIS_PROVIDER_FILE");
  QgsProject::instance();
}

//! What QgsApplication::initQgis starts for the user's profile (its settings, its style database), less
//! the provider plugins, the authentication manager and the network access manager.
void StartLocalMapServices() {
  QgsApplication::init();
  StartBuiltInProviders();
}

void StartBatchServices() {
  QgsApplication::init(BatchProfileFolder());
  StartBuiltInProviders();
}

}  // namespace

QString LastRuntimeErrorText() {
  // GDAL names the files of a file geodatabase by the path it opened them through.
  return WithoutCachePrefix(QString::fromUtf8(CPLGetLastErrorMsg())).trimmed();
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
  if (start == TGisStart::Batch) KeepNoSettings();
  if (!QCoreApplication::instance()) {
    new QgsApplication(argc, argv, true);
    mOwnsApplication = true;
  }
  QgsApplication::setPrefixPath(QStringLiteral("/usr"), true);
  if (start == TGisStart::Batch)
    StartBatchServices();
  else if (start == TGisStart::LocalMap)
    StartLocalMapServices();
  else
    QgsApplication::initQgis();
  GDALAllRegister();
  InstallFontSubstitutions();
  gRunning = true;
  gLocalMapStart = start == TGisStart::LocalMap;
}

TGisRuntime::~TGisRuntime() {
  gMapDrawingPreparation.reset();
  gRunning = false;
  gLocalMapStart = false;
  QgsApplication::exitQgis();
  if (mOwnsApplication) delete QCoreApplication::instance();
}

void TGisRuntime::CompleteLocalMapStart() {
  if (!gRunning || !gLocalMapStart) return;
  gLocalMapStart = false;
  // The registry reloads with every plugin; initQgis then finds it and starts the rest.
  QgsProviderRegistry::instance()->setLibraryDirectory(QDir(QgsApplication::pluginPath()));
  QgsApplication::initQgis();
}

bool IsLocalLayerSource(const QString& provider, const QString& source) {
  static const QStringList kLocalProviders = {QStringLiteral("ogr"), QStringLiteral("gdal"), QStringLiteral("memory")};
  // GDAL's network file systems, a scheme or driver prefix ("https:", "PG:", "WMS:"), a stored login.
  static const QRegularExpression kRemote(
      QStringLiteral("/vsi(curl|s3|gs|az|adls|oss|swift|hdfs|webhdfs)|^[a-z][a-z0-9+.-]*:|authcfg="),
      QRegularExpression::CaseInsensitiveOption);
  return kLocalProviders.contains(provider) && !source.contains(kRemote);
}

bool HasOnlyLocalLayers(const QgsProject& project) {
  const QMap<QString, QgsMapLayer*> layers = project.mapLayers();
  for (const QgsMapLayer* layer : layers)
    if (!IsLocalLayerSource(layer->providerType(), layer->source())) return false;
  return true;
}

bool TGisRuntime::IsRunning() {
  return gRunning;
}

void TGisRuntime::PrepareMapDrawing() {
  if (gRunning && !gMapDrawingPreparation) gMapDrawingPreparation = std::make_unique<TMapDrawingPreparation>();
}

}  // namespace tessaro
