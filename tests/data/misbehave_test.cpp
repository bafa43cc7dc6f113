// Databases that read values their own way: backslash escapes, numbers SQLite rounds, WAL
// files beside a SQLite database, passwords a driver decodes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <memory>

#include "error.h"
#include "fixturedb.h"
#include "invoicesource.h"

using namespace invoice;
using testing_support::Engine;
using testing_support::env;
using testing_support::FixtureDb;
using testing_support::invoiceSql;
using testing_support::schemaSql;
using testing_support::SourceLine;

namespace {

std::string sqlText(const std::string& value) {
    std::string quoted = "'";
    for (const char c : value) {
        quoted += c;
        if (c == '\'') {
            quoted += c;
        }
    }
    return quoted + "'";
}

bool skipped(Engine engine) {
    std::string why;
    if (!testing_support::engineAvailable(engine, why)) {
        std::printf("skipped: %s\n", why.c_str());
        return true;
    }
    return false;
}

// The price of every source line of an invoice, in line order.
std::vector<double> linePrices(InvoiceSource& source, const QString& number) {
    std::vector<double> prices;
    source.runInvoiceQuery(number);
    for (Query& q = source.ADOQuery2; !q.eof(); q.next()) {
        prices.push_back(q.fieldByName(QStringLiteral("P_PRICE")).asFloat());
    }
    return prices;
}

class EveryEngine : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        if (skipped(GetParam())) {
            GTEST_SKIP();
        }
    }
};

// ---- Backslashes ----

// Order references that a server reading backslash escapes would take for other text; the
// first is the one that once found another order's price.
const char* const kBackslashRefs[] = {"\\' OR 1=1 --", "\\", "a\\\\b", "\\'", "x\\'' --"};

// The five references are given to five default source lines. Each reference is both an order's
// OUR_REF and its price row's MAS_NO, so a price is found only if the reference reaches the server
// exactly as typed.
TEST_P(EveryEngine, ValuesWithBackslashesArriveAsTypedEvenWhereTheServerReadsEscapes) {
    // A decoy price row comes first: a condition broken open returns it.
    std::vector<SourceLine> lines(std::size(kBackslashRefs));
    // The decoy price row is inserted before the invoice's own price rows. The `substr` drops the
    // copy of `schemaSql()` that `invoiceSql()` begins with, so the schema is created once and the
    // decoy follows it.
    std::string sql = schemaSql() +
                      "INSERT INTO QD_SO_PRICE VALUES ('decoy', 999, 'A1', 'A2', 'A3', 'USD');\n" +
                      invoiceSql(lines).substr(schemaSql().size());
    // Line i gets order key 1000+i and price 10+i. For i=0, order 1000 gets the first reference
    // and price 10, and its price row is found by the `MAS_NO` value `'O1000'` that the fixture
    // gave it.
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string pk = std::to_string(1000 + i);
        const std::string ref = sqlText(kBackslashRefs[i]);
        sql += "UPDATE SP_MAS SET OUR_REF = " + ref + " WHERE PK_NO = " + pk + ";\n" +
               "UPDATE QD_SO_PRICE SET MAS_NO = " + ref +
               ", SALES_PRICE = " + std::to_string(10 + i) + " WHERE MAS_NO = 'O" + pk + "';\n";
    }
    // A second invoice, 7000001, is the target of the invoice numbers tried at the end of the
    // test.
    sql +=
        "INSERT INTO SP_MAS_ITEM VALUES ('CINV', 8, 7000001, '2006-07-05 00:00:00', 'N', 'D1', "
        "'D2', 'D3', 'S9', 'Z', 5, 'T', 1000);\n";
    FixtureDb db(GetParam(), sql);
    // The setting applies only to sessions opened after it. The fixture's own loading therefore
    // read the plain quoting rule, and the `InvoiceSource` connection opened next starts with
    // escapes on. The `DO` block is PostgreSQL syntax and is sent to both non-SQLite engines.
    if (GetParam() != Engine::SQLite) {
        // New sessions on this database read backslash escapes, as older servers did.
        db.exec(
            "DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET standard_conforming_strings = "
            "off', current_database()); END $$;");
    }
    InvoiceSource source(db.connectionString());
    QStringList sent;
    // Records the text of every statement sent on `ADOConnection2`, in order, for the checks
    // below.
    source.ADOConnection2.setStatementObserver([&](const QString& s) { sent << s; });
    std::vector<double> expected;
    for (size_t i = 0; i < lines.size(); ++i) {
        expected.push_back(double(10 + i));
    }
    // The expected prices are 10, 11, 12, 13 and 14 in line order. A reference that broke out of
    // its literal would bring the decoy's 999 or another line's price instead.
    EXPECT_EQ(linePrices(source, QStringLiteral("6070054")), expected);
    // The test expects the connection to report that it does not read escapes, even though the
    // database default was just switched to read them.
    EXPECT_FALSE(source.ADOConnection2.readsBackslashEscapes());
    // The statements are those of the quoting rule: quotes doubled, backslashes as they are.
    ASSERT_EQ(sent.size(), 1 + 3 * qsizetype(lines.size()));
    EXPECT_EQ(sent[3], QStringLiteral("SELECT * FROM  QD_SO_PRICE \r\nWHERE MAS_NO = "
                                      "'\\'' OR 1=1 --'\r\n\r\n\r\n"));

    // An invoice number built to break out of its literal finds no other invoice.
    for (const char* number : {"\\' OR MAS_NO=7000001 --", "\\'' OR MAS_NO=7000001 --",
                               "6070054\\' OR MAS_NO=7000001 --"}) {
        // Either outcome passes: the number finds no lines, or it is refused with an error that
        // mentions "numeric". Any other error, or any row found, fails the test.
        try {
            EXPECT_TRUE(linePrices(source, QString::fromUtf8(number)).empty()) << number;
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("numeric"))) << e.what();
        }
    }
}

