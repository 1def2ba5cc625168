// Shared fixtures of the page tests: the demo frame dataset written once into a temporary GeoPackage.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <memory>

#include "app/utDemoFrame.h"
#include "gis/utGeodatabase.h"
#include "support/TestFiles.h"

namespace tessaro::test {

//! A GeoPackage with the demo frame under the bases "demo" (1:10000) and "cuttemp" (1:10000).
class DemoFrameFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sFolder = std::make_unique<TempFolder>();
    sPath = sFolder->file(QStringLiteral("frames.gpkg"));
    WriteDemoFrameDataset(sPath, QStringLiteral("demo"));
    WriteDemoFrameDataset(sPath, QStringLiteral("cuttemp"));
  }
  static void TearDownTestSuite() { sFolder.reset(); }

  static Workspace Open() { return OpenWorkspace(sPath); }

  static inline std::unique_ptr<TempFolder> sFolder;
  static inline QString sPath;
};

//! Output of a program, or an empty text when it is not installed or fails.
inline QString RunTool(const QString& program, const QStringList& args) {
  if (QStandardPaths::findExecutable(program).isEmpty()) return QString();
  QProcess process;
  process.start(program, args);
  if (!process.waitForFinished(60000) || process.exitCode() != 0) return QString();
  return QString::fromUtf8(process.readAllStandardOutput());
}

//! Runs the built tessaro-cli with \a args: its exit code (-1 when it did not end), its error output in
//! \a errors.
inline int RunTessaroCli(const QStringList& args, QString& errors) {
  QProcess process;
  process.start(QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-cli"), args);
  if (!process.waitForFinished(120000)) return -1;
  errors = QString::fromUtf8(process.readAllStandardError());
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace tessaro::test
