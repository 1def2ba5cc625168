// What the tests of frame outputs in PostgreSQL read back: the rows of each dataset.
#pragma once

#include <QString>
#include <map>

namespace tessaro::test {

//! Rows per dataset and table kind ("yB lines" → n) of the series tables of \a source (a GeoPackage
//! or "PG:…" as GDAL opens it), read with GDAL.
std::map<QString, long long> RowsPerDataset(const QString& source);

}  // namespace tessaro::test
