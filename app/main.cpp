#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "cli.h"
#include "configuration.h"
#include "connection.h"
#include "error.h"
#include "headless.h"
#include "logging.h"
#include "messages.h"
#include "modules.h"
#include "platform.h"
#include "translations.h"
#include "version.h"
#include "windows.h"

using namespace invoice;

namespace {

// The texts of this file.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::CommandLine)
};

// Until the application object stands, a platform that cannot start is told in one line
// instead of Qt's abort; the platform's own warning says why.
bool startingUp = true;
QStringList platformWarnings;
// Said in the user's language: the translations are installed only after the start.
QString cannotOpenWindow = QStringLiteral("cannot open a window: %1");

// Qt's notice that it picked a runtime folder of its own says nothing to a clerk; everything
// else goes on to the default handler.
QtMessageHandler defaultHandler = nullptr;

// What Qt's SQL drivers say on their own ("This version of PostgreSQL is not supported and may
// not work.") is held back: told when the run fails, or at once with --verbose.
bool holdDriverNotes = true;
struct HeldNote {
    QtMsgType type;
    QString message;
};
std::vector<HeldNote> driverNotes;

bool fromSqlDriver(const QMessageLogContext& context, const QString& message) {
    return (context.category != nullptr && qstrncmp(context.category, "qt.sql", 6) == 0) ||
           message.startsWith(QLatin1String("This version of PostgreSQL is not supported")) ||
           message.startsWith(QLatin1String("The server version of this PostgreSQL is unknown"));
}

void filterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
        return;
    }
    if (holdDriverNotes && type != QtFatalMsg && fromSqlDriver(context, message)) {
        driverNotes.push_back({type, message});
        return;
    }
    if (startingUp) {
        const bool platform =
            context.category != nullptr && qstrncmp(context.category, "qt.qpa", 6) == 0;
        if (type != QtFatalMsg && platform) {
            platformWarnings << message;
            return;
        }
        if (type == QtFatalMsg) {
            const QString reason =
                platformWarnings.isEmpty() ? message : platformWarnings.constFirst();
            printError(cannotOpenWindow.arg(reason.section(u'\n', 0, 0)));
            std::_Exit(ExitError);
        }
    }
    // What the program tells about its work holds invoice numbers, statements and values of the
    // database: a control character among them must not act on the terminal.
    if (context.category != nullptr && qstrncmp(context.category, "invoice.", 8) == 0) {
        defaultHandler(type, context, shownLogLine(message));
        return;
    }
    defaultHandler(type, context, message);
}

// Whether the platform Qt is to start on may find its display. X11 (xcb) needs DISPLAY and
// Wayland a compositor's socket (WAYLAND_DISPLAY, or WAYLAND_SOCKET from a compositor that
// started the program); without QT_QPA_PLATFORM Qt picks one of the two, and either will do.
// Every other platform (offscreen, vnc, eglfs, linuxfb, minimal, ...) is Qt's to start or to
// refuse. QT_QPA_PLATFORM may list platforms to try in turn ("wayland;xcb"), each with its
// arguments after a colon.
bool hasDisplay() {
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                         !qEnvironmentVariableIsEmpty("WAYLAND_SOCKET");
    const QStringList platforms =
        qEnvironmentVariable("QT_QPA_PLATFORM").split(u';', Qt::SkipEmptyParts);
    if (platforms.isEmpty()) {
        return x11 || wayland;
    }
    return std::any_of(platforms.begin(), platforms.end(), [&](const QString& platform) {
        const QString name = platform.section(u':', 0, 0).trimmed().toLower();
        if (name == QLatin1String("xcb")) {
            return x11;
        }
        if (name.startsWith(QLatin1String("wayland"))) {  // wayland, wayland-egl, ...
            return wayland;
        }
        return true;
    });
}

// What the command line asks for that needs no application object (--help, --version), and the
// display each action needs: an exit status when the run ends here.
std::optional<int> beforeStart(const CommandLine& commandLine, const QString& program) {
    switch (commandLine.action) {
        case CommandLine::Action::Help:
            writeTo(stdout, usageText(program));
            return ExitOk;
        case CommandLine::Action::Version:
            writeTo(stdout,
                    QStringLiteral("%1 %2\n").arg(program, QStringLiteral(INVOICE_VERSION)));
            return ExitOk;
        case CommandLine::Action::Pages:
            if (commandLine.pdfFile.isEmpty()) {  // the preview
                if (!hasDisplay()) {
                    printError(
                        Text::tr("no display to open the preview on (DISPLAY is not set); to "
                                 "write the pages as a PDF use --pdf FILE"));
                    return ExitError;
                }
                break;
            }
            [[fallthrough]];
        case CommandLine::Action::Render:
            // No window is shown: run without a display.
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
                qputenv("QT_QPA_PLATFORM", "offscreen");
            }
            break;
        case CommandLine::Action::Window:
            if (!hasDisplay()) {
                printError(
                    Text::tr("no display to open the main window on (DISPLAY is not set); to "
                             "print without windows use --invoice NUMBER with --pdf FILE or "
                             "--print"));
                return ExitError;
            }
            break;
    }
    return std::nullopt;
}

