#include "previewwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

#include "error.h"
#include "filedialogs.h"
#include "icons.h"
#include "messagebox.h"
#include "noticebar.h"
#include "pagefile.h"
#include "pageview.h"
#include "printjob.h"

namespace invoice {

struct PreviewWindow::Private {
    PreviewWindow* q;
    ReportContent content;
    PageView* view = nullptr;
    NoticeBar* notices = nullptr;
    PrintJob printJob;

    QLabel* progressLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* pageLabel = nullptr;
    QLabel* zoomLabel = nullptr;
    QAction* printerSetupAction = nullptr;
    QAction* printAction = nullptr;

    Private(PreviewWindow* window, ReportContent c)
        : q(window), content(std::move(c)), printJob(window) {}

    // ---- The window ----

    void buildWindow() {
        q->setWindowTitle(QStringLiteral("Print Preview"));
        q->resize(1000, 800);
        // What the pages lose, above them; a line chosen shows its page and frames its element.
        auto* page = new QWidget(q);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        notices = new NoticeBar(page);
        view = new PageView(page);
        column->addWidget(notices);
        column->addWidget(view);
        q->setCentralWidget(page);
        view->generationStarted = [this] { notices->clear(); };
        view->pageGenerated = [this](const std::vector<Finding>& findings, int number) {
            notices->addPage(findings, number);
        };
        notices->chosen = [this](const Finding& finding) {
            view->showElement(finding.page, finding.boxMm);
        };

        auto* bar = new QToolBar(QStringLiteral("Preview"), q);
        bar->setObjectName(QStringLiteral("previewToolBar"));
        bar->setMovable(false);
        bar->setFloatable(false);
        bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        bar->toggleViewAction()->setEnabled(false);
        q->addToolBar(bar);
        addViewCommands(bar);
        bar->addSeparator();
        addPrintCommands(bar);
        bar->addSeparator();
        addFileCommands(bar);
        bar->addSeparator();
        addCommand(bar, "closeAction", QStringLiteral("Close"),
                   themeIcon(q, "window-close", QStyle::SP_DialogCloseButton),
                   {QKeySequence(Qt::Key_Escape)}, [this] { q->close(); });

        buildStatusBar();
        view->changed = [this] { updateStatus(); };
    }

    QAction* addCommand(QToolBar* toolBar, const char* objectName, const QString& text,
                        const QIcon& icon, const QList<QKeySequence>& keys,
                        std::function<void()> run, bool iconOnly = false) {
        auto* action = new QAction(icon, text, q);
        action->setObjectName(QLatin1String(objectName));
        action->setShortcuts(keys);
        QString tip = text;
        if (!keys.isEmpty()) {
            tip += QStringLiteral(" (%1)").arg(keys.first().toString(QKeySequence::NativeText));
        }
        action->setToolTip(tip);
        QObject::connect(action, &QAction::triggered, q, std::move(run));
        toolBar->addAction(action);
        if (iconOnly) {
            if (auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(action))) {
                button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            }
        }
        q->addAction(action);  // the keys work also when the tool bar is hidden
        return action;
    }

