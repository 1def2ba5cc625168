/*
 * Frames one standard sheet from its number alone. The number yields a geodetic box and a scale,
 * the box yields the four inner corners, in degrees or projected to the plane, and the coordinate
 * system and output are made from these. SetupFromSheetNumber therefore has to succeed before
 * CreateOutput, which reads the corners through InscribedRect.
 */
#include "frames/utCreateTkByTfhao.h"

#include "common/utError.h"
#include "geodesy/utlbxy.h"
#include "geodesy/uttfhao.h"
#include "gis/utCoordSys.h"
#include "gis/utFieldHelpers.h"

namespace tessaro {

TCreateTkByTfhao::TCreateTkByTfhao(const TFrameJob& job, const QString& sheetNumber, const QString& outputPath)
    : TstandardMap(job, outputPath, QString()), SheetNumber(sheetNumber) {}

// The floating divisor keeps the fraction: 1:5,000 gives 0.5, where whole numbers would give 0;
// 1:1,000,000 gives 100.
double TCreateTkByTfhao::ScaleOfLetter(int scaleIndex) {
  return ScaleDenominator(scaleIndex) / 10000.0;
}

void TCreateTkByTfhao::Run() {
  if (!HasOutputPath()) throw TessaroError(QStringLiteral("输出文件名不能为空"));
  ApplySheetZonePrefix();
  if (!SetupFromSheetNumber()) return;
  CheckSheetParameters();
  CreateOutput();
  TtkBaseClass::DrawSheet([this] { DrawSheet(); });
}

bool TCreateTkByTfhao::SetupFromSheetNumber() {
  const TSheetNumber sheet = ReadSheetNumber(SheetNumber.trimmed());
  if (!Record(sheet.status)) return false;
  const SheetExtent& extent = sheet.extent;
  // The letter sets the scale of the run: texts, band and domain all follow it.
  SetScaleFactor(ScaleOfLetter(extent.ScaleIndex));
  GeoWest = extent.West;
  GeoSouth = extent.South;
  GeoWidth = extent.LonSize;
  GeoHeight = extent.LatSize;
  // Both arrays run south-west, north-west, north-east, south-east: West 87 with LonSize 3 gives
  // 87, 87, 90, 90, and South 40 with LatSize 2 gives 40, 42, 42, 40.
  const double lon[4] = {extent.West, extent.West, extent.West + extent.LonSize, extent.West + extent.LonSize};
  const double lat[4] = {extent.South, extent.South + extent.LatSize, extent.South + extent.LatSize, extent.South};
  for (int k = 0; k < 4; ++k) {
    if (Job.Parameters.GeographicOutput) {
      InnerX[k] = lon[k];
      InnerY[k] = lat[k];
    } else {
      GeoToPlane(lon[k], lat[k], InnerX[k], InnerY[k]);
    }
  }
  ComputeOuterCorners();
  return true;
}

void TCreateTkByTfhao::CreateOutput() {
  const TProjectionSettings& s = Job.Projection;
  SpatialReference system;
  if (Job.Parameters.GeographicOutput) {
    system = GeographicSystem(s.Datum);
  } else {
    const TSheetRect r = InscribedRect();
    const int zone = ZoneOfMeridian(s.ThreeDegreeZones, s.CentralMeridian);
    // Tested before the system is built, so that the operator reads which meridian and zone
    // failed. Meridian 87 is zone 29 in 3-degree zones and zone 15 in 6-degree ones.
    if (ProjectedSystemCode(s.Datum, zone, s.ThreeDegreeZones, s.AddZoneNumber) <= 0)
      throw TessaroError(QStringLiteral("图幅%1的中央经线%2°（%3度带第%4带）不在本程序的坐标系统之内，"
                                        "只能生成中国范围内各投影带的图幅")
                             .arg(SheetNumber)
                             .arg(s.CentralMeridian)
                             .arg(s.ThreeDegreeZones ? 3 : 6)
                             .arg(zone));
    system = ProjectedSystem(s.Datum, zone, s.ThreeDegreeZones, s.AddZoneNumber);
    SetDomainAround(system, r.xW, r.yS, r.xE, r.yN);
  }
  QString name = SheetNumber;
  PrepareOutput(name, system);
}

}  // namespace tessaro
