#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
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
    // password.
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

    // The statements that will follow, as far as their sender already knows them. A backend
    // that can send statements ahead of their turn (PostgreSQL's pipeline, within a snapshot)
    // sends them in this order and hands out their results as they are run; run() must then be
    // called with exactly these texts in this order. Cleared with an empty one.
    struct Lookahead {
        // The text of the next statement after those given before, or nothing while it is not
        // known yet (it depends on a result still to be read).
        std::function<std::optional<QString>()> next;
        // Whether every statement of the snapshot has been given out: the backend may send the
        // snapshot's end right after the last, and no other query may run in the snapshot.
        std::function<bool()> finished;
    };
    // NOLINTNEXTLINE(performance-unnecessary-value-param): taken by value for overrides to keep
    virtual void setLookahead(Lookahead /*lookahead*/) {}

    // Whether statements now go out ahead of their turn (see setLookahead).
    virtual bool sendsAhead() const { return false; }
    // Where statements go out ahead of their turn: runs the program's own read, announced as
    // such and not counted among the queries, so that whatever becomes of it leaves the snapshot
    // and the statements around it as they were. Returns false, with no rows, when the database
    // refused it; a lost connection or a database that does not answer throws as run() does.
    // Elsewhere it returns false at once.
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
