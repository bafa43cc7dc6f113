// SQLite: statements straight through the sqlite3 C API on the handle of Qt's QSQLITE driver,
// read the way that driver reads them, without its per-statement records and UTF-16 copies.
#include <sqlite3.h>

#include <QByteArrayView>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <list>
#include <string_view>
#include <unordered_map>

#include "backends.h"
#include "connectionstring.h"
#include "outputfile.h"
#include "platform.h"
#include "regularfile.h"

namespace invoice {
namespace {

// The texts the program adds to the database's messages.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::Database)
};

std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), size_t(bytes.size())};
}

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

// A statement's time limit on a handle while the statement runs: SQLite asks every few thousand
// steps of its machine whether to go on, and the answer is no once the limit has passed.
class TimeLimit {
  public:
    TimeLimit(sqlite3* handle, int seconds) : handle_(handle), limitMs_(seconds * 1000LL) {
        if (limitMs_ > 0) {
            clock_.start();
            sqlite3_progress_handler(handle_, 1000, &TimeLimit::goOn, this);
        }
    }
    ~TimeLimit() {
        if (limitMs_ > 0) {
            sqlite3_progress_handler(handle_, 0, nullptr, nullptr);
        }
    }
    TimeLimit(const TimeLimit&) = delete;
    TimeLimit& operator=(const TimeLimit&) = delete;

    // Whether the statement was stopped at the limit.
    bool passed() const { return passed_; }

  private:
    static int goOn(void* self) {
        auto* limit = static_cast<TimeLimit*>(self);
        limit->passed_ = limit->clock_.elapsed() >= limit->limitMs_;
        return limit->passed_ ? 1 : 0;
    }

    sqlite3* handle_;
    qint64 limitMs_;
    QElapsedTimer clock_;
    bool passed_ = false;
};

class SqliteBackend final : public Backend {
  public:
    ~SqliteBackend() override { closing(); }

    SqliteBackend(Connection& connection, QString path)
        : connection_(connection), path_(std::move(path)) {}

    void run(Statement& statement, ResultRows& rows) override;
    // SQLite closes no database that still has statements.
    void closing() override;
    // A read transaction: the first statement takes the file's shared lock and reads its
    // header once, and every later one reads the same state of the file.
    void begin() override {
        reopenIfWritten();
        stamp_ = fileStamp();
        control("BEGIN", [](Backend& b) { b.begin(); });
    }
    void commit() override {
        control("COMMIT", [](Backend& b) { b.commit(); });
    }
    void rollback() noexcept override;
    void opening(QSqlDatabase& db) override;
    bool comparesExactly(const QString& text) const override;

  private:
    // A statement kept compiled, by its text.
    struct Compiled {
        QByteArray text;
        sqlite3_stmt* statement;
        bool lent;  // being run
    };
    using CompiledList = std::list<Compiled>;

    // A compiled statement while it runs: one that ran to its end is kept to be run again, one
    // that failed is finalized.
    struct Running {
        SqliteBackend& backend;
        const QByteArray& text;
        CompiledList::iterator kept;  // the kept statement lent to this run, or the list's end
        sqlite3_stmt* raw = nullptr;
        bool done = false;
        ~Running() {
            if (raw != nullptr) {
                if (done) {
                    backend.keepCompiled(*this);
                } else {
                    backend.discardCompiled(*this);
                }
            }
        }
    };

    // Lends the run the compiled form of a statement sent before with exactly its text, ready
    // to run again, if there is one and no other run has it. It is the run's until
    // keepCompiled() or discardCompiled().
    void reuseCompiled(Running& running);
    // Keeps a compiled statement that ran to its end, for the same text sent again: the remark
    // look-up of every line, the look-ups of every line of one order, wherever its lines fall
    // among the others'. The kKept texts run last are kept; all are finalized when the
    // connection closes, or opens again.
    void keepCompiled(Running& running);
    // Finalizes a statement that failed, kept or not.
    void discardCompiled(Running& running);

