// The output geodatabase: creates and opens file geodatabases (.gdb) and GeoPackages (.gpkg), the
// per-sheet feature dataset with its line, polygon and annotation classes, the uniqueness test of
// their names, and the writers of lines, polygons and texts.
#pragma once

#include <qgsgeometry.h>

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "common/utError.h"
#include "common/utFontSpec.h"
#include "gis/utFrameCodes.h"
#include "gis/utSeriesLayout.h"
#include "gis/utSpatialReference.h"

class GDALDataset;
class QgsVectorLayer;

namespace tessaro {

enum class TGeodatabaseKind { FileGeodatabase, GeoPackage, PostGIS };

//! Whether \a path names a file geodatabase: it ends in ".gdb", letter case ignored.
bool IsFileGeodatabasePath(const QString& path);

//! TessaroError unless \a path names a kind of geodatabase the program writes (".gdb" or ".gpkg");
//! a ".mdb" path is told to use one of them.
void CheckGeodatabaseKind(const QString& path);

//! Replaces "." and "-" and every other character a geodatabase cannot hold in a name (blanks,
//! brackets, punctuation) by "_"; letters, digits, "_" and Chinese characters are kept.
QString SanitizeGeodatabaseName(const QString& name);

class TWorkspaceImpl;

//! An open output geodatabase. It keeps the names of its feature datasets and their classes in
//! memory, so the uniqueness test of a name does not rescan the file. Datasets and classes hold
//! their workspace: the file is closed when the last of them is released.
class TWorkspace {
 public:
  ~TWorkspace();
  TWorkspace(const TWorkspace&) = delete;
  TWorkspace& operator=(const TWorkspace&) = delete;

  const QString& Path() const;
  TGeodatabaseKind Kind() const;
  //! How the output stores its datasets: chosen when it is created, read from the file when opened.
  TOutputLayout Layout() const;
  //! Writes everything pending to disk, so other readers (QGIS layers, GDAL tools) see it; fails
  //! with "保存失败" and the path when a flush or a commit did not reach the disk.
  TItemStatus Sync();
  //! Ends the dataset being written when its sheet is done. A GeoPackage writes each dataset (its
  //! classes, rows, registry entry and styles) in one transaction, committed here; creating the
  //! next dataset, Sync and closing also commit it. False when the commit failed: the dataset is
  //! then not in the output.
  bool EndDataset();
  //! Drops the dataset being written after its sheet failed: a GeoPackage keeps nothing of it.
  //! A file geodatabase keeps what was written.
  void DiscardDataset();

  explicit TWorkspace(std::unique_ptr<TWorkspaceImpl> impl);
  TWorkspaceImpl& Impl() { return *mImpl; }

