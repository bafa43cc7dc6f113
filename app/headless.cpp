#include "headless.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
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
#include "pagination.h"
#include "pdfoutput.h"
#include "platform.h"
#include "preprintcheck.h"
#include "printcommand.h"

namespace invoice {
namespace {

// The texts of the runs without windows.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::Headless)
};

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
        QString text = Text::tr("invoice %1 of %2: %3, %4 elapsed")
                           .arg(done + 1)
                           .arg(total_)
                           .arg(number, clockText(elapsed));
        if (done > 0) {
            text += Text::tr(", %1 left").arg(clockText(elapsed * (total_ - done) / done));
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
    const QString kind = commandLine.strict ? Text::tr("error") : Text::tr("warning");
    for (const Finding& finding : findings) {
        printError(QStringLiteral("%1: %2: %3").arg(number, kind, describeFinding(finding)));
    }
    if (!commandLine.strict || findings.empty()) {
        return true;
    }
    const QString found = findings.size() == 1
                              ? Text::tr("1 thing the page loses")
                              : Text::tr("%1 things the pages lose").arg(findings.size());
    printError((commandLine.print
                    ? Text::tr("%1: nothing printed: the pre-print check found %2 (--strict)")
                    : Text::tr("%1: nothing written: the pre-print check found %2 (--strict)"))
                   .arg(number, found));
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
                printError(Text::tr("%1: listed more than once; taken once").arg(number));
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
    return Text::tr("Not enough memory to make the invoice");
}

// Whether an invoice failed for want of a connection: the connection could not be opened (or its
// string not read), as opposed to one lost on the way or an error of a statement.
bool failedToConnect(const InvoiceSource& source, const Error& error) {
    // Never connected: no statement went out (a time limit that closes the connection came
    // after a working one); not for a module the engine needs that is not there.
    return !source.ADOConnection2.connected() && source.ADOConnection2.statementsSent() == 0 &&
           dynamic_cast<const ConnectionLost*>(&error) == nullptr &&
           dynamic_cast<const ModuleMissing*>(&error) == nullptr;
}

// A failure after which nothing of the run may go out: part of an invoice may be in the one PDF
// of them all.
struct RunSpoilt {
    QString message;
};

// --pdf FILE|-: one PDF of every invoice written, each from a new page, titled after the first
// and last invoice in it. PDF/A writes its title at the head of the file, before any invoice is
// made: there it names the first and last invoice of the list.
class CombinedPdf final : public InvoiceOutput {
  public:
    CombinedPdf(const CommandLine& commandLine, const QStringList& numbers)
        : fileName_(commandLine.pdfFile), pdf_(QuickRep1(), optionsFor(commandLine, numbers)) {}

    void put(const QString& /*number*/, const ReportContent& content,
             std::optional<PdfLayout> layout) override {
        spoiltBy([&] { pdf_.add(content, std::move(*layout)); });
    }

    void finish(int written) override {
        if (written == 0) {
            return;
        }
        spoiltBy([&] {
            const QByteArray pdf = pdf_.finish();
            if (fileName_ == QLatin1String("-")) {
                writeStandardOutput(pdf);
            } else {
                writeOutputFile(fileName_, pdf);
            }
        });
    }

  private:
    static PdfOptions optionsFor(const CommandLine& commandLine, const QStringList& numbers) {
        PdfOptions options;
        options.pdfA = commandLine.pdfA;
        if (options.pdfA && numbers.size() > 1) {
            options.title = combinedPdfTitle(numbers.first(), numbers.last());
        }
        return options;
    }
    // A failure of the document: none of it may go out.
    template <typename Step>
    static void spoiltBy(Step step) {
        try {
            step();
        } catch (const Error& e) {
            throw RunSpoilt{e.message()};
        } catch (const std::bad_alloc&) {
            throw RunSpoilt{outOfMemory()};
        }
    }

    QString fileName_;
    PdfOutput pdf_;
};

// --pdf-dir DIR: invoice-NUMBER.pdf in the folder for each invoice.
class PdfPerInvoice final : public InvoiceOutput {
  public:
    explicit PdfPerInvoice(const CommandLine& commandLine)
        : folder_(commandLine.pdfDir), pdfA_(commandLine.pdfA) {
        if (!QFileInfo(folder_).isDir()) {
            throw Error((QFileInfo::exists(folder_) ? Text::tr("%1 is not a folder")
                                                    : Text::tr("The folder %1 does not exist"))
                            .arg(folder_));
        }
    }

