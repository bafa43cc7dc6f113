/*
 * Implements Query, a named statement with a fixed number of lines run over a Connection, and
 * Field, a handle by index into a query's field slots. Opening fetches the whole result into
 * result_ and binds the fields, either to persistent definitions (checked by name without case and
 * by type) or as one field per column. It then makes row 0 current and runs the calculated-fields
 * hook. Calculated values live in calcValues_, which is reset on every row and writable only while
 * the hook runs. Field readers convert the current cell by column kind and field type and throw
 * Error for values that do not convert.
 */
#include "query.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QTime>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "connection.h"
#include "cp950.h"
#include "error.h"
#include "logging.h"

namespace invoice {
namespace {

// The texts the program adds to the database's messages.
struct Text {
    // Same translation context as the other files' Text structs.
    Q_DECLARE_TR_FUNCTIONS(invoice::Database)
};

// Used only in the type mismatch message: Decimal shows as "BCD", and Other falls through to
// "Variant".
QString fieldTypeName(FieldType type) {
    switch (type) {
        case FieldType::String:
            return QStringLiteral("String");
        case FieldType::Decimal:
            return QStringLiteral("BCD");
        case FieldType::Float:
            return QStringLiteral("Float");
        case FieldType::DateTime:
            return QStringLiteral("DateTime");
        case FieldType::Integer:
            return QStringLiteral("Integer");
        case FieldType::Other:
            break;
    }
    return QStringLiteral("Variant");
}

// Which column kinds a persistent field accepts: a Decimal or Float field takes an Integer column,
// an Integer field refuses a Float column, and Other takes any.
bool compatible(FieldType field, ColumnKind column) {
    switch (field) {
        case FieldType::String:
            return column == ColumnKind::Text;
        case FieldType::Decimal:
        case FieldType::Float:
            return column == ColumnKind::Decimal || column == ColumnKind::Float ||
                   column == ColumnKind::Integer;
        case FieldType::Integer:
            return column == ColumnKind::Integer || column == ColumnKind::Decimal;
        case FieldType::DateTime:
            return column == ColumnKind::DateTime || column == ColumnKind::Date;
        case FieldType::Other:
            return true;
    }
    return false;
}

// Kinds not listed here, Boolean among them, give Other.
FieldType fieldTypeOf(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::Text:
            return FieldType::String;
        case ColumnKind::Decimal:
            return FieldType::Decimal;
        case ColumnKind::Float:
            return FieldType::Float;
        case ColumnKind::Integer:
            return FieldType::Integer;
        case ColumnKind::DateTime:
        case ColumnKind::Date:
            return FieldType::DateTime;
        default:
            return FieldType::Other;
    }
}

// An ASCII capital as its small letter; any other character as it is.
constexpr char16_t asciiLowerCase(char16_t c) {
    // Only 'A' to 'Z' are shifted, for example 'M' to 'm'; every other character is returned
    // unchanged.
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// Whether two names are equal without regard to case, as QString::compare(CaseInsensitive)
// tells. That folds each character on its own, so equal names have the same length; letters of
// ASCII, all that field names usually hold, are compared here, anything else by Qt.
bool sameNameNoCase(QStringView a, QStringView b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y) {
            continue;
        }
        // At the first difference involving non-ASCII the whole comparison goes to Qt; the ASCII
        // prefix before it has already matched.
        if (x >= 0x80 || y >= 0x80) {
            return a.compare(b, Qt::CaseInsensitive) == 0;
        }
        if (asciiLowerCase(x) != asciiLowerCase(y)) {
            return false;
        }
    }
    return true;
}

// The name with its ASCII letters in lower case, or the empty text when it holds any other
// character (which the comparison without case then leaves to sameNameNoCase).
QString asciiLower(const QString& name) {
    // toLower() runs only when a capital is present; otherwise the name is returned as it is. An
    // empty name also gives the empty text, which findField treats like a non-ASCII one.
    bool upper = false;
    for (const QChar c : name) {
        if (c.unicode() >= 0x80) {
            return {};
        }
        upper = upper || (c >= u'A' && c <= u'Z');
    }
    return upper ? name.toLower() : name;
}

