#include "configuration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <cstdio>
#include <optional>
#include <string>

#include "connectionstring.h"
#include "error.h"
#include "regularfile.h"

namespace invoice {
namespace {

// The texts of the configuration's messages.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::Configuration)
};

constexpr char kEnvironmentVariable[] = "INVOICE_CONNECTION";
constexpr int kDefaultStatementTimeout = 60;

bool holdsPassword(const QString& text) {
    try {
        // The log-in's, or one in an ODBC connection string of its own (PWD=...).
        const ConnectionString cs = ConnectionString::parse(text);
        return !cs.password().isEmpty() || !passwordValues(cs.extendedProperties()).isEmpty() ||
               !passwordValues(cs.dataSource()).isEmpty();
    } catch (const Error&) {
        // Not a string we can read; a password may still be in it.
        return text.contains(QLatin1String("password"), Qt::CaseInsensitive) ||
               !passwordValues(text).isEmpty();
    }
}

// A file holding a password should be the owner's alone.
void warnIfOthersCanRead(const QString& path, const QString& text,
                         const std::function<void(const QString&)>& warn) {
    const QFileInfo info(path);
    if (!info.isFile() || !holdsPassword(text)) {
        return;
    }
    if (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) {
        warn(Text::tr("warning: %1 holds a password and other users can read it; "
                      "make it yours alone with: chmod 600 %1")
                 .arg(path));
    }
}

// The first line, without its line end.
QString firstLine(const QByteArray& bytes) {
    qsizetype end = bytes.indexOf('\n');
    if (end < 0) {
        end = bytes.size();
    }
    QByteArray line = bytes.left(end);
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return QString::fromUtf8(line);
}

// The longest connection string a connection file may hold in its first line.
constexpr qsizetype kLongestConnectionLine = 64 * 1024;

QString tooLongLine(const QString& name) {
    return name == QLatin1String("-")
               ? Text::tr("The connection string on standard input is longer than 64 KiB")
               : Text::tr("The first line of the connection file %1 is longer than 64 KiB")
                     .arg(name);
}

QString readConnectionFile(const QString& name) {
    QByteArray bytes;
    if (name == QLatin1String("-")) {
        std::string line;
        int c = 0;
        while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
            // Room for a CR before the line end; anything longer is no connection string.
            if (qsizetype(line.size()) > kLongestConnectionLine) {
                throw Error(tooLongLine(name));
            }
            line.push_back(static_cast<char>(c));
        }
        bytes = QByteArray::fromStdString(line);
    } else {
        // A FIFO, a device or a folder could block the run or feed it endless bytes.
        const RegularFile opened = openRegularFile(name);
        if (opened.status == RegularFile::Status::NotRegular) {
            throw Error(
                Text::tr("The connection file %1 cannot be used: %2").arg(name, opened.reason));
        }
        QFile file;
        if (opened.status != RegularFile::Status::Opened ||
            !file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            throw Error(Text::tr("Cannot read the connection file %1: %2")
                            .arg(name, opened.status == RegularFile::Status::Opened
                                           ? file.errorString()
                                           : opened.reason));
        }
        // The line, its CR LF, and one byte more to tell a longer line.
        bytes = file.readLine(kLongestConnectionLine + 3);
    }
    if (firstLine(bytes).toUtf8().size() > kLongestConnectionLine) {
        throw Error(tooLongLine(name));
    }
    QString text = firstLine(bytes).trimmed();
    if (text.isEmpty()) {
        throw Error(name == QLatin1String("-")
                        ? Text::tr("Standard input holds no connection string")
                        : Text::tr("The first line of the connection file %1 is empty").arg(name));
    }
    return text;
}

// The text of a configuration file, read once in a run, or nothing: not there, or told to warn
// and passed over (it cannot be read, or it is no regular file: a FIFO there would hold up every
// run).
const std::optional<QByteArray>& configurationText(
    const QString& path, const std::function<void(const QString&)>& warn) {
    static QHash<QString, std::optional<QByteArray>> read;
    if (const auto it = read.constFind(path); it != read.constEnd()) {
        return *it;
    }
    std::optional<QByteArray>& text = read[path];
    const RegularFile opened = openRegularFile(path);
    QFile file;
    if (opened.status == RegularFile::Status::Opened &&
        file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError) {
            text = std::move(bytes);
            return text;
        }
    }
    if (opened.status == RegularFile::Status::CannotOpen && !QFileInfo::exists(path)) {
        return text;  // none there
    }
    warn(Text::tr("warning: the configuration file %1 cannot be read (%2); it is "
                  "passed over")
             .arg(path, opened.status == RegularFile::Status::Opened ? file.errorString()
                                                                     : opened.reason));
    return text;
}

// The value of key in [group] of an INI file as QSettings writes one. Read here rather than
// through QSettings, which ends an unquoted value at its first ';' and splits it at commas: a
// connection string is full of both. The value is the rest of the line, blanks around it
// dropped; a value in double quotes may hold \" and \\.
std::optional<QString> iniValue(const QByteArray& text, const QString& group, const QString& key) {
    QString section;
    std::optional<QString> found;
    for (const QByteArray& bytes : text.split('\n')) {
        const QString line = QString::fromUtf8(bytes).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) {
            continue;
        }
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0 || section.compare(group, Qt::CaseInsensitive) != 0 ||
            line.left(eq).trimmed() != key) {
            continue;
        }
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) {
            QString unquoted;
            for (qsizetype i = 1; i + 1 < value.size(); ++i) {
                if (value[i] == u'\\' && i + 2 < value.size()) {
                    ++i;
                }
                unquoted += value[i];
            }
            value = unquoted;
        }
        found = value;  // the last one counts, as with QSettings
    }
    return found;
}

}  // namespace

