#pragma once

// What the three backends share, and how the connection makes them. Only data/ includes this.

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "backend.h"
#include "connection.h"
#include "error.h"

namespace invoice {

class ConnectionString;

// Each sets up the Qt connection named `name` for its driver from the connection string (the
// driver, its options and the log-in), puts it into db and returns the backend that runs
// statements on it. Throws Error, before anything is registered with Qt, when the driver is
// not installed or the string lacks what it needs.
//   SQLite      QSQLITE, the Data Source file opened read-only; statements through sqlite3
//   PostgreSQL  QPSQL, Data Source host[:port], Initial Catalog the database, a read-only
//               session with standard-conforming strings; statements through libpq
//   ODBC        QODBC in read-only access mode, the Data Source as data source name or a whole
//               ODBC connection string in Extended Properties; statements through Qt SQL
//   Oracle      QOCI when installed, otherwise QODBC with the Data Source as the ODBC data
//               source name; statements through Qt SQL
using MakeBackend = std::unique_ptr<Backend> (*)(Connection& connection, const ConnectionString& cs,
                                                 const QString& name, QSqlDatabase& db);
std::unique_ptr<Backend> makeSqliteBackend(Connection& connection, const ConnectionString& cs,
                                           const QString& name, QSqlDatabase& db);
// PostgreSQL's is in the module postgresql.so with libpq (backend_postgres.cpp): its entry
// kPostgresEntry returns makePostgresBackend. Throws Error when the module cannot be loaded.
inline constexpr const char* kPostgresModule = "postgresql.so";
inline constexpr const char* kPostgresEntry = "invoice_postgres_backend";
MakeBackend postgresBackendMaker();
std::unique_ptr<Backend> makeOdbcBackend(Connection& connection, const ConnectionString& cs,
                                         const QString& name, QSqlDatabase& db);
std::unique_ptr<Backend> makeOracleBackend(Connection& connection, const ConnectionString& cs,
                                           const QString& name, QSqlDatabase& db);

// How the Qt SQL backend tells the kind of a result column: by the driver's type number
// (byTypeId, nothing where it has no kind for it), then, where allowed, by the type of value
// the driver gives the column. Without either, the column's values tell.
struct QtSqlColumnTypes {
    std::optional<ColumnKind> (*byTypeId)(int typeId) = nullptr;
    bool byValueType = true;
};

// The Qt SQL backend on the connection as it is set up. The SQLite and PostgreSQL backends run
// their statements through it when the driver gives no handle of its client library.
std::unique_ptr<Backend> makeQtSqlBackend(Connection& connection, QtSqlColumnTypes types);

// The kind of a column of the PostgreSQL type with this OID.
std::optional<ColumnKind> postgresKind(int oid);

// The kind of a value of this type as a Qt driver gives it.
std::optional<ColumnKind> kindOfValue(const QVariant& value);

// Throws Error naming the Debian package when the Qt driver is not installed.
void requireDriver(const QString& driver, const char* package);

// The message of a failed statement: the database's text, else the driver's, else a general one.
QString statementError(const QSqlError& error);

// Sends a statement by send(), which gives the error of a failed send. A connection the server
// dropped (a restart, a network break) is opened again and the statement, which only reads, is
// sent once more; any other failure is the statement's error (Connection::driverMessage).
template <typename Send>
void sendOnceMore(Connection& connection, Send send) {
    const bool inSnapshot = connection.inSnapshot();
    const std::optional<QSqlError> error = send();
    if (!error) {
        return;
    }
    if (!connection.lostBy(*error)) {
        throw Error(connection.driverMessage(statementError(*error)));
    }
    if (inSnapshot) {  // the transaction went with the connection
        throw ConnectionLost(connection.driverMessage(statementError(*error)));
    }
    connection.open();
    if (const std::optional<QSqlError> again = send()) {
        if (connection.lostBy(*again)) {
            throw ConnectionLost(connection.driverMessage(statementError(*again)));
        }
        throw Error(connection.driverMessage(statementError(*again)));
    }
}

// Texts a statement's columns keep coming back with: the same few column names and declared
// types with every look-up. Each is converted once and then found by the library's own
// characters, without a copy. A backend keeps its own.
template <typename Value>
class TextMemo {
  public:
    template <typename Make>
    Value& get(std::string_view key, Make make) {
        auto it = known_.find(key);
        if (it == known_.end()) {
            it = known_.emplace(std::string(key), make()).first;
        }
        return it->second;
    }

  private:
    struct Hash {  // FNV-1a: the keys are short names
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            size_t h = 14695981039346656037ULL;
            for (const char c : text) {
                h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
            }
            return h;
        }
    };
    std::unordered_map<std::string, Value, Hash, std::equal_to<>> known_;
};

}  // namespace invoice
