/*
 * Turns an invoice snapshot into a print. The pages come from the printer's range and copies, and
 * they are drawn either onto a print-system job or into a PDF file that replaces its target only
 * when complete. A JobFile holds one print, and each PrinterInUse entry in a shared set marks a
 * QPrinter as being painted on. PrintJob feeds a JobFile one sheet per event-loop turn from a
 * zero-interval timer, behind a progress dialog, while printNow draws every sheet in one call. The
 * remaining functions own the program-wide printer, run its setup dialog and word the messages
 * about a print.
 */
#include "printjob.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <algorithm>
#include <set>
#include <vector>

#include "draw.h"
#include "error.h"
#include "messagebox.h"
#include "pagesetup.h"
#include "pagination.h"
#include "pdfmetadata.h"
#include "pdfoutput.h"
#include "pdfwriter.h"
#include "printsystem.h"

namespace invoice {
namespace {

// The texts of printing.
struct Text {
    // Gives Text::tr the context "invoice::PrintJob", the same context the free functions pass to
    // QCoreApplication::translate, so all of these texts share one translation context.
    Q_DECLARE_TR_FUNCTIONS(invoice::PrintJob)
};

// Printers painted on now; one printer serves one print at a time.
std::set<const QPrinter*>& printersInUse() {
    // Keyed by address: only PrinterInUse adds and removes entries, and showPrinterSetup reads the
    // set to refuse changing a printer that is being painted on.
    static std::set<const QPrinter*> printers;
    return printers;
}

QString busyMessage() {
    return Text::tr("The printer is busy with another print; try again when it has finished");
}

// Created on the first sharedPrinter call and deleted by the post routine that call registers.
QPrinter* theSharedPrinter = nullptr;

void deleteSharedPrinter() {
    delete theSharedPrinter;
    // Reset to null so that a later sharedPrinter call makes a new printer instead of returning
    // freed memory.
    theSharedPrinter = nullptr;
}

// The whole sheet to draw on: a printer takes no margins inside its unprintable edges otherwise.
bool putOnReportPage(QPrinter& printer) {
    printer.setFullPage(true);
    return setReportPage(printer);
}

// Whether the printer goes to the print system (not to a file).
bool toPrintSystem(const QPrinter& printer) {
    // A native-format printer with an output file name, like a PDF-format printer, writes a file;
    // JobFile sends both of these through PdfFileOutput.
    return printer.outputFormat() == QPrinter::NativeFormat && printer.outputFileName().isEmpty();
}

// The pages of the printer's range, each once.
std::vector<int> pagesInRange(const QPrinter& printer, int pageCount, int currentIndex) {
    // Holds 0-based page indexes, while printer ranges count pages from 1.
    std::vector<int> chosen;
    switch (printer.printRange()) {
        case QPrinter::PageRange: {
            const QPageRanges ranges = printer.pageRanges();
            // For example, a range of 2-3 on a 5-page invoice gives {1, 2}, and 7-9 gives nothing;
            // a PageRange with no ranges set takes every page.
            for (int page = 1; page <= pageCount; ++page) {
                if (ranges.isEmpty() || ranges.contains(page)) {
                    chosen.push_back(page - 1);
                }
            }
            break;
        }
        case QPrinter::CurrentPage:
            // A current index past the last page falls back to the last page; for example, index 7
            // with 3 pages gives 2.
            chosen.push_back(std::clamp(currentIndex, 0, pageCount - 1));
            break;
        case QPrinter::AllPages:
        // Selection is treated as all pages, and the setup dialog offers no selection option.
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
    if (chosen.empty()) {  // fitPageRange makes this rare: a range that lost its pages
        throw Error(Text::tr("The invoice has %1 pages; the page range of the printer "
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

// The range is the sheet count and printNext sets the value to the sheets done. Auto close and
// auto reset are off so that reaching the maximum neither hides nor resets the dialog before the
// "Sending" label shows; Run's destructor hides and deletes it.
QProgressDialog* newProgressDialog(QWidget* window, size_t sheets) {
    auto* progress = new QProgressDialog(window);
    progress->setObjectName(QStringLiteral("printProgress"));
    progress->setWindowTitle(Text::tr("Print"));
    progress->setLabelText(Text::tr("Printing page 1 of %1…").arg(sheets));
    progress->setRange(0, static_cast<int>(sheets));
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);
    return progress;
}

// The file the printer's output file name asks for, written whole: a PDF of the sheets that
// replaces the file only when it is complete.
class PdfFileOutput final : public SheetOutput {
  public:
    // QSaveFile writes to a temporary file and only commit() puts it in place; if opening fails,
    // the constructor throws before any PDF writer exists.
    PdfFileOutput(const QString& fileName, const PrintSheet& sheet, const QString& title)
        : file_(std::make_unique<QSaveFile>(fileName)) {
        if (!file_->open(QIODevice::WriteOnly)) {
            throw Error(Text::tr("Cannot create file %1. %2").arg(fileName, file_->errorString()));
        }
        pdf_ = std::make_unique<PdfSheets>(file_.get(), sheet, title);
    }
    // The PDF writer is dropped before the save file it writes into. After a successful commit the
    // file is no longer open, so only an unsent PDF is discarded.
    ~PdfFileOutput() override {
        pdf_.reset();
        if (file_->isOpen()) {
            file_->cancelWriting();
        }
    }
    PdfFileOutput(const PdfFileOutput&) = delete;
    PdfFileOutput& operator=(const PdfFileOutput&) = delete;

    void addSheet(const Draw& draw) override { pdf_->add(draw); }

    // A file has no print-system job, so the job number is 0.
    int send() override {
        pdf_->end();
        if (!file_->commit()) {
            throw Error(
                Text::tr("Cannot write file %1. %2").arg(file_->fileName(), file_->errorString()));
        }
        return 0;
    }

  private:
    std::unique_ptr<QSaveFile> file_;
    std::unique_ptr<PdfSheets> pdf_;
};

// One print being made: the pages chosen, drawn one at a time on the sheets of the print
// system's job or of the output file, then handed over as a whole. Destroyed before finish(), it
// leaves nothing behind and sends nothing.
class JobFile {
  public:
    // Throws Error when the range holds no page, when no printer is named or when the file cannot
    // be created; nothing is sent in those cases.
    JobFile(const ReportContent& content, QPrinter& printer, int currentIndex)
        : printer_(printer), content_(content) {
        // Paginates from the member copy of the content, which every later sheet is drawn from.
        layouts_ = paginate(QuickRep1(), content_.table.recordCount());
        sequence_ = printSequence(printer, static_cast<int>(layouts_.size()), currentIndex);
        pages_ = static_cast<int>(
            pagesInRange(printer, static_cast<int>(layouts_.size()), currentIndex).size());
        const PrintSheet sheet = printSheetOf(printer);
        if (toPrintSystem(printer)) {
            if (printer.printerName().isEmpty()) {
                throw Error(Text::tr("No printer is chosen"));
            }
            // A print-system job on the chosen printer, titled with the invoice title.
            output_ = newPrintSystemJob(printer, sheet, jobName(content_));
        } else {
            output_ =
                std::make_unique<PdfFileOutput>(printer.outputFileName(), sheet, jobName(content_));
        }
    }

    size_t sheets() const { return sequence_.size(); }
    // What went out, once finish() has sent it.
    PrintSent sent(int job) const {
        PrintSent sent;
        sent.job = job;
        // Reads the printer as it is when called, which is one reason the printer must outlive the
        // print.
        sent.toFile = !toPrintSystem(printer_);
        sent.destination = sent.toFile ? printer_.outputFileName() : printer_.printerName();
        // Reports the copies asked for, also when the printer makes them itself and the sequence
        // holds one copy.
        sent.copies = std::max(1, printer_.copyCount());
        sent.pages = pages_;
        return sent;
    }
    size_t done() const { return done_; }
    // Once this is true, paintNext must not be called again: it would index past the end of the
    // sequence.
    bool complete() const { return done_ == sequence_.size(); }

    void paintNext() {
        // The sequence entry is an index into the layouts; both lambdas below hold this reference
        // and this, so they are valid only while the JobFile lives.
        const PageLayout& page = layouts_[static_cast<size_t>(sequence_[done_])];
        // The program's own PDF writer takes the page as the PDF export lays it out, unless it
        // has a picture that writer cannot draw.
        std::function<PageDrawing()> layOut;
        if (PdfWriter::canWrite(content_.QRImage1)) {
            layOut = [this, &page] { return layOutPdfPage(QuickRep1(), content_, page); };
        }
        output_->addSheet(SheetOutput::Draw(
            [this, &page](QPainter& painter) { paintPage(painter, QuickRep1(), content_, page); },
            std::move(layOut)));
        // Advanced only after addSheet returns, so a sheet that throws is not counted as done.
        ++done_;
    }

    // Sends the sheets as one job (or commits the PDF file). Returns the job number.
    int finish() { return output_->send(); }

  private:
    QPrinter& printer_;
    ReportContent content_;
    std::vector<PageLayout> layouts_;
    std::vector<int> sequence_;
    int pages_ = 0;  // of one copy
    size_t done_ = 0;
    // Members are destroyed in reverse order, so the output, declared last, goes first, while the
    // content and layouts its drawings refer to still exist.
    std::unique_ptr<SheetOutput> output_;  // goes before the pages it may draw
};

// Marks a printer busy while it lives.
class PrinterInUse {
  public:
    explicit PrinterInUse(const QPrinter& printer) : printer_(&printer) {
        // insert reports false when the printer is already in the set. Throwing then skips the
        // destructor, so the other print's entry is not erased.
        if (!printersInUse().insert(printer_).second) {
            throw Error(busyMessage());
        }
    }
    // Frees the printer for setup and for the next print.
    ~PrinterInUse() { printersInUse().erase(printer_); }
    PrinterInUse(const PrinterInUse&) = delete;
    PrinterInUse& operator=(const PrinterInUse&) = delete;

  private:
    const QPrinter* printer_;
};

}  // namespace

// Made in high resolution and set to the report page, so the first setup dialog and the first
// print already use the invoice's page.
QPrinter& sharedPrinter() {
    if (!theSharedPrinter) {
        theSharedPrinter = new QPrinter(QPrinter::HighResolution);
        // The dialog offers the report's page first.
        putOnReportPage(*theSharedPrinter);
        // Printers belong to the application's platform: they go before it does.
        qAddPostRoutine(deleteSharedPrinter);
    }
    return *theSharedPrinter;
}

// For example, 2 copies of a range "1-3" on a printer named P give "2 copies of pages 1-3 on P". A
// range with no invoice page is described as all pages, which is what fitPageRange switches it to.
QString describePrint(const QPrinter& printer, int pageCount) {
    const int copies = std::max(1, printer.copyCount());
    const QString copyCount =
        (copies == 1 ? QCoreApplication::translate("invoice::PrintJob", "1 copy")
                     : QCoreApplication::translate("invoice::PrintJob", "%1 copies").arg(copies));
    QString pages;
    switch (printer.printRange()) {
        case QPrinter::PageRange:
            // A from-page of 0 means no range was entered.
            if (printer.fromPage() == 0) {
                pages = QCoreApplication::translate("invoice::PrintJob", "all pages");
            } else if (pagesInRange(printer, pageCount, 0).empty()) {
                pages =
                    QCoreApplication::translate(
                        "invoice::PrintJob", "all pages (the page range %1 is not in this invoice)")
                        .arg(printer.pageRanges().toString());
            } else {
                const QString range = printer.pageRanges().toString();
                pages =
                    range.contains(u'-') || range.contains(u',')
                        ? QCoreApplication::translate("invoice::PrintJob", "pages %1").arg(range)
                        : QCoreApplication::translate("invoice::PrintJob", "page %1").arg(range);
            }
            break;
        case QPrinter::CurrentPage:
            pages = QCoreApplication::translate("invoice::PrintJob", "the page shown");
            break;
        case QPrinter::AllPages:
        case QPrinter::Selection:
            pages = QCoreApplication::translate("invoice::PrintJob", "all pages");
            break;
    }
    QString where;
    if (!toPrintSystem(printer)) {
        where = QCoreApplication::translate("invoice::PrintJob", "to the file %1")
                    .arg(printer.outputFileName());
    } else if (printer.printerName().isEmpty()) {
        where = QCoreApplication::translate("invoice::PrintJob", "with no printer chosen");
    } else {
        where =
            QCoreApplication::translate("invoice::PrintJob", "on %1").arg(printer.printerName());
    }
    return QCoreApplication::translate("invoice::PrintJob", "%1 of %2 %3")
        .arg(copyCount, pages, where);
}

// For example, 2 copies of 3 pages sent to P read "Sent to P: 2 copies of 3 pages".
QString describeSent(const PrintSent& sent) {
    const QString copies =
        sent.copies == 1
            ? QCoreApplication::translate("invoice::PrintJob", "1 copy")
            : QCoreApplication::translate("invoice::PrintJob", "%1 copies").arg(sent.copies);
    const QString pages =
        sent.pages == 1
            ? QCoreApplication::translate("invoice::PrintJob", "1 page")
            : QCoreApplication::translate("invoice::PrintJob", "%1 pages").arg(sent.pages);
    return (sent.toFile
                ? QCoreApplication::translate("invoice::PrintJob", "Written to %1: %2 of %3")
                : QCoreApplication::translate("invoice::PrintJob", "Sent to %1: %2 of %3"))
        .arg(sent.destination, copies, pages);
}

QString jobName(const ReportContent& content) {
    return invoiceTitle(content.invoiceNumber);
}

// Files and any printer that lists Letter paper, or lists no sizes at all, get the default sheet.
// Otherwise the invoice is fitted, with fitReportPage, onto the printer's default paper inside its
// unprintable edges.
PrintSheet printSheetOf(const QPrinter& printer) {
    PrintSheet sheet;
    if (!toPrintSystem(printer)) {
        return sheet;
    }
    const QPrinterInfo info(printer);
    const QList<QPageSize> sizes = info.supportedPageSizes();
    const QPageSize letter(QPageSize::Letter);
    const bool hasLetter =
        sizes.isEmpty() || std::any_of(sizes.begin(), sizes.end(), [&](const QPageSize& size) {
            return size.isEquivalentTo(letter);
        });
    if (hasLetter) {
        return sheet;
    }
    QPageSize paper = info.defaultPageSize();
    if (!paper.isValid()) {
        // The list cannot be empty here, because an empty list counts as having Letter.
        paper = sizes.constFirst();
    }
    // The printer's unprintable edges on that paper, as its driver tells them.
    QPrinter probe(QPrinter::HighResolution);
    probe.setPrinterName(printer.printerName());
    // Portrait, since the invoice always prints portrait and the margins depend on the
    // orientation.
    probe.setPageOrientation(QPageLayout::Portrait);
    probe.setPageSize(paper);
    QPageLayout probed = probe.pageLayout();
    probed.setUnits(QPageLayout::Point);
    const QMarginsF edges = probed.minimumMargins();
    sheet.paper = paper;
    sheet.letter = false;
    sheet.fit = fitReportPage(paper.size(QPageSize::Point), edges);
    return sheet;
}

// Empty for Letter, so callers have nothing to show. For example, a scale of 0.94 reads "at 94 %".
QString describeSheet(const QPrinter& printer, const PrintSheet& sheet) {
    if (sheet.letter) {
        return {};
    }
    return Text::tr(
               "The printer %1 has no Letter paper: the invoice prints whole on %2, "
               "at %3 %")
        .arg(printer.printerName(), sheet.paper.name())
        .arg(qRound(sheet.fit.scale * 100));
}

// Acts only on an entered page range that holds no invoice page. For example, a range of 5-6 on a
// 3-page invoice becomes all pages, and the note says the invoice has 3 pages.
QString fitPageRange(QPrinter& printer, int pageCount) {
    if (printer.printRange() != QPrinter::PageRange || printer.fromPage() == 0 ||
        !pagesInRange(printer, pageCount, 0).empty()) {
        return {};
    }
    const QString range = printer.pageRanges().toString();
    printer.setPrintRange(QPrinter::AllPages);
    printer.setPageRanges(QPageRanges());
    return Text::tr(
               "The page range %1 is not in this invoice of %2 %3; all pages are "
               "printed")
        .arg(range)
        .arg(pageCount)
        .arg(pageCount == 1 ? Text::tr("page") : Text::tr("pages"));
}

QString showPrinterSetup(QWidget* parent, int pageCount) {
    QPrinter& printer = sharedPrinter();
    // The dialog writes its choices into the printer, so it is refused while that printer is being
    // painted on.
    if (printersInUse().count(&printer) != 0) {
        showWarningBox(parent, busyMessage());
        return {};
    }
    QStringList notes;
    const QString rangeNote = fitPageRange(printer, pageCount);
    if (!rangeNote.isEmpty()) {
        notes << rangeNote;
    }
    QPrintDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("printerSetupDialog"));
    dialog.setWindowTitle(Text::tr("Printer Setup"));
    dialog.setOptions(
        QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCurrentPage |
        QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize);
    // Page numbers in the dialog are bounded by the invoice's pages.
    dialog.setMinMax(1, pageCount);
    // The dialog only chooses; Print is the preview's command.
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
        if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) {
            ok->setText(Text::tr("OK"));
        }
    }
    // Only an accepted dialog can change the orientation; a landscape choice is undone and noted.
    if (dialog.exec() == QDialog::Accepted &&
        printer.pageLayout().orientation() != QPageLayout::Portrait) {
        putOnReportPage(printer);
        notes << Text::tr("The invoice is a portrait form: it prints portrait");
    }
    // Several notes are joined with "; ", and the result is empty when there is nothing to report.
    return notes.join(QStringLiteral("; "));
}

// Draws every sheet in this one call, with no progress window. busy is declared before job, so the
// unsent job is destroyed first if anything throws, and the printer is freed afterwards.
int printNow(const ReportContent& content, QPrinter& printer, int currentIndex) {
    PrinterInUse busy(printer);
    JobFile job(content, printer, currentIndex);
    while (!job.complete()) {
        job.paintNext();
    }
    return job.finish();
}

// One run of the report on a printer.
struct PrintJob::Run {
    std::unique_ptr<PrinterInUse> busy;
    std::unique_ptr<JobFile> job;
    QPointer<QProgressDialog> progress;

