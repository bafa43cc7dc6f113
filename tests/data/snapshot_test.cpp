// One consistent view of the database for all the statements of a Print, the transaction
// control around them, the look-ups sent ahead on PostgreSQL and the check of each against the
// statement run, the bounded reading of an invoice again, and the statement time limit.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <memory>
#include <optional>

#include "error.h"
#include "errortext.h"
#include "fixturedb.h"
#include "invoicesource.h"
#include "readahead.h"

using namespace invoice;
using testing_support::Engine;
using testing_support::env;
using testing_support::errorText;
using testing_support::FixtureDb;
using testing_support::invoiceSql;
using Kind = Connection::StatementKind;

namespace {

struct Line {
    QString csRef;
    double price;
    QString address1;
};

// The Print's reading of the database as buildInvoice does it: the look-ups of each line run
// as the walk makes it current; inside a snapshot when asked.
std::vector<Line> readInvoice(InvoiceSource& source, bool snapshot) {
    std::optional<Snapshot> view;
    if (snapshot) {
        view.emplace(source.ADOConnection2);
    }
    std::vector<Line> lines;
    source.runInvoiceQuery(QStringLiteral("6070054"));
    for (; !source.ADOQuery2.eof(); source.ADOQuery2.next()) {
        const auto field = [&](const char* name) {
            return source.ADOQuery2.fieldByName(QLatin1String(name));
        };
        lines.push_back(
            {field("CS_REF").asString(), field("P_PRICE").asFloat(), field("ADDRESS1").asString()});
    }
    if (view) {
        view->commit();
    }
    return lines;
}

class Snapshots : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        std::string why;
        if (!testing_support::engineAvailable(GetParam(), why)) {
            GTEST_SKIP() << why;
        }
    }
};

TEST_P(Snapshots, ALineChangedByAnotherUserDuringThePrintShowsTheStateAtItsStart) {
    FixtureDb db(GetParam(), invoiceSql({{"A", "X", "1.25", "1"}, {"B", "Y", "2", "1"}}));
    // SQLite: another user's program that keeps the database open in WAL mode, writing beside
    // the reader.
    std::optional<QSqlDatabase> writer;
    if (GetParam() == Engine::SQLite) {
        db.exec("PRAGMA journal_mode=WAL;");
        writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        writer->setDatabaseName(QString::fromStdString(db.path()));
        ASSERT_TRUE(writer->open());
    }
    const auto change = [&](const char* sql) {
        if (writer) {
            QSqlQuery query(*writer);
            ASSERT_TRUE(query.exec(QString::fromLatin1(sql)))
                << query.lastError().text().toStdString();
        } else {
            db.exec(sql);
        }
    };
    // Without the snapshot the second line would read the change: the test sees the fault.
    for (const bool snapshot : {true, false}) {
        SCOPED_TRACE(snapshot ? "in a snapshot" : "statement by statement");
        change("UPDATE QD_SO_PRICE SET SALES_PRICE = 2, ADDRESS1 = 'A1' WHERE MAS_NO = 'O1001';");
        InvoiceSource source(db.connectionString());
        int queries = 0;
        source.ADOConnection2.setStatementObserver([&](const QString&) {
            if (++queries == 4) {  // the first line's price look-up: the other user commits
                change(
                    "UPDATE QD_SO_PRICE SET SALES_PRICE = 9, ADDRESS1 = 'Moved' WHERE MAS_NO = "
                    "'O1001';");
            }
        });
        const std::vector<Line> lines = readInvoice(source, snapshot);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].price, 1.25);
        EXPECT_EQ(lines[1].price, snapshot ? 2 : 9);
        EXPECT_EQ(lines[1].address1, snapshot ? QStringLiteral("A1") : QStringLiteral("Moved"));
        EXPECT_EQ(queries, 7);
    }
    if (writer) {
        writer->close();
        writer.reset();
        QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    }
}

