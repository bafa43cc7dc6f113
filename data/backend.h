#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

#include "values.h"

namespace invoice {

// A statement as a query sends it: the query's lines, each followed by CR LF.
class Statement {
  public:
    // utf8Buffer is where the text in UTF-8 is built; the query keeps it from one statement to
    // the next.
    Statement(const QStringList& lines, QByteArray& utf8Buffer)
        : lines_(lines), utf8_(utf8Buffer) {}

    // The text as the statement observer sees it, built at every call.
    QString text() const { return joinedText(lines_); }
    // The same text in UTF-8, as the client libraries take it; built at the first call.
    const QByteArray& utf8();

    static QString joinedText(const QStringList& lines);

  private:
    const QStringList& lines_;
    QByteArray& utf8_;
    bool built_ = false;
};

// The whole result of a statement, as a backend reads it.
struct ResultRows {
    std::vector<QString> names;  // one for each column
    std::vector<std::optional<ColumnKind>>
        declared;                 // the column's kind, or nothing: its values tell
    std::vector<QVariant> cells;  // row after row, one value for each column

    void clear() {
        names.clear();
        declared.clear();
        cells.clear();
    }
    int columnCount() const { return static_cast<int>(names.size()); }
    int rowCount() const {
        return names.empty() ? 0 : static_cast<int>(cells.size() / names.size());
    }
    // The kind of every column: as declared, or for a column without a declared kind that of
    // its first value that is not null (Text when all are null).
    void columnKinds(std::vector<ColumnKind>& kinds) const;
};

// How a connection runs statements on its database: one backend for each client library
// (backend_sqlite.cpp: the sqlite3 C API; backend_postgres.cpp: libpq; backend_qtsql.cpp: Qt SQL,
// for ODBC and Oracle). The connection makes its backend once, when it is configured (see
// backends.h); the queries reach it through Connection::backend().
class Backend {
  public:
    Backend() = default;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;
    virtual ~Backend() = default;

    // Sends the statement and reads its whole result into rows, which come empty. The
    // statement is announced to the connection right before it is sent, every time it is sent.
    // Where the server dropped the connection, it is opened again and the statement, which
    // only reads, is sent once more. Throws Error with the database's message, free of the
    // password. While statements go ahead of their turn (sendsAhead), it is refused with a query
    // in flight.
    virtual void run(Statement& statement, ResultRows& rows) = 0;

    // Whether the client library itself sees the connection as broken, beyond what the error
    // of a failed statement says.
    virtual bool broken() const { return false; }

    // The database is about to close: whatever the backend keeps on it goes.
    virtual void closing() {}

    // The read-only transaction of a snapshot (Connection::beginSnapshot): begun on the open
    // connection, then committed, or rolled back after an error. Each is announced to the
    // connection as transaction control. rollback() never throws: a connection it cannot
    // bring back to a clean state is closed.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;

    // Sending ahead of their turn (the read-ahead of readahead.h), where the client library
    // can: statements go out without waiting for the results of those before them, and their
    // results are read in the order they went. The backend keeps the order; which statement a
    // result answers is for the sender to check.
    // Whether statements can go out ahead of their turn now (PostgreSQL's pipeline, within a
    // snapshot). The four calls below are made only then.
    virtual bool sendsAhead() const { return false; }
    // Sends a query after those in flight, announced to the connection as it goes.
    virtual void sendAhead(const QString& /*text*/) {}
    // Sends the snapshot's end (its commit) after the queries in flight: no query may follow
    // it in the snapshot.
    virtual void sendEndAhead() {}
    // Reads the whole result of the first query in flight into rows, which come empty. Throws
    // as run() does.
    virtual void receiveAhead(ResultRows& /*rows*/) {}
    // Reads and drops the results of every query in flight; false when one of them failed (the
    // snapshot then answers nothing more). A lost connection or a database that does not
    // answer throws as run() does.
    virtual bool dropAhead() { return true; }
    // Where statements go out ahead of their turn: runs the program's own read, announced as
    // such and not counted among the queries, so that whatever becomes of it leaves the snapshot
    // and the statements around it as they were; only with no query in flight. Returns false,
    // with no rows, when the database refused it; a lost connection or a database that does not
    // answer throws as run() does. Elsewhere it returns false at once.
    virtual bool runLookahead(Statement& /*statement*/, ResultRows& /*rows*/) { return false; }

    // The connection is about to be opened (again): the backend may set how.
    virtual void opening(QSqlDatabase& /*db*/) {}
    // The connection has just been opened. Where the server can be told to read a backslash in
    // a string literal as a plain character the session is told so; returns whether the server
    // still reads it as an escape (then values are quoted with their backslashes doubled). A
    // server whose reading cannot be found out counts as reading escapes: doubling a backslash
    // may then spoil a value, never the statement.
    virtual bool sessionReadsBackslashes() { return false; }

    // Whether the database compares this text, quoted, with a number column as the very
    // number it spells. SQLite turns a text into a double to compare it with a NUMERIC column,
    // so "6070053.9999999999999999" would equal 6070054; the other engines compare decimals
    // exactly or not at all.
    virtual bool comparesExactly(const QString& /*text*/) const { return true; }
};

}  // namespace invoice
