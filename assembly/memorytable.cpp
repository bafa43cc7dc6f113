/*
 * Holds the invoice lines in memory as rows of QVariant cells, one per field definition, with a
 * current row and an editing flag. Every write through MemField first checks that the table is in
 * editing state (after append or edit), then stores straight into the current row's cell. Reads
 * come from the current row, or from any row through valueAt. Each field converts values by its
 * type: string fields are cut to their size in code page 950 bytes, and integer fields take
 * rounded numbers.
 */
#include "memorytable.h"

#include <cmath>
#include <limits>

#include "cp950.h"
#include "error.h"

namespace invoice {

// String sizes are code page 950 byte counts, and cp950Cut enforces them on every write; the Float
// and Integer fields have size 0, which nothing here reads.
MemoryTable makeInvoiceLineTable() {
    using T = MemFieldType;
    return MemoryTable(QStringLiteral("MemoryTable1"),
                       {
                           {QStringLiteral("CINV"), T::String, 12},
                           {QStringLiteral("DATES"), T::String, 10},
                           {QStringLiteral("TRADE"), T::String, 6},
                           {QStringLiteral("ADDRESS1"), T::String, 60},
                           {QStringLiteral("ADDRESS2"), T::String, 60},
                           {QStringLiteral("ADDRESS3"), T::String, 60},
                           {QStringLiteral("DADDRESS1"), T::String, 60},
                           {QStringLiteral("DADDRESS2"), T::String, 60},
                           {QStringLiteral("DADDRESS3"), T::String, 60},
                           {QStringLiteral("STK_C"), T::String, 16},
                           {QStringLiteral("SP_STK_C"), T::String, 32},
                           {QStringLiteral("CS_REF"), T::String, 20},
                           {QStringLiteral("REMARK"), T::String, 200},
                           {QStringLiteral("CURR_CODE"), T::String, 6},
                           {QStringLiteral("SALES_PRICE"), T::Float, 0},
                           {QStringLiteral("UOM_QTY"), T::Integer, 0},
                           {QStringLiteral("AMT"), T::Float, 0},
                       });
}

MemoryTable::MemoryTable(QString name, std::vector<MemFieldDef> fields)
    : name_(std::move(name)), defs_(std::move(fields)) {}

// Open and close both discard all rows and leave no current row with eof set; they differ only in
// the open flag, which append, edit and eof test.
void MemoryTable::open() {
    rows_.clear();
    open_ = true;
    editing_ = false;
    current_ = -1;
    eof_ = true;
}

void MemoryTable::close() {
    rows_.clear();
    open_ = false;
    editing_ = false;
    current_ = -1;
    eof_ = true;
}

void MemoryTable::append() {
    if (!open_) {
        throw Error(
            QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(name_));
    }
    // The new row has one null QVariant per field definition, so a field nobody sets reads as
    // null: empty text, or 0 as a number.
    rows_.emplace_back(defs_.size());
    current_ = static_cast<int>(rows_.size()) - 1;
    editing_ = true;
    eof_ = false;
}

void MemoryTable::edit() {
    if (!open_ || current_ < 0) {
        throw Error(
            QStringLiteral("%1: Cannot perform this operation on an empty dataset").arg(name_));
    }
    editing_ = true;
}

// The setters already wrote into the row, so post only leaves editing state; later writes then
// fail until append or edit.
void MemoryTable::post() {
    editing_ = false;
}

bool MemoryTable::eof() const {
    return !open_ || rows_.empty() || eof_;
}

// On an empty table, first leaves no current row; otherwise row 0 becomes current.
void MemoryTable::first() {
    editing_ = false;
    if (rows_.empty()) {
        current_ = -1;
        eof_ = true;
        return;
    }
    current_ = 0;
    eof_ = false;
}

void MemoryTable::next() {
    editing_ = false;
    if (rows_.empty()) {
        eof_ = true;
        return;
    }
    // At the last row, next sets eof but keeps current_ on that row, so the fields still read its
    // values after a loop ends.
    if (current_ + 1 >= static_cast<int>(rows_.size())) {
        eof_ = true;  // the last row stays current
        return;
    }
    ++current_;
}

// With duplicate or case-variant names, the first exact match wins, and the case-insensitive pass
// only runs when no exact match exists.
int MemoryTable::fieldIndex(const QString& name) const {
    // Names come mostly as defined: a plain comparison finds them before one without case.
    for (size_t i = 0; i < defs_.size(); ++i) {
        if (defs_[i].name == name) {
            return static_cast<int>(i);
        }
    }
    for (size_t i = 0; i < defs_.size(); ++i) {
        if (defs_[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

MemField MemoryTable::fieldByName(const QString& name) {
    const int i = fieldIndex(name);
    if (i < 0) {
        throw Error(QStringLiteral("%1: Field '%2' not found").arg(name_, name));
    }
    return MemField(this, i);
}

// An out-of-range row or field returns a shared static null instead of throwing, so callers may
// probe any index.
const QVariant& MemoryTable::valueAt(int row, int field) const {
    static const QVariant null;
    if (row < 0 || row >= static_cast<int>(rows_.size()) || field < 0 ||
        field >= static_cast<int>(defs_.size())) {
        return null;
    }
    return rows_[static_cast<size_t>(row)][static_cast<size_t>(field)];
}

// This overload has no bounds check; every caller goes through requireEditing first, which
// guarantees current_ >= 0.
QVariant& MemoryTable::cell(int field) {
    return rows_[static_cast<size_t>(current_)][static_cast<size_t>(field)];
}

// The const overload answers a null value when there is no current row, so reads before append or
// first give null, not a fault.
const QVariant& MemoryTable::cell(int field) const {
    static const QVariant null;
    if (current_ < 0 || current_ >= static_cast<int>(rows_.size())) {
        return null;
    }
    return rows_[static_cast<size_t>(current_)][static_cast<size_t>(field)];
}

void MemoryTable::requireEditing() const {
    if (!editing_ || current_ < 0) {
        throw Error(QStringLiteral("%1: Dataset not in edit or insert mode").arg(name_));
    }
}

// ---- MemField ----

const QString& MemField::fieldName() const {
    return table_->defs_[static_cast<size_t>(index_)].name;
}

int MemField::size() const {
    return table_->defs_[static_cast<size_t>(index_)].size;
}

MemFieldType MemField::type() const {
    return table_->defs_[static_cast<size_t>(index_)].type;
}

bool MemField::isNull() const {
    return static_cast<const MemoryTable*>(table_)->cell(index_).isNull();
}

QVariant MemField::value() const {
    return static_cast<const MemoryTable*>(table_)->cell(index_);
}

QString MemField::asString() const {
    const QVariant& v = static_cast<const MemoryTable*>(table_)->cell(index_);
    if (v.isNull()) {
        return {};
    }
    switch (type()) {
        case MemFieldType::String:
            return v.toString();
        case MemFieldType::Integer:
            return QString::number(v.toInt());
        case MemFieldType::Float:
            // Fifteen significant digits hide binary noise: 0.1 + 0.2 (0.30000000000000004) prints
            // as "0.3".
            return QString::number(v.toDouble(), 'g', 15);
    }
    return {};
}

double MemField::asFloat() const {
    const QVariant& v = static_cast<const MemoryTable*>(table_)->cell(index_);
    if (v.isNull()) {
        return 0;
    }
    // A string field is read as a number after trimming spaces; text such as "abc" throws instead
    // of giving 0.
    if (type() == MemFieldType::String) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (!ok) {
            throw Error(
                QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
        }
        return d;
    }
    return v.toDouble();
}

qint32 MemField::asInteger() const {
    const QVariant& v = static_cast<const MemoryTable*>(table_)->cell(index_);
    if (v.isNull()) {
        return 0;
    }
    // Only an integer field answers asInteger; a Float field holding 2.0 still throws, while a
    // null cell of any type gives 0.
    if (type() == MemFieldType::Integer) {
        return v.toInt();
    }
    throw Error(QStringLiteral("Field '%1' is not an integer field").arg(fieldName()));
}

void MemField::clear() {
    table_->requireEditing();
    table_->cell(index_) = QVariant();
}

void MemField::setAsString(const QString& text) {
    table_->requireEditing();
    const MemFieldDef& def = table_->defs_[static_cast<size_t>(index_)];
    // A number written as text to a Float or Integer field is parsed and handed to setAsFloat, so
    // "2.5" into UOM_QTY stores 2 by that method's rounding.
    if (def.type != MemFieldType::String) {
        bool ok = false;
        const double d = text.trimmed().toDouble(&ok);
        if (!ok) {
            throw Error(
                QStringLiteral("'%1' is not a valid value for field '%2'").arg(text, def.name));
        }
        setAsFloat(d);
        return;
    }
    table_->cell(index_) = cp950Cut(text, def.size);
}

void MemField::setAsFloat(double number) {
    table_->requireEditing();
    const MemFieldDef& def = table_->defs_[static_cast<size_t>(index_)];
    // Each case returns, so exactly one store happens per call, chosen by the field's type.
    switch (def.type) {
        case MemFieldType::Float:
            table_->cell(index_) = number;
            return;
        case MemFieldType::Integer: {
            // Round to nearest, halves to even (the default rounding mode).
            const double rounded = std::nearbyint(number);
            // The range is checked on the rounded double before the cast, because casting a double
            // outside qint32's range is undefined behaviour. NaN and infinities fail the isfinite
            // test, and 2147483647.4 rounds to 2147483647 and passes.
            if (!std::isfinite(rounded) ||
                rounded < static_cast<double>(std::numeric_limits<qint32>::min()) ||
                rounded > static_cast<double>(std::numeric_limits<qint32>::max())) {
                throw Error(
                    QStringLiteral("%1 is not a valid value for field '%2'. The allowed range "
                                   "is %3 to %4")
                        .arg(QString::number(number, 'g', 15), def.name)
                        .arg(std::numeric_limits<qint32>::min())
                        .arg(std::numeric_limits<qint32>::max()));
            }
            table_->cell(index_) = static_cast<qint32>(rounded);
            return;
        }
        case MemFieldType::String:
            // A number stored in a string field is written with 15 significant digits and then cut
            // to the field's byte size like any other text.
            table_->cell(index_) = cp950Cut(QString::number(number, 'g', 15), def.size);
            return;
    }
}

}  // namespace invoice