// Once the application object stands: what the platform said while it started is told.
void applicationStarted() {
    startingUp = false;
    for (const QString& warning : std::as_const(platformWarnings)) {
        qWarning().noquote() << warning;
    }
}

// Whether the run opens a window or prints: then the module with Qt Widgets, Qt Print Support
// and the print system runs it.
bool needsWindowsModule(const CommandLine& commandLine) {
    switch (commandLine.action) {
        case CommandLine::Action::Window:
            return true;
        case CommandLine::Action::Pages:
            return commandLine.pdfFile.isEmpty();
        case CommandLine::Action::Render:
            return commandLine.print;
        default:
            return false;
    }
}

// Tells what Qt's SQL drivers held back when the run failed.
int withDriverNotes(int status) {
    if (status == ExitError) {
        for (const HeldNote& note : driverNotes) {
            defaultHandler(note.type, QMessageLogContext(), note.message);
        }
    }
    return status;
}

// The windows, the preview and printing, in their module. Returns the exit status.
// The module is found relative to the executable, which the application object that stands
// (early) tells; it goes before the module makes its own.
int runWindowsModule(int& argc, char* argv[], std::unique_ptr<QCoreApplication>& early,
                     const CommandLine& commandLine, const ConnectionSetting& connection,
                     const std::optional<QLocale>& locale, InterfaceTranslations& translations) {
    using Entry = int (*)(const WindowRun&);
    Entry entry = nullptr;
    try {
        entry = reinterpret_cast<Entry>(loadModule(QLatin1String(kWindowsModule), kWindowsEntry,
                                                   Text::tr("windows and printing")));
    } catch (const Error& e) {
        printError(withFullStop(e.message()));
        return ExitError;
    }
    WindowRun run;
    run.argc = &argc;
    run.argv = argv;
    run.commandLine = &commandLine;
    run.connection = &connection;
    run.statementTimeout = Connection::defaultStatementTimeout();
    run.locale = locale;
    run.translations = &translations;
    run.started = applicationStarted;
    early.reset();
    const int status = entry(run);
    return commandLine.action == CommandLine::Action::Render ? withDriverNotes(status) : status;
}

}  // namespace

static int run(int argc, char* argv[]) {
    const QString program = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName()
                                     : QStringLiteral("invoice");
    // The interface speaks the user's language from the start: the command line's errors and
    // --help come before the application object that can open windows, so a plain one stands
    // until then.
    InterfaceTranslations translations;
    auto early = std::make_unique<QCoreApplication>(argc, argv);
    translations.load(interfaceLanguages(),
                      translationFolders(QCoreApplication::applicationDirPath()),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    translations.install();
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    QString error;
    const auto commandLine = parseCommandLine(arguments, error);
    if (!commandLine) {
        writeTo(stderr,
                Text::tr("%1: %2\nTry '%1 --help' for more information.\n").arg(program, error));
        return ExitUsage;
    }
    if (const std::optional<int> done = beforeStart(*commandLine, program)) {
        return *done;
    }
    if (commandLine->verbose) {
        QLoggingCategory::setFilterRules(QStringLiteral("invoice.*=true"));
        holdDriverNotes = false;
    }
    defaultHandler = qInstallMessageHandler(filterMessages);

    ConnectionSetting connection;
    std::optional<QLocale> locale;
    try {
        connection = findConnection(*commandLine, printError);
        Connection::setDefaultStatementTimeout(findStatementTimeout(printError));
        locale = commandLine->hasLocale ? localeNamed(commandLine->localeName)
                                        : findReportLocale(printError);
    } catch (const Error& e) {
        printError(e.message());
        return ExitError;
    }
    qCDebug(lcConnection).noquote() << "connection string from" << connection.origin;

    cannotOpenWindow = Text::tr("cannot open a window: %1");
    if (needsWindowsModule(*commandLine)) {
        return runWindowsModule(argc, argv, early, *commandLine, connection, locale, translations);
    }
    early.reset();
    QGuiApplication app(argc, argv);
    translations.install();
    applicationStarted();
    // The report's numbers and date follow the locale asked for, else the system's.
    if (locale) {
        QLocale::setDefault(*locale);
    }
    QGuiApplication::setApplicationName(QStringLiteral("invoice"));
    QGuiApplication::setApplicationVersion(QStringLiteral(INVOICE_VERSION));
    if (commandLine->action == CommandLine::Action::Pages) {
        return writePageFilePdf(*commandLine);
    }
    return withDriverNotes(runHeadless(*commandLine, connection));
}
int main(int argc, char* argv[]) {
    // Beyond the file-size limit (ulimit -f) a write fails with EFBIG instead of ending the
    // program: the output is written as one whole and a failure is reported as any other.
    ignoreFileSizeLimitSignal();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        printError(Text::tr("Not enough memory to run."));
        return ExitError;
    }
}
