// Qt SQL: statements through QSqlQuery, for ODBC data sources and Oracle (Qt's QOCI driver, or
// QODBC where it is not installed).
#include <sql.h>
#include <sqlext.h>
#include <cstdint>

#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>

#include "backends.h"
#include "connectionstring.h"
#include "platform.h"

namespace invoice {
namespace {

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

// An ODBC attribute value in braces, a closing brace inside doubled.
QString odbcBraced(const QString& value) {
    QString braced = value;
    braced.replace(QStringLiteral("}"), QStringLiteral("}}"));
    return u'{' + braced + u'}';
}

// An ODBC attribute value, braced when it holds characters that would end or confuse it.
QString odbcValue(const QString& value) {
    if (!value.contains(u';') && !value.contains(u'{') && !value.contains(u'}') &&
        value.trimmed() == value) {
        return value;
    }
    return odbcBraced(value);
}

// The data source for Qt's ODBC driver. It puts "DSN=" in front of a name unless the text
// names a driver, a server or a file data source itself, so a plain name goes first,
// followed by the log-in. The password always goes in braces: some drivers decode a bare
// value ("%25" as "%", "+" as a blank; the PostgreSQL one does), none a braced one, so the
// password arrives as it was typed.
QString odbcDatabaseName(const QString& dataSourceName, const QString& user,
                         const QString& password) {
    QString text = odbcValue(dataSourceName);
    if (!user.isEmpty()) {
        text += QStringLiteral(";UID=") + odbcValue(user);
    }
    if (!password.isEmpty()) {
        text += QStringLiteral(";PWD=") + odbcBraced(password);
    }
    return text;
}

QString odbcFullConnectionString(QString text, const QString& user, const QString& password) {
    const bool namesDriver = text.contains(QLatin1String("DRIVER="), Qt::CaseInsensitive) ||
                             text.contains(QLatin1String("SERVER="), Qt::CaseInsensitive) ||
                             text.contains(QLatin1String(".dsn"), Qt::CaseInsensitive);
    if (!namesDriver && text.startsWith(QLatin1String("DSN="), Qt::CaseInsensitive)) {
        text = text.mid(4);  // the driver adds it again
    }
    if (!user.isEmpty() && !text.contains(QLatin1String("UID="), Qt::CaseInsensitive)) {
        text += QStringLiteral(";UID=") + odbcValue(user);
    }
    if (!password.isEmpty() && !text.contains(QLatin1String("PWD="), Qt::CaseInsensitive)) {
        text += QStringLiteral(";PWD=") + odbcBraced(password);
    }
    return text;
}

// The driver manager's functions on the connection of Qt's QODBC driver, for what Qt's driver
// does not do itself. They come from the driver manager that the QODBC plug-in loaded: the
// program does not link it itself. Nothing is usable on a connection of another driver.
class OdbcCalls {
  public:
    explicit OdbcCalls(const QSqlDatabase& db);
    OdbcCalls(const OdbcCalls&) = delete;
    OdbcCalls& operator=(const OdbcCalls&) = delete;

    // The isolation levels the driver offers (SQL_TXN_* bits); none when it does not tell.
    SQLUINTEGER offeredIsolation() const;
    // The connection's isolation level now, or 0 when the driver does not tell.
    SQLUINTEGER isolation() const;
    bool setIsolation(SQLUINTEGER level) const;
    // The SQLSTATE of the first diagnostic record of a statement handle, or the empty text.
    QString statementState(SQLHSTMT statement) const;
    // The name of the database product behind the connection (SQL_DBMS_NAME), or the empty text.
    QString dbmsName() const;

  private:
    using GetInfo = SQLRETURN (*)(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*);
    using SetAttr = SQLRETURN (*)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    using GetAttr = SQLRETURN (*)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
    using GetDiagRec = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*,
                                     SQLCHAR*, SQLSMALLINT, SQLSMALLINT*);

