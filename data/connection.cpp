#include "connection.h"

#include <algorithm>

#include <libpq-fe.h>
#include <sqlite3.h>
#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>
#include <atomic>
#include <cstring>

#include "connectionstring.h"
#include "error.h"
#include "logging.h"

namespace invoice {
namespace {

QString nextConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("invoice-connection-%1").arg(++counter);
}

bool isOracleProvider(const QString& p) {
    for (const char* name : {"MSDAORA", "MSDAORA.1", "OraOLEDB.Oracle", "OraOLEDB.Oracle.1"}) {
        if (p.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

bool isOdbcProvider(const QString& p) {
    // An ADO connection string without a provider goes to the ODBC provider.
    for (const char* name : {"ODBC", "MSDASQL", "MSDASQL.1"}) {
        if (p.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return p.isEmpty();
}

// An ODBC attribute value, braced when it holds characters that would end or confuse it.
QString odbcValue(const QString& value) {
    if (!value.contains(u';') && !value.contains(u'{') && !value.contains(u'}') &&
        value.trimmed() == value) {
        return value;
    }
    QString braced = value;
    braced.replace(QStringLiteral("}"), QStringLiteral("}}"));
    return u'{' + braced + u'}';
}

// The data source for Qt's ODBC driver. It puts "DSN=" in front of a name unless the text
// names a driver, a server or a file data source itself, so a plain name goes first,
// followed by the log-in.
QString odbcDatabaseName(const QString& dataSourceName, const QString& user,
                         const QString& password) {
    QString text = odbcValue(dataSourceName);
    if (!user.isEmpty()) {
        text += QStringLiteral(";UID=") + odbcValue(user);
    }
    if (!password.isEmpty()) {
        text += QStringLiteral(";PWD=") + odbcValue(password);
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
        text += QStringLiteral(";PWD=") + odbcValue(password);
    }
    return text;
}

void requireDriver(const QString& driver, const char* package) {
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        throw Error(QStringLiteral("The database driver %1 is not installed (Debian package %2)")
                        .arg(driver, QLatin1String(package)));
    }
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

}  // namespace

QString quoteLiteral(QLatin1StringView head, const QString& value) {
    const qsizetype quotes = value.count(u'\'');
    QString line(head.size() + value.size() + quotes + 2, Qt::Uninitialized);
    QChar* out = line.data();
    for (const char c : head) {
        *out++ = QLatin1Char(c);
    }
    *out++ = u'\'';
    if (quotes == 0) {
        std::copy(value.cbegin(), value.cend(), out);
        out += value.size();
    } else {
        for (const QChar c : value) {
            *out++ = c;
            if (c == u'\'') {
                *out++ = u'\'';
            }
        }
    }
    *out = u'\'';
    return line;
}

QString quoteLiteral(const QString& value) {
    return quoteLiteral(QLatin1StringView(), value);
}

Connection::Connection(QString connectionString)
    : connectionString_(std::move(connectionString)), name_(nextConnectionName()) {}

Connection::~Connection() {
    if (configured_) {
        closeDatabase(db_);
        db_ = QSqlDatabase();  // the last handle goes before the registration
        QSqlDatabase::removeDatabase(name_);
    }
}

QSqlDatabase Connection::database() const {
    return db_;
}

void* Connection::driverHandle(const char* typeName) const {
    if (db_.driver() == nullptr) {
        return nullptr;
    }
    const QVariant handle = db_.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), typeName) != 0) {
        return nullptr;
    }
    return *static_cast<void* const*>(handle.constData());
}

void Connection::configure() {
    const ConnectionString cs = ConnectionString::parse(connectionString_);
    password_ = cs.password();
    const QString provider = cs.provider();
    const QString user = cs.userId();

    QSqlDatabase db;
    if (isOracleProvider(provider)) {
        engine_ = Engine::Oracle;
        if (QSqlDatabase::isDriverAvailable(QStringLiteral("QOCI"))) {
            db = QSqlDatabase::addDatabase(QStringLiteral("QOCI"), name_);
            db.setDatabaseName(cs.dataSource());
            db.setUserName(user);
            db.setPassword(password_);
        } else {
            requireDriver(QStringLiteral("QODBC"), "libqt6sql6-odbc");
            db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name_);
            db.setDatabaseName(odbcDatabaseName(cs.dataSource(), user, password_));
            db.setConnectOptions(QStringLiteral("SQL_ATTR_ACCESS_MODE=SQL_MODE_READ_ONLY"));
        }
    } else if (provider.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0) {
        engine_ = Engine::SQLite;
        if (cs.dataSource().isEmpty()) {
            throw Error(
                QStringLiteral("The connection string names no Data Source (the SQLite "
                               "database file)"));
        }
        requireDriver(QStringLiteral("QSQLITE"), "libqt6sql6-sqlite");
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(cs.dataSource());
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    } else if (provider.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0) {
        engine_ = Engine::PostgreSQL;
        requireDriver(QStringLiteral("QPSQL"), "libqt6sql6-psql");
        QString host;
        int port = -1;
        splitHostPort(cs.dataSource(), host, port);
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
        db.setHostName(host);
        if (port > 0) {
            db.setPort(port);
        }
        db.setDatabaseName(cs.initialCatalog());
        db.setUserName(user);
        db.setPassword(password_);
        db.setConnectOptions(QStringLiteral(
            "connect_timeout=15;application_name=invoice;"
            "options='-c default_transaction_read_only=on -c standard_conforming_strings=on'"));
    } else if (isOdbcProvider(provider)) {
        engine_ = Engine::ODBC;
        requireDriver(QStringLiteral("QODBC"), "libqt6sql6-odbc");
        db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name_);
        const QString extended = cs.extendedProperties();
        db.setDatabaseName(extended.isEmpty()
                               ? odbcDatabaseName(cs.dataSource(), user, password_)
                               : odbcFullConnectionString(extended, user, password_));
        db.setConnectOptions(QStringLiteral("SQL_ATTR_ACCESS_MODE=SQL_MODE_READ_ONLY"));
    } else {
        throw Error(QStringLiteral("Provider cannot be found. It may not be properly installed"));
    }
    db_ = db;
    configured_ = true;
}

