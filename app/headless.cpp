#include "headless.h"

#include <QElapsedTimer>
#include <QPrinter>
#include <QPrinterInfo>
#include <cstdio>

#include "cp950.h"
#include "engine.h"
#include "error.h"
#include "invoicesource.h"
#include "logging.h"
#include "messages.h"
#include "printcommand.h"
#include "printjob.h"

namespace invoice {
namespace {

// Prints the invoice as one job named after it, with the copies and pages asked for, on Letter
// (or whole on the printer's own paper when it has no Letter, with a warning).
void printToPrinter(const CommandLine& commandLine, const ReportContent& content) {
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
                       .arg(commandLine.invoiceNumber, describeSheet(printer, sheet)));
    }
    const int job = printNow(content, printer);
    qCDebug(lcPrint).noquote() << QStringLiteral("print job %1-%2 \"%3\"")
                                      .arg(printer.printerName())
                                      .arg(job)
                                      .arg(jobName(content));
}

// Tells what the pre-print check found, one line each, after the program's name and the
// invoice number. Returns whether the invoice may go out: with --strict a finding stops it.
bool reportFindings(const CommandLine& commandLine, const std::vector<Finding>& findings) {
    const QString kind = commandLine.strict ? QStringLiteral("error") : QStringLiteral("warning");
    for (const Finding& finding : findings) {
        printError(QStringLiteral("%1: %2: %3")
                       .arg(commandLine.invoiceNumber, kind, describeFinding(finding)));
    }
    if (!commandLine.strict || findings.empty()) {
        return true;
    }
    printError(QStringLiteral("%1: nothing %2: the pre-print check found %3 (--strict)")
                   .arg(commandLine.invoiceNumber,
                        commandLine.print ? QStringLiteral("printed") : QStringLiteral("written"),
                        findings.size() == 1
                            ? QStringLiteral("1 thing the page loses")
                            : QStringLiteral("%1 things the pages lose").arg(findings.size())));
    return false;
}

}  // namespace

int runHeadless(const CommandLine& commandLine, const QString& connectionString) {
    const int words = cp950Size(commandLine.words);
    if (words > 200) {
        printError(QStringLiteral("The amount in words is %1 bytes long; at most 200 are allowed "
                                  "(a Chinese character counts two).")
                       .arg(words));
        return ExitUsage;
    }
    try {
        PrintRequest request;
        request.invoiceNumber = commandLine.invoiceNumber;
        request.words = commandLine.words;
        if (commandLine.hasMarks) {
            request.marks = loadPicture(commandLine.marksFile);
        }
        InvoiceSource source(connectionString);
        try {
            source.openConnection();
        } catch (const Error&) {
            // As at start-up: the Print command connects again and reports what fails then.
        }
        MemoryTable MemoryTable1 = makeInvoiceLineTable();
        const std::optional<ReportContent> content = buildInvoice(source, MemoryTable1, request);
        if (!content) {
            writeTo(stderr, noDataMessage() + u'\n');
            return ExitNoData;
        }
        QElapsedTimer stage;  // the check and the output
        stage.start();
        if (!reportFindings(commandLine, checkReport(QuickRep1(), *content))) {
            return ExitFindings;
        }
        if (commandLine.print) {
            printToPrinter(commandLine, *content);
        } else {
            writePdf(QuickRep1(), *content, commandLine.pdfFile);
        }
        qCDebug(lcPrint).noquote()
            << QStringLiteral("%1 pages %2 in %3 ms")
                   .arg(paginate(QuickRep1(), content->table.recordCount()).size())
                   .arg(commandLine.print ? QStringLiteral("printed") : QStringLiteral("written"))
                   .arg(stage.elapsed());
    } catch (const Error& e) {
        printError(withFullStop(e.message()));
        return ExitError;
    }
    return ExitOk;
}

}  // namespace invoice
