// Settings-file streams: strings and label fonts written to and read from the scrambled settings file
// (format in utKdSetFile.h). The walk over a window's controls that uses them is in gui/utKdFormState.h.
#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "common/utFontSpec.h"
#include "settings/utKdSetFile.h"

class QIODevice;

namespace tessaro {

//! The settings file: "tessaro.set" in the user data folder.
QString SettingsFilePath();

//! The font record of a label font.
TKdFontRecord FontRecordOf(const TFontSpec& fontSpec);
//! Applies a font record to \a fontSpec; a record without description leaves it as it is.
void ApplyFontRecord(const TKdFontRecord& record, TFontSpec& fontSpec);

class TKdWriteStream {
 public:
  //! Takes an open device.
  explicit TKdWriteStream(std::unique_ptr<QIODevice> device);
  virtual ~TKdWriteStream();

  void WriteString(const QString& text);
  void WriteFont(const TFontSpec& fontSpec);

  //! Why writing failed; empty while every write went through.
  const QString& writeFailure() const { return mWriter.failure(); }

 protected:
  QIODevice& device() { return *mDevice; }

 private:
  std::unique_ptr<QIODevice> mDevice;
  TKdItemWriter mWriter;
};

class TKdReadStream {
 public:
  //! Takes an open device.
  explicit TKdReadStream(std::unique_ptr<QIODevice> device);
  virtual ~TKdReadStream();

  //! One string item; nullopt once reading has failed (see damage()).
  std::optional<QString> ReadString();
  //! One font record into \a fontSpec; false once reading has failed.
  bool ReadFont(TFontSpec& fontSpec);

  //! Where and why reading stopped in a damaged file; empty otherwise.
  const QString& damage() const { return mDamage; }

 protected:
  QIODevice& device() { return *mDevice; }
  TKdSettingsParser& parser() { return mParser; }
  //! Notes a Damaged event.
  void NoteDamage(const QString& where) { mDamage = where; }

 private:
  std::unique_ptr<QIODevice> mDevice;
  TKdSettingsParser mParser;
  QString mDamage;
};

}  // namespace tessaro
