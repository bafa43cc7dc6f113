#pragma once

#include <QString>
#include <optional>

#include "amountwords.h"
#include "content.h"

namespace invoice {

class InvoiceSource;

// What the user put on the main window for one Print command.
struct PrintRequest {
    QString invoiceNumber;  // Edit1
    QString words;          // Edit2, the amount in words
    Picture marks;          // Image1
    // Instead of words: the words are made from the invoice's total in this language (the
    // command line's --words auto); a total that cannot be put in words is an error.
    std::optional<WordsLanguage> madeWords = {};
};

// The Print command up to the preview: runs the invoice line query with its look-ups,
// consolidates the source lines into MemoryTable1 and, when there is at least one invoice line,
// fills the free elements (the picture, the words, "<quantity> PCS", "USD <amount>") and
// returns the content of the report. Returns nothing when the invoice has no lines. Throws
// Error on every failure.
std::optional<ReportContent> buildInvoice(InvoiceSource& source, MemoryTable& MemoryTable1,
                                          const PrintRequest& request);

}  // namespace invoice
