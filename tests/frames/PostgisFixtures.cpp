#include "PostgisFixtures.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QStringList>
#include <memory>

namespace tessaro::test {

std::map<QString, long long> RowsPerDataset(const QString& source) {
  std::map<QString, long long> rows;
  GDALDataset* ds = GDALDataset::FromHandle(
      GDALOpenEx(source.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (!ds) return {{QStringLiteral("(cannot open)"), 0}};
  QStringList tables;
  for (int i = 0; i < ds->GetLayerCount(); ++i) tables << QString::fromUtf8(ds->GetLayer(i)->GetName());
  for (const QString& table : tables) {
    const QString kind = table.section(QLatin1Char('_'), 0, 0);
    if (!QStringList({"lines", "polygons", "texts"}).contains(kind)) continue;
    OGRLayer* result =
        ds->ExecuteSQL(QStringLiteral("SELECT \"DatasetName\", COUNT(*) FROM %1 GROUP BY \"DatasetName\"")
                           .arg(table)
                           .toUtf8()
                           .constData(),
                       nullptr, nullptr);
    if (!result) continue;
    for (std::unique_ptr<OGRFeature> f{result->GetNextFeature()}; f; f.reset(result->GetNextFeature()))
      rows[QString::fromUtf8(f->GetFieldAsString(0)) + QLatin1Char(' ') + kind] += f->GetFieldAsInteger64(1);
    ds->ReleaseResultSet(result);
  }
  GDALClose(ds);
  return rows;
}

}  // namespace tessaro::test
