/*
 * Implements Connection. configure() parses the connection string, picks the engine from the
 * provider, and lets that engine's maker register a Qt connection under this object's unique name
 * and build the backend. open() configures on first use, lets the backend prepare the database,
 * opens it and records whether the session reads backslash escapes. Snapshots go through the
 * backend's begin, commit and rollback, and one refused snapshot turns them off for the rest of
 * this connection's life. lostBy() closes a connection that a failed statement showed to be dead,
 * so the next ensureOpen() connects again.
 */
#include "connection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>
#include <algorithm>
#include <atomic>

#include "backends.h"
#include "connectionstring.h"
#include "error.h"
#include "logging.h"

namespace invoice {
namespace {

// The texts the program adds to the database's messages.
struct Text {
    // Gives Text::tr, whose texts are looked up under the context invoice::Database.
    Q_DECLARE_TR_FUNCTIONS(invoice::Database)
};

// Copied by each constructor, so setting it changes only the connections made afterwards; it is
// atomic so that setting it and reading it from different threads do not race.
std::atomic<int> defaultTimeout{60};

// Qt keeps connections by name, so each Connection needs its own; the first one made is
// "invoice-connection-1", and the atomic increment never hands two threads the same number.
QString nextConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("invoice-connection-%1").arg(++counter);
}

// Compared without regard to case, so "oraoledb.oracle" selects Oracle as well.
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
    // Checked after the named providers, so a string with no provider at all still counts as ODBC.
    return p.isEmpty();
}

}  // namespace

// Counts the characters to double first, so the result is allocated once at its final size: head,
// value, the doubled extras and two quotes. For example, head "x = " and O'Brien give extra 1 and
// a size of 4 + 7 + 1 + 2 = 14, which is x = 'O''Brien'.
QString quoteLiteral(QLatin1StringView head, const QString& value, bool backslashEscapes) {
    const auto doubled = [backslashEscapes](QChar c) {
        return c == u'\'' || (backslashEscapes && c == u'\\');
    };
    const qsizetype extra = std::count_if(value.cbegin(), value.cend(), doubled);
    // Left uninitialized because every position is written below, the last one by the closing
    // quote.
    QString line(head.size() + value.size() + extra + 2, Qt::Uninitialized);
    QChar* out = line.data();
    for (const char c : head) {
        *out++ = QLatin1Char(c);
    }
    *out++ = u'\'';
    // With nothing to double, the value is copied as one block.
    if (extra == 0) {
        std::copy(value.cbegin(), value.cend(), out);
        out += value.size();
    } else {
        for (const QChar c : value) {
            *out++ = c;
            if (doubled(c)) {
                *out++ = c;
            }
        }
    }
    *out = u'\'';
    return line;
}

QString quoteLiteral(const QString& value, bool backslashEscapes) {
    return quoteLiteral(QLatin1StringView(), value, backslashEscapes);
}

// The statement timeout is fixed here from the default; a later setDefaultStatementTimeout() does
// not change this connection.
Connection::Connection(QString connectionString)
    : connectionString_(std::move(connectionString)),
      name_(nextConnectionName()),
      statementTimeout_(defaultTimeout) {}

int Connection::defaultStatementTimeout() {
    return defaultTimeout;
}

void Connection::setDefaultStatementTimeout(int seconds) {
    defaultTimeout = seconds;
}

Connection::~Connection() {
    // Only a configured connection has registered its name with Qt.
    if (configured_) {
        closeDatabase(db_);
        db_ = QSqlDatabase();  // the last handle goes before the registration
        QSqlDatabase::removeDatabase(name_);
    }
}

QSqlDatabase Connection::database() const {
    return db_;
}

// The driver's handle is a QVariant holding a pointer; its type name must match, so a handle from
// another driver is never read as this type. The stored pointer is what is returned.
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

