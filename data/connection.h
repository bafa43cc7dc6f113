#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <functional>
#include <vector>

struct sqlite3_stmt;

namespace invoice {

// The type names Qt's drivers give their handles.
inline constexpr const char* kSqliteHandle = "sqlite3*";
inline constexpr const char* kPostgresHandle = "pg_conn*";  // libpq's PGconn

// The connection to the sales database (ADOConnection2). It is configured by an ADO-style
// connection string; the provider named there selects the Qt driver:
//   MSDAORA.1, OraOLEDB.Oracle  Oracle: QOCI when installed, otherwise QODBC with the
//                               Data Source as the ODBC data source name
//   SQLite                      QSQLITE, the Data Source file opened read-only
//   PostgreSQL                  QPSQL, Data Source host[:port], Initial Catalog the database,
//                               a read-only session with standard-conforming strings
//   ODBC (or MSDASQL, or none)  QODBC, the Data Source as data source name, or a whole ODBC
//                               connection string in Extended Properties
// Every message that leaves this class is free of the password.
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

    // Whether a failed statement left the connection dead (the server went away or dropped
    // it). Such a connection is closed, so that the next use connects again.
    bool lostBy(const QSqlError& error);

    // The message with every occurrence of the password replaced.
    QString scrub(QString message) const;

    // SQLite: the compiled form of a statement sent before with exactly this text, ready to
    // run again, or null. The caller owns it and gives it back with keepCompiled().
    sqlite3_stmt* reuseCompiled(const QByteArray& text);
    // Keeps a compiled statement that ran to its end, for the same text sent again (the
    // remark look-up of every line, the look-ups of neighbouring lines of one order). The few
    // kept last are finalized when the connection closes.
    void keepCompiled(const QByteArray& text, sqlite3_stmt* statement);
    // Finalizes a statement that failed, kept or not.
    void discardCompiled(sqlite3_stmt* statement);

  private:
    void configure();
    void finalizeCompiled();
    void closeDatabase(QSqlDatabase& db);

    QString connectionString_;
    QString name_;
    QSqlDatabase db_;  // the registered connection, once configured
    QString password_;
    Engine engine_ = Engine::ODBC;
    bool configured_ = false;
    StatementObserver observer_;
    mutable long long statementsSent_ = 0;
    struct Compiled {
        QByteArray text;
        sqlite3_stmt* statement;
        bool lent;  // being run
    };
    std::vector<Compiled> compiled_;  // oldest first
};

// Quotes a value for a statement: every single quote doubled, one added before and after.
QString quoteLiteral(const QString& value);
// A statement line: head, then the value quoted.
QString quoteLiteral(QLatin1StringView head, const QString& value);

}  // namespace invoice
