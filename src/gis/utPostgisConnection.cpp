#include "gis/utPostgisConnection.h"

#include <QRegularExpression>

namespace tessaro {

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
  static const QRegularExpression plain(QStringLiteral(R"((password\s*=\s*)(?!\*\*\*)[^\s'"&]+)"),
                                        QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression uri(QStringLiteral(R"((postgres(?:ql)?://[^:/@\s]*:)[^@\s]*@)"),
                                      QRegularExpression::CaseInsensitiveOption);
  masked.replace(quoted, QStringLiteral("\\1***"));
  masked.replace(plain, QStringLiteral("\\1***"));
  masked.replace(uri, QStringLiteral("\\1***@"));
  return masked;
}

QString GdalPostgisConnection(const QString& text) {
  QString connection = text.trimmed();
  if (!connection.startsWith(QLatin1String("PG:"), Qt::CaseInsensitive))
    connection.prepend(QLatin1String("PG:"));  // GDAL takes a URI after "PG:"
  else
    connection = QStringLiteral("PG:") + connection.mid(3);
  static const QRegularExpression schema(QStringLiteral(R"((^PG:|\s)schema\s*=)"),
                                         QRegularExpression::CaseInsensitiveOption);
  connection.replace(schema, QStringLiteral("\\1schemas="));
  return connection;
}

}  // namespace tessaro
