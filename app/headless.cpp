#include "headless.h"

#include <QElapsedTimer>
#include <QPrinter>
#include <QPrinterInfo>
#include <cstdio>
#include <new>

#include "cp950.h"
#include "engine.h"
#include "error.h"
#include "invoicesource.h"
#include "logging.h"
#include "messages.h"
#include "pagesetup.h"
#include "printcommand.h"

namespace invoice {
namespace {

void printToPrinter(const ReportContent& content, const QString& printerName) {
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        throw Error(QStringLiteral("No printer is installed"));
    }
    QPrinter printer(QPrinter::HighResolution);
    if (!printerName.isEmpty()) {
        if (QPrinterInfo::printerInfo(printerName).isNull()) {
            throw Error(QStringLiteral("There is no printer named \"%1\"").arg(printerName));
        }
        printer.setPrinterName(printerName);
    } else if (QPrinterInfo::defaultPrinter().isNull()) {
        throw Error(QStringLiteral("No default printer is set"));
    }
    printer.setDocName(QStringLiteral("Commercial invoice"));
    printer.setFullPage(true);
    if (!setReportPage(printer) || !printer.isValid()) {
        throw Error(QStringLiteral("The printer cannot be used"));
    }
    paintReport(printer, QuickRep1(), content);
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
    // What the command is doing, for a lack of memory.
    QString doing = QStringLiteral("make the invoice");
    try {
        PrintRequest request;
        request.invoiceNumber = commandLine.invoiceNumber;
        request.words = commandLine.words;
        if (commandLine.hasMarks) {
            doing = QStringLiteral("load the picture %1").arg(commandLine.marksFile);
            request.marks = loadPicture(commandLine.marksFile);
            doing = QStringLiteral("make the invoice");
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
            printToPrinter(*content, commandLine.printerName);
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
    } catch (const std::bad_alloc&) {
        printError(withFullStop(QStringLiteral("Not enough memory to %1").arg(doing)));
        return ExitError;
    }
    return ExitOk;
}

}  // namespace invoice
