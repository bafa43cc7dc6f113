#include "printoutput.h"

#include <QCoreApplication>
#include <QPrinter>
#include <QPrinterInfo>

#include "content.h"
#include "error.h"
#include "logging.h"
#include "messages.h"
#include "pagesetup.h"
#include "pagination.h"
#include "printjob.h"

namespace invoice {
namespace {

// The texts of the runs without windows.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::Headless)
};

// Sends one invoice to a printer as one job named "Invoice NUMBER" (the default printer, or the
// one named), with the copies and pages asked for, on Letter (or whole on the printer's own
// paper when it has no Letter, with a warning). Every print of the command line goes through
// here.
void printInvoice(const CommandLine& commandLine, const ReportContent& content) {
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        throw Error(Text::tr("No printer is installed"));
    }
    QPrinter printer(QPrinter::HighResolution);
    if (!commandLine.printerName.isEmpty()) {
        if (QPrinterInfo::printerInfo(commandLine.printerName).isNull()) {
            throw Error(Text::tr("There is no printer named \"%1\"").arg(commandLine.printerName));
        }
        printer.setPrinterName(commandLine.printerName);
    } else if (QPrinterInfo::defaultPrinter().isNull()) {
        throw Error(Text::tr("No default printer is set"));
    }
    if (!printer.isValid()) {
        throw Error(Text::tr("The printer %1 cannot be used").arg(printer.printerName()));
    }
    printer.setCopyCount(commandLine.copies);
    printer.setCollateCopies(true);
    if (commandLine.fromPage > 0) {
        const auto pages = paginate(QuickRep1(), content.table.recordCount()).size();
        if (static_cast<size_t>(commandLine.toPage) > pages) {
            throw Error(Text::tr("The invoice has %1 %2; --pages %3 asks for page %4")
                            .arg(pages)
                            .arg(pages == 1 ? Text::tr("page") : Text::tr("pages"))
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
        printError(
            Text::tr("%1: warning: %2").arg(content.invoiceNumber, describeSheet(printer, sheet)));
    }
    const int job = printNow(content, printer);
    qCDebug(lcPrint).noquote() << QStringLiteral("print job %1-%2 \"%3\"")
                                      .arg(printer.printerName())
                                      .arg(job)
                                      .arg(jobName(content));
}

// --print: a print job for each invoice.
class PrinterOutput final : public InvoiceOutput {
  public:
    explicit PrinterOutput(const CommandLine& commandLine) : commandLine_(commandLine) {}

    bool drawsCheckedPages() const override { return false; }
    void put(const QString& /*number*/, const ReportContent& content,
             std::optional<PdfLayout> /*layout*/) override {
        printInvoice(commandLine_, content);
    }

  private:
    const CommandLine& commandLine_;
};

}  // namespace

std::unique_ptr<InvoiceOutput> newPrinterOutput(const CommandLine& commandLine) {
    return std::make_unique<PrinterOutput>(commandLine);
}

}  // namespace invoice
