// Opening the connection: providers, failures, reconnecting, and no password in any message.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QCryptographicHash>
#include <QFile>
#include <filesystem>

#include "connectionstring.h"
#include "error.h"
#include "fixturedb.h"
#include "invoicesource.h"

using namespace invoice;
using testing_support::Engine;
using testing_support::env;
using testing_support::FixtureDb;
using testing_support::invoiceSql;
using testing_support::pgCtl;

namespace {

// Opens a fresh source and returns the Error's message, or the marker "(connected)" when nothing
// is thrown, so callers can compare outcomes as plain std::string and tell success from failure.
// Only Error is caught; any other exception passes through and fails the test.
std::string openError(const QString& connectionString) {
    InvoiceSource source(connectionString);
    try {
        source.openConnection();
    } catch (const Error& e) {
        return e.message().toStdString();
    }
    return "(connected)";
}

// Hashes the whole file with SHA-256 so a later hash can show whether any byte of a database file
// changed. A file that cannot be opened records a non-fatal failure, and the hash of the empty
// read comes back.
QByteArray fileHash(const std::string& path) {
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Reaching the catch is the passing path here: the default string must fail to connect. Even so,
// the connection must still report the Oracle engine it chose from the provider, and must not
// claim to be connected.
TEST(Connection, TheDefaultStringGoesToOracleThroughOdbcAndHidesItsPassword) {
    InvoiceSource source(defaultConnectionString());
    try {
        source.openConnection();
        ADD_FAILURE() << "connected to a data source named qd";
    } catch (const Error& e) {
        EXPECT_FALSE(e.message().isEmpty());
        // The message must not carry the password token; e.what() is streamed so that a failing
        // check shows the full text.
        EXPECT_FALSE(e.message().contains(QStringLiteral("KWOP58"))) << e.what();
    }
    EXPECT_EQ(source.ADOConnection2.engine(), Connection::Engine::Oracle);
    EXPECT_FALSE(source.ADOConnection2.connected());
}

// Messages the code composes itself are compared word for word. Messages that come from a driver
// or from SQLite are only checked for being a non-empty failure.
TEST(Connection, UnknownProvidersAndMissingFilesAreReported) {
    EXPECT_EQ(openError(QStringLiteral("Provider=Jet.4;Data Source=x")),
              "Provider cannot be found. It may not be properly installed");
    // A SQLite provider with no Data Source fails with this fixed text before any file is touched.
    EXPECT_EQ(openError(QStringLiteral("Provider=SQLite")),
              "The connection string names no Data Source (the SQLite database file)");
    const std::string missing =
        openError(QStringLiteral("Provider=SQLite;Data Source=/nonexistent/x.sqlite"));
    EXPECT_NE(missing, "(connected)");
    EXPECT_FALSE(missing.empty());
    // Opening a missing SQLite path must fail rather than create the file.
    EXPECT_FALSE(std::filesystem::exists("/nonexistent/x.sqlite"));
    const std::string unknownDsn = openError(
        QStringLiteral("Provider=ODBC;Data Source=no_such_source;User ID=clerk;Password=Sekr3t"));
    EXPECT_NE(unknownDsn, "(connected)");
    EXPECT_FALSE(unknownDsn.empty());
    // The password follows other keys in the string. Whatever the driver manager reports for an
    // unknown DSN, none of it may show the password.
    EXPECT_EQ(unknownDsn.find("Sekr3t"), std::string::npos) << unknownDsn;
}

// A failed open is not treated as final: runInvoiceQuery opens the connection itself when it is
// not open, so a file that appears later is reached by the same source.
TEST(Connection, AFailedStartIsRetriedByTheNextQuery) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "invoice-late.sqlite").string();
    // Removes any file left by an earlier run, so the first open really finds nothing at this
    // path.
    std::filesystem::remove(path);
    InvoiceSource source(QStringLiteral("Provider=SQLite;Data Source=") +
                         QString::fromStdString(path));
    EXPECT_THROW(source.openConnection(), Error);
    EXPECT_FALSE(std::filesystem::exists(path));  // read-only: nothing was created
    {
        // The fixture builds a one-line invoice in its own file, and the copy places it at the
        // path the source already holds. The inner block ends the fixture's lifetime once the copy
        // is made.
        FixtureDb maker(Engine::SQLite, invoiceSql({{"A", "X", "1", "2"}}));
        std::filesystem::copy_file(maker.path(), path);
    }
    // There is no openConnection call before this: the query must connect on its own. The fixture
    // line's quantity is 2, so UOM_QTY reads back as 2.0.
    source.runInvoiceQuery(QStringLiteral("6070054"));
    EXPECT_TRUE(source.ADOConnection2.connected());
    EXPECT_EQ(source.ADOQuery2.fieldByName(QStringLiteral("UOM_QTY")).asFloat(), 2.0);
    std::filesystem::remove(path);
}

