#pragma once

#include <QLoggingCategory>

namespace invoice {

// What the program tells about its work on standard error when asked to (--verbose, or
// QT_LOGGING_RULES="invoice.*=true"). Quiet by default; none of them ever shows a password.
Q_DECLARE_LOGGING_CATEGORY(lcConnection)  // invoice.connection: provider and data source
Q_DECLARE_LOGGING_CATEGORY(lcSql)         // invoice.sql: every statement as sent, with its time
Q_DECLARE_LOGGING_CATEGORY(lcPrint)       // invoice.print: lines, pages and the time of each stage

}  // namespace invoice
