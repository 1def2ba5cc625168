/*
 * Runs a private PostgreSQL server for the length of the object's life. The constructor looks for
 * the server programs and PostGIS, creates a data folder, starts the server and creates the
 * database; at the first step that fails it stores a reason and stops. Connection and Sql then
 * reach the server through the socket in the temporary folder, so they need a successful start.
 * The destructor stops the server before that folder is removed.
 */
#include "support/TestPostgres.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace tessaro::test {

namespace {

QString ServerBinFolder() {
  for (const QString& version : {QStringLiteral("17"), QStringLiteral("16"), QStringLiteral("15")}) {
    const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
    if (QFileInfo::exists(bin + QStringLiteral("/initdb"))) return bin;
  }
  return QString();
}

// The server listens on its own socket folder only: the port just names the socket file.
int SocketPort() {
  // Gives 20000 to 39999, for example 21234 for process 41234.
  return 20000 + static_cast<int>(::getpid() % 20000);
}

}  // namespace

// When the tests do not run as root, mUser stays empty and the command runs unchanged. The --
// keeps runuser from taking the program's options as its own.
QStringList TestPostgres::AsServerUser(const QString& program, const QStringList& arguments) const {
  if (mUser.isEmpty()) return QStringList{program} + arguments;
  return QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), mUser, QStringLiteral("--"), program} + arguments;
}

bool TestPostgres::Run(const QString& program, const QStringList& arguments, QString* output) {
  const QStringList command = AsServerUser(program, arguments);
  QProcess process;
  process.setWorkingDirectory(mDir.path());
  // Error output is merged in because the constructor builds mReason from the end of this text.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(command.front(), command.mid(1));
  const bool ok =
      process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  if (output) *output = QString::fromLocal8Bit(process.readAll()).trimmed();
  return ok;
}

TestPostgres::TestPostgres() : mDir(QDir::tempPath() + QStringLiteral("/tessaro-pg-XXXXXX")) {
  mBin = ServerBinFolder();
  if (mBin.isEmpty()) {
    mReason = QStringLiteral("未安装 PostgreSQL 服务器（scripts/setup 安装 postgresql 与 postgresql-15-postgis-3）");
    return;
  }
  if (!QFileInfo::exists(QStringLiteral("/usr/share/postgresql/15/extension/postgis.control")) &&
      !QFileInfo::exists(QStringLiteral("/usr/share/postgresql/16/extension/postgis.control"))) {
    mReason = QStringLiteral("未安装 PostGIS");
    return;
  }
  // The folder must change owner before initdb runs, because initdb then works as postgres and has
  // to create the data folder inside it.
  if (::geteuid() == 0) {
    mUser = QStringLiteral("postgres");
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("postgres"), mDir.path()});
  }
  mPort = SocketPort();
  const QString data = mDir.path() + QStringLiteral("/data");
  QString log;
  if (!Run(mBin + QStringLiteral("/initdb"),
           {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-A"),
            QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C")},
           &log)) {
    mReason = QStringLiteral("initdb 失败：") + log.right(300);
    return;
  }
  // An empty listen_addresses turns TCP off and leaves the socket in the temporary folder as the
  // way in. fsync can be off because the data is thrown away with the folder.
  const QString options = QStringLiteral("-k %1 -p %2 -c listen_addresses='' -c fsync=off").arg(mDir.path()).arg(mPort);
  if (!Run(mBin + QStringLiteral("/pg_ctl"),
           {QStringLiteral("-D"), data, QStringLiteral("-o"), options, QStringLiteral("-l"),
            mDir.path() + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("start")},
           &log)) {
    mReason = QStringLiteral("服务器未能启动：") + log.right(300);
    return;
  }
  // A failed database step below clears this again while the server is still running, which is why
  // the destructor goes by the pid file and not by this flag.
  mStarted = true;
  QString error;
  if (!Run(mBin + QStringLiteral("/createdb"),
           {QStringLiteral("-h"), mDir.path(), QStringLiteral("-p"), QString::number(mPort), QStringLiteral("-U"),
            QStringLiteral("postgres"), QStringLiteral("tessaro")},
           &log) ||
      !Sql(QStringLiteral("CREATE EXTENSION postgis"), nullptr, &error)) {
    mReason = QStringLiteral("不能建立 PostGIS 数据库：") + log + error;
    mStarted = false;
  }
}

// Members are destroyed after this body, so waiting for the stop here lets mDir delete a folder no
// server still uses.
TestPostgres::~TestPostgres() {
  if (mBin.isEmpty() || !QFileInfo::exists(mDir.path() + QStringLiteral("/data/postmaster.pid"))) return;
  Run(mBin + QStringLiteral("/pg_ctl"),
      {QStringLiteral("-D"), mDir.path() + QStringLiteral("/data"), QStringLiteral("-m"), QStringLiteral("immediate"),
       QStringLiteral("-w"), QStringLiteral("stop")});
}

QString TestPostgres::Connection(const QString& schema) const {
  Sql(QStringLiteral("CREATE SCHEMA IF NOT EXISTS \"%1\"").arg(schema));
  return QStringLiteral("PG:dbname=tessaro host=%1 port=%2 user=postgres schemas=%3")
      .arg(mDir.path())
      .arg(mPort)
      .arg(schema);
}

// psql runs as the current account, not through AsServerUser: the trust rule from initdb lets it
// log in as postgres. Options -A, -t and -q leave just the values in the output.
bool TestPostgres::Sql(const QString& sql, QString* output, QString* error) const {
  QProcess process;
  process.start(mBin + QStringLiteral("/psql"),
                {QStringLiteral("-h"), mDir.path(), QStringLiteral("-p"), QString::number(mPort), QStringLiteral("-U"),
                 QStringLiteral("postgres"), QStringLiteral("-d"), QStringLiteral("tessaro"), QStringLiteral("-XAtq"),
                 QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), sql});
  const bool ok =
      process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  if (output) *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  if (error) *error = QString::fromUtf8(process.readAllStandardError()).trimmed();
  return ok;
}

bool TestPostgres::AddPasswordUser(const QString& user, const QString& password) {
  QFile hba(mDir.path() + QStringLiteral("/data/pg_hba.conf"));
  if (!hba.open(QIODevice::ReadOnly)) return false;
  const QByteArray rules = hba.readAll();
  hba.close();
  // The first matching line decides: this user's comes before the "trust" ones.
  if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  hba.write(QStringLiteral("local all %1 scram-sha-256\n").arg(user).toUtf8() + rules);
  hba.close();
  return Sql(QStringLiteral("CREATE ROLE \"%1\" LOGIN SUPERUSER PASSWORD '%2'").arg(user, password)) &&
         Sql(QStringLiteral("SELECT pg_reload_conf()"));
}

// The static is built on the first call and destroyed at process exit, so a failed start is not
// tried again.
TestPostgres& TestPostgres::Shared() {
  static TestPostgres server;
  return server;
}

}  // namespace tessaro::test
