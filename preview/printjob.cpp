#include "printjob.h"

#include <cups/cups.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>
#include <set>
#include <vector>

#include "draw.h"
#include "error.h"
#include "messagebox.h"
#include "pagesetup.h"
#include "pagination.h"
#include "pdfmetadata.h"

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

// Qt's CUPS print engine keeps the print system's options the printer dialog chose under this
// key (the dialog's advanced options, page set, banners, ...), name and value in turn.
constexpr auto cupsOptionsKey = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// Whether the printer goes to the print system (not to a file).
bool toPrintSystem(const QPrinter& printer) {
    return printer.outputFormat() == QPrinter::NativeFormat && printer.outputFileName().isEmpty();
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
    if (chosen.empty()) {  // fitPageRange makes this rare: a range that lost its pages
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

// The options of a print system job: the paper, portrait (the form's orientation), the copies
// the print system makes, the sides, and what the printer dialog chose besides, except what
// would change the page (orientation, paper, page ranges: the job holds just the pages chosen).
struct JobOptions {
    std::vector<std::pair<QByteArray, QByteArray>> pairs;

    void add(const QByteArray& name, const QByteArray& value) {
        for (auto& pair : pairs) {
            if (pair.first == name) {
                pair.second = value;
                return;
            }
        }
        pairs.emplace_back(name, value);
    }
};

JobOptions jobOptions(const QPrinter& printer, const PrintSheet& sheet) {
    JobOptions options;
    const QStringList chosen = printer.printEngine()->property(cupsOptionsKey).toStringList();
    static const QStringList kept = {
        QStringLiteral("landscape"),   QStringLiteral("orientation-requested"),
        QStringLiteral("media"),       QStringLiteral("PageSize"),
        QStringLiteral("PageRegion"),  QStringLiteral("page-ranges"),
        QStringLiteral("copies"),      QStringLiteral("Collate"),
        QStringLiteral("fit-to-page"), QStringLiteral("print-scaling")};
    for (qsizetype i = 0; i + 1 < chosen.size(); i += 2) {
        if (!kept.contains(chosen[i], Qt::CaseInsensitive)) {
            options.add(chosen[i].toUtf8(), chosen[i + 1].toUtf8());
        }
    }
    options.add("media", sheet.paper.key().toUtf8());
    options.add("orientation-requested", "3");  // portrait
    // The job's page is the paper's own size already: nothing is to be scaled again.
    options.add("print-scaling", "none");
    const int copies = std::max(1, printer.copyCount());
    options.add("copies", QByteArray::number(copies));
    options.add("Collate", printer.collateCopies() ? "True" : "False");
    switch (printer.duplex()) {
        case QPrinter::DuplexNone:
            options.add("sides", "one-sided");
            break;
        case QPrinter::DuplexAuto:
        case QPrinter::DuplexLongSide:
            options.add("sides", "two-sided-long-edge");
            break;
        case QPrinter::DuplexShortSide:
            options.add("sides", "two-sided-short-edge");
            break;
    }
    return options;
}

// Sends a finished job file to the print system as one job. Returns its job number.
int submit(const QString& printerName, const QString& fileName, const QString& title,
           const JobOptions& options) {
    std::vector<cups_option_t> list;
    list.reserve(options.pairs.size());
    for (const auto& [name, value] : options.pairs) {
        list.push_back(cups_option_t{const_cast<char*>(name.constData()),
                                     const_cast<char*>(value.constData())});
    }
    // A printer instance ("name/instance") is printed to on its printer.
    const QByteArray destination = printerName.section(u'/', 0, 0).toUtf8();
    const int job =
        cupsPrintFile(destination.constData(), QFile::encodeName(fileName).constData(),
                      title.toUtf8().constData(), static_cast<int>(list.size()), list.data());
    if (job <= 0) {
        throw Error(QStringLiteral("The printer %1 did not take the print. %2")
                        .arg(printerName, QString::fromUtf8(cupsLastErrorString())));
    }
    return job;
}

// One print being made: the pages chosen, drawn one at a time into a PDF file of the job's own
// on the sheet's paper, then handed over as a whole. Destroyed before finish(), it leaves
// nothing behind and sends nothing.
class JobFile {
  public:
    JobFile(const ReportContent& content, QPrinter& printer, int currentIndex)
        : printer_(printer), content_(content) {
        layouts_ = paginate(QuickRep1(), content_.table.recordCount());
        sequence_ = printSequence(printer, static_cast<int>(layouts_.size()), currentIndex);
        pages_ = static_cast<int>(
            pagesInRange(printer, static_cast<int>(layouts_.size()), currentIndex).size());
        sheet_ = printSheetOf(printer);
        if (toPrintSystem(printer)) {
            if (printer.printerName().isEmpty()) {
                throw Error(QStringLiteral("No printer is chosen"));
            }
            auto temporary = std::make_unique<QTemporaryFile>(
                QDir::tempPath() + QStringLiteral("/invoice-print-XXXXXX.pdf"));
            if (!temporary->open()) {
                throw Error(QStringLiteral("The print file could not be made. %1")
                                .arg(temporary->errorString()));
            }
            file_ = std::move(temporary);
        } else {
            auto save = std::make_unique<QSaveFile>(printer.outputFileName());
            if (!save->open(QIODevice::WriteOnly)) {
                throw Error(QStringLiteral("Cannot create file %1. %2")
                                .arg(printer.outputFileName(), save->errorString()));
            }
            file_ = std::move(save);
        }
        writer_ = std::make_unique<QPdfWriter>(file_.get());
        writer_->setCreator(QStringLiteral("invoice"));
        writer_->setTitle(jobName(content_));
        writer_->setResolution(1200);  // as the PDF export: texts break alike
        const bool onPage =
            sheet_.letter ? setReportPage(*writer_)
                          : writer_->setPageLayout(QPageLayout(sheet_.paper, QPageLayout::Portrait,
                                                               QMarginsF(), QPageLayout::Point));
        if (!onPage) {
            throw Error(
                QStringLiteral("The print cannot be made on %1 paper").arg(sheet_.paper.name()));
        }
        if (!painter_.begin(writer_.get())) {
            throw Error(QStringLiteral("The print file could not be made"));
        }
    }

    ~JobFile() {
        // Also reached while a failure (a lack of memory among them) unwinds; the unfinished
        // job is thrown away in any case.
        try {
            if (painter_.isActive()) {
                painter_.end();
            }
        } catch (...) {
        }
        writer_.reset();
        if (auto* save = dynamic_cast<QSaveFile*>(file_.get())) {
            save->cancelWriting();
        }
    }

    size_t sheets() const { return sequence_.size(); }
    // What went out, once finish() has sent it.
    PrintSent sent(int job) const {
        PrintSent sent;
        sent.job = job;
        sent.toFile = !toPrintSystem(printer_);
        sent.destination = sent.toFile ? printer_.outputFileName() : printer_.printerName();
        sent.copies = std::max(1, printer_.copyCount());
        sent.pages = pages_;
        return sent;
    }
    size_t done() const { return done_; }
    bool complete() const { return done_ == sequence_.size(); }

    void paintNext() {
        if (done_ > 0 && !writer_->newPage()) {
            throw Error(QStringLiteral("A new page could not be started on the printer"));
        }
        painter_.save();
        painter_.setTransform(sheet_.fit.transform(writer_->resolution()));
        paintPage(painter_, QuickRep1(), content_, layouts_[static_cast<size_t>(sequence_[done_])]);
        painter_.restore();
        ++done_;
    }

    // Closes the file and sends it as one job (or commits the PDF file). Returns the job number.
    int finish() {
        if (!painter_.end()) {
            throw Error(QStringLiteral("The printer could not complete the print"));
        }
        writer_.reset();
        if (auto* save = dynamic_cast<QSaveFile*>(file_.get())) {
            if (!save->commit()) {
                throw Error(QStringLiteral("Cannot write file %1. %2")
                                .arg(save->fileName(), save->errorString()));
            }
            return 0;
        }
        if (!file_->flush()) {
            throw Error(QStringLiteral("The print file could not be written. %1")
                            .arg(file_->errorString()));
        }
        return submit(printer_.printerName(), file_->fileName(), jobName(content_),
                      jobOptions(printer_, sheet_));
    }

  private:
    QPrinter& printer_;
    ReportContent content_;
    std::vector<PageLayout> layouts_;
    std::vector<int> sequence_;
    int pages_ = 0;  // of one copy
    size_t done_ = 0;
    PrintSheet sheet_;
    std::unique_ptr<QFileDevice> file_;
    std::unique_ptr<QPdfWriter> writer_;
    QPainter painter_;
};

// Marks a printer busy while it lives.
class PrinterInUse {
  public:
    explicit PrinterInUse(const QPrinter& printer) : printer_(&printer) {
        if (!printersInUse().insert(printer_).second) {
            throw Error(busyMessage());
        }
    }
    ~PrinterInUse() { printersInUse().erase(printer_); }
    PrinterInUse(const PrinterInUse&) = delete;
    PrinterInUse& operator=(const PrinterInUse&) = delete;

  private:
    const QPrinter* printer_;
};

}  // namespace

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

QString describePrint(const QPrinter& printer, int pageCount) {
    const int copies = std::max(1, printer.copyCount());
    const QString copyCount =
        (copies == 1 ? QCoreApplication::translate("invoice::PrintJob", "1 copy")
                     : QCoreApplication::translate("invoice::PrintJob", "%1 copies").arg(copies));
    QString pages;
    switch (printer.printRange()) {
        case QPrinter::PageRange:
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
        paper = sizes.constFirst();
    }
    // The printer's unprintable edges on that paper, as its driver tells them.
    QPrinter probe(QPrinter::HighResolution);
    probe.setPrinterName(printer.printerName());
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

QString describeSheet(const QPrinter& printer, const PrintSheet& sheet) {
    if (sheet.letter) {
        return {};
    }
    return QStringLiteral(
               "The printer %1 has no Letter paper: the invoice prints whole on %2, "
               "at %3 %")
        .arg(printer.printerName(), sheet.paper.name())
        .arg(qRound(sheet.fit.scale * 100));
}

QString fitPageRange(QPrinter& printer, int pageCount) {
    if (printer.printRange() != QPrinter::PageRange || printer.fromPage() == 0 ||
        !pagesInRange(printer, pageCount, 0).empty()) {
        return {};
    }
    const QString range = printer.pageRanges().toString();
    printer.setPrintRange(QPrinter::AllPages);
    printer.setPageRanges(QPageRanges());
    return QStringLiteral(
               "The page range %1 is not in this invoice of %2 %3; all pages are "
               "printed")
        .arg(range)
        .arg(pageCount)
        .arg(pageCount == 1 ? QStringLiteral("page") : QStringLiteral("pages"));
}

QString showPrinterSetup(QWidget* parent, int pageCount) {
    QPrinter& printer = sharedPrinter();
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
    dialog.setWindowTitle(QStringLiteral("Printer Setup"));
    dialog.setOptions(
        QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCurrentPage |
        QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize);
    dialog.setMinMax(1, pageCount);
    // The dialog only chooses; Print is the preview's command.
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
        if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) {
            ok->setText(QStringLiteral("OK"));
        }
    }
    if (dialog.exec() == QDialog::Accepted &&
        printer.pageLayout().orientation() != QPageLayout::Portrait) {
        putOnReportPage(printer);
        notes << QStringLiteral("The invoice is a portrait form: it prints portrait");
    }
    return notes.join(QStringLiteral("; "));
}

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
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, window_, [this] { printNext(); });
}

