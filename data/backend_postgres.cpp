// PostgreSQL: statements straight through libpq on the connection of Qt's QPSQL driver, the
// whole result at once, read the way that driver reads it in high precision.
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QSqlDriver>
#include <QTime>

#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "backends.h"
#include "connectionstring.h"
#include "logging.h"
#include "platform.h"

namespace invoice {

namespace {

// The texts the program adds to the database's messages.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::Database)
};

}  // namespace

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

// One value that is not null, of a column of that type, as the Qt PostgreSQL driver reads it in
// high precision.
QVariant postgresValue(const char* value, int length, Oid oid, QMetaType type) {
    switch (type.id()) {
        case QMetaType::QString:
            return oid == 1700 ? QString::fromLatin1(value, length)
                               : QString::fromUtf8(value, length);
        case QMetaType::Double:
            return postgresDouble(value);
        case QMetaType::LongLong: {
            const QByteArray digits = QByteArray::fromRawData(value, length);
            if (value[0] == '-') {
                return digits.toLongLong();
            }
            return digits.toULongLong();
        }
        case QMetaType::Int:
            return std::atoi(value);
        case QMetaType::QDate:
            return QDate::fromString(QString::fromLatin1(value, length), Qt::ISODate);
        case QMetaType::QDateTime:
            return postgresTimestamp(value);
        case QMetaType::QTime:
            return QTime::fromString(QString::fromLatin1(value, length), Qt::ISODate);
        case QMetaType::Bool:
            return value[0] == 't';
        case QMetaType::QByteArray:
            return postgresBytes(value);
        default:
            return QString::fromUtf8(value, length);
    }
}

// A column of PostgreSQL results, known by its name: the name, and the last value read from a
// column of that name with the type and the text it came from. Neighbouring lines of an
// invoice share their date and most of their texts, and the look-ups of one order come back
// with the same ones: a value read again is shared instead of converted anew.
struct PostgresColumn {
    QString name;
    Oid lastType = 0;  // 0 (no type): nothing read yet
    std::string lastText;
    QVariant last;
};

// A column of the result being read.
struct ReadColumn {
    PostgresColumn* known;
    Oid oid;
    QMetaType type;  // of its values
    bool shared;     // a value read again is shared (texts, dates and times)
};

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
            throw Error(Text::tr("Invalid port \"%1\" in the Data Source").arg(portText));
        }
    }
}

class PostgresBackend final : public Backend {
  public:
    explicit PostgresBackend(Connection& connection) : connection_(connection) { since_.start(); }

    void run(Statement& statement, ResultRows& rows) override;
    bool broken() const override;
    void closing() override { leavePipeline(); }
    // BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY, in libpq's pipeline mode: the BEGIN goes
    // out with the invoice line query, and the look-ups of the lines go out ahead of their turn
    // as the read-ahead sends them; their results are read in order. The COMMIT goes out when
    // the read-ahead sends the snapshot's end, right after the last look-up, so that its answer
    // comes back with theirs.
    void begin() override;
    void commit() override;
    void rollback() noexcept override;
    bool sendsAhead() const override { return pipeline_; }
    void sendAhead(const QString& text) override;
    void sendEndAhead() override;
    void receiveAhead(ResultRows& rows) override;
    bool dropAhead() override;
    bool runLookahead(Statement& statement, ResultRows& rows) override;
    bool sessionReadsBackslashes() override;

  private:
    using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;
    // What a statement in the pipeline is.
    enum class Sent {
        Query,      // a query, read when it is run
        Control,    // transaction control, read by the backend itself
        Lookahead,  // the program's own read (runLookahead)
    };
    // A statement sent in the pipeline whose result has not been read yet.
    struct Ahead {
        Sent kind;
        qint64 sentMs;  // when it was sent (since_)
    };
    // The first query in flight, or the end.
    std::deque<Ahead>::iterator firstQueryAhead() {
        return std::find_if(ahead_.begin(), ahead_.end(),
                            [](const Ahead& a) { return a.kind == Sent::Query; });
    }

