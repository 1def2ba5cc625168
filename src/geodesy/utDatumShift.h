// The datum step between an input's coordinate system and a frame's: which family an input datum
// belongs to, whether the step is direct, WGS 84 taken as CGCS2000, or a seven-parameter shift the
// operator must give, and the seven parameters themselves. Plain values: no GIS runtime.
#pragma once

#include <QString>
#include <optional>

#include "geodesy/utDatum.h"

namespace tessaro {

//! Families of input datums. WGS 84 includes the ITRF realisations, which agree with it (and with
//! CGCS2000) to well within map accuracy.
enum class TDatumFamily {
  Cgcs2000,
  Wgs84,
  Xian1980,
  Beijing1954,
  Other,  //!< any other datum: PROJ takes it to WGS 84 first
};

//! The family of a datum by its EPSG code (6326, 1043, 6610, 6214, the ITRF codes) or, when the code
//! is 0 or unknown, by its name as PROJ or an Esri .prj spells it ("World Geodetic System 1984",
//! "D_China_2000", "Xian 1980", …).
TDatumFamily DatumFamilyOf(int datumCode, const QString& datumName);

//! The frame datum an input of \a family is framed in when the operator chooses none: CGCS2000 for
//! CGCS2000, WGS 84 and other datums, else the family's own datum.
TDatum FrameDatumOfFamily(TDatumFamily family);

//! The Chinese name of a datum, as messages and the marginal texts state it: "1980西安坐标系",
//! "1954年北京坐标系", "2000国家大地坐标系".
QString DatumName(TDatum datum);
QString DatumFamilyName(TDatumFamily family);

//! Seven parameters of a shift from a local datum (Xian 1980, Beijing 1954) to WGS 84 / CGCS2000, as
//! PROJ's +towgs84 takes them: translations in metres, rotations in arc-seconds in the position-vector
//! convention, scale difference in parts per million.
struct TSevenParameters {
  double dx = 0, dy = 0, dz = 0;
  double rx = 0, ry = 0, rz = 0;
  double ppm = 0;
};

//! "DX,DY,DZ,RX,RY,RZ,S" read into seven parameters; nothing for an empty (or all-blank) text.
//! TessaroError naming the text for anything else than seven finite numbers.
std::optional<TSevenParameters> ParseSevenParameters(const QString& text);
//! The seven parameters as "+towgs84" writes them: comma-separated, shortest exact form.
QString SevenParametersText(const TSevenParameters& parameters);

//! How the input's datum reaches the frame's.
enum class TDatumStepKind {
  Direct,           //!< the same datum: only the projection changes
  AsCgcs2000,       //!< WGS 84 coordinates taken as CGCS2000 ones
  SevenParameters,  //!< the operator's shift between a local datum and WGS 84 / CGCS2000
};

struct TDatumStep {
  TDatumStepKind kind = TDatumStepKind::Direct;
  //! For the seven-parameter step: true when the input is the local datum (Xian 1980 or Beijing 1954)
  //! and the frame WGS 84 / CGCS2000; false for the other way.
  bool fromLocal = false;
  //! The input's datum is none of the families: PROJ takes it to WGS 84 before the step.
  bool viaWgs84 = false;
  QString notice;  //!< what the operator is told once (empty for a direct step)
};

//! The step from an input of \a source to frames in \a target. \a haveSevenParameters: the operator
//! gave them. TessaroError naming both datums and what to give when the step needs seven parameters
//! that are missing, or goes between Xian 1980 and Beijing 1954 (no single shift joins them).
TDatumStep PlanDatumStep(TDatumFamily source, TDatum target, bool haveSevenParameters);

}  // namespace tessaro