PrintJob::~PrintJob() {
    cancel();
}

void PrintJob::start(const ReportContent& content, QPrinter& printer, int currentIndex) {
    if (run_) {
        throw Error(busyMessage());
    }
    auto run = std::make_unique<Run>();
    run->busy = std::make_unique<PrinterInUse>(printer);
    const QString note = fitPageRange(
        printer, static_cast<int>(paginate(QuickRep1(), content.table.recordCount()).size()));
    run->job = std::make_unique<JobFile>(content, printer, currentIndex);
    if (!note.isEmpty() && noted) {
        noted(note);
    }
    run->progress = newProgressDialog(window_, run->job->sheets());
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
        run.job->paintNext();
        if (run.job->complete()) {
            timer_.stop();
            if (run.progress) {
                run.progress->setLabelText(QStringLiteral("Sending the print to the printer…"));
            }
            const PrintSent sent = run.job->sent(run.job->finish());
            run_.reset();
            if (finished) {
                finished(sent);
            }
            return;
        }
        if (run.progress) {
            run.progress->setValue(static_cast<int>(run.job->done()));
            run.progress->setLabelText(QStringLiteral("Printing page %1 of %2…")
                                           .arg(run.job->done() + 1)
                                           .arg(run.job->sheets()));
        }
    } catch (const Error& e) {
        cancel();
        showErrorBox(window_, e.message());
    }
}

}  // namespace invoice
