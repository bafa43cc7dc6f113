#pragma once

#include <memory>

#include "cli.h"
#include "headless.h"

namespace invoice {

// --print: a print job for each invoice, named "Invoice NUMBER", on the default printer or the
// one named, with the copies and pages asked for.
std::unique_ptr<InvoiceOutput> newPrinterOutput(const CommandLine& commandLine);

}  // namespace invoice
