#include "configuration.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <cstdio>
#include <string>

#include "connectionstring.h"
#include "error.h"

namespace invoice {
namespace {

const QString kEnvironmentVariable = QStringLiteral("INVOICE_CONNECTION");

bool holdsPassword(const QString& text) {
    try {
        return !ConnectionString::parse(text).password().isEmpty();
    } catch (const Error&) {
        // Not a string we can read; a password may still be in it.
        return text.contains(QLatin1String("password"), Qt::CaseInsensitive);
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
        warn(QStringLiteral("warning: %1 holds a password and other users can read it; "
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

QString readConnectionFile(const QString& name) {
    QByteArray bytes;
    if (name == QLatin1String("-")) {
        std::string line;
        int c = 0;
        while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
            line.push_back(static_cast<char>(c));
        }
        bytes = QByteArray::fromStdString(line);
    } else {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            throw Error(QStringLiteral("Cannot read the connection file %1: %2")
                            .arg(name, file.errorString()));
        }
        bytes = file.readLine(64 * 1024);
    }
    const QString text = firstLine(bytes).trimmed();
    if (text.isEmpty()) {
        throw Error(
            name == QLatin1String("-")
                ? QStringLiteral("Standard input holds no connection string")
                : QStringLiteral("The first line of the connection file %1 is empty").arg(name));
    }
    return text;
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

ConnectionSetting findConnection(const CommandLine& commandLine,
                                 const std::function<void(const QString&)>& warn) {
    if (commandLine.hasConnection) {
        return {commandLine.connectionString, QStringLiteral("--connection")};
    }
    if (commandLine.hasConnectionFile) {
        const QString text = readConnectionFile(commandLine.connectionFile);
        if (commandLine.connectionFile != QLatin1String("-")) {
            warnIfOthersCanRead(commandLine.connectionFile, text, warn);
        }
        return {text, commandLine.connectionFile == QLatin1String("-")
                          ? QStringLiteral("--connection-file - (standard input)")
                          : QStringLiteral("--connection-file %1").arg(commandLine.connectionFile)};
    }
    if (const QString env = qEnvironmentVariable("INVOICE_CONNECTION"); !env.isEmpty()) {
        return {env, kEnvironmentVariable};
    }
    for (const QString& path : configurationFiles()) {
        if (!QFileInfo::exists(path)) {
            continue;
        }
        QSettings settings(path, QSettings::IniFormat);
        if (settings.status() != QSettings::NoError || !QFileInfo(path).isReadable()) {
            warn(QStringLiteral("warning: the configuration file %1 cannot be read; it is passed "
                                "over")
                     .arg(path));
            continue;
        }
        // An unquoted value with commas reads as a list; its parts are joined again.
        const QVariant value = settings.value(QStringLiteral("database/connection"));
        const QString text = value.typeId() == QMetaType::QStringList
                                 ? value.toStringList().join(u',')
                                 : value.toString().trimmed();
        if (text.isEmpty()) {
            continue;
        }
        warnIfOthersCanRead(path, text, warn);
        return {text, path};
    }
    return {defaultConnectionString(), QStringLiteral("the built-in connection string")};
}

}  // namespace invoice