    ~Run() {
        job.reset();  // nothing of an unfinished print goes out
        if (progress) {
            progress->hide();
            progress->deleteLater();
        }
    }
};

PrintJob::PrintJob(QWidget* window) : window_(window) {
    // An interval of 0 fires on each turn of the event loop. window_ is the connection's context,
    // so the connection ends when the window is destroyed.
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, window_, [this] { printNext(); });
}

PrintJob::~PrintJob() {
    // Stops the timer and drops any unfinished run, which then sends nothing.
    cancel();
}

// Only one print per PrintJob at a time: a second start throws while run_ is set.
void PrintJob::start(const ReportContent& content, QPrinter& printer, int currentIndex) {
    if (run_) {
        throw Error(busyMessage());
    }
    auto run = std::make_unique<Run>();
    // The printer is marked busy before fitPageRange changes it, and the range is fitted before
    // JobFile reads it. If JobFile throws, the local run is destroyed and the printer is freed.
    run->busy = std::make_unique<PrinterInUse>(printer);
    const QString note = fitPageRange(
        printer, static_cast<int>(paginate(QuickRep1(), content.table.recordCount()).size()));
    run->job = std::make_unique<JobFile>(content, printer, currentIndex);
    if (!note.isEmpty() && noted) {
        noted(note);
    }
    run->progress = newProgressDialog(window_, run->job->sheets());
    // Cancel destroys the Run, and since painting happens only in timer slots, it stops between
    // sheets.
    QObject::connect(run->progress, &QProgressDialog::canceled, window_, [this] { cancel(); });
    run->progress->show();

    // run_ is set only after every step above succeeded, so printNext always finds a job.
    run_ = std::move(run);
    timer_.start();
}

void PrintJob::cancel() {
    // The timer stops first because printNext dereferences run_ without checking it.
    timer_.stop();
    run_.reset();
}

void PrintJob::printNext() {
    // Valid because the timer runs only while run_ is set.
    Run& run = *run_;
    try {
        run.job->paintNext();
        if (run.job->complete()) {
            timer_.stop();
            if (run.progress) {
                run.progress->setLabelText(Text::tr("Sending the print to the printer…"));
            }
            // finish() runs first as the argument. sent() then reads the printer while it is still
            // marked busy, and run_ is reset before finished is called, so the callback may start
            // another print.
            const PrintSent sent = run.job->sent(run.job->finish());
            run_.reset();
            if (finished) {
                finished(sent);
            }
            return;
        }
        if (run.progress) {
            // For example, with 4 sheets, after the first the value is 1 and the label reads
            // "Printing page 2 of 4…".
            run.progress->setValue(static_cast<int>(run.job->done()));
            run.progress->setLabelText(Text::tr("Printing page %1 of %2…")
                                           .arg(run.job->done() + 1)
                                           .arg(run.job->sheets()));
        }
    } catch (const Error& e) {
        // A failure in painting or in sending drops the run, so an unfinished print goes out
        // nowhere, and then the message is shown.
        cancel();
        showErrorBox(window_, e.message());
    }
}

}  // namespace invoice