    // libpq's connection under Qt's driver, or null.
    PGconn* handle() const {
        return static_cast<PGconn*>(connection_.driverHandle(kPostgresHandle));
    }
    Backend& qtSql() {
        if (!withoutHandle_) {
            withoutHandle_ = makeQtSqlBackend(connection_, QtSqlColumnTypes{postgresKind, true});
        }
        return *withoutHandle_;
    }
    void read(const PGresult* result, ResultRows& rows);

    // The deadline of a statement's answer; an invalid timer is no limit.
    void startClock() { clock_.start(); }
    // Waits until the socket is readable (or writable too, when asked); gives up at the limit.
    void waitSocket(PGconn* conn, bool alsoWritable);
    // Sends what libpq holds, reading meanwhile so that the server never waits on us.
    void flush(PGconn* conn);
    // The next result, or null at the end of a statement's results.
    Result receive(PGconn* conn);
    // Announces a statement and queues it in the pipeline.
    void send(PGconn* conn, const QString& text, Sent kind);
    // Queues an announced statement in the pipeline.
    void post(PGconn* conn, const QByteArray& utf8, Sent kind);
    // libpq's connection in a pipeline (sendsAhead()); a connection gone meanwhile is lost.
    PGconn* pipelineHandle();
    // A sync point: the server sends all it has.
    void sync(PGconn* conn);
    // Reads and drops what comes up to and with the next sync point.
    void skipToSync(PGconn* conn);
    // Reads the results of the transaction control at the head of the pipeline.
    void readControl(PGconn* conn);
    // Whether the result is the server's statement_timeout ending a statement sent at sentMs
    // (since_) at the program's limit.
    bool atTheLimit(const PGresult* result, qint64 sentMs) const;
    // When the statement whose result comes next was sent.
    qint64 sentOfNext() const { return ahead_.empty() ? execSentMs_ : ahead_.front().sentMs; }
    // The statement's error: a lost connection, the limit, or the database's message. At the
    // limit in a pipeline the connection goes: whatever else is in flight would wait again.
    [[noreturn]] void fail(PGconn* conn, const PGresult* result, qint64 sentMs);
    [[noreturn]] void fail(PGconn* conn, const PGresult* result) {
        fail(conn, result, sentOfNext());
    }
    [[noreturn]] void lose(const QString& message);
    // Lost, with libpq's message.
    [[noreturn]] void lose(PGconn* conn) { lose(QString::fromUtf8(PQerrorMessage(conn))); }
    [[noreturn]] void timedOut();
    // Forgets what was in flight (the connection is gone or about to go).
    void leavePipeline() {
        pipeline_ = false;
        committedAhead_ = false;
        flushDue_ = false;
        ahead_.clear();
    }
    // Reads the results of what was sent ahead up to the pipeline's sync point, and leaves
    // pipeline mode.
    void closePipeline(PGconn* conn, bool checkResults);
    // Outside a snapshot: one statement, its whole result (the last, as PQexec gives it).
    Result exec(PGconn* conn, const QByteArray& text);

    Connection& connection_;
    TextMemo<PostgresColumn> columns_;  // by the column name, as libpq gives it
    std::vector<ReadColumn> reading_;   // the columns of the result being read
    std::unique_ptr<Backend> withoutHandle_;
    bool pipeline_ = false;
    bool committedAhead_ = false;  // the COMMIT and a sync point are in the pipeline
    // Statements went out since the server was last asked to send what it has: it keeps its
    // answers until a buffer fills, so a wait for one asks first.
    bool flushDue_ = false;
    std::deque<Ahead> ahead_;
    QElapsedTimer clock_;
    QElapsedTimer since_;    // the time statements were sent, from the backend's start
    qint64 execSentMs_ = 0;  // when the last statement outside a pipeline was sent
};

void PostgresBackend::timedOut() {
    // A server that does not answer (stopped, a network gone) may never answer: the connection
    // goes, and the next command connects afresh.
    leavePipeline();
    connection_.close();
    throw Error(connection_.timeoutMessage());
}

