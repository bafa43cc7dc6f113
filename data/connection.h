#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace invoice {

class Backend;

// Quotes a value for a statement: every single quote doubled, one added before and after; for
// a server that reads backslash escapes in literals, every backslash doubled as well, so that
// the value arrives as the characters it is (a backslash in front of a quote would otherwise
// escape it and end the literal early).
QString quoteLiteral(const QString& value, bool backslashEscapes = false);
// A statement line: head, then the value quoted.
QString quoteLiteral(QLatin1StringView head, const QString& value, bool backslashEscapes = false);

// The type names Qt's drivers give their handles.
inline constexpr const char* kSqliteHandle = "sqlite3*";
inline constexpr const char* kPostgresHandle = "pg_conn*";  // libpq's PGconn

// The connection to the sales database (ADOConnection2). It is configured by an ADO-style
// connection string; the provider named there selects the Qt driver, which opens the
// connection, and the backend that runs the statements on it (backend.h, backends.h):
//   MSDAORA.1, OraOLEDB.Oracle  Oracle: QOCI when installed, otherwise QODBC with the
//                               Data Source as the ODBC data source name; Qt SQL
//   SQLite                      QSQLITE, the Data Source file opened read-only; sqlite3
//   PostgreSQL                  QPSQL, Data Source host[:port], Initial Catalog the database,
//                               a read-only session with standard-conforming strings; libpq
//   ODBC (or MSDASQL, or none)  QODBC, the Data Source as data source name, or a whole ODBC
//                               connection string in Extended Properties; Qt SQL
// No message that leaves this class holds the password: SQLite is never handed it, and the
// messages of the other drivers go out without password tokens (driverMessage).
class Connection {
  public:
    enum class Engine { SQLite, PostgreSQL, ODBC, Oracle };
    using StatementObserver = std::function<void(const QString& statement)>;

    explicit Connection(QString connectionString);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the connection; throws Error with the database interface's message on failure.
    void open();
    void close();
    bool connected() const;
    // Opens the connection when it is closed.
    void ensureOpen();

    QSqlDatabase database() const;
    Engine engine() const { return engine_; }
    // What runs the statements; there once the connection has been opened (ensureOpen()).
    Backend& backend() { return *backend_; }
    // The driver's own handle when it is of the type named (kSqliteHandle, kPostgresHandle), or
    // null.
    void* driverHandle(const char* typeName) const;

    // Every statement is shown to the observer, verbatim, right before it is sent.
    void setStatementObserver(StatementObserver observer) { observer_ = std::move(observer); }
    // Called right before a statement is sent; text() gives its text, asked for only when
    // someone observes.
    template <typename Text>
    void announceStatement(Text text) const {
        ++statementsSent_;
        if (observer_) {
            observer_(text());
        }
    }
    // How many statements were sent on this connection.
    long long statementsSent() const { return statementsSent_; }

    // Whether the server reads a backslash in a string literal as an escape, as found when the
    // connection was last opened (false while it is closed). Where a session can be told to
    // read it as a plain character, the backend tells it so on connecting.
    bool readsBackslashEscapes() const { return backslashEscapes_; }
    // A statement line: head, then the value quoted for this connection's server (see
    // quoteLiteral). The connection must be open.
    QString quoted(QLatin1StringView head, const QString& value) const {
        return quoteLiteral(head, value, backslashEscapes_);
    }

    // Whether a failed statement left the connection dead (the server went away or dropped
    // it). Such a connection is closed, so that the next use connects again.
    bool lostBy(const QSqlError& error);

    // A message of the driver as it may leave: without the password tokens of what the driver
    // was handed (an ODBC driver may echo its connection string, "...;PWD=...;..."), the rest
    // of it as it is.
    QString driverMessage(const QString& message) const;

  private:
    void configure();
    void closeDatabase(QSqlDatabase& db);

    QString connectionString_;
    QString name_;
    QSqlDatabase db_;              // the registered connection, once configured
    QStringList handedPasswords_;  // the password values the driver was handed
    Engine engine_ = Engine::ODBC;
    bool configured_ = false;
    bool backslashEscapes_ = false;
    StatementObserver observer_;
    mutable long long statementsSent_ = 0;
    std::unique_ptr<Backend> backend_;  // made once, when configured
};

}  // namespace invoice