    // Compiles the text into running.raw (null for blanks or a comment only).
    void compile(sqlite3* handle, Running& running);
    void readColumns(sqlite3_stmt* statement, ResultRows& rows);
    void readRow(sqlite3_stmt* statement, ResultRows& rows);
    [[noreturn]] void fail(sqlite3* handle, const char* fallback) const;
    // Runs transaction control on the handle, or through Qt SQL where there is none.
    template <typename ViaQt>
    void control(const char* text, ViaQt viaQt);
    sqlite3* handle() const {
        return static_cast<sqlite3*>(connection_.driverHandle(kSqliteHandle));
    }
    Backend& qtSql() {
        if (!withoutHandle_) {
            withoutHandle_ = makeQtSqlBackend(connection_, QtSqlColumnTypes{nullptr, false});
        }
        return *withoutHandle_;
    }

    // Whether a writer has the database open: its -wal or -shm file is there.
    bool walFilesPresent() const;
    // Opened as a file nobody writes, and a writer has come since (or the file has changed):
    // from now on the database is read through the writer's write-ahead log, or afresh.
    void reopenIfWritten() {
        if (immutable_ && (walFilesPresent() || fileStamp() != stamp_)) {
            connection_.close();
            connection_.open();
        }
    }
    // Read as a file nobody writes, a snapshot holds as long as the file itself is unchanged: a
    // writer that comes later writes into its log, and only a checkpoint changes the file. Then
    // the Print starts again on a connection opened afresh.
    void checkUnchanged() {
        if (immutable_ && fileStamp() != stamp_) {
            // The next snapshot's begin() sees the change and opens the file afresh.
            throw ConnectionLost(
                Text::tr("The database file %1 changed while it was read").arg(path_));
        }
    }
    // The file's identity, size and time of its last change, to tell that it has been written.
    FileStamp fileStamp() const { return invoice::fileStamp(path_).value_or(FileStamp{}); }

    Connection& connection_;
    QString path_;            // the Data Source
    bool immutable_ = false;  // opened as a file nobody writes (see opening())
    FileStamp stamp_;         // of the file as an immutable connection reads it
    // The look-ups of a hundred orders or more, each its reference and its price look-up, at a
    // few kilobytes each.
    static constexpr size_t kKept = 256;
    CompiledList compiled_;  // the one run last first
    // By the text each holds.
    std::unordered_map<std::string_view, CompiledList::iterator> compiledByText_;
    TextMemo<SqliteColumn> columns_;                     // by the column name
    TextMemo<std::optional<ColumnKind>> declaredKinds_;  // by the declared type
    std::vector<SqliteColumn*> reading_;                 // the columns of the statement being read
    std::unique_ptr<Backend> withoutHandle_;
};

