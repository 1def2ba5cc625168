// The settings file format: scrambled string items, font records, the three markers and a reader
// that walks a file record by record and says where a damaged file stops. Qt Core only, so that the
// batch tool and the fuzz target read files exactly as the program does.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

class QIODevice;

namespace tessaro {

namespace kdset_detail {
constexpr int HexValue(char c) {
  return (c >= '0' && c <= '9')   ? c - '0'
         : (c >= 'a' && c <= 'f') ? c - 'a' + 10
         : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                  : -1;
}
constexpr bool IsKeyText(const char* text) {
  for (int i = 0; i < 16; ++i)
    if (HexValue(text[i]) < 0) return false;
  return text[16] == '\0';
}
constexpr std::array<std::uint8_t, 8> ParseKey(const char* text) {
  std::array<std::uint8_t, 8> key{};
  for (int i = 0; i < 8; ++i) key[i] = std::uint8_t(HexValue(text[2 * i]) * 16 + HexValue(text[2 * i + 1]));
  return key;
}
}  // namespace kdset_detail

static_assert(kdset_detail::IsKeyText(TESSARO_SETTINGS_KEY), "TESSARO_SETTINGS_KEY must be 16 hexadecimal digits");

//! The 8 bytes that scramble every string of the settings file (obfuscation, not protection).
inline constexpr std::array<std::uint8_t, 8> kSettingsKey = kdset_detail::ParseKey(TESSARO_SETTINGS_KEY);

inline constexpr char kWindowMarker[] = "****************************";  // 28
inline constexpr char kSectionEndMarker[] = "------------------";        // 18
inline constexpr char kFileEndMarker[] = "|||||||||||||||||||||";        // 21

//! Readers test only the first three characters of a marker.
inline bool IsWindowMarker(const QString& t) {
  return t.startsWith(QLatin1String("***"));
}
inline bool IsSectionEnd(const QString& t) {
  return t.startsWith(QLatin1String("---"));
}
inline bool IsFileEnd(const QString& t) {
  return t.startsWith(QLatin1String("|||"));
}

//! Longest string body of the file in bytes of text (the 2-byte length holds 65535 hex digits).
inline constexpr int kMaxStringBytes = 32767;

//! Byte i XORed with key byte (i mod 8), as two upper-case hexadecimal digits.
QByteArray ScrambleText(const QByteArray& text);
//! The inverse of ScrambleText; decoding stops at the first pair that is not hexadecimal (either case),
//! keeping what was decoded before it. An odd last digit is ignored.
QByteArray UnscrambleText(const QByteArray& body);

//! A text as it is stored in the file: GB18030 bytes, cut to whole characters of at most
//! kMaxStringBytes bytes.
QByteArray FileTextBytes(const QString& text);
//! The text of GB18030 bytes of the file.
QString TextOfFileBytes(const QByteArray& bytes);

//! The font record: a tag (60 when a description follows), the colour value and the 60-byte
//! description (height, width, escapement, orientation, weight, the 8 one-byte fields, face name).
struct TKdFontRecord {
  static constexpr std::int32_t kDescribedTag = 60;
  static constexpr std::uint8_t kChineseCharSet = 134;

  std::int32_t tag = kDescribedTag;
  std::uint32_t color = 0;  //!< 0x00BBGGRR, or a system colour with high byte 0xFF
  std::int32_t height = 0;  //!< negative: character height in pixels at 96 dots per inch
  std::int32_t width = 0;
  std::int32_t escapement = 0;
  std::int32_t orientation = 0;
  std::int32_t weight = 400;  //!< 100 thin … 400 normal … 700 bold … 900 black
  std::uint8_t italic = 0;
  std::uint8_t underline = 0;
  std::uint8_t strikeOut = 0;
  std::uint8_t charSet = kChineseCharSet;
  std::uint8_t outPrecision = 0;
  std::uint8_t clipPrecision = 0;
  std::uint8_t quality = 0;
  std::uint8_t pitchAndFamily = 0;
  QString faceName;  //!< stored as GB18030, NUL-padded to 32 bytes (at most 31 bytes of name)