    void admit(const QString& number) override {
        if (number.size() > kLongestNumberInAFileName) {
            throw Error(Text::tr("The invoice number is %1 characters long, too "
                                 "long to be part of a file name (at most %2)")
                            .arg(number.size())
                            .arg(kLongestNumberInAFileName));
        }
        if (!fitsAFileName(number)) {
            throw Error(Text::tr("The invoice number %1 cannot be part of a file "
                                 "name (letters, digits and . _ + - only)")
                            .arg(number));
        }
    }

    void put(const QString& number, const ReportContent& content,
             std::optional<PdfLayout> layout) override {
        PdfOptions options;
        options.pdfA = pdfA_;
        writePdf(QuickRep1(), content, std::move(*layout),
                 QDir(folder_).filePath(QStringLiteral("invoice-%1.pdf").arg(number)), options,
                 OutputName::Made);
    }

  private:
    QString folder_;
    bool pdfA_;
};

PrinterOutputMaker printerOutputMaker = nullptr;

// The output the command line asks for. Throws Error when it cannot be had.
std::unique_ptr<InvoiceOutput> newInvoiceOutput(const CommandLine& commandLine,
                                                const QStringList& numbers) {
    if (commandLine.print) {
        if (printerOutputMaker == nullptr) {
            throw Error(Text::tr("This program cannot print"));
        }
        return printerOutputMaker(commandLine);
    }
    if (!commandLine.pdfDir.isEmpty()) {
        return std::make_unique<PdfPerInvoice>(commandLine);
    }
    return std::make_unique<CombinedPdf>(commandLine, numbers);
}

// What a run counts and tells about itself: the progress, the messages about one invoice, an
// error of the whole run, the summary line of a batch, the exit status.
class Tally {
  public:
    Tally(const CommandLine& commandLine, qsizetype numbers, int refused)
        : failed(refused),
          batch_(isBatch(commandLine)),
          print_(commandLine.print),
          total_(static_cast<int>(numbers) + refused),
          progress_(static_cast<int>(numbers), batch_) {}

    int written = 0;
    int noLines = 0;
    int failed;  // errors, the lines of the list refused, the invoices --strict stopped
    int stopped = 0;

    bool batch() const { return batch_; }
    // The verbose line's word for an invoice put out (not translated, as the log is not).
    QString done() const { return print_ ? QStringLiteral("printed") : QStringLiteral("written"); }
    Progress& progress() { return progress_; }

    // A message about one invoice: after its number in a batch.
    void tell(const QString& number, const QString& message) {
        progress_.clear();
        printError(batch_ ? QStringLiteral("%1: %2").arg(number, message) : message);
    }
    // An error of the whole run, and the summary. Returns the exit status.
    int fail(const QString& message) {
        progress_.clear();
        printError(withFullStop(message));
        summary();
        return ExitError;
    }
    // Nothing of the run goes out: every invoice with lines, or not yet made, failed.
    void spoil() {
        written = 0;
        failed = total_ - noLines;
    }
    void summary() {
        if (!batch_) {
            return;
        }
        progress_.clear();
        QString text = (print_ ? Text::tr("%1 invoices: %2 printed, %3 without lines, %4 failed")
                               : Text::tr("%1 invoices: %2 written, %3 without lines, %4 failed"))
                           .arg(total_)
                           .arg(written)
                           .arg(noLines)
                           .arg(failed);
        if (stopped > 0) {
            text += Text::tr(" (%1 by --strict)").arg(stopped);
        }
        printError(text + Text::tr(", in %1 s").arg(progress_.elapsed() / 1000.0, 0, 'f', 1));
    }
    int status() const {
        if (failed > stopped) {
            return ExitError;
        }
        if (stopped > 0) {
            return ExitFindings;
        }
        return noLines > 0 ? ExitNoData : ExitOk;
    }

