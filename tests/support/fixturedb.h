#pragma once

#include <QString>
#include <string>
#include <vector>

namespace testing_support {

enum class Engine { SQLite, PostgreSQL, ODBC };

const char* engineName(Engine engine);

// True when the engine can be used here; otherwise why not (the test then skips). The
// PostgreSQL engines need the throwaway server that scripts/with-pg.sh starts.
bool engineAvailable(Engine engine, std::string& why);

// A fresh database of one engine, made by running a SQL script as its owner; the program reaches
// it through connectionString() with read-only rights. Removed again when the object goes.
class FixtureDb {
  public:
    FixtureDb(Engine engine, const std::string& sql);
    ~FixtureDb();
    FixtureDb(const FixtureDb&) = delete;
    FixtureDb& operator=(const FixtureDb&) = delete;

    Engine engine() const { return engine_; }
    QString connectionString() const { return connectionString_; }
    // The connection string of a reader of its own whose password is this one, a login role
    // that goes with the fixture. SQLite has no log-in: the same file, with the password in
    // the string all the same.
    QString connectionStringWithPassword(const std::string& password);
    // Runs more SQL as the owner.
    void exec(const std::string& sql);
    // SQLite only: the database file.
    const std::string& path() const { return path_; }

  private:
    Engine engine_;
    std::string path_;                // SQLite file
    std::string database_;            // PostgreSQL database name
    std::vector<std::string> roles_;  // readers of its own
    QString connectionString_;
};

// One source line of a generated invoice. Every line gets its own sales order, so its own
// reference and price row; csRef "-" gives a line whose reference is not found.
struct SourceLine {
    std::string csRef = "A";
    std::string spStkC = "X";
    std::string price = "1";  // SQL literal
    std::string qty = "1";    // SQL literal
};

// SQL for the three tables (the price column of the given type) holding one invoice of the
// given lines, STK_C in line order.
std::string invoiceSql(const std::vector<SourceLine>& lines, const std::string& invoice = "6070054",
                       const std::string& priceType = "NUMERIC(20,4)");

// The three tables, empty (same columns as the demo database).
std::string schemaSql(const std::string& priceType = "NUMERIC(20,4)");

// An environment variable, or the empty text.
std::string env(const char* name);

// The repository's top folder.
std::string sourceDir();

// Stops, starts or restarts the test PostgreSQL server ("stop", "start", "restart"); the exit
// status of scripts/pg-ctl.sh.
int pgCtl(const char* action);

// Starts the test server again when it goes out of scope, whatever the test did to it.
struct PgServerBack {
    PgServerBack() = default;
    PgServerBack(const PgServerBack&) = delete;
    PgServerBack& operator=(const PgServerBack&) = delete;
    ~PgServerBack() { pgCtl("start"); }
};

}  // namespace testing_support