  bool described() const { return tag == kDescribedTag; }
  bool bold() const { return weight >= 600; }
  //! The size in points of the height (a negative height is the character height in pixels at 96 dpi).
  double points() const;
  bool operator==(const TKdFontRecord& o) const;
};

//! Size in points of a character height of \a pixels at 96 dpi: the whole or half point that gives back
//! the same pixels when there is one (67 px → 50 pt, 14 px → 10.5 pt), otherwise the exact value.
double PointsOfPixelHeight(int pixels);
//! Character height in pixels at 96 dpi of \a points, rounded (50 pt → 67 px).
int PixelHeightOfPoints(double points);

//! A value record split at its first two commas: component, property, value.
struct TKdValueRecord {
  QString component;
  QString property;
  QString value;
};
//! The parts of a record text; nullopt for a record with fewer than two commas.
std::optional<TKdValueRecord> SplitValueRecord(const QString& text);
//! "component,property,value".
QString JoinValueRecord(const TKdValueRecord& record);

//! Whether \a head, the first bytes of a file (at least its first item), can be the start of a settings
//! file the program wrote: its first string is the start of a window or the end of the file, or the file
//! is cut short inside one of those.
bool StartsLikeSettingsFile(const QByteArray& head);
//! Bytes that hold the first item of any file.
constexpr int kSettingsFileHeadBytes = 2 + 65535;

//! Writes items to a device. A write that the device takes only in part (a full disk) is a failure;
//! after one, nothing more is written.
class TKdItemWriter {
 public:
  explicit TKdItemWriter(QIODevice& device) : mDevice(device) {}
  void WriteString(const QString& text);
  void WriteFontRecord(const TKdFontRecord& record);

  bool failed() const { return !mFailure.isEmpty(); }
  //! Why writing failed, in the operator's words; empty while nothing failed.
  const QString& failure() const { return mFailure; }

 private:
  void Write(const char* data, qint64 size);

  QIODevice& mDevice;
  QString mFailure;
};

//! Reads items from a device. A failed read leaves a description of the damage and its byte offset;
//! every later read fails at once.
class TKdItemReader {
 public:
  explicit TKdItemReader(QIODevice& device) : mDevice(device) {}
  std::optional<QString> ReadString();
  std::optional<TKdFontRecord> ReadFontRecord();

  bool failed() const { return !mFailure.isEmpty(); }
  //! Where and why reading stopped, in the operator's words; empty while nothing failed.
  const QString& failure() const { return mFailure; }
  qint64 offset() const { return mOffset; }

 private:
  //! Reads up to \a size bytes; the count read, or -1 after a read error.
  qint64 ReadUpTo(char* data, qint64 size);

  QIODevice& mDevice;
  qint64 mOffset = 0;
  QString mFailure;
};

//! One step through a settings file.
struct TKdEvent {
  enum Kind {
    Window,     //!< text: the window's name; its value records follow
    Value,      //!< text: one value record
    ValuesEnd,  //!< the font records follow
    Font,       //!< text: the button's name; font: its record
    FontsEnd,   //!< the next window or the end follows
    FileEnd,    //!< the end-of-file marker: the file is complete
    Damaged,    //!< text: where and why reading stopped; nothing follows
  };
  Kind kind = FileEnd;
  QString text;
  TKdFontRecord font;
};

//! Walks a settings file in the order the program restores it. Every call consumes at least one item
//! or ends the walk, so a damaged file can neither loop nor repeat a record; after FileEnd or Damaged
//! every call returns that event again.
class TKdSettingsParser {
 public:
  explicit TKdSettingsParser(QIODevice& device) : mReader(device) {}
  TKdEvent Next();

  //! The item reader underneath, for reading single items; mixing it with Next() loses the walk.
  TKdItemReader& items() { return mReader; }

 private:
  enum class State { BeforeWindow, Values, Fonts, Done };
  TKdEvent Fail();

  TKdItemReader mReader;
  State mState = State::BeforeWindow;
  TKdEvent mLast;
};

}  // namespace tessaro
