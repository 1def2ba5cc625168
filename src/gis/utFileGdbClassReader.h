// The classes of a file geodatabase read one after another within the limit of open files. GDAL's
// OpenFileGDB driver keeps the two files of every class it has read open until the dataset closes,
// so the dataset is closed and opened again after as many classes as the files the process may
// still open allow. An opening reads the whole catalogue, so it is done as seldom as the limit
// permits; it goes through CachedFileGdbPath (utFileGdbCatalogueCache.h), where GDAL looks each class
// up by its name rather than in the folder's listing, and the files are released last to first.
#pragma once

#include <gdal_priv.h>

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

namespace tessaro {

//! The first positive value of the field ReferenceScale of \a layer, 0 when it has none: the reference
//! scale of an annotation class whose metadata lacks it (a copy made by GDAL). Reads from the start.
double ReferenceScaleOfRows(OGRLayer& layer);

//! The base names of the frame classes at the root of a file geodatabase (a flat copy made by GDAL):
//! the bases of which L_, p_ and a_ (any letter case) are all among \a rootClassNames, as L_ is stored.
QStringList RootFrameBases(const QStringList& rootClassNames);

class TFileGdbClassReader {
 public:
  //! Opens the file geodatabase \a path read-only with the driver's open \a options ("NAME=VALUE").
  //! IsOpen() tells whether it could be; GDAL's error says why not.
  explicit TFileGdbClassReader(const QString& path, const QStringList& options = {});
  ~TFileGdbClassReader();
  TFileGdbClassReader(const TFileGdbClassReader&) = delete;
  TFileGdbClassReader& operator=(const TFileGdbClassReader&) = delete;

  bool IsOpen() const { return mDataset != nullptr; }
  //! The layers of the dataset, in its order.
  const QStringList& Names() const { return mNames; }
  //! The stored name of the layer \a name (any letter case), empty when there is none.
  QString StoredName(const QString& name) const;
  //! The layer \a name (any letter case), nullptr when there is none. A layer handed out before may
  //! be closed by this call: read one layer at a time. A layer handed out again since the last
  //! opening (a series class read for one dataset after another) opens no files and counts once. TessaroError naming
  //! the path when the dataset cannot be opened again.
  OGRLayer* Layer(const QString& name);
  OGRLayer* Layer(int index);
  //! The open dataset, for what reads its catalogue (its groups, a layer's metadata); opened again
  //! when a layer handed out closed it. TessaroError as Layer.
  GDALDataset* Dataset();
  //! Different layers handed out between two openings of the dataset.
  int LayersPerOpen() const { return mLayersPerOpen; }

 private:
  struct TCloser {
    void operator()(GDALDataset* ds) const { GDALClose(ds); }
  };
  bool Open();

  QString mPath;
  QStringList mOptions;
  std::unique_ptr<GDALDataset, TCloser> mDataset;
  QStringList mNames;
  QHash<QString, int> mIndexOfKey;  //!< by upper-case name
  int mLayersPerOpen = 0;
  QSet<int> mHandedOut;  //!< layers handed out since the dataset was opened
};

}  // namespace tessaro
