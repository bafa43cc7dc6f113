/*
 * Turns stored invoice-line values into the texts the report prints, and adds the line amounts
 * into a total in cents. Both functions read a MemoryTable by field name. A missing field gives an
 * empty text or, for the total, zero.
 */
#include "content.h"

#include "amountwords.h"
#include "numbertext.h"

namespace invoice {

QString displayText(const MemoryTable& table, int row, const QString& field) {
    const int index = table.fieldIndex(field);
    if (index < 0) {
        return {};
    }
    const QVariant& value = table.valueAt(row, index);
    if (value.isNull()) {
        return {};
    }
    switch (table.fieldDefs()[static_cast<size_t>(index)].type) {
        case MemFieldType::String:
            return value.toString();
        case MemFieldType::Integer:
            return QString::number(value.toInt());
        case MemFieldType::Float:
            return numberText(value.toDouble());
    }
    return {};
}

// A null amount is skipped. Any amount that toCents cannot turn into cents makes the whole total
// empty rather than partial.
std::optional<qint64> invoiceTotalCents(const MemoryTable& table) {
    const int amount = table.fieldIndex(QStringLiteral("AMT"));
    qint64 total = 0;
    for (int row = 0; amount >= 0 && row < table.recordCount(); ++row) {
        const QVariant& value = table.valueAt(row, amount);
        if (value.isNull()) {
            continue;
        }
        const std::optional<qint64> cents = toCents(value.toDouble());
        if (!cents) {
            return std::nullopt;
        }
        total += *cents;
    }
    return total;
}

}  // namespace invoice
