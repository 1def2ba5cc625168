/*
 * Runs the command-line tool as a child process and gathers its exit code, output and errors into
 * one result. A single run is read through pipes, a group through files in a temporary folder, and
 * both take their status from the same helper.
 */
#include "CliFixtures.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

namespace tessaro::test {

namespace {

const QString kProgram = QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-cli");

// After a timeout exitStatus() can still be NormalExit, so the state is checked as well; a crash
// is caught by exitStatus().
int FinishedStatus(QProcess& process, int timeoutMs) {
  process.waitForFinished(timeoutMs);
  return process.exitStatus() == QProcess::NormalExit && process.state() == QProcess::NotRunning ? process.exitCode()
                                                                                                 : -1;
}

}  // namespace

TCliRun RunCli(const QStringList& args, int timeoutMs) {
  QProcess process;
  process.start(kProgram, args);
  TCliRun r;
  r.status = FinishedStatus(process, timeoutMs);
  r.json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
  r.errors = QString::fromUtf8(process.readAllStandardError());
  return r;
}

std::vector<TCliRun> RunCliTogether(const std::vector<QStringList>& runs, int timeoutMs) {
  // Into files: a pipe not read while another run is waited for would hold its writer up.
  QTemporaryDir outputs;
  // Declared after the folder, so these are destroyed first and a process still running is killed
  // before its output files are removed.
  std::vector<std::unique_ptr<QProcess>> processes;
  for (const QStringList& args : runs) {
    processes.push_back(std::make_unique<QProcess>());
    // The size is taken after push_back, so run 0 writes 1.out and 1.err; the reading loop matches
    // this with i + 1.
    const QString name = outputs.filePath(QString::number(processes.size()));
    processes.back()->setStandardOutputFile(name + QStringLiteral(".out"));
    processes.back()->setStandardErrorFile(name + QStringLiteral(".err"));
    processes.back()->start(kProgram, args);
  }
  std::vector<TCliRun> results;
  // Results keep the order of runs. Each wait has its own full timeout, so three hanging runs at
  // 120000 ms take up to 360 seconds.
  for (size_t i = 0; i < processes.size(); ++i) {
    TCliRun r;
    r.status = FinishedStatus(*processes[i], timeoutMs);
    const QString name = outputs.filePath(QString::number(i + 1));
    QFile out(name + QStringLiteral(".out")), err(name + QStringLiteral(".err"));
    if (out.open(QIODevice::ReadOnly)) r.json = QJsonDocument::fromJson(out.readAll()).object();
    if (err.open(QIODevice::ReadOnly)) r.errors = QString::fromUtf8(err.readAll());
    results.push_back(r);
  }
  return results;
}

int RunCli(const QStringList& args, QString& errors) {
  const TCliRun run = RunCli(args);
  errors = run.errors;
  return run.status;
}

}  // namespace tessaro::test
