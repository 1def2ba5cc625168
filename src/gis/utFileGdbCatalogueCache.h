// The catalogue of a file geodatabase read from memory while this process writes it.
//
// GDAL 3.6's OpenFileGDB writer opens its catalogue table GDB_Items again for every class and field it
// creates, and reads it row by row to find the feature dataset a class goes into: a run of 1,000
// sheets of three classes reads 23 GB from a 15 MB table, in two system calls a row. Opened through
// CachedFileGdbPath while a TFileGdbCatalogueHold holds the folder, the system tables
// (a00000001…a00000008) are read from a copy in memory; every write goes on to the file at once, so
// the folder on disk is what GDAL wrote at every moment. Other files are read and written on disk.
// GDAL finds no listing of a geodatabase folder opened so, and looks each table up by its name:
// it searched the listing once for each class.
#pragma once

#include <QString>
#include <string>

namespace tessaro {

//! The path through which GDAL opens the file geodatabase folder \a path to read its catalogue from
//! memory while the folder is held (as the folder itself otherwise).
std::string CachedFileGdbPath(const QString& path);

//! \a gdalPath with CachedFileGdbPath's prefix taken off, for messages that name a file.
QString WithoutCachePrefix(const QString& gdalPath);

//! Keeps the system tables of the file geodatabase folder \a path in memory while it lives, for the
//! opens through CachedFileGdbPath. Only this process may write the folder meanwhile (the output lock).
class TFileGdbCatalogueHold {
 public:
  explicit TFileGdbCatalogueHold(const QString& path);
  //! The copies in memory are dropped when the last hold of the folder goes.
  ~TFileGdbCatalogueHold();
  TFileGdbCatalogueHold(const TFileGdbCatalogueHold&) = delete;
  TFileGdbCatalogueHold& operator=(const TFileGdbCatalogueHold&) = delete;

 private:
  std::string mFolder;
};

//! While alive, the files GDAL closes through CachedFileGdbPath are flushed at once and released when
//! it ends, the last opened first: GDAL closes a geodatabase's classes in the order of its catalogue,
//! and the C library looks for each file it releases from the one opened last, through all files
//! open (seconds for thousands of classes).
class TFileGdbReverseCloses {
 public:
  TFileGdbReverseCloses();
  ~TFileGdbReverseCloses();
  TFileGdbReverseCloses(const TFileGdbReverseCloses&) = delete;
  TFileGdbReverseCloses& operator=(const TFileGdbReverseCloses&) = delete;
};

//! The bytes of the system tables held in memory now, over all folders.
long long FileGdbCatalogueCacheBytes();

}  // namespace tessaro
