#include "query.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QStringEncoder>
#include <QTime>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "connection.h"
#include "cp950.h"
#include "error.h"
#include "logging.h"

namespace invoice {
namespace {

QString fieldTypeName(FieldType type) {
    switch (type) {
        case FieldType::String:
            return QStringLiteral("String");
        case FieldType::Decimal:
            return QStringLiteral("BCD");
        case FieldType::Float:
            return QStringLiteral("Float");
        case FieldType::DateTime:
            return QStringLiteral("DateTime");
        case FieldType::Integer:
            return QStringLiteral("Integer");
        case FieldType::Other:
            break;
    }
    return QStringLiteral("Variant");
}

bool compatible(FieldType field, ColumnKind column) {
    switch (field) {
        case FieldType::String:
            return column == ColumnKind::Text;
        case FieldType::Decimal:
        case FieldType::Float:
            return column == ColumnKind::Decimal || column == ColumnKind::Float ||
                   column == ColumnKind::Integer;
        case FieldType::Integer:
            return column == ColumnKind::Integer || column == ColumnKind::Decimal;
        case FieldType::DateTime:
            return column == ColumnKind::DateTime || column == ColumnKind::Date;
        case FieldType::Other:
            return true;
    }
    return false;
}

FieldType fieldTypeOf(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::Text:
            return FieldType::String;
        case ColumnKind::Decimal:
            return FieldType::Decimal;
        case ColumnKind::Float:
            return FieldType::Float;
        case ColumnKind::Integer:
            return FieldType::Integer;
        case ColumnKind::DateTime:
        case ColumnKind::Date:
            return FieldType::DateTime;
        default:
            return FieldType::Other;
    }
}

std::optional<ColumnKind> kindOfValue(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::QString:
            return ColumnKind::Text;
        case QMetaType::Double:
        case QMetaType::Float:
            return ColumnKind::Float;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return ColumnKind::Integer;
        case QMetaType::QDateTime:
            return ColumnKind::DateTime;
        case QMetaType::QDate:
            return ColumnKind::Date;
        case QMetaType::QTime:
            return ColumnKind::Time;
        case QMetaType::Bool:
            return ColumnKind::Boolean;
        case QMetaType::QByteArray:
            return ColumnKind::Bytes;
        default:
            return std::nullopt;
    }
}

// Kind of a column as the PostgreSQL driver reports it (the type's OID).
std::optional<ColumnKind> postgresKind(int oid) {
    switch (oid) {
        case 1700:
            return ColumnKind::Decimal;
        case 700:
        case 701:
            return ColumnKind::Float;
        case 20:
        case 21:
        case 23:
        case 26:
            return ColumnKind::Integer;
        case 1082:
            return ColumnKind::Date;
        case 1114:
        case 1184:
            return ColumnKind::DateTime;
        case 1083:
        case 1266:
            return ColumnKind::Time;
        case 16:
            return ColumnKind::Boolean;
        case 17:
            return ColumnKind::Bytes;
        case 25:
        case 1042:
        case 1043:
        case 18:
        case 19:
            return ColumnKind::Text;
        default:
            return std::nullopt;
    }
}

// Kind of a column as an ODBC driver reports it (the SQL type).
std::optional<ColumnKind> odbcKind(int sqlType) {
    switch (sqlType) {
        case 2:  // SQL_NUMERIC
        case 3:  // SQL_DECIMAL
            return ColumnKind::Decimal;
        case 6:  // SQL_FLOAT
        case 7:  // SQL_REAL
        case 8:  // SQL_DOUBLE
            return ColumnKind::Float;
        case 4:   // SQL_INTEGER
        case 5:   // SQL_SMALLINT
        case -5:  // SQL_BIGINT
        case -6:  // SQL_TINYINT
            return ColumnKind::Integer;
        case 9:   // SQL_DATE
        case 91:  // SQL_TYPE_DATE
            return ColumnKind::Date;
        case 11:  // SQL_TIMESTAMP
        case 93:  // SQL_TYPE_TIMESTAMP
            return ColumnKind::DateTime;
        case 10:  // SQL_TIME
        case 92:  // SQL_TYPE_TIME
            return ColumnKind::Time;
        case -7:  // SQL_BIT
            return ColumnKind::Boolean;
        case -2:  // SQL_BINARY
        case -3:  // SQL_VARBINARY
        case -4:  // SQL_LONGVARBINARY
            return ColumnKind::Bytes;
        case 1:    // SQL_CHAR
        case 12:   // SQL_VARCHAR
        case -1:   // SQL_LONGVARCHAR
        case -8:   // SQL_WCHAR
        case -9:   // SQL_WVARCHAR
        case -10:  // SQL_WLONGVARCHAR
            return ColumnKind::Text;
        default:
            return std::nullopt;
    }
}

