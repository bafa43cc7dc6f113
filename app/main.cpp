#include <QApplication>
#include <QFileInfo>
#include <cstdio>

#include "cli.h"
#include "connectionstring.h"
#include "form1.h"
#include "headless.h"

using namespace invoice;

namespace {

void printTo(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// Qt's notice that it picked a runtime folder of its own says nothing to a clerk; everything
// else goes on to the default handler.
QtMessageHandler defaultHandler = nullptr;

void filterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
        return;
    }
    defaultHandler(type, context, message);
}

}  // namespace

int main(int argc, char* argv[]) {
    const QString program = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName()
                                     : QStringLiteral("invoice");
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    QString error;
    const auto commandLine = parseCommandLine(arguments, error);
    if (!commandLine) {
        printTo(
            stderr,
            QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(program, error));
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
        case CommandLine::Action::Render:
            // No window is shown: run without a display.
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
                qputenv("QT_QPA_PLATFORM", "offscreen");
            }
            break;
        case CommandLine::Action::Window:
            // Qt aborts when its platform finds no display; say so and stop instead.
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
                qEnvironmentVariableIsEmpty("DISPLAY") &&
                qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
                printTo(stderr, QStringLiteral("%1: no display for the main window (neither "
                                               "DISPLAY nor WAYLAND_DISPLAY is set)\n")
                                    .arg(program));
                return ExitError;
            }
            break;
    }

    defaultHandler = qInstallMessageHandler(filterMessages);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("invoice"));
    QApplication::setApplicationVersion(QStringLiteral(INVOICE_VERSION));
    if (commandLine->action == CommandLine::Action::Render) {
        return runHeadless(*commandLine);
    }
    printTo(
        stderr,
        QStringLiteral("%1: the main window is not available yet; use --invoice\n").arg(program));
    return ExitError;
}
