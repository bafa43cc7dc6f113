#include "values.h"

#include <QLocale>
#include <QRegularExpression>
#include <array>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace invoice {

QString columnKindName(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::Text:
            return QStringLiteral("String");
        case ColumnKind::Decimal:
            return QStringLiteral("BCD");
        case ColumnKind::Float:
            return QStringLiteral("Float");
        case ColumnKind::Integer:
            return QStringLiteral("Integer");
        case ColumnKind::DateTime:
            return QStringLiteral("DateTime");
        case ColumnKind::Date:
            return QStringLiteral("Date");
        case ColumnKind::Time:
            return QStringLiteral("Time");
        case ColumnKind::Boolean:
            return QStringLiteral("Boolean");
        case ColumnKind::Bytes:
            return QStringLiteral("Blob");
    }
    return QStringLiteral("Unknown");
}

std::optional<ColumnKind> sqliteDeclaredKind(const QString& declaredType) {
    QString base = declaredType.trimmed().toUpper();
    const qsizetype paren = base.indexOf(u'(');
    if (paren >= 0) {
        base = base.left(paren).trimmed();
    }
    // "DOUBLE PRECISION", "CHARACTER VARYING", "UNSIGNED BIG INT": the first word decides,
    // except for the last word of an integer type.
    const qsizetype blank = base.indexOf(u' ');
    if (blank >= 0) {
        base = base.endsWith(QLatin1String(" INT")) ? QStringLiteral("INT") : base.left(blank);
    }
    static const std::array<const char*, 3> dates = {"DATE", "DATETIME", "TIMESTAMP"};
    static const std::array<const char*, 10> numbers = {"INTEGER", "INT",     "BIGINT", "SMALLINT",
                                                        "NUMERIC", "DECIMAL", "NUMBER", "REAL",
                                                        "FLOAT",   "DOUBLE"};
    static const std::array<const char*, 9> texts = {"CHAR",     "VARCHAR",   "VARCHAR2",
                                                     "NVARCHAR", "NVARCHAR2", "NCHAR",
                                                     "TEXT",     "CLOB",      "CHARACTER"};
    for (const char* t : dates) {
        if (base == QLatin1String(t)) {
            return ColumnKind::DateTime;
        }
    }
    for (const char* t : numbers) {
        if (base == QLatin1String(t)) {
            if (base == QLatin1String("REAL") || base == QLatin1String("FLOAT") ||
                base == QLatin1String("DOUBLE")) {
                return ColumnKind::Float;
            }
            if (base.endsWith(QLatin1String("INT")) || base == QLatin1String("INTEGER")) {
                return ColumnKind::Integer;
            }
            return ColumnKind::Decimal;
        }
    }
    for (const char* t : texts) {
        if (base == QLatin1String(t)) {
            return ColumnKind::Text;
        }
    }
    if (base == QLatin1String("TIME")) {
        return ColumnKind::Time;
    }
    if (base == QLatin1String("BLOB")) {
        return ColumnKind::Bytes;
    }
    return std::nullopt;
}

namespace {

// A decimal text read: its value to four decimal places, a number that no finite double holds,
// or no number at all.
struct RoundedDecimal {
    enum class Status { Number, NotFinite, NotANumber };
    Status status = Status::NotANumber;
    std::string text;  // for a Number (Latin-1)
};

bool equalsNoCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
        if (c != word[i]) {
            return false;
        }
    }
    return true;
}

