// A throwaway PostgreSQL server with PostGIS for the tests that write into a database: initdb in a
// temporary folder, the Unix socket in that folder, a port of its own, stopped and removed at the end.
// Run as the "postgres" account when the tests run as root (the server refuses root).
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace tessaro::test {

class TestPostgres {
 public:
  //! Starts the server; Started() tells whether it runs, Reason() why not.
  TestPostgres();
  ~TestPostgres();
  TestPostgres(const TestPostgres&) = delete;
  TestPostgres& operator=(const TestPostgres&) = delete;

  bool Started() const { return mStarted; }
  const QString& Reason() const { return mReason; }
  //! The connection string of the database "tessaro" on the server with \a schema (created on demand).
  QString Connection(const QString& schema = QStringLiteral("public")) const;
  //! Makes \a role a login role with \a password, which the server asks of it (scram-sha-256 on the
  //! socket; every other role stays trusted); false when it could not.
  bool AddPasswordRole(const QString& role, const QString& password);
  //! The socket folder and the port, as libpq's host and port.
  QString Host() const { return mDir.path(); }
  int Port() const { return mPort; }
  //! Runs \a sql with psql in the database; false with the reason in \a error.
  bool Sql(const QString& sql, QString* output = nullptr, QString* error = nullptr,
           const QString& user = QStringLiteral("postgres")) const;
  //! The one server shared by the tests of a process, started on first use.
  static TestPostgres& Shared();

 private:
  bool Run(const QString& program, const QStringList& arguments, QString* output = nullptr);
  QStringList AsServerUser(const QString& program, const QStringList& arguments) const;

  QTemporaryDir mDir;
  QString mBin;
  QString mUser;
  int mPort = 0;
  bool mStarted = false;
  QString mReason;
};

}  // namespace tessaro::test

//! Skips the test with one line when no server could be started.
#define TESSARO_REQUIRE_POSTGRES(server)                                                           \
  do {                                                                                             \
    if (!(server).Started())                                                                       \
      GTEST_SKIP() << "没有可用的 PostgreSQL/PostGIS 服务器：" << (server).Reason().toStdString(); \
  } while (false)
