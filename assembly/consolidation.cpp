#include "consolidation.h"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "cp950.h"
#include "error.h"
#include "query.h"
#include "values.h"

namespace invoice {

static_assert(std::numeric_limits<long double>::digits == 64,
              "amounts are worked out in the x87 80-bit extended precision");

double amountToTheCent(double quantity, double price) {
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

// The text DATES gets from MAS_DATE: its display text, which the field cuts to its size. A cut
// that would fall inside the time of day leaves a fragment ("7/12/06 2:"); the field gets the
// date alone instead. The lines of an invoice share their date, so the last answer is kept.
class DateText {
  public:
    DateText(const Field& date, int fieldSize) : date_(date), size_(fieldSize) {}

    QString get() {
        const QString shown = date_.asString();
        if (shown == lastShown_) {
            return lastText_;
        }
        lastShown_ = shown;
        lastText_ = shown;
        if (cp950Size(shown) > size_ && date_.type() == FieldType::DateTime && !date_.isNull()) {
            const QDateTime value = date_.value().toDateTime();
            const QString dateOnly = dateTimeText(QDateTime(value.date(), QTime(0, 0)));
            // When the date fits whole, the cut falls after it: inside the time.
            if (shown.startsWith(dateOnly) && cp950Size(dateOnly) <= size_) {
                lastText_ = dateOnly;
            }
        }
        return lastText_;
    }

  private:
    Field date_;
    int size_;
    QString lastShown_;
    QString lastText_;
};

}  // namespace

Totals consolidate(Query& ADOQuery2, const QString& invoiceNumber, MemoryTable& MemoryTable1) {
    Totals totals;
    double lastLineAmount = 0;
    std::optional<LineKey> previous;
    MemoryTable1.open();
    if (ADOQuery2.eof()) {
        return totals;
    }

    // Every field is found by name once: a field stays in its place from row to row.
    const auto in = [&](const char* name) { return ADOQuery2.fieldByName(QLatin1String(name)); };
    const auto out = [&](const char* name) {
        return MemoryTable1.fieldByName(QLatin1String(name));
    };
    const Field csRefIn = in("CS_REF");
    const Field spStkCIn = in("SP_STK_C");
    const Field priceIn = in("P_PRICE");
    const Field quantityIn = in("UOM_QTY");
    const Field dateIn = in("MAS_DATE");
    MemField quantity = out("UOM_QTY");
    MemField amountOut = out("AMT");
    MemField cinvOut = out("CINV");
    MemField datesOut = out("DATES");
    MemField priceOut = out("SALES_PRICE");
    struct Copied {
        MemField to;
        Field from;
    };
    std::vector<Copied> copied;
    for (const char* name :
         {"CS_REF", "TRADE", "CURR_CODE", "STK_C", "SP_STK_C", "ADDRESS1", "ADDRESS2", "ADDRESS3",
          "DADDRESS1", "DADDRESS2", "DADDRESS3", "REMARK"}) {
        MemField to = out(name);
        copied.push_back({to, in(name)});
    }
    const QString cinv = QStringLiteral("H_CI") + invoiceNumber;
    DateText dateText(
        dateIn,
        MemoryTable1
            .fieldDefs()[static_cast<size_t>(MemoryTable1.fieldIndex(QStringLiteral("DATES")))]
            .size);

    while (!ADOQuery2.eof()) {
        const QString csRef = csRefIn.asString();
        const QString spStkC = spStkCIn.asString();
        const double price = priceIn.asFloat();
        // Keys compare exactly: texts code unit by code unit, prices bit for bit.
        const bool merges = previous && csRef == previous->csRef && spStkC == previous->spStkC &&
                            price == previous->price;
        const double sourceQuantity = quantityIn.asFloat();
        if (merges) {
            MemoryTable1.edit();
            quantity.setAsFloat(quantity.asFloat() + sourceQuantity);
            const double amount = amountToTheCent(quantity.asFloat(), price);
            amountOut.setAsFloat(amount);
            totals.quantity = totals.quantity + sourceQuantity;
            totals.amount = (totals.amount - lastLineAmount) + amount;
            lastLineAmount = amount;
            MemoryTable1.post();
        } else {
            MemoryTable1.append();
            cinvOut.setAsString(cinv);
            datesOut.setAsString(dateText.get());
            for (Copied& c : copied) {
                c.to.setAsString(c.from.asString());
            }
            quantity.setAsFloat(sourceQuantity);
            priceOut.setAsFloat(price);
            const double amount = amountToTheCent(sourceQuantity, price);
            amountOut.setAsFloat(amount);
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