// Where a server reads escapes and cannot be told otherwise, backslashes go doubled: checked
// against a PostgreSQL session that reads escapes.
TEST(BackslashQuoting, DoubledBackslashesReadBackAsTypedOnAServerThatReadsEscapes) {
    // This test connects with Qt's QPSQL driver directly and checks `quoteLiteral` on its own,
    // without `InvoiceSource`.
    if (skipped(Engine::PostgreSQL)) {
        GTEST_SKIP();
    }
    // The first session reads escapes, with its warning turned off. The second follows the
    // standard rule. The `escapes` flag tells `quoteLiteral` which rule to quote for.
    const struct {
        bool escapes;
        const char* settings;
    } servers[] = {
        {true, "-c standard_conforming_strings=off -c escape_string_warning=off"},
        {false, "-c standard_conforming_strings=on"},
    };
    for (const auto& server : servers) {
        // Each round reuses the connection name "quoting". It is removed at the end of the round
        // so the next `addDatabase` starts fresh.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), "quoting");
        db.setHostName(QString::fromStdString(env("INVOICE_PG_HOST")));
        db.setPort(std::stoi(env("INVOICE_PG_PORT")));
        db.setDatabaseName(QString::fromStdString(env("INVOICE_PG_DATABASE")));
        db.setUserName(QString::fromStdString(env("INVOICE_PG_READER_USER")));
        db.setPassword(QString::fromStdString(env("INVOICE_PG_READER_PASSWORD")));
        // Passed through the driver's `options` parameter, the settings apply to this session
        // only.
        db.setConnectOptions(QStringLiteral("options='%1'").arg(QLatin1String(server.settings)));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        for (const char* value : kBackslashRefs) {
            QSqlQuery q(db);
            const QString literal = quoteLiteral(QString::fromUtf8(value), server.escapes);
            // Column 0 compares the quoted value with `'decoy'` and must be false. Column 1 must
            // read back the value unchanged. A literal that ended early would fail one check or
            // the other.
            ASSERT_TRUE(q.exec(QStringLiteral("SELECT ") + literal + QStringLiteral(" = ") +
                               quoteLiteral(QStringLiteral("decoy"), server.escapes) +
                               QStringLiteral(", ") + literal))
                << q.lastError().text().toStdString();
            ASSERT_TRUE(q.next());
            EXPECT_FALSE(q.value(0).toBool());
            EXPECT_EQ(q.value(1).toString(), QString::fromUtf8(value)) << server.settings;
        }
        db.close();
        // Emptying the handle before `removeDatabase` leaves no copy of the connection in use when
        // Qt removes it.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("quoting"));
    }
}