// The value of every field while the query has no row.
const QVariant kNullCell;

// Not translated; it names only the field.
QString invalidValue(const QString& field) {
    return QStringLiteral("Invalid value for field '%1'").arg(field);
}

}  // namespace

// The statement has exactly lineCount lines from the start; setLine can only replace them.
Query::Query(QString name, Connection& connection, int lineCount)
    : name_(std::move(name)), connection_(connection) {
    for (int i = 0; i < lineCount; ++i) {
        lines_.append(QString());
    }
}

void Query::setFieldDefs(std::vector<FieldDef> defs) {
    // The query is closed and the bound fields and cached shapes are dropped, so the next binding
    // or findField rebuilds them from the new definitions.
    close();
    defs_ = std::move(defs);
    fields_.clear();
    otherShapes_.clear();
}

void Query::setLine(int index, const QString& text) {
    if (index < 0 || index >= lines_.size()) {
        throw Error(QStringLiteral("%1: List index out of bounds (%2)").arg(name_).arg(index));
    }
    // A changed line invalidates the open result, so the next open() sends the statement again.
    close();
    lines_[index] = text;
}

QString Query::statementText() const {
    return Statement::joinedText(lines_);
}

void Query::requireSendable() const {
    // A NUL ends the text for the database's client library, and half a surrogate pair has
    // no encoding: either would send another statement than the one built.
    for (const QString& line : lines_) {
        if (const QString what = unsendableCharacter(line); !what.isEmpty()) {
            throw Error(Text::tr("%1: The statement holds %2 and was not sent to the database")
                            .arg(name_, what));
        }
    }
}

void Query::open() {
    // A no-op on an open query: to run again, a caller closes it or changes a line.
    if (!open_) {
        fetch(false);
    }
}

bool Query::openLookahead() {
    // Already open counts as success without sending anything; false means the backend did not run
    // it and the query stays closed.
    return open_ || fetch(true);
}

bool Query::fetch(bool lookahead) {
    // An unsendable statement fails before any connection is made.
    requireSendable();
    connection_.ensureOpen();
    QElapsedTimer timer;
    // The timer runs only while debug logging for lcSql is on.
    if (lcSql().isDebugEnabled()) {
        timer.start();
    }
    result_.clear();
    Statement statement(lines_, utf8_);
    bool ran = true;
    // Three routes: a look-ahead always goes to the backend, otherwise to the runner when one is
    // set, else to the backend.
    if (lookahead) {
        ran = connection_.backend().runLookahead(statement, result_);
    } else if (runner_) {
        runner_(statement, result_);
    } else {
        connection_.backend().run(statement, result_);
    }
    // Only openWithoutRows clears keepRows_: the statement has run, but no cell is kept.
    if (!keepRows_) {
        result_.cells.clear();
    }
    if (timer.isValid()) {
        qCDebug(lcSql).noquote() << QStringLiteral("%1%2: %3 ms, %4:\n%5")
                                        .arg(name_,
                                             lookahead ? QStringLiteral(" (the program's own read)")
                                                       : QString())
                                        .arg(timer.nsecsElapsed() / 1e6, 0, 'f', 3)
                                        .arg(ran ? QStringLiteral("%1 rows").arg(result_.rowCount())
                                                 : QStringLiteral("not run"))
                                        .arg(statementText().trimmed());
    }
    // fetch is reached only while closed, so the query stays closed.
    if (!ran) {
        result_.clear();
        return false;
    }
    takeResult();
    return true;
}