void PostgresBackend::lose(const QString& message) {
    const QSqlError error(QString(), message, QSqlError::ConnectionError);
    connection_.lostBy(error);
    leavePipeline();
    throw ConnectionLost(connection_.driverMessage(statementError(error)));
}

void PostgresBackend::waitSocket(PGconn* conn, bool alsoWritable) {
    const int socket = PQsocket(conn);
    if (socket < 0) {
        lose(conn);
    }
    const int limitMs = connection_.statementTimeout() * 1000;
    int wait = -1;
    if (limitMs > 0) {
        // The server's own statement_timeout ends a statement that waits on a lock; this
        // one ends the wait for a server that does not answer at all.
        wait = int(std::max<qint64>(0, limitMs + 2000 - clock_.elapsed()));
    }
    QString failure;
    switch (waitForSocket(socket, alsoWritable, wait, failure)) {
        case SocketWait::Ready:
            return;
        case SocketWait::TimedOut:
            timedOut();
            return;
        case SocketWait::Failed:
            lose(failure);
    }
}

void PostgresBackend::flush(PGconn* conn) {
    for (;;) {
        const int pending = PQflush(conn);
        if (pending == 0) {
            return;
        }
        if (pending < 0) {
            lose(conn);
        }
        waitSocket(conn, true);
        if (PQconsumeInput(conn) == 0) {
            lose(conn);
        }
    }
}

PostgresBackend::Result PostgresBackend::receive(PGconn* conn) {
    if (flushDue_ && PQisBusy(conn) != 0) {
        if (PQconsumeInput(conn) == 0) {
            lose(conn);
        }
        if (PQisBusy(conn) != 0) {
            if (PQsendFlushRequest(conn) == 0) {
                lose(conn);
            }
            flushDue_ = false;
        }
    }
    flush(conn);
    while (PQisBusy(conn) != 0) {
        waitSocket(conn, false);
        if (PQconsumeInput(conn) == 0) {
            lose(conn);
        }
    }
    return Result(PQgetResult(conn), PQclear);
}

void PostgresBackend::send(PGconn* conn, const QString& text, Sent kind) {
    switch (kind) {
        case Sent::Query:
            connection_.announceStatement([&]() -> const QString& { return text; });
            break;
        case Sent::Control:
            connection_.announceTransaction(text);
            break;
        case Sent::Lookahead:
            connection_.announceLookahead(text);
            break;
    }
    post(conn, text.toUtf8(), kind);
}