// Rounds the plain decimal text [sign]digits[.digits][e[sign]digits] to four decimal places.
// NaN and the infinities as the databases and the C library spell them ("NaN", "Infinity",
// "-inf"), and decimals beyond the range of a double (PostgreSQL's numeric holds 1e400), are
// numbers that no finite double holds.
RoundedDecimal roundDecimalText(std::string_view s) {
    using Status = RoundedDecimal::Status;
    size_t i = 0;
    size_t n = s.size();
    while (i < n && s[i] == ' ') {
        ++i;
    }
    while (n > i && s[n - 1] == ' ') {
        --n;
    }
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const std::string_view rest(s.data() + i, n - i);
    if (equalsNoCase(rest, "nan") || equalsNoCase(rest, "inf") || equalsNoCase(rest, "infinity")) {
        return {Status::NotFinite, {}};
    }
    std::string digits;      // all significant digits, integer part first
    long long pointPos = 0;  // how many of digits stand before the decimal point
    bool anyDigit = false;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
        digits += s[i++];
        ++pointPos;
        anyDigit = true;
    }
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') {
            digits += s[i++];
            anyDigit = true;
        }
    }
    if (!anyDigit) {
        return {};
    }
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) {
            expNegative = s[i] == '-';
            ++i;
        }
        long long exponent = 0;
        bool expDigit = false;
        while (i < n && s[i] >= '0' && s[i] <= '9') {
            if (exponent < 100000) {
                exponent = exponent * 10 + (s[i] - '0');
            }
            ++i;
            expDigit = true;
        }
        if (!expDigit || i != n) {
            return {};
        }
        if (exponent > 4000) {
            // Far beyond any double: nothing that is left, or zero to four decimal places.
            if (expNegative || zero) {
                return {Status::Number, "0"};
            }
            return {Status::NotFinite, {}};
        }
        pointPos += expNegative ? -exponent : exponent;
    }
    if (i != n) {
        return {};
    }
    // Bring the digits to exactly pointPos + 4 (padding or rounding).
    if (pointPos < 0) {
        digits.insert(0, static_cast<size_t>(-pointPos), '0');
        pointPos = 0;
    }
    const size_t keep = static_cast<size_t>(pointPos) + 4;
    bool roundUp = false;
    if (digits.size() > keep) {
        roundUp = digits[keep] >= '5';
        digits.resize(keep);
    } else {
        digits.append(keep - digits.size(), '0');
    }
    if (roundUp) {
        size_t k = digits.size();
        while (k > 0) {
            --k;
            if (digits[k] == '9') {
                digits[k] = '0';
            } else {
                ++digits[k];
                break;
            }
            if (k == 0) {
                digits.insert(0, 1, '1');
                ++pointPos;
            }
        }
    }
    std::string intPart = digits.substr(0, static_cast<size_t>(pointPos));
    std::string frac = digits.substr(static_cast<size_t>(pointPos));
    const size_t firstNonZero = intPart.find_first_not_of('0');
    intPart = firstNonZero == std::string::npos ? "0" : intPart.substr(firstNonZero);
    if (intPart.size() > 308) {  // 1e308 and beyond: may be more than the largest double
        double value = 0;
        const auto result = std::from_chars(intPart.data(), intPart.data() + intPart.size(), value);
        if (result.ec != std::errc()) {
            return {Status::NotFinite, {}};
        }
    }
    while (!frac.empty() && frac.back() == '0') {
        frac.pop_back();
    }
    std::string out;
    if (negative && !(intPart == "0" && frac.empty())) {
        out += '-';
    }
    out += intPart;
    if (!frac.empty()) {
        out += '.';
        out += frac;
    }
    return {Status::Number, std::move(out)};
}

// The shortest text that reads back as the same double: the decimal that was stored.
RoundedDecimal roundDouble(double d) {
    if (!std::isfinite(d)) {
        return {RoundedDecimal::Status::NotFinite, {}};
    }
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), d);
    if (result.ec != std::errc()) {
        return {};
    }
    return roundDecimalText(std::string_view(buffer.data(), size_t(result.ptr - buffer.data())));
}

// A text in Latin-1 on the stack as long as it is short and all Latin-1, as the texts of
// numbers are; a longer one on the heap. Characters beyond Latin-1 make it no number.
class LatinText {
  public:
    explicit LatinText(QStringView text) {
        const qsizetype n = text.size();
        char* out =
            n <= qsizetype(sizeof stack_) ? stack_ : (heap_.resize(size_t(n)), heap_.data());
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t u = text[i].unicode();
            out[i] = u < 0x100 ? char(u) : '?';
        }
        view_ = std::string_view(out, size_t(n));
    }
    LatinText(const LatinText&) = delete;
    LatinText& operator=(const LatinText&) = delete;
    std::string_view view() const { return view_; }

  private:
    char stack_[64];
    std::string heap_;
    std::string_view view_;
};

// A plain decimal text, "[-]digits[.digits]", whose decimals beyond the fourth are all zeros, as
// the database's decimals come ("6070054", "4.000000", "1.2500"): the rounding to four places
// leaves its value as it is, and its text is itself without the zeros that say nothing.
struct PlainDecimal {
    QStringView text;
    bool negative = false;
    qsizetype digitsBegin = 0;  // the first digit of the integer part that counts
    qsizetype end = 0;          // after the last decimal that is not zero, or the integer part
    bool zero = false;
};

