// PostgreSQL outputs named by a connection: the forms taken ("PG:dbname=… host=… port=… schema=…" as
// GDAL and QGIS write it, or a "postgresql://" URI), the text GDAL opens, and the password masked in
// everything shown.
#pragma once

#include <qgswkbtypes.h>

#include <QString>

namespace tessaro {

//! Whether \a text names a PostgreSQL database ("PG:…" or "postgresql://…", letter case ignored).
bool IsPostgresConnection(const QString& text);
//! \a text with the value of every password (password=…, a URI's user:password@) replaced by "***".
QString MaskPassword(const QString& text);
//! The connection as GDAL's PostgreSQL driver opens it: "PG:" + the libpq keywords, a "schema=" of the
//! batch tool given as the driver's "schemas=".
QString GdalPostgisConnection(const QString& text);
//! The schema of the series tables: the first of the connection's "schema="/"schemas=", else "public".
QString PostgisSchemaOf(const QString& connection);
//! Whether \a connection gives a password itself (password=…, or user:password@ of a URI).
bool ConnectionHasPassword(const QString& connection);
//! The data source of QGIS's "postgres" provider for \a table (geometry column "Shape", key OBJECTID,
//! \a type and \a srid as stored) in the schema of \a connection: its host, port, database, user,
//! service and sslmode, and its password only \a withPassword. Empty when libpq cannot read the
//! connection.
QString QgisPostgresSource(const QString& connection, const QString& table, QgsWkbTypes::Type type, int srid,
                           bool withPassword);
//! \a source (a "postgres" data source) without its password; other text as it is.
QString PostgresSourceWithoutPassword(const QString& source);
//! Whether the database of \a connection holds the registry of a frame output (it can be opened and
//! tessaro_datasets is there).
bool PostgisOutputExists(const QString& connection);

}  // namespace tessaro