void PostgresBackend::post(PGconn* conn, const QByteArray& utf8, Sent kind) {
    if (PQsendQueryParams(conn, utf8.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 0) {
        lose(conn);
    }
    ahead_.push_back({kind, since_.elapsed()});
    flushDue_ = true;
}

void PostgresBackend::sync(PGconn* conn) {
    if (PQpipelineSync(conn) == 0) {
        lose(conn);
    }
    flushDue_ = false;
}

bool PostgresBackend::atTheLimit(const PGresult* result, qint64 sentMs) const {
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    // The server's clock starts when it comes to the statement, after it was sent: a statement
    // it ended at the limit has been waited for as long at least.
    return state != nullptr && qstrcmp(state, "57014") == 0 && connection_.statementTimeout() > 0 &&
           since_.elapsed() - sentMs >= connection_.statementTimeout() * 1000LL;
}

void PostgresBackend::fail(PGconn* conn, const PGresult* result, qint64 sentMs) {
    if (PQstatus(conn) == CONNECTION_BAD || result == nullptr) {
        lose(conn);
    }
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (atTheLimit(result, sentMs)) {  // the server's statement_timeout
        if (pipeline_) {
            timedOut();
        }
        throw Error(connection_.timeoutMessage());
    }
    QString message = QString::fromUtf8(PQresultErrorMessage(result));
    if (state != nullptr) {
        message += QStringLiteral("(%1)").arg(QLatin1String(state));
    }
    const QSqlError error(QStringLiteral("Unable to create query"), message,
                          QSqlError::StatementError, QString::fromLatin1(state));
    if (connection_.lostBy(error)) {
        leavePipeline();
        throw ConnectionLost(connection_.driverMessage(statementError(error)));
    }
    throw Error(connection_.driverMessage(statementError(error)));
}

PostgresBackend::Result PostgresBackend::exec(PGconn* conn, const QByteArray& text) {
    startClock();
    execSentMs_ = since_.elapsed();
    if (PQsendQuery(conn, text.constData()) == 0) {
        return Result(nullptr, PQclear);
    }
    Result last(nullptr, PQclear);
    for (;;) {
        Result next = receive(conn);
        if (!next) {
            return last;
        }
        if (!last || PQresultStatus(last.get()) != PGRES_FATAL_ERROR) {
            last = std::move(next);  // the first error stands, as with PQexec
        }
    }
}

void PostgresBackend::run(Statement& statement, ResultRows& rows) {
    PGconn* handle = this->handle();
    if (handle == nullptr) {
        // A driver that gives no handle of the library: through Qt SQL.
        qtSql().run(statement, rows);
        return;
    }
    if (pipeline_) {
        if (firstQueryAhead() != ahead_.end()) {
            throw Error(Text::tr("The statement sent ahead was not the one run next"));
        }
        if (committedAhead_) {
            throw Error(Text::tr("A query came after the end of the snapshot"));
        }
        connection_.announceStatement([&] { return statement.text(); });
        post(handle, statement.utf8(), Sent::Query);
        receiveAhead(rows);
        return;
    }
    const QByteArray& text = statement.utf8();
    Result result(nullptr, PQclear);
    sendOnceMore(connection_, [&]() -> std::optional<QSqlError> {
        if (handle == nullptr) {  // opened again
            handle = this->handle();
            if (handle == nullptr) {
                return QSqlError(QString(), Text::tr("The database connection is not open"),
                                 QSqlError::ConnectionError);
            }
        }
        connection_.announceStatement([&] { return statement.text(); });
        try {
            result = exec(handle, text);
        } catch (const ConnectionLost& lost) {  // closed already; opened again once
            handle = nullptr;
            return QSqlError(QString(), lost.message(), QSqlError::ConnectionError);
        }
        if (result) {
            const ExecStatusType status = PQresultStatus(result.get());
            if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK ||
                status == PGRES_EMPTY_QUERY) {
                return std::nullopt;
            }
            if (atTheLimit(result.get(), execSentMs_)) {
                throw Error(connection_.timeoutMessage());
            }
        }
        const QSqlError error = postgresError(handle, result.get());
        result.reset();
        handle = nullptr;
        return error;
    });
    read(result.get(), rows);
}

PGconn* PostgresBackend::pipelineHandle() {
    PGconn* conn = handle();
    if (!pipeline_ || conn == nullptr) {
        lose(Text::tr("The database connection is not open"));
    }
    return conn;
}

void PostgresBackend::sendAhead(const QString& text) {
    PGconn* conn = pipelineHandle();
    if (committedAhead_) {
        throw Error(Text::tr("A query came after the end of the snapshot"));
    }
    send(conn, text, Sent::Query);
}

void PostgresBackend::sendEndAhead() {
    PGconn* conn = pipelineHandle();
    if (!committedAhead_) {
        send(conn, QStringLiteral("COMMIT"), Sent::Control);
        sync(conn);
        committedAhead_ = true;
    }
}

void PostgresBackend::receiveAhead(ResultRows& rows) {
    PGconn* conn = pipelineHandle();
    if (firstQueryAhead() == ahead_.end()) {
        throw Error(Text::tr("No statement was sent ahead"));
    }
    readControl(conn);  // what went ahead of this statement: the BEGIN, a savepoint
    startClock();
    Result result = receive(conn);
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        fail(conn, result.get());
    }
    receive(conn);  // the end of its results
    ahead_.pop_front();
    read(result.get(), rows);
}

