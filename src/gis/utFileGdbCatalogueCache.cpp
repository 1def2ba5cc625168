/*
 * Puts a GDAL file system in front of the disk that serves the system tables of held geodatabase
 * folders from memory. CachedFileGdbPath adds the prefix that leads GDAL to TCatalogueHandler,
 * whose Open returns a TCachedHandle for such a table and a TDiskHandle for other files. Handles
 * of one table share its bytes, and writes reach the disk before the copy. A TFileGdbCatalogueHold
 * has to exist before the tables are opened, or they are read from disk. Holds, copies and
 * postponed closes live in one process-wide state under one mutex.
 */
#include "gis/utFileGdbCatalogueCache.h"

#include <cpl_vsi_virtual.h>

#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tessaro {

namespace {

// Has no slash at its end because the absolute path brings its own: /data/a.gdb becomes
// /vsitessaro_gdb/data/a.gdb.
constexpr const char kPrefix[] = "/vsitessaro_gdb";
// A table larger than this is read from the disk as GDAL does.
constexpr long long kLargestCachedFile = 256LL << 20;

// The mutex is not recursive, so code that holds it must not call Forget, a handle's Close or
// anything else here that locks it again.
std::mutex& CacheMutex() {
  static std::mutex mutex;
  return mutex;
}

// Held by shared_ptr, so an open handle keeps its bytes after the table has been forgotten or the
// last hold has gone.
struct TCachedFile {
  std::string bytes;
};

//! Under CacheMutex: the held folders (with their count of holds) and the tables in memory by path.
struct TCacheState {
  // Keys are absolute folder paths without the prefix, compared as text with FolderOf of the
  // opened table.
  std::map<std::string, int> holdsOfFolder;
  std::map<std::string, std::shared_ptr<TCachedFile>> fileOfPath;
  // Counts nested scopes; closes are postponed while it is above 0.
  int reverseCloseScopes = 0;
  std::vector<VSIVirtualHandle*> closesPending;  //!< in the order GDAL closed them
};
TCacheState& State() {
  static TCacheState state;
  return state;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

//! Whether \a path names a system table of a geodatabase (a00000001 to a00000008, table or offsets).
bool IsSystemTable(const std::string& path) {
  // a00000004.gdbtable fits: nine characters of name plus nine of extension make 18. In a path
  // without a slash, npos + 1 wraps to 0 and the whole text is the name.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.size() != 18 || name.compare(0, 8, "a0000000") != 0 || name[8] < '1' || name[8] > '8') return false;
  return name.compare(9, 9, ".gdbtable") == 0 || name.compare(9, 9, ".gdbtablx") == 0;
}

// Takes a copy because trailing slashes are stripped from it; EQUAL ignores case, so A.GDB counts
// as well.
bool IsGeodatabaseFolder(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path.size() > 4 && EQUAL(path.c_str() + path.size() - 4, ".gdb");
}

// A plain path selects GDAL's ordinary disk handler, so calls passed on from TCatalogueHandler do
// not come back to it.
VSIFilesystemHandler* DiskHandler() {
  return VSIFileManager::GetHandler("/");
}

//! A system table read from memory; writes go to the file through \a real and into memory alike.
class TCachedHandle final : public VSIVirtualHandle {
 public:
  TCachedHandle(std::shared_ptr<TCachedFile> file, VSIVirtualHandle* real) : mFile(std::move(file)), mReal(real) {}
  // Close sets mReal to null, so a handle that was closed before its deletion is not closed twice.
  ~TCachedHandle() override {
    if (mReal) Close();
  }

  // A position beyond the end is allowed: Read returns nothing there and Write fills the gap. The
  // lock is needed because another handle may be resizing the shared bytes.
  int Seek(vsi_l_offset offset, int whence) override {
    std::lock_guard<std::mutex> lock(CacheMutex());
    if (whence == SEEK_SET)
      mPos = offset;
    else if (whence == SEEK_CUR)
      mPos += offset;
    else
      mPos = mFile->bytes.size() + offset;
    mEof = false;
    return 0;
  }
  vsi_l_offset Tell() override { return mPos; }

  size_t Read(void* buffer, size_t size, size_t count) override {
    if (size == 0 || count == 0) return 0;
    std::lock_guard<std::mutex> lock(CacheMutex());
    const std::string& bytes = mFile->bytes;
    const size_t wanted = size * count;
    // With 10 bytes left, a request for 3 elements of 4 bytes copies 10, moves the position by 10,
    // sets end of file and returns 2 whole elements. A read that ends exactly at the last byte
    // does not set it.
    const size_t there = mPos < bytes.size() ? std::min<size_t>(wanted, bytes.size() - mPos) : 0;
    if (there) std::memcpy(buffer, bytes.data() + mPos, there);
    mPos += there;
    if (there < wanted) mEof = true;
    return there / size;
  }

  size_t Write(const void* buffer, size_t size, size_t count) override {
    if (!mReal) return 0;
    std::lock_guard<std::mutex> lock(CacheMutex());
    // Reads never move the disk handle, so its position has to be set before each write.
    if (mReal->Seek(mPos, SEEK_SET) != 0) return 0;
    // Only the bytes the disk accepted are copied to memory, which keeps the copy from running
    // ahead of the file after a short write.
    const size_t written = mReal->Write(buffer, size, count) * size;
    std::string& bytes = mFile->bytes;
    // Writing 8 bytes at position 120 of a 100-byte table makes it 128 bytes long, with zeros from
    // 100 to 119.
    if (mPos + written > bytes.size()) bytes.resize(mPos + written, '\0');
    if (written) std::memcpy(&bytes[mPos], buffer, written);
    mPos += written;
    return size ? written / size : 0;
  }

  int Eof() override { return mEof ? 1 : 0; }
  int Flush() override { return mReal ? mReal->Flush() : 0; }
  // Closes the disk file at once, even inside a TFileGdbReverseCloses, since mReal comes straight
  // from the disk handler. The copy stays for later opens while the folder is held.
  int Close() override {
    if (!mReal) return 0;
    const int result = mReal->Close();
    delete mReal;
    mReal = nullptr;
    return result;
  }
  int Truncate(vsi_l_offset size) override {
    if (!mReal) return -1;
    std::lock_guard<std::mutex> lock(CacheMutex());
    // The file is cut first and the copy follows only on success, so both keep the same length.
    const int result = mReal->Truncate(size);
    if (result == 0) mFile->bytes.resize(size, '\0');
    return result;
  }

 private:
  // Shared with the other handles of this table, so what one writes the others read; position and
  // end-of-file flag belong to each handle.
  std::shared_ptr<TCachedFile> mFile;
  VSIVirtualHandle* mReal;  //!< null when opened for reading
  vsi_l_offset mPos = 0;
  bool mEof = false;
};

//! Any other file of a geodatabase: the file on disk, released last to first in a TFileGdbReverseCloses.
class TDiskHandle final : public VSIVirtualHandle {
 public:
  explicit TDiskHandle(VSIVirtualHandle* real) : mReal(real) {}
  ~TDiskHandle() override {
    if (mReal) Close();
  }
  // The forwarding methods use mReal without a test, so none may be called after Close.
  int Seek(vsi_l_offset offset, int whence) override { return mReal->Seek(offset, whence); }
  vsi_l_offset Tell() override { return mReal->Tell(); }
  size_t Read(void* buffer, size_t size, size_t count) override { return mReal->Read(buffer, size, count); }
  int ReadMultiRange(int ranges, void** data, const vsi_l_offset* offsets, const size_t* sizes) override {
    return mReal->ReadMultiRange(ranges, data, offsets, sizes);
  }
  size_t Write(const void* buffer, size_t size, size_t count) override { return mReal->Write(buffer, size, count); }
  int Eof() override { return mReal->Eof(); }
  int Flush() override { return mReal->Flush(); }
  int Truncate(vsi_l_offset size) override { return mReal->Truncate(size); }
  // Descriptor, range status and PRead are forwarded because the base class would answer that they
  // are unavailable, although the disk handle may offer them.
  void* GetNativeFileDescriptor() override { return mReal->GetNativeFileDescriptor(); }
  VSIRangeStatus GetRangeStatus(vsi_l_offset offset, vsi_l_offset length) override {
    return mReal->GetRangeStatus(offset, length);
  }
  bool HasPRead() const override { return mReal->HasPRead(); }
  size_t PRead(void* buffer, size_t size, vsi_l_offset offset) const override {
    return mReal->PRead(buffer, size, offset);
  }
  // Inside a TFileGdbReverseCloses the disk handle passes to closesPending, which then owns it,
  // and the caller gets the result of the flush. Otherwise it is closed and deleted here, after
  // the lock has been released.
  int Close() override {
    if (!mReal) return 0;
    VSIVirtualHandle* real = mReal;
    mReal = nullptr;
    {
      std::lock_guard<std::mutex> lock(CacheMutex());
      TCacheState& state = State();
      if (state.reverseCloseScopes > 0) {
        // What the close would write is written now; only the release of the file waits.
        state.closesPending.push_back(real);
        return real->Flush();
      }
    }
    const int result = real->Close();
    delete real;
    return result;
  }

 private:
  VSIVirtualHandle* mReal;
};

//! Opens \a path on the disk as GDAL would, in a TDiskHandle.
VSIVirtualHandle* OpenOnDisk(const std::string& path, const char* access, bool setError, CSLConstList options) {
  VSIVirtualHandle* real = DiskHandler()->Open(path.c_str(), access, setError, options);
  return real ? new TDiskHandle(real) : nullptr;
}

//! The files under kPrefix are the files of the disk path after it; the system tables of a held
//! folder are read from memory.
class TCatalogueHandler final : public VSIFilesystemHandler {
 public:
  // Chooses between memory and disk. Append mode, files other than system tables and folders
  // without a hold go to the disk; a table already in memory is shared, and one not yet there is
  // loaded on its first open.
  VSIVirtualHandle* Open(const char* name, const char* access, bool setError, CSLConstList options) override {
    const std::string path = RealPath(name);
    const bool update = std::strchr(access, '+') != nullptr;
    const bool create = std::strchr(access, 'w') != nullptr;
    if (std::strchr(access, 'a') || !IsSystemTable(path)) return OpenOnDisk(path, access, setError, options);
    std::shared_ptr<TCachedFile> file;
    {
      std::lock_guard<std::mutex> lock(CacheMutex());
      TCacheState& state = State();
      if (!state.holdsOfFolder.count(FolderOf(path))) return OpenOnDisk(path, access, setError, options);
      auto found = state.fileOfPath.find(path);
      if (found != state.fileOfPath.end()) file = found->second;
    }
    VSIVirtualHandle* real = nullptr;
    // Only a handle that writes needs the file on disk; a reader works from the copy and keeps no
    // file open.
    if (create || update) {
      real = DiskHandler()->Open(path.c_str(), access, setError, options);
      if (!real) return nullptr;
    }
    // Mode w empties the file, so the table starts with a new empty copy. Handles opened earlier
    // keep the old one.
    if (create) {
      file = std::make_shared<TCachedFile>();
    } else if (!file) {
      file = Load(path, setError);
      if (!file) {
        delete real;
        // Too large to keep, or not there: as GDAL would open it.
        return OpenOnDisk(path, access, setError, options);
      }
    }
    {
      std::lock_guard<std::mutex> lock(CacheMutex());
      TCacheState& state = State();
      // The lock was released during the disk work, so the hold may have ended meanwhile. An entry
      // stored after that would stay in memory with no hold left to drop it.
      if (state.holdsOfFolder.count(FolderOf(path))) state.fileOfPath[path] = file;
    }
    return new TCachedHandle(file, real);
  }

  int Stat(const char* name, VSIStatBufL* stat, int flags) override {
    return DiskHandler()->Stat(RealPath(name).c_str(), stat, flags);
  }
  int Unlink(const char* name) override {
    const std::string path = RealPath(name);
    // Dropping the copy makes a later open of the same name load the new file instead of the old
    // bytes.
    Forget(path);
    return DiskHandler()->Unlink(path.c_str());
  }
  int Rename(const char* from, const char* to) override {
    // Both names change their content: the source disappears and the target becomes another file.
    Forget(RealPath(from));
    Forget(RealPath(to));
    return DiskHandler()->Rename(RealPath(from).c_str(), RealPath(to).c_str());
  }
  int Mkdir(const char* name, long mode) override { return DiskHandler()->Mkdir(RealPath(name).c_str(), mode); }
  int Rmdir(const char* name) override { return DiskHandler()->Rmdir(RealPath(name).c_str()); }
  //! None for a geodatabase folder: GDAL then looks each table up by its name instead of searching the
  //! listing for it, which for every class of a large geodatabase took seconds.
  char** ReadDirEx(const char* name, int maxFiles) override {
    const std::string path = RealPath(name);
    if (IsGeodatabaseFolder(path)) return nullptr;
    return DiskHandler()->ReadDirEx(path.c_str(), maxFiles);
  }
  int IsCaseSensitive(const char* name) override { return DiskHandler()->IsCaseSensitive(RealPath(name).c_str()); }
  GIntBig GetDiskFreeSpace(const char* name) override {
    return DiskHandler()->GetDiskFreeSpace(RealPath(name).c_str());
  }

 private:
  // Names without the prefix pass unchanged; with it, the slash after the prefix remains as the
  // start of the disk path.
  static std::string RealPath(const char* name) {
    const size_t prefix = std::strlen(kPrefix);
    return std::strncmp(name, kPrefix, prefix) == 0 ? std::string(name + prefix) : std::string(name);
  }
  static void Forget(const std::string& path) {
    std::lock_guard<std::mutex> lock(CacheMutex());
    State().fileOfPath.erase(path);
  }
  //! The bytes of the file \a path; null when it cannot be read or is too large to keep.
  static std::shared_ptr<TCachedFile> Load(const std::string& path, bool setError) {
    VSIVirtualHandle* real = DiskHandler()->Open(path.c_str(), "rb", setError, nullptr);
    if (!real) return nullptr;
    auto file = std::make_shared<TCachedFile>();
    bool ok = real->Seek(0, SEEK_END) == 0;
    const vsi_l_offset size = ok ? real->Tell() : 0;
    // The limit itself is still accepted: 256 << 20 is 268,435,456 bytes.
    ok = ok && static_cast<long long>(size) <= kLargestCachedFile && real->Seek(0, SEEK_SET) == 0;
    if (ok) {
      file->bytes.resize(size);
      // An empty file gives an empty copy without a read. A short read counts as failure, so a
      // partial table is never kept.
      ok = size == 0 || real->Read(&file->bytes[0], 1, size) == size;
    }
    real->Close();
    delete real;
    return ok ? file : nullptr;
  }
};

// Called from each entry point that needs the handler; call_once registers it a single time even
// when threads arrive together. The file manager keeps the pointer, so it is not deleted here.
void InstallHandler() {
  static std::once_flag installed;
  std::call_once(installed,
                 [] { VSIFileManager::InstallHandler(std::string(kPrefix) + "/", new TCatalogueHandler()); });
}

// Holds and prefixed paths both go through this conversion, so their folder texts match; GDAL
// takes file names as UTF-8.
std::string AbsolutePath(const QString& path) {
  return QFileInfo(path).absoluteFilePath().toUtf8().toStdString();
}

}  // namespace

std::string CachedFileGdbPath(const QString& path) {
  InstallHandler();
  return kPrefix + AbsolutePath(path);
}

QString WithoutCachePrefix(const QString& gdalPath) {
  QString text = gdalPath;
  // Removes every occurrence, so a whole message with the path in its middle can be passed as
  // well.
  return text.remove(QLatin1String(kPrefix));
}

TFileGdbCatalogueHold::TFileGdbCatalogueHold(const QString& path) : mFolder(AbsolutePath(path)) {
  InstallHandler();
  std::lock_guard<std::mutex> lock(CacheMutex());
  // Only the count changes here; the tables are loaded when they are first opened.
  ++State().holdsOfFolder[mFolder];
}

TFileGdbCatalogueHold::~TFileGdbCatalogueHold() {
  std::lock_guard<std::mutex> lock(CacheMutex());
  TCacheState& state = State();
  // With two holds on a folder the first to go leaves a count of 1 and the copies stay; the second
  // removes them.
  if (--state.holdsOfFolder[mFolder] > 0) return;
  state.holdsOfFolder.erase(mFolder);
  for (auto it = state.fileOfPath.begin(); it != state.fileOfPath.end();)
    it = FolderOf(it->first) == mFolder ? state.fileOfPath.erase(it) : std::next(it);
}

TFileGdbReverseCloses::TFileGdbReverseCloses() {
  InstallHandler();
  std::lock_guard<std::mutex> lock(CacheMutex());
  ++State().reverseCloseScopes;
}

TFileGdbReverseCloses::~TFileGdbReverseCloses() {
  std::vector<VSIVirtualHandle*> pending;
  {
    std::lock_guard<std::mutex> lock(CacheMutex());
    TCacheState& state = State();
    // Only the end of the outermost scope releases the files.
    if (--state.reverseCloseScopes > 0) return;
    // The list is taken over under the lock and closed outside it, so other threads are not kept
    // waiting by thousands of releases.
    pending.swap(state.closesPending);
  }
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    (*it)->Close();
    delete *it;
  }
}

long long FileGdbCatalogueCacheBytes() {
  std::lock_guard<std::mutex> lock(CacheMutex());
  long long bytes = 0;
  // Counts the tables in the map only; bytes that just an open handle still keeps, after an unlink
  // for example, are not included.
  for (const auto& [path, file] : State().fileOfPath) bytes += static_cast<long long>(file->bytes.size());
  return bytes;
}

}  // namespace tessaro