std::optional<PlainDecimal> plainDecimal(QStringView text) {
    const qsizetype n = text.size();
    const auto digit = [&](qsizetype k) { return text[k] >= u'0' && text[k] <= u'9'; };
    PlainDecimal d{text};
    qsizetype i = 0;
    d.negative = n > 0 && text[0] == u'-';
    if (d.negative) {
        ++i;
    }
    const qsizetype intBegin = i;
    while (i < n && digit(i)) {
        ++i;
    }
    const qsizetype intEnd = i;
    // Far fewer digits than a double's range: roundDecimalText checks those beyond it.
    if (intEnd == intBegin || intEnd - intBegin > 300) {
        return std::nullopt;
    }
    d.digitsBegin = intBegin;
    while (d.digitsBegin + 1 < intEnd && text[d.digitsBegin] == u'0') {
        ++d.digitsBegin;
    }
    d.end = intEnd;
    if (i < n) {
        if (text[i] != u'.' || i + 1 == n) {
            return std::nullopt;
        }
        ++i;
        const qsizetype fracBegin = i;
        for (; i < n; ++i) {
            if (!digit(i) || (i - fracBegin >= 4 && text[i] != u'0')) {
                return std::nullopt;
            }
            if (text[i] != u'0') {
                d.end = i + 1;
            }
        }
    }
    d.zero = d.end == intEnd && intEnd - d.digitsBegin == 1 && text[d.digitsBegin] == u'0';
    return d;
}

// The text of a plain decimal as roundDecimalText writes it: the text itself where it can be.
QString plainDecimalText(const QString& whole, const PlainDecimal& d) {
    if (d.zero) {
        return QStringLiteral("0");
    }
    const qsizetype length = d.end - d.digitsBegin;
    if (!d.negative) {
        return d.digitsBegin == 0 && d.end == whole.size() ? whole
                                                           : whole.mid(d.digitsBegin, length);
    }
    if (d.digitsBegin == 1) {  // the minus and the digits stand together
        return d.end == whole.size() ? whole : whole.left(d.end);
    }
    QString text(length + 1, Qt::Uninitialized);
    text[0] = u'-';
    std::copy(whole.cbegin() + d.digitsBegin, whole.cbegin() + d.end, text.begin() + 1);
    return text;
}

RoundedDecimal readDecimal(const QVariant& raw) {
    using Status = RoundedDecimal::Status;
    switch (raw.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Long:
            return {Status::Number, std::to_string(raw.toLongLong())};
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::ULong:
            return {Status::Number, std::to_string(raw.toULongLong())};
        case QMetaType::Double:
        case QMetaType::Float:
            return roundDouble(raw.toDouble());
        case QMetaType::QString:
            return roundDecimalText(
                LatinText(*static_cast<const QString*>(raw.constData())).view());
        case QMetaType::QByteArray:
            return roundDecimalText(raw.toString().toStdString());
        case QMetaType::Bool:
            return {Status::Number, raw.toBool() ? "1" : "0"};
        default:
            return {};
    }
}

// The QString of a value that is a text, or null.
const QString* stringOf(const QVariant& raw) {
    return raw.typeId() == QMetaType::QString ? static_cast<const QString*>(raw.constData())
                                              : nullptr;
}

