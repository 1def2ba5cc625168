// The one loader of the preview library for the whole run: created at start-up before any window,
// released at the end.
#pragma once

#include <QString>
#include <memory>

class QgsLayoutView;

namespace tessaro {

class TCommLoadDll;

//! The preview library's file name in the program's folder.
extern const QString kPreviewLibraryName;
//! The preview library's export.
extern const QString kLayoutPreviewFunction;

//! Holds the run's loader from start-up to the end of the program.
class TPrintPreviewScope {
 public:
  //! Loads the preview library (see TCommLoadDll); its failure stops start-up with its message.
  explicit TPrintPreviewScope(const QString& libraryFolder = QString(), const QString& logFolder = QString());
  ~TPrintPreviewScope();
  TPrintPreviewScope(const TPrintPreviewScope&) = delete;
  TPrintPreviewScope& operator=(const TPrintPreviewScope&) = delete;
};

//! The loader of the run, nullptr outside a TPrintPreviewScope.
TCommLoadDll* PrintPreviewLoader();

//! The print preview of the page \a layoutControl shows: CallLayoutPreview of the run's loader. Without a
//! loader it fails with the library's name followed by "无法装入,或则文件不存在"; once a library without
//! the export has been released, with "LayeroutPreview输出函数不存在" at every call.
int CallLayoutPreview(QgsLayoutView* layoutControl, int value);

}  // namespace tessaro
