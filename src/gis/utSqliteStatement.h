// A prepared SQLite statement and the quoting of identifiers, for the code that reads and writes
// GeoPackages with SQLite itself.
#pragma once

#include <sqlite3.h>

#include <QByteArray>
#include <QString>

namespace tessaro {

//! A prepared statement, finalized with its holder.
class TSqliteStatement {
 public:
  TSqliteStatement() = default;
  TSqliteStatement(sqlite3* db, const char* sql) { Prepare(db, sql); }
  TSqliteStatement(sqlite3* db, const QString& sql) { Prepare(db, sql); }
  ~TSqliteStatement() { sqlite3_finalize(mStatement); }
  TSqliteStatement(const TSqliteStatement&) = delete;
  TSqliteStatement& operator=(const TSqliteStatement&) = delete;

  bool Prepare(sqlite3* db, const char* sql) {
    sqlite3_finalize(mStatement);
    mStatement = nullptr;
    return sqlite3_prepare_v2(db, sql, -1, &mStatement, nullptr) == SQLITE_OK;
  }
  bool Prepare(sqlite3* db, const QString& sql) { return Prepare(db, sql.toUtf8().constData()); }
  void Finalize() {
    sqlite3_finalize(mStatement);
    mStatement = nullptr;
  }
  explicit operator bool() const { return mStatement != nullptr; }
  sqlite3_stmt* get() const { return mStatement; }
  void Bind(int i, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(mStatement, i, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
  }
  void Bind(int i, double value) { sqlite3_bind_double(mStatement, i, value); }
  void Bind(int i, long long value) { sqlite3_bind_int64(mStatement, i, value); }
  void Bind(int i, int value) { sqlite3_bind_int(mStatement, i, value); }
  void BindNull(int i) { sqlite3_bind_null(mStatement, i); }
  //! Binds UTF-8 text that outlives the statement's next run, without a copy.
  void BindUtf8(int i, const QByteArray& utf8) {
    sqlite3_bind_text(mStatement, i, utf8.constData(), utf8.size(), SQLITE_STATIC);
  }
  void BindBlob(int i, const QByteArray& blob) {
    sqlite3_bind_blob(mStatement, i, blob.constData(), blob.size(), SQLITE_TRANSIENT);
  }
  //! Runs a statement that returns no rows; true on success. The statement is reset for reuse.
  bool Run() {
    const int rc = sqlite3_step(mStatement);
    sqlite3_reset(mStatement);
    sqlite3_clear_bindings(mStatement);
    return rc == SQLITE_DONE;
  }
  bool Step() { return mStatement && sqlite3_step(mStatement) == SQLITE_ROW; }
  QString Text(int col) const {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(mStatement, col)));
  }
  double Double(int col) const { return sqlite3_column_double(mStatement, col); }
  long long Int(int col) const { return sqlite3_column_int64(mStatement, col); }

 private:
  sqlite3_stmt* mStatement = nullptr;
};

//! \a name as an SQL identifier in double quotes, inner quotes doubled.
inline QString QuotedSqlIdentifier(const QString& name) {
  QString quoted = name;
  quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace tessaro
