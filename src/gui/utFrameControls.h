// The values of the frame windows' controls (TFrmset and TFrmTkTool) as the windows hold them, keyed by
// control name, and the frame job they give through the engine's control table (utFrameControlTable).
// The widget walk that fills them is utFrameControlWidgets.
#pragma once

#include <QMap>
#include <QString>

#include "common/utFontSpec.h"
#include "frames/utFrameControlTable.h"
#include "frames/utFrameSettings.h"
#include "gis/utSpatialReference.h"

namespace tessaro {

//! The values of the controls in the table, as the dialogs hold them.
class TFrameControlValues {
 public:
  //! The values of a fresh installation.
  TFrameControlValues();

  //! The value text of a control ("" for an unknown control). Memo texts use "\n" between lines.
  QString Value(const QString& control) const;
  //! Sets a control's value text; unknown controls are ignored.
  void SetValue(const QString& control, const QString& value);
  //! Item index of a radio group or combo box, or the value of a spin edit, as an integer (0 when none).
  int Index(const QString& control) const;
  void SetIndex(const QString& control, int index) { SetValue(control, QString::number(index)); }

  TFontSpec Font(const QString& control) const;
  void SetFont(const QString& control, const TFontSpec& font);

  //! Applies one value record of the settings file (component, property, value) of \a window.
  //! Returns false when the record is skipped: another window, a control outside the table, another
  //! property or a value that cannot be converted.
  bool ApplyRecord(const QString& window, const QString& component, const QString& property, const QString& value);

 private:
  QMap<QString, QString> mValues;  // keyed by lower-case control name
  QMap<QString, TFontSpec> mFonts;
};

//! The frame job of the control values, through the table, with an empty ZonePrefix. DiagramOn stays
//! off (the frame tool sets it per mode).
TFrameJob CollectFrameParameters(const TFrameControlValues& controls);

//! Sets the frame tool's coordinate controls (rgjw, gb8054, rgisband, cbFdf, centerL) from a spatial
//! reference, as MapCoordSysOf fixes them: plane or geodetic coordinates, the datum (gb8054 item 0 Xian
//! 1980, 1 Beijing 1954, 2 CGCS2000) and for plane systems the zones. Throws "没有定义坐标系统" without
//! one. A system that is none of the program's (UTM, WGS 84, Web Mercator) gives plane coordinates in the
//! datum of its family and leaves the zones: its inputs are transformed into the zone of their centre.
void ApplyMapCoordSys(const SpatialReference& spatialReference, TFrameControlValues& controls);

}  // namespace tessaro