    LoadedLibrary manager_{"libodbc.so.2"};
    SQLHDBC hdbc_ = nullptr;
    GetInfo getInfo_ = nullptr;
    SetAttr setAttr_ = nullptr;
    GetAttr getAttr_ = nullptr;
    GetDiagRec getDiagRec_ = nullptr;
};

// Qt's QODBC gives its handles as SQLHANDLE, a void*: the handle in the value, or null.
SQLHANDLE odbcHandle(const QVariant& handle) {
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "SQLHANDLE") != 0 &&
                              qstrcmp(handle.typeName(), "void*") != 0)) {
        return nullptr;
    }
    return *static_cast<const SQLHANDLE*>(handle.constData());
}

OdbcCalls::OdbcCalls(const QSqlDatabase& db) {
    if (db.driverName() != QLatin1String("QODBC") || db.driver() == nullptr ||
        !manager_.isLoaded()) {
        return;
    }
    hdbc_ = odbcHandle(db.driver()->handle());
    getInfo_ = reinterpret_cast<GetInfo>(manager_.symbol("SQLGetInfo"));
    setAttr_ = reinterpret_cast<SetAttr>(manager_.symbol("SQLSetConnectAttr"));
    getAttr_ = reinterpret_cast<GetAttr>(manager_.symbol("SQLGetConnectAttr"));
    getDiagRec_ = reinterpret_cast<GetDiagRec>(manager_.symbol("SQLGetDiagRec"));
}

SQLUINTEGER OdbcCalls::offeredIsolation() const {
    SQLUINTEGER offered = 0;
    if (hdbc_ == nullptr || getInfo_ == nullptr ||
        !SQL_SUCCEEDED(
            getInfo_(hdbc_, SQL_TXN_ISOLATION_OPTION, &offered, sizeof offered, nullptr))) {
        return 0;
    }
    return offered;
}

SQLUINTEGER OdbcCalls::isolation() const {
    SQLUINTEGER level = 0;
    if (hdbc_ == nullptr || getAttr_ == nullptr ||
        !SQL_SUCCEEDED(getAttr_(hdbc_, SQL_ATTR_TXN_ISOLATION, &level, sizeof level, nullptr))) {
        return 0;
    }
    return level;
}

bool OdbcCalls::setIsolation(SQLUINTEGER level) const {
    // ODBC passes an integer attribute in its pointer argument.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const auto value = reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(level));
    return hdbc_ != nullptr && setAttr_ != nullptr &&
           SQL_SUCCEEDED(setAttr_(hdbc_, SQL_ATTR_TXN_ISOLATION, value, 0));
}

QString OdbcCalls::statementState(SQLHSTMT statement) const {
    SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[8] = {};  // only its state is read; the message may be cut short
    SQLSMALLINT length = 0;
    if (statement == nullptr || getDiagRec_ == nullptr ||
        !SQL_SUCCEEDED(getDiagRec_(SQL_HANDLE_STMT, statement, 1, state, &native, message,
                                   SQLSMALLINT(sizeof message), &length))) {
        return {};
    }
    return QString::fromLatin1(reinterpret_cast<const char*>(state));
}

QString OdbcCalls::dbmsName() const {
    SQLCHAR name[256] = {};
    SQLSMALLINT length = 0;
    if (hdbc_ == nullptr || getInfo_ == nullptr ||
        !SQL_SUCCEEDED(getInfo_(hdbc_, SQL_DBMS_NAME, name, SQLSMALLINT(sizeof name), &length))) {
        return {};
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(name));
}