// Runs the invoice query for several numbers and walks each result to its end, so every per-line
// look-up is sent; the file's SHA-256 must be the same afterwards.
TEST(Connection, ASqliteFileIsNeverChanged) {
    FixtureDb db(Engine::SQLite, invoiceSql({{"A", "X", "1", "2"}, {"A", "X", "1", "3"}}));
    const QByteArray before = fileHash(db.path());
    {
        InvoiceSource source(db.connectionString());
        source.openConnection();
        // "O'1" puts a quote inside the number, and the empty number matches no line. None of the
        // four may throw, whether it returns rows or none.
        for (const char* number : {"6070054", "1234567", "O'1", ""}) {
            source.runInvoiceQuery(QLatin1String(number));
            // Each step makes a line current, and that sends the line's look-ups, so every
            // statement the source can send reaches the file.
            while (!source.ADOQuery2.eof()) {
                source.ADOQuery2.next();
            }
        }
    }
    // The second hash is taken after the source is destroyed, so closing the connection is covered
    // as well.
    EXPECT_EQ(fileHash(db.path()), before);
}

TEST(Connection, AnOdbcDriverThatEchoesItsConnectionStringLosesThePasswordTokenOnly) {
    // The test driver fails every connect with "[Echo][Driver]Cannot connect with <the string
    // it was handed>: no such server", as some vendors' drivers do. unixODBC finds its data
    // source "echo" in an odbc.ini of the test's own.
    const QString driver = QStringLiteral(INVOICE_ECHO_ODBC_DRIVER);
    // The ini name carries the process id, so concurrent runs of the test binary do not share one
    // file.
    const std::string ini = (std::filesystem::temp_directory_path() /
                             ("invoice-echo-" + std::to_string(getpid()) + ".ini"))
                                .string();
    {
        QFile file(QString::fromStdString(ini));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Writes a single data-source section named echo that points at the test driver.
        file.write("[echo]\nDriver = " + driver.toUtf8() + "\n");
    }
    // Puts ODBCINI back to its earlier value when the test leaves its scope, including through a
    // later failed ASSERT.
    struct IniBack {
        QByteArray before = qgetenv("ODBCINI");
        ~IniBack() { qputenv("ODBCINI", before); }
    } iniBack;
    // From here on, unixODBC reads the test's own ini.
    qputenv("ODBCINI", QByteArray::fromStdString(ini));
    // Each case pairs a connection string with the exact ODBC string the echoed message must show.
    // Data Source becomes DSN, User ID becomes UID, and the password is dropped. Passwords such as
    // "e" and "server" also occur in the message's fixed words, and the expected text keeps those
    // words whole. The quoted 'p;w}d' holds a separator and a brace. The Extended Properties cases
    // pass a raw ODBC string whose own PWD key must also be dropped.
    const struct {
        QString connection;
        QString handed;  // what the message shows of the string the driver was handed
    } cases[] = {
        {QStringLiteral("Provider=ODBC;Data Source=echo;User ID=clerk;Password=e"),
         QStringLiteral("DSN=echo;UID=clerk")},
        {QStringLiteral("Provider=ODBC;Data Source=echo;User ID=clerk;Password=server"),
         QStringLiteral("DSN=echo;UID=clerk")},
        {QStringLiteral("Provider=ODBC;Data Source=echo;User ID=clerk;Password='p;w}d'"),
         QStringLiteral("DSN=echo;UID=clerk")},
        {QStringLiteral("Provider=MSDAORA.1;Password=KWOP58;User ID=vkm;Data Source=echo"),
         QStringLiteral("DSN=echo;UID=vkm")},
        {QStringLiteral("Provider=ODBC;Extended Properties='Driver={%1};Server=db.example';"
                        "User ID=clerk;Password=e")
             .arg(driver),
         QStringLiteral("Driver={%1};Server=db.example;UID=clerk").arg(driver)},
        // A password of the ODBC connection string itself, no Password key.
        {QStringLiteral("Provider=ODBC;Extended Properties='Driver={%1};UID=clerk;PWD=e;"
                        "Server=db.example'")
             .arg(driver),
         QStringLiteral("Driver={%1};UID=clerk;Server=db.example").arg(driver)},
    };
    // The whole message is compared, so removing the password must not alter "Cannot connect with"
    // or "no such server".
    for (const auto& c : cases) {
        EXPECT_EQ(openError(c.connection), "[Echo][Driver]Cannot connect with " +
                                               c.handed.toStdString() + ": no such server")
            << c.connection.toStdString();
    }
    // Deletes the ini file; iniBack's destructor restores ODBCINI after this.
    std::filesystem::remove(ini);
}

