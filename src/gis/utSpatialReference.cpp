/*
 * Reads the number out of an authority id: "EPSG:4326" gives 4326, while "USER:100000" gives 0.
 */
#include "gis/utSpatialReference.h"

namespace tessaro {

int TSpatialReference::EpsgCode() const {
  if (!crs.isValid()) return 0;
  const QString authid = crs.authid();
  if (!authid.startsWith(QLatin1String("EPSG:"), Qt::CaseInsensitive)) return 0;
  bool ok = false;
  const int code = authid.mid(5).toInt(&ok);
  return ok ? code : 0;
}

}  // namespace tessaro
