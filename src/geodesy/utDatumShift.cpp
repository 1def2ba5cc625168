/*
 * Works out how coordinates on an input's datum reach the datum of a frame, and reads and writes
 * the seven numbers such a shift may need. DatumFamilyOf sorts the input's datum into a family,
 * and PlanDatumStep sets that family against the frame datum to pick a step or refuse the pair.
 * Only the plan is made here: no coordinate is converted, and the caller receives the kind of
 * step, its direction and the notice as plain values. Nothing is kept between calls.
 */
#include "geodesy/utDatumShift.h"

#include <QLocale>
#include <QStringList>
#include <cmath>

#include "common/utError.h"

namespace tessaro {

namespace {

// EPSG datum codes; the realisations of WGS 84 and of the ITRF count as WGS 84.
constexpr int kWgs84Codes[] = {6326, 1166, 1152, 1153, 1154, 1155, 1156, 1309, 6647, 6648, 6649,
                               6650, 6651, 6652, 6653, 6654, 6655, 6656, 6896, 1061, 1165, 1322};
constexpr int kCgcs2000Code = 1043;
constexpr int kXian1980Code = 6610;
constexpr int kBeijing1954Code = 6214;

//! Lower case letters and digits only: "D_China_2000" and "China 2000" read alike.
QString Folded(const QString& name) {
  QString folded;
  for (const QChar c : name.toLower())
    if (c.isLetterOrNumber()) folded += c;
  return folded;
}

// Gives the shortest digits that read back as the same double, so ParseSevenParameters recovers
// exactly what SevenParametersText wrote.
QString Number(double value) {
  return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

// The code is tested before the name and wins over it: code 6610 gives Xian1980 even if the name
// mentions WGS 84.
TDatumFamily DatumFamilyOf(int datumCode, const QString& datumName) {
  if (datumCode == kCgcs2000Code) return TDatumFamily::Cgcs2000;
  if (datumCode == kXian1980Code) return TDatumFamily::Xian1980;
  if (datumCode == kBeijing1954Code) return TDatumFamily::Beijing1954;
  for (const int code : kWgs84Codes)
    if (datumCode == code) return TDatumFamily::Wgs84;
  // Folding drops case, blanks and underscores: "D_WGS_1984" becomes "dwgs1984" and meets the
  // "wgs1984" test. Search words added below must be lower case without separators, or they can
  // never match.
  const QString n = Folded(datumName);
  if (n.contains(QLatin1String("china2000")) || n.contains(QLatin1String("cgcs2000"))) return TDatumFamily::Cgcs2000;
  if (n.contains(QLatin1String("xian")) && n.contains(QLatin1String("1980"))) return TDatumFamily::Xian1980;
  if (n.contains(QLatin1String("beijing")) && n.contains(QLatin1String("1954"))) return TDatumFamily::Beijing1954;
  if (n.contains(QLatin1String("wgs84")) || n.contains(QLatin1String("wgs1984")) ||
      n.contains(QLatin1String("worldgeodeticsystem1984")) || n.startsWith(QLatin1String("itrf")) ||
      n.startsWith(QLatin1String("ditrf")) || n.contains(QLatin1String("internationalterrestrialreferenceframe")))
    return TDatumFamily::Wgs84;
  return TDatumFamily::Other;
}

TDatum FrameDatumOfFamily(TDatumFamily family) {
  switch (family) {
    case TDatumFamily::Xian1980:
      return TDatum::Xian1980;
    case TDatumFamily::Beijing1954:
      return TDatum::Beijing1954;
    case TDatumFamily::Cgcs2000:
    case TDatumFamily::Wgs84:
    case TDatumFamily::Other:
      break;
  }
  return TDatum::CGCS2000;
}

QString DatumName(TDatum datum) {
  switch (datum) {
    case TDatum::Beijing1954:
      return QStringLiteral("1954年北京坐标系");
    case TDatum::CGCS2000:
      return QStringLiteral("2000国家大地坐标系");
    case TDatum::Xian1980:
      break;
  }
  return QStringLiteral("1980西安坐标系");
}

QString DatumFamilyName(TDatumFamily family) {
  switch (family) {
    case TDatumFamily::Wgs84:
      return QStringLiteral("WGS 84");
    case TDatumFamily::Other:
      return QStringLiteral("其他大地基准");
    case TDatumFamily::Cgcs2000:
    case TDatumFamily::Xian1980:
    case TDatumFamily::Beijing1954:
      break;
  }
  // The three families left each have a frame datum of their own, so mapping them to it keeps the
  // name right. Wgs84 and Other would come out as CGCS2000 and are answered above for that reason.
  return DatumName(FrameDatumOfFamily(family));
}

std::optional<TSevenParameters> ParseSevenParameters(const QString& text) {
  if (text.trimmed().isEmpty()) return std::nullopt;
  const QStringList parts = text.split(QLatin1Char(','));
  double values[7] = {};
  // The loop runs only while good holds, so a wrong count keeps parts[i] from being read past its
  // end, and the first bad number stops the reading.
  bool good = parts.size() == 7;
  for (int i = 0; good && i < 7; ++i) {
    values[i] = QLocale::c().toDouble(parts[i].trimmed(), &good);
    // The conversion can accept words such as "inf" and "nan", so finiteness is tested separately.
    good = good && std::isfinite(values[i]);
  }
  if (!good)
    throw TessaroError(QStringLiteral("七参数“%1”错误: 需要用逗号分开的7个数 DX,DY,DZ,RX,RY,RZ,S "
                                      "(平移米, 旋转秒, 尺度ppm)")
                           .arg(text));
  return TSevenParameters{values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
}

QString SevenParametersText(const TSevenParameters& p) {
  return QStringList{Number(p.dx), Number(p.dy), Number(p.dz), Number(p.rx), Number(p.ry), Number(p.rz), Number(p.ppm)}
      .join(QLatin1Char(','));
}

TDatumStep PlanDatumStep(TDatumFamily source, TDatum target, bool haveSevenParameters) {
  TDatumStep step;
  const bool localSource = source == TDatumFamily::Xian1980 || source == TDatumFamily::Beijing1954;
  const bool localTarget = target != TDatum::CGCS2000;
  // Set ahead of the branches because it also applies to a seven-parameter step: an Other input
  // with a Xian 1980 frame goes to WGS 84 first, then by the parameters to the local datum.
  step.viaWgs84 = source == TDatumFamily::Other;
  if (!localSource && !localTarget) {
    if (source == TDatumFamily::Cgcs2000) return step;
    step.kind = TDatumStepKind::AsCgcs2000;
    step.notice = step.viaWgs84
                      ? QStringLiteral(
                            "输入数据的大地基准不是WGS 84或2000国家大地坐标系: 按PROJ的转换到WGS 84, "
                            "再作为2000国家大地坐标系生成图廓")
                      : QStringLiteral("输入数据是WGS 84坐标: 作为2000国家大地坐标系生成图廓 (两者之差在地图精度以内)");
    return step;
  }
  if (localSource && localTarget) {
    if (FrameDatumOfFamily(source) == target) return step;
    throw TessaroError(QStringLiteral("输入数据是%1, 图廓是%2: 两个基准之间没有可用的转换, 请按%1生成图廓")
                           .arg(DatumFamilyName(source), DatumName(target)));
  }
  // Exactly one side is local from here on, as the other combinations have returned or thrown. The
  // parameters describe that side's shift to WGS 84 whichever way the step runs; fromLocal records
  // the direction.
  const QString local = localSource ? DatumFamilyName(source) : DatumName(target);
  if (!haveSevenParameters)
    throw TessaroError(QStringLiteral("输入数据是%1, 图廓是%2: 两个基准之间的转换需要七参数, 请在图廓工具中设置七参数"
                                      "或用 --towgs84 DX,DY,DZ,RX,RY,RZ,S 给出 (%3到WGS 84, 位置矢量, 平移米, 旋转秒, "
                                      "尺度ppm)")
                           .arg(DatumFamilyName(source), DatumName(target), local));
  step.kind = TDatumStepKind::SevenParameters;
  step.fromLocal = localSource;
  step.notice =
      QStringLiteral("输入数据是%1, 图廓是%2: 按给出的七参数转换").arg(DatumFamilyName(source), DatumName(target));
  return step;
}

}  // namespace tessaro