void Query::takeResult() {
    result_.columnKinds(kinds_);
    // bindFields may throw before open_ is set, which leaves the query closed.
    bindFields(result_.names, kinds_);
    columnCount_ = result_.columnCount();
    rowCount_ = result_.rowCount();
    current_ = 0;
    eof_ = rowCount_ == 0;
    open_ = true;
    if (!eof_) {
        try {
            // A hook that throws closes the query, so no half-filled row stays current.
            fillCalculatedFields();
        } catch (...) {
            close();
            throw;
        }
    }
}

void Query::openWithoutRows() {
    keepRows_ = false;
    // The destructor sets keepRows_ back to true even when open() throws.
    struct Back {
        bool& keep;
        ~Back() { keep = true; }
    } back{keepRows_};
    open();
}

void Query::bindFields(const std::vector<QString>& columnNames,
                       const std::vector<ColumnKind>& kinds) {
    if (defs_.empty()) {
        // One field per column, named and typed after it.
        const auto fits = [&](const std::vector<FieldSlot>& fields) {
            if (fields.size() != columnNames.size()) {
                return false;
            }
            for (size_t c = 0; c < fields.size(); ++c) {
                if (fields[c].kind != kinds[c] || fields[c].def.name != columnNames[c]) {
                    return false;
                }
            }
            return true;
        };
        // Fields bound this way are never calculated.
        calcValues_.clear();
        // Same shape as before: the slots, and the indexes held by Field handles, stay as they
        // are.
        if (fits(fields_)) {
            return;
        }
        // Up to eight earlier shapes are kept; a match is swapped back in, and the current slots
        // take its place, so alternating two statements rebuilds neither.
        const auto known = std::find_if(otherShapes_.begin(), otherShapes_.end(), fits);
        if (known != otherShapes_.end()) {
            std::swap(fields_, *known);
            return;
        }
        if (!fields_.empty()) {
            constexpr size_t kShapesKept = 8;
            // When eight are held, the oldest is dropped.
            if (otherShapes_.size() >= kShapesKept) {
                otherShapes_.erase(otherShapes_.begin());
            }
            otherShapes_.push_back(std::move(fields_));
        }
        std::vector<FieldSlot> fields;
        fields.reserve(columnNames.size());
        for (size_t c = 0; c < columnNames.size(); ++c) {
            FieldSlot slot;
            slot.def.name = columnNames[c];
            slot.folded = asciiLower(slot.def.name);
            slot.def.type = fieldTypeOf(kinds[c]);
            slot.column = static_cast<int>(c);
            slot.kind = kinds[c];
            fields.push_back(std::move(slot));
        }
        fields_ = std::move(fields);
        return;
    }
    // A handful of fields: a scan without case beats building an index for every statement.
    std::vector<FieldSlot> fields;
    fields.reserve(defs_.size());
    int calcCount = 0;
    for (const FieldDef& def : defs_) {
        FieldSlot slot;
        slot.def = def;
        slot.folded = asciiLower(def.name);
        if (def.calculated) {
            // Calculated slots are numbered in definition order, e.g. REMARK 0 to CURR_CODE 6 for
            // the invoice line fields.
            slot.calcSlot = calcCount++;
        } else {
            const auto found =
                std::find_if(columnNames.begin(), columnNames.end(),
                             [&](const QString& c) { return sameNameNoCase(c, def.name); });
            // With two columns of the same name the first wins; a missing one throws.
            if (found == columnNames.end()) {
                throw Error(QStringLiteral("%1: Field '%2' not found").arg(name_, def.name));
            }
            slot.column = static_cast<int>(found - columnNames.begin());
            slot.kind = kinds[static_cast<size_t>(slot.column)];
            if (!compatible(def.type, slot.kind)) {
                throw Error(
                    QStringLiteral("%1: Type mismatch for field '%2', expecting: %3 "
                                   "actual: %4")
                        .arg(name_, def.name, fieldTypeName(def.type), columnKindName(slot.kind)));
            }
        }
        fields.push_back(std::move(slot));
    }
    fields_ = std::move(fields);
    // One null value per calculated field.
    calcValues_.assign(static_cast<size_t>(calcCount), QVariant());
}

