#include "CliFixtures.h"

#include <QJsonDocument>
#include <QProcess>
#include <cstdlib>

namespace tessaro::test {

TCliRun RunCli(const QStringList& args, int timeoutMs) {
  QProcess process;
  process.start(QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-cli"), args);
  process.waitForFinished(timeoutMs);
  TCliRun r;
  r.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  r.json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
  r.errors = QString::fromUtf8(process.readAllStandardError());
  return r;
}

int RunCli(const QStringList& args, QString& errors) {
  const TCliRun run = RunCli(args);
  errors = run.errors;
  return run.status;
}

}  // namespace tessaro::test
