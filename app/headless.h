#pragma once

#include <QStringList>
#include <memory>
#include <optional>

#include "cli.h"
#include "configuration.h"
#include "content.h"
#include "pdfoutput.h"

namespace invoice {

class InvoiceSource;

// Where the invoices of a run go, one after the other: one PDF of them all, a PDF each, or the
// printer.
class InvoiceOutput {
  public:
    virtual ~InvoiceOutput() = default;
    // Whether the pages the pre-print check laid out are drawn (a PDF); a printer lays them out
    // on its own.
    virtual bool drawsCheckedPages() const { return true; }
    // Before the invoice is made: refuses a number this output cannot take. Throws Error.
    virtual void admit(const QString& /*number*/) {}
    // Puts out one invoice, whole or not at all; layout holds the check's pages when
    // drawsCheckedPages(). Throws Error when the invoice failed, RunSpoilt when the run did.
    virtual void put(const QString& number, const ReportContent& content,
                     std::optional<PdfLayout> layout) = 0;
    // After the last invoice, of which written went out. Throws RunSpoilt.
    virtual void finish(int /*written*/) {}
};

// The output of --print, a print job for each invoice, is made by the part of the program that
// prints (printoutput.h, in the windows module); a run without it cannot print.
using PrinterOutputMaker = std::unique_ptr<InvoiceOutput> (*)(const CommandLine& commandLine);
void setPrinterOutput(PrinterOutputMaker maker);

// Runs the Print command without windows and writes the invoices to PDF or a printer.
// Returns the exit status; messages go to standard error, an error's after "invoice: ". When the
// connection cannot be made, its error goes on with connectionHint(connection).
int runHeadless(const CommandLine& commandLine, const ConnectionSetting& connection);

// Writes the pages of the page file commandLine.pageFile as the PDF commandLine.pdfFile, without
// windows. Returns the exit status; an error goes to standard error after "invoice: ".
int writePageFilePdf(const CommandLine& commandLine);

// The run itself, on the one connection of source: for each invoice number in turn the data,
// consolidation and filling steps of the Print command, the pre-print check, then the output
// of the command line (one PDF, a PDF per invoice, or a print job per invoice). An invoice
// without lines or with an error is told and the others go on; an invoice is written whole or
// not at all. A batch (isBatch) tells each message after the invoice number, shows its
// progress when standard error is a terminal, and ends with a summary line. Returns the exit
// status. refused: the lines of the list that were no invoice number, already told; each counts
// as an invoice that failed. connectionHint: the lines told once after the first error of an
// invoice for which no connection could be made.
int printInvoices(const CommandLine& commandLine, QStringList numbers, InvoiceSource& source,
                  int refused = 0, const QStringList& connectionHint = {});

}  // namespace invoice