// ---- Numbers a database reads as another ----

TEST_P(EveryEngine, TheInvoiceNumberTypedIsTheOnePrintedExactly) {
    // Besides 6070054, the data holds invoices 6070053 and 9007199254740992 (2^53). At 2^53 a
    // double can no longer tell neighbouring integers apart.
    std::string sql = invoiceSql({{"A", "X", "1", "2"}}, "6070054");
    for (const char* other : {"6070053", "9007199254740992"}) {
        sql += std::string("INSERT INTO SP_MAS_ITEM VALUES ('CINV', 8, ") + other +
               ", '2006-07-05 00:00:00', 'N', 'D1', 'D2', 'D3', 'S9', 'Z', 5, 'T', 1000);\n";
    }
    FixtureDb db(GetParam(), sql);
    InvoiceSource source(db.connectionString());
    int statements = 0;
    source.ADOConnection2.setStatementObserver([&](const QString&) { ++statements; });
    // Typed numbers that equal a stored number only after rounding to a double must find nothing.
    // For example, "9007199254740993" rounds to 2^53, and "6070053.9999999999999999" rounds to
    // 6070054. "1e400" overflows. Exact spellings of a stored integer still match: trailing zeros,
    // an exponent, or surrounding spaces.
    const struct {
        const char* typed;
        double found;  // the MAS_NO of its lines, 0 for none
    } cases[] = {
        {"6070053.9999999999999999", 0},
        {"6070054.0000000000000001", 0},
        {"6070053.99999999999999999999999999", 0},
        {"9007199254740993.0", 0},
        {"9007199254740993", 0},
        {"1e400", 0},
        {"6070054", 6070054},
        {"6070054.000", 6070054},
        {"6.070054e6", 6070054},
        {" 6070053 ", 6070053},
        {"9007199254740992", 9007199254740992.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        statements = 0;
        source.runInvoiceQuery(QString::fromUtf8(c.typed));
        EXPECT_EQ(source.ADOQuery2.recordCount() > 0, c.found != 0);
        for (Query& q = source.ADOQuery2; !q.eof(); q.next()) {
            EXPECT_EQ(q.fieldByName(QStringLiteral("MAS_NO")).asFloat(), c.found);
        }
        if (c.found == 0) {
            // Even when nothing is found, exactly one statement went out. The number was looked up
            // and matched nothing; it was not refused before sending.
            EXPECT_EQ(statements, 1);  // the statement went all the same
        }
    }
}

// ---- Passwords ----

TEST_P(EveryEngine, PasswordsWithPercentPlusAndBracesLogInAsTyped) {
    FixtureDb db(GetParam(), invoiceSql({{"A", "X", "1", "2"}}));
    // Each password mixes percent signs, plus, space, braces or a semicolon, any of which a driver
    // or connection string may decode or split. Each one must log in and find the single line.
    for (const char* password : {"a%25b", "100%", "%41%", "p+q r", "{x}y;z", "}"}) {
        SCOPED_TRACE(password);
        InvoiceSource source(db.connectionStringWithPassword(password));
        try {
            source.runInvoiceQuery(QStringLiteral("6070054"));
            EXPECT_EQ(source.ADOQuery2.recordCount(), 1);
        } catch (const Error& e) {
            // The failure is recorded instead of thrown, so every password is still tried.
            ADD_FAILURE() << e.what();
        }
    }
}

// Both `EveryEngine` tests run once for each engine, named after it, and are skipped where that
// engine cannot be reached.
INSTANTIATE_TEST_SUITE_P(Engines, EveryEngine,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL, Engine::ODBC),
                         [](const auto& info) { return testing_support::engineName(info.param); });