 private:
  std::unique_ptr<TWorkspaceImpl> mImpl;
};
using Workspace = std::shared_ptr<TWorkspace>;

//! A new geodatabase at \a path (".gdb" folder or ".gpkg" file) in \a layout, opened. The folder of
//! the path must exist; an existing path is refused. TessaroError with the path and the library's
//! reason.
Workspace CreateWorkspace(const QString& path, TOutputLayout layout = TOutputLayout::Datasets);
//! The existing geodatabase at \a path, opened for writing, every dataset kept. TessaroError when
//! it is missing or not a geodatabase of its kind.
Workspace OpenWorkspace(const QString& path);

//! One feature dataset of a workspace: a name and the spatial reference of its classes.
struct TFeatureDataset {
  Workspace workspace;
  QString name;  //!< as stored
  SpatialReference spatialReference;
};
using FeatureDataset = std::shared_ptr<TFeatureDataset>;

//! The new feature dataset \a name (sanitised) with \a sr (its domain stored as the classes'
//! origin and resolution), or nullptr when it cannot be created (the name is taken, no reference).
FeatureDataset CreateFeatureDataset(const Workspace& ws, const QString& name, const SpatialReference& sr);
//! True when a feature dataset, or a class inside a feature dataset, is named \a name in any letter
//! case; classes outside feature datasets do not count.
bool DatasetExists(const Workspace& ws, const QString& name);
//! Every feature dataset name of \a ws, in name order.
QStringList FrameDatasetNames(const Workspace& ws);
//! The spatial reference of the feature dataset \a datasetName (any letter case), nullptr if none.
SpatialReference DatasetSpatialReferenceOf(const Workspace& ws, const QString& datasetName);

//! The three tables of a series output in one coordinate system.
struct TSeriesTables {
  QString lines;
  QString polygons;
  QString texts;
  SpatialReference spatialReference;
};
//! Where a QGIS layer finds a table: the provider and its data source. A database's source holds the
//! connection's password, for opening the layer here; a project stores it without
//! (PostgresSourceWithoutPassword).
struct TProjectLayerSource {
  QString provider;
  QString uri;
};
//! The source of a layer on the series table \a table of \a ws ("ogr" for a file, "postgres" for a
//! database).
TProjectLayerSource SeriesTableSource(const Workspace& ws, const QString& table);
//! The name of \a ws for titles: a file's base name, a database's schema.
QString WorkspaceTitle(const Workspace& ws);
//! The series tables of \a ws by srs id; none for an output of the per-dataset layout.
std::vector<TSeriesTables> SeriesTablesOf(const Workspace& ws);
//! A vector layer on the series table \a table of \a ws, every dataset's rows, drawn with the
//! annotation style for a texts table; nullptr when there is no such table.
std::shared_ptr<QgsVectorLayer> OpenSeriesTable(const Workspace& ws, const QString& table);

enum class TFrameGeometryType { Polyline, Polygon };

enum class TFieldType { ObjectId, Geometry, LongInteger };

struct TGeometryDef {
  TFrameGeometryType geometryType = TFrameGeometryType::Polyline;
  int averageNumberOfPoints = 3;  //!< 3 polyline, 4 polygon (the geometry type codes)
  double gridSize = 1000;         //!< the one spatial index grid
  bool hasM = false;
  bool hasZ = false;
  SpatialReference spatialReference;  //!< nullptr: the dataset's
};

struct TFieldDef {
  QString name;
  TFieldType type = TFieldType::LongInteger;
  QString alias;
  bool nullable = true;
};

//! The field set of a line or polygon class.
struct TFrameFields {
  std::vector<TFieldDef> fields;
  TGeometryDef geometry;
};

//! Adds OBJECTID, Shape and ID to the empty \a fields, with the geometry definition of \a type.
void FillFrameFields(TFrameFields& fields, TFrameGeometryType type);
//! The geometry definition of "Shape" for \a type, with \a sr when one is given.
TGeometryDef MakeGeometryDef(const SpatialReference& sr, TFrameGeometryType type);

//! The object class identifier of the frame classes.
inline const QString FeatureClsid = QStringLiteral("esriCore.Feature");

//! A line, polygon or annotation class of a feature dataset.
struct TOutputClass {
  FeatureDataset dataset;
  QString name;  //!< as stored
  bool isAnnotation = false;
  TFrameGeometryType geometryType = TFrameGeometryType::Polyline;
  double referenceScale = 0;  //!< annotation classes: scale denominator
  int internalId = -1;        //!< the workspace's handle of the class
};
using OutputClass = std::shared_ptr<TOutputClass>;

//! The new line or polygon class \a name (sanitised) in \a dataset; TessaroError "不能创立表" + name.
OutputClass CreateFrameClass(const FeatureDataset& dataset, const QString& name, const TFrameFields& fields,
                             const QString& clsid = FeatureClsid);
//! The new annotation class \a name (sanitised) in \a dataset with \a referenceScale (the scale
//! denominator, reference units metres). \a sr, when given, must match the dataset's. TessaroError
//! "不能创立注记层:" + name.
OutputClass CreateAnnoClass(const Workspace& ws, const QString& name, const FeatureDataset& dataset,
                            const SpatialReference& sr, double referenceScale);
//! The reference scale of the annotation class \a annoClassName, 0 when there is no such class.
double AnnotationReferenceScale(const Workspace& ws, const QString& annoClassName);

//! The buffered insert cursor of one line class for one sheet: lines are kept in one transaction
//! and written by Flush (or the destructor, also when drawing fails). A refused write shows "保存失败".
class TInsertCursor {
 public:
  explicit TInsertCursor(OutputClass lineClass);
  ~TInsertCursor();
  TInsertCursor(const TInsertCursor&) = delete;
  TInsertCursor& operator=(const TInsertCursor&) = delete;