bool PostgresBackend::dropAhead() {
    PGconn* conn = pipelineHandle();
    bool answered = true;
    while (firstQueryAhead() != ahead_.end()) {
        startClock();
        const Result result = receive(conn);
        if (!result || PQstatus(conn) == CONNECTION_BAD) {
            lose(conn);
        }
        const ExecStatusType status = PQresultStatus(result.get());
        const qint64 sentMs = ahead_.front().sentMs;
        if (status == PGRES_FATAL_ERROR && atTheLimit(result.get(), sentMs)) {
            timedOut();  // what is still in flight would wait as long again
        }
        answered = answered && (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK);
        receive(conn);  // the end of its results
        ahead_.pop_front();
    }
    return answered;
}

void PostgresBackend::skipToSync(PGconn* conn) {
    for (;;) {
        const Result next = receive(conn);
        if (next && PQresultStatus(next.get()) == PGRES_PIPELINE_SYNC) {
            return;
        }
    }
}

void PostgresBackend::readControl(PGconn* conn) {
    while (!ahead_.empty() && ahead_.front().kind == Sent::Control) {
        startClock();
        Result r = receive(conn);
        if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            fail(conn, r.get());
        }
        receive(conn);  // the end of its results
        ahead_.pop_front();
    }
}

bool PostgresBackend::runLookahead(Statement& statement, ResultRows& rows) {
    PGconn* conn = handle();
    if (!pipeline_ || conn == nullptr || firstQueryAhead() != ahead_.end()) {
        return false;  // only between the queries, with nothing of theirs in flight
    }
    // The read runs in a savepoint and alone up to a sync point: should the server refuse it,
    // the pipeline goes on after the sync point, and rolling back to the savepoint (done either
    // way) undoes the failure without touching the snapshot, which is the transaction's.
    const QString savepoint = QStringLiteral("invoice_lookahead");
    send(conn, QStringLiteral("SAVEPOINT ") + savepoint, Sent::Control);
    send(conn, statement.text(), Sent::Lookahead);
    sync(conn);
    send(conn, QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepoint, Sent::Control);
    readControl(conn);
    startClock();
    Result result = receive(conn);
    const qint64 sentMs = ahead_.front().sentMs;
    ahead_.pop_front();
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (!result || PQstatus(conn) == CONNECTION_BAD) {
        lose(conn);
    }
    // A read that waited to the limit ends the Print: the look-ups sent after it would each
    // wait as long again.
    if (status == PGRES_FATAL_ERROR && atTheLimit(result.get(), sentMs)) {
        timedOut();
    }
    const bool done = status == PGRES_TUPLES_OK;
    if (done) {
        read(result.get(), rows);
    }
    skipToSync(conn);  // the end of its results, then the sync point
    return done;
}

void PostgresBackend::begin() {
    PGconn* conn = handle();
    if (conn == nullptr) {
        qtSql().begin();
        return;
    }
    if (PQenterPipelineMode(conn) == 0 || PQsetnonblocking(conn, 1) != 0) {
        lose(conn);
    }
    leavePipeline();
    pipeline_ = true;
    send(conn, QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"), Sent::Control);
}

void PostgresBackend::closePipeline(PGconn* conn, bool checkResults) {
    if (!committedAhead_) {
        sync(conn);
    }
    startClock();
    for (;;) {
        Result r = receive(conn);
        if (!r) {
            continue;  // the end of one statement's results
        }
        const ExecStatusType status = PQresultStatus(r.get());
        if (status == PGRES_PIPELINE_SYNC) {
            break;
        }
        qint64 sentMs = execSentMs_;
        if (!ahead_.empty()) {
            sentMs = ahead_.front().sentMs;
            ahead_.pop_front();
        }
        if (checkResults && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            // What follows up to the sync point was skipped; the server is in step again.
            skipToSync(conn);
            leavePipeline();
            PQexitPipelineMode(conn);
            PQsetnonblocking(conn, 0);
            fail(conn, r.get(), sentMs);
        }
    }
    leavePipeline();
    if (PQexitPipelineMode(conn) == 0) {
        lose(conn);
    }
    PQsetnonblocking(conn, 0);
}

void PostgresBackend::commit() {
    PGconn* conn = handle();
    if (conn == nullptr) {
        qtSql().commit();
        return;
    }
    if (!pipeline_) {
        return;
    }
    if (!committedAhead_) {
        send(conn, QStringLiteral("COMMIT"), Sent::Control);
    }
    closePipeline(conn, true);
}

void PostgresBackend::rollback() noexcept {
    try {
        PGconn* conn = handle();
        if (conn == nullptr) {
            qtSql().rollback();
            return;
        }
        if (pipeline_) {
            closePipeline(conn, false);  // an error stops the pipeline up to its sync point
        }
        if (PQtransactionStatus(conn) != PQTRANS_IDLE) {
            connection_.announceTransaction(QStringLiteral("ROLLBACK"));
            Result r = exec(conn, "ROLLBACK");
            if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
                connection_.close();
            }
        }
    } catch (...) {  // the connection did not come back to a clean state: it goes
        leavePipeline();
        connection_.close();
    }
}

