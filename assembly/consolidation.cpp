#include "consolidation.h"

#include <QCoreApplication>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "amountrule.h"
#include "cp950.h"
#include "error.h"
#include "query.h"
#include "values.h"

namespace invoice {

std::int64_t amountCentsOrThrow(double quantity, double price) {
    const std::optional<std::int64_t> cents = amountCents(quantity, price);
    if (!cents) {
        throw Error(
            QCoreApplication::translate("invoice::Consolidation",
                                        "The amount of %1 at %2 is too large to be worked out")
                .arg(QString::number(quantity, 'g', 15), QString::number(price, 'g', 15)));
    }
    return *cents;
}

double amountToTheCent(double quantity, double price) {
    return centsToAmount(amountCentsOrThrow(quantity, price));
}

namespace {

// A sum of numbers kept in the decimal places they are written with, the shortest decimal
// that reads back to each double: 0.1 + 0.2 is 0.3, not 0.30000000000000004. Digits that no
// longer fit 64 bits (quantities of eighteen places, or of 10^19) go on as a double sum.
class DecimalSum {
  public:
    void add(double value) {
        inexactSum_ = inexactSum_ + value;
        if (!exact_) {
            return;
        }
        std::int64_t digits = 0;
        int places = 0;
        exact_ = decompose(value, digits, places) && bringTo(places, digits_, places_) &&
                 bringTo(places_, digits, places) && addChecked(digits_, digits);
    }

    double value() const {
        if (!exact_) {
            return inexactSum_;
        }
        char text[48];
        const auto written = std::to_chars(text, text + sizeof text, digits_);
        char* end = written.ptr;
        if (places_ > 0) {
            *end++ = 'e';
            *end++ = '-';
            end = std::to_chars(end, text + sizeof text, places_).ptr;
        }
        double result = 0;
        std::from_chars(text, end, result);
        return result;
    }

  private:
    static constexpr int kMaxPlaces = 18;

    // value = digits × 10^-places, from the shortest decimal text that reads back to it.
    static bool decompose(double value, std::int64_t& digits, int& places) {
        if (!std::isfinite(value)) {
            return false;
        }
        char text[40];
        const auto written = std::to_chars(text, text + sizeof text, value);
        const char* p = text;
        const bool negative = *p == '-';
        p += negative ? 1 : 0;
        std::uint64_t magnitude = 0;
        int digitCount = 0;
        int fraction = 0;
        bool inFraction = false;
        for (; p < written.ptr && *p != 'e'; ++p) {
            if (*p == '.') {
                inFraction = true;
                continue;
            }
            if (++digitCount > 18) {
                return false;
            }
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
            fraction += inFraction ? 1 : 0;
        }
        int exponent = 0;
        if (p < written.ptr) {
            ++p;  // 'e'
            p += *p == '+' ? 1 : 0;
            std::from_chars(p, written.ptr, exponent);
        }
        digits =
            negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
        places = fraction - exponent;
        return bringTo(std::max(places, 0), digits, places) && places <= kMaxPlaces;
    }

    // Writes digits × 10^-places with more places: digits × 10^(target - places).
    static bool bringTo(int target, std::int64_t& digits, int& places) {
        for (; places < target; ++places) {
            if (digits > std::numeric_limits<std::int64_t>::max() / 10 ||
                digits < std::numeric_limits<std::int64_t>::min() / 10) {
                return false;
            }
            digits *= 10;
        }
        return true;
    }

    static bool addChecked(std::int64_t& sum, std::int64_t addend) {
        if ((addend > 0 && sum > std::numeric_limits<std::int64_t>::max() - addend) ||
            (addend < 0 && sum < std::numeric_limits<std::int64_t>::min() - addend)) {
            return false;
        }
        sum += addend;
        return true;
    }

    std::int64_t digits_ = 0;
    int places_ = 0;
    bool exact_ = true;
    double inexactSum_ = 0;
};

// The total amount in cents with a line's cents replaced: too large a total is an error.
std::int64_t replacedTotal(std::int64_t total, std::int64_t last, std::int64_t amount) {
    const std::int64_t rest = total - last;  // a sum of other lines' cents: fits
    if ((amount > 0 && rest > std::numeric_limits<std::int64_t>::max() - amount) ||
        (amount < 0 && rest < std::numeric_limits<std::int64_t>::min() - amount)) {
        throw Error(QCoreApplication::translate(
            "invoice::Consolidation",
            "The total amount of the invoice is too large to be worked out"));
    }
    return rest + amount;
}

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

// Stores a text in its field, noting it when it was cut: by the field's size, or before, by the
// size of the calculated field it comes from (whole: the characters it had then, size: that
// field's size).
void storeText(MemField& field, const QString& text, int line, TextCuts& cuts, int whole = 0,
               int size = 0) {
    field.setAsString(text);
    const QString kept = field.asString();
    const bool cutHere = kept.size() != text.size();
    if (!cutHere && whole == 0) {
        return;
    }
    TextCut cut;
    cut.characters = whole > 0 ? whole : static_cast<int>(text.toUcs4().size());
    cut.charactersCut = cut.characters - static_cast<int>(kept.toUcs4().size());
    cut.bytesKept = cutHere ? field.size() : size;
    cuts[{line, field.fieldName()}] = cut;
}

}  // namespace

Totals consolidate(Query& ADOQuery2, const QString& invoiceNumber, MemoryTable& MemoryTable1) {
    Totals totals;
    DecimalSum quantitySum;
    std::int64_t lastLineCents = 0;
    int line = -1;  // the current invoice line, from 0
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
            const std::int64_t cents = amountCentsOrThrow(quantity.asFloat(), price);
            amountOut.setAsFloat(centsToAmount(cents));
            quantitySum.add(sourceQuantity);
            totals.amountCents = replacedTotal(totals.amountCents, lastLineCents, cents);
            lastLineCents = cents;
            totals.amountQuantities.erase(line);  // made from the stored quantity now
            MemoryTable1.post();
        } else {
            MemoryTable1.append();
            ++line;
            storeText(cinvOut, cinv, line, totals.textCuts);
            storeText(datesOut, dateText.get(), line, totals.textCuts);
            for (Copied& c : copied) {
                storeText(c.to, c.from.asString(), line, totals.textCuts,
                          c.from.charactersBeforeCut(), c.from.size());
            }
            quantity.setAsFloat(sourceQuantity);
            priceOut.setAsFloat(price);
            const std::int64_t cents = amountCentsOrThrow(sourceQuantity, price);
            amountOut.setAsFloat(centsToAmount(cents));
            quantitySum.add(quantity.asFloat());
            lastLineCents = cents;
            totals.amountCents = replacedTotal(totals.amountCents, 0, cents);
            if (quantity.asFloat() != sourceQuantity) {
                totals.amountQuantities[line] = sourceQuantity;
            }
            previous = LineKey{csRef, spStkC, price};
            MemoryTable1.post();
        }
        ADOQuery2.next();
    }
    totals.quantity = quantitySum.value();
    return totals;
}

}  // namespace invoice