// Texts a statement's columns keep coming back with: the same few column names and declared
// types with every look-up. Each is converted once and then found by the library's own
// characters, without a copy.
template <typename Value>
class TextMemo {
  public:
    template <typename Make>
    Value& get(std::string_view key, Make make) {
        auto it = known_.find(key);
        if (it == known_.end()) {
            it = known_.emplace(std::string(key), make()).first;
        }
        return it->second;
    }

  private:
    struct Hash {  // FNV-1a: the keys are short names
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            size_t h = 14695981039346656037ULL;
            for (const char c : text) {
                h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
            }
            return h;
        }
    };
    std::unordered_map<std::string, Value, Hash, std::equal_to<>> known_;
};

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

SqliteColumn& sqliteColumn(const char* utf8) {
    static thread_local TextMemo<SqliteColumn> columns;
    return columns.get(utf8, [utf8] {
        SqliteColumn column;
        column.name = QString::fromUtf8(utf8).remove(u'"');
        return column;
    });
}

// A column name of a PostgreSQL result.
const QString& postgresColumnName(const char* utf8) {
    static thread_local TextMemo<QString> names;
    return names.get(utf8, [utf8] { return QString::fromUtf8(utf8); });
}

// The declared kind of a SQLite column.
std::optional<ColumnKind> sqliteDeclared(sqlite3_stmt* statement, int column) {
    const char* decl = sqlite3_column_decltype(statement, column);
    if (decl == nullptr) {
        return std::nullopt;
    }
    static thread_local TextMemo<std::optional<ColumnKind>> kinds;
    return kinds.get(decl, [decl] { return sqliteDeclaredKind(QString::fromUtf8(decl)); });
}

// Runs a statement on a SQLite connection straight through the library, the way the Qt driver
// reads it, without its per-statement records and UTF-16 copies: integers as 64-bit numbers,
// reals as doubles, texts as text, blobs as bytes, NULL as a null text.
template <typename Announce>
void readSqlite(sqlite3* handle, Connection& connection, const QByteArray& utf8, Announce announce,
                std::vector<QString>& names, std::vector<std::optional<ColumnKind>>& declared,
                std::vector<QVariant>& cells) {
    announce();
    const auto fail = [&](const char* fallback) {
        QString message = QString::fromUtf8(sqlite3_errmsg(handle)).trimmed();
        if (message.isEmpty() || sqlite3_errcode(handle) == SQLITE_OK) {
            message = QString::fromUtf8(fallback);
        }
        throw Error(connection.scrub(message));
    };
    // A statement that ran to its end goes back to the connection to be run again; one that
    // failed is finalized.
    struct Statement {
        Connection& connection;
        const QByteArray& text;
        sqlite3_stmt* raw = nullptr;
        bool done = false;
        ~Statement() {
            if (raw != nullptr) {
                if (done) {
                    connection.keepCompiled(text, raw);
                } else {
                    connection.discardCompiled(raw);
                }
            }
        }
        sqlite3_stmt* get() const { return raw; }
    } statement{connection, utf8, connection.reuseCompiled(utf8)};
    if (statement.raw == nullptr) {
        const char* tail = nullptr;
        const int prepared =
            sqlite3_prepare_v2(handle, utf8.constData(), int(utf8.size()), &statement.raw, &tail);
        if (prepared != SQLITE_OK) {
            fail("The database rejected the statement");
        }
        if (tail != nullptr &&
            !QByteArrayView(tail, utf8.constData() + utf8.size() - tail).trimmed().isEmpty()) {
            throw Error(QStringLiteral("Unable to execute multiple statements at a time"));
        }
        if (statement.raw == nullptr) {  // blanks or a comment only: no result
            return;
        }
    }
    // The columns are read after the first step: a statement compiled before a change of the
    // schema is compiled anew there, with the columns of the new schema.
    int step = sqlite3_step(statement.get());
    const int columns = sqlite3_column_count(statement.get());
    names.reserve(size_t(columns));
    declared.reserve(size_t(columns));
    static thread_local std::vector<SqliteColumn*> known;
    known.clear();
    for (int c = 0; c < columns; ++c) {
        SqliteColumn& column = sqliteColumn(sqlite3_column_name(statement.get(), c));
        known.push_back(&column);
        names.push_back(column.name);
        declared.push_back(sqliteDeclared(statement.get(), c));
    }
    cells.reserve(size_t(columns));  // a look-up has one row
    for (; step == SQLITE_ROW; step = sqlite3_step(statement.get())) {
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(statement.get(), c)) {
                case SQLITE_INTEGER:
                    cells.emplace_back(qlonglong(sqlite3_column_int64(statement.get(), c)));
                    break;
                case SQLITE_FLOAT:
                    cells.emplace_back(sqlite3_column_double(statement.get(), c));
                    break;
                case SQLITE_NULL:
                    cells.emplace_back(QMetaType::fromType<QString>());
                    break;
                case SQLITE_BLOB:
                    cells.emplace_back(QByteArray(
                        static_cast<const char*>(sqlite3_column_blob(statement.get(), c)),
                        sqlite3_column_bytes(statement.get(), c)));
                    break;
                default: {  // text
                    const auto* chars =
                        reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), c));
                    cells.emplace_back(
                        known[size_t(c)]->text(chars, sqlite3_column_bytes(statement.get(), c)));
                    break;
                }
            }
        }
    }
    if (step != SQLITE_DONE) {
        fail("The database could not run the statement");
    }
    statement.done = true;
}