void Connection::open() {
    if (!configured_) {
        configure();
    }
    QSqlDatabase db = database();
    if (db.isOpen()) {
        return;
    }
    if (lcConnection().isDebugEnabled()) {
        const ConnectionString cs = ConnectionString::parse(connectionString_);
        qCDebug(lcConnection).noquote()
            << QStringLiteral("connecting: provider \"%1\", driver %2, data source \"%3\"%4%5%6")
                   .arg(cs.provider(), db.driverName(), cs.dataSource(),
                        cs.initialCatalog().isEmpty()
                            ? QString()
                            : QStringLiteral(", database \"%1\"").arg(cs.initialCatalog()),
                        cs.userId().isEmpty() ? QString()
                                              : QStringLiteral(", user \"%1\"").arg(cs.userId()),
                        cs.extendedProperties().isEmpty()
                            ? QString()
                            : QStringLiteral(", an ODBC connection string of its own"));
    }
    QElapsedTimer timer;
    timer.start();
    if (!db.open()) {
        const QSqlError error = db.lastError();
        QString message = error.databaseText().trimmed();
        if (message.isEmpty()) {
            message = error.driverText().trimmed();
        }
        if (message.isEmpty()) {
            message = QStringLiteral("The connection to the database could not be opened");
        }
        closeDatabase(db);
        qCDebug(lcConnection).noquote()
            << QStringLiteral("connection failed after %1 ms").arg(timer.elapsed());
        throw Error(scrub(message));
    }
    qCDebug(lcConnection).noquote() << QStringLiteral("connected in %1 ms").arg(timer.elapsed());
}

void Connection::close() {
    if (configured_) {
        QSqlDatabase db = database();
        closeDatabase(db);
    }
}

void Connection::closeDatabase(QSqlDatabase& db) {
    finalizeCompiled();  // SQLite closes no database that still has statements
    db.close();
}

sqlite3_stmt* Connection::reuseCompiled(const QByteArray& text) {
    for (Compiled& c : compiled_) {
        if (!c.lent && c.text == text) {
            c.lent = true;
            return c.statement;
        }
    }
    return nullptr;
}

void Connection::keepCompiled(const QByteArray& text, sqlite3_stmt* statement) {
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

void Connection::discardCompiled(sqlite3_stmt* statement) {
    const auto same = [statement](const Compiled& c) { return c.statement == statement; };
    compiled_.erase(std::remove_if(compiled_.begin(), compiled_.end(), same), compiled_.end());
    sqlite3_finalize(statement);
}

void Connection::finalizeCompiled() {
    for (const Compiled& c : compiled_) {
        sqlite3_finalize(c.statement);
    }
    compiled_.clear();
}

bool Connection::connected() const {
    return configured_ && database().isOpen();
}

void Connection::ensureOpen() {
    if (!connected()) {
        open();
    }
}

bool Connection::lostBy(const QSqlError& error) {
    if (!configured_) {
        return false;
    }
    QSqlDatabase db = database();
    // SQLSTATE class 08 (connection exception) and 57P (the server shut down or crashed).
    const QString state = error.nativeErrorCode();
    bool lost = error.type() == QSqlError::ConnectionError ||
                state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P"));
    if (engine_ == Engine::PostgreSQL && db.driver() != nullptr) {
        if (db.driver()->handle().isValid()) {
            auto* conn = static_cast<PGconn*>(driverHandle(kPostgresHandle));
            lost = lost || conn == nullptr || PQstatus(conn) == CONNECTION_BAD;
        }
    }
    if (lost) {
        closeDatabase(db);
    }
    return lost;
}

QString Connection::scrub(QString message) const {
    if (!password_.isEmpty()) {
        message.replace(password_, QStringLiteral("********"));
    }
    return message;
}

}  // namespace invoice
