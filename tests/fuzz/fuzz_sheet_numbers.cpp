// Typed sheet numbers: no input may crash, hang or read out of bounds; the sheet found for a point must
// contain it and its old number must convert back to the same new number.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/utUserInterface.h"
#include "geodesy/uttfhao.h"

namespace {

class TSilentInterface final : public tessaro::TUserInterface {
 public:
  void ShowMessage(const QString&, const QString&, tessaro::MessageIcon) override {}
  bool AskOkCancel(const QString&, const QString&) override { return false; }
  void StartProgress(int, const QString&, bool) override {}
  bool StepProgress(int) override { return false; }
  void EndProgress() override {}
};

void Check(bool condition) {
  if (!condition) std::abort();
}

void ParseEverything(const QString& text) {
  using namespace tessaro;
  SheetExtent extent;
  MapNoToExtent(text, extent);
  int kind = -1;
  const QString converted = OldMapNoToNew(text, kind);
  if (!converted.isEmpty()) {
    Check(kind >= 0 && kind < kSheetScaleCount);
    MapNoToExtent(converted, extent);
  }
  const QString normalized = NormalizeMapNo(text);
  if (!normalized.isEmpty()) MapNoToExtent(normalized, extent);
  MapNoCentralMeridian(text);
}

void CheckSheetAt(const uint8_t* data) {
  using namespace tessaro;
  double lon = 0, lat = 0;
  std::memcpy(&lon, data, sizeof lon);
  std::memcpy(&lat, data + 8, sizeof lat);
  const int scale = data[16] % kSheetScaleCount;
  const QString number = MapNoAt(lon, lat, scale);
  if (number.isEmpty()) return;
  SheetExtent extent;
  Check(bool(MapNoToExtent(number, extent)));
  Check(extent.ScaleIndex == scale);
  // Points within 1e-7 units of a sheet edge of the grid of the scale count as on it.
  const TSheetGrid grid = SheetGridOf(scale);
  const double lonSlack = 1e-7 / grid.UnitsPerDegreeLon + 1e-12, latSlack = 1e-7 / grid.UnitsPerDegreeLat + 1e-12;
  Check(extent.West <= lon + lonSlack && lon < extent.West + extent.LonSize + lonSlack);
  Check(extent.South <= lat + latSlack && lat < extent.South + extent.LatSize + latSlack);
  if (scale >= kOldNumberScaleCount) return;
  int kind = -1;
  Check(OldMapNoToNew(OldMapNoAt(lon, lat, scale), kind) == number && kind == scale);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSilentInterface silent;
  tessaro::SetUserInterface(&silent);
  const char* bytes = reinterpret_cast<const char*>(data);
  ParseEverything(QString::fromUtf8(bytes, int(size)));
  ParseEverything(QString::fromLatin1(bytes, int(size)));
  if (size >= 17) CheckSheetAt(data);
  return 0;
}