// A WAL database that nobody has open is read as a file nobody writes (no files left beside
// it). A writer that comes, writes and goes checkpoints its change into the file in the middle
// of the Print: the snapshot cannot hold, and ends as a lost connection, so that the Print runs
// again from its start; it never reads lines from two states.
TEST(SqliteSnapshot, AWriterThatComesAndGoesInTheMiddleEndsTheSnapshot) {
    FixtureDb db(Engine::SQLite, invoiceSql({{"A", "X", "1.25", "1"}, {"B", "Y", "2", "1"}}));
    db.exec("PRAGMA journal_mode=WAL;");
    InvoiceSource source(db.connectionString());
    int queries = 0;
    source.ADOConnection2.setStatementObserver([&](const QString&) {
        if (++queries == 4) {
            db.exec("UPDATE QD_SO_PRICE SET SALES_PRICE = 9 WHERE MAS_NO = 'O1001';");
        }
    });
    EXPECT_THROW(readInvoice(source, true), ConnectionLost);
    EXPECT_FALSE(source.ADOConnection2.inSnapshot());
    // The next Print reads the new state whole.
    queries = 100;
    const std::vector<Line> lines = readInvoice(source, true);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].price, 9);
}

TEST_P(Snapshots, TheQueriesGoVerbatimAndInOrderBetweenTheProgramsOwnTransactionControl) {
    // Two lines of one order (the second's price look-up known ahead) and one of another.
    FixtureDb db(GetParam(),
                 invoiceSql({{"A", "X", "1", "1"}, {"B", "Y", "2", "1"}, {"C", "Z", "3", "1"}}) +
                     "UPDATE SP_MAS_ITEM SET ORI_SRC_PK_NO = 1000 WHERE STK_C = "
                     "'S0001';");
    QStringList plain;
    {
        InvoiceSource source(db.connectionString());
        source.ADOConnection2.setStatementObserver([&](const QString& s) { plain << s; });
        readInvoice(source, false);
    }
    ASSERT_EQ(plain.size(), 1 + 3 * 3);
    InvoiceSource source(db.connectionString());
    std::vector<std::pair<QString, Kind>> sent;
    source.ADOConnection2.setKindObserver(
        [&](const QString& s, Kind kind) { sent.emplace_back(s, kind); });
    const auto run = [&] {
        sent.clear();
        return readInvoice(source, true);
    };
    const std::vector<Line> lines = run();
    EXPECT_EQ(lines[1].price, 1);  // the first line's price: the same order
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.front().second, Kind::Transaction);
    if (GetParam() == Engine::ODBC) {  // psqlODBC offers every level: the one a standby takes
        EXPECT_EQ(sent.front().first,
                  QStringLiteral("BEGIN (autocommit off, isolation REPEATABLE READ)"));
    }
    EXPECT_TRUE(sent.front().first.startsWith(QLatin1String("BEGIN")))
        << sent.front().first.toStdString();
    EXPECT_EQ(sent.back(), std::make_pair(QStringLiteral("COMMIT"), Kind::Transaction));
    QStringList queries;
    for (const auto& [text, kind] : sent) {
        if (kind == Kind::Query) {
            queries << text;
        }
    }
    EXPECT_EQ(queries, plain);
    EXPECT_EQ(source.ADOConnection2.statementsSent(), 1 + 3 * 3);
    // A failure rolls back, and the next Print on the same connection reads as before.
    source.ADOConnection2.setKindObserver([&](const QString& s, Kind kind) {
        sent.emplace_back(s, kind);
        if (kind == Kind::Query && s.contains(QLatin1String("PK_NO = '1002'"))) {
            throw Error(QStringLiteral("stopped here"));
        }
    });
    EXPECT_EQ(errorText([&] { run(); }), "stopped here");
    EXPECT_EQ(sent.back(), std::make_pair(QStringLiteral("ROLLBACK"), Kind::Transaction));
    source.ADOConnection2.setStatementObserver(nullptr);
    EXPECT_EQ(run().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Engines, Snapshots,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL, Engine::ODBC),
                         [](const auto& info) { return testing_support::engineName(info.param); });

