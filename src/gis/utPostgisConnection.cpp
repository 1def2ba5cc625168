/*
 * Takes apart, rewrites and masks PostgreSQL connection texts given as "PG:" keywords or as a URI.
 * ConnectionParts is the shared step: it takes the schema out, lets libpq parse the rest and hands
 * back both. GdalPostgisConnection needs it only for text without the "PG:" prefix, while
 * MaskPassword and PostgresSourceWithoutPassword do without it. No database is opened here and no
 * state is kept between calls.
 */
#include "gis/utPostgisConnection.h"

#include <libpq-fe.h>
#include <qgsdatasourceuri.h>

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <map>

namespace tessaro {

namespace {

//! A connection as libpq reads it, without the batch tool's schema, which libpq does not know.
struct TConnectionParts {
  // False when libpq rejects the text; schema may be set even then.
  bool readable = false;
  std::map<QString, QString> values;  //!< libpq keyword -> value, the ones given
  QString schema;                     //!< first of schema=/schemas=; empty when none
};

TConnectionParts ConnectionParts(const QString& connection) {
  TConnectionParts parts;
  QString text = connection.trimmed();
  if (text.startsWith(QLatin1String("PG:"), Qt::CaseInsensitive)) text = text.mid(3).trimmed();
  if (text.startsWith(QLatin1String("postgres"), Qt::CaseInsensitive) && text.contains(QLatin1String("://"))) {
    QUrl url(text);
    QUrlQuery query(url);
    // In a URI "schemas" wins over "schema" wherever they stand; in keyword text the first one
    // written wins.
    for (const QString& key : {QStringLiteral("schemas"), QStringLiteral("schema")}) {
      if (parts.schema.isEmpty()) parts.schema = query.queryItemValue(key, QUrl::FullyDecoded);
      // Removed even when its value is not used: libpq refuses a whole URI over one unknown
      // parameter.
      query.removeAllQueryItems(key);
    }
    url.setQuery(query);
    // Kept percent-encoded, since libpq decodes the URI itself.
    text = url.toString(QUrl::FullyEncoded);
  } else {
    static const QRegularExpression schema(QStringLiteral(R"((?:^|\s)schemas?\s*=\s*('(?:[^'\\]|\\.)*'|[^\s']+))"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Searched anew after each removal, because the offsets of the old match no longer hold.
    // "dbname=a schema=x host=b" becomes "dbname=a host=b".
    for (QRegularExpressionMatch match = schema.match(text); match.hasMatch(); match = schema.match(text)) {
      if (parts.schema.isEmpty()) {
        QString value = match.captured(1);
        if (value.startsWith(QLatin1Char('\'')))
          value = value.mid(1, value.size() - 2).replace(QLatin1String("\\'"), QLatin1String("'"));
        parts.schema = value;
      }
      text.remove(match.capturedStart(), match.capturedLength());
    }
  }
  // A list such as "a,b" gives "a".
  parts.schema = parts.schema.section(QLatin1Char(','), 0, 0).trimmed();
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(text.toUtf8().constData(), &error);
  if (error) PQfreemem(error);
  if (!options) return parts;
  // libpq lists every keyword it knows, up to a null one; those unset or empty are skipped, so
  // "password=" counts as no password.
  for (const PQconninfoOption* option = options; option->keyword; ++option)
    if (option->val && *option->val) parts.values[QString::fromUtf8(option->keyword)] = QString::fromUtf8(option->val);
  PQconninfoFree(options);
  parts.readable = true;
  return parts;
}

}  // namespace

bool IsPostgresConnection(const QString& text) {
  const QString trimmed = text.trimmed();
  return trimmed.startsWith(QLatin1String("PG:"), Qt::CaseInsensitive) ||
         trimmed.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
         trimmed.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

QString MaskPassword(const QString& text) {
  QString masked = text;
  // password='…' (quoted, with \' inside), password=… up to a blank or a quote, and user:password@ of a URI.
  static const QRegularExpression quoted(QStringLiteral(R"((password\s*=\s*)'(?:[^'\\]|\\.)*')"),
                                         QRegularExpression::CaseInsensitiveOption);
  // Stops at "&" so that the parameters after a password in a URI's query stay; the lookahead
  // passes over what the quoted pattern has already masked.
  static const QRegularExpression plain(QStringLiteral(R"((password\s*=\s*)(?!\*\*\*)[^\s'"&]+)"),
                                        QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression uri(QStringLiteral(R"((postgres(?:ql)?://[^:/@\s]*:)[^@\s]*@)"),
                                      QRegularExpression::CaseInsensitiveOption);
  // Quoted values go first: the plain pattern cannot start at a quote and would leave password='a
  // b' readable.
  masked.replace(quoted, QStringLiteral("\\1***"));
  masked.replace(plain, QStringLiteral("\\1***"));
  masked.replace(uri, QStringLiteral("\\1***@"));
  return masked;
}

QString PostgisSchemaOf(const QString& connection) {
  const QString schema = ConnectionParts(connection).schema;
  return schema.isEmpty() ? QStringLiteral("public") : schema;
}

// False also for a connection libpq cannot read.
bool ConnectionHasPassword(const QString& connection) {
  return ConnectionParts(connection).values.count(QStringLiteral("password")) > 0;
}

QString QgisPostgresSource(const QString& connection, const QString& table, QgsWkbTypes::Type type, int srid,
                           bool withPassword) {
  const TConnectionParts parts = ConnectionParts(connection);
  if (!parts.readable) return QString();
  const auto value = [&](const char* key) {
    const auto it = parts.values.find(QLatin1String(key));
    return it == parts.values.end() ? QString() : it->second;
  };
  const QString password = withPassword ? value("password") : QString();
  const QgsDataSourceUri::SslMode ssl = QgsDataSourceUri::decodeSslMode(value("sslmode"));
  QgsDataSourceUri uri;
  // A service name takes the place of host and port in the source.
  if (!value("service").isEmpty())
    uri.setConnection(value("service"), value("dbname"), value("user"), password, ssl);
  else
    uri.setConnection(value("host"), value("port"), value("dbname"), value("user"), password, ssl);
  uri.setDataSource(parts.schema.isEmpty() ? QStringLiteral("public") : parts.schema, table, QStringLiteral("Shape"),
                    QString(), QStringLiteral("OBJECTID"));
  uri.setWkbType(type);
  uri.setSrid(QString::number(srid));
  uri.setUseEstimatedMetadata(false);
  return uri.uri(false);
}

// A source without a password comes back character for character, not rebuilt by QgsDataSourceUri.
QString PostgresSourceWithoutPassword(const QString& source) {
  if (!source.contains(QLatin1String("password"), Qt::CaseInsensitive)) return source;
  QgsDataSourceUri uri(source);
  if (uri.password().isEmpty()) return source;
  uri.setPassword(QString());
  return uri.uri(false);
}

//! \a value as a libpq keyword value: quoted, with its quotes and backslashes escaped.
QString QuotedKeywordValue(QString value) {
  // Backslashes are doubled first; the other way round, those added before the quotes would be
  // doubled too. a'b\c becomes 'a\'b\\c'.
  value.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
  return QLatin1Char('\'') + value + QLatin1Char('\'');
}

QString GdalPostgisConnection(const QString& text) {
  QString connection = text.trimmed();
  if (!connection.startsWith(QLatin1String("PG:"), Qt::CaseInsensitive)) {
    // A URI in keywords: its schema is no parameter libpq takes.
    const TConnectionParts parts = ConnectionParts(connection);
    // Text libpq cannot read is passed on as it is, with only the prefix added.
    if (!parts.readable) return QStringLiteral("PG:") + connection;
    QStringList keywords;
    for (const auto& [key, value] : parts.values) keywords << key + QLatin1Char('=') + QuotedKeywordValue(value);
    // GDAL reads schemas= itself, up to the next blank, quotes and all.
    if (!parts.schema.isEmpty()) keywords << QStringLiteral("schemas=") + parts.schema;
    return QStringLiteral("PG:") + keywords.join(QLatin1Char(' '));
  } else
    connection = QStringLiteral("PG:") + connection.mid(3);
  // Needs "=" right after "schema", blanks aside, so "schemas=" stays as it is: "PG:dbname=a
  // schema=b" becomes "PG:dbname=a schemas=b".
  static const QRegularExpression schema(QStringLiteral(R"((^PG:|\s)schema\s*=)"),
                                         QRegularExpression::CaseInsensitiveOption);
  connection.replace(schema, QStringLiteral("\\1schemas="));
  return connection;
}

}  // namespace tessaro
