#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <optional>

namespace invoice {

// The kind of a result column, as far as fields care.
enum class ColumnKind { Text, Decimal, Float, Integer, DateTime, Date, Time, Boolean, Bytes };

// The type name used in messages ("String", "BCD", "Float", ...).
QString columnKindName(ColumnKind kind);

// Kind of a column from its type as declared in a SQLite schema: DATE, DATETIME and TIMESTAMP
// hold ISO-8601 text read as a date and time; INTEGER, NUMERIC, DECIMAL and REAL (with any
// precision) read as numbers; CHAR, VARCHAR, VARCHAR2, NVARCHAR and TEXT as text.
// Returns nothing for a type it does not know (the column then goes by its values).
std::optional<ColumnKind> sqliteDeclaredKind(const QString& declaredType);

// A decimal value brought to four decimal places (rounded half away from zero), written as
// plain decimal digits without trailing zeros of the fraction ("6070054", "2.5", "-0.125").
// Takes the value as the driver delivers it: exact text, an integer or a double.
// Returns nothing when the value is no number, or one that no finite double holds (see
// isNotFiniteNumber).
std::optional<QString> decimalText4(const QVariant& raw);

// Whether a value of a number column, as the driver delivers it, is a number that no finite
// double holds: NaN or an infinity (a double, or a text such as PostgreSQL's "NaN", "Infinity"
// and "-Infinity"), or a decimal beyond the range of a double (PostgreSQL's numeric holds
// 1e400). No field takes such a value.
bool isNotFiniteNumber(const QVariant& raw);

// The digits of a whole number up to 2^53 in magnitude, which a double holds exactly
// ("1234567890123456", "-42", "0"); nothing for any other number.
std::optional<QString> wholeNumberDigits(double value);

// The double nearest to the value of decimalText4, worked out without the text where it can be.
std::optional<double> decimalNumber4(const QVariant& raw);

// The double nearest to a plain decimal text (as made by decimalText4).
double decimalTextToDouble(const QString& text);

// A number written as text ("12.5", " 3 ", "1e3"), as a conversion from text would accept it.
std::optional<double> parseNumber(const QString& text);

// A date and time from the text that SQLite holds: "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" (also
// with a 'T' and fractions of a second).
std::optional<QDateTime> parseIsoDateTime(const QString& text);

// A date and time as the user reads it: the date in the locale's short date format and, when
// the time of day is not exactly midnight (to the second), a blank and the time in the
// locale's long time format.
QString dateTimeText(const QDateTime& value);

// A description of the first character of text that cannot be sent in a statement (a NUL, or
// half of a surrogate pair), or the empty text when there is none.
QString unsendableCharacter(QStringView text);

}  // namespace invoice
