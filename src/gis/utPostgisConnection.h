// PostgreSQL outputs named by a connection: the forms taken ("PG:dbname=… host=… port=… schema=…" as
// GDAL and QGIS write it, or a "postgresql://" URI), the text GDAL opens, and the password masked in
// everything shown.
#pragma once

#include <QString>

namespace tessaro {

//! Whether \a text names a PostgreSQL database ("PG:…" or "postgresql://…", letter case ignored).
bool IsPostgresConnection(const QString& text);
//! \a text with the value of every password (password=…, a URI's user:password@) replaced by "***".
QString MaskPassword(const QString& text);
//! The connection as GDAL's PostgreSQL driver opens it: "PG:" + the libpq keywords, a "schema=" of the
//! batch tool given as the driver's "schemas=".
QString GdalPostgisConnection(const QString& text);
//! Whether the database of \a connection holds the registry of a frame output (it can be opened and
//! tessaro_datasets is there).
bool PostgisOutputExists(const QString& connection);

}  // namespace tessaro