// The value type the Qt PostgreSQL driver gives a column of a type it has no kind for here.
QMetaType postgresValueType(Oid oid) {
    switch (oid) {
        case 24:  // regproc
        case 28:  // xid
        case 29:  // cid
            return QMetaType::fromType<int>();
        case 702:  // abstime
        case 703:  // reltime
            return QMetaType::fromType<QDate>();
        default:
            return QMetaType::fromType<QString>();
    }
}

// The value type of a column as the Qt PostgreSQL driver reads it in high precision.
QMetaType postgresCellType(Oid oid) {
    const std::optional<ColumnKind> kind = postgresKind(int(oid));
    if (!kind) {
        return postgresValueType(oid);
    }
    switch (*kind) {
        case ColumnKind::Text:
        case ColumnKind::Decimal:  // numeric: its text
            return QMetaType::fromType<QString>();
        case ColumnKind::Float:
            return QMetaType::fromType<double>();
        case ColumnKind::Integer:
            return oid == 20 ? QMetaType::fromType<qlonglong>() : QMetaType::fromType<int>();
        case ColumnKind::Date:
            return QMetaType::fromType<QDate>();
        case ColumnKind::DateTime:
            return QMetaType::fromType<QDateTime>();
        case ColumnKind::Time:
            return QMetaType::fromType<QTime>();
        case ColumnKind::Boolean:
            return QMetaType::fromType<bool>();
        case ColumnKind::Bytes:
            return QMetaType::fromType<QByteArray>();
    }
    return QMetaType::fromType<QString>();
}

// One value of a result as the Qt PostgreSQL driver reads it in high precision.
QVariant postgresCell(const PGresult* result, int row, int column, Oid oid) {
    const QMetaType type = postgresCellType(oid);
    if (PQgetisnull(result, row, column)) {
        return QVariant(type);
    }
    const char* value = PQgetvalue(result, row, column);
    switch (type.id()) {
        case QMetaType::QString:
            return oid == 1700 ? QString::fromLatin1(value) : QString::fromUtf8(value);
        case QMetaType::Double: {
            bool ok = false;
            const double number =
                QByteArray::fromRawData(value, qsizetype(std::strlen(value))).toDouble(&ok);
            if (ok) {
                return number;
            }
            if (qstricmp(value, "NaN") == 0) {
                return qQNaN();
            }
            if (qstricmp(value, "Infinity") == 0) {
                return qInf();
            }
            if (qstricmp(value, "-Infinity") == 0) {
                return -qInf();
            }
            return QVariant();
        }
        case QMetaType::LongLong: {
            const QByteArray digits = QByteArray::fromRawData(value, qsizetype(std::strlen(value)));
            if (value[0] == '-') {
                return digits.toLongLong();
            }
            return digits.toULongLong();
        }
        case QMetaType::Int:
            return std::atoi(value);
        case QMetaType::QDate:
            return QDate::fromString(QString::fromLatin1(value), Qt::ISODate);
        case QMetaType::QDateTime: {
            QString text = QString::fromLatin1(value);
            if (!text.endsWith(u'Z') && text.size() > 2 &&
                (text.at(text.size() - 3) == u'+' || text.at(text.size() - 3) == u'-')) {
                text.append(QLatin1String(":00"));
            }
            return QDateTime::fromString(text, Qt::ISODate);
        }
        case QMetaType::QTime:
            return QTime::fromString(QString::fromLatin1(value), Qt::ISODate);
        case QMetaType::Bool:
            return value[0] == 't';
        case QMetaType::QByteArray: {
            size_t length = 0;
            unsigned char* bytes =
                PQunescapeBytea(reinterpret_cast<const unsigned char*>(value), &length);
            const QByteArray copy(reinterpret_cast<const char*>(bytes), qsizetype(length));
            PQfreemem(bytes);
            return copy;
        }
        default:
            return QString::fromUtf8(value);
    }
}

