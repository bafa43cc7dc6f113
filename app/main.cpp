#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QScreen>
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
#include "form1.h"
#include "headless.h"
#include "logging.h"
#include "messagebox.h"
#include "messages.h"
#include "pagefile.h"
#include "platform.h"
#include "previewwindow.h"
#include "translations.h"
#include "version.h"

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

// A lack of memory in a command that does not catch it itself ends that command with a
// message instead of ending the program with an abort.
class Application : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::bad_alloc&) {
            showErrorBox(nullptr, Text::tr("Not enough memory to finish the command"));
            return false;
        }
    }
};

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

// The preview of a saved page file, as a double-click on it opens it; the program ends when it
// closes. A file that cannot be read is told in the error box and on standard error.
int showPageFile(const QString& fileName) {
    QGuiApplication::setDesktopFileName(QStringLiteral("invoice"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("invoice"), QIcon(QStringLiteral(":/invoice.svg"))));
    std::unique_ptr<PreviewWindow> preview;
    try {
        preview = std::make_unique<PreviewWindow>(loadPageFile(fileName));
    } catch (const Error& e) {
        printError(withFullStop(e.message()));
        showErrorBox(nullptr, e.message());
        return ExitError;
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        preview->setGeometry(screen->availableGeometry());
    }
    preview->showMaximized();
    return QApplication::exec();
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
    early.reset();
    Application app(argc, argv);
    translations.install();
    startingUp = false;
    for (const QString& warning : std::as_const(platformWarnings)) {
        qWarning().noquote() << warning;
    }
    // The report's numbers and date follow the locale asked for, else the system's.
    if (locale) {
        QLocale::setDefault(*locale);
    }
    QApplication::setApplicationName(QStringLiteral("invoice"));
    QApplication::setApplicationVersion(QStringLiteral(INVOICE_VERSION));
    if (commandLine->action == CommandLine::Action::Pages) {
        return commandLine->pdfFile.isEmpty() ? showPageFile(commandLine->pageFile)
                                              : writePageFilePdf(*commandLine);
    }
    if (commandLine->action == CommandLine::Action::Render) {
        const int status = runHeadless(*commandLine, connection);
        if (status == ExitError) {
            for (const HeldNote& note : driverNotes) {
                defaultHandler(note.type, QMessageLogContext(), note.message);
            }
        }
        return status;
    }

    // The main window: creating it opens the connection (a failure shows the error box and
    // the window opens all the same); the program ends when it closes.
    QGuiApplication::setDesktopFileName(QStringLiteral("invoice"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("invoice"), QIcon(QStringLiteral(":/invoice.svg"))));
    Form1 form(connection.text, connectionHint(connection));
    form.show();
    return app.exec();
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
