#include "printcommand.h"

#include "consolidation.h"
#include "invoicesource.h"
#include "numbertext.h"

namespace invoice {

std::optional<ReportContent> buildInvoice(InvoiceSource& source, MemoryTable& MemoryTable1,
                                          const PrintRequest& request) {
    source.runInvoiceQuery(request.invoiceNumber);
    const Totals totals = consolidate(source.ADOQuery2, request.invoiceNumber, MemoryTable1);
    if (MemoryTable1.eof()) {
        return std::nullopt;
    }
    ReportContent content;
    content.QRImage1 = request.marks;
    content.captions.insert(QStringLiteral("QRLabel4"), request.words);
    content.captions.insert(QStringLiteral("QRLabel16"),
                            numberText(totals.quantity) + QStringLiteral(" PCS"));
    content.captions.insert(QStringLiteral("QRLabel17"),
                            QStringLiteral("USD ") + numberText(totals.amount));
    content.table = MemoryTable1;
    return content;
}

}  // namespace invoice