// The error of a failed statement as the Qt PostgreSQL driver words it: the server's message
// with the SQLSTATE after it.
QSqlError postgresError(PGconn* connection, const PGresult* result) {
    QString message = QString::fromUtf8(PQerrorMessage(connection));
    QString state;
    if (result != nullptr) {
        if (const char* s = PQresultErrorField(result, PG_DIAG_SQLSTATE)) {
            state = QString::fromLatin1(s);
            message += QStringLiteral("(%1)").arg(state);
        }
    }
    return QSqlError(QStringLiteral("Unable to create query"), message, QSqlError::StatementError,
                     state);
}

QString statementError(const QSqlError& error);

// Sends a statement by send(), which gives the error of a failed send. A connection the server
// dropped (a restart, a network break) is opened again and the statement, which only reads, is
// sent once more; any other failure is the statement's error.
template <typename Send>
void sendOnceMore(Connection& connection, Send send) {
    const std::optional<QSqlError> error = send();
    if (!error) {
        return;
    }
    if (!connection.lostBy(*error)) {
        throw Error(connection.scrub(statementError(*error)));
    }
    connection.open();
    if (const std::optional<QSqlError> again = send()) {
        connection.lostBy(*again);
        throw Error(connection.scrub(statementError(*again)));
    }
}

// Runs a statement on a PostgreSQL connection straight through libpq, the whole result at once,
// and reads it the way the Qt driver does.
template <typename Announce>
void readPostgres(PGconn* handle, Connection& connection, const QByteArray& utf8, Announce announce,
                  std::vector<QString>& names, std::vector<std::optional<ColumnKind>>& declared,
                  std::vector<QVariant>& cells) {
    using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;
    Result result(nullptr, PQclear);
    sendOnceMore(connection, [&]() -> std::optional<QSqlError> {
        if (handle == nullptr) {  // opened again
            handle = static_cast<PGconn*>(connection.driverHandle(kPostgresHandle));
            if (handle == nullptr) {
                return QSqlError(QString(), QStringLiteral("The database connection is not open"),
                                 QSqlError::ConnectionError);
            }
        }
        announce();
        result.reset(PQexec(handle, utf8.constData()));
        if (result) {
            const ExecStatusType status = PQresultStatus(result.get());
            if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK ||
                status == PGRES_EMPTY_QUERY) {
                return std::nullopt;
            }
        }
        const QSqlError error = postgresError(handle, result.get());
        result.reset();
        handle = nullptr;
        return error;
    });
    const int columns = PQnfields(result.get());
    const int rows = PQntuples(result.get());
    std::vector<Oid> types(size_t(columns), 0);
    names.reserve(size_t(columns));
    declared.reserve(size_t(columns));
    for (int c = 0; c < columns; ++c) {
        types[size_t(c)] = PQftype(result.get(), c);
        names.push_back(postgresColumnName(PQfname(result.get(), c)));
        std::optional<ColumnKind> kind = postgresKind(int(types[size_t(c)]));
        if (!kind) {
            kind = kindOfValue(QVariant(postgresValueType(types[size_t(c)])));
        }
        declared.push_back(kind);
    }
    cells.reserve(size_t(rows) * size_t(columns));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            cells.push_back(postgresCell(result.get(), r, c, types[size_t(c)]));
        }
    }
}

QString statementError(const QSqlError& error) {
    QString message = error.databaseText().trimmed();
    if (message.isEmpty()) {
        message = error.driverText().trimmed();
    }
    if (message.isEmpty()) {
        message = QStringLiteral("The database rejected the statement");
    }
    return message;
}

QString invalidValue(const QString& field) {
    return QStringLiteral("Invalid value for field '%1'").arg(field);
}

}  // namespace

Query::Query(QString name, Connection& connection, int lineCount)
    : name_(std::move(name)), connection_(connection) {
    for (int i = 0; i < lineCount; ++i) {
        lines_.append(QString());
    }
}

void Query::setFieldDefs(std::vector<FieldDef> defs) {
    close();
    defs_ = std::move(defs);
    fields_.clear();
    otherShapes_.clear();
}

