#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "cli.h"

namespace invoice {

// The connection string in force and where it came from (for --verbose; never the string
// itself, which may hold a password).
struct ConnectionSetting {
    QString text;
    QString origin;
};

// Finds the connection string, in this order: --connection, --connection-file (its first line;
// "-" reads standard input), the environment variable INVOICE_CONNECTION, the key "connection"
// of the group [database] in the user's and then the system's configuration files
// (configurationFiles()), then the built-in string. A file that other users may read and that
// holds a password, and a configuration file that cannot be read or is no regular file, are
// told to warn (each file once in a run, with findStatementTimeout). Throws Error when a
// connection file given on the command line cannot be read, is no regular file, is empty or
// its first line is longer than 64 KiB.
ConnectionSetting findConnection(const CommandLine& commandLine,
                                 const std::function<void(const QString&)>& warn);

// The statement time limit in seconds: the key "statement_timeout" of the group [database] in
// the first configuration file that has it; 60 without one, 0 for none. A value that is no
// whole number of seconds from 0 to 86400 is told to warn and passed over.
int findStatementTimeout(const std::function<void(const QString&)>& warn);

// The configuration files looked at, the user's first: invoice/invoice.conf under
// $XDG_CONFIG_HOME (~/.config) and then under each folder of $XDG_CONFIG_DIRS (/etc/xdg).
QStringList configurationFiles();

}  // namespace invoice