double latinToDouble(std::string_view text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

std::optional<QString> decimalText4(const QVariant& raw) {
    if (const QString* text = stringOf(raw)) {
        if (const std::optional<PlainDecimal> plain = plainDecimal(*text)) {
            return plainDecimalText(*text, *plain);
        }
    }
    RoundedDecimal d = readDecimal(raw);
    if (d.status != RoundedDecimal::Status::Number) {
        return std::nullopt;
    }
    return QString::fromLatin1(d.text.data(), qsizetype(d.text.size()));
}

bool isNotFiniteNumber(const QVariant& raw) {
    if (raw.typeId() == QMetaType::Double || raw.typeId() == QMetaType::Float) {
        return !std::isfinite(raw.toDouble());
    }
    return readDecimal(raw).status == RoundedDecimal::Status::NotFinite;
}

std::optional<QString> wholeNumberDigits(double value) {
    constexpr double kExact = 9007199254740992.0;  // 2^53: every whole number up to it is exact
    if (!(std::fabs(value) <= kExact) || value != std::trunc(value)) {
        return std::nullopt;
    }
    return QString::number(static_cast<qlonglong>(value));
}

std::optional<double> decimalNumber4(const QVariant& raw) {
    switch (raw.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Long:
            return static_cast<double>(raw.toLongLong());  // rounded to nearest, as its text
        case QMetaType::Double: {
            // A double whose shortest text has at most four decimals is its own rounding.
            const double d = raw.toDouble();
            if (!std::isfinite(d) || d == 0) {
                break;
            }
            std::array<char, 64> buffer{};
            const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), d);
            if (result.ec != std::errc()) {
                break;
            }
            const std::string_view text(buffer.data(), size_t(result.ptr - buffer.data()));
            const size_t point = text.find('.');
            if (text.find('e') == std::string_view::npos &&
                (point == std::string_view::npos || text.size() - point - 1 <= 4)) {
                return d;
            }
            break;
        }
        default:
            break;
    }
    if (const QString* text = stringOf(raw)) {
        if (const std::optional<PlainDecimal> plain = plainDecimal(*text)) {
            // The same decimal as its text without the zeros; zero without its sign.
            return plain->zero ? 0.0 : latinToDouble(LatinText(*text).view());
        }
    }
    const RoundedDecimal d = readDecimal(raw);
    if (d.status != RoundedDecimal::Status::Number) {
        return std::nullopt;
    }
    return latinToDouble(d.text);
}

double decimalTextToDouble(const QString& text) {
    return latinToDouble(LatinText(text).view());
}

std::optional<double> parseNumber(const QString& text) {
    const QByteArray latin = text.trimmed().toLatin1();
    if (latin.isEmpty()) {
        return std::nullopt;
    }
    const char* begin = latin.constData();
    const char* end = begin + latin.size();
    if (*begin == '+') {
        ++begin;
    }
    double value = 0;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<QDateTime> parseIsoDateTime(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?)?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) {
        return std::nullopt;
    }
    QTime time(0, 0);
    if (m.capturedLength(4) > 0) {
        int msec = 0;
        if (m.capturedLength(7) > 0) {
            msec = m.captured(7).left(3).leftJustified(3, u'0').toInt();
        }
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                     m.capturedLength(6) > 0 ? m.captured(6).toInt() : 0, msec);
        if (!time.isValid()) {
            return std::nullopt;
        }
    }
    return QDateTime(date, time);
}

QString dateTimeText(const QDateTime& value) {
    const QLocale locale;
    // The C locale has no date format of a person's; its "5 Jul 2006" would lose the year's
    // last digit in a ten-byte field, so it writes dates the ISO way.
    const bool plain = locale.language() == QLocale::C;
    QString text = plain ? value.date().toString(QStringLiteral("yyyy-MM-dd"))
                         : locale.toString(value.date(), QLocale::ShortFormat);
    const QTime t = value.time();
    if (t.hour() != 0 || t.minute() != 0 || t.second() != 0) {
        // The long time format without a time zone, as a clerk's desktop shows the time.
        static const QRegularExpression zone(QStringLiteral(R"(\s*\[?t+\]?\s*)"));
        QString format =
            plain ? QStringLiteral("HH:mm:ss") : locale.timeFormat(QLocale::LongFormat);
        format.replace(zone, QString());
        text += u' ' + locale.toString(t, format.trimmed());
    }
    return text;
}

namespace {

// Whether any code unit is a NUL or a surrogate. Statements are checked whole before every
// sending; most hold neither, which this finds eight code units at a time.
bool mayHoldUnsendable(QStringView text) {
    const char16_t* units = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i mask = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(v, zero),
                                         _mm_cmpeq_epi16(_mm_and_si128(v, mask), surrogate));
        if (_mm_movemask_epi8(hit) != 0) {
            return true;
        }
    }
#endif
    for (; i < n; ++i) {
        if (units[i] == 0 || (units[i] & 0xF800) == 0xD800) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString unsendableCharacter(QStringView text) {
    if (!mayHoldUnsendable(text)) {
        return {};
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() == 0) {
            return QStringLiteral("a NUL character");
        }
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            return QStringLiteral("an invalid character (half of a surrogate pair)");
        }
    }
    return {};
}

}  // namespace invoice
