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
  //! Opens only the frame dataset \a datasetName (any letter case) of the geodatabase \a path: a
  //! GeoPackage's registry is asked for that dataset's classes, or, in a file without the registry, its
  //! L_/p_/a_ tables are looked up by name; nothing else of the file is read. A file geodatabase is
  //! opened whole. TessaroError when the file cannot be opened or has no such dataset.
  static std::unique_ptr<TFrameDatasetReader> OpenDataset(const QString& path, const QString& datasetName);
  ~TFrameDatasetReader();
  TFrameDatasetReader(const TFrameDatasetReader&) = delete;
  TFrameDatasetReader& operator=(const TFrameDatasetReader&) = delete;

  const QString& Path() const { return mPath; }
  //! The dataset's name as stored, of a reader made by OpenDataset; empty otherwise.
  const QString& DatasetName() const { return mDatasetName; }
  //! The reference scale of the annotation class \a name of a reader made by OpenDataset, as
  //! AnnotationReferenceScale reads it from a workspace; 0 when there is none.
  double ReferenceScale(const QString& name);

  //! The features of the class \a name (any letter case) in a memory layer named by the class, in the
  //! class's coordinate system and with its fields; nullptr when there is no such class. TessaroError
  //! when a feature cannot be read. A \a reusable memory layer that nothing else draws any more, of
  //! the class's fields, geometry type and system, keeps its style and takes the class's name and
  //! features in place of its own: it is returned instead of a new layer.
  std::shared_ptr<QgsVectorLayer> ReadClass(const QString& name, std::shared_ptr<QgsVectorLayer> reusable = nullptr);

  //! One kind of file.
  class TSource;

 private:
  TFrameDatasetReader() = default;

  QString mPath;
  QString mDatasetName;
  Workspace mWorkspace;  //!< kept open while its handle is read
  std::unique_ptr<TSource> mSource;
};

}  // namespace tessaro
