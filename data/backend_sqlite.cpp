// SQLite: statements straight through the sqlite3 C API on the handle of Qt's QSQLITE driver,
// read the way that driver reads them, without its per-statement records and UTF-16 copies.
#include <sqlite3.h>
#include <unistd.h>

#include <QByteArrayView>
#include <algorithm>
#include <cstring>

#include "backends.h"
#include "connectionstring.h"
#include "regularfile.h"

namespace invoice {
namespace {

// A column of SQLite results, known by its name: the name as Qt's driver gives it (double
// quotes taken out), and the last text read from a column of that name. Neighbouring lines of
// an invoice share most of their texts (the delivery address, the remark, the buyer's address
// and currency); a text read again is shared instead of converted anew.
struct SqliteColumn {
    QString name;
    bool read = false;
    std::string lastUtf8;
    QString last;

    QString text(const char* utf8, int size) {
        if (read && lastUtf8.size() == size_t(size) &&
            std::memcmp(lastUtf8.data(), utf8, size_t(size)) == 0) {
            return last;
        }
        last = QString::fromUtf8(utf8, size);
        lastUtf8.assign(utf8, size_t(size));
        read = true;
        return last;
    }
};

class SqliteBackend final : public Backend {
  public:
    explicit SqliteBackend(Connection& connection) : connection_(connection) {}
    ~SqliteBackend() override { closing(); }

    void run(Statement& statement, ResultRows& rows) override;
    // SQLite closes no database that still has statements.
    void closing() override;

  private:
    // A compiled statement while it runs: one that ran to its end is kept to be run again, one
    // that failed is finalized.
    struct Running {
        SqliteBackend& backend;
        const QByteArray& text;
        sqlite3_stmt* raw = nullptr;
        bool done = false;
        ~Running() {
            if (raw != nullptr) {
                if (done) {
                    backend.keepCompiled(text, raw);
                } else {
                    backend.discardCompiled(raw);
                }
            }
        }
    };

    // The compiled form of a statement sent before with exactly this text, ready to run again,
    // or null. It is lent to the caller until keepCompiled() or discardCompiled().
    sqlite3_stmt* reuseCompiled(const QByteArray& text);
    // Keeps a compiled statement that ran to its end, for the same text sent again (the remark
    // look-up of every line, the look-ups of neighbouring lines of one order). The few kept
    // last are finalized when the connection closes.
    void keepCompiled(const QByteArray& text, sqlite3_stmt* statement);
    // Finalizes a statement that failed, kept or not.
    void discardCompiled(sqlite3_stmt* statement);

    // Compiles the text into running.raw (null for blanks or a comment only).
    void compile(sqlite3* handle, Running& running);
    void readColumns(sqlite3_stmt* statement, ResultRows& rows);
    void readRow(sqlite3_stmt* statement, ResultRows& rows);
    [[noreturn]] void fail(sqlite3* handle, const char* fallback) const;

    Connection& connection_;
    struct Compiled {
        QByteArray text;
        sqlite3_stmt* statement;
        bool lent;  // being run
    };
    std::vector<Compiled> compiled_;                     // oldest first
    TextMemo<SqliteColumn> columns_;                     // by the column name
    TextMemo<std::optional<ColumnKind>> declaredKinds_;  // by the declared type
    std::vector<SqliteColumn*> reading_;                 // the columns of the statement being read
    std::unique_ptr<Backend> withoutHandle_;
};

void SqliteBackend::run(Statement& statement, ResultRows& rows) {
    auto* handle = static_cast<sqlite3*>(connection_.driverHandle(kSqliteHandle));
    if (handle == nullptr) {
        // A driver that gives no handle of the library: through Qt SQL, the values tell.
        if (!withoutHandle_) {
            withoutHandle_ = makeQtSqlBackend(connection_, QtSqlColumnTypes{nullptr, false});
        }
        withoutHandle_->run(statement, rows);
        return;
    }
    const QByteArray& text = statement.utf8();
    connection_.announceStatement([&] { return statement.text(); });
    Running running{*this, text, reuseCompiled(text)};
    if (running.raw == nullptr) {
        compile(handle, running);
        if (running.raw == nullptr) {  // blanks or a comment only: no result
            return;
        }
    }
    // The columns are read after the first step: a statement compiled before a change of the
    // schema is compiled anew there, with the columns of the new schema.
    int step = sqlite3_step(running.raw);
    readColumns(running.raw, rows);
    rows.cells.reserve(rows.names.size());  // a look-up has one row
    for (; step == SQLITE_ROW; step = sqlite3_step(running.raw)) {
        readRow(running.raw, rows);
    }
    if (step != SQLITE_DONE) {
        fail(handle, "The database could not run the statement");
    }
    running.done = true;
}

void SqliteBackend::compile(sqlite3* handle, Running& running) {
    const QByteArray& text = running.text;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &running.raw, &tail) !=
        SQLITE_OK) {
        fail(handle, "The database rejected the statement");
    }
    if (tail != nullptr &&
        !QByteArrayView(tail, text.constData() + text.size() - tail).trimmed().isEmpty()) {
        throw Error(QStringLiteral("Unable to execute multiple statements at a time"));
    }
}