  //! Writes the buffered lines; fails with "保存失败" unless all were stored.
  TItemStatus Flush();
  const OutputClass& Class() const { return mClass; }
  int PendingCount() const { return static_cast<int>(mPending.size()); }

 private:
  friend TItemStatus InsertLine(const OutputClass&, TInsertCursor&, const QgsGeometry&, TLineCode);
  OutputClass mClass;
  std::vector<std::pair<QgsGeometry, int>> mPending;
};

//! Adds one line with ID = \a code through \a cursor. Fails with "保存失败" for a geometry the class
//! cannot hold.
TItemStatus InsertLine(const OutputClass& lineClass, TInsertCursor& cursor, const QgsGeometry& polyline,
                       TLineCode code);
//! Stores one polygon with ID = \a code. Fails with "保存失败" when the store fails.
TItemStatus InsertPolygon(const OutputClass& polygonClass, const QgsGeometry& polygon, TPolygonCode code);

//! The symbol of one annotation text.
struct TTextSymbol {
  TFontSpec font;
  double sizePoints = 0;
  TVerticalAlignment verticalCode = TVerticalAlignment::Bottom;
  THorizontalAlignment horizontalCode = THorizontalAlignment::Right;
  double angle = 0;  //!< degrees
  int value = 5;     //!< the caller's formatted-text value, kept for the record
};

//! The symbol of \a font with the alignment codes, angle 0 and size in points = the font's size.
TTextSymbol MakeTextSymbol(const TFontSpec& font, int value, TVerticalAlignment verticalCode,
                           THorizontalAlignment horizontalCode);

//! One text waiting in an annotation batch.
struct TAnnoText {
  QString text;
  TTextSymbol symbol;
  double x = 0, y = 0;
};

//! The texts of one sheet: begun on construction, written by End (or the destructor, also when
//! drawing fails). A refused write shows "保存失败".
class TAnnoBatch {
 public:
  explicit TAnnoBatch(OutputClass annoClass);
  ~TAnnoBatch();
  TAnnoBatch(const TAnnoBatch&) = delete;
  TAnnoBatch& operator=(const TAnnoBatch&) = delete;

  //! Writes the texts added since the beginning (or the last End); fails with "保存失败" unless all
  //! were stored.
  TItemStatus End();
  const OutputClass& Class() const { return mClass; }
  const std::vector<TAnnoText>& Pending() const { return mPending; }

 private:
  friend void InsertText(const QString&, const TFontSpec&, double, double, TAnnoBatch&, TVerticalAlignment,
                         THorizontalAlignment);
  OutputClass mClass;
  std::vector<TAnnoText> mPending;
};

//! Adds \a text (unchanged, untrimmed) at (\a x, \a y) in the class's coordinates with the symbol of
//! \a font and the alignment codes; a text that is blank after trimming is not written.
void InsertText(const QString& text, const TFontSpec& font, double x, double y, TAnnoBatch& annoBatch,
                TVerticalAlignment verticalCode, THorizontalAlignment horizontalCode);

//! The open GDAL dataset of the file geodatabase \a ws, owned by it; nullptr for a GeoPackage.
GDALDataset* FileGeodatabaseDataset(const Workspace& ws);

//! The class \a name (any letter case) of \a ws as QGIS's "ogr" provider reaches it: the name it is
//! stored under, its data source and the filter of its rows in a series table, empty when there is no
//! such class. What is pending is
//! written first, so a layer on the source sees it.
struct TClassSource {
  QString name;
  QString uri;
  QString filter;  //!< series layout: the subset of the table that is the class's dataset
};
TClassSource FrameClassSource(const Workspace& ws, const QString& name);
//! A vector layer on the class \a name (any letter case) of \a ws, named by the class, or nullptr
//! when there is no such class. In a series output it is the series table restricted to the rows of
//! the class's dataset.
std::shared_ptr<QgsVectorLayer> OpenFrameClass(const Workspace& ws, const QString& name);
//! The layer of OpenFrameClass, drawn with the annotation style for an annotation class, and
//! restricted by \a definition (a filter expression built by the program) when one is given.
std::shared_ptr<QgsVectorLayer> OpenClassLayer(const Workspace& ws, const QString& name,
                                               const QString& definition = QString());

}  // namespace tessaro
