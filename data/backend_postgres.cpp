// PostgreSQL: statements straight through libpq on the connection of Qt's QPSQL driver, the
// whole result at once, read the way that driver reads it in high precision.
#include <libpq-fe.h>

#include <QDate>
#include <QDateTime>
#include <QSqlDriver>
#include <QTime>
#include <cstdlib>
#include <cstring>

#include "backends.h"
#include "connectionstring.h"
#include "logging.h"

namespace invoice {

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

namespace {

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

// A float8 or float4 value: its number, NaN or an infinity; anything else reads as no value.
QVariant postgresDouble(const char* value) {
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

// A timestamp, with or without time zone (an offset of whole hours gets its minutes).
QDateTime postgresTimestamp(const char* value) {
    QString text = QString::fromLatin1(value);
    if (!text.endsWith(u'Z') && text.size() > 2 &&
        (text.at(text.size() - 3) == u'+' || text.at(text.size() - 3) == u'-')) {
        text.append(QLatin1String(":00"));
    }
    return QDateTime::fromString(text, Qt::ISODate);
}

// A bytea value, unescaped.
QByteArray postgresBytes(const char* value) {
    size_t length = 0;
    unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(value), &length);
    QByteArray copy(reinterpret_cast<const char*>(bytes), qsizetype(length));
    PQfreemem(bytes);
    return copy;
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
        case QMetaType::Double:
            return postgresDouble(value);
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
        case QMetaType::QDateTime:
            return postgresTimestamp(value);
        case QMetaType::QTime:
            return QTime::fromString(QString::fromLatin1(value), Qt::ISODate);
        case QMetaType::Bool:
            return value[0] == 't';
        case QMetaType::QByteArray:
            return postgresBytes(value);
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

// Host and port of "host[:port]"; an IPv6 address goes in brackets when a port follows.
void splitHostPort(const QString& dataSource, QString& host, int& port) {
    host = dataSource.trimmed();
    port = -1;
    QString portText;
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        if (close > 0) {
            portText = host.mid(close + 1);
            host = host.mid(1, close - 1);
            if (portText.startsWith(u':')) {
                portText = portText.mid(1);
            }
        }
    } else if (host.count(u':') == 1) {
        const qsizetype colon = host.indexOf(u':');
        portText = host.mid(colon + 1);
        host = host.left(colon);
    }
    if (!portText.isEmpty()) {
        bool ok = false;
        port = portText.toInt(&ok);
        if (!ok || port <= 0 || port > 65535) {
            throw Error(QStringLiteral("Invalid port \"%1\" in the Data Source").arg(portText));
        }
    }
}

class PostgresBackend final : public Backend {
  public:
    explicit PostgresBackend(Connection& connection) : connection_(connection) {}

    void run(Statement& statement, ResultRows& rows) override;
    bool broken() const override;
    bool sessionReadsBackslashes() override;

  private:
    // libpq's connection under Qt's driver, or null.
    PGconn* handle() const {
        return static_cast<PGconn*>(connection_.driverHandle(kPostgresHandle));
    }
    void read(const PGresult* result, ResultRows& rows);

    Connection& connection_;
    TextMemo<QString> names_;  // column names, by libpq's text
    std::vector<Oid> types_;   // the columns of the result being read
    std::unique_ptr<Backend> withoutHandle_;
};

void PostgresBackend::run(Statement& statement, ResultRows& rows) {
    PGconn* handle = this->handle();
    if (handle == nullptr) {
        // A driver that gives no handle of the library: through Qt SQL.
        if (!withoutHandle_) {
            withoutHandle_ = makeQtSqlBackend(connection_, QtSqlColumnTypes{postgresKind, true});
        }
        withoutHandle_->run(statement, rows);
        return;
    }
    const QByteArray& text = statement.utf8();
    using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;
    Result result(nullptr, PQclear);
    sendOnceMore(connection_, [&]() -> std::optional<QSqlError> {
        if (handle == nullptr) {  // opened again
            handle = this->handle();
            if (handle == nullptr) {
                return QSqlError(QString(), QStringLiteral("The database connection is not open"),
                                 QSqlError::ConnectionError);
            }
        }
        connection_.announceStatement([&] { return statement.text(); });
        result.reset(PQexec(handle, text.constData()));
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
    read(result.get(), rows);
}

void PostgresBackend::read(const PGresult* result, ResultRows& rows) {
    const int columns = PQnfields(result);
    const int count = PQntuples(result);
    types_.assign(size_t(columns), 0);
    rows.names.reserve(size_t(columns));
    rows.declared.reserve(size_t(columns));
    for (int c = 0; c < columns; ++c) {
        types_[size_t(c)] = PQftype(result, c);
        const char* name = PQfname(result, c);
        rows.names.push_back(names_.get(name, [name] { return QString::fromUtf8(name); }));
        std::optional<ColumnKind> kind = postgresKind(int(types_[size_t(c)]));
        if (!kind) {
            kind = kindOfValue(QVariant(postgresValueType(types_[size_t(c)])));
        }
        rows.declared.push_back(kind);
    }
    rows.cells.reserve(size_t(count) * size_t(columns));
    for (int r = 0; r < count; ++r) {
        for (int c = 0; c < columns; ++c) {
            rows.cells.push_back(postgresCell(result, r, c, types_[size_t(c)]));
        }
    }
}

// What the server tells besides results (a notice, the "terminating connection" of a server
// that drops an idle connection, which the next statement then opens again) goes to the
// connection's log, not to standard error as libpq would write it.
void logNotice(void* /*unused*/, const char* message) {
    qCDebug(lcConnection).noquote()
        << QStringLiteral("server: %1").arg(QString::fromUtf8(message).trimmed());
}

// The session asks for standard-conforming strings when it starts; the server reports the
// setting it took.
bool PostgresBackend::sessionReadsBackslashes() {
    PGconn* conn = handle();
    if (conn == nullptr) {
        return false;  // the server took the session's options, or refused the connection
    }
    PQsetNoticeProcessor(conn, logNotice, nullptr);
    const char* setting = PQparameterStatus(conn, "standard_conforming_strings");
    return setting == nullptr || qstrcmp(setting, "on") != 0;
}

bool PostgresBackend::broken() const {
    const QSqlDatabase db = connection_.database();
    if (db.driver() == nullptr || !db.driver()->handle().isValid()) {
        return false;
    }
    PGconn* conn = handle();
    return conn == nullptr || PQstatus(conn) == CONNECTION_BAD;
}

}  // namespace

std::unique_ptr<Backend> makePostgresBackend(Connection& connection, const ConnectionString& cs,
                                             const QString& name, QSqlDatabase& db) {
    requireDriver(QStringLiteral("QPSQL"), "libqt6sql6-psql");
    QString host;
    int port = -1;
    splitHostPort(cs.dataSource(), host, port);
    db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(host);
    if (port > 0) {
        db.setPort(port);
    }
    db.setDatabaseName(cs.initialCatalog());
    db.setUserName(cs.userId());
    db.setPassword(cs.password());
    db.setConnectOptions(QStringLiteral(
        "connect_timeout=15;application_name=invoice;"
        "options='-c default_transaction_read_only=on -c standard_conforming_strings=on'"));
    return std::make_unique<PostgresBackend>(connection);
}

}  // namespace invoice
