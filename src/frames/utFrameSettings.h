// The frame job before a run: the values of a fresh installation, the frame windows' records of a
// settings file, and the coordinate settings a map's or an input's coordinate system fixes. The windows,
// the settings file and the batch tool all reach the job through the one control table (utFrameControlTable).
#pragma once

#include <QString>
#include <optional>

#include "frames/utFrameParameters.h"
#include "gis/utSpatialReference.h"
#include "settings/utKdSetFile.h"

namespace tessaro {

//! The job of a fresh installation: the table's fresh values, an empty ZonePrefix, DiagramOn off.
TFrameJob FreshInstallationJob();
//! The frame parameters of FreshInstallationJob.
TFrameParameters FreshInstallationParameters();

//! Applies one value record (component, property, value) of the settings file's \a window to \a job.
//! Returns false when the record is skipped: another window, a control outside the table, another
//! property or a value that cannot be converted. TFieldRangeError (naming the window, the control and
//! its field) for a value outside the field's range; so for a font of ApplySettingsFont.
bool ApplySettingsRecord(const QString& window, const QString& component, const QString& property, const QString& value,
                         TFrameJob& job);
//! Applies the font record of the button \a component of \a window; false when it is skipped.
bool ApplySettingsFont(const QString& window, const QString& component, const TKdFontRecord& record, TFrameJob& job);

//! Applies the TFrmset and TFrmTkTool records of the settings file at \a path to \a job. Throws
//! TessaroError "无法读取设置文件" + path when the file cannot be read. A damaged file keeps what came
//! before the damage; the result is then the operator's warning ("设置文件…已损坏，其后的设置未读取：…"),
//! otherwise empty. TFieldRangeError "设置文件…中的…" for a value outside its field's range.
QString ApplySettingsFile(const QString& path, TFrameJob& job);

//! What a coordinate system fixes of a run's coordinate settings.
struct TMapCoordSys {
  bool GeographicOutput = false;
  std::optional<TDatum> Datum;  //!< unset where the system leaves the datum as it is
  bool HasZones = false;        //!< a Gauss-Krüger system: the three zone settings below apply
  bool AddZoneNumber = false;
  bool ThreeDegreeZones = true;
  int CentralMeridian = 0;  //!< whole degrees, truncated toward zero
  QString failure;          //!< "坐标系统错误": GeographicOutput still applies, then the action stops
  //! None of the program's systems: inputs are transformed into the plane frames of the datum (the
  //! family's: WGS 84 and other datums give CGCS2000), in the zone of the data's centre.
  bool Transformed = false;
};

//! The settings \a spatialReference fixes. A system that is none of the program's (UTM, WGS 84, Web
//! Mercator, a custom one) gives plane frames in the datum of its family and no zone settings. Throws
//! TessaroError "没有定义坐标系统" without a valid system.
std::optional<TMapCoordSys> MapCoordSysOf(const SpatialReference& spatialReference);

//! Sets GeographicOutput and the projection settings of \a job from \a spatialReference (MapCoordSysOf);
//! throws "没有定义坐标系统", or "坐标系统错误" after setting GeographicOutput.
void ApplyMapCoordSys(const SpatialReference& spatialReference, TFrameJob& job);

}  // namespace tessaro