QStringList configurationFiles() {
    QStringList files;
    for (const QString& folder :
         QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        files << folder + QStringLiteral("/invoice/invoice.conf");
    }
    files.removeDuplicates();
    return files;
}

namespace {

// A key's value from the first configuration file (user's, then the system's) that sets it
// to a non-empty text, with that file's path.
struct ConfiguredValue {
    QString value;
    QString path;
};
std::optional<ConfiguredValue> firstConfigured(const QString& group, const QString& key,
                                               const std::function<void(const QString&)>& warn) {
    for (const QString& path : configurationFiles()) {
        const std::optional<QByteArray>& file = configurationText(path, warn);
        if (!file) {
            continue;
        }
        const std::optional<QString> value = iniValue(*file, group, key);
        if (value && !value->isEmpty()) {
            return ConfiguredValue{*value, path};
        }
    }
    return std::nullopt;
}

}  // namespace

ConnectionSetting findConnection(const CommandLine& commandLine,
                                 const std::function<void(const QString&)>& warn) {
    if (commandLine.hasConnection) {
        return {commandLine.connectionString,
                QStringLiteral("--connection"),
                ConnectionSetting::Source::CommandLine,
                {}};
    }
    if (commandLine.hasConnectionFile) {
        const QString text = readConnectionFile(commandLine.connectionFile);
        if (commandLine.connectionFile != QLatin1String("-")) {
            warnIfOthersCanRead(commandLine.connectionFile, text, warn);
        }
        return {text,
                commandLine.connectionFile == QLatin1String("-")
                    ? QStringLiteral("--connection-file - (standard input)")
                    : QStringLiteral("--connection-file %1").arg(commandLine.connectionFile),
                ConnectionSetting::Source::ConnectionFile, commandLine.connectionFile};
    }
    if (const QString env = qEnvironmentVariable(kEnvironmentVariable); !env.isEmpty()) {
        return {env,
                QString::fromLatin1(kEnvironmentVariable),
                ConnectionSetting::Source::Environment,
                {}};
    }
    if (const auto set =
            firstConfigured(QStringLiteral("database"), QStringLiteral("connection"), warn)) {
        warnIfOthersCanRead(set->path, set->value, warn);
        return {set->value, set->path, ConnectionSetting::Source::ConfigurationFile, set->path};
    }
    return {defaultConnectionString(),
            QStringLiteral("the built-in connection string"),
            ConnectionSetting::Source::BuiltIn,
            {}};
}

namespace {

// A path under the home folder as a user types it: ~/...
QString shortPath(const QString& path) {
    const QString home = QDir::homePath();
    if (home.size() > 1 && path.startsWith(home + u'/')) {
        return QStringLiteral("~") + path.mid(home.size());
    }
    return path;
}

}  // namespace

QStringList connectionHint(const ConnectionSetting& connection) {
    QStringList lines;
    switch (connection.source) {
        case ConnectionSetting::Source::CommandLine:
            lines << Text::tr("The connection string was given with --connection.");
            break;
        case ConnectionSetting::Source::ConnectionFile:
            lines << (connection.file == QLatin1String("-")
                          ? Text::tr("The connection string was read from standard input "
                                     "(--connection-file -).")
                          : Text::tr("The connection string was read from the file %1 "
                                     "(--connection-file).")
                                .arg(connection.file));
            break;
        case ConnectionSetting::Source::Environment:
            lines << Text::tr(
                "The connection string was taken from the environment variable "
                "INVOICE_CONNECTION.");
            break;
        case ConnectionSetting::Source::ConfigurationFile:
            lines << Text::tr("The connection string was read from the configuration file %1.")
                         .arg(connection.file);
            break;
        case ConnectionSetting::Source::BuiltIn:
            lines << Text::tr(
                "No connection string is set, so the built-in one was used (the "
                "data source qd).");
            break;
    }
    QStringList files;
    for (const QString& path : configurationFiles()) {
        files << shortPath(path);
    }
    lines << Text::tr(
                 "Set the connection string with --connection STRING, in the environment "
                 "variable INVOICE_CONNECTION, or as connection= in the group [database] of %1.")
                 .arg(files.join(Text::tr(" or ")));
    // The demo database of an installed program: share/invoice/demo.sqlite of its prefix.
    const QString demo = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                         QStringLiteral("/../share/invoice/demo.sqlite"));
    if (QFileInfo(demo).isFile()) {
        lines << Text::tr(
                     "To try the demo database: --connection \"Provider=SQLite;Data Source=%1\"")
                     .arg(demo);
    }
    return lines;
}

std::optional<QLocale> findReportLocale(const std::function<void(const QString&)>& warn) {
    const auto set = firstConfigured(QStringLiteral("report"), QStringLiteral("locale"), warn);
    if (!set) {
        return std::nullopt;
    }
    std::optional<QLocale> locale = localeNamed(set->value);
    if (!locale) {
        warn(Text::tr("warning: locale=%1 in %2 is no locale name such "
                      "as de_DE or en_US; the system's locale is used")
                 .arg(set->value, set->path));
    }
    return locale;
}

int findStatementTimeout(const std::function<void(const QString&)>& warn) {
    const auto set =
        firstConfigured(QStringLiteral("database"), QStringLiteral("statement_timeout"), warn);
    if (!set) {
        return kDefaultStatementTimeout;
    }
    bool ok = false;
    const int seconds = set->value.toInt(&ok);
    if (!ok || seconds < 0 || seconds > 86400) {
        warn(Text::tr("warning: statement_timeout=%1 in %2 is no number of seconds "
                      "from 0 to 86400; the limit stays %3 s")
                 .arg(set->value, set->path)
                 .arg(kDefaultStatementTimeout));
        return kDefaultStatementTimeout;
    }
    return seconds;
}

}  // namespace invoice
