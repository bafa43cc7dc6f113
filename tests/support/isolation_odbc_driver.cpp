// An ODBC driver for the tests that hands every call on to another driver, the one whose path
// is in INVOICE_TEST_ODBC_DRIVER_BEHIND (the PostgreSQL one), and changes one answer: of the
// isolation levels it offers only READ COMMITTED and SERIALIZABLE, as Oracle's driver does.
// unixODBC loads it by its path (Driver={/path/libisolation_odbc_driver.so}); a function that
// it does not pass on is one the driver manager counts as missing.
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace {

// Loads the driver behind once, on the first call of any exported function. The static local is
// initialised thread-safely, so two first calls at the same time still load it only once. On
// failure the process aborts instead of returning an ODBC error, so a test set up wrongly stops at
// its first ODBC call.
void* behind() {
    static void* const library = [] {
        const char* path = std::getenv("INVOICE_TEST_ODBC_DRIVER_BEHIND");
        // RTLD_NOW resolves every symbol at load, so a missing dependency shows up here rather
        // than on some later call. RTLD_LOCAL keeps the driver behind's SQL* symbols out of the
        // global namespace, where they would share names with this library's exports.
        void* handle = path != nullptr ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (handle == nullptr) {
            std::fprintf(stderr, "isolation_odbc_driver: cannot load the driver behind (%s)\n",
                         path != nullptr ? dlerror() : "INVOICE_TEST_ODBC_DRIVER_BEHIND not set");
            std::abort();
        }
        return handle;
    }();
    return library;
}

// Function is a plain function type, such as SQLRETURN(SQLHSTMT) for SQLFetch, so the result is a
// pointer to a function of exactly that signature.
template <typename Function>
Function* function(const char* name) {
    // dlsym on this handle searches the driver behind and what it loaded, not this library, so it
    // finds the real function rather than this library's export of the same name.
    void* symbol = dlsym(behind(), name);
    // Any name this library passes on must exist in the driver behind. Otherwise the process stops
    // at that function's first call, not at load.
    if (symbol == nullptr) {
        std::fprintf(stderr, "isolation_odbc_driver: the driver behind has no %s\n", name);
        std::abort();
    }
    // POSIX lets the void* from dlsym be cast to a function pointer.
    return reinterpret_cast<Function*>(symbol);
}

// The levels of the answer to SQL_TXN_ISOLATION_OPTION that Oracle's driver does not offer.
void offerOraclesLevels(SQLUSMALLINT type, SQLPOINTER value, SQLRETURN result) {
    // The answer is edited only when the call succeeded and the caller gave a buffer.
    // SQL_SUCCEEDED covers SQL_SUCCESS_WITH_INFO too. The answer to this info type is a 32-bit
    // bitmask, and only two bits are cleared. For example, an answer of all four levels comes back
    // as READ COMMITTED | SERIALIZABLE, and any other bits set in it stay as they were.
    if (type == SQL_TXN_ISOLATION_OPTION && SQL_SUCCEEDED(result) && value != nullptr) {
        *static_cast<SQLUINTEGER*>(value) &=
            ~SQLUINTEGER(SQL_TXN_READ_UNCOMMITTED | SQL_TXN_REPEATABLE_READ);
    }
}

}  // namespace

