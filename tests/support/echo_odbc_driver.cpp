// An ODBC driver for the tests that never connects: its connect fails with a message that
// repeats the whole connection string it was handed, as some vendors' drivers do. unixODBC
// loads it by its path (Driver={/path/libinvoice_echo_odbc.so}).
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

struct Handle {
    SQLSMALLINT type;
    std::string message;  // the diagnostic of the last call, or empty
};

Handle* handleOf(SQLHANDLE handle) {
    return static_cast<Handle*>(handle);
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE /*input*/, SQLHANDLE* output) {
    *output = new Handle{type, {}};
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT /*type*/, SQLHANDLE handle) {
    delete handleOf(handle);
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC connection, SQLHWND, SQLCHAR* in, SQLSMALLINT inLength,
                                   SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT) {
    const char* text = reinterpret_cast<const char*>(in);
    // The driver manager may count the terminating NUL in the length.
    const size_t length = inLength == SQL_NTS ? std::strlen(text) : strnlen(text, size_t(inLength));
    handleOf(connection)->message =
        "[Echo][Driver]Cannot connect with " + std::string(text, length) + ": no such server";
    return SQL_ERROR;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC) {
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT /*type*/, SQLHANDLE handle, SQLSMALLINT record,
                                SQLCHAR* state, SQLINTEGER* native, SQLCHAR* message,
                                SQLSMALLINT bufferLength, SQLSMALLINT* textLength) {
    const std::string& text = handleOf(handle)->message;
    if (record != 1 || text.empty()) {
        return SQL_NO_DATA;
    }
    if (state != nullptr) {
        std::memcpy(state, "08001", 6);
    }
    if (native != nullptr) {
        *native = 0;
    }
    if (textLength != nullptr) {
        *textLength = SQLSMALLINT(text.size());
    }
    if (message != nullptr && bufferLength > 0) {
        const size_t n = std::min(text.size(), size_t(bufferLength - 1));
        std::memcpy(message, text.data(), n);
        message[n] = '\0';
        if (n < text.size()) {
            return SQL_SUCCESS_WITH_INFO;
        }
    }
    return SQL_SUCCESS;
}

}  // extern "C"