    // The zoom, then the page movement.
    void addViewCommands(QToolBar* bar) {
        using Zoom = PageView::ZoomMode;
        addCommand(bar, "zoomFitAction", QStringLiteral("Fit Page"), fitPageIcon(),
                   {QKeySequence(Qt::Key_F)}, [this] { view->setZoom(Zoom::FitPage); });
        addCommand(bar, "zoom100Action", QStringLiteral("100 %"), actualSizeIcon(),
                   {QKeySequence(Qt::CTRL | Qt::Key_0), QKeySequence(Qt::Key_1)},
                   [this] { view->setZoom(Zoom::Percent); });
        addCommand(bar, "zoomWidthAction", QStringLiteral("Fit Width"), fitWidthIcon(),
                   {QKeySequence(Qt::Key_W)}, [this] { view->setZoom(Zoom::FitWidth); });
        bar->addSeparator();
        // The arrows speak for themselves; their names are in the tool tips.
        addCommand(
            bar, "firstPageAction", QStringLiteral("First Page"),
            themeIcon(q, "go-first", QStyle::SP_MediaSkipBackward),
            {QKeySequence(Qt::Key_Home), QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
            [this] { view->goTo(0); }, true);
        addCommand(
            bar, "previousPageAction", QStringLiteral("Previous Page"),
            themeIcon(q, "go-previous", QStyle::SP_ArrowLeft), {QKeySequence(Qt::Key_PageUp)},
            [this] { view->goTo(view->currentIndex() - 1); }, true);
        addCommand(
            bar, "nextPageAction", QStringLiteral("Next Page"),
            themeIcon(q, "go-next", QStyle::SP_ArrowRight), {QKeySequence(Qt::Key_PageDown)},
            [this] { view->goTo(view->currentIndex() + 1); }, true);
        addCommand(
            bar, "lastPageAction", QStringLiteral("Last Page"),
            themeIcon(q, "go-last", QStyle::SP_MediaSkipForward),
            {QKeySequence(Qt::Key_End), QKeySequence(Qt::CTRL | Qt::Key_PageDown)},
            [this] { view->goTo(view->generatedPages() - 1); }, true);
    }

    void addPrintCommands(QToolBar* bar) {
        printerSetupAction =
            addCommand(bar, "printerSetupAction", QStringLiteral("Printer Setup…"),
                       printerSetupIcon(), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
                       [this] { showPrinterSetup(q, view->generatedPages()); });
        printAction = addCommand(bar, "printAction", QStringLiteral("Print"), printIcon(),
                                 {QKeySequence::Print}, [this] { print(); });
    }

    void addFileCommands(QToolBar* bar) {
        const QString pageFiles = QStringLiteral("Invoice page files (*.ipf)");
        addCommand(bar, "savePagesAction", QStringLiteral("Save Pages…"),
                   themeIcon(q, "document-save", QStyle::SP_DialogSaveButton), {QKeySequence::Save},
                   [this, pageFiles] {
                       runFileCommand(true, QStringLiteral("Save Pages"), pageFiles,
                                      QStringLiteral("ipf"),
                                      [this](const QString& name) { q->savePages(name); });
                   });
        addCommand(bar, "loadPagesAction", QStringLiteral("Load Pages…"),
                   themeIcon(q, "document-open", QStyle::SP_DialogOpenButton), {QKeySequence::Open},
                   [this, pageFiles] {
                       runFileCommand(false, QStringLiteral("Load Pages"), pageFiles,
                                      QStringLiteral("ipf"),
                                      [this](const QString& name) { q->loadPages(name); });
                   });
        addCommand(bar, "exportPdfAction", QStringLiteral("Export PDF…"), pdfIcon(),
                   {QKeySequence(Qt::CTRL | Qt::Key_E)}, [this] {
                       runFileCommand(true, QStringLiteral("Export to PDF"),
                                      QStringLiteral("PDF files (*.pdf)"), QStringLiteral("pdf"),
                                      [this](const QString& name) { q->exportPdf(name); });
                   });
    }

    // Generation's progress at the left, the page shown and the zoom at the right.
    void buildStatusBar() {
        progressLabel = new QLabel(q);
        progressLabel->setObjectName(QStringLiteral("progressLabel"));
        progressBar = new QProgressBar(q);
        progressBar->setObjectName(QStringLiteral("progressBar"));
        progressBar->setMaximumWidth(200);
        progressBar->setTextVisible(false);
        pageLabel = new QLabel(q);
        pageLabel->setObjectName(QStringLiteral("pageLabel"));
        zoomLabel = new QLabel(q);
        zoomLabel->setObjectName(QStringLiteral("zoomLabel"));
        zoomLabel->setMinimumWidth(
            pageLabel->fontMetrics().horizontalAdvance(QStringLiteral("0000 %")));
        zoomLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        q->statusBar()->addWidget(progressLabel);
        q->statusBar()->addWidget(progressBar);
        q->statusBar()->addPermanentWidget(pageLabel);
        q->statusBar()->addPermanentWidget(zoomLabel);
    }

    // Printing waits for every page.
    void updateStatus() {
        const int generated = view->generatedPages();
        pageLabel->setText(QStringLiteral("Page %1 of %2")
                               .arg(generated == 0 ? 0 : view->currentIndex() + 1)
                               .arg(generated));
        zoomLabel->setText(QStringLiteral("%1 %").arg(qRound(view->zoom() * 100)));
        const bool done = view->generationFinished();
        progressLabel->setVisible(!done);
        progressBar->setVisible(!done);
        if (!done) {
            const int total = view->totalPages();
            progressLabel->setText(
                QStringLiteral("Generating page %1 of %2…").arg(generated + 1).arg(total));
            progressBar->setRange(0, total);
            progressBar->setValue(generated);
        }
        printerSetupAction->setEnabled(done);
        printAction->setEnabled(done);
    }

    // ---- Commands ----

    void print() {
        if (QPrinterInfo::availablePrinterNames().isEmpty()) {
            showWarningBox(q, QStringLiteral("No printer is installed. Install a printer to print "
                                             "the invoice, or export it to PDF"));
            return;
        }
        try {
            q->printOn(sharedPrinter());
        } catch (const Error& e) {
            showErrorBox(q, e.message());
        }
    }

    // Asks for the file (Save and Export suggest invoice-NUMBER.EXTENSION in the folder last
    // used), then runs command on it; an error shows in the error box.
    void runFileCommand(bool save, const QString& caption, const QString& filter,
                        const QString& suffix, const std::function<void(const QString&)>& command) {
        const QString name = save
                                 ? askSaveFileName(q, caption, filter, suffix,
                                                   suggestedFileName(content.invoiceNumber, suffix))
                                 : askOpenFileName(q, caption, filter);
        if (name.isEmpty()) {
            return;
        }
        try {
            command(name);
        } catch (const Error& e) {
            showErrorBox(q, e.message());
        }
    }
};

PreviewWindow::PreviewWindow(ReportContent content, QWidget* parent)
    : QMainWindow(parent), d(std::make_unique<Private>(this, std::move(content))) {
    d->buildWindow();
    d->updateStatus();
    d->view->showContent(d->content);
    d->view->setFocus();
}

PreviewWindow::~PreviewWindow() {
    d->printJob.cancel();
    // The page view calls back into d when it changes; it goes first.
    delete takeCentralWidget();
}

int PreviewWindow::pageCount() const {
    return d->view->generatedPages();
}

bool PreviewWindow::generationFinished() const {
    return d->view->generationFinished();
}

int PreviewWindow::currentPage() const {
    return d->view->generatedPages() == 0 ? 0 : d->view->currentIndex() + 1;
}

double PreviewWindow::zoomPercent() const {
    return d->view->zoom() * 100;
}

void PreviewWindow::savePages(const QString& fileName) const {
    savePageFile(fileName, d->content);
}

void PreviewWindow::loadPages(const QString& fileName) {
    d->content = loadPageFile(fileName);
    d->view->showContent(d->content);
}

void PreviewWindow::exportPdf(const QString& fileName) const {
    writePdf(QuickRep1(), d->content, fileName);
}

void PreviewWindow::printOn(QPrinter& printer) {
    d->printJob.start(d->content, printer, d->view->currentIndex());
}

bool PreviewWindow::printing() const {
    return d->printJob.running();
}

QPrinter& PreviewWindow::sharedPrinter() {
    return invoice::sharedPrinter();
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
    d->view->stopGeneration();
    d->printJob.cancel();
    QMainWindow::closeEvent(event);
}

void PreviewWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    d->view->continueGeneration();
}

}  // namespace invoice
