// The frame of one standard sheet given by its number (new form E45G095066 or old form J-50-5-(24)):
// corners from the sheet's geodetic extent, projected with the job's projection in plane mode, the scale
// of the run (texts and band) from the number's scale letter and the output's coordinate system built for the run.
#pragma once

#include "frames/utstandardMap.h"

namespace tessaro {

class TCreateTkByTfhao : public TstandardMap {
 public:
  //! Create: the generator on \a outputPath for \a sheetNumber as typed.
  TCreateTkByTfhao(const TFrameJob& job, const QString& sheetNumber, const QString& outputPath);

  //! Frames the sheet; a number that cannot be read stops with its reason in Problems, creating no
  //! dataset.
  void Run();
  //! Parses the number and fills the scale factor, the geographic box and the corners.
  bool SetupFromSheetNumber();
  //! ScaleFactor of a scale index 0 (A, 1:1,000,000) … 7 (H, 1:5,000); 0 outside.
  static double ScaleOfLetter(int scaleIndex);
  //! The coordinate system of the run and the output dataset named from the number.
  void CreateOutput();

  QString SheetNumber;
};

}  // namespace tessaro