void Query::fillCalculatedFields() {
    // Every calculated value starts null and every cut at 0 for each row, so a field the hook does
    // not write reads null.
    std::fill(calcValues_.begin(), calcValues_.end(), QVariant());
    calcCut_.assign(calcValues_.size(), 0);
    if (!hook_) {
        return;
    }
    // Restores the previous flag, also when the hook throws.
    struct Filling {  // set while the hook runs, however it ends
        bool& flag;
        const bool before;
        explicit Filling(bool& f) : flag(f), before(f) { flag = true; }
        ~Filling() { flag = before; }
    } filling(filling_);
    hook_(*this);
}

void Query::close() {
    // Only the rows and calculated values go; fields_ stays, so Field handles keep working and
    // read null.
    open_ = false;
    eof_ = true;
    rowCount_ = 0;
    current_ = 0;
    columnCount_ = 0;
    result_.cells.clear();
    calcValues_.clear();
}

void Query::dropRows() {
    // The query stays open with zero rows; calculated slots are kept but set to null.
    requireOpen();
    rowCount_ = 0;
    current_ = 0;
    eof_ = true;
    result_.cells.clear();
    std::fill(calcValues_.begin(), calcValues_.end(), QVariant());
}

bool Query::eof() const {
    // A closed query always reads as at its end.
    return !open_ || eof_;
}

void Query::next() {
    requireOpen();
    if (eof_) {
        return;
    }
    // With 3 rows, next() on row 2 only sets eof_; row 2 stays current and its calculated values
    // are not refilled.
    if (current_ + 1 >= rowCount_) {
        eof_ = true;  // the last row stays current; nothing more is fetched
        return;
    }
    ++current_;
    // The hook runs once for each newly current row.
    fillCalculatedFields();
}

int Query::recordCount() const {
    requireOpen();
    return rowCount_;
}

void Query::requireOpen() const {
    if (!open_) {
        throw Error(
            QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(name_));
    }
}

std::optional<Field> Query::findField(const QString& name) {
    // A closed query without definitions has no fields to find.
    if (!open_ && defs_.empty()) {
        return std::nullopt;
    }
    // Slots built here are bound to no column; while closed, cell() returns null for them.
    if (!open_ && fields_.empty()) {
        // Persistent fields exist before the first opening, too.
        int calc = 0;
        for (const FieldDef& def : defs_) {
            FieldSlot slot;
            slot.def = def;
            slot.folded = asciiLower(def.name);
            if (def.calculated) {
                slot.calcSlot = calc++;
            }
            fields_.push_back(slot);
        }
    }
    // Names come mostly as defined: a plain comparison finds them before one without case.
    for (size_t i = 0; i < fields_.size(); ++i) {
        const QString& defined = fields_[i].def.name;
        if (defined.size() == name.size() &&
            std::memcmp(defined.constData(), name.constData(),
                        size_t(name.size()) * sizeof(QChar)) == 0) {
            return Field(this, static_cast<int>(i));
        }
    }
    // PostgreSQL gives its column names in lower case: names of ASCII characters are compared
    // in lower case, the name asked for folded once.
    std::array<char16_t, 64> folded;
    bool ascii = name.size() <= qsizetype(folded.size());
    for (qsizetype k = 0; ascii && k < name.size(); ++k) {
        const char16_t c = name[k].unicode();
        ascii = c < 0x80;
        folded[size_t(k)] = asciiLowerCase(c);
    }
    for (size_t i = 0; i < fields_.size(); ++i) {
        const FieldSlot& slot = fields_[i];
        // Asking for "mas_no" finds "MAS_NO" through its folded "mas_no"; a defined name with
        // non-ASCII (empty folded) goes to sameNameNoCase.
        if (slot.def.name.size() == name.size() &&
            (ascii && !slot.folded.isEmpty()
                 ? std::memcmp(slot.folded.utf16(), folded.data(),
                               size_t(name.size()) * sizeof(char16_t)) == 0
                 : sameNameNoCase(slot.def.name, name))) {
            return Field(this, static_cast<int>(i));
        }
    }
    return std::nullopt;
}

