// The desktop program's start-up loads the preview library from its own folder before any window opens:
// the program is copied into a folder with or without the library and run in snapshot mode.
#include <gtest/gtest.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "frames/SheetFixtures.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

struct TStartResult {
  int exitCode = -1;
  QString errors;
};

TStartResult StartProgram(const test::TempFolder& folder, bool withLibrary) {
  const QString bin = folder.file("bin");
  EXPECT_TRUE(QDir().mkpath(bin));
  EXPECT_TRUE(QFile::copy(TESSARO_PROGRAM_PATH, bin + "/tessaro"));
  if (withLibrary) EXPECT_TRUE(QFile::copy(TESSARO_PREVIEW_LIBRARY, bin + "/libvellum.so"));
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_DATA_HOME", folder.file("data"));
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(environment);
  // The working directory holds a library of the same name: it must not be the one loaded.
  program.setWorkingDirectory(QFileInfo(TESSARO_PREVIEW_LIBRARY).absolutePath());
  // A small project, so the snapshot has a map to wait for.
  const QString parcels =
      test::WritePolygonFile(folder.file("parcel.shp"), {{{500000, 3300000, 500000, 3300500, 500500, 3300500}}}, 2383);
  QgsProject project;
  project.addMapLayer(new QgsVectorLayer(parcels, "parcel", "ogr"));
  EXPECT_TRUE(project.write(folder.file("map.qgz")));
  program.start(bin + "/tessaro", {folder.file("map.qgz"), "--snapshot", folder.file("main.png")});
  EXPECT_TRUE(program.waitForFinished(120000));
  return {program.exitCode(), QString::fromUtf8(program.readAllStandardError())};
}

TEST(DesktopStart, AMissingPreviewLibraryStopsStartUpBeforeAnyWindow) {
  test::TempFolder folder;
  const TStartResult result = StartProgram(folder, false);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.errors.contains("libvellum.so无法装入,或则文件不存在")) << result.errors.toStdString();
  EXPECT_FALSE(QFile::exists(folder.file("main.png")));
  EXPECT_FALSE(QFile::exists(folder.file("data/tessaro/Logs/dllLog.Txt")));
}

TEST(DesktopStart, ThePreviewLibraryBesideTheProgramIsLoadedAndLogged) {
  test::TempFolder folder;
  const TStartResult result = StartProgram(folder, true);
  EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
  EXPECT_TRUE(QFile::exists(folder.file("main.png")));
  QFile log(folder.file("data/tessaro/Logs/dllLog.Txt"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text.endsWith(" 装入" + folder.file("bin") + "/libvellum.so\n")) << text.toStdString();
}

}  // namespace
}  // namespace tessaro
