// Qt SQL: statements through QSqlQuery, for ODBC data sources and Oracle (Qt's QOCI driver, or
// QODBC where it is not installed).
#include <sql.h>
#include <sqlext.h>
#include <cstdint>

#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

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

// The strongest read isolation the ODBC driver under Qt's QODBC offers, set on its connection
// handle, by name ("SERIALIZABLE"); the empty text when there is no ODBC handle or the driver
// offers none. psqlODBC offers all four levels (PostgreSQL runs READ UNCOMMITTED as READ
// COMMITTED); Oracle's driver READ COMMITTED and SERIALIZABLE. The functions come from the
// driver manager that the QODBC plug-in loaded: the program does not link it itself.
QString setStrongestOdbcIsolation(const QSqlDatabase& db) {
    const QVariant handle = db.driver() != nullptr ? db.driver()->handle() : QVariant();
    // Qt's QODBC gives its connection handle as SQLHANDLE, a void*.
    if (db.driverName() != QLatin1String("QODBC") || !handle.isValid() ||
        (qstrcmp(handle.typeName(), "SQLHANDLE") != 0 &&
         qstrcmp(handle.typeName(), "void*") != 0)) {
        return {};
    }
    SQLHDBC hdbc = *static_cast<const SQLHDBC*>(handle.constData());
    const LoadedLibrary manager("libodbc.so.2");
    if (!manager.isLoaded() || hdbc == nullptr) {
        return {};
    }
    using GetInfo = SQLRETURN (*)(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*);
    using SetAttr = SQLRETURN (*)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    const auto getInfo = reinterpret_cast<GetInfo>(manager.symbol("SQLGetInfo"));
    const auto setAttr = reinterpret_cast<SetAttr>(manager.symbol("SQLSetConnectAttr"));
    QString chosen;
    SQLUINTEGER offered = 0;
    if (getInfo != nullptr && setAttr != nullptr &&
        SQL_SUCCEEDED(getInfo(hdbc, SQL_TXN_ISOLATION_OPTION, &offered, sizeof offered, nullptr))) {
        const struct {
            SQLUINTEGER level;
            const char* name;
        } levels[] = {{SQL_TXN_SERIALIZABLE, "SERIALIZABLE"},
                      {SQL_TXN_REPEATABLE_READ, "REPEATABLE READ"},
                      {SQL_TXN_READ_COMMITTED, "READ COMMITTED"}};
        for (const auto& l : levels) {
            // ODBC passes an integer attribute in its pointer argument.
            // NOLINTNEXTLINE(performance-no-int-to-ptr)
            const auto value = reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(l.level));
            if ((offered & l.level) != 0 &&
                SQL_SUCCEEDED(setAttr(hdbc, SQL_ATTR_TXN_ISOLATION, value, 0))) {
                chosen = QString::fromLatin1(l.name);
                break;
            }
        }
    }
    return chosen;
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
    // Autocommit off (QSqlDatabase::transaction) with the strongest read isolation the ODBC
    // driver offers; on Oracle's own driver, SET TRANSACTION READ ONLY, which gives the
    // transaction one read-consistent view.
    void begin() override;
    void commit() override;
    void rollback() noexcept override;
    void closing() override { inTransaction_ = false; }
    bool sessionReadsBackslashes() override;

  private:
    std::optional<ColumnKind> kind(const QSqlField& field) const;
    [[noreturn]] void failTransaction(const QSqlError& error);
    // The text in the first column of the first row of a statement sent for the session's
    // set-up (not a statement of a Print: it is not announced), or nothing when it failed.
    std::optional<QString> sessionValue(const QString& statement) const;

    Connection& connection_;
    QtSqlColumnTypes types_;
    bool inTransaction_ = false;
};

void QtSqlBackend::failTransaction(const QSqlError& error) {
    if (connection_.lostBy(error)) {
        throw ConnectionLost(connection_.driverMessage(statementError(error)));
    }
    throw Error(connection_.driverMessage(statementError(error)));
}

void QtSqlBackend::begin() {
    QSqlDatabase db = connection_.database();
    const QString isolation = setStrongestOdbcIsolation(db);
    connection_.announceTransaction(
        isolation.isEmpty()
            ? QStringLiteral("BEGIN (autocommit off)")
            : QStringLiteral("BEGIN (autocommit off, isolation %1)").arg(isolation));
    if (!db.transaction()) {
        failTransaction(db.lastError());
    }
    inTransaction_ = true;
    if (db.driverName() == QLatin1String("QOCI")) {
        const QString text = QStringLiteral("SET TRANSACTION READ ONLY");
        connection_.announceTransaction(text);
        QSqlQuery q(db);
        if (!q.exec(text)) {
            failTransaction(q.lastError());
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
        q = QSqlQuery();  // the failed result goes before the connection may be opened again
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

// The name of the database product behind an ODBC connection (SQL_DBMS_NAME), or the empty
// text.
QString odbcDbmsName(const QSqlDatabase& db) {
    const QVariant handle = db.driver() != nullptr ? db.driver()->handle() : QVariant();
    if (db.driverName() != QLatin1String("QODBC") || !handle.isValid() ||
        handle.metaType() != QMetaType::fromType<SQLHANDLE>()) {
        return {};
    }
    const auto connection = *static_cast<const SQLHANDLE*>(handle.constData());
    SQLCHAR name[256] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN r =
        SQLGetInfo(connection, SQL_DBMS_NAME, name, SQLSMALLINT(sizeof name), &length);
    if (!SQL_SUCCEEDED(r)) {
        return {};
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(name));
}

// Through ODBC the server is known by its product name. PostgreSQL reads backslash escapes
// when standard_conforming_strings is off (a server, database or role may set it so): the
// session is set to on, by a SELECT, which a read-only data source allows. MySQL and MariaDB
// read them unless the session's sql_mode holds NO_BACKSLASH_ESCAPES. Every other product
// (Oracle, SQL Server, DB2, ...) reads a literal as standard SQL does. Oracle through its own
// driver (QOCI) likewise.
bool QtSqlBackend::sessionReadsBackslashes() {
    const QString product = odbcDbmsName(connection_.database());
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
