#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>

#include "cli.h"
#include "connectionstring.h"
#include "error.h"
#include "invoicesource.h"
#include "messages.h"

using namespace invoice;

namespace {

void printTo(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("invoice"));
    QCoreApplication::setApplicationVersion(QStringLiteral(INVOICE_VERSION));
    const QString program = QFileInfo(QCoreApplication::arguments().value(0)).fileName();

    QString error;
    const auto commandLine = parseCommandLine(QCoreApplication::arguments().mid(1), error);
    if (!commandLine) {
        printTo(stderr, QStringLiteral("%1: %2\n\n").arg(program, error) + usageText(program));
        return ExitUsage;
    }
    switch (commandLine->action) {
        case CommandLine::Action::Help:
            printTo(stdout, usageText(program));
            return ExitOk;
        case CommandLine::Action::Version:
            printTo(stdout,
                    QStringLiteral("%1 %2\n").arg(program, QStringLiteral(INVOICE_VERSION)));
            return ExitOk;
        case CommandLine::Action::Window:
        case CommandLine::Action::Render:
            break;
    }

    const QString connectionString =
        commandLine->hasConnection ? commandLine->connectionString : defaultConnectionString();
    InvoiceSource source(connectionString);
    try {
        source.openConnection();
    } catch (const Error& e) {
        // Start-up reports a failed connection and goes on; the next query connects again.
        printTo(stderr, withFullStop(e.message()) + u'\n');
        if (commandLine->action == CommandLine::Action::Window) {
            return ExitError;
        }
    }
    if (commandLine->action == CommandLine::Action::Window) {
        printTo(stderr,
                QStringLiteral("%1: connected; the main window is not built yet\n").arg(program));
        return ExitOk;
    }
    printTo(stderr, QStringLiteral("%1: rendering is not built yet\n").arg(program));
    return ExitError;
}
