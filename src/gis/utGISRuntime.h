// Starts and owns the GIS runtime (QGIS with its providers, GDAL, PROJ) for the process.
#pragma once

#include <QString>

class QgsProject;

namespace tessaro {

//! What a runtime starts beside the application object, the paths, GDAL and the font substitutions.
enum class TGisStart {
  //! Everything QGIS starts for a program: every provider plugin (databases, web services), the
  //! authentication manager with the system's certificates, the network access manager.
  Full,
  //! What the batch commands use, for a fast start: the providers built into QGIS's core library (ogr,
  //! gdal, memory), no authentication and no network.
  Batch,
  //! The user's profile and settings as with Full, but only the built-in providers, no authentication
  //! and no network: for drawing a project whose layers all come from local files and memory.
  LocalMap,
};

class TGisRuntime {
 public:
  //! Starts QGIS headless: an application object (unless one exists), the prefix path, the data
  //! providers and the font substitutions of the program. \a argc and \a argv must outlive the runtime.
  TGisRuntime(int& argc, char** argv, TGisStart start = TGisStart::Full);
  ~TGisRuntime();

  TGisRuntime(const TGisRuntime&) = delete;
  TGisRuntime& operator=(const TGisRuntime&) = delete;

  //! Whether a runtime has been started in this process.
  static bool IsRunning();

  //! Starts reading the ellipsoids of the PROJ database on a thread of its own, for a command that draws
  //! maps: QGIS reads every one of them before the first map of a process is drawn, and the command has
  //! other work to do meanwhile. The runtime waits for the thread when it stops. Does nothing without a
  //! running runtime or when started already.
  static void PrepareMapDrawing();

  //! Turns a LocalMap start into the full one (provider plugins, authentication, network), for a project
  //! found to need them after the start. Does nothing after any other start or when done already.
  static void CompleteLocalMapStart();

 private:
  bool mOwnsApplication = false;
};

//! Whether every layer of \a project is read by a provider built into QGIS (ogr, gdal, memory) from a
//! local file or from memory: no login, no network, no provider plugin, so that a runtime started with
//! TGisStart::LocalMap draws it as the full start does.
bool HasOnlyLocalLayers(const QgsProject& project);

//! Whether a layer of the provider \a provider with the data source \a source is such a local layer.
bool IsLocalLayerSource(const QString& provider, const QString& source);

//! Raises a TessaroError with \a what followed by the last GDAL/OGR error text (CPLGetLastErrorMsg):
//! the program's rule for runtime failures, which never become a silent empty result.
[[noreturn]] void RaiseRuntimeError(const QString& what);

//! The same rule for a QGIS call that reports its failure as a text (QgsGeometry::lastError(), a layer's
//! error summary): \a what followed by \a libraryText, or by the last GDAL/OGR text when that is empty.
[[noreturn]] void RaiseRuntimeError(const QString& what, const QString& libraryText);

//! The last GDAL/OGR error text, empty when there is none.
QString LastRuntimeErrorText();

//! Forgets the last GDAL/OGR error, so that a following failure reports its own text and not a stale one.
void ResetRuntimeError();

//! While alive, GDAL/OGR errors are not printed: for calls whose failure is an expected case (a missing
//! file that gives "nothing"). The last error is reset on entry and on exit.
class TQuietRuntimeErrors {
 public:
  TQuietRuntimeErrors();
  ~TQuietRuntimeErrors();
  TQuietRuntimeErrors(const TQuietRuntimeErrors&) = delete;
  TQuietRuntimeErrors& operator=(const TQuietRuntimeErrors&) = delete;
};

//! The installed Song face that stands for "宋体": the first of the known Song faces whose degree sign,
//! prime and double prime are no wider than its digits.
QString SongSubstituteFamily();

//! Maps the font names of the settings ("宋体", "MS Sans Serif") to installed faces.
void InstallFontSubstitutions();

//! Chooses the offscreen platform when no display is available, before any application object exists.
void UseOffscreenPlatformWithoutDisplay();

}  // namespace tessaro
