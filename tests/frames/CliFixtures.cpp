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

int MismatchedPixels(const QImage& a, const QImage& b) {
  int count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > 48 || std::abs(qGreen(p) - qGreen(q)) > 48 ||
          std::abs(qBlue(p) - qBlue(q)) > 48)
        ++count;
    }
  return count;
}

}  // namespace tessaro::test
