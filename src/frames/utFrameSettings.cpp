/*
 * Fills a frame job from the control table's fresh values, from a settings file or from a map's
 * coordinate system. The file is read as a stream of events: a window event sets the context in
 * which later value and font records are looked up in the control table, converted, range-checked
 * and assigned. MapCoordSysOf turns a spatial reference into settings without touching a job, and
 * ApplyMapCoordSys copies them in. The job is changed in place, so an error midway leaves the
 * earlier assignments standing.
 */
#include "frames/utFrameSettings.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "common/utError.h"
#include "frames/utFrameControlTable.h"
#include "gis/utCoordSys.h"
#include "gis/utInputTransform.h"
#include "settings/utKdStream.h"

namespace tessaro {

namespace {

//! TFieldRangeError naming the control of \a entry and its field when \a value is outside the field's range.
void RequireInRange(const TControlField& entry, const TFieldValue& value, const QString& shown) {
  const QString problem = FrameFieldRangeProblem(entry.field, value, shown);
  if (!problem.isEmpty()) throw TFieldRangeError(QStringLiteral("%1.%2: %3").arg(entry.window, entry.control, problem));
}

QString ApplySettingsEvents(QFile& file, const QString& path, TFrameJob& job);

}  // namespace

TFrameJob FreshInstallationJob() {
  TFrameJob job;
  for (const TControlField& e : FrameControlTable())
    AssignFrameField(e.field, FieldValueOfControl(e, e.freshValue, e.freshFont), job.Parameters, job.Projection);
  // The prefix starts empty whatever the table assigned, since a run sets it on its own copy.
  job.Parameters.ZonePrefix.clear();
  return job;
}

TFrameParameters FreshInstallationParameters() {
  return FreshInstallationJob().Parameters;
}

bool ApplySettingsRecord(const QString& window, const QString& component, const QString& property, const QString& value,
                         TFrameJob& job) {
  const TControlField* e = FindFrameControl(window, component);
  // False tells the caller that the record was not applied; only a value out of range throws.
  if (!e) return false;
  const std::optional<QString> controlValue = ControlValueOfRecord(*e, property, value);
  if (!controlValue) return false;
  // Follows the latest scale record, so a later one can also withdraw the choice.
  if (e->conversion == TControlConversion::ScaleDenominator) job.ScaleChosen = ControlChoosesScale(*e, *controlValue);
  const TFieldValue fieldValue = FieldValueOfControl(*e, *controlValue);
  // A Direct value is quoted in the error as it was written, trimmed; a converted one passes no
  // text, because the control's text is not the field's value.
  RequireInRange(*e, fieldValue, e->conversion == TControlConversion::Direct ? controlValue->trimmed() : QString());
  return AssignFrameField(e->field, fieldValue, job.Parameters, job.Projection);
}

bool ApplySettingsFont(const QString& window, const QString& component, const TKdFontRecord& record, TFrameJob& job) {
  const TControlField* e = FindFrameControl(window, component);
  if (!e || e->kind != TControlKind::Font) return false;
  // The record is applied onto the font the job holds now, not onto a blank one, so the order of
  // font records for one control matters.
  std::optional<TFieldValue> value = FrameFieldValue(e->field, job.Parameters, job.Projection);
  if (!value) return false;
  ApplyFontRecord(record, value->font);
  RequireInRange(*e, *value, QString());
  return AssignFrameField(e->field, *value, job.Parameters, job.Projection);
}

QString ApplySettingsFile(const QString& path, TFrameJob& job) {
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
    throw TessaroError(QStringLiteral("无法读取设置文件%1").arg(path));
  try {
    return ApplySettingsEvents(file, path, job);
  } catch (const TFieldRangeError& e) {
    // Rethrown as the same type with the path added, so callers can still tell a range error from
    // others, which pass through unchanged.
    throw TFieldRangeError(QStringLiteral("设置文件%1中的%2").arg(path, e.message()));
  }
}

namespace {

QString ApplySettingsEvents(QFile& file, const QString& path, TFrameJob& job) {
  TKdSettingsParser parser(file);
  // Holds until the next window event; records before the first one are looked up under an empty
  // window name.
  QString window;
  for (;;) {
    const TKdEvent event = parser.Next();
    switch (event.kind) {
      case TKdEvent::Window:
        window = event.text;
        break;
      case TKdEvent::Value:
        // Lines that do not split and records that match no control are skipped silently, so
        // unknown settings do not stop the file.
        if (const auto record = SplitValueRecord(event.text))
          ApplySettingsRecord(window, record->component, record->property, record->value, job);
        break;
      case TKdEvent::Font:
        ApplySettingsFont(window, event.text, event.font, job);
        break;
      case TKdEvent::ValuesEnd:
      case TKdEvent::FontsEnd:
        break;
      case TKdEvent::Damaged:
        // Damage is returned as a message, not thrown: what was read before it stays in the job.
        // An empty result means that the file was read to its end.
        return QStringLiteral("设置文件%1已损坏，其后的设置未读取：%2").arg(path, event.text);
      case TKdEvent::FileEnd:
        return QString();
    }
  }
}

}  // namespace

std::optional<TMapCoordSys> MapCoordSysOf(const SpatialReference& spatialReference) {
  // A missing or invalid system throws, whereas a valid one that the classification does not
  // recognise gives nullopt.
  if (!spatialReference || !spatialReference->IsValid()) throw TessaroError(QStringLiteral("没有定义坐标系统"));
  TMapCoordSys s;
  // A system outside the program's own supplies only a datum, from its family, and is marked as
  // transformed; no zone settings are derived from it.
  if (!IsProgramSystem(*spatialReference)) {
    s.Transformed = true;
    s.Datum = FrameDatumOfFamily(DatumFamilyOfSystem(*spatialReference));
    return s;
  }
  const TCoordSysClassification c = ClassifySpatialReference(*spatialReference);
  if (!c.recognised) return std::nullopt;
  if (c.kind == KindProjected) {
    s.Datum = c.Datum;
    s.HasZones = true;
    s.AddZoneNumber = c.AddZoneNumber;
    s.ThreeDegreeZones = c.ThreeDegreeZones;
    // Cut toward zero to whole degrees: 117.9 would give 117.
    s.CentralMeridian = int(std::trunc(c.CentralMeridian));
  } else if (c.kind == KindBeijingGeographic) {
    s.GeographicOutput = true;
    s.Datum = TDatum::Beijing1954;
  } else if (c.kind == KindXianGeographic) {
    s.GeographicOutput = true;
    s.Datum = TDatum::Xian1980;
  } else if (c.kind == KindCgcs2000Geographic) {
    s.GeographicOutput = true;
    s.Datum = TDatum::CGCS2000;
  } else {
    s.GeographicOutput = true;
    // Carried in the result instead of thrown, so a caller of MapCoordSysOf still receives the
    // geographic flag.
    s.failure = QStringLiteral("坐标系统错误");
  }
  return s;
}

void ApplyMapCoordSys(const SpatialReference& spatialReference, TFrameJob& job) {
  const std::optional<TMapCoordSys> s = MapCoordSysOf(spatialReference);
  // An unrecognised system leaves the job as it was.
  if (!s) return;
  job.Parameters.GeographicOutput = s->GeographicOutput;
  // Without a datum in the result the job keeps its own, and likewise its zone settings when the
  // system has no zones.
  if (s->Datum) job.Projection.Datum = *s->Datum;
  if (s->HasZones) {
    job.Projection.AddZoneNumber = s->AddZoneNumber;
    job.Projection.ThreeDegreeZones = s->ThreeDegreeZones;
    job.Projection.CentralMeridian = s->CentralMeridian;
  }
  // Thrown last, when GeographicOutput has already been set in the job.
  if (!s->failure.isEmpty()) throw TessaroError(s->failure);
}

}  // namespace tessaro