void Query::setLine(int index, const QString& text) {
    if (index < 0 || index >= lines_.size()) {
        throw Error(QStringLiteral("%1: List index out of bounds (%2)").arg(name_).arg(index));
    }
    close();
    lines_[index] = text;
}

QString Query::statementText() const {
    QString text;
    qsizetype length = 0;
    for (const QString& line : lines_) {
        length += line.size() + 2;
    }
    text.reserve(length);
    for (const QString& line : lines_) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return text;
}

const QByteArray& Query::statementUtf8() {
    qsizetype most = 0;
    for (const QString& line : lines_) {
        most += 3 * line.size() + 2;
    }
    utf8_.resize(most);  // the buffer of the last statement, reused
    char* const begin = utf8_.data();
    char* out = begin;
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    for (const QString& line : lines_) {
        out = encoder.appendToBuffer(out, line);
        *out++ = '\r';
        *out++ = '\n';
    }
    utf8_.truncate(out - begin);
    return utf8_;
}

void Query::open() {
    if (open_) {
        return;
    }
    // A NUL ends the text for the database's client library, and half a surrogate pair has
    // no encoding: either would send another statement than the one built.
    for (const QString& line : lines_) {
        if (const QString what = unsendableCharacter(line); !what.isEmpty()) {
            throw Error(
                QStringLiteral("%1: The statement holds %2 and was not sent to the database")
                    .arg(name_, what));
        }
    }
    connection_.ensureOpen();
    QElapsedTimer timer;
    if (lcSql().isDebugEnabled()) {
        timer.start();
    }
    const auto announce = [this] {
        connection_.announceStatement([this] { return statementText(); });
    };

    std::vector<QString>& names = names_;
    std::vector<std::optional<ColumnKind>>& declared = declared_;
    std::vector<QVariant>& cells = cells_;
    names.clear();
    declared.clear();
    cells.clear();
    int columnCount = 0;
    if (sqlite3* handle = connection_.engine() == Connection::Engine::SQLite
                              ? static_cast<sqlite3*>(connection_.driverHandle(kSqliteHandle))
                              : nullptr) {
        readSqlite(handle, connection_, statementUtf8(), announce, names, declared, cells);
        columnCount = static_cast<int>(names.size());
    } else if (PGconn* handle =
                   connection_.engine() == Connection::Engine::PostgreSQL
                       ? static_cast<PGconn*>(connection_.driverHandle(kPostgresHandle))
                       : nullptr) {
        readPostgres(handle, connection_, statementUtf8(), announce, names, declared, cells);
        columnCount = static_cast<int>(names.size());
    } else {
        const QString text = statementText();
        QSqlQuery q;
        sendOnceMore(connection_, [&]() -> std::optional<QSqlError> {
            q = QSqlQuery(connection_.database());
            q.setForwardOnly(true);
            q.setNumericalPrecisionPolicy(QSql::HighPrecision);
            connection_.announceStatement([&] { return text; });
            if (q.exec(text)) {
                return std::nullopt;
            }
            const QSqlError error = q.lastError();
            q = QSqlQuery();  // the failed result goes before the connection may be opened again
            return error;
        });
        const QSqlRecord record = q.record();
        columnCount = record.count();
        for (int c = 0; c < columnCount; ++c) {
            const QSqlField f = record.field(c);
            names.push_back(f.name());
            std::optional<ColumnKind> kind;
            switch (connection_.engine()) {
                case Connection::Engine::SQLite:  // without its handle: the values tell
                    break;
                case Connection::Engine::PostgreSQL:
                    kind = postgresKind(f.typeID());
                    break;
                case Connection::Engine::ODBC:
                    kind = odbcKind(f.typeID());
                    break;
                case Connection::Engine::Oracle:
                    break;
            }
            if (!kind && connection_.engine() != Connection::Engine::SQLite) {
                kind = kindOfValue(QVariant(f.metaType()));
            }
            declared.push_back(kind);
        }
        while (q.next()) {
            for (int c = 0; c < columnCount; ++c) {
                cells.push_back(q.value(c));
            }
        }
        if (q.lastError().isValid()) {
            throw Error(connection_.scrub(statementError(q.lastError())));
        }
    }
    if (timer.isValid()) {
        qCDebug(lcSql).noquote() << QStringLiteral("%1: %2 ms, %3 rows:\n%4")
                                        .arg(name_)
                                        .arg(timer.nsecsElapsed() / 1e6, 0, 'f', 3)
                                        .arg(columnCount == 0 ? 0 : cells.size() / columnCount)
                                        .arg(statementText().trimmed());
    }

    // A column whose type is not declared goes by its first value.
    std::vector<ColumnKind>& kinds = kinds_;
    kinds.clear();
    const int rowCount = columnCount == 0 ? 0 : static_cast<int>(cells.size()) / columnCount;
    for (int c = 0; c < columnCount; ++c) {
        std::optional<ColumnKind> kind = declared[c];
        for (int r = 0; !kind && r < rowCount; ++r) {
            const QVariant& v = cells[static_cast<size_t>(r) * columnCount + c];
            if (!v.isNull()) {
                kind = kindOfValue(v);
            }
        }
        kinds.push_back(kind.value_or(ColumnKind::Text));
    }

    bindFields(names, kinds);
    columnCount_ = columnCount;
    rowCount_ = rowCount;
    current_ = 0;
    eof_ = rowCount_ == 0;
    open_ = true;
    if (!eof_) {
        try {
            fillCalculatedFields();
        } catch (...) {
            close();
            throw;
        }
    }
}

