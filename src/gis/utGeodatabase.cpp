#include "gis/utGeodatabase.h"

#include <qgsvectorlayer.h>

#include "common/utError.h"

namespace tessaro {

class TWorkspaceImpl {
 public:
  QString path;
  TGeodatabaseKind kind = TGeodatabaseKind::FileGeodatabase;
};

TWorkspace::TWorkspace(std::unique_ptr<TWorkspaceImpl> impl) : mImpl(std::move(impl)) {}
TWorkspace::~TWorkspace() = default;
const QString& TWorkspace::Path() const {
  return mImpl->path;
}
TGeodatabaseKind TWorkspace::Kind() const {
  return mImpl->kind;
}
void TWorkspace::Sync() {}

bool IsFileGeodatabasePath(const QString& path) {
  return path.endsWith(".gdb", Qt::CaseInsensitive);
}
QString SanitizeGeodatabaseName(const QString& name) {
  return name;
}
Workspace CreateWorkspace(const QString&) {
  throw TessaroError(QStringLiteral("未实现"));
}
Workspace OpenWorkspace(const QString&) {
  throw TessaroError(QStringLiteral("未实现"));
}
FeatureDataset CreateFeatureDataset(const Workspace&, const QString&, const SpatialReference&) {
  return nullptr;
}
bool DatasetExists(const Workspace&, const QString&) {
  return false;
}
QStringList FrameDatasetNames(const Workspace&) {
  return {};
}
SpatialReference DatasetSpatialReferenceOf(const Workspace&, const QString&) {
  return nullptr;
}
void FillFrameFields(TFrameFields&, TFrameGeometryType) {}
TGeometryDef MakeGeometryDef(const SpatialReference&, TFrameGeometryType) {
  return {};
}
FeatureClass CreateFrameClass(const FeatureDataset&, const QString&, const TFrameFields&, const QString&) {
  return nullptr;
}
FeatureClass CreateAnnoClass(const Workspace&, const QString&, const FeatureDataset&, const SpatialReference&, double) {
  return nullptr;
}
double AnnotationReferenceScale(const Workspace&, const QString&) {
  return 0;
}
TInsertCursor::TInsertCursor(FeatureClass lineClass) : mClass(std::move(lineClass)) {}
TInsertCursor::~TInsertCursor() = default;
bool TInsertCursor::Flush() {
  return true;
}
bool InsertLine(const FeatureClass&, TInsertCursor&, const QgsGeometry&, int) {
  return false;
}
bool InsertPolygon(const FeatureClass&, const QgsGeometry&, int) {
  return false;
}
TTextSymbol MakeTextSymbol(const TFontSpec& font, int value, int verticalCode, int horizontalCode) {
  TTextSymbol s;
  s.font = font;
  s.value = value;
  s.verticalCode = verticalCode;
  s.horizontalCode = horizontalCode;
  return s;
}
TAnnoBatch::TAnnoBatch(FeatureClass annoClass) : mClass(std::move(annoClass)) {}
TAnnoBatch::~TAnnoBatch() = default;
bool TAnnoBatch::End() {
  return true;
}
void InsertText(const QString&, const TFontSpec&, double, double, TAnnoBatch&, int, int) {}
std::shared_ptr<QgsVectorLayer> OpenFrameClass(const Workspace&, const QString&) {
  return nullptr;
}
std::shared_ptr<QgsVectorLayer> OpenClassLayer(const Workspace&, const QString&, const QString&) {
  return nullptr;
}

}  // namespace tessaro
