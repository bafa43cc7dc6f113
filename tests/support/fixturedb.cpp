/*
 * Makes a throwaway database for one test and removes it again. For SQLite it is a file in the
 * temp folder; for PostgreSQL and ODBC it is a database on the test server, reached as the admin
 * from the INVOICE_PG_* variables. The setup script runs as that owner, and read rights then go to
 * the reader role. Each step opens its own connection through pgExec or sqliteExec, so no
 * connection outlives a call. invoiceSql and schemaSql build the scripts that tests hand to the
 * constructor.
 */
#include "fixturedb.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testing_support {
namespace {

// Shared by every FixtureDb in the process and joined with the pid to make names unique. For
// example, the second fixture of pid 4242 is fx_4242_2 or invoice-fixture-4242-2.sqlite. It is
// atomic so fixtures made on two threads never draw the same number.
std::atomic<int> counter{0};

std::string pgConnInfo(const std::string& database) {
    // A libpq keyword=value string. client_min_messages=warning keeps the notices of statements
    // such as DROP DATABASE IF EXISTS off the test output.
    return "host=" + env("INVOICE_PG_HOST") + " port=" + env("INVOICE_PG_PORT") +
           " dbname=" + database + " user=" + env("INVOICE_PG_ADMIN_USER") +
           " password=" + env("INVOICE_PG_ADMIN_PASSWORD") +
           " connect_timeout=10 options='-c client_min_messages=warning'";
}

void pgExec(const std::string& database, const std::string& sql) {
    // PQconnectdb hands back a connection object even when it fails, so the message is copied
    // before PQfinish frees it.
    PGconn* conn = PQconnectdb(pgConnInfo(database).c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        const std::string message = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("cannot reach the test PostgreSQL: " + message);
    }
    // PQexec runs a whole script of semicolon-separated statements and reports on the last one, or
    // on the first that fails. The constructor depends on this to send fixture SQL and grants in
    // one call.
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    // Copied into a std::string because PQclear frees the text it points into.
    std::string message = PQresultErrorMessage(result);
    PQclear(result);
    PQfinish(conn);
    // TUPLES_OK is accepted too, so a script ending in a SELECT counts as success.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        throw std::runtime_error("fixture SQL failed: " + message);
    }
}