void SqliteBackend::readColumns(sqlite3_stmt* statement, ResultRows& rows) {
    const int columns = sqlite3_column_count(statement);
    rows.names.reserve(size_t(columns));
    rows.declared.reserve(size_t(columns));
    reading_.clear();
    for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(statement, c);
        SqliteColumn& column = columns_.get(name, [name] {
            SqliteColumn made;
            made.name = QString::fromUtf8(name).remove(u'"');
            return made;
        });
        reading_.push_back(&column);
        rows.names.push_back(column.name);
        const char* decl = sqlite3_column_decltype(statement, c);
        rows.declared.push_back(decl == nullptr ? std::nullopt : declaredKinds_.get(decl, [decl] {
            return sqliteDeclaredKind(QString::fromUtf8(decl));
        }));
    }
}

// Integers as 64-bit numbers, reals as doubles, texts as text, blobs as bytes, NULL as a null
// text, as Qt's driver reads them.
void SqliteBackend::readRow(sqlite3_stmt* statement, ResultRows& rows) {
    const int columns = static_cast<int>(reading_.size());
    for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(statement, c)) {
            case SQLITE_INTEGER:
                rows.cells.emplace_back(qlonglong(sqlite3_column_int64(statement, c)));
                break;
            case SQLITE_FLOAT:
                rows.cells.emplace_back(sqlite3_column_double(statement, c));
                break;
            case SQLITE_NULL:
                rows.cells.emplace_back(QMetaType::fromType<QString>());
                break;
            case SQLITE_BLOB:
                rows.cells.emplace_back(
                    QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, c)),
                               sqlite3_column_bytes(statement, c)));
                break;
            default: {  // text
                const auto* chars =
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                rows.cells.emplace_back(
                    reading_[size_t(c)]->text(chars, sqlite3_column_bytes(statement, c)));
                break;
            }
        }
    }
}

// SQLite is handed the file name only, never a password: its messages go out as they are.
void SqliteBackend::fail(sqlite3* handle, const char* fallback) const {
    QString message = QString::fromUtf8(sqlite3_errmsg(handle)).trimmed();
    if (message.isEmpty() || sqlite3_errcode(handle) == SQLITE_OK) {
        message = QString::fromUtf8(fallback);
    }
    throw Error(message);
}

sqlite3_stmt* SqliteBackend::reuseCompiled(const QByteArray& text) {
    for (Compiled& c : compiled_) {
        if (!c.lent && c.text == text) {
            c.lent = true;
            return c.statement;
        }
    }
    return nullptr;
}

void SqliteBackend::keepCompiled(const QByteArray& text, sqlite3_stmt* statement) {
    sqlite3_reset(statement);  // ends its reading
    const auto same = [statement](const Compiled& c) { return c.statement == statement; };
    auto it = std::find_if(compiled_.begin(), compiled_.end(), same);
    if (it != compiled_.end()) {  // back from a run: now the newest
        it->lent = false;
        std::rotate(it, it + 1, compiled_.end());
        return;
    }
    constexpr size_t kKept = 4;
    if (compiled_.size() < kKept) {
        compiled_.push_back({QByteArray(text.constData(), text.size()), statement, false});
        return;
    }
    // The oldest one not being run makes room; its text buffer is reused.
    it =
        std::find_if(compiled_.begin(), compiled_.end(), [](const Compiled& c) { return !c.lent; });
    if (it == compiled_.end()) {
        sqlite3_finalize(statement);
        return;
    }
    sqlite3_finalize(it->statement);
    it->text.resize(text.size());
    std::memcpy(it->text.data(), text.constData(), size_t(text.size()));
    it->statement = statement;
    it->lent = false;
    std::rotate(it, it + 1, compiled_.end());
}

void SqliteBackend::discardCompiled(sqlite3_stmt* statement) {
    const auto same = [statement](const Compiled& c) { return c.statement == statement; };
    compiled_.erase(std::remove_if(compiled_.begin(), compiled_.end(), same), compiled_.end());
    sqlite3_finalize(statement);
}

void SqliteBackend::closing() {
    for (const Compiled& c : compiled_) {
        sqlite3_finalize(c.statement);
    }
    compiled_.clear();
}

// A FIFO named as the database would block the open for ever, a device would be read as
// endless bytes: anything but a regular file is refused before SQLite opens the name. A
// missing file is left to SQLite to report.
void refuseSpecialFile(const QString& path) {
    const RegularFile file = openRegularFile(path);
    if (file.fd >= 0) {
        ::close(file.fd);
    }
    if (file.status == RegularFile::Status::NotRegular) {
        throw Error(
            QStringLiteral("The Data Source %1 is %2, not a database file").arg(path, file.kind));
    }
}

}  // namespace

std::unique_ptr<Backend> makeSqliteBackend(Connection& connection, const ConnectionString& cs,
                                           const QString& name, QSqlDatabase& db) {
    if (cs.dataSource().isEmpty()) {
        throw Error(
            QStringLiteral("The connection string names no Data Source (the SQLite "
                           "database file)"));
    }
    refuseSpecialFile(cs.dataSource());
    requireDriver(QStringLiteral("QSQLITE"), "libqt6sql6-sqlite");
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(cs.dataSource());
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    return std::make_unique<SqliteBackend>(connection);
}

}  // namespace invoice
