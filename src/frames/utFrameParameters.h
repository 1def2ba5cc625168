// The frame job: every frame parameter and the projection settings one generator run reads, given to
// the generator when it is created. Paper distances are in 0.1 mm and become map metres when multiplied
// by ScaleFactor.
#pragma once

#include <QString>
#include <optional>

#include "common/utFontSpec.h"
#include "frames/utFrameGeometry.h"
#include "geodesy/utlbxy.h"
#include "gis/utFrameCodes.h"
#include "gis/utSeriesLayout.h"

namespace tessaro {

//! How a run finds its sheets (the frame tool's "选择创立图廓方式"); every mode but BySheetNumber fills
//! the field placeholders of its texts from the current feature.
enum class TCreationMode { BySheetNumber = 0, BySheetFile = 1, ByAreaFile = 2 };

//! The grid drawn inside the inner frame (the dialog's "网格类型").
enum class TGridType { None = 0, KilometreGrid = 1, Crosshairs = 2, Graticule = 3 };

//! How the corner labels write their coordinates (the dialog's "标注方式").
enum class TCornerLabelMode { DegreesMinutesSeconds = 0, DegreesMinutes = 1, PlaneXY = 2 };
//! Where the degrees of a latitude label stand (the dialog's "纬度的度,表示方式").
enum class TLatDegreePlacement { AgainstInnerFrame = 0, CentredInBand = 1 };

struct TFrameParameters {
  // Scale and run settings
  double ScaleFactor = 1.0;       //!< map metres per 0.1 mm of paper = scale denominator ÷ 10000
  bool GeographicOutput = false;  //!< frames written in longitude/latitude degrees instead of plane metres
  TCreationMode CreationMode = TCreationMode::BySheetNumber;
  QString ZonePrefix;      //!< zone number written before the leading kilometre digits of eastings
  bool DiagramOn = false;  //!< draw the adjoining-sheet diagram
  //! "DX,DY,DZ,RX,RY,RZ,S" from Xian 1980 or Beijing 1954 to WGS 84 / CGCS2000 (+towgs84, position
  //! vector, arc-seconds, ppm); empty: inputs are not shifted between those datums
  QString SevenParameters;

  // Frame geometry (0.1 mm)
  int InnerOuterDistance = 80;
  int OuterFrameWidth = 0;  //!< rectangular frames: 0 outer frame as lines, positive a filled band
  int MapToInnerGap = 160;

  // Grid
  TGridType GridType = TGridType::None;
  int GridInterval = 1000;  //!< ground metres
  TGridStyle GridXStyle = TGridStyle::WholeIntervals;
  TGridStyle GridYStyle = TGridStyle::WholeIntervals;
  bool KmTextOn = false;
  int KmDigitsBefore = 0;
  int KmDigitsAfter = 0;
  double CrossArmLength = 50;   //!< ground metres, not scaled
  double GraticuleLonStep = 0;  //!< degrees
  double GraticuleLatStep = 0;  //!< degrees
  TFontSpec BigNumberFont;
  TFontSpec SmallNumberFont;

  // Corner labels
  bool CornerLabelsOn = false;
  TCornerLabelMode CornerLabelMode = TCornerLabelMode::DegreesMinutesSeconds;
  TLatDegreePlacement LatDegreePlacement = TLatDegreePlacement::AgainstInnerFrame;
  TFontSpec CornerFont;

  // Titles and marginal texts (margins in 0.1 mm)
  QString MainTitle;
  double MainTitleMargin = 0;
  TFontSpec MainTitleFont;
  QString Subtitle1;
  double Subtitle1Margin = 0;
  TFontSpec Subtitle1Font;
  QString Subtitle2;
  double Subtitle2Margin = 0;
  TFontSpec Subtitle2Font;
  QString ScaleText;  //!< "[scale]" becomes the scale denominator
  double ScaleTextMargin = 0;
  TFontSpec ScaleTextFont;
  QString UpperRightText;
  double UpperRightMargin = 0;
  TFontSpec UpperRightFont;
  QString LeftUnitText;  //!< written vertically, one character per line
  double LeftUnitMargin = 0;
  TFontSpec LeftUnitFont;
  QString LowerLeftText = QStringLiteral("leftDownStr");  //!< several lines; date placeholders replaced
  double LowerLeftMargin = 0;
  TFontSpec LowerLeftFont;
  QString LowerRightText = QStringLiteral("rightDownStr");
  double LowerRightMargin = 0;
  TFontSpec LowerRightFont;

  // Adjoining-sheet diagram (0.1 mm)
  double DiagramX = 0;
  double DiagramY = 0;
  double DiagramWidth = 0;
  double DiagramHeight = 0;
  TFontSpec DiagramFont;
  QString SheetNameField;

  // Scale bar (0.1 mm)
  bool ScaleBarOn = false;
  int ScaleBarLength = 1000;
  int ScaleBarTickLength = 20;
  int ScaleBarDistance = 100;
  TFontSpec ScaleBarFont;
};

//! What one run reads: the frame parameters and the projection settings. A run works on its own copy;
//! the rules of a run (a sheet number's letter sets the scale factor, ZonePrefix is set at the start)
//! change that copy only.
struct TFrameJob {
  TFrameParameters Parameters;
  TProjectionSettings Projection;
  //! How a new output stores its datasets; an existing one is added to in its own layout, which must
  //! be this one when it is given. Not a frame parameter: the settings file does not hold it.
  std::optional<TOutputLayout> OutputLayout;
  //! The operator gave the scale (a number in the frame tool's scale box, --scale, --set ScaleFactor).
  //! Without it a run over a sheet file frames each sheet at the scale of its sheet number or size.
  bool ScaleChosen = false;
};

//! Horizontal gap between grid labels and their reference line or edge (0.1 mm).
constexpr int LabelGapX = 5;
//! Vertical gap of grid and corner labels (0.1 mm).
constexpr int LabelGapY = 5;
//! Half the drawn width of the plane outer neatline (code 2, 1 mm in line.lyr), 0.1 mm: labels in the
//! band keep their gap from its inner edge, not from its centre line.
constexpr int OuterNeatlineHalfWidth = 5;
//! Line code of grid lines, ticks, cross arms and graticule chords.
constexpr TLineCode GridLineCode = TLineCode::Frame;

}  // namespace tessaro