// A function passed on as it is: its name, its parameters, the arguments handed on.
#define PASS_ON(name, parameters, arguments)                                                \
    SQLRETURN SQL_API name parameters {                                                     \
        static const auto call = function<std::remove_pointer_t<decltype(&::name)>>(#name); \
        return call arguments;                                                              \
    }

extern "C" {

// Each entry looks up its namesake in the driver behind on its own first call and keeps the
// pointer in a function-local static. The pointer's type comes from the declaration in the ODBC
// headers, so a parameter list that differs from the header fails to compile instead of calling
// with the wrong arguments. The arguments list must name the parameters in the same order.
PASS_ON(SQLAllocHandle, (SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output),
        (type, input, output))
PASS_ON(SQLFreeHandle, (SQLSMALLINT type, SQLHANDLE handle), (type, handle))
PASS_ON(SQLFreeStmt, (SQLHSTMT statement, SQLUSMALLINT option), (statement, option))
PASS_ON(SQLSetEnvAttr, (SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length),
        (env, attribute, value, length))
PASS_ON(SQLGetEnvAttr,
        (SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER size, SQLINTEGER* length),
        (env, attribute, value, size, length))
PASS_ON(SQLSetConnectAttr,
        (SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length),
        (connection, attribute, value, length))
PASS_ON(SQLSetConnectAttrW,
        (SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length),
        (connection, attribute, value, length))
PASS_ON(SQLGetConnectAttr,
        (SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER size,
         SQLINTEGER* length),
        (connection, attribute, value, size, length))
PASS_ON(SQLGetConnectAttrW,
        (SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER size,
         SQLINTEGER* length),
        (connection, attribute, value, size, length))
PASS_ON(SQLDriverConnect,
        (SQLHDBC connection, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
         SQLSMALLINT outSize, SQLSMALLINT* outLength, SQLUSMALLINT completion),
        (connection, window, in, inLength, out, outSize, outLength, completion))
PASS_ON(SQLDriverConnectW,
        (SQLHDBC connection, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
         SQLSMALLINT outSize, SQLSMALLINT* outLength, SQLUSMALLINT completion),
        (connection, window, in, inLength, out, outSize, outLength, completion))
PASS_ON(SQLDisconnect, (SQLHDBC connection), (connection))
PASS_ON(SQLGetFunctions, (SQLHDBC connection, SQLUSMALLINT id, SQLUSMALLINT* supported),
        (connection, id, supported))
PASS_ON(SQLSetStmtAttr,
        (SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length),
        (statement, attribute, value, length))
PASS_ON(SQLSetStmtAttrW,
        (SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length),
        (statement, attribute, value, length))
PASS_ON(SQLGetStmtAttr,
        (SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER size,
         SQLINTEGER* length),
        (statement, attribute, value, size, length))
PASS_ON(SQLGetStmtAttrW,
        (SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER size,
         SQLINTEGER* length),
        (statement, attribute, value, size, length))
PASS_ON(SQLExecDirect, (SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length),
        (statement, text, length))
PASS_ON(SQLExecDirectW, (SQLHSTMT statement, SQLWCHAR* text, SQLINTEGER length),
        (statement, text, length))
PASS_ON(SQLPrepare, (SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length),
        (statement, text, length))
PASS_ON(SQLPrepareW, (SQLHSTMT statement, SQLWCHAR* text, SQLINTEGER length),
        (statement, text, length))
PASS_ON(SQLExecute, (SQLHSTMT statement), (statement))
PASS_ON(SQLNumResultCols, (SQLHSTMT statement, SQLSMALLINT* count), (statement, count))
PASS_ON(SQLDescribeCol,
        (SQLHSTMT statement, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT size,
         SQLSMALLINT* length, SQLSMALLINT* type, SQLULEN* columnSize, SQLSMALLINT* digits,
         SQLSMALLINT* nullable),
        (statement, column, name, size, length, type, columnSize, digits, nullable))
PASS_ON(SQLDescribeColW,
        (SQLHSTMT statement, SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT size,
         SQLSMALLINT* length, SQLSMALLINT* type, SQLULEN* columnSize, SQLSMALLINT* digits,
         SQLSMALLINT* nullable),
        (statement, column, name, size, length, type, columnSize, digits, nullable))
PASS_ON(SQLColAttribute,
        (SQLHSTMT statement, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
         SQLSMALLINT size, SQLSMALLINT* length, SQLLEN* number),
        (statement, column, field, text, size, length, number))
PASS_ON(SQLColAttributeW,
        (SQLHSTMT statement, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
         SQLSMALLINT size, SQLSMALLINT* length, SQLLEN* number),
        (statement, column, field, text, size, length, number))
PASS_ON(SQLFetch, (SQLHSTMT statement), (statement))
PASS_ON(SQLFetchScroll, (SQLHSTMT statement, SQLSMALLINT orientation, SQLLEN offset),
        (statement, orientation, offset))
PASS_ON(SQLGetData,
        (SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER value, SQLLEN size,
         SQLLEN* length),
        (statement, column, type, value, size, length))
PASS_ON(SQLRowCount, (SQLHSTMT statement, SQLLEN* count), (statement, count))
PASS_ON(SQLMoreResults, (SQLHSTMT statement), (statement))
PASS_ON(SQLCloseCursor, (SQLHSTMT statement), (statement))
PASS_ON(SQLCancel, (SQLHSTMT statement), (statement))
PASS_ON(SQLBindParameter,
        (SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT kind, SQLSMALLINT valueType,
         SQLSMALLINT type, SQLULEN columnSize, SQLSMALLINT digits, SQLPOINTER value, SQLLEN size,
         SQLLEN* length),
        (statement, number, kind, valueType, type, columnSize, digits, value, size, length))
// The catalog functions Qt's driver asks for when it connects.
PASS_ON(SQLTables,
        (SQLHSTMT statement, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
         SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength, SQLCHAR* type,
         SQLSMALLINT typeLength),
        (statement, catalog, catalogLength, schema, schemaLength, table, tableLength, type,
         typeLength))
PASS_ON(SQLTablesW,
        (SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
         SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* type,
         SQLSMALLINT typeLength),
        (statement, catalog, catalogLength, schema, schemaLength, table, tableLength, type,
         typeLength))
PASS_ON(SQLColumns,
        (SQLHSTMT statement, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
         SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength, SQLCHAR* column,
         SQLSMALLINT columnLength),
        (statement, catalog, catalogLength, schema, schemaLength, table, tableLength, column,
         columnLength))
PASS_ON(SQLColumnsW,
        (SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
         SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* column,
         SQLSMALLINT columnLength),
        (statement, catalog, catalogLength, schema, schemaLength, table, tableLength, column,
         columnLength))
PASS_ON(SQLPrimaryKeysW,
        (SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
         SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength),
        (statement, catalog, catalogLength, schema, schemaLength, table, tableLength))
PASS_ON(SQLGetTypeInfoW, (SQLHSTMT statement, SQLSMALLINT type), (statement, type))
PASS_ON(SQLEndTran, (SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion),
        (type, handle, completion))
PASS_ON(SQLGetDiagRec,
        (SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* state, SQLINTEGER* native,
         SQLCHAR* message, SQLSMALLINT size, SQLSMALLINT* length),
        (type, handle, record, state, native, message, size, length))
PASS_ON(SQLGetDiagRecW,
        (SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* state,
         SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT size, SQLSMALLINT* length),
        (type, handle, record, state, native, message, size, length))
PASS_ON(SQLGetDiagField,
        (SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
         SQLPOINTER value, SQLSMALLINT size, SQLSMALLINT* length),
        (type, handle, record, field, value, size, length))
PASS_ON(SQLGetDiagFieldW,
        (SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
         SQLPOINTER value, SQLSMALLINT size, SQLSMALLINT* length),
        (type, handle, record, field, value, size, length))

SQLRETURN SQL_API SQLGetInfo(SQLHDBC connection, SQLUSMALLINT type, SQLPOINTER value,
                             SQLSMALLINT size, SQLSMALLINT* length) {
    // Written out instead of using PASS_ON because the answer has to be changed after the call.
    // The lookup works the same way, once and on first use.
    static const auto call = function<std::remove_pointer_t<decltype(&::SQLGetInfo)>>("SQLGetInfo");
    // The return code of the driver behind is returned unchanged. Only the value buffer is edited.
    const SQLRETURN result = call(connection, type, value, size, length);
    // Edits the caller's buffer in place after the driver behind has filled it.
    offerOraclesLevels(type, value, result);
    return result;
}

// The wide form returns the same numeric bitmask for this info type. The driver manager may call
// either form, so both must filter the answer or one path would still offer all four levels.
SQLRETURN SQL_API SQLGetInfoW(SQLHDBC connection, SQLUSMALLINT type, SQLPOINTER value,
                              SQLSMALLINT size, SQLSMALLINT* length) {
    static const auto call =
        function<std::remove_pointer_t<decltype(&::SQLGetInfoW)>>("SQLGetInfoW");
    // The same order as SQLGetInfo: call the driver behind first, then filter what it wrote.
    const SQLRETURN result = call(connection, type, value, size, length);
    offerOraclesLevels(type, value, result);
    return result;
}

}  // extern "C"
