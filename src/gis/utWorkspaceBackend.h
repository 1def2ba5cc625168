// The back ends of the output geodatabase, one per format, behind the workspace of utGeodatabase.h:
// the in-memory names of an open output and the operations every format implements. Private to
// the gis layer.
#pragma once

#include <gdal_priv.h>
#include <qgsgeometry.h>

#include <QHash>
#include <QString>
#include <map>
#include <memory>
#include <vector>

#include "gis/utGeodatabase.h"
#include "gis/utSeriesLayout.h"

namespace tessaro {

//! Names are unique in any letter case.
inline QString WorkspaceKey(const QString& name) {
  return name.toUpper();
}

//! "：" + the last error of GDAL or QGIS, or nothing.
QString RuntimeReasonText();

//! Esri-style alignment values of the conventional annotation fields from the codes of the frames.
inline int VerticalAlignmentValue(TVerticalAlignment anchor) {
  return anchor == TVerticalAlignment::Top ? 0 : anchor == TVerticalAlignment::Middle ? 1 : 3;
}
inline int HorizontalAlignmentValue(THorizontalAlignment anchor) {
  return anchor == THorizontalAlignment::Left ? 0 : anchor == THorizontalAlignment::Centre ? 1 : 2;
}

inline QgsGeometry AsMulti(const QgsGeometry& geometry) {
  QgsGeometry multi = geometry;
  if (!multi.isNull() && !multi.isMultipart()) multi.convertToMultiType();
  return multi;
}

struct GdalDatasetCloser {
  void operator()(GDALDataset* ds) const {
    if (ds) GDALClose(ds);
  }
};
using GdalDatasetPtr = std::unique_ptr<GDALDataset, GdalDatasetCloser>;

struct TDatasetRecord {
  QString name;
  SpatialReference sr;
  long long id = 0;  //!< GeoPackage: key of the dataset in the registry
};

struct TClassRecord {
  QString name;
  QString datasetKey;  //!< upper-case dataset name
  bool isAnnotation = false;
  TFrameGeometryType geometryType = TFrameGeometryType::Polyline;
  double referenceScale = 0;
};

//! The record of a class of the series layout, without its reference scale.
inline TClassRecord SeriesClassRecord(const TSeriesClass& cls) {
  TClassRecord record;
  record.name = cls.className;
  record.datasetKey = WorkspaceKey(cls.dataset);
  record.isAnnotation = cls.role == TSeriesRole::Texts;
  record.geometryType = cls.role == TSeriesRole::Polygons ? TFrameGeometryType::Polygon : TFrameGeometryType::Polyline;
  return record;
}

//! What every format keeps of an open output: the names of its datasets and classes.
class TWorkspaceImpl {
 public:
  virtual ~TWorkspaceImpl() = default;

  QString path;
  TGeodatabaseKind kind = TGeodatabaseKind::FileGeodatabase;
  TOutputLayout layout = TOutputLayout::Datasets;
  std::map<QString, TDatasetRecord> datasets;  //!< by upper-case name
  std::map<QString, TClassRecord> classes;     //!< classes inside datasets, by upper-case name
  QHash<int, QString> classKeyOfId;            //!< internal id -> upper-case class name
  int nextClassId = 0;

  bool NameTaken(const QString& name) const {
    const QString key = WorkspaceKey(name);
    return datasets.count(key) || classes.count(key);
  }

  virtual bool CreateDataset(TDatasetRecord& record) = 0;
  //! Creates the class on disk; the record is complete. False with GDAL's error set on failure.
  virtual bool CreateClass(int id, const TClassRecord& record) = 0;
  virtual bool WriteLines(int id, const std::vector<std::pair<QgsGeometry, int>>& lines) = 0;
  virtual bool WritePolygon(int id, const QgsGeometry& polygon, int code) = 0;
  virtual bool WriteTexts(int id, const TClassRecord& record, const std::vector<TAnnoText>& texts) = 0;
  //! The data source of the table \a table for a QGIS layer.
  virtual QString LayerUri(const QString& table) const { return path + QStringLiteral("|layername=") + table; }
  //! The source of a QGIS layer on the series table \a table, as a project keeps it.
  virtual TProjectLayerSource ProjectLayerSource(const QString& table) const {
    return {QStringLiteral("ogr"), LayerUri(table)};
  }
  //! A short name of the output for titles: the file's base name, or a database's schema.
  virtual QString Title() const;
  //! What a reader opens: the path, or a database's connection with its password.
  virtual QString OpenSource() const { return path; }
  //! The table that holds the rows of the class: the class itself, or a series table.
  virtual QString TableOfClass(const TClassRecord& record) { return record.name; }
  //! The filter expression that selects the class's rows in its table; empty for all of them.
  virtual QString RowFilterOfClass(const TClassRecord&) { return QString(); }
  //! The series tables of the output, one triple per coordinate system; none in the other layout.
  virtual std::vector<TSeriesTables> SeriesTables() { return {}; }
  virtual double ReferenceScaleOf(TClassRecord& record) { return record.referenceScale; }
  //! Completes the dataset being written; false when it could not be kept.
  virtual bool EndDataset() { return true; }
  //! Drops what was written of the dataset being written, where the format can.
  virtual void DiscardDataset() {}
  //! Writes everything pending to disk; false when a flush or a commit failed.
  virtual bool Sync() = 0;

  int RegisterClass(const TClassRecord& record) {
    const int id = nextClassId++;
    classes[WorkspaceKey(record.name)] = record;
    classKeyOfId.insert(id, WorkspaceKey(record.name));
    return id;
  }
};

//! The file geodatabase at \a path (".gdb"), created empty in \a layout or opened with its names and
//! the layout it records. TessaroError with the path and the library's reason.
std::unique_ptr<TWorkspaceImpl> MakeFileGdbWorkspace(const QString& path, bool create, TOutputLayout layout);
//! The open GDAL dataset of a file geodatabase back end.
GDALDataset* FileGdbDatasetOf(TWorkspaceImpl& impl);

//! The GeoPackage at \a path, created empty in \a layout (with the style table) or opened with its
//! names and the layout it records. TessaroError with the path and the library's reason.
std::unique_ptr<TWorkspaceImpl> MakeGeoPackageWorkspace(const QString& path, bool create, TOutputLayout layout);

//! The series output in the PostgreSQL database of \a connection: its registry created when \a create
//! (a per-dataset \a layout is refused), or read. TessaroError "无法连接数据库…：" + the server's reason,
//! the password masked.
std::unique_ptr<TWorkspaceImpl> MakePostgisWorkspace(const QString& connection, bool create, TOutputLayout layout);

}  // namespace tessaro