// Oracle providers are checked first and ODBC last, because an empty provider also matches ODBC.
void Connection::configure() {
    const ConnectionString cs = ConnectionString::parse(connectionString_);
    const QString provider = cs.provider();

    QSqlDatabase db;
    std::unique_ptr<Backend> backend;
    if (isOracleProvider(provider)) {
        engine_ = Engine::Oracle;
        backend = makeOracleBackend(*this, cs, name_, db);
    } else if (provider.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0) {
        engine_ = Engine::SQLite;
        backend = makeSqliteBackend(*this, cs, name_, db);
    } else if (provider.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0) {
        engine_ = Engine::PostgreSQL;
        backend = postgresBackendMaker()(*this, cs, name_, db);
    } else if (isOdbcProvider(provider)) {
        engine_ = Engine::ODBC;
        backend = makeOdbcBackend(*this, cs, name_, db);
    } else {
        throw Error(QStringLiteral("Provider cannot be found. It may not be properly installed"));
    }
    // Members are set only after the maker has returned, so a maker that throws leaves configured_
    // false and the next open() tries again.
    db_ = db;
    backend_ = std::move(backend);
    // What the driver was handed: the log-in's password, and any in the ODBC connection string.
    handedPasswords_ = passwordValues(db.databaseName());
    if (!cs.password().isEmpty()) {
        handedPasswords_.append(cs.password());
    }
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
    // The description is built only when debug output is on; the data source goes out without its
    // passwords.
    if (lcConnection().isDebugEnabled()) {
        const ConnectionString cs = ConnectionString::parse(connectionString_);
        qCDebug(lcConnection).noquote()
            << QStringLiteral("connecting: provider \"%1\", driver %2, data source \"%3\"%4%5%6")
                   .arg(cs.provider(), db.driverName(), withoutPasswords(cs.dataSource()),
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
    // Reset before opening, so a failed open leaves it false, as for a closed connection.
    backslashEscapes_ = false;
    // The backend gets the database before it is opened, so it can set its options first.
    backend_->opening(db);
    if (!db.open()) {
        const QSqlError error = db.lastError();
        QString message = error.databaseText().trimmed();
        if (message.isEmpty()) {
            message = error.driverText().trimmed();
        }
        if (message.isEmpty()) {
            message = Text::tr("The connection to the database could not be opened");
        }
        // Closed through the backend even after a failed open, so the backend can drop whatever it
        // set up in opening().
        closeDatabase(db);
        qCDebug(lcConnection).noquote()
            << QStringLiteral("connection failed after %1 ms").arg(timer.elapsed());
        throw Error(driverMessage(message));
    }
    backslashEscapes_ = backend_->sessionReadsBackslashes();
    qCDebug(lcConnection).noquote()
        << QStringLiteral("connected in %1 ms%2")
               .arg(timer.elapsed())
               .arg(backslashEscapes_ ? QStringLiteral("; the server reads backslash escapes")
                                      : QString());
}

void Connection::close() {
    if (configured_) {
        QSqlDatabase db = database();
        closeDatabase(db);
    }
}

void Connection::closeDatabase(QSqlDatabase& db) {
    // The backend is told before the Qt connection closes.
    if (backend_) {
        backend_->closing();
    }
    db.close();
}

bool Connection::connected() const {
    return configured_ && database().isOpen();
}

void Connection::ensureOpen() {
    if (!connected()) {
        open();
    }
}

void Connection::setStatementObserver(StatementObserver observer) {
    // A null observer clears any observer that was set; otherwise the one given is wrapped so that
    // it sees only queries.
    if (!observer) {
        observer_ = nullptr;
        return;
    }
    observer_ = [queries = std::move(observer)](const QString& text, StatementKind kind) {
        if (kind == StatementKind::Query) {
            queries(text);
        }
    };
}

QString Connection::timeoutMessage() const {
    return Text::tr("The database did not answer within %1 s").arg(statementTimeout_);
}

void Connection::announceTransaction(const QString& text) const {
    qCDebug(lcSql).noquote() << QStringLiteral("transaction control: %1").arg(text);
    if (observer_) {
        observer_(text, StatementKind::Transaction);
    }
}

// Opens the connection first. When begin() throws SnapshotRefused, no snapshot is counted and
// inSnapshot_ stays false, so endSnapshot() does nothing.
void Connection::beginSnapshot() {
    ensureOpen();
    if (snapshotsRefused_) {
        return;
    }
    try {
        backend_->begin();
    } catch (const SnapshotRefused&) {
        return;  // the statements go on their own
    }
    inSnapshot_ = true;
    ++snapshotsBegun_;
}

SnapshotRefused Connection::refuseSnapshots(const QString& message) {
    // Kept across reconnects, because open() never resets it.
    snapshotsRefused_ = true;
    const QString reason = message.simplified();
    qCDebug(lcConnection).noquote()
        << QStringLiteral(
               "the server refused the snapshot (%1): the Prints run as plain statements, each "
               "on its own, without a transaction")
               .arg(reason);
    return SnapshotRefused(reason);
}

void Connection::endSnapshot(bool commit) {
    if (!inSnapshot_) {
        return;
    }
    // Cleared before commit or rollback, so a second call to endSnapshot() does nothing.
    inSnapshot_ = false;
    if (!connected()) {  // lost on the way: the server ended the transaction
        return;
    }
    if (commit) {
        backend_->commit();
    } else {
        backend_->rollback();
    }
}

QString Connection::driverMessage(const QString& message) const {
    return withoutPasswords(message, handedPasswords_);
}

// Lost means a Qt connection error, a SQLSTATE prefix from the connection or shutdown classes, or
// a backend that reports itself broken. A lost connection is closed and its snapshot is forgotten,
// so the next ensureOpen() connects again.
bool Connection::lostBy(const QSqlError& error) {
    if (!configured_) {
        return false;
    }
    QSqlDatabase db = database();
    // SQLSTATE class 08 (connection exception) and 57P (the server shut down or crashed).
    const QString state = error.nativeErrorCode();
    const bool lost = error.type() == QSqlError::ConnectionError ||
                      state.startsWith(QLatin1String("08")) ||
                      state.startsWith(QLatin1String("57P")) || backend_->broken();
    if (lost) {
        closeDatabase(db);
        inSnapshot_ = false;
    }
    return lost;
}

}  // namespace invoice