Field Query::fieldByName(const QString& name) {
    if (auto field = findField(name)) {
        return *field;
    }
    throw Error(QStringLiteral("%1: Field '%2' not found").arg(name_, name));
}

const QVariant& Query::cell(const FieldSlot& slot) const {
    // With the query closed or without rows every field reads the shared null.
    if (!open_ || rowCount_ == 0) {
        return kNullCell;
    }
    if (slot.calcSlot >= 0) {
        return calcValues_[static_cast<size_t>(slot.calcSlot)];
    }
    // Cells are stored row by row: with 4 columns, row 2 and column 1 give index 2 * 4 + 1 = 9.
    return result_.cells[static_cast<size_t>(current_) * columnCount_ + slot.column];
}

// ---- Field ----

const QString& Field::fieldName() const {
    // Every Field accessor indexes the query's current fields_ by the handle's index.
    return query_->fields_[static_cast<size_t>(index_)].def.name;
}

FieldType Field::type() const {
    return query_->fields_[static_cast<size_t>(index_)].def.type;
}

bool Field::isNull() const {
    const auto& slot = query_->fields_[static_cast<size_t>(index_)];
    return query_->cell(slot).isNull();
}

// Normalises the cell by the field's type: numbers as double, dates as QDateTime, text through
// asString.
QVariant Field::value() const {
    const auto& slot = query_->fields_[static_cast<size_t>(index_)];
    const QVariant& raw = query_->cell(slot);
    if (raw.isNull()) {
        return {};
    }
    if (slot.calcSlot >= 0) {
        return raw;  // stored in the field's own type when written
    }
    switch (slot.def.type) {
        case FieldType::String:
            return asString();
        case FieldType::Decimal:
        case FieldType::Float:
            return asFloat();
        case FieldType::Integer:
            // An Integer field on a non-integer column goes through asFloat and is truncated
            // toward zero.
            if (slot.kind == ColumnKind::Integer) {
                return raw.toLongLong();
            }
            return static_cast<qlonglong>(asFloat());
        case FieldType::DateTime: {
            // A QDate becomes midnight of that day; text is parsed as ISO, and text that does not
            // parse throws.
            if (raw.typeId() == QMetaType::QDateTime) {
                return raw;
            }
            if (raw.typeId() == QMetaType::QDate) {
                return QDateTime(raw.toDate(), QTime(0, 0));
            }
            if (auto parsed = parseIsoDateTime(raw.toString())) {
                return *parsed;
            }
            throw Error(invalidValue(slot.def.name));
        }
        case FieldType::Other:
            break;
    }
    return raw;
}

