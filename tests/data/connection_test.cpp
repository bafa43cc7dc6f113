// Opening the connection: providers, failures, reconnecting, and no password in any message.
#include <gtest/gtest.h>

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

std::string openError(const QString& connectionString) {
    InvoiceSource source(connectionString);
    try {
        source.openConnection();
    } catch (const Error& e) {
        return e.message().toStdString();
    }
    return "(connected)";
}

QByteArray fileHash(const std::string& path) {
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

TEST(Connection, TheDefaultStringGoesToOracleThroughOdbcAndHidesItsPassword) {
    InvoiceSource source(defaultConnectionString());
    try {
        source.openConnection();
        ADD_FAILURE() << "connected to a data source named qd";
    } catch (const Error& e) {
        EXPECT_FALSE(e.message().isEmpty());
        EXPECT_FALSE(e.message().contains(QStringLiteral("KWOP58"))) << e.what();
    }
    EXPECT_EQ(source.ADOConnection2.engine(), Connection::Engine::Oracle);
    EXPECT_FALSE(source.ADOConnection2.connected());
}

TEST(Connection, UnknownProvidersAndMissingFilesAreReported) {
    EXPECT_EQ(openError(QStringLiteral("Provider=Jet.4;Data Source=x")),
              "Provider cannot be found. It may not be properly installed");
    EXPECT_EQ(openError(QStringLiteral("Provider=SQLite")),
              "The connection string names no Data Source (the SQLite database file)");
    const std::string missing =
        openError(QStringLiteral("Provider=SQLite;Data Source=/nonexistent/x.sqlite"));
    EXPECT_NE(missing, "(connected)");
    EXPECT_FALSE(missing.empty());
    EXPECT_FALSE(std::filesystem::exists("/nonexistent/x.sqlite"));
    const std::string unknownDsn = openError(
        QStringLiteral("Provider=ODBC;Data Source=no_such_source;User ID=clerk;Password=Sekr3t"));
    EXPECT_NE(unknownDsn, "(connected)");
    EXPECT_FALSE(unknownDsn.empty());
    EXPECT_EQ(unknownDsn.find("Sekr3t"), std::string::npos) << unknownDsn;
}

TEST(Connection, AFailedStartIsRetriedByTheNextQuery) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "invoice-late.sqlite").string();
    std::filesystem::remove(path);
    InvoiceSource source(QStringLiteral("Provider=SQLite;Data Source=") +
                         QString::fromStdString(path));
    EXPECT_THROW(source.openConnection(), Error);
    EXPECT_FALSE(std::filesystem::exists(path));  // read-only: nothing was created
    {
        FixtureDb maker(Engine::SQLite, invoiceSql({{"A", "X", "1", "2"}}));
        std::filesystem::copy_file(maker.path(), path);
    }
    source.runInvoiceQuery(QStringLiteral("6070054"));
    EXPECT_TRUE(source.ADOConnection2.connected());
    EXPECT_EQ(source.ADOQuery2.fieldByName(QStringLiteral("UOM_QTY")).asFloat(), 2.0);
    std::filesystem::remove(path);
}

TEST(Connection, ASqliteFileIsNeverChanged) {
    FixtureDb db(Engine::SQLite, invoiceSql({{"A", "X", "1", "2"}, {"A", "X", "1", "3"}}));
    const QByteArray before = fileHash(db.path());
    {
        InvoiceSource source(db.connectionString());
        source.openConnection();
        for (const char* number : {"6070054", "1234567", "O'1", ""}) {
            source.runInvoiceQuery(QLatin1String(number));
            while (!source.ADOQuery2.eof()) {
                source.ADOQuery2.next();
            }
        }
    }
    EXPECT_EQ(fileHash(db.path()), before);
}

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
    const QString secret = QStringLiteral("Sekr3t;x");
    const std::string wrongPassword =
        openError(readerString(QString::fromStdString(env("INVOICE_PG_PORT")), "'" + secret + "'"));
    EXPECT_NE(wrongPassword, "(connected)");
    EXPECT_EQ(wrongPassword.find("Sekr3t"), std::string::npos) << wrongPassword;
    const std::string wrongPort = openError(readerString(QStringLiteral("1"), secret));
    EXPECT_NE(wrongPort, "(connected)");
    EXPECT_EQ(wrongPort.find("Sekr3t"), std::string::npos) << wrongPort;
}

TEST_F(PostgresConnection, TheDemoDatabaseIsReachedThroughAnOdbcDataSourceName) {
    InvoiceSource source(QStringLiteral("Provider=ODBC;Data Source=%1;User ID=%2;Password=%3")
                             .arg(QString::fromStdString(env("INVOICE_ODBC_DSN")),
                                  QString::fromStdString(env("INVOICE_PG_READER_USER")),
                                  QString::fromStdString(env("INVOICE_PG_READER_PASSWORD"))));
    source.openConnection();
    source.runInvoiceQuery(QStringLiteral("6070054"));
    EXPECT_GT(source.ADOQuery2.recordCount(), 10);
}

TEST_F(PostgresConnection, AServerDownAtStartIsReachedOnceItIsBack) {
    const QString connection =
        readerString(QString::fromStdString(env("INVOICE_PG_PORT")),
                     QString::fromStdString(env("INVOICE_PG_READER_PASSWORD")));
    ASSERT_EQ(pgCtl("stop"), 0);
    InvoiceSource source(connection);
    EXPECT_THROW(source.openConnection(), Error);
    EXPECT_THROW(source.runInvoiceQuery(QStringLiteral("6070054")), Error);
    ASSERT_EQ(pgCtl("start"), 0);
    source.runInvoiceQuery(QStringLiteral("6070054"));
    EXPECT_GT(source.ADOQuery2.recordCount(), 10);
}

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

TEST_F(PostgresConnection, AServerStoppedInTheMiddleOfAPrintEndsItAndTheNextOneWorks) {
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
        EXPECT_GE(statements, stop.statement);
        EXPECT_FALSE(source.ADOConnection2.connected());  // not left looking open
        ASSERT_EQ(pgCtl("start"), 0);
        statements = 0;
        source.ADOConnection2.setStatementObserver([&](const QString&) { ++statements; });
        print();
        EXPECT_GT(source.ADOQuery2.recordCount(), 10);
        EXPECT_EQ(statements, 1 + 3 * source.ADOQuery2.recordCount());
    }
}

}  // namespace
