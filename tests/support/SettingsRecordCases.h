// Settings records of the frame windows and the fields they reach: one table for the engine's reading
// of a settings file into a job and for the windows' control values.
#pragma once

#include <functional>
#include <vector>

#include "frames/utFrameParameters.h"

namespace tessaro::test {

// One record as it stands in a settings file, split into window, component, property and value,
// with the outcome expected from it.
struct TSettingsRecordCase {
  const char* name;
  const char* window;
  const char* component;
  const char* property;
  const char* value;
  // False where the record is expected to be skipped: a Value that is no number, another window, a
  // control outside the table. True does not promise a usable text, since 1:5万 counts as applied
  // and gives scale 1.0.
  bool applied;
  // Receives both parameter sets, though each case looks at just one of them. For a skipped record
  // it names the value that must hold regardless, such as 80 where the record says 5.
  std::function<bool(const TFrameParameters&, const TProjectionSettings&)> check;
};

inline std::vector<TSettingsRecordCase> SettingsRecordCases() {
  using P = const TFrameParameters&;
  using S = const TProjectionSettings&;
  // Values are converted on the way in: scale 25000 becomes 2.5, in units of 10000, and 450
  // seconds become 450 / 3600 = 0.125 degrees. A combo record is decided by the index before the
  // caret, not by its text: 6度分带法 without one means index 0 and so three-degree zones. A datum
  // index outside the group, 7, ends as Xian1980.
  return {
      {"scale 25000", "TFrmTkTool", "edtMapscale1", "Text", "25000", true, [](P p, S) { return p.ScaleFactor == 2.5; }},
      {"scale not a number", "TFrmTkTool", "edtMapscale1", "Text", "1:5万", true,
       [](P p, S) { return p.ScaleFactor == 1.0; }},
      {"graticule seconds", "TFrmset", "seJd", "Value", "450", true,
       [](P p, S) { return p.GraticuleLonStep == 0.125; }},
      {"combo index before caret", "TFrmTkTool", "cbFdf", "items", "1^3度分带法<Br>6度分带法<Br>", true,
       [](P, S s) { return !s.ThreeDegreeZones; }},
      {"combo without caret is index 0", "TFrmTkTool", "cbFdf", "items", "6度分带法", true,
       [](P, S s) { return s.ThreeDegreeZones; }},
      {"radio second item", "TFrmset", "Rg4JAnn", "itemindex", "0", true, [](P p, S) { return !p.CornerLabelsOn; }},
      {"datum radio", "TFrmTkTool", "gb8054", "itemindex", "1", true, [](P, S s) { return s.IsBeijing54(); }},
      {"datum radio third item", "TFrmTkTool", "gb8054", "itemindex", "2", true,
       [](P, S s) { return s.Datum == TDatum::CGCS2000; }},
      {"datum radio outside the group", "TFrmTkTool", "gb8054", "itemindex", "7", true,
       [](P, S s) { return s.Datum == TDatum::Xian1980; }},
      {"geographic radio", "TFrmTkTool", "rgjw", "itemindex", "1", true, [](P p, S) { return p.GeographicOutput; }},
      {"check box exact True", "TFrmset", "chkscaleBarShow", "checked", "True", true,
       [](P p, S) { return p.ScaleBarOn; }},
      {"check box lower-case true is off", "TFrmset", "Chkiskmann", "checked", "true", true,
       [](P p, S) { return !p.KmTextOn; }},
      {"memo line breaks in any case", "TFrmset", "morb", "lines", "A<BR>b<br>", true,
       [](P p, S) { return p.LowerRightText == "A\nb"; }},
      {"edit text with commas", "TFrmset", "edtmian", "Text", "甲,乙,丙", true,
       [](P p, S) { return p.MainTitle == "甲,乙,丙"; }},
      {"component name in other case", "TFrmset", "SENW", "Value", "120", true,
       [](P p, S) { return p.InnerOuterDistance == 120; }},
      {"central meridian", "TFrmTkTool", "centerL", "Value", "117", true,
       [](P, S s) { return s.CentralMeridian == 117; }},
      {"value that is no number is skipped", "TFrmset", "senw", "Value", "abc", false,
       [](P p, S) { return p.InnerOuterDistance == 80; }},
      {"record of another window is skipped", "TFrmMain", "senw", "Value", "5", false,
       [](P p, S) { return p.InnerOuterDistance == 80; }},
      {"control outside the table is skipped", "TFrmTkTool", "edtMapNO", "Text", "E45", false,
       [](P p, S) { return p.CreationMode == TCreationMode::BySheetFile; }},
  };
}

}  // namespace tessaro::test
