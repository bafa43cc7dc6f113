/*
 * Defines the declared categories; QtInfoMsg leaves debug messages off by default.
 */
#include "logging.h"

namespace invoice {

Q_LOGGING_CATEGORY(lcConnection, "invoice.connection", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSql, "invoice.sql", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPrint, "invoice.print", QtInfoMsg)

}  // namespace invoice
