// The series layout of a GeoPackage output: every dataset of the output in three feature tables per
// coordinate system instead of three tables of its own, so that writing a sheet costs the same in
// the first and in the last thousand (SQLite's CREATE TABLE grows with the tables of the file).
//
// - The tables are "lines_<srs>", "polygons_<srs>" and "texts_<srs>", <srs> the GeoPackage srs id
//   of their system (the EPSG code where there is one). A table has one system: a run whose sheets
//   lie in several Gauss-Krüger zones gets one triple per zone; most runs have one.
// - Every row carries the name of its dataset ("y" + base) in DatasetName, indexed. The columns are
//   those of the per-dataset classes otherwise; the texts keep their reference scale per row, so one
//   annotation style sizes the texts of every scale.
// - The registry (tessaro_datasets, tessaro_classes) lists the datasets and their classes as in the
//   per-dataset layout; tessaro_output records the layout ('layout' = 'series'). A file without
//   either (a copy made by GDAL) is recognised by its tables: names of this form with DatasetName.
// - The classes "L_B", "p_B" and "a_B" of a dataset "yB" are the rows of yB in the three tables.
// A file geodatabase keeps the same layout in feature classes and registry tables (utFileGdbSeries.h).
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct sqlite3;

namespace tessaro {

//! How an output stores its datasets: three tables per dataset, or three per output (series).
enum class TOutputLayout { Datasets, Series };

//! "datasets" or "series", as the batch tool's --layout names them.
QString OutputLayoutName(TOutputLayout layout);
//! The layout named \a name ("datasets" or "series", any letter case); nullopt for another text.
std::optional<TOutputLayout> OutputLayoutOfName(const QString& name);
//! The layout in words for messages: "分数据集布局(datasets)" or "连续图层布局(series)".
QString OutputLayoutText(TOutputLayout layout);

enum class TSeriesRole { Lines, Polygons, Texts };

//! The column that names the dataset of a row.
inline const QString kSeriesDatasetColumn = QStringLiteral("DatasetName");

//! "lines_<srsId>", "polygons_<srsId>" or "texts_<srsId>".
QString SeriesTableName(TSeriesRole role, int srsId);
//! The role and srs id of a table named by SeriesTableName (any letter case); nullopt for another name.
std::optional<std::pair<TSeriesRole, int>> SeriesTableOfName(const QString& table);
//! The role of the class "L_…", "p_…" or "a_…" (any letter case); nullopt for another name.
std::optional<TSeriesRole> SeriesRoleOfClassName(const QString& className);
//! The QGIS filter expression that selects the rows of the dataset \a datasetName in a series table.
QString SeriesDatasetFilter(const QString& datasetName);

//! The description of the default style of a series table of \a role in QGIS's layer_styles.
QString SeriesStyleDescription(TSeriesRole role);

//! The columns of a frame class after its key and its geometry, as declared in SQL (", ID MEDIUMINT" …).
QString FrameClassColumnsSql(TSeriesRole role);
//! The SQL geometry type of the classes of \a role: MULTILINESTRING, MULTIPOLYGON or POINT.
QString SeriesGeometryTypeName(TSeriesRole role);
//! The statement that creates the per-dataset class \a table of \a role (its key, "Shape" and columns).
QString FrameClassTableSql(TSeriesRole role, const QString& table);

//! The statements that create the series table \a table of \a role (geometry column "Shape") with the
//! index on DatasetName; registration in gpkg_contents is the caller's.
QStringList SeriesTableSql(TSeriesRole role, const QString& table);

//! The table that records the layout, and the statement that records \a layout in it.
extern const char* const kOutputLayoutSchema;
QString OutputLayoutRecordSql(TOutputLayout layout);

//! The layout of the GeoPackage \a db: as tessaro_output records it, else Series when one of the
//! \a featureTables (names in gpkg_contents) is a series table with DatasetName, else Datasets.
TOutputLayout ReadOutputLayout(sqlite3* db, const QStringList& featureTables);
//! Whether \a table of \a db has the column DatasetName.
bool HasDatasetColumn(sqlite3* db, const QString& table);
//! The dataset names found in the series table \a table, in no particular order.
QStringList DatasetNamesInTable(sqlite3* db, const QString& table);

//! One class of a series output: the rows of \a dataset in the table of \a role and \a srsId.
struct TSeriesClass {
  QString className;
  QString dataset;
  TSeriesRole role = TSeriesRole::Lines;
  int srsId = 0;
};

//! The classes of the series output \a db: from the registry when it has one, else three per
//! dataset name found in the lines tables among \a featureTables. False when the registry is there
//! but cannot be read.
bool ReadSeriesClasses(sqlite3* db, const QStringList& featureTables, std::vector<TSeriesClass>& classes);

}  // namespace tessaro
