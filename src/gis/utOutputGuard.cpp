#include "gis/utOutputGuard.h"

#include <cpl_error.h>
#include <fcntl.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "common/utError.h"
#include "common/utOutputPath.h"
#include "common/utUserInterface.h"
#include "gis/utFileGdbClassReader.h"
#include "gis/utFileGdbSeries.h"
#include "gis/utGISRuntime.h"
#include "gis/utGeoPackageFormat.h"
#include "gis/utGeodatabase.h"
#include "gis/utPostgisConnection.h"
#include "gis/utSqliteStatement.h"

namespace tessaro {

namespace {

namespace fs = std::filesystem;

const char* const kJournalSuffixes[] = {"-journal", "-wal", "-shm"};

fs::path PathOf(const QString& path) {
  return fs::path(path.toStdString());
}

QString SystemReason(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

struct GdalCloser {
  void operator()(GDALDataset* ds) const { GDALClose(ds); }
};
using GdalPtr = std::unique_ptr<GDALDataset, GdalCloser>;

//! GDAL's complaints stay out of the terminal while a check reads; the check reports them itself.
class TQuietGdal {
 public:
  TQuietGdal() {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
  }
  ~TQuietGdal() { CPLPopErrorHandler(); }
};

QString CannotOpen(const QString& path) {
  return QStringLiteral("无法打开地理数据库%1，它可能已损坏：%2").arg(path, LastRuntimeErrorText());
}

//! The GeoPackage \a path opened for reading.
GdalPtr OpenReadOnly(const QString& path) {
  GdalPtr ds(GDALDataset::FromHandle(
      GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
  if (!ds) throw TessaroError(CannotOpen(path));
  return ds;
}

//! The file geodatabase \a path opened for reading its classes one after another; \a systemTables
//! lists the tables that hold its catalogue too, so that a damaged catalogue is read as well.
std::unique_ptr<TFileGdbClassReader> OpenFileGdbReadOnly(const QString& path, bool systemTables = false) {
  auto reader = std::make_unique<TFileGdbClassReader>(
      path, systemTables ? QStringList{QStringLiteral("LIST_ALL_TABLES=YES")} : QStringList());
  if (!reader->IsOpen()) throw TessaroError(CannotOpen(path));
  return reader;
}

struct TClassReading {
  long long features = 0;
  QString error;  //!< empty when the class was read to its end
  bool wrongGeometry = false;
};

//! Reads every feature of \a layer, checking that each shape is of \a expectedType when one is given.
TClassReading ReadClass(OGRLayer& layer, OGRwkbGeometryType expectedType) {
  TClassReading reading;
  CPLErrorReset();
  layer.ResetReading();
  for (;;) {
    std::unique_ptr<OGRFeature> feature(layer.GetNextFeature());
    if (!feature) break;
    ++reading.features;
    const OGRGeometry* shape = feature->GetGeometryRef();
    if (expectedType != wkbUnknown && shape && wkbFlatten(shape->getGeometryType()) != expectedType)
      reading.wrongGeometry = true;
  }
  if (CPLGetLastErrorType() >= CE_Failure) reading.error = LastRuntimeErrorText();
  return reading;
}

void RemovePath(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

void RemoveWithJournals(const QString& path) {
  RemovePath(PathOf(path));
  for (const char* suffix : kJournalSuffixes) RemovePath(PathOf(path + QLatin1String(suffix)));
}

QStringList SiblingsStartingWith(const QString& target, const QString& infix) {
  const QFileInfo info(target);
  const QString prefix = QStringLiteral(".") + info.fileName() + infix;
  QStringList found;
  const QDir folder(info.absolutePath());
  for (const QString& name : folder.entryList(
           {prefix + QStringLiteral("*")}, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
    found << folder.filePath(name);
  return found;
}

//! A set-aside old output whose replacement never arrived is put back; one that was replaced goes.
void RestoreSetAsideOutputs(const QString& target) {
  for (const QString& old : SiblingsStartingWith(target, QStringLiteral(".old-"))) {
    if (!QFileInfo::exists(target) && ::rename(QFile::encodeName(old), QFile::encodeName(target)) == 0) {
      ShowMessage(QStringLiteral("上次运行在替换%1时中断，已恢复原来的输出").arg(target), QString(),
                  MessageIcon::Warning);
      continue;
    }
    RemovePath(PathOf(old));
  }
}

void CopyOutput(const QString& from, const QString& to) {
  std::error_code error;
  if (QFileInfo(from).isDir()) {
    fs::copy(PathOf(from), PathOf(to), fs::copy_options::recursive, error);
  } else {
    fs::copy_file(PathOf(from), PathOf(to), error);
    // A journal left by a writer that died still belongs to the file.
    for (const char* suffix : kJournalSuffixes)
      if (!error && suffix != kJournalSuffixes[2] && QFileInfo::exists(from + QLatin1String(suffix)))
        fs::copy_file(PathOf(from + QLatin1String(suffix)), PathOf(to + QLatin1String(suffix)), error);
  }
  if (error)
    throw TessaroError(
        QStringLiteral("无法复制输出%1以便追加：%2").arg(from, QString::fromLocal8Bit(error.message().c_str())));
}

}  // namespace

// --- lock ------------------------------------------------------------------------------------------

TOutputLock::TOutputLock(const QString& target) : mPath(RealOutputPath(target) + QStringLiteral(".lock")) {
  const QByteArray path = QFile::encodeName(mPath);
  if (!QFileInfo(QFileInfo(target).absolutePath()).isDir())
    throw TessaroError(QStringLiteral("输出%1所在的目录不存在").arg(target));
  // The lock file is removed by its holder at the end; a lock taken on a file that was removed
  // meanwhile is no lock, so the file locked must still be the one at the path.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
      throw TessaroError(QStringLiteral("无法建立输出%1的锁文件%2：%3").arg(target, mPath, SystemReason(errno)));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK)
        throw TessaroError(QStringLiteral("输出%1正由另一个运行写入，请等它结束后再试（锁文件%2）").arg(target, mPath));
      throw TessaroError(QStringLiteral("无法锁定输出%1：%2").arg(target, SystemReason(error)));
    }
    struct stat held {
    }, current{};
    if (::fstat(fd, &held) == 0 && ::stat(path.constData(), &current) == 0 && held.st_ino == current.st_ino &&
        held.st_dev == current.st_dev) {
      mFd = fd;
      return;
    }
    ::close(fd);
  }
  throw TessaroError(QStringLiteral("无法锁定输出%1：锁文件%2不断被替换").arg(target, mPath));
}

TOutputLock::~TOutputLock() {
  if (mFd < 0) return;
  ::unlink(QFile::encodeName(mPath).constData());
  ::close(mFd);
}

// --- names and kinds -------------------------------------------------------------------------------

QString WorkingCopyPath(const QString& target, long long pid) {
  const QFileInfo info(target);
  return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part-%1.").arg(pid) +
         info.suffix();
}

QString PartCopyPath(const QString& target, long long pid, int part) {
  const QFileInfo info(target);
  return info.absolutePath() + QStringLiteral("/.") + info.fileName() +
         QStringLiteral(".part-%1-%2.").arg(pid).arg(part) + info.suffix();
}

void RemoveGeodatabaseFiles(const QString& path) {
  RemoveWithJournals(path);
}

QString SetAsidePath(const QString& target, long long pid) {
  const QFileInfo info(target);
  return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".old-%1.").arg(pid) +
         info.suffix();
}

QStringList LeftoverWorkingCopies(const QString& target) {
  QStringList copies;
  for (const QString& path : SiblingsStartingWith(target, QStringLiteral(".part-")))
    if (path.endsWith(QLatin1Char('.') + QFileInfo(target).suffix())) copies << path;
  return copies;
}

bool LooksLikeFileGeodatabase(const QString& path) {
  const QDir folder(path);
  return QFileInfo(path).isDir() && folder.exists(QStringLiteral("gdb")) &&
         folder.exists(QStringLiteral("a00000001.gdbtable"));
}

bool LooksLikeSqliteFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  return file.read(16) == QByteArray("SQLite format 3\0", 16);
}

namespace {

//! The SQLite database \a path opened for reading through SQLite itself (its journal read too, so
//! that the header of a file whose writer died is the one it committed); nullptr when it is none.
struct TSqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
std::unique_ptr<sqlite3, TSqliteCloser> OpenSqliteReadOnly(const QString& path) {
  if (!LooksLikeSqliteFile(path)) return nullptr;
  sqlite3* db = nullptr;
  const int status = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::unique_ptr<sqlite3, TSqliteCloser> held(db);
  if (status != SQLITE_OK) return nullptr;
  return held;
}

}  // namespace

bool LooksLikeGeoPackage(const QString& path) {
  const auto db = OpenSqliteReadOnly(path);
  if (!db) return false;
  TSqliteStatement id(db.get(), "PRAGMA application_id");
  if (!id || !id.Step()) return false;
  // "GPKG", and "GP10"/"GP11" of the GeoPackage versions before 1.2.
  const int value = id.Int(0);
  if (value != 0x47504B47 && value != 0x47503130 && value != 0x47503131) return false;
  TSqliteStatement contents(db.get(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'gpkg_contents'");
  return contents && contents.Step();
}

bool HoldsFrameDatasets(const QString& path) {
  const auto db = OpenSqliteReadOnly(path);
  if (!db) return false;
  TSqliteStatement tables(db.get(),
                          "SELECT 1 FROM sqlite_master WHERE type = 'table' AND (name IN ('tessaro_datasets', "
                          "'tessaro_output') OR name GLOB 'L_*' OR name GLOB 'p_*' OR name GLOB 'a_*')");
  return tables && tables.Step();
}

bool LooksLikeShapefile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // The file code 9994, big-endian, and a header of 100 bytes.
  const QByteArray header = file.read(100);
  return header.size() == 100 && header.startsWith(QByteArray("\x00\x00\x27\x0a", 4));
}

// --- checks ----------------------------------------------------------------------------------------

QStringList UnreadableClasses(const QString& path) {
  const TQuietGdal quiet;
  QStringList unreadable;
  const auto check = [&unreadable](OGRLayer& layer) {
    const TClassReading reading = ReadClass(layer, wkbUnknown);
    if (!reading.error.isEmpty())
      unreadable << QStringLiteral("%1（%2）").arg(QString::fromUtf8(layer.GetName()), reading.error);
  };
  if (IsFileGeodatabasePath(path)) {
    const auto reader = OpenFileGdbReadOnly(path, true);
    for (int i = 0; i < reader->Names().size(); ++i)
      if (OGRLayer* layer = reader->Layer(i)) check(*layer);
    return unreadable;
  }
  const GdalPtr ds = OpenReadOnly(path);
  for (int i = 0; i < ds->GetLayerCount(); ++i)
    if (OGRLayer* layer = ds->GetLayer(i)) check(*layer);
  return unreadable;
}

namespace {

struct TClassKind {
  const char* prefix;
  int wkbType;  // two-dimensional WKB code
  long long TExpectedDataset::*count;
};
const TClassKind kFrameClassKinds[] = {{"L_", wkbMultiLineString, &TExpectedDataset::lines},
                                       {"p_", wkbMultiPolygon, &TExpectedDataset::polygons},
                                       {"a_", wkbPoint, &TExpectedDataset::texts}};

//! What a class of a dataset holds against what was written into it; empty when complete.
QString ClassFault(const QString& name, const TClassReading& reading, long long written) {
  if (!reading.error.isEmpty()) return QStringLiteral("%1无法读取（%2）").arg(name, reading.error);
  if (reading.features < written)
    return QStringLiteral("%1只有%2个要素，应有%3个").arg(name).arg(reading.features).arg(written);
  if (reading.wrongGeometry) return QStringLiteral("%1中有类型不对的要素").arg(name);
  return QString();
}

//! The check of the datasets of \a expected, the reading of one class given by \a readClass (nullopt
//! when the class is missing).
template <typename ReadClassFn>
QStringList CheckDatasets(const std::vector<TExpectedDataset>& expected, ReadClassFn readClass) {
  QStringList incomplete;
  for (const TExpectedDataset& dataset : expected) {
    QStringList faults;
    for (const TClassKind& kind : kFrameClassKinds) {
      const QString name = QLatin1String(kind.prefix) + dataset.base;
      const std::optional<TClassReading> reading = readClass(name, kind.wkbType);
      if (!reading) {
        faults << QStringLiteral("缺少%1").arg(name);
        continue;
      }
      const QString fault = ClassFault(name, *reading, dataset.*kind.count);
      if (!fault.isEmpty()) faults << fault;
    }
    if (!faults.isEmpty()) incomplete << QStringLiteral("y%1: %2").arg(dataset.base, faults.join(QStringLiteral("，")));
  }
  return incomplete;
}

//! A GeoPackage read with SQLite itself: GDAL's opening of one compares every table with every other,
//! seconds for a thousand datasets. Each feature's blob is read to its WKB type.
class TGeoPackageCheck {
 public:
  explicit TGeoPackageCheck(const QString& path) {
    const bool opened =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &mDb, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
    if (!opened || !ReadGeoPackageClasses(mDb, mClassOfKey))
      throw TessaroError(QStringLiteral("无法打开地理数据库%1，它可能已损坏：%2").arg(path, Error()));
  }
  ~TGeoPackageCheck() { sqlite3_close_v2(mDb); }
  TGeoPackageCheck(const TGeoPackageCheck&) = delete;
  TGeoPackageCheck& operator=(const TGeoPackageCheck&) = delete;

  std::optional<TClassReading> Read(const QString& name, int expectedType) const {
    const auto cls = mClassOfKey.constFind(name.toUpper());
    if (cls == mClassOfKey.constEnd()) return std::nullopt;
    TClassReading reading;
    // A class of a series output: the rows of its dataset, counted through the index on their name.
    TSqliteStatement rows(
        mDb, QStringLiteral("SELECT %1 FROM %2%3")
                 .arg(QuotedSqlIdentifier(cls->geometryColumn), QuotedSqlIdentifier(cls->table), cls->RowCondition()));
    if (!rows) {
      reading.error = Error();
      return reading;
    }
    if (!cls->dataset.isEmpty()) rows.Bind(1, cls->dataset);
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(rows.get())) == SQLITE_ROW) {
      ++reading.features;
      if (sqlite3_column_type(rows.get(), 0) == SQLITE_NULL) continue;
      const void* blob = sqlite3_column_blob(rows.get(), 0);
      const int type = WkbTypeOfGeoPackageBlob(blob, sqlite3_column_bytes(rows.get(), 0));
      if (type < 0) {
        reading.error = QStringLiteral("第%1个要素的几何数据无法解析").arg(reading.features);
        return reading;
      }
      if (type != expectedType) reading.wrongGeometry = true;
    }
    if (status != SQLITE_DONE) reading.error = Error();
    return reading;
  }

 private:
  QString Error() const { return mDb ? QString::fromUtf8(sqlite3_errmsg(mDb)) : QStringLiteral("内存不足"); }

  sqlite3* mDb = nullptr;
  QHash<QString, TGeoPackageClass> mClassOfKey;  // by upper-case class name
};

}  // namespace

namespace {

//! IncompleteDatasets of a series output in PostgreSQL: the rows of each class counted in its table.
QStringList IncompletePostgisDatasets(const QString& connection, const std::vector<TExpectedDataset>& expected) {
  const TQuietGdal quiet;
  const char* drivers[] = {"PostgreSQL", nullptr};
  const GdalPtr ds(GDALDataset::FromHandle(GDALOpenEx(GdalPostgisConnection(connection).toUtf8().constData(),
                                                      GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr)));
  std::vector<TFileGdbSeriesDataset> datasets;
  std::vector<TSeriesClass> classes;
  if (!ds || !ReadFileGdbSeriesRegistry(*ds, datasets, classes))
    throw TessaroError(QStringLiteral("无法连接数据库%1：%2")
                           .arg(MaskPassword(connection), MaskPassword(QString::fromUtf8(CPLGetLastErrorMsg()))));
  QHash<QString, TSeriesClass> classOfKey;
  for (const TSeriesClass& cls : classes) classOfKey.insert(cls.className.toUpper(), cls);
  return CheckDatasets(expected, [&](const QString& name, int type) -> std::optional<TClassReading> {
    const auto cls = classOfKey.constFind(name.toUpper());
    if (cls == classOfKey.constEnd()) return std::nullopt;
    OGRLayer* layer = ds->GetLayerByName(SeriesTableName(cls->role, cls->srsId).toUtf8().constData());
    if (!layer) return std::nullopt;
    QString quoted = cls->dataset;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    TClassReading reading;
    if (layer->SetAttributeFilter(
            QStringLiteral("\"%1\" = '%2'").arg(kSeriesDatasetColumn, quoted).toUtf8().constData()) != OGRERR_NONE) {
      reading.error = QString::fromUtf8(CPLGetLastErrorMsg());
      return reading;
    }
    reading = ReadClass(*layer, OGRwkbGeometryType(type));
    layer->SetAttributeFilter(nullptr);
    return reading;
  });
}

}  // namespace

QStringList IncompleteDatasets(const QString& path, const std::vector<TExpectedDataset>& expected) {
  if (IsPostgresConnection(path)) return IncompletePostgisDatasets(path, expected);
  if (!IsFileGeodatabasePath(path)) {
    const TGeoPackageCheck check(path);
    return CheckDatasets(expected, [&](const QString& name, int type) { return check.Read(name, type); });
  }
  const TQuietGdal quiet;
  const auto reader = OpenFileGdbReadOnly(path);
  // A class of a series output: the rows of its dataset, found through the index on their name.
  QHash<QString, TSeriesClass> seriesClassOfKey;
  const bool series = IsFileGdbSeries(*reader->Dataset());
  if (series) {
    std::vector<TFileGdbSeriesDataset> datasets;
    std::vector<TSeriesClass> classes;
    if (!ReadFileGdbSeriesRegistry(*reader->Dataset(), datasets, classes)) throw TessaroError(CannotOpen(path));
    for (const TSeriesClass& cls : classes) seriesClassOfKey.insert(cls.className.toUpper(), cls);
  }
  return CheckDatasets(expected, [&](const QString& name, int type) -> std::optional<TClassReading> {
    if (!series) {
      OGRLayer* layer = reader->Layer(name);
      if (!layer) return std::nullopt;
      return ReadClass(*layer, OGRwkbGeometryType(type));
    }
    const auto cls = seriesClassOfKey.constFind(name.toUpper());
    if (cls == seriesClassOfKey.constEnd()) return std::nullopt;
    OGRLayer* layer = reader->Layer(SeriesTableName(cls->role, cls->srsId));
    if (!layer) return std::nullopt;
    TClassReading reading;
    if (layer->SetAttributeFilter(FileGdbSeriesRowCondition(cls->dataset).toUtf8().constData()) != OGRERR_NONE) {
      reading.error = LastRuntimeErrorText();
      return reading;
    }
    reading = ReadClass(*layer, OGRwkbGeometryType(type));
    layer->SetAttributeFilter(nullptr);
    return reading;
  });
}

QString StorageShortage(const QString& target) {
  QStringList reasons;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    reasons << QStringLiteral("文件大小限制为%1 KB（ulimit -f）").arg(qulonglong(limit.rlim_cur / 1024));
  struct statvfs disk {};
  const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
  constexpr unsigned long long kNearlyFull = 16ull << 20;
  if (::statvfs(folder.constData(), &disk) == 0 && qulonglong(disk.f_bavail) * disk.f_frsize < kNearlyFull)
    reasons << QStringLiteral("磁盘空间不足（剩余%1 KB）").arg(qulonglong(disk.f_bavail) * disk.f_frsize / 1024);
  if (reasons.isEmpty()) return QString();
  return QStringLiteral("写入失败的可能原因：") + reasons.join(QStringLiteral("；"));
}

// --- the working copy ------------------------------------------------------------------------------

namespace {

//! The kind of \a target is checked before anything beside it is made.
const QString& CheckedKind(const QString& target) {
  CheckGeodatabaseKind(target);
  return target;
}

}  // namespace

TOutputGuard::TOutputGuard(const QString& output, bool replace)
    : mTarget(RealOutputPath(output)), mLock(CheckedKind(mTarget)) {
  const QString& target = mTarget;
  // Under the lock, no other run is writing: whatever working copy lies beside the target is the
  // unfinished output of a run that died.
  RestoreSetAsideOutputs(target);
  for (const QString& leftover : LeftoverWorkingCopies(target)) {
    RemoveWithJournals(leftover);
    ShowMessage(QStringLiteral("已删除被中断的运行留下的未完成输出%1").arg(leftover), QString(), MessageIcon::Warning);
  }
  const QFileInfo info(target);
  if (info.exists()) {
    if (IsFileGeodatabasePath(target)) {
      if (!LooksLikeFileGeodatabase(target))
        throw TessaroError(QStringLiteral("%1不是文件地理数据库，不能在其中写入或替换它").arg(target));
    } else if (!info.isFile() || !LooksLikeGeoPackage(target)) {
      throw TessaroError(QStringLiteral("%1不是 GeoPackage 文件，不能在其中写入或替换它").arg(target));
    }
  }
  mWorkPath = WorkingCopyPath(target, ::getpid());
  mReplacesOutput = info.exists() && replace;
  if (!info.exists() || replace) return;
  const QStringList unreadable = UnreadableClasses(target);
  if (!unreadable.isEmpty())
    throw TessaroError(QStringLiteral("输出%1中有无法读取的数据（可能是被中断的运行留下的）：%2。"
                                      "请替换该输出或删除这些数据后再追加")
                           .arg(target, unreadable.join(QStringLiteral("，"))));
  CopyOutput(target, mWorkPath);
}

TOutputGuard::~TOutputGuard() {
  if (!mCommitted) Discard();
}

void TOutputGuard::Discard() {
  RemoveWithJournals(mWorkPath);
}

void TOutputGuard::Commit() {
  const QByteArray work = QFile::encodeName(mWorkPath);
  const QByteArray target = QFile::encodeName(mTarget);
  const bool folder = QFileInfo(mWorkPath).isDir();
  if (folder && QFileInfo::exists(mTarget)) {
    // One step where the file system can: the two folders change places, then the old one goes.
    if (::renameat2(AT_FDCWD, work.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) != 0) {
      if (errno != EINVAL && errno != ENOSYS)
        throw TessaroError(QStringLiteral("无法用新的输出替换%1：%2").arg(mTarget, SystemReason(errno)));
      // Otherwise in two renames; a run that finds the set-aside copy without a target puts it back.
      const QByteArray aside = QFile::encodeName(SetAsidePath(mTarget, ::getpid()));
      if (::rename(target.constData(), aside.constData()) != 0 || ::rename(work.constData(), target.constData()) != 0)
        throw TessaroError(QStringLiteral("无法用新的输出替换%1：%2").arg(mTarget, SystemReason(errno)));
      mCommitted = true;
      RemovePath(PathOf(QFile::decodeName(aside)));
      return;
    }
    mCommitted = true;
    RemovePath(PathOf(mWorkPath));  // the old output now
    return;
  }
  if (::rename(work.constData(), target.constData()) != 0)
    throw TessaroError(QStringLiteral("无法把新的输出移到%1：%2").arg(mTarget, SystemReason(errno)));
  mCommitted = true;
  // Journals of the replaced file would be applied to the new one.
  if (!folder)
    for (const char* suffix : kJournalSuffixes) RemovePath(PathOf(mTarget + QLatin1String(suffix)));
}

}  // namespace tessaro
