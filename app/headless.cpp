#include "headless.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "amountwords.h"
#include "configuration.h"
#include "content.h"
#include "cp950.h"
#include "error.h"
#include "invoicesource.h"
#include "logging.h"
#include "messages.h"
#include "outputfile.h"
#include "pagefile.h"
#include "pagesetup.h"
#include "pagination.h"
#include "pdfoutput.h"
#include "platform.h"
#include "preprintcheck.h"
#include "printcommand.h"
#include "printjob.h"

namespace invoice {
namespace {

// Sends one invoice to a printer as one job named "Invoice NUMBER" (the default printer, or the
// one named), with the copies and pages asked for, on Letter (or whole on the printer's own
// paper when it has no Letter, with a warning). Every print of the command line goes through
// here.
void printInvoice(const CommandLine& commandLine, const ReportContent& content) {
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        throw Error(QStringLiteral("No printer is installed"));
    }
    QPrinter printer(QPrinter::HighResolution);
    if (!commandLine.printerName.isEmpty()) {
        if (QPrinterInfo::printerInfo(commandLine.printerName).isNull()) {
            throw Error(
                QStringLiteral("There is no printer named \"%1\"").arg(commandLine.printerName));
        }
        printer.setPrinterName(commandLine.printerName);
    } else if (QPrinterInfo::defaultPrinter().isNull()) {
        throw Error(QStringLiteral("No default printer is set"));
    }
    if (!printer.isValid()) {
        throw Error(QStringLiteral("The printer %1 cannot be used").arg(printer.printerName()));
    }
    printer.setCopyCount(commandLine.copies);
    printer.setCollateCopies(true);
    if (commandLine.fromPage > 0) {
        const auto pages = paginate(QuickRep1(), content.table.recordCount()).size();
        if (static_cast<size_t>(commandLine.toPage) > pages) {
            throw Error(QStringLiteral("The invoice has %1 %2; --pages %3 asks for page %4")
                            .arg(pages)
                            .arg(pages == 1 ? QStringLiteral("page") : QStringLiteral("pages"))
                            .arg(commandLine.fromPage == commandLine.toPage
                                     ? QString::number(commandLine.fromPage)
                                     : QStringLiteral("%1-%2")
                                           .arg(commandLine.fromPage)
                                           .arg(commandLine.toPage))
                            .arg(commandLine.toPage));
        }
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(commandLine.fromPage, commandLine.toPage);
    }
    const PrintSheet sheet = printSheetOf(printer);
    if (!sheet.letter) {
        printError(QStringLiteral("%1: warning: %2")
                       .arg(content.invoiceNumber, describeSheet(printer, sheet)));
    }
    const int job = printNow(content, printer);
    qCDebug(lcPrint).noquote() << QStringLiteral("print job %1-%2 \"%3\"")
                                      .arg(printer.printerName())
                                      .arg(job)
                                      .arg(jobName(content));
}

// The longest invoice number that is put in a file name: invoice-NUMBER.pdf stays far below the
// 255 bytes a name may have.
constexpr qsizetype kLongestNumberInAFileName = 100;

// An invoice number that may stand in a file name as it is: letters, digits, '.', '_', '+'
// and '-' of ASCII. Anything else (a '/', a blank, a control character) could put the file
// elsewhere or make a name that scripts trip over.
bool fitsAFileName(const QString& number) {
    if (number.isEmpty() || number.size() > kLongestNumberInAFileName) {
        return false;
    }
    for (const QChar c : number) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || u == '.' || u == '_' || u == '+' || u == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

QString clockText(qint64 ms) {
    const qint64 s = (ms + 500) / 1000;
    if (s >= 3600) {
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The progress of a batch: on a terminal one line that is drawn over as the run goes on;
// with --verbose (or the invoice.print category on) a line each, among the other lines.
// Otherwise nothing.
class Progress {
  public:
    Progress(int total, bool batch)
        : total_(total),
          lines_(batch && lcPrint().isDebugEnabled()),
          terminal_(batch && !lines_ && isTerminal(StandardStream::Error)) {
        timer_.start();
    }
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Before the invoice at index done (so many are done).
    void next(int done, const QString& number) {
        if (!terminal_ && !lines_) {
            return;
        }
        const qint64 elapsed = timer_.elapsed();
        QString text = QStringLiteral("invoice %1 of %2: %3, %4 elapsed")
                           .arg(done + 1)
                           .arg(total_)
                           .arg(number, clockText(elapsed));
        if (done > 0) {
            text += QStringLiteral(", %1 left").arg(clockText(elapsed * (total_ - done) / done));
        }
        if (lines_) {
            qCDebug(lcPrint).noquote() << text;
        } else {
            // The number as an error line shows it: one from a list may hold anything.
            writeTo(stderr, QStringLiteral("\r") + shownMessage(text) + QStringLiteral("\x1b[K"));
            shown_ = true;
        }
    }
    // Takes the progress line away, before a message or at the end.
    void clear() {
        if (shown_) {
            writeTo(stderr, QStringLiteral("\r\x1b[K"));
            shown_ = false;
        }
    }
    qint64 elapsed() const { return timer_.elapsed(); }

  private:
    int total_;
    bool lines_;
    bool terminal_;
    bool shown_ = false;
    QElapsedTimer timer_;
};

// Tells what the pre-print check found, one line each, after the program's name and the
// invoice number. Returns whether the invoice may go out: with --strict a finding stops it.
bool reportFindings(const CommandLine& commandLine, const QString& number,
                    const std::vector<Finding>& findings) {
    const QString kind = commandLine.strict ? QStringLiteral("error") : QStringLiteral("warning");
    for (const Finding& finding : findings) {
        printError(QStringLiteral("%1: %2: %3").arg(number, kind, describeFinding(finding)));
    }
    if (!commandLine.strict || findings.empty()) {
        return true;
    }
    printError(QStringLiteral("%1: nothing %2: the pre-print check found %3 (--strict)")
                   .arg(number,
                        commandLine.print ? QStringLiteral("printed") : QStringLiteral("written"),
                        findings.size() == 1
                            ? QStringLiteral("1 thing the page loses")
                            : QStringLiteral("%1 things the pages lose").arg(findings.size())));
    return false;
}

// Takes out numbers listed again (an invoice goes out once per run), telling each.
QStringList withoutRepeats(const QStringList& numbers) {
    QStringList once;
    QSet<QString> seen;
    QSet<QString> told;
    for (const QString& number : numbers) {
        if (seen.contains(number)) {
            if (!told.contains(number)) {
                printError(QStringLiteral("%1: listed more than once; taken once").arg(number));
                told.insert(number);
            }
            continue;
        }
        seen.insert(number);
        once << number;
    }
    return once;
}

QString outOfMemory() {
    return QStringLiteral("Not enough memory to make the invoice");
}

// Whether an invoice failed for want of a connection: the connection could not be opened (or its
// string not read), as opposed to one lost on the way or an error of a statement.
bool failedToConnect(const InvoiceSource& source, const Error& error) {
    // Never connected: no statement went out (a time limit that closes the connection came
    // after a working one).
    return !source.ADOConnection2.connected() && source.ADOConnection2.statementsSent() == 0 &&
           dynamic_cast<const ConnectionLost*>(&error) == nullptr;
}

}  // namespace

int printInvoices(const CommandLine& commandLine, QStringList numbers, InvoiceSource& source,
                  int refused, const QStringList& connectionHint) {
    bool hintTold = false;
    const bool batch = isBatch(commandLine);
    if (batch) {
        numbers = withoutRepeats(numbers);
    }
    const QString done = commandLine.print ? QStringLiteral("printed") : QStringLiteral("written");
    int written = 0;
    int noLines = 0;
    int failed = refused;  // errors, the lines of the list refused, the invoices --strict stopped
    int stopped = 0;
    Progress progress(static_cast<int>(numbers.size()), batch);
    const auto summary = [&] {
        if (!batch) {
            return;
        }
        progress.clear();
        QString text = QStringLiteral("%1 invoices: %2 %3, %4 without lines, %5 failed")
                           .arg(numbers.size() + refused)
                           .arg(written)
                           .arg(done)
                           .arg(noLines)
                           .arg(failed);
        if (stopped > 0) {
            text += QStringLiteral(" (%1 by --strict)").arg(stopped);
        }
        printError(text + QStringLiteral(", in %1 s").arg(progress.elapsed() / 1000.0, 0, 'f', 1));
    };
    // An error of the whole run.
    const auto fail = [&](const QString& message) {
        progress.clear();
        printError(withFullStop(message));
        summary();
        return ExitError;
    };

    PrintRequest request;
    if (commandLine.hasMarks) {
        try {
            request.marks = loadPicture(commandLine.marksFile, OpenFailure::WithReason);
        } catch (const Error& e) {
            return fail(e.message());
        } catch (const std::bad_alloc&) {
            return fail(QStringLiteral("Not enough memory to load the picture %1")
                            .arg(commandLine.marksFile));
        }
    }
    if (!commandLine.pdfDir.isEmpty() && !QFileInfo(commandLine.pdfDir).isDir()) {
        return fail((QFileInfo::exists(commandLine.pdfDir)
                         ? QStringLiteral("%1 is not a folder")
                         : QStringLiteral("The folder %1 does not exist"))
                        .arg(commandLine.pdfDir));
    }
    // One PDF of every invoice written, each from a new page, titled after the first and last
    // invoice in it. PDF/A writes its title at the head of the file, before any invoice is
    // made: there it names the first and last invoice of the list.
    std::unique_ptr<PdfOutput> combined;
    if (!commandLine.pdfFile.isEmpty()) {
        PdfOptions options;
        options.pdfA = commandLine.pdfA;
        if (options.pdfA && numbers.size() > 1) {
            options.title = combinedPdfTitle(numbers.first(), numbers.last());
        }
        combined = std::make_unique<PdfOutput>(QuickRep1(), options);
    }
    if (!numbers.isEmpty() && !source.ADOConnection2.connected()) {
        try {
            source.openConnection();
        } catch (const Error&) {
            // As at start-up: the Print command connects again and reports what fails then.
        }
    }

    MemoryTable MemoryTable1 = makeInvoiceLineTable();
    for (qsizetype k = 0; k < numbers.size(); ++k) {
        const QString& number = numbers[k];
        progress.next(static_cast<int>(k), number);
        // A message about this invoice: after its number in a batch.
        const auto tell = [&](const QString& message) {
            progress.clear();
            printError(batch ? QStringLiteral("%1: %2").arg(number, message) : message);
        };
        try {
            QString pdfFile;
            if (!commandLine.pdfDir.isEmpty()) {
                if (number.size() > kLongestNumberInAFileName) {
                    throw Error(QStringLiteral("The invoice number is %1 characters long, too "
                                               "long to be part of a file name (at most %2)")
                                    .arg(number.size())
                                    .arg(kLongestNumberInAFileName));
                }
                if (!fitsAFileName(number)) {
                    throw Error(QStringLiteral("The invoice number %1 cannot be part of a file "
                                               "name (letters, digits and . _ + - only)")
                                    .arg(number));
                }
                pdfFile =
                    QDir(commandLine.pdfDir).filePath(QStringLiteral("invoice-%1.pdf").arg(number));
            }
            request.invoiceNumber = number;
            request.words = commandLine.words;
            request.madeWords = commandLine.madeWords;  // --words auto: from this invoice's total
            std::optional<ReportContent> content = buildInvoice(source, MemoryTable1, request);
            if (!content) {
                progress.clear();
                if (batch) {
                    printError(QStringLiteral("%1: %2").arg(number, noDataMessage()));
                } else {
                    writeTo(stderr, noDataMessage() + u'\n');
                }
                ++noLines;
                continue;
            }
            QElapsedTimer stage;  // the check and the output
            stage.start();
            progress.clear();
            // A PDF draws the pages the check laid out; a printer lays them out on its own.
            std::optional<PdfLayout> layout;
            if (!commandLine.print) {
                layout = layOutPdf(QuickRep1(), *content);
            }
            if (!reportFindings(commandLine, number,
                                layout ? layout->findings : checkReport(QuickRep1(), *content))) {
                ++failed;
                ++stopped;
                continue;
            }
            if (commandLine.print) {
                printInvoice(commandLine, *content);
            } else if (!pdfFile.isEmpty()) {
                PdfOptions options;
                options.pdfA = commandLine.pdfA;
                writePdf(QuickRep1(), *content, std::move(*layout), pdfFile, options,
                         OutputName::Made);
            } else {
                // Part of an invoice that fails may be in the document: none of it may go out.
                const auto spoilt = [&](const QString& message) {
                    written = 0;
                    failed = static_cast<int>(numbers.size()) + refused - noLines;
                    return fail(message);
                };
                try {
                    combined->add(*content, std::move(*layout));
                } catch (const Error& e) {
                    return spoilt(e.message());
                } catch (const std::bad_alloc&) {
                    return spoilt(outOfMemory());
                }
            }
            ++written;
            qCDebug(lcPrint).noquote()
                << QStringLiteral("%1 pages %2 in %3 ms")
                       .arg(paginate(QuickRep1(), content->table.recordCount()).size())
                       .arg(done)
                       .arg(stage.elapsed());
        } catch (const Error& e) {
            tell(withFullStop(e.message()));
            ++failed;
            if (!hintTold && failedToConnect(source, e)) {  // once, after the driver's text
                hintTold = true;
                std::for_each(connectionHint.begin(), connectionHint.end(), printError);
            }
        } catch (const std::bad_alloc&) {
            tell(withFullStop(outOfMemory()));
            ++failed;
        }
    }

    if (combined && written > 0) {
        try {
            const QByteArray pdf = combined->finish();
            if (commandLine.pdfFile == QLatin1String("-")) {
                writeStandardOutput(pdf);
            } else {
                writeOutputFile(commandLine.pdfFile, pdf);
            }
        } catch (const Error& e) {
            failed += written;
            written = 0;
            return fail(e.message());
        } catch (const std::bad_alloc&) {
            failed += written;
            written = 0;
            return fail(outOfMemory());
        }
    }
    summary();
    if (failed > stopped) {
        return ExitError;
    }
    if (stopped > 0) {
        return ExitFindings;
    }
    return noLines > 0 ? ExitNoData : ExitOk;
}

int writePageFilePdf(const CommandLine& commandLine) {
    try {
        const ReportContent content = loadPageFile(commandLine.pageFile);
        PdfOptions options;
        options.pdfA = commandLine.pdfA;
        writePdf(QuickRep1(), content, commandLine.pdfFile, options);
        return ExitOk;
    } catch (const Error& e) {
        printError(withFullStop(e.message()));
    } catch (const std::bad_alloc&) {
        printError(withFullStop(outOfMemory()));
    }
    return ExitError;
}

int runHeadless(const CommandLine& commandLine, const ConnectionSetting& connection) {
    const int words = cp950Size(commandLine.words);
    if (words > kWordsMaxBytes) {
        printError(QStringLiteral("The amount in words is %1 bytes long; at most %2 are allowed "
                                  "(a Chinese character counts two).")
                       .arg(words)
                       .arg(kWordsMaxBytes));
        return ExitUsage;
    }
    // A PDF on a terminal is screenfuls of binary that can leave the terminal in a strange
    // state; told before any work is done, as compressors do.
    if (!commandLine.print && commandLine.pdfFile == QLatin1String("-") &&
        isTerminal(StandardStream::Output)) {
        printError(
            QStringLiteral("standard output is a terminal: nothing written. Send the PDF "
                           "through a pipe or into a file (--pdf - > FILE), or name the "
                           "file with --pdf FILE"));
        return ExitError;
    }
    InvoiceList list{commandLine.invoiceNumbers, {}};
    if (commandLine.hasInvoicesFile) {
        try {
            list = readInvoiceList(commandLine.invoicesFile);
        } catch (const Error& e) {
            printError(withFullStop(e.message()));
            return ExitError;
        }
    }
    for (const QString& refused : std::as_const(list.refused)) {
        printError(withFullStop(refused));
    }
    InvoiceSource source(connection.text);
    return printInvoices(commandLine, list.numbers, source, static_cast<int>(list.refused.size()),
                         connectionHint(connection));
}

}  // namespace invoice