  private:
    bool batch_;
    bool print_;
    int total_;
    Progress progress_;
};

// Makes one invoice, checks it and puts it out, counting what became of it. Throws Error when
// the invoice failed, RunSpoilt when the run did.
void makeAndPut(const CommandLine& commandLine, const QString& number, InvoiceSource& source,
                MemoryTable& table, PrintRequest& request, InvoiceOutput& output, Tally& tally) {
    output.admit(number);
    request.invoiceNumber = number;
    request.words = commandLine.words;
    request.madeWords = commandLine.madeWords;  // --words auto: from this invoice's total
    std::optional<ReportContent> content = buildInvoice(source, table, request);
    if (!content) {
        tally.progress().clear();
        if (tally.batch()) {
            printError(QStringLiteral("%1: %2").arg(number, noDataMessage()));
        } else {
            writeTo(stderr, noDataMessage() + u'\n');
        }
        ++tally.noLines;
        return;
    }
    QElapsedTimer stage;  // the check and the output
    stage.start();
    tally.progress().clear();
    std::optional<PdfLayout> layout;
    if (output.drawsCheckedPages()) {
        layout = layOutPdf(QuickRep1(), *content);
    }
    if (!reportFindings(commandLine, number,
                        layout ? layout->findings : checkReport(QuickRep1(), *content))) {
        ++tally.failed;
        ++tally.stopped;
        return;
    }
    output.put(number, *content, std::move(layout));
    ++tally.written;
    qCDebug(lcPrint).noquote()
        << QStringLiteral("%1 pages %2 in %3 ms")
               .arg(paginate(QuickRep1(), content->table.recordCount()).size())
               .arg(tally.done())
               .arg(stage.elapsed());
}

}  // namespace

void setPrinterOutput(PrinterOutputMaker maker) {
    printerOutputMaker = maker;
}

int printInvoices(const CommandLine& commandLine, QStringList numbers, InvoiceSource& source,
                  int refused, const QStringList& connectionHint) {
    if (isBatch(commandLine)) {
        numbers = withoutRepeats(numbers);
    }
    Tally tally(commandLine, numbers.size(), refused);
    PrintRequest request;
    if (commandLine.hasMarks) {
        try {
            request.marks = loadPicture(commandLine.marksFile, OpenFailure::WithReason);
        } catch (const Error& e) {
            return tally.fail(e.message());
        } catch (const std::bad_alloc&) {
            return tally.fail(
                Text::tr("Not enough memory to load the picture %1").arg(commandLine.marksFile));
        }
    }
    std::unique_ptr<InvoiceOutput> output;
    try {
        output = newInvoiceOutput(commandLine, numbers);
    } catch (const Error& e) {
        return tally.fail(e.message());
    }
    if (!numbers.isEmpty() && !source.ADOConnection2.connected()) {
        try {
            source.openConnection();
        } catch (const Error&) {
            // As at start-up: the Print command connects again and reports what fails then.
        }
    }

    bool hintTold = false;
    MemoryTable MemoryTable1 = makeInvoiceLineTable();
    for (qsizetype k = 0; k < numbers.size(); ++k) {
        const QString& number = numbers[k];
        tally.progress().next(static_cast<int>(k), number);
        try {
            makeAndPut(commandLine, number, source, MemoryTable1, request, *output, tally);
        } catch (const RunSpoilt& spoilt) {
            tally.spoil();
            return tally.fail(spoilt.message);
        } catch (const Error& e) {
            tally.tell(number, withFullStop(e.message()));
            ++tally.failed;
            if (!hintTold && failedToConnect(source, e)) {  // once, after the driver's text
                hintTold = true;
                std::for_each(connectionHint.begin(), connectionHint.end(), printError);
            }
        } catch (const std::bad_alloc&) {
            tally.tell(number, withFullStop(outOfMemory()));
            ++tally.failed;
        }
    }
    try {
        output->finish(tally.written);
    } catch (const RunSpoilt& spoilt) {
        tally.spoil();
        return tally.fail(spoilt.message);
    }
    tally.summary();
    return tally.status();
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
        printError(Text::tr("The amount in words is %1 bytes long; at most %2 are allowed "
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
            Text::tr("standard output is a terminal: nothing written. Send the PDF "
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