QString Field::asString() const {
    const auto& slot = query_->fields_[static_cast<size_t>(index_)];
    const QVariant& raw = query_->cell(slot);
    if (raw.isNull()) {
        return {};
    }
    QString text;
    // A non-string calculated value prints with up to 15 significant digits, e.g. 0.1 as "0.1".
    if (slot.calcSlot >= 0) {
        text = slot.def.type == FieldType::String ? raw.toString()
                                                  : QString::number(raw.toDouble(), 'g', 15);
        return text;
    }
    // A date and time as the user reads it, through the query's last date text.
    const auto dateText = [&]() -> QString {
        const QLocale locale;
        if (raw.typeId() != QMetaType::QString) {
            const QDateTime stored = value().toDateTime();
            const QDate date = stored.date();
            const QTime time = stored.time();
            std::optional<Query::DateText>& last = query_->lastDateTime_;
            if (!last || last->date != date || last->time != time || last->locale != locale) {
                last = Query::DateText{{}, date, time, locale, dateTimeText(stored)};
            }
            return last->text;
        }
        std::optional<Query::DateText>& last = query_->lastDate_;
        const QString stored = raw.toString();
        if (!last || last->stored != stored || last->locale != locale) {
            last = Query::DateText{stored, {}, {}, locale, dateTimeText(value().toDateTime())};
        }
        return last->text;
    };
    switch (slot.kind) {
        case ColumnKind::Text:
            // A stored QString is copied straight from the variant instead of being converted.
            text = raw.typeId() == QMetaType::QString
                       ? *static_cast<const QString*>(raw.constData())
                       : raw.toString();
            break;
        case ColumnKind::Decimal:
            // Falls back to plain conversion when decimalText4 gives nothing; a non-finite number
            // throws.
            if (auto d = decimalText4(raw)) {
                text = *d;
            } else if (isNotFiniteNumber(raw)) {
                throw Error(invalidValue(slot.def.name));
            } else {
                text = raw.toString();
            }
            break;
        case ColumnKind::Float:
            if (isNotFiniteNumber(raw)) {
                throw Error(invalidValue(slot.def.name));
            }
            // For example 2.5 gives "2.5" and 1e20 gives "1e+20".
            text = QString::number(raw.toDouble(), 'g', 15);
            break;
        case ColumnKind::Integer:
            text = raw.toString();
            break;
        case ColumnKind::DateTime:
        case ColumnKind::Date:
            text = dateText();
            break;
        case ColumnKind::Boolean:
            text = raw.toBool() ? QStringLiteral("True") : QStringLiteral("False");
            break;
        default:
            text = raw.toString();
            break;
    }
    // A DateTime field read from a text column is shown formatted like a date, not as stored.
    if (slot.def.type == FieldType::DateTime && slot.kind == ColumnKind::Text) {
        text = dateText();
    }
    // String fields are cut to their defined size by cp950Cut.
    if (slot.def.type == FieldType::String && slot.def.size > 0) {
        text = cp950Cut(text, slot.def.size);
    }
    return text;
}

double Field::asFloat() const {
    const auto& slot = query_->fields_[static_cast<size_t>(index_)];
    const QVariant& raw = query_->cell(slot);
    if (raw.isNull()) {
        // A null reads as 0, not as an error.
        return 0;
    }
    if (slot.calcSlot >= 0) {
        if (slot.def.type == FieldType::String) {
            if (auto n = parseNumber(raw.toString())) {
                return *n;
            }
            throw Error(invalidValue(slot.def.name));
        }
        return raw.toDouble();
    }
    switch (slot.kind) {
        case ColumnKind::Decimal:
            if (auto d = decimalNumber4(raw)) {
                return *d;
            }
            break;
        case ColumnKind::Float:
        case ColumnKind::Integer: {
            // A Decimal field goes through decimalNumber4 even on a Float or Integer column; when
            // that gives nothing, it throws below.
            if (slot.def.type == FieldType::Decimal) {
                if (auto d = decimalNumber4(raw)) {
                    return *d;
                }
                break;
            }
            bool ok = false;
            const double v = raw.toDouble(&ok);
            // Infinite and NaN values throw.
            if (ok && std::isfinite(v)) {
                return v;
            }
            break;
        }
        case ColumnKind::Text:
            if (auto n = parseNumber(raw.toString())) {
                return *n;
            }
            break;
        default:
            break;
    }
    throw Error(invalidValue(slot.def.name));
}

std::optional<double> Field::floatColumnValue() const {
    const auto& slot = query_->fields_[static_cast<size_t>(index_)];
    // Only stored Float columns answer; calculated fields, other kinds and nulls give nullopt.
    if (slot.calcSlot >= 0 || slot.kind != ColumnKind::Float) {
        return std::nullopt;
    }
    const QVariant& raw = query_->cell(slot);
    bool ok = false;
    const double v = raw.toDouble(&ok);
    if (raw.isNull() || !ok) {
        return std::nullopt;
    }
    return v;
}

