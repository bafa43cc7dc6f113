#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>
#include <map>
#include <optional>

#include "consolidation.h"
#include "memorytable.h"
#include "picture.h"

namespace invoice {

// Everything one run of the report prints: the invoice lines and the free elements. The
// preview keeps its own copy, so nothing done on the main window afterwards reaches it.
struct ReportContent {
    QString invoiceNumber;  // as typed; names the window, the PDF and the print job
    MemoryTable table = makeInvoiceLineTable();
    QHash<QString, QString> captions;  // captions of free text elements, by element name
    Picture QRImage1;
    // The rows whose amount was made from another quantity than the whole number they print,
    // with that quantity; the pre-print check tells them.
    std::map<int, double> amountQuantities;
    // The texts of the invoice lines that the table's field sizes cut; the pre-print check
    // tells the ones a page prints.
    TextCuts textCuts;
};

// The display text of a field in a row: texts as stored, the integer quantity in digits, the
// price and the amount as number texts; an empty or missing field gives the empty text.
QString displayText(const MemoryTable& table, int row, const QString& field);

// The total of the invoice in cents: the amounts of its lines added up, each to the cent (the
// total amount printed is their sum). Nothing when an amount is no number of cents.
std::optional<qint64> invoiceTotalCents(const MemoryTable& table);

}  // namespace invoice
