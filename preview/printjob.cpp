#include "printjob.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <algorithm>
#include <set>
#include <vector>

#include "error.h"
#include "messagebox.h"
#include "pagesetup.h"

namespace invoice {
namespace {

// Printers painted on now; one printer serves one print at a time.
std::set<const QPrinter*>& printersInUse() {
    static std::set<const QPrinter*> printers;
    return printers;
}

QString busyMessage() {
    return QStringLiteral("The printer is busy with another print; try again when it has finished");
}

QPrinter* theSharedPrinter = nullptr;

void deleteSharedPrinter() {
    delete theSharedPrinter;
    theSharedPrinter = nullptr;
}

// The whole sheet to draw on: a printer takes no margins inside its unprintable edges otherwise.
bool putOnReportPage(QPrinter& printer) {
    printer.setFullPage(true);
    return setReportPage(printer);
}

// The pages of the printer's range, each once.
std::vector<int> pagesInRange(const QPrinter& printer, int pageCount, int currentIndex) {
    std::vector<int> chosen;
    switch (printer.printRange()) {
        case QPrinter::PageRange: {
            const QPageRanges ranges = printer.pageRanges();
            for (int page = 1; page <= pageCount; ++page) {
                if (ranges.isEmpty() || ranges.contains(page)) {
                    chosen.push_back(page - 1);
                }
            }
            break;
        }
        case QPrinter::CurrentPage:
            chosen.push_back(std::clamp(currentIndex, 0, pageCount - 1));
            break;
        case QPrinter::AllPages:
        case QPrinter::Selection:
            for (int page = 0; page < pageCount; ++page) {
                chosen.push_back(page);
            }
            break;
    }
    return chosen;
}

// The sheets to print, in order, as indexes into the invoice's pageCount pages: the pages of the
// printer's range (all, from-to, or currentIndex, the page shown), each copy the printer cannot
// make itself sent again, collated or not. Throws Error when the range holds none of the pages.
std::vector<int> printSequence(const QPrinter& printer, int pageCount, int currentIndex) {
    const std::vector<int> chosen = pagesInRange(printer, pageCount, currentIndex);
    if (chosen.empty()) {
        throw Error(QStringLiteral("The invoice has %1 pages; the page range of the printer "
                                   "holds none of them")
                        .arg(pageCount));
    }
    // A printer that cannot make copies itself is sent every copy.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    std::vector<int> sequence;
    if (printer.collateCopies()) {
        for (int c = 0; c < copies; ++c) {
            sequence.insert(sequence.end(), chosen.begin(), chosen.end());
        }
    } else {
        for (int page : chosen) {
            sequence.insert(sequence.end(), static_cast<size_t>(copies), page);
        }
    }
    return sequence;
}

QProgressDialog* newProgressDialog(QWidget* window, size_t sheets) {
    auto* progress = new QProgressDialog(window);
    progress->setObjectName(QStringLiteral("printProgress"));
    progress->setWindowTitle(QStringLiteral("Print"));
    progress->setLabelText(QStringLiteral("Printing page 1 of %1…").arg(sheets));
    progress->setRange(0, static_cast<int>(sheets));
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);
    return progress;
}

}  // namespace

QPrinter& sharedPrinter() {
    if (!theSharedPrinter) {
        theSharedPrinter = new QPrinter(QPrinter::HighResolution);
        // The dialog offers the report's page first; every print sets it again.
        putOnReportPage(*theSharedPrinter);
        // Printers belong to the application's platform: they go before it does.
        qAddPostRoutine(deleteSharedPrinter);
    }
    return *theSharedPrinter;
}

void showPrinterSetup(QWidget* parent, int pageCount) {
    QPrinter& printer = sharedPrinter();
    if (printersInUse().count(&printer) != 0) {
        showWarningBox(parent, busyMessage());
        return;
    }
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Printer Setup"));
    dialog.setOptions(
        QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCurrentPage |
        QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize);
    dialog.setMinMax(1, pageCount);
    dialog.exec();
}

// One run of the report on a printer.
struct PrintJob::Run {
    QPrinter* printer = nullptr;
    ReportContent content;
    std::vector<PageLayout> layouts;
    std::vector<int> sequence;  // the pages to print, in order, as indexes into layouts
    size_t done = 0;
    QPainter painter;
    QPointer<QProgressDialog> progress;

    ~Run() {
        if (painter.isActive()) {
            printer->abort();
            painter.end();
        }
        if (printer) {
            printersInUse().erase(printer);
        }
        if (progress) {
            progress->hide();
            progress->deleteLater();
        }
    }
};

PrintJob::PrintJob(QWidget* window) : window_(window) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, window_, [this] { printNext(); });
}

PrintJob::~PrintJob() {
    cancel();
}

void PrintJob::start(const ReportContent& content, QPrinter& printer, int currentIndex) {
    if (run_ || printersInUse().count(&printer) != 0) {
        throw Error(busyMessage());
    }
    auto run = std::make_unique<Run>();
    run->content = content;
    run->layouts = paginate(QuickRep1(), run->content.table.recordCount());
    run->sequence = printSequence(printer, static_cast<int>(run->layouts.size()), currentIndex);

    if (!putOnReportPage(printer)) {
        throw Error(QStringLiteral("The printer %1 cannot print on the invoice's page (Letter, "
                                   "no margins)")
                        .arg(printer.printerName()));
    }
    printer.setDocName(QStringLiteral("Commercial invoice"));
    if (!run->painter.begin(&printer)) {
        throw Error(
            QStringLiteral("The printer %1 could not be opened").arg(printer.printerName()));
    }
    run->printer = &printer;
    printersInUse().insert(&printer);

    run->progress = newProgressDialog(window_, run->sequence.size());
    QObject::connect(run->progress, &QProgressDialog::canceled, window_, [this] { cancel(); });
    run->progress->show();

    run_ = std::move(run);
    timer_.start();
}

void PrintJob::cancel() {
    timer_.stop();
    run_.reset();
}

void PrintJob::printNext() {
    Run& run = *run_;
    try {
        if (run.done > 0 && !run.printer->newPage()) {
            throw Error(QStringLiteral("A new page could not be started on the printer"));
        }
        paintPage(run.painter, QuickRep1(), run.content,
                  run.layouts[static_cast<size_t>(run.sequence[run.done])]);
        ++run.done;
        if (run.done == run.sequence.size()) {
            timer_.stop();
            if (!run.painter.end()) {
                throw Error(QStringLiteral("The printer could not complete the print"));
            }
            run_.reset();
            return;
        }
        if (run.progress) {
            run.progress->setValue(static_cast<int>(run.done));
            run.progress->setLabelText(QStringLiteral("Printing page %1 of %2…")
                                           .arg(run.done + 1)
                                           .arg(run.sequence.size()));
        }
    } catch (const Error& e) {
        cancel();
        showErrorBox(window_, e.message());
    }
}

}  // namespace invoice
