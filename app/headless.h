#pragma once

#include <QStringList>

#include "cli.h"
#include "configuration.h"

namespace invoice {

class InvoiceSource;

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