// The isolation level of a snapshot on an ODBC connection, set on its handle: the first of these
// that the driver offers and takes, by name; the empty text when there is no ODBC handle or the
// driver takes none. REPEATABLE READ is asked for first: it gives one consistent view on
// PostgreSQL (psqlODBC offers all four levels), also on a hot standby, which refuses
// SERIALIZABLE. Oracle's driver offers READ COMMITTED and SERIALIZABLE.
QString setSnapshotIsolation(const OdbcCalls& odbc) {
    const SQLUINTEGER offered = odbc.offeredIsolation();
    const struct {
        SQLUINTEGER level;
        const char* name;
    } levels[] = {{SQL_TXN_REPEATABLE_READ, "REPEATABLE READ"},
                  {SQL_TXN_SERIALIZABLE, "SERIALIZABLE"},
                  {SQL_TXN_READ_COMMITTED, "READ COMMITTED"}};
    for (const auto& l : levels) {
        if ((offered & l.level) != 0 && odbc.setIsolation(l.level)) {
            return QString::fromLatin1(l.name);
        }
    }
    return {};
}

// Whether the SQLSTATE of the first statement in a snapshot tells that the server refused the
// transaction as it was asked for (the isolation level, a transaction at all), not the
// statement: a feature the server does not support here (a hot standby refuses SERIALIZABLE
// with 0A000), a transaction state it does not allow, or an optional feature the driver lacks.
bool refusesSnapshot(const QString& state) {
    return state.startsWith(QLatin1String("0A")) || state.startsWith(QLatin1String("25")) ||
           state == QLatin1String("HYC00");
}

// Read-only access, and the statement time limit as the time any request on the connection may
// take, for the drivers that honour it.
QString odbcOptions(const Connection& connection) {
    QString options = QStringLiteral("SQL_ATTR_ACCESS_MODE=SQL_MODE_READ_ONLY");
    if (connection.statementTimeout() > 0) {
        options +=
            QStringLiteral(";SQL_ATTR_CONNECTION_TIMEOUT=%1").arg(connection.statementTimeout());
    }
    return options;
}

class QtSqlBackend final : public Backend {
  public:
    QtSqlBackend(Connection& connection, QtSqlColumnTypes types)
        : connection_(connection), types_(types) {}

    void run(Statement& statement, ResultRows& rows) override;
    // Autocommit off (QSqlDatabase::transaction) with the snapshot's isolation level on ODBC
    // (setSnapshotIsolation); on Oracle's own driver, SET TRANSACTION READ ONLY, which gives the
    // transaction one read-consistent view. A server that refuses the transaction, or the
    // isolation level with the first statement in it, refuses the snapshot
    // (Connection::refuseSnapshots).
    void begin() override;
    void commit() override;
    void rollback() noexcept override;
    void closing() override {
        inTransaction_ = false;
        isolationBefore_ = 0;  // a new session starts at its own
    }
    bool sessionReadsBackslashes() override;

  private:
    std::optional<ColumnKind> kind(const QSqlField& field) const;
    [[noreturn]] void failTransaction(const QSqlError& error);
    // The snapshot's own transaction control failed: lost with the connection, or else refused.
    [[noreturn]] void refuseOrLose(const QSqlError& error);
    // The server refused the snapshot: the session goes back to what it was without it (no
    // transaction, its isolation level before), or closes where it cannot, and the snapshot is
    // refused.
    [[noreturn]] void refuse(const QString& message);
    // The text in the first column of the first row of a statement sent for the session's
    // set-up (not a statement of a Print: it is not announced), or nothing when it failed.
    std::optional<QString> sessionValue(const QString& statement) const;

    Connection& connection_;
    QtSqlColumnTypes types_;
    bool inTransaction_ = false;
    bool firstInTransaction_ = false;  // no statement has run in the transaction yet
    SQLUINTEGER isolationBefore_ = 0;  // the session's own level, once the snapshot set another
};

void QtSqlBackend::failTransaction(const QSqlError& error) {
    if (connection_.lostBy(error)) {
        throw ConnectionLost(connection_.driverMessage(statementError(error)));
    }
    throw Error(connection_.driverMessage(statementError(error)));
}

