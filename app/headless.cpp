#include "headless.h"

#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <cstdio>

#include "connectionstring.h"
#include "cp950.h"
#include "engine.h"
#include "error.h"
#include "filling.h"
#include "invoicesource.h"
#include "messages.h"

namespace invoice {
namespace {

void printError(const QString& message) {
    const QByteArray bytes = (message + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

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
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                      QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    if (!printer.isValid()) {
        throw Error(QStringLiteral("The printer cannot be used"));
    }
    paintReport(printer, QuickRep1(), content);
}

}  // namespace

int runHeadless(const CommandLine& commandLine) {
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
        InvoiceSource source(commandLine.hasConnection ? commandLine.connectionString
                                                       : defaultConnectionString());
        try {
            source.openConnection();
        } catch (const Error&) {
            // As at start-up: the Print command connects again and reports what fails then.
        }
        MemoryTable MemoryTable1 = makeInvoiceLineTable();
        const std::optional<ReportContent> content = buildInvoice(source, MemoryTable1, request);
        if (!content) {
            printError(noDataMessage());
            return ExitNoData;
        }
        if (commandLine.print) {
            printToPrinter(*content, commandLine.printerName);
        } else {
            writePdf(QuickRep1(), *content, commandLine.pdfFile);
        }
    } catch (const Error& e) {
        printError(withFullStop(e.message()));
        return ExitError;
    }
    return ExitOk;
}

}  // namespace invoice