// Fixture for the tests that need the test PostgreSQL server. Each test is skipped, with the
// reason, when that engine is not available.
class PostgresConnection : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!testing_support::engineAvailable(Engine::PostgreSQL, why)) {
            GTEST_SKIP() << why;
        }
    }
    static QString readerString(const QString& port, const QString& password) {
        return QStringLiteral(
                   "Provider=PostgreSQL;Data Source=127.0.0.1:%1;Initial "
                   "Catalog=%2;User ID=%3;Password=%4")
            .arg(port, QString::fromStdString(env("INVOICE_PG_DATABASE")),
                 QString::fromStdString(env("INVOICE_PG_READER_USER")), password);
    }
};

TEST_F(PostgresConnection, AWrongPasswordOrPortIsReportedWithoutThePassword) {
    // The secret holds the key separator, to check that neither the whole password nor the part
    // before the semicolon reaches a message.
    const QString secret = QStringLiteral("Sekr3t;x");
    const std::string wrongPassword =
        openError(readerString(QString::fromStdString(env("INVOICE_PG_PORT")), "'" + secret + "'"));
    EXPECT_NE(wrongPassword, "(connected)");
    EXPECT_EQ(wrongPassword.find("Sekr3t"), std::string::npos) << wrongPassword;
    // Port 1 makes the connection itself fail, which is a different failure path. Here the secret
    // is passed unquoted with its semicolon bare, and "Sekr3t" must still not show.
    const std::string wrongPort = openError(readerString(QStringLiteral("1"), secret));
    EXPECT_NE(wrongPort, "(connected)");
    EXPECT_EQ(wrongPort.find("Sekr3t"), std::string::npos) << wrongPort;
}

// Reaches the same server through a DSN named in the environment, using the reader's credentials.
// The demo invoice must have more than ten lines.
TEST_F(PostgresConnection, TheDemoDatabaseIsReachedThroughAnOdbcDataSourceName) {
    InvoiceSource source(QStringLiteral("Provider=ODBC;Data Source=%1;User ID=%2;Password=%3")
                             .arg(QString::fromStdString(env("INVOICE_ODBC_DSN")),
                                  QString::fromStdString(env("INVOICE_PG_READER_USER")),
                                  QString::fromStdString(env("INVOICE_PG_READER_PASSWORD"))));
    source.openConnection();
    source.runInvoiceQuery(QStringLiteral("6070054"));
    EXPECT_GT(source.ADOQuery2.recordCount(), 10);
}

// The server is stopped before the first open, so both the explicit open and the query must throw
// Error. After the start, the same source must succeed without being rebuilt, so no failed state
// may stick.
TEST_F(PostgresConnection, AServerDownAtStartIsReachedOnceItIsBack) {
    const QString connection =
        readerString(QString::fromStdString(env("INVOICE_PG_PORT")),
                     QString::fromStdString(env("INVOICE_PG_READER_PASSWORD")));
    // ASSERT stops the test if the server cannot be stopped, because the checks that follow would
    // then mean nothing.
    ASSERT_EQ(pgCtl("stop"), 0);
    InvoiceSource source(connection);
    EXPECT_THROW(source.openConnection(), Error);
    EXPECT_THROW(source.runInvoiceQuery(QStringLiteral("6070054")), Error);
    ASSERT_EQ(pgCtl("start"), 0);
    source.runInvoiceQuery(QStringLiteral("6070054"));
    EXPECT_GT(source.ADOQuery2.recordCount(), 10);
}

// No openConnection call is made: the first query opens the connection. After the restart the old
// session is gone, yet the same number must give the same line count and a live connection.
TEST_F(PostgresConnection, ADroppedConnectionIsOpenedAgain) {
    InvoiceSource source(readerString(QString::fromStdString(env("INVOICE_PG_PORT")),
                                      QString::fromStdString(env("INVOICE_PG_READER_PASSWORD"))));
    source.runInvoiceQuery(QStringLiteral("6070054"));
    const int lines = source.ADOQuery2.recordCount();
    // A restart between two Print commands drops the connection; the next Print reconnects.
    ASSERT_EQ(pgCtl("restart"), 0);
    source.runInvoiceQuery(QStringLiteral("6070054"));
    EXPECT_EQ(source.ADOQuery2.recordCount(), lines);
    EXPECT_TRUE(source.ADOConnection2.connected());
}

