#include "windows.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <memory>
#include <new>

#include "connection.h"
#include "error.h"
#include "form1.h"
#include "headless.h"
#include "messagebox.h"
#include "messages.h"
#include "pagefile.h"
#include "previewwindow.h"
#include "printoutput.h"
#include "version.h"

namespace invoice {
namespace {

// The texts of the command line.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::CommandLine)
};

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

void setWindowIcon() {
    QGuiApplication::setDesktopFileName(QStringLiteral("invoice"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("invoice"), QIcon(QStringLiteral(":/invoice.svg"))));
}

// The preview of a saved page file, as a double-click on it opens it; the program ends when it
// closes. A file that cannot be read is told in the error box and on standard error.
int showPageFile(const QString& fileName) {
    setWindowIcon();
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

int runWindows(const WindowRun& run) {
    const CommandLine& commandLine = *run.commandLine;
    Connection::setDefaultStatementTimeout(run.statementTimeout);
    Application app(*run.argc, run.argv);
    run.translations->install();
    if (run.started != nullptr) {
        run.started();
    }
    // The report's numbers and date follow the locale asked for, else the system's.
    if (run.locale) {
        QLocale::setDefault(*run.locale);
    }
    QApplication::setApplicationName(QStringLiteral("invoice"));
    QApplication::setApplicationVersion(QStringLiteral(INVOICE_VERSION));
    if (commandLine.action == CommandLine::Action::Pages) {
        return showPageFile(commandLine.pageFile);
    }
    if (commandLine.action == CommandLine::Action::Render) {
        setPrinterOutput(newPrinterOutput);
        return runHeadless(commandLine, *run.connection);
    }

    // The main window: creating it opens the connection (a failure shows the error box and
    // the window opens all the same); the program ends when it closes.
    setWindowIcon();
    Form1 form(run.connection->text, connectionHint(*run.connection));
    form.show();
    return QApplication::exec();
}

}  // namespace invoice
