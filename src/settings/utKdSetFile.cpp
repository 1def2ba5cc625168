/*
 * Reads and writes a settings file as a stream of items: length-prefixed strings, stored as
 * hexadecimal digits of XORed GB18030 bytes, and binary font records with little-endian numbers.
 * Writer and reader remember a failure and refuse further work, so a caller can make a series of
 * calls and look at the failure afterwards. The parser sits on the reader and returns one event
 * per call of Next, cycling from window to values to fonts until the end marker or damage.
 */
#include "settings/utKdSetFile.h"

#include <QBuffer>
#include <QIODevice>
#include <QTextCodec>
#include <cmath>
#include <cstring>
#include <limits>

namespace tessaro {
namespace {

QTextCodec* FileCodec() {
  // The lookup by name runs once; Qt owns the codec, so it is not deleted here.
  static QTextCodec* codec = QTextCodec::codecForName("GB18030");
  return codec;
}

constexpr int kFaceNameBytes = 32;
constexpr int kDescriptionBytes = 60;

void PutInt32(char* out, std::int32_t value) {
  const auto u = std::uint32_t(value);
  // Lowest byte first, whatever the machine's own order: 258 is stored as 02 01 00 00.
  for (int i = 0; i < 4; ++i) out[i] = char((u >> (8 * i)) & 0xFF);
}

std::int32_t GetInt32(const char* in) {
  std::uint32_t u = 0;
  // The cast to uint8_t keeps a signed char from spreading its sign; a byte FF would otherwise set
  // all the higher bits too.
  for (int i = 0; i < 4; ++i) u |= std::uint32_t(std::uint8_t(in[i])) << (8 * i);
  return std::int32_t(u);
}

//! GB18030 bytes of \a text cut to whole characters of at most \a limit bytes.
QByteArray BytesWithin(const QString& text, int limit) {
  QByteArray bytes = FileCodec()->fromUnicode(text);
  if (bytes.size() <= limit) return bytes;
  // GB18030 is stateless: the bytes of a prefix are the sum of the bytes of its characters.
  QByteArray cut;
  cut.reserve(limit);
  // Cutting the byte array at the limit could split a character, so the text is encoded again
  // character by character. With a limit of 5, three two-byte characters are cut to two, or 4
  // bytes.
  for (int i = 0; i < text.size();) {
    // A surrogate pair must be encoded as one character. A high surrogate at the very end counts
    // as one unit, so nothing past the text is read.
    const int units = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
    const QByteArray one = FileCodec()->fromUnicode(text.constData() + i, units);
    if (cut.size() + one.size() > limit) break;
    cut += one;
    i += units;
  }
  return cut;
}

}  // namespace

// XORs each byte with the key byte at its position modulo 8 and writes the result as two digits,
// high half first: 0x3A becomes "3A". UnscrambleText undoes this by applying the same XOR again.
QByteArray ScrambleText(const QByteArray& text) {
  static const char digits[] = "0123456789ABCDEF";
  QByteArray body(text.size() * 2, Qt::Uninitialized);
  for (int i = 0; i < text.size(); ++i) {
    const std::uint8_t b = std::uint8_t(text[i]) ^ kSettingsKey[i % 8];
    body[2 * i] = digits[b >> 4];
    body[2 * i + 1] = digits[b & 0x0F];
  }
  return body;
}

QByteArray UnscrambleText(const QByteArray& body) {
  QByteArray text;
  // The division ignores an odd digit at the end: 7 characters give 3 pairs.
  const int pairs = body.size() / 2;
  text.reserve(pairs);
  for (int i = 0; i < pairs; ++i) {
    const int high = kdset_detail::HexValue(body[2 * i]);
    const int low = kdset_detail::HexValue(body[2 * i + 1]);
    // The first pair with an invalid digit ends the text; what was decoded before it is kept.
    if (high < 0 || low < 0) break;
    text += char(std::uint8_t(high * 16 + low) ^ kSettingsKey[i % 8]);
  }
  return text;
}

QByteArray FileTextBytes(const QString& text) {
  return BytesWithin(text, kMaxStringBytes);
}

QString TextOfFileBytes(const QByteArray& bytes) {
  return FileCodec()->toUnicode(bytes);
}

// Prefers a whole, then a half point size, and takes it only if it converts back to the same pixel
// height. 13 pixels are exactly 9.75 points, but 10 points also round to 13 pixels, so the result
// is 10. For 10 pixels, 8 points would give 11, so the result is 7.5.
double PointsOfPixelHeight(int pixels) {
  const double exact = pixels * 72.0 / 96.0;
  const double whole = std::round(exact);
  if (PixelHeightOfPoints(whole) == pixels) return whole;
  const double half = std::round(exact * 2.0) / 2.0;
  if (PixelHeightOfPoints(half) == pixels) return half;
  return exact;
}

int PixelHeightOfPoints(double points) {
  return int(std::lround(points * 96.0 / 72.0));
}

double TKdFontRecord::points() const {
  if (height == std::numeric_limits<std::int32_t>::min()) return -(height * 72.0 / 96.0);  // no int negation
  // The sign of the height is dropped: 16 and -16 both give 12 points.
  return PointsOfPixelHeight(std::abs(height));
}

bool TKdFontRecord::operator==(const TKdFontRecord& o) const {
  return tag == o.tag && color == o.color && height == o.height && width == o.width && escapement == o.escapement &&
         orientation == o.orientation && weight == o.weight && italic == o.italic && underline == o.underline &&
         strikeOut == o.strikeOut && charSet == o.charSet && outPrecision == o.outPrecision &&
         clipPrecision == o.clipPrecision && quality == o.quality && pitchAndFamily == o.pitchAndFamily &&
         faceName == o.faceName;
}

// Splits at the first two commas only, so the value may hold commas itself: "a,b,c,d" gives the
// value "c,d". Text with fewer than two commas is no record. JoinValueRecord rebuilds the same
// text.
std::optional<TKdValueRecord> SplitValueRecord(const QString& text) {
  const int first = text.indexOf(QLatin1Char(','));
  if (first < 0) return std::nullopt;
  const int second = text.indexOf(QLatin1Char(','), first + 1);
  if (second < 0) return std::nullopt;
  return TKdValueRecord{text.left(first), text.mid(first + 1, second - first - 1), text.mid(second + 1)};
}

QString JoinValueRecord(const TKdValueRecord& record) {
  return record.component + QLatin1Char(',') + record.property + QLatin1Char(',') + record.value;
}

// --- writing --------------------------------------------------------------------------------------

void TKdItemWriter::Write(const char* data, qint64 size) {
  // Nothing is written after a failure, so the first reason is the one that stays.
  if (failed()) return;
  const qint64 written = mDevice.write(data, size);
  if (written == size) return;
  // Qt reports a short write (a full disk, a size limit) as success; it is not.
  const QString reason = mDevice.errorString();
  mFailure = written < 0 && !reason.isEmpty() ? reason : QStringLiteral("磁盘已满或文件超过了允许的大小");
}

void TKdItemWriter::WriteString(const QString& text) {
  QByteArray body = ScrambleText(FileTextBytes(text));
  // The length field has 16 bits. A longer body would wrap the count while all its bytes were
  // still written, and the reader would lose its place in the file.
  if (body.size() > 0xFFFF) body.truncate(0xFFFF);
  const auto n = std::uint16_t(body.size());
  const char length[2] = {char(n & 0xFF), char(n >> 8)};
  Write(length, 2);
  Write(body.constData(), body.size());
}

void TKdItemWriter::WriteFontRecord(const TKdFontRecord& record) {
  char head[4];
  PutInt32(head, record.tag);
  Write(head, 4);
  // Such a record consists of the four tag bytes alone; the reader likewise stops after a tag of
  // 0.
  if (!record.described()) return;

  // Holds the colour (4 bytes) and the description: five numbers (20), eight flag bytes and the
  // face name (32), together 60. The zero fill pads a short name, so no stray memory reaches the
  // file.
  char data[4 + kDescriptionBytes] = {};
  PutInt32(data, std::int32_t(record.color));
  char* d = data + 4;
  PutInt32(d + 0, record.height);
  PutInt32(d + 4, record.width);
  PutInt32(d + 8, record.escapement);
  PutInt32(d + 12, record.orientation);
  PutInt32(d + 16, record.weight);
  const std::uint8_t flags[8] = {record.italic,       record.underline,     record.strikeOut, record.charSet,
                                 record.outPrecision, record.clipPrecision, record.quality,   record.pitchAndFamily};
  std::memcpy(d + 20, flags, 8);
  // One byte less than the field, so a terminating zero always remains.
  const QByteArray face = BytesWithin(record.faceName, kFaceNameBytes - 1);
  std::memcpy(d + 28, face.constData(), size_t(face.size()));
  Write(data, sizeof data);
}

// --- reading --------------------------------------------------------------------------------------

qint64 TKdItemReader::ReadUpTo(char* data, qint64 size) {
  // A device may deliver less than was asked, so reading goes on until the block is full or
  // nothing more comes. A short count is not a failure here; the callers compare it with what they
  // need and word the message for their item.
  qint64 total = 0;
  while (total < size) {
    const qint64 got = mDevice.read(data + total, size - total);
    if (got < 0) {
      mFailure = QStringLiteral("第 %1 字节处读取失败（%2）").arg(mOffset + total).arg(mDevice.errorString());
      return -1;
    }
    if (got == 0) break;
    total += got;
  }
  mOffset += total;
  return total;
}

std::optional<QString> TKdItemReader::ReadString() {
  if (failed()) return std::nullopt;
  const qint64 start = mOffset;
  char length[2];
  const qint64 gotLength = ReadUpTo(length, 2);
  if (gotLength < 0) return std::nullopt;
  // No byte at all means the file stopped between two items, before its end marker; a single byte
  // is a length cut in half.
  if (gotLength == 0) {
    mFailure = QStringLiteral("文件在第 %1 字节处提前结束，缺少结束标记").arg(start);
    return std::nullopt;
  }
  if (gotLength < 2) {
    mFailure = QStringLiteral("第 %1 字节处的字符串长度不完整").arg(start);
    return std::nullopt;
  }
  // Both bytes are taken as unsigned, so the length lies between 0 and 65535 and even a damaged
  // one keeps the allocation small.
  const int n = std::uint8_t(length[0]) | (std::uint8_t(length[1]) << 8);
  QByteArray body(n, Qt::Uninitialized);
  const qint64 gotBody = ReadUpTo(body.data(), n);
  if (gotBody < 0) return std::nullopt;
  if (gotBody < n) {
    mFailure =
        QStringLiteral("第 %1 字节处的字符串不完整：应有 %2 字节，文件只剩 %3 字节").arg(start).arg(n).arg(gotBody);
    return std::nullopt;
  }
  return TextOfFileBytes(UnscrambleText(body));
}

std::optional<TKdFontRecord> TKdItemReader::ReadFontRecord() {
  if (failed()) return std::nullopt;
  const qint64 start = mOffset;
  char head[4];
  const qint64 gotHead = ReadUpTo(head, 4);
  if (gotHead < 0) return std::nullopt;
  if (gotHead < 4) {
    mFailure = QStringLiteral("第 %1 字节处的字体记录不完整").arg(start);
    return std::nullopt;
  }
  TKdFontRecord record;
  record.tag = GetInt32(head);
  if (record.tag == 0) return record;
  // The size of a record with another tag is unknown, so it cannot be skipped to reach the next
  // item.
  if (record.tag != TKdFontRecord::kDescribedTag) {
    mFailure = QStringLiteral("第 %1 字节处的字体记录无效（标记为 %2）").arg(start).arg(record.tag);
    return std::nullopt;
  }
  char data[4 + kDescriptionBytes];
  const qint64 gotData = ReadUpTo(data, sizeof data);
  if (gotData < 0) return std::nullopt;
  if (gotData < qint64(sizeof data)) {
    mFailure = QStringLiteral("第 %1 字节处的字体记录不完整").arg(start);
    return std::nullopt;
  }
  record.color = std::uint32_t(GetInt32(data));
  const char* d = data + 4;
  record.height = GetInt32(d + 0);
  record.width = GetInt32(d + 4);
  record.escapement = GetInt32(d + 8);
  record.orientation = GetInt32(d + 12);
  record.weight = GetInt32(d + 16);
  record.italic = std::uint8_t(d[20]);
  record.underline = std::uint8_t(d[21]);
  record.strikeOut = std::uint8_t(d[22]);
  record.charSet = std::uint8_t(d[23]);
  record.outPrecision = std::uint8_t(d[24]);
  record.clipPrecision = std::uint8_t(d[25]);
  record.quality = std::uint8_t(d[26]);
  record.pitchAndFamily = std::uint8_t(d[27]);
  const char* face = d + 28;
  // The search for the zero stops after 32 bytes, so a name that fills the whole field is not read
  // beyond it.
  record.faceName = TextOfFileBytes(QByteArray(face, int(qstrnlen(face, kFaceNameBytes))));
  return record;
}

// --- walking a file -------------------------------------------------------------------------------

TKdEvent TKdSettingsParser::Fail() {
  // Damage is final: the event is kept in mLast, and later calls of Next return it again, as they
  // do after the file's end.
  mState = State::Done;
  mLast = TKdEvent{TKdEvent::Damaged, mReader.failure(), {}};
  return mLast;
}

// Each call reads just enough items for one event. A section with two values and one font gives
// Window, Value, Value, ValuesEnd, Font, FontsEnd, and the next call looks for another window or
// the file's end.
TKdEvent TKdSettingsParser::Next() {
  switch (mState) {
    case State::Done:
      return mLast;
    case State::BeforeWindow: {
      std::optional<QString> t = mReader.ReadString();
      if (!t) return Fail();
      if (IsFileEnd(*t)) {
        mState = State::Done;
        mLast = TKdEvent{TKdEvent::FileEnd, {}, {}};
        return mLast;
      }
      // The marker may be absent; the item just read is then itself the text of the Window event.
      if (IsWindowMarker(*t)) {
        t = mReader.ReadString();
        if (!t) return Fail();
      }
      mState = State::Values;
      return TKdEvent{TKdEvent::Window, *t, {}};
    }
    case State::Values: {
      const std::optional<QString> t = mReader.ReadString();
      if (!t) return Fail();
      if (IsSectionEnd(*t)) {
        mState = State::Fonts;
        return TKdEvent{TKdEvent::ValuesEnd, {}, {}};
      }
      return TKdEvent{TKdEvent::Value, *t, {}};
    }
    case State::Fonts: {
      const std::optional<QString> t = mReader.ReadString();
      if (!t) return Fail();
      if (IsSectionEnd(*t)) {
        mState = State::BeforeWindow;
        return TKdEvent{TKdEvent::FontsEnd, {}, {}};
      }
      // The record follows its string directly, so both are read in one step to keep the stream
      // aligned.
      const std::optional<TKdFontRecord> font = mReader.ReadFontRecord();
      if (!font) return Fail();
      return TKdEvent{TKdEvent::Font, *t, *font};
    }
  }
  return Fail();
}

// Judges a file by its first bytes alone. If they hold a complete first item, that item must be a
// window or end marker; an empty head counts as a match, since it is a prefix of any marker.
bool StartsLikeSettingsFile(const QByteArray& head) {
  QByteArray bytes = head;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  TKdItemReader reader(buffer);
  if (const std::optional<QString> first = reader.ReadString()) return IsWindowMarker(*first) || IsFileEnd(*first);
  // Cut short inside the first item: the program's own file only when that item is one of its markers.
  for (const char* marker : {kWindowMarker, kFileEndMarker}) {
    QBuffer written;
    written.open(QIODevice::WriteOnly);
    // The marker goes through the real writer, so its length, key and digits match those of a file
    // and can be compared byte by byte with the head.
    TKdItemWriter(written).WriteString(QString::fromLatin1(marker));
    if (written.data().startsWith(head)) return true;
  }
  return false;
}

}  // namespace tessaro
