/*
 * Builds one invoice's report content. The source reads the invoice lines and consolidate puts
 * them into MemoryTable1. The totals and the request then fill the captions and the table of a
 * ReportContent.
 */
#include "printcommand.h"

#include <QElapsedTimer>

#include "amountrule.h"
#include "consolidation.h"
#include "error.h"
#include "invoicesource.h"
#include "logging.h"
#include "numbertext.h"

namespace invoice {

std::optional<ReportContent> buildInvoice(InvoiceSource& source, MemoryTable& MemoryTable1,
                                          const PrintRequest& request) {
    QElapsedTimer timer;
    timer.start();
    // The count taken before and after lets the debug line show the statements this invoice cost,
    // not the connection's running total.
    const long long statementsBefore = source.ADOConnection2.statementsSent();
    // The statements of one Print read one state of the database, read again from the start
    // when the connection is lost on the way (InvoiceSource::readInvoice).
    Totals totals;
    // The read may restart from the start, and totals is overwritten each time, so only the last
    // complete read counts.
    source.readInvoice(request.invoiceNumber, [&](Query& lines) {
        totals = consolidate(lines, request.invoiceNumber, MemoryTable1);
    });
    qCDebug(lcPrint).noquote()
        << QStringLiteral("invoice %1: %2 source lines, %3 invoice lines, %4 statements in %5 ms")
               .arg(request.invoiceNumber)
               .arg(source.ADOQuery2.recordCount())
               .arg(MemoryTable1.recordCount())
               .arg(source.ADOConnection2.statementsSent() - statementsBefore)
               .arg(timer.elapsed());
    // An empty consolidated table means the invoice has no lines, and the result is nothing rather
    // than an error.
    if (MemoryTable1.eof()) {
        return std::nullopt;
    }
    ReportContent content;
    content.invoiceNumber = request.invoiceNumber;
    content.QRImage1 = request.marks;
    QString words = request.words;
    if (request.madeWords) {
        MadeWords made = makeAmountWordsOfCents(totals.amountCents, *request.madeWords);
        // A non-empty refusal fails the whole invoice.
        if (!made.refusal.isEmpty()) {
            throw Error(made.refusal);
        }
        words = made.text;
    }
    content.captions.insert(QStringLiteral("QRLabel4"), words);
    content.captions.insert(QStringLiteral("QRLabel16"),
                            numberText(totals.quantity) + QStringLiteral(" PCS"));
    content.captions.insert(QStringLiteral("QRLabel17"),
                            QStringLiteral("USD ") + numberText(centsToAmount(totals.amountCents)));
    content.table = MemoryTable1;
    content.amountQuantities = totals.amountQuantities;
    content.textCuts = std::move(totals.textCuts);
    return content;
}

}  // namespace invoice
