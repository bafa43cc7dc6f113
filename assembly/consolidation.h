#pragma once

#include <QString>

#include "memorytable.h"

namespace invoice {

class Query;

// The amount of a quantity at a price, in whole cents: q × p, times 100, plus one half, each
// step in x87 extended precision, cut toward zero to whole cents, divided by 100 and rounded
// to double. A negative product is rounded half away from zero the same way (minus one half).
// Throws Error when the amount cannot be represented.
double amountToTheCent(double quantity, double price);

struct Totals {
    double quantity = 0;
    double amount = 0;
};

// Walks the source lines of the invoice line query from its current row to its end and builds
// the invoice lines in the table (opened empty here): a line whose key (CS_REF, SP_STK_C,
// P_PRICE) equals the key of the line started just before is merged into it; any other line
// starts a new invoice line. Returns the total quantity and the total amount.
Totals consolidate(Query& ADOQuery2, const QString& invoiceNumber, MemoryTable& MemoryTable1);

}  // namespace invoice
