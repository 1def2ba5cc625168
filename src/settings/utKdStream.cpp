/*
 * Turns label fonts into the file's font records and back, and ties the item writer and reader to
 * a device that the stream owns. A font going out becomes a negative pixel height, a weight from
 * 100 to 900 and a colour value. A record coming in is laid over the font the caller already
 * holds, so an empty face name or a zero height keeps the old setting. A failed read copies the
 * reader's failure text into the stream's damage text.
 */
#include "settings/utKdStream.h"

#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <cmath>

#include "common/utKgpub.h"

namespace tessaro {
namespace {

// Qt5 weights (QFont::Weight) beside the description's weights 100 … 900.
constexpr int kWeights[][2] = {{QFont::Thin, 100},   {QFont::ExtraLight, 200}, {QFont::Light, 300},
                               {QFont::Normal, 400}, {QFont::Medium, 500},     {QFont::DemiBold, 600},
                               {QFont::Bold, 700},   {QFont::ExtraBold, 800},  {QFont::Black, 900}};

// Picks the nearest table entry. The comparison is strict, so a tie goes to the lighter entry: Qt
// weight 60 lies 3 from both Medium (57) and DemiBold (63) and yields 500.
int DescriptionWeight(int qtWeight) {
  int best = 400, distance = 1000;
  for (const auto& w : kWeights)
    if (std::abs(w[0] - qtWeight) < distance) {
      distance = std::abs(w[0] - qtWeight);
      best = w[1];
    }
  return best;
}

int QtWeight(int descriptionWeight) {
  if (descriptionWeight <= 0) return QFont::Normal;  // 0 is the platform's default weight
  int best = QFont::Normal, distance = 100000;
  for (const auto& w : kWeights)
    if (std::abs(w[1] - descriptionWeight) < distance) {
      distance = std::abs(w[1] - descriptionWeight);
      best = w[0];
    }
  return best;
}

}  // namespace

QString SettingsFilePath() {
  return UserDataFolder() + QStringLiteral("tessaro.set");
}

TKdFontRecord FontRecordOf(const TFontSpec& fontSpec) {
  const QFont& f = fontSpec.font;
  TKdFontRecord record;
  record.color = std::uint32_t(ToColorRef(fontSpec.color.isValid() ? fontSpec.color : QColor(Qt::black)));
  // Qt reports a pixel size of -1 for a font set in points, so those go through the 96 dpi
  // conversion: 50 pt is stored as -67.
  if (f.pixelSize() > 0)
    record.height = -f.pixelSize();
  else
    record.height = -PixelHeightOfPoints(f.pointSizeF());
  record.weight = DescriptionWeight(f.weight());
  record.italic = f.italic() ? 1 : 0;
  record.underline = f.underline() ? 1 : 0;
  record.strikeOut = f.strikeOut() ? 1 : 0;
  record.charSet = TKdFontRecord::kChineseCharSet;
  record.faceName = f.family();
  return record;
}

void ApplyFontRecord(const TKdFontRecord& record, TFontSpec& fontSpec) {
  if (!record.described()) return;
  QFont f = fontSpec.font;
  if (!record.faceName.isEmpty()) f.setFamily(record.faceName);
  if (record.height != 0) f.setPointSizeF(record.points());
  f.setWeight(QtWeight(record.weight));
  f.setItalic(record.italic != 0);
  f.setUnderline(record.underline != 0);
  f.setStrikeOut(record.strikeOut != 0);
  fontSpec.font = f;
  if ((record.color >> 24) == 0xFF)  // a system colour: the text colour of the desktop
    fontSpec.color = QGuiApplication::palette().color(QPalette::WindowText);
  else
    fontSpec.color = FromColorRef(int(record.color & 0x00FFFFFF));
}

// --- streams --------------------------------------------------------------------------------------

TKdWriteStream::TKdWriteStream(std::unique_ptr<QIODevice> device) : mDevice(std::move(device)), mWriter(*mDevice) {}

// Members are destroyed in reverse order of declaration, so the writer goes before the device it
// refers to.
TKdWriteStream::~TKdWriteStream() = default;

void TKdWriteStream::WriteString(const QString& text) {
  mWriter.WriteString(text);
}

void TKdWriteStream::WriteFont(const TFontSpec& fontSpec) {
  mWriter.WriteFontRecord(FontRecordOf(fontSpec));
}

TKdReadStream::TKdReadStream(std::unique_ptr<QIODevice> device) : mDevice(std::move(device)), mParser(*mDevice) {}

TKdReadStream::~TKdReadStream() = default;

std::optional<QString> TKdReadStream::ReadString() {
  std::optional<QString> text = mParser.items().ReadString();
  if (!text) mDamage = mParser.items().failure();
  return text;
}

// A record without description still counts as read: the result is true and fontSpec stays
// unchanged.
bool TKdReadStream::ReadFont(TFontSpec& fontSpec) {
  const std::optional<TKdFontRecord> record = mParser.items().ReadFontRecord();
  if (!record) {
    mDamage = mParser.items().failure();
    return false;
  }
  ApplyFontRecord(*record, fontSpec);
  return true;
}

}  // namespace tessaro