// An invoice is read in one snapshot, again from its start after a lost connection (once) or a
// read-ahead that missed, never more than a fixed number of times.
TEST(ReadInvoice, AnAttemptThatCannotBeAnsweredRunsAgainAtMostTheFixedNumberOfTimes) {
    FixtureDb db(Engine::SQLite, invoiceSql({{"A", "X", "1", "1"}, {"B", "Y", "2", "1"}}));
    enum Outcome { Read, Missed, Lost };
    const std::vector<Outcome> alwaysMissed(ReadAhead::kMostAttempts, Missed);
    const struct {
        std::vector<Outcome> attempts;  // how each attempt ends
        std::string error;              // of the read, or "(no error)"
    } cases[] = {
        {{Read}, "(no error)"},
        {{Missed, Read}, "(no error)"},
        {{Lost, Read}, "(no error)"},
        {{Missed, Lost, Read}, "(no error)"},
        {{Lost, Missed, Read}, "(no error)"},
        {{Lost, Lost}, "lost 2"},
        {alwaysMissed, "The invoice could not be read in 3 attempts: missed 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.attempts));
        InvoiceSource source(db.connectionString());
        int begun = 0;
        source.ADOConnection2.setKindObserver([&](const QString& s, Kind kind) {
            begun += kind == Kind::Transaction && s.startsWith(QLatin1String("BEGIN")) ? 1 : 0;
        });
        size_t attempt = 0;
        int lines = 0;
        const std::string error = errorText([&] {
            source.readInvoice(QStringLiteral("6070054"), [&](Query& query) {
                ASSERT_LT(attempt, c.attempts.size()) << "one attempt too many";
                const Outcome outcome = c.attempts[attempt++];
                const std::string n = std::to_string(attempt);
                if (outcome == Missed) {
                    throw LookaheadMissed(QString::fromStdString("missed " + n));
                }
                if (outcome == Lost) {
                    throw ConnectionLost(QString::fromStdString("lost " + n));
                }
                for (lines = 0; !query.eof(); query.next()) {
                    ++lines;
                }
            });
        });
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(attempt, c.attempts.size());
        EXPECT_EQ(begun, int(c.attempts.size()));  // each attempt in a snapshot of its own
        EXPECT_FALSE(source.ADOConnection2.inSnapshot());
        EXPECT_EQ(lines, c.attempts.back() == Read ? 2 : 0);
    }
}

class PostgresLimits : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!testing_support::engineAvailable(Engine::PostgreSQL, why)) {
            GTEST_SKIP() << why;
        }
    }
};

TEST_F(PostgresLimits, AnErrorInTheLookupsSentAheadEndsThePrintAtThatLookup) {
    // Three lines of one order: after the first reference look-up the rest goes out at once.
    // The price key is text, the price table's key a number: the first price look-up fails.
    FixtureDb db(Engine::PostgreSQL,
                 invoiceSql({{"A", "X", "1", "1"}, {"B", "Y", "2", "1"}, {"C", "Z", "3", "1"}}) +
                     "UPDATE SP_MAS_ITEM SET ORI_SRC_PK_NO = 1000; DELETE FROM QD_SO_PRICE;"
                     "ALTER TABLE QD_SO_PRICE ALTER COLUMN MAS_NO TYPE NUMERIC(20) USING NULL;");
    InvoiceSource source(db.connectionString());
    QStringList sent;
    source.ADOConnection2.setStatementObserver([&](const QString& s) { sent << s; });
    const std::string message = errorText([&] { readInvoice(source, true); });
    EXPECT_NE(message.find("invalid input syntax for type numeric: \"O1000\""), std::string::npos)
        << message;
    EXPECT_GT(sent.size(), 4) << "nothing was sent ahead";
    // The line stopped at its price look-up: its reference is in, its price not.
    EXPECT_EQ(source.ADOQuery2.isOpen(), false);
    EXPECT_TRUE(source.ADOConnection2.connected());
    db.exec("ALTER TABLE QD_SO_PRICE ALTER COLUMN MAS_NO TYPE VARCHAR(20);");
    EXPECT_EQ(readInvoice(source, true).size(), 3u);
}

