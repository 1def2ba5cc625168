// Reads the classes of frame datasets from an output geodatabase opened once: every class is copied
// into a memory layer, so a run over many datasets neither reopens the file nor keeps it busy.
#pragma once

#include <qgscoordinatereferencesystem.h>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>

class GDALDataset;
class OGRLayer;
class QgsVectorLayer;

namespace tessaro {

class TFrameDatasetReader {
 public:
  //! Opens the geodatabase \a path (".gdb" folder or ".gpkg" file) read-only. TessaroError with the
  //! path and the library's reason when it cannot be opened.
  explicit TFrameDatasetReader(const QString& path);
  ~TFrameDatasetReader();
  TFrameDatasetReader(const TFrameDatasetReader&) = delete;
  TFrameDatasetReader& operator=(const TFrameDatasetReader&) = delete;

  const QString& Path() const { return mPath; }

  //! The features of the class \a name (any letter case) in a memory layer named by the class, in the
  //! class's coordinate system and with its fields; nullptr when there is no such class. TessaroError
  //! when a feature cannot be read.
  std::shared_ptr<QgsVectorLayer> ReadClass(const QString& name);

 private:
  QString mPath;
  struct GdalCloser {
    void operator()(GDALDataset* ds) const;
  };
  std::unique_ptr<GDALDataset, GdalCloser> mDataset;
  QHash<QString, OGRLayer*> mLayerOfKey;  //!< by upper-case class name
  QHash<QByteArray, QgsCoordinateReferenceSystem> mCrsOfWkt;
};

}  // namespace tessaro