void QtSqlBackend::refuseOrLose(const QSqlError& error) {
    if (connection_.lostBy(error)) {
        throw ConnectionLost(connection_.driverMessage(statementError(error)));
    }
    refuse(statementError(error));
}

void QtSqlBackend::refuse(const QString& message) {
    QSqlDatabase db = connection_.database();
    if (inTransaction_) {
        inTransaction_ = false;
        connection_.announceTransaction(QStringLiteral("ROLLBACK"));
        if (!db.rollback()) {
            connection_.close();
        }
    }
    if (isolationBefore_ != 0 && connection_.connected()) {
        const SQLUINTEGER before = isolationBefore_;
        isolationBefore_ = 0;
        if (!OdbcCalls(db).setIsolation(before)) {
            connection_.close();
        }
    }
    throw connection_.refuseSnapshots(connection_.driverMessage(message));
}

void QtSqlBackend::begin() {
    QSqlDatabase db = connection_.database();
    QString isolation;
    {
        const OdbcCalls odbc(db);
        if (isolationBefore_ == 0) {
            isolationBefore_ = odbc.isolation();
        }
        isolation = setSnapshotIsolation(odbc);
    }
    connection_.announceTransaction(
        isolation.isEmpty()
            ? QStringLiteral("BEGIN (autocommit off)")
            : QStringLiteral("BEGIN (autocommit off, isolation %1)").arg(isolation));
    if (!db.transaction()) {
        refuseOrLose(db.lastError());
    }
    inTransaction_ = true;
    firstInTransaction_ = true;
    if (db.driverName() == QLatin1String("QOCI")) {
        const QString text = QStringLiteral("SET TRANSACTION READ ONLY");
        connection_.announceTransaction(text);
        QSqlQuery q(db);
        if (!q.exec(text)) {
            const QSqlError error = q.lastError();
            q = QSqlQuery();
            refuseOrLose(error);
        }
    }
}

void QtSqlBackend::commit() {
    inTransaction_ = false;
    QSqlDatabase db = connection_.database();
    connection_.announceTransaction(QStringLiteral("COMMIT"));
    if (!db.commit()) {
        failTransaction(db.lastError());
    }
}

void QtSqlBackend::rollback() noexcept {
    if (!inTransaction_) {
        return;
    }
    inTransaction_ = false;
    try {
        QSqlDatabase db = connection_.database();
        connection_.announceTransaction(QStringLiteral("ROLLBACK"));
        if (!db.rollback()) {
            connection_.close();
        }
    } catch (...) {
        connection_.close();
    }
}

void QtSqlBackend::run(Statement& statement, ResultRows& rows) {
    const QString text = statement.text();
    // A server may take the snapshot's isolation level as asked and refuse it only when the
    // first statement needs the snapshot (a hot standby refusing SERIALIZABLE).
    const bool mayRefuse = inTransaction_ && firstInTransaction_;
    firstInTransaction_ = false;
    QSqlQuery q;
    sendOnceMore(connection_, [&]() -> std::optional<QSqlError> {
        q = QSqlQuery(connection_.database());
        q.setForwardOnly(true);
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
        connection_.announceStatement([&]() -> const QString& { return text; });
        if (q.exec(text)) {
            return std::nullopt;
        }
        const QSqlError error = q.lastError();
        const bool refused =
            mayRefuse && q.result() != nullptr &&
            refusesSnapshot(
                OdbcCalls(connection_.database()).statementState(odbcHandle(q.result()->handle())));
        q = QSqlQuery();  // the failed result goes before the connection may be opened again
        if (refused) {
            refuse(statementError(error));
        }
        return error;
    });
    const QSqlRecord record = q.record();
    const int columnCount = record.count();
    for (int c = 0; c < columnCount; ++c) {
        const QSqlField f = record.field(c);
        rows.names.push_back(f.name());
        rows.declared.push_back(kind(f));
    }
    while (q.next()) {
        for (int c = 0; c < columnCount; ++c) {
            rows.cells.push_back(q.value(c));
        }
    }
    if (q.lastError().isValid()) {
        throw Error(connection_.driverMessage(statementError(q.lastError())));
    }
}

