#pragma once

#include "cli.h"

namespace invoice {

// Runs the Print command without windows and writes the invoice to a PDF file or a printer.
// Returns the exit status; messages go to standard error, an error's after "invoice: ".
int runHeadless(const CommandLine& commandLine, const QString& connectionString);

}  // namespace invoice
