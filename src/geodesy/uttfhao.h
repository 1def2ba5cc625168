// National map-sheet numbers (图幅号): the new 10-character form (GB/T 13989) and the old hyphenated
// form, the sizes of the sheets per scale, the extent of a sheet, and the sheet that contains a point.
// Positions in numbers are 1-based characters of the text. Bad input comes back as a status with the operator's message
// (TItemStatus); nothing is shown here.
#pragma once

#include <QChar>
#include <QString>

#include "common/utError.h"

namespace tessaro {

//! A sheet's scale and geodetic extent, all angles in decimal degrees.
struct SheetExtent {
  int ScaleIndex = 0;    //!< 0 (1:1,000,000) … 7 (1:5,000)
  double West = 0.0;     //!< longitude of the west edge
  double South = 0.0;    //!< latitude of the south edge
  double LonSize = 0.0;  //!< east edge = West + LonSize
  double LatSize = 0.0;  //!< north edge = South + LatSize
};

//! Number of scales (scale letters A–H).
constexpr int kSheetScaleCount = 8;

//! Longitude and latitude size (degrees) of a sheet of scale letter A–H; false for any other letter.
bool ScaleLetterSize(QChar letter, double& lonSize, double& latSize);

//! The operator's text for a scale index outside 0–7.
QString BadScaleIndexText();

//! \a units, a position in 1:5,000 sheet units along one axis (32 per degree of longitude, 48 per degree
//! of latitude), put onto the nearest sheet edge when it lies within 1e-7 units of it, so that decimal
//! input such as 16.041666666667 names the edge it means.
double SnapToSheetEdge(double units);

//! Scale denominator of a scale index 0–7 (1000000 … 5000); 0 outside.
int ScaleDenominator(int scaleIndex);
//! Scale index 0–7 of a denominator (1000000 … 5000); -1 when it is not one of the eight.
int ScaleIndexOfDenominator(long long denominator);

//! Parses a new number (10 characters, or the 3-character 1:1,000,000 form such as J50). A blank text
//! fails without a message; a field that is not an integer or a scale letter outside A–H fails with
//! "输入的" + text + ",错误的图幅号". Bands, columns and rows are not range-checked.
TItemStatus MapNoToExtent(const QString& text, SheetExtent& extent);

//! Converts an old hyphenated number (J-50-5-(24)-c) to the new form (J50H006079); \a kind receives the
//! scale index of the result (0–7). Empty when the text is shorter than 4 characters (without a
//! message) or a part cannot be read (the reason "输入的" + text + ",错误的旧图幅号").
QString OldMapNoToNew(const QString& text, int& kind);
QString OldMapNoToNew(const QString& text);
//! OldMapNoToNew with \a status saying why the number is empty (without a message for a short text).
QString OldMapNoToNew(const QString& text, int& kind, TItemStatus& status);

//! The entry point for typed numbers: a new number of exactly 10 characters is returned unchanged, a
//! number with "-" is converted by OldMapNoToNew; anything else gives "" (the reason "图幅号输入错误").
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

//! New number of the sheet of scale \a scaleIndex (0–7) that contains the point \a lon, \a lat (decimal
//! degrees, 0 <= lon < 180, 0 <= lat < 88). A point on an edge belongs to the sheet north-east of it.
//! 1:1,000,000 sheets are written in the 3-character form (J50). Outside the domain or for a bad scale
//! index the result is empty (the reason says which).
QString MapNoAt(double lon, double lat, int scaleIndex);
//! MapNoAt with \a status saying why the number is empty.
QString MapNoAt(double lon, double lat, int scaleIndex, TItemStatus& status);

//! Old hyphenated number of the same sheet as MapNoAt (J-50, J-50-A, J-50-[1], J-50-1, J-50-1-A,
//! J-50-1-A-1, J-50-1-(1), J-50-1-(1)-a); empty like MapNoAt.
QString OldMapNoAt(double lon, double lat, int scaleIndex);
//! OldMapNoAt with \a status saying why the number is empty.
QString OldMapNoAt(double lon, double lat, int scaleIndex, TItemStatus& status);

}  // namespace tessaro
