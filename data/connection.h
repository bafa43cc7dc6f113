#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "error.h"

namespace invoice {

class Backend;
class SnapshotRefused;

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
// connection string; the provider named there selects the engine: MSDAORA.1 and
// OraOLEDB.Oracle Oracle, SQLite, PostgreSQL, and ODBC for ODBC, MSDASQL or none. Each engine's
// Qt driver and the backend that runs the statements on it are in backends.h.
// No message that leaves this class holds the password: SQLite is never handed it, and the
// messages of the other drivers go out without password tokens (driverMessage).
class Connection {
  public:
    enum class Engine { SQLite, PostgreSQL, ODBC, Oracle };
    // What the program sends: the queries of a Print, its own transaction control around them
    // (see Snapshot), or its own read of what the look-ups will need (see ReadAhead in
    // readahead.h), which only decides what can be sent ahead.
    enum class StatementKind { Query, Transaction, Lookahead };
    using StatementObserver = std::function<void(const QString& statement)>;
    using KindObserver = std::function<void(const QString& statement, StatementKind kind)>;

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

    // Every query is shown to the observer, verbatim, right before it is sent; the program's
    // own statements (transaction control, look-ahead reads) are not.
    void setStatementObserver(StatementObserver observer);
    // The queries and the transaction control, each with its kind, in the order sent.
    void setKindObserver(KindObserver observer) { observer_ = std::move(observer); }
    // Called right before a query is sent; text() gives its text, asked for only when someone
    // observes.
    template <typename Text>
    void announceStatement(Text text) const {
        ++statementsSent_;
        if (observer_) {
            observer_(text(), StatementKind::Query);
        }
    }
    // Called right before the program's own transaction control is sent (or, where the driver
    // has no statement for it, done). Logged as such (invoice.sql).
    void announceTransaction(const QString& text) const;
    // Called right before the program's own look-ahead read is sent.
    void announceLookahead(const QString& text) const {
        if (observer_) {
            observer_(text, StatementKind::Lookahead);
        }
    }
    // How many queries were sent on this connection (the transaction control not counted).
    long long statementsSent() const { return statementsSent_; }

    // How long a statement may take before the command gives up on the database, in seconds
    // (60 unless set; 0 for no limit). Set before the connection is opened.
    void setStatementTimeout(int seconds) { statementTimeout_ = seconds; }
    // The limit of connections made from now on (the configuration's).
    static void setDefaultStatementTimeout(int seconds);
    static int defaultStatementTimeout();
    int statementTimeout() const { return statementTimeout_; }
    // The error of a database that did not answer within the limit.
    QString timeoutMessage() const;

    // One consistent, read-only view of the database for the statements run between
    // beginSnapshot() and endSnapshot(): a read transaction on SQLite, REPEATABLE READ READ
    // ONLY on PostgreSQL (with the look-ups pipelined, see ReadAhead), autocommit off with
    // REPEATABLE READ where the driver offers it, else SERIALIZABLE, on ODBC.
    // endSnapshot(false) rolls back; it never throws. Nothing is ever written either way.
    // Once the server has refused a snapshot (see refuseSnapshots), beginSnapshot() begins
    // none: the statements go as they are, each on its own, as without a snapshot.
    void beginSnapshot();
    void endSnapshot(bool commit);
    bool inSnapshot() const { return inSnapshot_; }
    // How many snapshots were begun on this connection: tells one snapshot from the next.
    long long snapshotsBegun() const { return snapshotsBegun_; }

    // Called by a backend whose server refused the snapshot's transaction or its isolation
    // level (a hot standby refuses SERIALIZABLE), once the session is back to what it was
    // without the snapshot: from then on this connection begins no snapshot, also after it
    // is opened again, and says so in one line of the log (invoice.connection). Returns what
    // the backend throws, out of begin() or out of the first statement that met the refusal.
    SnapshotRefused refuseSnapshots(const QString& message);
    bool snapshotsRefused() const { return snapshotsRefused_; }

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
    KindObserver observer_;
    mutable long long statementsSent_ = 0;
    int statementTimeout_;
    bool inSnapshot_ = false;
    bool snapshotsRefused_ = false;
    long long snapshotsBegun_ = 0;
    std::unique_ptr<Backend> backend_;  // made once, when configured
};

// A failure that left the connection closed (the server went away, dropped the connection or
// did not answer). Within a snapshot the statement is not sent again on its own: the command
// that holds the snapshot may run again from its start on a new connection.
class ConnectionLost : public Error {
  public:
    using Error::Error;
};

// The server refused the snapshot's transaction or its isolation level, before it or with its
// first statement: nothing was read in it. The command that holds the snapshot runs again from
// its start, as plain statements (Connection::refuseSnapshots).
class SnapshotRefused : public Error {
  public:
    using Error::Error;
};

// A statement was asked for in the place of another sent ahead of its turn, and the snapshot can
// no longer answer it: its end went out already, or a statement sent ahead failed. The command
// that holds the snapshot runs again from its start, with nothing sent ahead of its turn
// (ReadAhead::read).
class LookaheadMissed : public Error {
  public:
    using Error::Error;
};

// The snapshot of one Print: begun when made, committed by commit(), rolled back when it goes
// without (an error on the way).
class Snapshot {
  public:
    explicit Snapshot(Connection& connection) : connection_(connection) {
        connection_.beginSnapshot();
    }
    ~Snapshot() {
        if (!ended_) {
            connection_.endSnapshot(false);
        }
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    void commit() {
        ended_ = true;
        connection_.endSnapshot(true);
    }

  private:
    Connection& connection_;
    bool ended_ = false;
};

}  // namespace invoice
