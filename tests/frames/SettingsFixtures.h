// A settings file of both frame windows, as the desktop program saves it.
#pragma once

#include <QString>

namespace tessaro::test {

//! Writes at \a path: TFrmset with senw 120, edtru "机密" and the font btnRightUp 黑体 12 pt; TFrmTkTool
//! with the scale 25000.
void WriteFrameWindowSettings(const QString& path);

}  // namespace tessaro::test