void Query::requireWritable(const FieldSlot& slot) const {
    // The only writable case: a calculated field while its query is open and its hook runs.
    if (slot.calcSlot >= 0 && filling_ && open_) {
        return;
    }
    if (slot.calcSlot >= 0 && !filling_) {
        // Written at any other time, the value would last only until the next row is filled.
        throw Error(Text::tr("%1: Cannot modify the calculated field '%2' outside the "
                             "calculated-fields handler")
                        .arg(name_, slot.def.name));
    }
    throw Error(
        QStringLiteral("%1: Cannot modify a read-only field '%2'").arg(name_, slot.def.name));
}

// The length in code points recorded by setAsString when it cut the text, else 0.
int Field::charactersBeforeCut() const {
    const auto& slot = query_->fields_[static_cast<size_t>(index_)];
    return slot.calcSlot >= 0 && static_cast<size_t>(slot.calcSlot) < query_->calcCut_.size()
               ? query_->calcCut_[static_cast<size_t>(slot.calcSlot)]
               : 0;
}

int Field::size() const {
    return query_->fields_[static_cast<size_t>(index_)].def.size;
}

void Field::clear() {
    auto& slot = query_->fields_[static_cast<size_t>(index_)];
    query_->requireWritable(slot);
    // requireWritable has passed, so calcSlot indexes calcValues_.
    query_->calcValues_[static_cast<size_t>(slot.calcSlot)] = QVariant();
    query_->noteCut(slot.calcSlot, 0);
}

void Field::setAsString(const QString& text) {
    auto& slot = query_->fields_[static_cast<size_t>(index_)];
    query_->requireWritable(slot);
    QVariant stored;
    int cut = 0;
    if (slot.def.type == FieldType::String) {
        QString kept = slot.def.size > 0 ? cp950Cut(text, slot.def.size) : text;
        // A cut records the original length in code points, e.g. 10 for a 10-character text kept
        // as 6.
        if (kept.size() != text.size()) {
            cut = static_cast<int>(text.toUcs4().size());
        }
        stored = kept;
    } else if (auto n = parseNumber(text)) {
        stored = *n;
    } else {
        throw Error(invalidValue(slot.def.name));
    }
    query_->calcValues_[static_cast<size_t>(slot.calcSlot)] = std::move(stored);
    query_->noteCut(slot.calcSlot, cut);
}

void Field::setAsFloat(double number) {
    auto& slot = query_->fields_[static_cast<size_t>(index_)];
    query_->requireWritable(slot);
    QVariant stored;
    if (slot.def.type == FieldType::String) {
        // Without a size, a bound of 1 << 30 keeps the number's text whole.
        stored =
            cp950Cut(QString::number(number, 'g', 15), slot.def.size > 0 ? slot.def.size : 1 << 30);
    } else {
        stored = number;
    }
    query_->calcValues_[static_cast<size_t>(slot.calcSlot)] = stored;
    query_->noteCut(slot.calcSlot, 0);
}

void Field::assign(const Field& source) {
    // A null source clears the field instead of converting.
    if (source.isNull()) {
        clear();
        return;
    }
    switch (type()) {
        case FieldType::String:
            setAsString(source.asString());
            return;
        case FieldType::Decimal:
        case FieldType::Float:
        case FieldType::Integer: {
            const FieldType from = source.type();
            // Date and other sources never become numbers; a failed conversion is rethrown naming
            // this field, not the source.
            if (from == FieldType::DateTime || from == FieldType::Other) {
                throw Error(invalidValue(fieldName()));
            }
            double number = 0;
            try {
                number = source.asFloat();
            } catch (const Error&) {
                throw Error(invalidValue(fieldName()));
            }
            setAsFloat(number);
            return;
        }
        case FieldType::DateTime:
        case FieldType::Other:
            break;
    }
    // Writing into DateTime or Other fields is not supported and throws.
    throw Error(invalidValue(fieldName()));
}

}  // namespace invoice
