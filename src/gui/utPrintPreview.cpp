/*
 * Keeps the preview library's loader in one file-level pointer, which the scope object fills on
 * construction and empties on destruction. Preview calls are forwarded to that loader, so they
 * succeed only while it exists and has its library loaded; otherwise they throw.
 */
#include "gui/utPrintPreview.h"

#include "common/utError.h"
#include "gui/utCommLoadDll.h"

namespace tessaro {
namespace {
std::unique_ptr<TCommLoadDll> sLoader;
}  // namespace

const QString kPreviewLibraryName = QStringLiteral("libvellum.so");
const QString kLayoutPreviewFunction = QStringLiteral("LayeroutPreview");

TPrintPreviewScope::TPrintPreviewScope(const QString& libraryFolder, const QString& logFolder) {
  sLoader = std::make_unique<TCommLoadDll>(kPreviewLibraryName, libraryFolder, logFolder);
}

TPrintPreviewScope::~TPrintPreviewScope() {
  sLoader.reset();
}

TCommLoadDll* PrintPreviewLoader() {
  return sLoader.get();
}

int CallLayoutPreview(QgsLayoutView* layoutControl, int value) {
  // This test must come first, since the next one dereferences the pointer.
  if (!sLoader) throw TessaroError(kPreviewLibraryName + QStringLiteral("无法装入,或则文件不存在"));
  // The loader releases a library without the export; every later press says why nothing happens.
  if (!sLoader->isLoaded()) throw TessaroError(kLayoutPreviewFunction + QStringLiteral("输出函数不存在"));
  return sLoader->CallLayoutPreview(layoutControl, value);
}

}  // namespace tessaro