void PostgresBackend::read(const PGresult* result, ResultRows& rows) {
    const int columns = PQnfields(result);
    const int count = PQntuples(result);
    reading_.clear();
    rows.names.reserve(size_t(columns));
    rows.declared.reserve(size_t(columns));
    for (int c = 0; c < columns; ++c) {
        const Oid oid = PQftype(result, c);
        const char* name = PQfname(result, c);
        PostgresColumn& known = columns_.get(name, [name] {
            PostgresColumn made;
            made.name = QString::fromUtf8(name);
            return made;
        });
        rows.names.push_back(known.name);
        std::optional<ColumnKind> kind = postgresKind(int(oid));
        if (!kind) {
            kind = kindOfValue(QVariant(postgresValueType(oid)));
        }
        rows.declared.push_back(kind);
        const QMetaType type = postgresCellType(oid);
        const int id = type.id();
        reading_.push_back({&known, oid, type,
                            id == QMetaType::QString || id == QMetaType::QDate ||
                                id == QMetaType::QDateTime || id == QMetaType::QTime});
    }
    rows.cells.reserve(size_t(count) * size_t(columns));
    for (int r = 0; r < count; ++r) {
        for (int c = 0; c < columns; ++c) {
            const ReadColumn& column = reading_[size_t(c)];
            if (PQgetisnull(result, r, c)) {
                rows.cells.emplace_back(column.type);
                continue;
            }
            const char* value = PQgetvalue(result, r, c);
            const int length = PQgetlength(result, r, c);
            if (!column.shared) {
                rows.cells.push_back(postgresValue(value, length, column.oid, column.type));
                continue;
            }
            PostgresColumn& known = *column.known;
            if (known.lastType != column.oid || known.lastText.size() != size_t(length) ||
                std::memcmp(known.lastText.data(), value, size_t(length)) != 0) {
                known.last = postgresValue(value, length, column.oid, column.type);
                known.lastType = column.oid;
                known.lastText.assign(value, size_t(length));
            }
            rows.cells.push_back(known.last);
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

namespace {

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
    // TCP keep-alives find a connection whose server or network went away while idle; the
    // server ends a statement that runs or waits on a lock beyond the time limit.
    QString options = QStringLiteral(
        "connect_timeout=15;application_name=invoice;"
        "keepalives=1;keepalives_idle=30;keepalives_interval=10;keepalives_count=3;"
        "options='-c default_transaction_read_only=on -c standard_conforming_strings=on");
    if (connection.statementTimeout() > 0) {
        options +=
            QStringLiteral(" -c statement_timeout=%1").arg(connection.statementTimeout() * 1000);
    }
    db.setConnectOptions(options + QLatin1Char('\''));
    return std::make_unique<PostgresBackend>(connection);
}

}  // namespace

}  // namespace invoice

// The module's entry: the maker of the backend.
extern "C" Q_DECL_EXPORT invoice::MakeBackend invoice_postgres_backend() {
    return &invoice::makePostgresBackend;
}