// ---- SQLite in WAL mode ----

class WalDatabase : public ::testing::Test {
  protected:
    // WAL mode is recorded in the database file itself, so copying only the main file keeps the
    // mode. The check confirms that the copy starts with no companion files.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("sales.sqlite"));
        FixtureDb made(Engine::SQLite,
                       "PRAGMA journal_mode=WAL;\n" +
                           invoiceSql({{"A", "X", "1", "2"}, {"B", "Y", "3", "4"}}));
        ASSERT_TRUE(QFile::copy(QString::fromStdString(made.path()), path));
        ASSERT_FALSE(walFiles());
    }
    bool walFiles() const {
        return QFileInfo::exists(path + QStringLiteral("-wal")) ||
               QFileInfo::exists(path + QStringLiteral("-shm"));
    }
    QString connection() const { return QStringLiteral("Provider=SQLite;Data Source=") + path; }
    // Returns the number of lines printed for invoice 6070054. The fixture starts with two.
    int lineCount(InvoiceSource& source) {
        source.runInvoiceQuery(QStringLiteral("6070054"));
        return source.ADOQuery2.recordCount();
    }
    // A writer that keeps the database open, its changes in the -wal file.
    struct Writer {
        sqlite3* db = nullptr;
        // Autocheckpointing is turned off, so committed rows stay in the -wal file and are not
        // moved into the main file while the writer is open.
        explicit Writer(const QString& path) {
            EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
            exec("PRAGMA wal_autocheckpoint=0");
        }
        ~Writer() { sqlite3_close(db); }
        void exec(const char* sql) {
            EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK)
                << sqlite3_errmsg(db);
        }
        // Adds one line to invoice 6070054, raising the count that `lineCount` returns by one.
        void addLine() {
            exec(
                "INSERT INTO SP_MAS_ITEM VALUES ('CINV', 8, 6070054, '2006-07-05 00:00:00', 'N', "
                "'D1', 'D2', 'D3', 'S9', 'Z', 5, 'T', 1000)");
        }
    };
    QTemporaryDir dir;
    QString path;
};

// Reading the database, both while the source is alive and after it is gone, must leave only the
// database file in the directory.
TEST_F(WalDatabase, ReadingLeavesNoFilesBeside) {
    {
        InvoiceSource source(connection());
        EXPECT_EQ(lineCount(source), 2);
        EXPECT_FALSE(walFiles());
        EXPECT_EQ(lineCount(source), 2);
    }
    EXPECT_FALSE(walFiles());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"sales.sqlite"});
}

TEST_F(WalDatabase, AWriterThatHasItOpenIsReadThroughItsLog) {
    Writer writer(path);
    writer.addLine();  // in the -wal file only
    {
        InvoiceSource source(connection());
        // The third line exists only in the writer's log, so counting 3 shows the reader went
        // through the -wal file.
        EXPECT_EQ(lineCount(source), 3);
    }
    EXPECT_TRUE(walFiles());  // the writer's, still in use
}

// The source is opened before the writer exists. Each later print must see the rows committed
// since the one before, not a view kept from the first read.
TEST_F(WalDatabase, AWriterThatComesLaterIsSeenByTheNextPrint) {
    InvoiceSource source(connection());
    EXPECT_EQ(lineCount(source), 2);
    Writer writer(path);
    writer.addLine();
    EXPECT_EQ(lineCount(source), 3);
    writer.addLine();
    EXPECT_EQ(lineCount(source), 4);
}

}  // namespace
