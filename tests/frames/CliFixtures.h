// The batch tool as the operator runs it.
#pragma once

#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace tessaro::test {

struct TCliRun {
  int status = -1;   //!< exit code; -1 when the tool crashed or did not finish
  QJsonObject json;  //!< stdout read as one JSON object (empty when it is not one)
  QString errors;    //!< stderr
};

//! Runs tessaro-cli of this build with \a args, waiting at most \a timeoutMs.
TCliRun RunCli(const QStringList& args, int timeoutMs = 120000);
//! Starts tessaro-cli once for each of \a runs at the same moment and waits for them all.
std::vector<TCliRun> RunCliTogether(const std::vector<QStringList>& runs, int timeoutMs = 120000);
//! RunCli's exit code, with its error output kept in \a errors for the failure message.
int RunCli(const QStringList& args, QString& errors);

}  // namespace tessaro::test