void sqliteExec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // sqlite3_open creates the file when it is missing. A null db means the handle itself could
    // not be allocated.
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("cannot make the SQLite fixture: " + message);
    }
    char* error = nullptr;
    // sqlite3_exec runs every statement in turn and stops at the first error. The error text
    // belongs to SQLite and is released with sqlite3_free.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        sqlite3_close(db);
        throw std::runtime_error("fixture SQL failed: " + message);
    }
    sqlite3_close(db);
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A value for a connection string, in double quotes.
QString adoQuoted(const std::string& s) {
    // Embedded quotes are doubled, so a"b becomes "a""b".
    return u'"' + q(s).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// A text as a SQL literal.
std::string sqlQuoted(const std::string& s) {
    // Quotes are doubled, so O'Neil becomes 'O''Neil'.
    std::string quoted = "'";
    for (const char c : s) {
        quoted += c;
        if (c == '\'') {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace

std::string env(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one look the same to callers.
    return value ? value : "";
}

std::string sourceDir() {
    return INVOICE_SOURCE_DIR;
}

int pgCtl(const char* action) {
    // Both paths sit in single quotes so spaces survive the shell. The script's output is thrown
    // away, and the value returned is whatever std::system gives back.
    const std::string command = "'" + sourceDir() + "/scripts/pg-ctl.sh' '" +
                                env("INVOICE_PG_DIR") + "' " + action + " >/dev/null";
    return std::system(command.c_str());
}

const char* engineName(Engine engine) {
    switch (engine) {
        case Engine::SQLite:
            return "SQLite";
        case Engine::PostgreSQL:
            return "PostgreSQL";
        case Engine::ODBC:
            return "ODBC";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

bool engineAvailable(Engine engine, std::string& why) {
    if (engine == Engine::SQLite) {
        return true;
    }
    // PostgreSQL and ODBC both use the same server, so this one variable decides both.
    if (env("INVOICE_PG_PORT").empty()) {
        why = "no test PostgreSQL server (run the tests through scripts/with-pg.sh)";
        return false;
    }
    return true;
}

FixtureDb::FixtureDb(Engine engine, const std::string& sql) : engine_(engine) {
    const int n = ++counter;
    if (engine == Engine::SQLite) {
        path_ =
            (std::filesystem::temp_directory_path() /
             ("invoice-fixture-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".sqlite"))
                .string();
        // Clears a file left by an earlier process with the same pid, so the script starts on an
        // empty database.
        std::filesystem::remove(path_);
        sqliteExec(path_, sql);
        connectionString_ = QStringLiteral("Provider=SQLite;Data Source=") + q(path_);
        return;
    }
    database_ = "fx_" + std::to_string(getpid()) + "_" + std::to_string(n);
    // Run from the database named in INVOICE_PG_DATABASE, because the fixture database does not
    // exist yet.
    pgExec(env("INVOICE_PG_DATABASE"), "DROP DATABASE IF EXISTS " + database_);
    pgExec(env("INVOICE_PG_DATABASE"), "CREATE DATABASE " + database_);
    // Creation rights are revoked before the script runs. GRANT SELECT ON ALL TABLES covers only
    // tables that exist at this moment, so tables added later through exec() are not readable by
    // the reader.
    pgExec(database_, "REVOKE CREATE ON SCHEMA public FROM PUBLIC;\n" + sql +
                          "\nGRANT CONNECT ON DATABASE " + database_ + " TO " +
                          env("INVOICE_PG_READER_USER") +
                          ";\nGRANT SELECT ON ALL TABLES IN SCHEMA "
                          "public TO " +
                          env("INVOICE_PG_READER_USER") + ";");
    const QString user = q(env("INVOICE_PG_READER_USER"));
    const QString password = q(env("INVOICE_PG_READER_PASSWORD"));
    if (engine == Engine::PostgreSQL) {
        connectionString_ = QStringLiteral(
                                "Provider=PostgreSQL;Data Source=%1:%2;Initial "
                                "Catalog=%3;User ID=%4;Password=%5")
                                .arg(q(env("INVOICE_PG_HOST")), q(env("INVOICE_PG_PORT")),
                                     q(database_), user, password);
    } else {
        // Driver, Server, Port and Database sit inside single-quoted Extended Properties. The
        // credentials follow outside them, just as they do in the PostgreSQL form.
        connectionString_ = QStringLiteral(
                                "Provider=ODBC;Extended Properties='Driver={%1};Server=%2;Port=%3;"
                                "Database=%4';User ID=%5;Password=%6")
                                .arg(q(env("INVOICE_ODBC_DRIVER")), q(env("INVOICE_PG_HOST")),
                                     q(env("INVOICE_PG_PORT")), q(database_), user, password);
    }
}

FixtureDb::~FixtureDb() {
    // A destructor must not throw, so failures become a warning on stderr.
    try {
        if (engine_ == Engine::SQLite) {
            std::filesystem::remove(path_);
        } else {
            // WITH (FORCE) ends sessions that are still connected. The database goes before the
            // roles, because a role that still holds CONNECT on it cannot be dropped.
            pgExec(env("INVOICE_PG_DATABASE"),
                   "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
            for (const std::string& role : roles_) {
                pgExec(env("INVOICE_PG_DATABASE"), "DROP ROLE IF EXISTS " + role);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "warning: fixture not removed: %s\n", e.what());
    }
}

QString FixtureDb::connectionStringWithPassword(const std::string& password) {
    if (engine_ == Engine::SQLite) {
        return connectionString_ + QStringLiteral(";Password=") + adoQuoted(password);
    }
    // Numbered per fixture, for example fx_4242_2_r0 and then fx_4242_2_r1.
    const std::string role = database_ + "_r" + std::to_string(roles_.size());
    pgExec(database_, "CREATE ROLE " + role + " LOGIN PASSWORD " + sqlQuoted(password) + ";\n");
    // The role is recorded right after it is created, so the destructor drops it even if the GRANT
    // below fails.
    roles_.push_back(role);
    pgExec(database_, "GRANT CONNECT ON DATABASE " + database_ + " TO " + role +
                          ";\nGRANT SELECT ON ALL TABLES IN SCHEMA public TO " + role + ";");
    QString text = connectionString_;
    const QString reader = QStringLiteral("User ID=") + q(env("INVOICE_PG_READER_USER"));
    // Both server forms end in "User ID=<reader>;Password=<password>", so cutting at the last
    // "User ID=" drops both fields. For example, "...Catalog=fx_1_2;User ID=r;Password=p" becomes
    // "...Catalog=fx_1_2;".
    text.truncate(text.lastIndexOf(reader));
    return text + QStringLiteral("User ID=") + q(role) + QStringLiteral(";Password=") +
           adoQuoted(password);
}

void FixtureDb::exec(const std::string& sql) {
    if (engine_ == Engine::SQLite) {
        sqliteExec(path_, sql);
    } else {
        pgExec(database_, sql);
    }
}

std::string schemaSql(const std::string& priceType) {
    // The price column's type is spliced in unchanged, so a caller can try NUMERIC, REAL, text and
    // so on.
    return "CREATE TABLE SP_MAS_ITEM (MAS_CODE VARCHAR(8), LOC_NO NUMERIC(4), MAS_NO NUMERIC(20), "
           "MAS_DATE TIMESTAMP, DADDR_NAME VARCHAR(128), DADDRESS1 VARCHAR(64), DADDRESS2 "
           "VARCHAR(64), DADDRESS3 VARCHAR(64), STK_C VARCHAR(32), SP_STK_C VARCHAR(32), UOM_QTY "
           "NUMERIC(20,6), TRADE VARCHAR(16), ORI_SRC_PK_NO NUMERIC(20));\n"
           "CREATE TABLE SP_MAS (PK_NO NUMERIC(20), MAS_CODE VARCHAR(8), LOC_NO NUMERIC(4), MAS_NO "
           "NUMERIC(20), REMARK VARCHAR(400), CS_REF VARCHAR(40), OUR_REF VARCHAR(20));\n"
           "CREATE TABLE QD_SO_PRICE (MAS_NO VARCHAR(20), SALES_PRICE " +
           priceType +
           ", ADDRESS1 VARCHAR(80), ADDRESS2 VARCHAR(80), ADDRESS3 VARCHAR(80), CURR_CODE "
           "VARCHAR(8));\n";
}

std::string invoiceSql(const std::vector<SourceLine>& lines, const std::string& invoice,
                       const std::string& priceType) {
    std::string sql = schemaSql(priceType);
    // The invoice header row has PK_NO 1, MAS_CODE CINV and LOC_NO 8. The invoice number goes in
    // as a raw SQL literal.
    sql += "INSERT INTO SP_MAS VALUES (1, 'CINV', 8, " + invoice + ", 'Remark', NULL, NULL);\n";
    for (size_t i = 0; i < lines.size(); ++i) {
        const SourceLine& l = lines[i];
        // Line i gets PK 1000+i and STK_C S followed by four digits. For example, the third line
        // gets 1002, S0002 and order reference O1002.
        const std::string pk = std::to_string(1000 + i);
        char stk[32];
        std::snprintf(stk, sizeof stk, "S%04zu", i);
        // spStkC, qty and price are pasted in as given: the caller supplies valid SQL literals.
        sql += "INSERT INTO SP_MAS_ITEM VALUES ('CINV', 8, " + invoice +
               ", '2006-07-05 00:00:00', 'Name', 'D1', 'D2', 'D3', '" + stk + "', '" + l.spStkC +
               "', " + l.qty + ", 'T', " + pk + ");\n";
        // A "-" line writes no order and no price row, so its ORI_SRC_PK_NO points at nothing.
        if (l.csRef != "-") {
            sql += "INSERT INTO SP_MAS VALUES (" + pk + ", 'CORD', 8, " + pk + ", NULL, '" +
                   l.csRef + "', 'O" + pk + "');\n";
            sql += "INSERT INTO QD_SO_PRICE VALUES ('O" + pk + "', " + l.price +
                   ", 'A1', 'A2', 'A3', 'USD');\n";
        }
    }
    return sql;
}

}  // namespace testing_support