// Stops the server at a chosen statement during one print. The print must end with Error and leave
// the connection reported as closed. After a start, the next print on the same source must work
// and send exactly one invoice query plus three look-ups per line.
TEST_F(PostgresConnection, AServerStoppedInTheMiddleOfAPrintEndsItAndTheNextOneWorks) {
    // Statement 1 is the invoice line query, so stopping at 2 hits the first line's first look-up,
    // and stopping at 3 hits its second look-up.
    const struct {
        int statement;  // the statement about to be sent when the server stops
        const char* when;
    } stops[] = {
        {2, "between the invoice line query and the look-ups"},
        {3, "between the first line's look-ups"},
        {20, "during a later line's look-ups"},
    };
    testing_support::PgServerBack serverBack;
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.when);
        InvoiceSource source(
            readerString(QString::fromStdString(env("INVOICE_PG_PORT")),
                         QString::fromStdString(env("INVOICE_PG_READER_PASSWORD"))));
        int statements = 0;
        // The observer counts each statement before it is sent. On the chosen count it stops the
        // server, so that statement goes to a stopped server.
        source.ADOConnection2.setStatementObserver([&](const QString&) {
            if (++statements == stop.statement) {
                ASSERT_EQ(pgCtl("stop"), 0);
            }
        });
        // The look-ups of a line run as the line becomes current, as the consolidation walks.
        const auto print = [&] {
            source.runInvoiceQuery(QStringLiteral("6070054"));
            while (!source.ADOQuery2.eof()) {
                source.ADOQuery2.next();
            }
        };
        EXPECT_THROW(print(), Error);
        // The stop must have happened: at least the chosen number of statements was reached before
        // the print failed.
        EXPECT_GE(statements, stop.statement);
        EXPECT_FALSE(source.ADOConnection2.connected());  // not left looking open
        ASSERT_EQ(pgCtl("start"), 0);
        // Resets the counter so that the next count covers the retried print only.
        statements = 0;
        source.ADOConnection2.setStatementObserver([&](const QString&) { ++statements; });
        print();
        EXPECT_GT(source.ADOQuery2.recordCount(), 10);
        // With n lines, 1 + 3n statements are expected; 12 lines, for example, give 37. The
        // reconnect may not repeat or add any statement.
        EXPECT_EQ(statements, 1 + 3 * source.ADOQuery2.recordCount());
    }
}

// The same password checks run on each engine in turn, and a test is skipped when its engine is
// not available.
class Passwords : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        std::string why;
        if (!testing_support::engineAvailable(GetParam(), why)) {
            GTEST_SKIP() << why;
        }
    }
};

// Short or common-word passwords would destroy message text if every match were cut out of it.
// Both messages, the failed open and the failed statement, must equal those produced with a
// password that occurs in no message.
TEST_P(Passwords, OneLetterAndCommonWordPasswordsLeaveTheMessagesWhole) {
    // No invoice tables: the invoice line query fails with the database's message.
    FixtureDb db(GetParam(), "CREATE TABLE OTHER (X NUMERIC(4));");
    // The message of a connection that cannot be opened (for PostgreSQL a wrong password, for
    // SQLite a file that is not there) and that of a failed statement, given this password.
    const auto messages = [&](const std::string& password) {
        // Wraps the password in double quotes to form the connection-string value.
        const QString quoted = u'"' + QString::fromStdString(password) + u'"';
        // For SQLite, a missing file makes the open fail. For the other engines, the fixture's
        // string with this password appended makes it fail.
        const QString unopened =
            GetParam() == Engine::SQLite
                ? QStringLiteral("Provider=SQLite;Data Source=/nonexistent/x.sqlite;Password=") +
                      quoted
                : db.connectionString() + QStringLiteral(";Password=") + quoted;
        // A source built with this password. runInvoiceQuery fails on the absent invoice tables,
        // and its message is kept.
        InvoiceSource source(db.connectionStringWithPassword(password));
        std::string statement = "(no error)";
        try {
            source.runInvoiceQuery(QStringLiteral("6070054"));
        } catch (const Error& e) {
            statement = e.message().toStdString();
        }
        return std::make_pair(openError(unopened), statement);
    };
    const auto reference = messages("Q7#zx");  // a password found in no message
    EXPECT_NE(reference.first, "(connected)");
    // The reference statement message must name the table: lower-case on the server engines, as
    // written on SQLite.
    EXPECT_NE(reference.second.find(GetParam() == Engine::SQLite ? "SP_MAS_ITEM" : "sp_mas_item"),
              std::string::npos)
        << reference.second;
    // Each of these passwords, the table name among them, must give exactly the reference pair, so
    // no part of either message is cut.
    for (const char* password :
         {"e", "a", "o", ".", "password", "server", "database", "failed", "sp_mas_item"}) {
        EXPECT_EQ(messages(password), reference) << "password " << password;
    }
}

// Instantiates the suite for SQLite, PostgreSQL and ODBC, and names each instance after its
// engine.
INSTANTIATE_TEST_SUITE_P(Engines, Passwords,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL, Engine::ODBC),
                         [](const auto& info) { return testing_support::engineName(info.param); });

}  // namespace