TEST_F(PostgresLimits, TheOrdersAreReadAheadOnceAndARefusedReadLeavesTheLookupsAsTheyWere) {
    // Three lines of three orders: one read of their orders goes before the first look-up, in
    // a savepoint of its own.
    FixtureDb db(Engine::PostgreSQL,
                 invoiceSql({{"A", "X", "1", "1"}, {"B", "Y", "2", "1"}, {"C", "Z", "3", "1"}}));
    InvoiceSource source(db.connectionString());
    std::vector<std::pair<QString, Kind>> sent;
    source.ADOConnection2.setKindObserver(
        [&](const QString& s, Kind kind) { sent.emplace_back(s, kind); });
    const std::vector<Line> lines = readInvoice(source, true);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].price, 3);
    ASSERT_GE(sent.size(), 6u);
    EXPECT_EQ(sent[1].second, Kind::Query);
    QStringList readAhead;
    for (int i = 2; i < 5; ++i) {
        readAhead << QString::number(int(sent[size_t(i)].second)) + u' ' + sent[size_t(i)].first;
    }
    EXPECT_EQ(readAhead, QStringList({"1 SAVEPOINT invoice_lookahead",
                                      "2 SELECT PK_NO, OUR_REF FROM SP_MAS WHERE PK_NO IN "
                                      "('1000','1001','1002')\r\n",
                                      "1 ROLLBACK TO SAVEPOINT invoice_lookahead"}));
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const auto& s) { return s.second == Kind::Lookahead; }),
              1);
    EXPECT_EQ(sent.back(), std::make_pair(QStringLiteral("COMMIT"), Kind::Transaction));

    // A read the server refuses leaves the look-ups as they were: the remark look-up runs and
    // the reference look-up fails with its own message, not with the aborted transaction's.
    db.exec("ALTER TABLE SP_MAS RENAME COLUMN OUR_REF TO OUR_REF_OLD;");
    sent.clear();
    const std::string message = errorText([&] { readInvoice(source, true); });
    EXPECT_NE(message.find("column \"our_ref\" does not exist"), std::string::npos) << message;
    EXPECT_EQ(message.find("aborted"), std::string::npos) << message;
    EXPECT_EQ(sent.back(), std::make_pair(QStringLiteral("ROLLBACK"), Kind::Transaction));
    db.exec("ALTER TABLE SP_MAS RENAME COLUMN OUR_REF_OLD TO OUR_REF;");
    EXPECT_EQ(readInvoice(source, true).size(), 3u);
}

TEST_F(PostgresLimits, AStatementAskedForInThePlaceOfOneSentAheadGetsItsOwnAnswer) {
    // Three lines of three orders. Amid the walk over the lines, while the second line's
    // look-ups have gone ahead, the look-up query is asked for the third line's price instead.
    const struct {
        const char* name;
        const char* sql;
        int snapshots;  // the invoice read once, or again from its start
    } cases[] = {
        // The third line's order has two rows: its price key is not foretold, the look-ups go
        // ahead up to its price look-up and the snapshot's end is still to go. The statement
        // goes on its own in the same snapshot.
        {"while the snapshot is open",
         "INSERT INTO SP_MAS SELECT * FROM SP_MAS WHERE PK_NO = 1002;", 1},
        // Every look-up went ahead, and the snapshot's end after them: the snapshot cannot answer
        // the statement, and the invoice is read again.
        {"after the snapshot's end went out", "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureDb db(
            Engine::PostgreSQL,
            invoiceSql({{"A", "X", "1", "1"}, {"B", "Y", "2", "1"}, {"C", "Z", "3", "1"}}) + c.sql);
        InvoiceSource source(db.connectionString());
        std::vector<std::pair<QString, Kind>> sent;
        source.ADOConnection2.setKindObserver(
            [&](const QString& s, Kind kind) { sent.emplace_back(s, kind); });
        std::vector<Line> lines;
        double asked = -1;
        source.readInvoice(QStringLiteral("6070054"), [&](Query& query) {
            Query& lookup = source.ADOQuery1;
            lookup.close();
            lookup.setLine(0, QStringLiteral("SELECT * FROM  QD_SO_PRICE "));
            lookup.setLine(1, QStringLiteral("WHERE MAS_NO = 'O1002'"));
            lookup.setLine(2, QString());
            lookup.setLine(3, QString());
            lookup.open();
            asked = lookup.fieldByName(QStringLiteral("SALES_PRICE")).asFloat();
            lines.clear();
            for (; !query.eof(); query.next()) {
                lines.push_back({query.fieldByName(QStringLiteral("CS_REF")).asString(),
                                 query.fieldByName(QStringLiteral("P_PRICE")).asFloat(),
                                 query.fieldByName(QStringLiteral("ADDRESS1")).asString()});
            }
        });
        EXPECT_EQ(asked, 3);
        ASSERT_EQ(lines.size(), 3u);
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].price, double(i + 1)) << "line " << i;
            EXPECT_EQ(lines[i].address1, QStringLiteral("A1")) << "line " << i;
        }
        const auto count = [&](const char* text) {
            return std::count_if(sent.begin(), sent.end(), [&](const auto& s) {
                return s.first.contains(QLatin1String(text));
            });
        };
        // The second line's reference look-up went ahead, and then again on its own.
        EXPECT_EQ(count("WHERE PK_NO = '1001'"), 2);
        EXPECT_EQ(count("BEGIN"), c.snapshots);
        EXPECT_EQ(sent.back(), std::make_pair(QStringLiteral("COMMIT"), Kind::Transaction));
        EXPECT_FALSE(source.ADOConnection2.inSnapshot());
    }
}