void Query::bindFields(const std::vector<QString>& columnNames,
                       const std::vector<ColumnKind>& kinds) {
    if (defs_.empty()) {
        // One field per column, named and typed after it.
        const auto fits = [&](const std::vector<FieldSlot>& fields) {
            if (fields.size() != columnNames.size()) {
                return false;
            }
            for (size_t c = 0; c < fields.size(); ++c) {
                if (fields[c].kind != kinds[c] || fields[c].def.name != columnNames[c]) {
                    return false;
                }
            }
            return true;
        };
        calcValues_.clear();
        if (fits(fields_)) {
            return;
        }
        const auto known = std::find_if(otherShapes_.begin(), otherShapes_.end(), fits);
        if (known != otherShapes_.end()) {
            std::swap(fields_, *known);
            return;
        }
        if (!fields_.empty()) {
            constexpr size_t kShapesKept = 8;
            if (otherShapes_.size() >= kShapesKept) {
                otherShapes_.erase(otherShapes_.begin());
            }
            otherShapes_.push_back(std::move(fields_));
        }
        std::vector<FieldSlot> fields;
        fields.reserve(columnNames.size());
        for (size_t c = 0; c < columnNames.size(); ++c) {
            FieldSlot slot;
            slot.def.name = columnNames[c];
            slot.def.type = fieldTypeOf(kinds[c]);
            slot.column = static_cast<int>(c);
            slot.kind = kinds[c];
            fields.push_back(std::move(slot));
        }
        fields_ = std::move(fields);
        return;
    }
    // A handful of fields: a scan without case beats building an index for every statement.
    std::vector<FieldSlot> fields;
    fields.reserve(defs_.size());
    int calcCount = 0;
    for (const FieldDef& def : defs_) {
        FieldSlot slot;
        slot.def = def;
        if (def.calculated) {
            slot.calcSlot = calcCount++;
        } else {
            const auto found = std::find_if(
                columnNames.begin(), columnNames.end(),
                [&](const QString& c) { return c.compare(def.name, Qt::CaseInsensitive) == 0; });
            if (found == columnNames.end()) {
                throw Error(QStringLiteral("%1: Field '%2' not found").arg(name_, def.name));
            }
            slot.column = static_cast<int>(found - columnNames.begin());
            slot.kind = kinds[static_cast<size_t>(slot.column)];
            if (!compatible(def.type, slot.kind)) {
                throw Error(
                    QStringLiteral("%1: Type mismatch for field '%2', expecting: %3 "
                                   "actual: %4")
                        .arg(name_, def.name, fieldTypeName(def.type), columnKindName(slot.kind)));
            }
        }
        fields.push_back(std::move(slot));
    }
    fields_ = std::move(fields);
    calcValues_.assign(static_cast<size_t>(calcCount), QVariant());
}

void Query::fillCalculatedFields() {
    std::fill(calcValues_.begin(), calcValues_.end(), QVariant());
    if (!hook_) {
        return;
    }
    filling_ = true;
    try {
        hook_(*this);
    } catch (...) {
        filling_ = false;
        throw;
    }
    filling_ = false;
}

void Query::close() {
    open_ = false;
    eof_ = true;
    rowCount_ = 0;
    current_ = 0;
    columnCount_ = 0;
    cells_.clear();
    calcValues_.clear();
}

bool Query::eof() const {
    return !open_ || eof_;
}

