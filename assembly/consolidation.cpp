#include "consolidation.h"

#include <cmath>
#include <limits>
#include <optional>

#include "error.h"
#include "query.h"

namespace invoice {

static_assert(std::numeric_limits<long double>::digits == 64,
              "amounts are worked out in the x87 80-bit extended precision");

double cents(double quantity, double price) {
    const long double product = static_cast<long double>(quantity) * price;
    const long double scaled = product * 100.0L;
    const long double shifted = scaled < 0 ? scaled - 0.5L : scaled + 0.5L;
    // The cut must fit a 64-bit integer.
    constexpr long double limit = 9223372036854775807.0L;
    if (!std::isfinite(shifted) || shifted >= limit || shifted <= -limit) {
        throw Error(QStringLiteral("The amount of %1 at %2 is too large to be worked out")
                        .arg(QString::number(quantity, 'g', 15), QString::number(price, 'g', 15)));
    }
    const long long whole = static_cast<long long>(shifted);  // toward zero
    return static_cast<double>(static_cast<long double>(whole) / 100.0L);
}

namespace {

struct LineKey {
    QString csRef;
    QString spStkC;
    double price = 0;
};

}  // namespace

Totals consolidate(Query& ADOQuery2, const QString& invoiceNumber, MemoryTable& MemoryTable1) {
    Totals totals;
    double lastLineAmount = 0;
    std::optional<LineKey> previous;
    MemoryTable1.open();

    static const char* const copied[] = {"CS_REF",    "TRADE",     "CURR_CODE", "STK_C",
                                         "SP_STK_C",  "ADDRESS1",  "ADDRESS2",  "ADDRESS3",
                                         "DADDRESS1", "DADDRESS2", "DADDRESS3", "REMARK"};

    while (!ADOQuery2.eof()) {
        const QString csRef = ADOQuery2.fieldByName(QStringLiteral("CS_REF")).asString();
        const QString spStkC = ADOQuery2.fieldByName(QStringLiteral("SP_STK_C")).asString();
        const double price = ADOQuery2.fieldByName(QStringLiteral("P_PRICE")).asFloat();
        // Keys compare exactly: texts code unit by code unit, prices bit for bit.
        const bool merges = previous && csRef == previous->csRef && spStkC == previous->spStkC &&
                            price == previous->price;
        const double sourceQuantity = ADOQuery2.fieldByName(QStringLiteral("UOM_QTY")).asFloat();
        if (merges) {
            MemoryTable1.edit();
            MemField quantity = MemoryTable1.fieldByName(QStringLiteral("UOM_QTY"));
            quantity.setAsFloat(quantity.asFloat() + sourceQuantity);
            const double amount = cents(quantity.asFloat(), price);
            MemoryTable1.fieldByName(QStringLiteral("AMT")).setAsFloat(amount);
            totals.quantity = totals.quantity + sourceQuantity;
            totals.amount = (totals.amount - lastLineAmount) + amount;
            lastLineAmount = amount;
            MemoryTable1.post();
        } else {
            MemoryTable1.append();
            MemoryTable1.fieldByName(QStringLiteral("CINV"))
                .setAsString(QStringLiteral("H_CI") + invoiceNumber);
            MemoryTable1.fieldByName(QStringLiteral("DATES"))
                .setAsString(ADOQuery2.fieldByName(QStringLiteral("MAS_DATE")).asString());
            for (const char* name : copied) {
                const QString field = QLatin1String(name);
                MemoryTable1.fieldByName(field).setAsString(
                    ADOQuery2.fieldByName(field).asString());
            }
            MemField quantity = MemoryTable1.fieldByName(QStringLiteral("UOM_QTY"));
            quantity.setAsFloat(sourceQuantity);
            MemoryTable1.fieldByName(QStringLiteral("SALES_PRICE")).setAsFloat(price);
            const double amount = cents(sourceQuantity, price);
            MemoryTable1.fieldByName(QStringLiteral("AMT")).setAsFloat(amount);
            totals.quantity = totals.quantity + quantity.asFloat();
            lastLineAmount = amount;
            totals.amount = totals.amount + amount;
            previous = LineKey{csRef, spStkC, price};
            MemoryTable1.post();
        }
        ADOQuery2.next();
    }
    return totals;
}

}  // namespace invoice