// Sends SIGCONT to a stopped process when it goes, whatever the test did.
struct Continue {
    int pid = 0;
    ~Continue() {
        if (pid > 0) {
            ::kill(pid, SIGCONT);
        }
    }
};

TEST_F(PostgresLimits, AServerThatDoesNotAnswerEndsThePrintAtTheLimitAndTheNextStartsAfresh) {
    FixtureDb db(Engine::PostgreSQL, invoiceSql({{"A", "X", "1", "1"}, {"B", "Y", "2", "1"}}));
    InvoiceSource source(db.connectionString());
    source.ADOConnection2.setStatementTimeout(1);
    source.openConnection();
    Continue backend;
    backend.pid =
        PQbackendPID(static_cast<PGconn*>(source.ADOConnection2.driverHandle(kPostgresHandle)));
    ASSERT_GT(backend.pid, 0);
    ASSERT_EQ(::kill(backend.pid, SIGSTOP), 0);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(errorText([&] { readInvoice(source, true); }),
              "The database did not answer within 1 s");
    EXPECT_GE(timer.elapsed(), 1000);
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_FALSE(source.ADOConnection2.connected());
    // The stopped server process is left behind; the next Print has one of its own.
    EXPECT_EQ(readInvoice(source, true).size(), 2u);
}

TEST_F(PostgresLimits, ALockHeldByAnotherSessionEndsThePrintAtTheLimit) {
    FixtureDb db(Engine::PostgreSQL, invoiceSql({{"A", "X", "1", "1"}}));
    InvoiceSource source(db.connectionString());
    source.ADOConnection2.setStatementTimeout(1);
    source.openConnection();
    const std::string owner =
        "host=" + env("INVOICE_PG_HOST") + " port=" + env("INVOICE_PG_PORT") +
        " dbname=" + source.ADOConnection2.database().databaseName().toStdString() +
        " user=" + env("INVOICE_PG_ADMIN_USER") + " password=" + env("INVOICE_PG_ADMIN_PASSWORD");
    std::unique_ptr<PGconn, void (*)(PGconn*)> holder(PQconnectdb(owner.c_str()), PQfinish);
    ASSERT_EQ(PQstatus(holder.get()), CONNECTION_OK) << PQerrorMessage(holder.get());
    PQclear(PQexec(holder.get(), "BEGIN; LOCK TABLE SP_MAS IN ACCESS EXCLUSIVE MODE;"));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(errorText([&] { readInvoice(source, true); }),
              "The database did not answer within 1 s");
    EXPECT_LT(timer.elapsed(), 10000);
    PQclear(PQexec(holder.get(), "ROLLBACK;"));
    EXPECT_EQ(readInvoice(source, true).size(), 1u);
}

}  // namespace
