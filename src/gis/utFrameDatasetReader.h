// Reads the classes of frame datasets from an output geodatabase opened once: every class is copied
// into a memory layer, so a run over many datasets neither reopens the file nor keeps it busy.
#pragma once

#include <QString>
#include <memory>

#include "gis/utGeodatabase.h"

class QgsVectorLayer;

namespace tessaro {

class TFrameDatasetReader {
 public:
  //! Opens the geodatabase \a path (".gdb" folder or ".gpkg" file) read-only. TessaroError with the
  //! path and the library's reason when it cannot be opened.
  explicit TFrameDatasetReader(const QString& path);
  //! Reads the open geodatabase \a ws, written to disk first; a file geodatabase through a read-only
  //! handle of the reader's own, so that the classes read need not stay open.
  explicit TFrameDatasetReader(const Workspace& ws);
  ~TFrameDatasetReader();
  TFrameDatasetReader(const TFrameDatasetReader&) = delete;
  TFrameDatasetReader& operator=(const TFrameDatasetReader&) = delete;

  const QString& Path() const { return mPath; }

  //! The features of the class \a name (any letter case) in a memory layer named by the class, in the
  //! class's coordinate system and with its fields; nullptr when there is no such class. TessaroError
  //! when a feature cannot be read. A \a reusable memory layer that nothing else draws any more, of
  //! the class's fields, geometry type and system, keeps its style and takes the class's name and
  //! features in place of its own: it is returned instead of a new layer.
  std::shared_ptr<QgsVectorLayer> ReadClass(const QString& name, std::shared_ptr<QgsVectorLayer> reusable = nullptr);

  //! One kind of file.
  class TSource;

 private:
  QString mPath;
  Workspace mWorkspace;  //!< kept open while its handle is read
  std::unique_ptr<TSource> mSource;
};

}  // namespace tessaro
