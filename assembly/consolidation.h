#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <utility>

#include "memorytable.h"

namespace invoice {

class Query;

// The amount of a quantity at a price, in whole cents (amountrule.h): q × p, times 100, plus
// one half, each step rounded to a 64-bit significand, cut toward zero to whole cents. A
// negative product is rounded half away from zero the same way (minus one half). Throws Error
// when the amount cannot be represented.
std::int64_t amountCentsOrThrow(double quantity, double price);
// The same amount as the double the invoice line stores: the cents divided by 100.
double amountToTheCent(double quantity, double price);

// A text the invoice line table cut to its field's size in code page 950 bytes, on its way from
// the database to the page.
struct TextCut {
    int characters = 0;     // the characters of the whole text
    int charactersCut = 0;  // the characters the field does not keep
    int bytesKept = 0;      // the field's size, in bytes
    bool operator==(const TextCut&) const = default;
};
// The texts cut, by invoice line (from 0) and field name.
using TextCuts = std::map<std::pair<int, QString>, TextCut>;

struct Totals {
    // The sum of the quantities: a new invoice line adds the whole number it stores, a merge
    // the source quantity as read. Summed in the decimal places the quantities are written
    // with (0.1 + 0.2 is 0.3), then brought to the nearest double.
    double quantity = 0;
    // The exact sum of the invoice lines' amounts, in cents: every amount is whole cents, and
    // a merge replaces its line's cents.
    std::int64_t amountCents = 0;
    // The invoice lines (from 0) whose amount was made from another quantity than the whole
    // number they print (a new line's source quantity of 2.5 prints as 2): that quantity.
    std::map<int, double> amountQuantities;
    // Every text of an invoice line that its field in the table cuts.
    TextCuts textCuts;
};

// Walks the source lines of the invoice line query from its current row to its end and builds
// the invoice lines in the table (opened empty here): a line whose key (CS_REF, SP_STK_C,
// P_PRICE) equals the key of the line started just before is merged into it; any other line
// starts a new invoice line. Returns the total quantity and the total amount.
Totals consolidate(Query& ADOQuery2, const QString& invoiceNumber, MemoryTable& MemoryTable1);

}  // namespace invoice
