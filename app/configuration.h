#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "cli.h"

namespace invoice {

// The connection string in force and where it came from (for --verbose; never the string
// itself, which may hold a password).
struct ConnectionSetting {
    enum class Source { CommandLine, ConnectionFile, Environment, ConfigurationFile, BuiltIn };
    QString text;
    QString origin;
    Source source = Source::BuiltIn;
    QString file;  // the connection or configuration file it was read from; "-": standard input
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

// The locale of the report's numbers and date: the key "locale" of the group [report] in the
// first configuration file that has it, or nothing (the system's). A name that is no locale
// (localeNamed) is told to warn and passed over.
std::optional<QLocale> findReportLocale(const std::function<void(const QString&)>& warn);

// What a failed connection's message goes on with, one sentence a line: where the connection
// string came from, where one is set (--connection, INVOICE_CONNECTION, the configuration
// files), and the installed demo database's connection string when there is one beside the
// program (share/invoice/demo.sqlite of its prefix). Needs the application object.
QStringList connectionHint(const ConnectionSetting& connection);

// The configuration files looked at, the user's first: invoice/invoice.conf under
// $XDG_CONFIG_HOME (~/.config) and then under each folder of $XDG_CONFIG_DIRS (/etc/xdg).
QStringList configurationFiles();

}  // namespace invoice
