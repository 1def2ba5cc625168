/*
 * Refuses a shapefile whose parts are missing or cut short by comparing each file's size on disk
 * with the length in its own header. CheckShapefileInput finds the siblings first and measures
 * afterwards, so a length of -1 there points to an unreadable header, not an absent file. The
 * first problem found is thrown, and the rest goes unexamined.
 */
#include "gis/utShapefileCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include "common/utError.h"

namespace tessaro {

namespace {

//! The sibling of \a shp with \a suffix in either letter case, empty when there is none.
QString Sibling(const QFileInfo& shp, const QString& suffix) {
  const QDir folder = shp.absoluteDir();
  for (const QString& s : {suffix.toLower(), suffix.toUpper()}) {
    // completeBaseName drops just the last suffix, so "a.b.shp" looks for "a.b.shx".
    const QString candidate = folder.filePath(shp.completeBaseName() + QLatin1Char('.') + s);
    if (QFileInfo(candidate).isFile()) return candidate;
  }
  return QString();
}

//! The length the header of \a file states, -1 when the header cannot be read.
qint64 StatedLength(const QString& file, bool dbf) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray header = f.read(32);
  if (header.size() < 32) return -1;
  const auto* bytes = reinterpret_cast<const uchar*>(header.constData());
  if (dbf) {
    // The product is taken in 64 bits: a 161-byte header and 10 records of 50 bytes give 661.
    const qint64 records = qFromLittleEndian<quint32>(bytes + 4);
    const qint64 headerLength = qFromLittleEndian<quint16>(bytes + 8);
    const qint64 recordLength = qFromLittleEndian<quint16>(bytes + 10);
    return headerLength + records * recordLength;
  }
  return qint64(qFromBigEndian<quint32>(bytes + 24)) * 2;  // 16-bit words
}

void RequireWhole(const QString& file, bool dbf) {
  const qint64 stated = StatedLength(file, dbf);
  const qint64 actual = QFileInfo(file).size();
  if (stated < 0) throw TessaroError(QStringLiteral("文件%1已损坏：无法读取文件头").arg(file));
  // Only a shorter file is refused; extra bytes, such as a dbf's end mark, pass.
  if (actual < stated)
    throw TessaroError(
        QStringLiteral("文件%1不完整（应有%2字节，只有%3字节），可能已损坏").arg(file).arg(stated).arg(actual));
}

}  // namespace

void CheckShapefileInput(const QString& path) {
  const QFileInfo shp(path);
  if (shp.suffix().compare(QLatin1String("shp"), Qt::CaseInsensitive) != 0) return;
  if (!shp.isFile()) throw TessaroError(QStringLiteral("文件%1不存在").arg(path));
  const QString shx = Sibling(shp, QStringLiteral("shx"));
  if (shx.isEmpty()) throw TessaroError(QStringLiteral("文件%1缺少索引文件%2.shx").arg(path, shp.completeBaseName()));
  const QString dbf = Sibling(shp, QStringLiteral("dbf"));
  if (dbf.isEmpty()) throw TessaroError(QStringLiteral("文件%1缺少属性表文件%2.dbf").arg(path, shp.completeBaseName()));
  // The .shp and .shx headers state their length alike; the .dbf needs the record arithmetic.
  RequireWhole(path, false);
  RequireWhole(shx, false);
  RequireWhole(dbf, true);
}

}  // namespace tessaro