void Query::next() {
    requireOpen();
    if (eof_) {
        return;
    }
    if (current_ + 1 >= rowCount_) {
        eof_ = true;  // the last row stays current; nothing more is fetched
        return;
    }
    ++current_;
    fillCalculatedFields();
}

int Query::recordCount() const {
    requireOpen();
    return rowCount_;
}

void Query::requireOpen() const {
    if (!open_) {
        throw Error(
            QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(name_));
    }
}

std::optional<Field> Query::findField(const QString& name) {
    if (!open_ && defs_.empty()) {
        return std::nullopt;
    }
    if (!open_ && fields_.empty()) {
        // Persistent fields exist before the first opening, too.
        int calc = 0;
        for (const FieldDef& def : defs_) {
            FieldSlot slot;
            slot.def = def;
            if (def.calculated) {
                slot.calcSlot = calc++;
            }
            fields_.push_back(slot);
        }
    }
    // Names come mostly as defined: a plain comparison finds them before one without case.
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].def.name == name) {
            return Field(this, static_cast<int>(i));
        }
    }
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].def.name.compare(name, Qt::CaseInsensitive) == 0) {
            return Field(this, static_cast<int>(i));
        }
    }
    return std::nullopt;
}

Field Query::fieldByName(const QString& name) {
    if (auto field = findField(name)) {
        return *field;
    }
    throw Error(QStringLiteral("%1: Field '%2' not found").arg(name_, name));
}

const QVariant& Query::cell(const FieldSlot& slot) const {
    static const QVariant null;
    if (!open_ || rowCount_ == 0) {
        return null;
    }
    if (slot.calcSlot >= 0) {
        return calcValues_[static_cast<size_t>(slot.calcSlot)];
    }
    return cells_[static_cast<size_t>(current_) * columnCount_ + slot.column];
}

// ---- Field ----

const QString& Field::fieldName() const {
    return query_->fields_[static_cast<size_t>(index_)].def.name;
}

FieldType Field::type() const {
    return query_->fields_[static_cast<size_t>(index_)].def.type;
}

bool Field::isNull() const {
    const auto& slot = query_->fields_[static_cast<size_t>(index_)];
    return query_->cell(slot).isNull();
}

QVariant Field::value() const {
    const auto& slot = query_->fields_[static_cast<size_t>(index_)];
    const QVariant& raw = query_->cell(slot);
    if (raw.isNull()) {
        return {};
    }
    if (slot.calcSlot >= 0) {
        return raw;  // stored in the field's own type when written
    }
    switch (slot.def.type) {
        case FieldType::String:
            return asString();
        case FieldType::Decimal:
        case FieldType::Float:
            return asFloat();
        case FieldType::Integer:
            if (slot.kind == ColumnKind::Integer) {
                return raw.toLongLong();
            }
            return static_cast<qlonglong>(asFloat());
        case FieldType::DateTime: {
            if (raw.typeId() == QMetaType::QDateTime) {
                return raw;
            }
            if (raw.typeId() == QMetaType::QDate) {
                return QDateTime(raw.toDate(), QTime(0, 0));
            }
            if (auto parsed = parseIsoDateTime(raw.toString())) {
                return *parsed;
            }
            throw Error(invalidValue(slot.def.name));
        }
        case FieldType::Other:
            break;
    }
    return raw;
}

QString Field::asString() const {
    const auto& slot = query_->fields_[static_cast<size_t>(index_)];
    const QVariant& raw = query_->cell(slot);
    if (raw.isNull()) {
        return {};
    }
    QString text;
    if (slot.calcSlot >= 0) {
        text = slot.def.type == FieldType::String ? raw.toString()
                                                  : QString::number(raw.toDouble(), 'g', 15);
        return text;
    }
    // A date and time as the user reads it. The lines of an invoice share their date: when it
    // comes as text, the last one written is kept, with the locale it was written in.
    const auto dateText = [&]() -> QString {
        if (raw.typeId() != QMetaType::QString) {
            return dateTimeText(value().toDateTime());
        }
        struct Written {
            QString raw;
            QLocale locale;
            QString text;
        };
        static thread_local std::optional<Written> last;
        const QString stored = raw.toString();
        const QLocale locale;
        if (!last || last->raw != stored || last->locale != locale) {
            last = Written{stored, locale, dateTimeText(value().toDateTime())};
        }
        return last->text;
    };
    switch (slot.kind) {
        case ColumnKind::Text:
            text = raw.typeId() == QMetaType::QString
                       ? *static_cast<const QString*>(raw.constData())
                       : raw.toString();
            break;
        case ColumnKind::Decimal:
            if (auto d = decimalText4(raw)) {
                text = *d;
            } else {
                text = raw.toString();
            }
            break;
        case ColumnKind::Float:
            text = QString::number(raw.toDouble(), 'g', 15);
            break;
        case ColumnKind::Integer:
            text = raw.toString();
            break;
        case ColumnKind::DateTime:
        case ColumnKind::Date:
            text = dateText();
            break;
        case ColumnKind::Boolean:
            text = raw.toBool() ? QStringLiteral("True") : QStringLiteral("False");
            break;
        default:
            text = raw.toString();
            break;
    }
    if (slot.def.type == FieldType::DateTime && slot.kind == ColumnKind::Text) {
        text = dateText();
    }
    if (slot.def.type == FieldType::String && slot.def.size > 0) {
        text = cp950Cut(text, slot.def.size);
    }
    return text;
}

