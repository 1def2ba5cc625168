// National map-sheet numbers (图幅号): the new form of GB/T 13989 (10 characters from 1:1,000,000 to
// 1:2,000, 12 characters at 1:1,000 and 1:500) and the old hyphenated form (1:1,000,000 to 1:5,000 only),
// the sizes of the sheets per scale, the extent of a sheet, and the sheet that contains a point.
// Positions in numbers are 1-based characters of the text. Bad input comes back as a status with the operator's message
// (TItemStatus); nothing is shown here.
// The program's sheets lie in 0°–180° E, 0°–88° N: bands A–V, 1:1,000,000 columns 31–60.
#pragma once

#include <QChar>
#include <QString>

#include "common/utError.h"

namespace tessaro {

//! A sheet's scale and geodetic extent, all angles in decimal degrees.
struct SheetExtent {
  int ScaleIndex = 0;    //!< 0 (1:1,000,000) … 7 (1:5,000), 8 (1:2,000), 9 (1:1,000), 10 (1:500)
  double West = 0.0;     //!< longitude of the west edge
  double South = 0.0;    //!< latitude of the south edge
  double LonSize = 0.0;  //!< east edge = West + LonSize
  double LatSize = 0.0;  //!< north edge = South + LatSize
};

//! Number of scales (scale letters A–K).
constexpr int kSheetScaleCount = 11;
//! Scales 0 … kOldNumberScaleCount − 1 (1:1,000,000 to 1:5,000) also have old hyphenated numbers.
constexpr int kOldNumberScaleCount = 8;

//! Longitude and latitude size (degrees) of a sheet of scale letter A–K; false for any other letter.
bool ScaleLetterSize(QChar letter, double& lonSize, double& latSize);

//! The operator's text for a scale index outside 0–10.
QString BadScaleIndexText();

//! The grid in which the sheet edges of a scale are whole numbers: 1:5,000 sheets for scales 0–7
//! (32 per degree of longitude, 48 per degree of latitude), 1:500 sheets for scales 8–10 (384 and 576).
struct TSheetGrid {
  double UnitsPerDegreeLon = 32.0;
  double UnitsPerDegreeLat = 48.0;
  long long UnitsPerMillionSheet = 192;  //!< along each axis of a 1:1,000,000 sheet
  long long UnitsPerSheet = 1;           //!< along each axis of a sheet of the scale
};
//! The grid of a scale index 0–10 (the 1:1,000,000 grid of 1:5,000 units for any other index).
TSheetGrid SheetGridOf(int scaleIndex);

//! \a units, a position in units of a sheet grid along one axis, put onto the nearest sheet edge when it
//! lies within 1e-7 units of it, so that decimal input such as 16.041666666667 names the edge it means.
double SnapToSheetEdge(double units);

//! Scale denominator of a scale index 0–10 (1000000 … 5000, 2000, 1000, 500); 0 outside.
int ScaleDenominator(int scaleIndex);
//! Scale index 0–10 of the sheets of \a lonSize × \a latSize degrees, each within 5 % of its size (the
//! sizes of neighbouring scales differ by a factor of at least 1.5); -1 when no scale's sheets have that size.
int ScaleIndexOfSheetSize(double lonSize, double latSize);
//! Scale index 0–10 of a denominator; -1 when it is not one of the eleven.
int ScaleIndexOfDenominator(long long denominator);
//! Length in characters of the full new number of a scale index: 10 for scales 0–8, 12 for 1:1,000 and
//! 1:500 (four-digit row and column).
int SheetNumberLength(int scaleIndex);

//! Parses a new number: 10 characters (scale letters A–I), 12 characters (J, K), or the 3-character
//! 1:1,000,000 form such as J50. A blank text fails without a message. A text of another length, a field
//! that is not an integer, a scale letter outside A–K, a band outside A–V, a column outside 31–60 or a row
//! or column outside the sheets of the scale in its 1:1,000,000 sheet fails with "输入的" + text +
//! ",错误的图幅号".
TItemStatus MapNoToExtent(const QString& text, SheetExtent& extent);

//! Converts an old hyphenated number (J-50-5-(24)-c) to the new form (J50H006079); \a kind receives the
//! scale index of the result (0–7). Empty when the text is shorter than 4 characters (silently) or a
//! part cannot be read or lies outside its subdivision (1:100,000 number 1–144, [1]–[16], (1)–(64),
//! letters A–D or a–d, quarters 1–4), with "输入的" + text + ",错误的旧图幅号". The band and the
//! 1:1,000,000 column are checked by MapNoToExtent.
QString OldMapNoToNew(const QString& text, int& kind);
QString OldMapNoToNew(const QString& text);
//! OldMapNoToNew with \a status saying why the number is empty (without a message for a short text).
QString OldMapNoToNew(const QString& text, int& kind, TItemStatus& status);

//! The entry point for typed numbers: a new number of exactly 10 or 12 characters is returned unchanged,
//! a number with "-" is converted by OldMapNoToNew; anything else gives "" (the reason "图幅号输入错误").
QString NormalizeMapNo(const QString& text);
//! NormalizeMapNo with \a status saying why the number is empty.
QString NormalizeMapNo(const QString& text, TItemStatus& status);

//! A typed sheet number in its new form with its extent, or why it has none.
struct TSheetNumber {
  QString number;  //!< NormalizeMapNo of the text; empty when \a status failed
  SheetExtent extent;
  TItemStatus status;  //!< the reason is never empty: "图幅号输入错误" where the steps give none
};
//! NormalizeMapNo, then MapNoToExtent, with the reason of the step that failed.
TSheetNumber ReadSheetNumber(const QString& text);

//! Central meridian (whole degrees) of the 3-degree zone containing the sheet's west edge, or -1 when the
//! number is not valid.
double MapNoCentralMeridian(const QString& text);

//! New number of the sheet of scale \a scaleIndex (0–10) that contains the point \a lon, \a lat (decimal
//! degrees, 0 <= lon < 180, 0 <= lat < 88). A point on an edge belongs to the sheet north-east of it.
//! 1:1,000,000 sheets are written in the 3-character form (J50). Outside the domain or for a bad scale
//! index the result is empty (the reason says which).
QString MapNoAt(double lon, double lat, int scaleIndex);
//! MapNoAt with \a status saying why the number is empty.
QString MapNoAt(double lon, double lat, int scaleIndex, TItemStatus& status);

//! Old hyphenated number of the same sheet as MapNoAt (J-50, J-50-A, J-50-[1], J-50-1, J-50-1-A,
//! J-50-1-A-1, J-50-1-(1), J-50-1-(1)-a); empty like MapNoAt. The large scales 8–10 have
//! no old form: "1:2000比例尺没有旧图幅号" (or 1000, 500) and empty.
QString OldMapNoAt(double lon, double lat, int scaleIndex);
//! OldMapNoAt with \a status saying why the number is empty.
QString OldMapNoAt(double lon, double lat, int scaleIndex, TItemStatus& status);

}  // namespace tessaro