template <typename ViaQt>
void SqliteBackend::control(const char* text, ViaQt viaQt) {
    sqlite3* handle = this->handle();
    if (handle == nullptr) {
        viaQt(qtSql());
        return;
    }
    connection_.announceTransaction(QString::fromLatin1(text));
    if (sqlite3_exec(handle, text, nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail(handle, "The database could not run the statement");
    }
}

void SqliteBackend::rollback() noexcept {
    try {
        sqlite3* handle = this->handle();
        if (handle == nullptr) {
            qtSql().rollback();
            return;
        }
        if (sqlite3_get_autocommit(handle) == 0) {  // still in the transaction
            connection_.announceTransaction(QStringLiteral("ROLLBACK"));
            sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    } catch (...) {  // an observer's exception: the transaction ends with the connection
        connection_.close();
    }
}

void SqliteBackend::run(Statement& statement, ResultRows& rows) {
    const bool snapshot = connection_.inSnapshot();
    if (snapshot) {
        checkUnchanged();
    } else {
        reopenIfWritten();
    }
    sqlite3* handle = this->handle();
    if (handle == nullptr) {
        // A driver that gives no handle of the library: through Qt SQL, the values tell.
        qtSql().run(statement, rows);
        return;
    }
    const QByteArray& text = statement.utf8();
    connection_.announceStatement([&] { return statement.text(); });
    // SQLite has no time limit of its own: the statement is interrupted once it has run for
    // the connection's limit, as the other engines end theirs.
    const TimeLimit limit(handle, connection_.statementTimeout());
    Running running{*this, text, compiled_.end()};
    reuseCompiled(running);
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
        if (limit.passed()) {
            throw Error(connection_.timeoutMessage());
        }
        fail(handle, "The database could not run the statement");
    }
    running.done = true;
    if (snapshot) {
        checkUnchanged();  // the rows were read from the file as it was
    }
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

void SqliteBackend::reuseCompiled(Running& running) {
    const auto found = compiledByText_.find(view(running.text));
    if (found != compiledByText_.end() && !found->second->lent) {
        running.kept = found->second;
        running.kept->lent = true;
        running.raw = running.kept->statement;
    }
}

void SqliteBackend::keepCompiled(Running& running) {
    sqlite3_reset(running.raw);  // ends its reading
    sqlite3_clear_bindings(running.raw);
    if (running.kept != compiled_.end()) {  // back from a run: now the newest
        running.kept->lent = false;
        compiled_.splice(compiled_.begin(), compiled_, running.kept);
        return;
    }
    if (compiledByText_.contains(view(running.text))) {
        // Compiled while the kept one of the same text was being run.
        sqlite3_finalize(running.raw);
        return;
    }
    compiled_.push_front(
        {QByteArray(running.text.constData(), running.text.size()), running.raw, false});
    compiledByText_.emplace(view(compiled_.front().text), compiled_.begin());
    // The oldest ones not being run make room.
    for (auto it = compiled_.end(); compiled_.size() > kKept && it != compiled_.begin();) {
        --it;
        if (!it->lent) {
            sqlite3_finalize(it->statement);
            compiledByText_.erase(view(it->text));
            it = compiled_.erase(it);
        }
    }
}

void SqliteBackend::discardCompiled(Running& running) {
    if (running.kept != compiled_.end()) {
        compiledByText_.erase(view(running.kept->text));
        compiled_.erase(running.kept);
    }
    sqlite3_finalize(running.raw);
}

void SqliteBackend::closing() {
    for (const Compiled& c : compiled_) {
        sqlite3_finalize(c.statement);
    }
    compiledByText_.clear();
    compiled_.clear();
}

// A FIFO named as the database would block the open for ever, a device would be read as
// endless bytes: anything but a regular file is refused before SQLite opens the name. A
// missing file is left to SQLite to report.
void refuseSpecialFile(const QString& path) {
    const RegularFile file = openRegularFile(path);
    if (file.fd >= 0) {
        closeDescriptor(file.fd);
    }
    if (file.status == RegularFile::Status::NotRegular) {
        throw Error(Text::tr("The Data Source %1 is %2, not a database file").arg(path, file.kind));
    }
}

// A database in WAL mode keeps its latest changes in a -wal file beside it and the index of that
// file in a -shm file, which a reader opens too: a reader creates both where they are missing,
// and being read-only it cannot remove them again; in a folder it may not write to, it cannot
// read at all. Without those files nobody has the database open, and all of it is in the
// database file: then it is read as a file nobody writes (immutable), which creates nothing.
// Should a writer open it later, the next statement reconnects the usual way. A database in
// rollback-journal mode is read the usual way: its readers create no files.
void SqliteBackend::opening(QSqlDatabase& db) {
    bool wal = false;
    QFile file(path_);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray header = file.read(100);
        wal = header.size() == 100 && header.startsWith("SQLite format 3") && header[18] == 2 &&
              header[19] == 2;
    }
    immutable_ = wal && !walFilesPresent();
    stamp_ = fileStamp();
    if (immutable_) {
        db.setDatabaseName(QStringLiteral("file:") +
                           QString::fromLatin1(QUrl::toPercentEncoding(path_, "/")) +
                           QStringLiteral("?immutable=1"));
        db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        db.setDatabaseName(path_);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    }
}

bool SqliteBackend::walFilesPresent() const {
    return QFileInfo::exists(path_ + QStringLiteral("-wal")) ||
           QFileInfo::exists(path_ + QStringLiteral("-shm"));
}

// SQLite reads a text compared with a NUMERIC column as a number when it spells one (blanks
// around it allowed): an integer that fits 64 bits as that integer, anything else as the
// nearest double. The comparison is exact when the text is such an integer, or when it is the
// shortest decimal of that double up to zeros, sign and exponent ("6070054.0", "6.070054e6");
// a text that spells no number is compared as text.
bool SqliteBackend::comparesExactly(const QString& text) const {
    const QByteArray bytes = text.toUtf8();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\v';
    };
    while (begin < end && blank(*begin)) {
        ++begin;
    }
    while (end > begin && blank(end[-1])) {
        --end;
    }
    // The significant digits, without leading and trailing zeros, and the power of ten of the
    // last one; nothing when the text is not a number as SQLite spells one.
    struct Decimal {
        std::string digits;
        long long exponent = 0;
        bool negative = false;
        bool integer = true;
    };
    const auto parse = [](const char* p, const char* e) -> std::optional<Decimal> {
        Decimal d;
        if (p < e && (*p == '+' || *p == '-')) {
            d.negative = *p++ == '-';
        }
        bool anyDigit = false;
        long long fraction = 0;
        bool point = false;
        for (; p < e; ++p) {
            if (*p >= '0' && *p <= '9') {
                anyDigit = true;
                if (!(d.digits.empty() && *p == '0')) {
                    d.digits += *p;
                }
                if (point && !d.digits.empty()) {
                    ++fraction;
                } else if (point) {
                    --d.exponent;  // a leading zero after the point
                }
            } else if (*p == '.' && !point) {
                point = true;
                d.integer = false;
            } else {
                break;
            }
        }
        if (!anyDigit) {
            return std::nullopt;
        }
        if (p < e && (*p == 'e' || *p == 'E')) {
            d.integer = false;
            ++p;
            bool minus = false;
            if (p < e && (*p == '+' || *p == '-')) {
                minus = *p++ == '-';
            }
            if (p == e) {
                return std::nullopt;
            }
            long long power = 0;
            for (; p < e && *p >= '0' && *p <= '9'; ++p) {
                power = std::min(power * 10 + (*p - '0'), 100000LL);
            }
            d.exponent += minus ? -power : power;
        }
        if (p != e) {
            return std::nullopt;
        }
        d.exponent -= fraction;
        while (!d.digits.empty() && d.digits.back() == '0') {
            d.digits.pop_back();
            ++d.exponent;
        }
        if (d.digits.empty()) {
            d.exponent = 0;
            d.negative = false;
        }
        return d;
    };
    const std::optional<Decimal> typed = parse(begin, end);
    if (!typed) {
        return true;  // compared as text
    }
    if (typed->integer) {
        long long value = 0;
        const auto [ptr, ec] = std::from_chars(*begin == '+' ? begin + 1 : begin, end, value);
        if (ec == std::errc() && ptr == end) {
            return true;
        }
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(*begin == '+' ? begin + 1 : begin, end, value);
    if (ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
        return false;
    }
    char shortest[64];
    const auto written = std::to_chars(shortest, shortest + sizeof shortest, value);
    const std::optional<Decimal> held = parse(shortest, written.ptr);
    return held && held->digits == typed->digits && held->exponent == typed->exponent &&
           held->negative == typed->negative;
}

}  // namespace

std::unique_ptr<Backend> makeSqliteBackend(Connection& connection, const ConnectionString& cs,
                                           const QString& name, QSqlDatabase& db) {
    if (cs.dataSource().isEmpty()) {
        throw Error(
            Text::tr("The connection string names no Data Source (the SQLite "
                     "database file)"));
    }
    refuseSpecialFile(cs.dataSource());
    // Whatever the run writes, it is never the database it reads.
    protectFromOutput(cs.dataSource());
    requireDriver(QStringLiteral("QSQLITE"), "libqt6sql6-sqlite");
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(cs.dataSource());
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    return std::make_unique<SqliteBackend>(connection, cs.dataSource());
}

}  // namespace invoice
