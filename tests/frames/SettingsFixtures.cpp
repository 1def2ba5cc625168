/*
 * Writes a settings file item by item through TKdItemWriter: two window records, the first with
 * values and a font, the second with one value.
 */
#include "SettingsFixtures.h"

#include <gtest/gtest.h>

#include <QFile>

#include "settings/utKdSetFile.h"
#include "settings/utKdStream.h"

namespace tessaro::test {

void WriteFrameWindowSettings(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  TKdItemWriter w(file);
  w.WriteString(kWindowMarker);
  w.WriteString("TFrmset");
  w.WriteString("senw,Value,120");
  w.WriteString("edtru,Text,机密");
  w.WriteString(kSectionEndMarker);
  w.WriteString("btnRightUp");
  w.WriteFontRecord(FontRecordOf(TFontSpec("黑体", 12)));
  w.WriteString(kSectionEndMarker);
  w.WriteString(kWindowMarker);
  w.WriteString("TFrmTkTool");
  w.WriteString("edtMapscale1,Text,25000");
  w.WriteString(kSectionEndMarker);
  // The second marker closes the font part, which is empty here but held btnRightUp for TFrmset.
  w.WriteString(kSectionEndMarker);
  w.WriteString(kFileEndMarker);
}

}  // namespace tessaro::test