double Field::asFloat() const {
    const auto& slot = query_->fields_[static_cast<size_t>(index_)];
    const QVariant& raw = query_->cell(slot);
    if (raw.isNull()) {
        return 0;
    }
    if (slot.calcSlot >= 0) {
        if (slot.def.type == FieldType::String) {
            if (auto n = parseNumber(raw.toString())) {
                return *n;
            }
            throw Error(invalidValue(slot.def.name));
        }
        return raw.toDouble();
    }
    switch (slot.kind) {
        case ColumnKind::Decimal:
            if (auto d = decimalNumber4(raw)) {
                return *d;
            }
            break;
        case ColumnKind::Float:
        case ColumnKind::Integer: {
            if (slot.def.type == FieldType::Decimal) {
                if (auto d = decimalNumber4(raw)) {
                    return *d;
                }
                break;
            }
            bool ok = false;
            const double v = raw.toDouble(&ok);
            if (ok) {
                return v;
            }
            break;
        }
        case ColumnKind::Text:
            if (auto n = parseNumber(raw.toString())) {
                return *n;
            }
            break;
        default:
            break;
    }
    throw Error(invalidValue(slot.def.name));
}

void Field::clear() {
    auto& slot = query_->fields_[static_cast<size_t>(index_)];
    if (slot.calcSlot < 0) {
        throw Error(QStringLiteral("%1: Cannot modify a read-only field '%2'")
                        .arg(query_->name_, slot.def.name));
    }
    if (query_->open_) {
        query_->calcValues_[static_cast<size_t>(slot.calcSlot)] = QVariant();
    }
}

void Field::setAsString(const QString& text) {
    auto& slot = query_->fields_[static_cast<size_t>(index_)];
    if (slot.calcSlot < 0 || !query_->open_) {
        throw Error(QStringLiteral("%1: Cannot modify a read-only field '%2'")
                        .arg(query_->name_, slot.def.name));
    }
    QVariant stored;
    if (slot.def.type == FieldType::String) {
        stored = slot.def.size > 0 ? cp950Cut(text, slot.def.size) : text;
    } else if (auto n = parseNumber(text)) {
        stored = *n;
    } else {
        throw Error(invalidValue(slot.def.name));
    }
    query_->calcValues_[static_cast<size_t>(slot.calcSlot)] = std::move(stored);
}

void Field::setAsFloat(double number) {
    auto& slot = query_->fields_[static_cast<size_t>(index_)];
    if (slot.calcSlot < 0 || !query_->open_) {
        throw Error(QStringLiteral("%1: Cannot modify a read-only field '%2'")
                        .arg(query_->name_, slot.def.name));
    }
    QVariant stored;
    if (slot.def.type == FieldType::String) {
        stored =
            cp950Cut(QString::number(number, 'g', 15), slot.def.size > 0 ? slot.def.size : 1 << 30);
    } else {
        stored = number;
    }
    query_->calcValues_[static_cast<size_t>(slot.calcSlot)] = stored;
}

void Field::assign(const Field& source) {
    if (source.isNull()) {
        clear();
        return;
    }
    switch (type()) {
        case FieldType::String:
            setAsString(source.asString());
            return;
        case FieldType::Decimal:
        case FieldType::Float:
        case FieldType::Integer: {
            const FieldType from = source.type();
            if (from == FieldType::DateTime || from == FieldType::Other) {
                throw Error(invalidValue(fieldName()));
            }
            double number = 0;
            try {
                number = source.asFloat();
            } catch (const Error&) {
                throw Error(invalidValue(fieldName()));
            }
            setAsFloat(number);
            return;
        }
        case FieldType::DateTime:
        case FieldType::Other:
            break;
    }
    throw Error(invalidValue(fieldName()));
}

}  // namespace invoice
