/*
 * Holds the control values as text, with fonts in a map of their own, and turns them into a frame
 * job or fills them from settings records and a map's coordinate system. The constructor enters a
 * key for each entry of the table, and the setters overwrite existing keys only, so the set of
 * known controls is fixed from then on. Numbers are kept as decimal text and converted when Index
 * reads them.
 */
#include "gui/utFrameControls.h"

#include "common/utError.h"

namespace tessaro {

namespace {

// The window is not part of the key, so table entries with the same control name in two windows
// would share one value.
QString Key(const QString& control) {
  return control.toLower();
}

}  // namespace

TFrameControlValues::TFrameControlValues() {
  for (const TControlField& e : FrameControlTable()) {
    if (e.kind == TControlKind::Font)
      mFonts[Key(e.control)] = e.freshFont;
    else
      mValues[Key(e.control)] = e.freshValue;
  }
}

QString TFrameControlValues::Value(const QString& control) const {
  return mValues.value(Key(control));
}

void TFrameControlValues::SetValue(const QString& control, const QString& value) {
  const QString key = Key(control);
  if (mValues.contains(key)) mValues[key] = value;
}

int TFrameControlValues::Index(const QString& control) const {
  return ControlIndex(Value(control));
}

TFontSpec TFrameControlValues::Font(const QString& control) const {
  return mFonts.value(Key(control));
}

void TFrameControlValues::SetFont(const QString& control, const TFontSpec& font) {
  const QString key = Key(control);
  if (mFonts.contains(key)) mFonts[key] = font;
}

bool TFrameControlValues::ApplyRecord(const QString& window, const QString& component, const QString& property,
                                      const QString& value) {
  // The record is converted before anything is stored, so a skipped record leaves the old value in
  // place.
  const TControlField* e = FindFrameControl(window, component);
  if (!e) return false;
  const std::optional<QString> controlValue = ControlValueOfRecord(*e, property, value);
  if (!controlValue) return false;
  SetValue(e->control, *controlValue);
  return true;
}

TFrameJob CollectFrameParameters(const TFrameControlValues& controls) {
  TFrameJob job;
  for (const TControlField& e : FrameControlTable()) {
    // Each control lives in one of the two maps, so the other argument is an empty text or a
    // default font.
    AssignFrameField(e.field, FieldValueOfControl(e, controls.Value(e.control), controls.Font(e.control)),
                     job.Parameters, job.Projection);
    // Set by any entry that chooses a scale and not cleared by later ones.
    if (ControlChoosesScale(e, controls.Value(e.control))) job.ScaleChosen = true;
  }
  // Cleared after the loop, so that nothing an entry may have assigned to it remains.
  job.Parameters.ZonePrefix.clear();
  return job;
}

void ApplyMapCoordSys(const SpatialReference& spatialReference, TFrameControlValues& controls) {
  const std::optional<TMapCoordSys> s = MapCoordSysOf(spatialReference);
  // Without a result the controls keep their values and nothing is thrown.
  if (!s) return;
  controls.SetIndex("rgjw", s->GeographicOutput ? 1 : 0);
  if (s->Datum) controls.SetIndex("gb8054", int(*s->Datum));
  // Without zones the three zone controls keep their earlier values. With three-degree zones, zone
  // numbers and the meridian 117 they become rgisband 1, cbFdf 0 and centerL 117.
  if (s->HasZones) {
    controls.SetIndex("rgisband", s->AddZoneNumber ? 1 : 0);
    controls.SetIndex("cbFdf", s->ThreeDegreeZones ? 0 : 1);
    controls.SetIndex("centerL", s->CentralMeridian);
  }
  // Thrown last, so whatever could be determined is already in the controls when the caller sees
  // the error.
  if (!s->failure.isEmpty()) throw TessaroError(s->failure);
}

}  // namespace tessaro