// Through ODBC the server is known by its product name. PostgreSQL reads backslash escapes
// when standard_conforming_strings is off (a server, database or role may set it so): the
// session is set to on, by a SELECT, which a read-only data source allows. MySQL and MariaDB
// read them unless the session's sql_mode holds NO_BACKSLASH_ESCAPES. Every other product
// (Oracle, SQL Server, DB2, ...) reads a literal as standard SQL does. Oracle through its own
// driver (QOCI) likewise.
bool QtSqlBackend::sessionReadsBackslashes() {
    const QString product = OdbcCalls(connection_.database()).dbmsName();
    if (product.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive)) {
        const std::optional<QString> setting = sessionValue(
            QStringLiteral("SELECT set_config('standard_conforming_strings', 'on', false)"));
        return setting != QLatin1String("on");
    }
    if (product.contains(QLatin1String("MySQL"), Qt::CaseInsensitive) ||
        product.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive)) {
        const std::optional<QString> mode =
            sessionValue(QStringLiteral("SELECT @@SESSION.sql_mode"));
        return !mode || !mode->contains(QLatin1String("NO_BACKSLASH_ESCAPES"), Qt::CaseInsensitive);
    }
    return false;
}

std::optional<QString> QtSqlBackend::sessionValue(const QString& statement) const {
    QSqlQuery q(connection_.database());
    q.setForwardOnly(true);
    if (!q.exec(statement) || !q.next()) {
        return std::nullopt;
    }
    return q.value(0).toString();
}

std::optional<ColumnKind> QtSqlBackend::kind(const QSqlField& field) const {
    std::optional<ColumnKind> kind;
    if (types_.byTypeId != nullptr) {
        kind = types_.byTypeId(field.typeID());
    }
    if (!kind && types_.byValueType) {
        kind = kindOfValue(QVariant(field.metaType()));
    }
    return kind;
}

}  // namespace

std::unique_ptr<Backend> makeQtSqlBackend(Connection& connection, QtSqlColumnTypes types) {
    return std::make_unique<QtSqlBackend>(connection, types);
}

std::unique_ptr<Backend> makeOdbcBackend(Connection& connection, const ConnectionString& cs,
                                         const QString& name, QSqlDatabase& db) {
    requireDriver(QStringLiteral("QODBC"), "libqt6sql6-odbc");
    db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
    const QString extended = cs.extendedProperties();
    db.setDatabaseName(extended.isEmpty()
                           ? odbcDatabaseName(cs.dataSource(), cs.userId(), cs.password())
                           : odbcFullConnectionString(extended, cs.userId(), cs.password()));
    db.setConnectOptions(odbcOptions(connection));
    return makeQtSqlBackend(connection, QtSqlColumnTypes{odbcKind, true});
}

std::unique_ptr<Backend> makeOracleBackend(Connection& connection, const ConnectionString& cs,
                                           const QString& name, QSqlDatabase& db) {
    if (QSqlDatabase::isDriverAvailable(QStringLiteral("QOCI"))) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QOCI"), name);
        db.setDatabaseName(cs.dataSource());
        db.setUserName(cs.userId());
        db.setPassword(cs.password());
    } else {
        requireDriver(QStringLiteral("QODBC"), "libqt6sql6-odbc");
        db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
        db.setDatabaseName(odbcDatabaseName(cs.dataSource(), cs.userId(), cs.password()));
        db.setConnectOptions(odbcOptions(connection));
    }
    // Oracle's columns go by the type of value the driver gives them, whichever driver it is.
    return makeQtSqlBackend(connection, QtSqlColumnTypes{nullptr, true});
}

}  // namespace invoice
