// Code page 950 sizes and cuts, connection strings, decimal and date texts.
#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <cstring>

#include "backend.h"
#include "connectionstring.h"
#include "cp950.h"
#include "error.h"
#include "values.h"

using namespace invoice;

namespace {

// One case for cp950Size: a UTF-16 text and the number of bytes it takes in code page 950.
struct SizeCase {
    const char16_t* text;
    int size;
};

TEST(Cp950, SizeCountsDoubleByteAndUnencodableCharactersTwice) {
    const SizeCase cases[] = {
        {u"", 0},
        {u"abc 123", 7},
        {u"細明體", 6},
        {u"商業發票:", 9},
        {u"Consignee\uFF1A", 11},  // full-width colon is a Big5 character
        {u"\u20AC", 2},            // euro sign: a Big5 character
        {u"\u0E01", 2},            // Thai: not in the code page
        {u"\U0001F600", 2},        // outside the BMP: one character, two bytes
        {u"a\U0001F600b", 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp950Size(QString::fromUtf16(c.text)), c.size)
            << QString::fromUtf16(c.text).toStdString();
    }
}

// One case for cp950Cut: a text, a byte budget, and the prefix expected back.
struct CutCase {
    const char16_t* text;
    int bytes;
    const char16_t* cut;
};

// The cut keeps the longest run of whole characters whose code page 950 size fits the budget. For
// "細明體" with 5 bytes, 2 + 2 = 4 fits but a third character would make 6, so the result is "細明".
// For "a\U0001F600b" with 3 bytes, 1 + 2 fits exactly, and a budget of 0 gives an empty text.
TEST(Cp950, CutKeepsWholeCharactersOnly) {
    const CutCase cases[] = {
        {u"abcdef", 4, u"abcd"},
        {u"細明體", 6, u"細明體"},
        {u"細明體", 5, u"細明"},  // never half a character
        {u"ab細明", 3, u"ab"},
        {u"a\U0001F600b", 2, u"a"},  // the surrogate pair stays whole
        {u"a\U0001F600b", 3, u"a\U0001F600"},
        {u"abc", 0, u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp950Cut(QString::fromUtf16(c.text), c.bytes), QString::fromUtf16(c.cut))
            << QString::fromUtf16(c.text).toStdString() << " to " << c.bytes;
    }
}

// The string shows the parse rules. Keys match without regard to case, and blanks around keys and
// values are dropped. A double-quoted value may hold ';' and uses "" for one quote. A
// single-quoted value may hold ';' and braces. An empty segment (";;") is skipped. A key that is
// absent reads as an empty QString.
TEST(ConnectionStringParse, ReadsKeysWithoutCaseAndQuotedValues) {
    const auto cs = ConnectionString::parse(
        QStringLiteral(" provider = SQLite ; DATA SOURCE=/tmp/a b.sqlite;Password=\"p;w\"\"d\";"
                       "Extended Properties='Driver={X};Server=s';;"));
    EXPECT_EQ(cs.provider(), QStringLiteral("SQLite"));
    EXPECT_EQ(cs.dataSource(), QStringLiteral("/tmp/a b.sqlite"));
    EXPECT_EQ(cs.password(), QStringLiteral("p;w\"d"));
    EXPECT_EQ(cs.extendedProperties(), QStringLiteral("Driver={X};Server=s"));
    EXPECT_EQ(cs.userId(), QString());
}

// The malformed forms are a key without '=', an empty key, an unclosed quote, and text after a
// closing quote. Each carries the marker KWOP58. The error must begin with "Invalid connection
// string" and must not echo the marker.
TEST(ConnectionStringParse, MalformedStringsAreRefusedWithoutShowingTheirContents) {
    for (const char* text : {"Provider=SQLite;Password KWOP58", "=KWOP58", "Password='KWOP58",
                             "Password='KWOP58' x"}) {
        try {
            ConnectionString::parse(QString::fromLatin1(text));
            ADD_FAILURE() << text << " was accepted";
        } catch (const Error& e) {
            EXPECT_FALSE(e.message().contains(QStringLiteral("KWOP58"))) << e.what();
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Invalid connection string")));
        }
    }
}

// Each case has a text, the password values handed to the driver, and the text expected once
// password tokens are removed.
TEST(PasswordTokens, AreTakenOutWithTheirValueAndNothingElse) {
    const struct {
        const char* text;
        // Known values end a PWD value where it matches, so "PWD=e: no such server" keeps ": no
        // such server". A different value, such as "eve", runs to its ';' instead.
        QStringList known;  // what the driver was handed
        const char* result;
    } cases[] = {
        {"DSN=sales;UID=clerk;PWD=e;Port=5", {}, "DSN=sales;UID=clerk;Port=5"},
        {"[Echo]Cannot connect with DSN=qd;UID=e;PWD=e: no such server",
         {"e"},
         "[Echo]Cannot connect with DSN=qd;UID=e: no such server"},
        {"DSN=qd;pwd = {p;w}}d};UID=u", {}, "DSN=qd;UID=u"},
        {"DSN=qd;PWD=eve;UID=u", {"e"}, "DSN=qd;UID=u"},  // another value: to its ';'
        {"Invalid attribute PWD=my pass", {}, "Invalid attribute "},
        {"host='h' user='u' password='it\\'s' port='5'", {}, "host='h' user='u' port='5'"},
        {"Provider=X;Password=\"a\"\"b;\";User ID=u", {}, "Provider=X;User ID=u"},
        {"FATAL:  password authentication failed for user \"e\"",
         {"e"},
         "FATAL:  password authentication failed for user \"e\""},
        {"unable to open database file", {"e", "database"}, "unable to open database file"},
        {"OLDPWD=x;MYPASSWORD=y", {}, "OLDPWD=x;MYPASSWORD=y"},
    };
    // The remaining cases check the other forms. Braced values with "}}", libpq quoting with \',
    // and a value with a blank running to the end are all removed. A known value outside a PWD
    // token ("user \"e\"", "database") stays. Keys that only end in PWD or PASSWORD stay.
    for (const auto& c : cases) {
        EXPECT_EQ(withoutPasswords(QString::fromUtf8(c.text), c.known).toStdString(), c.result)
            << c.text;
    }
    // Values come back as written, with braces and "}}" kept, in the order they appear.
    EXPECT_EQ(passwordValues(QStringLiteral("Driver={x};PWD={a;b}}c};UID=u;Password=c d")),
              QStringList({QStringLiteral("{a;b}}c}"), QStringLiteral("c d")}));
}

// A statement's text is each line followed by CRLF, and utf8 is the UTF-8 of that text. An empty
// line still adds its CRLF, and an empty list gives an empty text.
TEST(Statement, IsItsLinesEachWithCrLfInUtf8) {
    const QStringList statements[] = {
        {QStringLiteral("SELECT 1"), QString()},
        {QStringLiteral("AND MAS_NO = '台北'"), QStringLiteral("x\U0001F600y"),
         QStringLiteral("é")},
        {QStringLiteral("\u0E01") + QString(100, u'a'), QStringLiteral("\x7f\x01")},
        {},
    };
    // One buffer is shared by all four statements, and it starts with bytes longer than some of
    // them. Each Statement must produce exactly its own bytes, with nothing left over from before.
    QByteArray buffer("left over from a longer statement before");
    for (const QStringList& lines : statements) {
        SCOPED_TRACE(lines.join(u'|').toStdString());
        QString expected;
        for (const QString& line : lines) {
            expected += line + QStringLiteral("\r\n");
        }
        Statement statement(lines, buffer);
        EXPECT_EQ(statement.text(), expected);
        EXPECT_EQ(statement.utf8(), expected.toUtf8());
    }
}

// One case for decimalText4: a raw field value and the expected text, or nullptr when it is not a
// number.
struct DecimalCase {
    QVariant raw;
    const char* text;  // nullptr: no number
};

// The text is rounded to at most four places, half away from zero. Trailing zeros and surrounding
// blanks are dropped. Examples: "9.99995" carries to "10", and "-0.00004" gives "0", not "-0".
// Integer digits beyond double precision are kept, and exponents are written out. Doubles go by
// their shortest form, so 2.675 stays "2.675" and 0.1 + 0.2 rounds to "0.3". Underflow reads as 0,
// while overflow, NaN, empty and malformed texts give no value.
TEST(DecimalText, ValuesPassThroughFourDecimalPlaces) {
    const DecimalCase cases[] = {
        {QStringLiteral("6070054"), "6070054"},
        {QStringLiteral("2.500000"), "2.5"},
        {QStringLiteral("2.12345"), "2.1235"},  // half away from zero
        {QStringLiteral("-2.12345"), "-2.1235"},
        {QStringLiteral("2.12344999"), "2.1234"},
        {QStringLiteral("9.99995"), "10"},
        {QStringLiteral("-0.00004"), "0"},
        {QStringLiteral("12345678901234567890"), "12345678901234567890"},
        {QStringLiteral("1e15"), "1000000000000000"},
        {QStringLiteral(" 0.125 "), "0.125"},
        {QVariant(2.675), "2.675"},
        {QVariant(0.1 + 0.2), "0.3"},
        {QVariant(qlonglong(-42)), "-42"},
        {QStringLiteral("1e-5000"), "0"},
        {QStringLiteral("abc"), nullptr},
        {QStringLiteral("1.2.3"), nullptr},
        {QStringLiteral(""), nullptr},
        {QStringLiteral("1e400"), nullptr},  // beyond any double
        {QStringLiteral("NaN"), nullptr},
    };
    for (const auto& c : cases) {
        const auto text = decimalText4(c.raw);
        if (c.text == nullptr) {
            EXPECT_FALSE(text.has_value()) << c.raw.toString().toStdString();
        } else {
            ASSERT_TRUE(text.has_value()) << c.raw.toString().toStdString();
            EXPECT_EQ(text->toStdString(), c.text);
        }
    }
    // Reading the text back gives the same double as the literal 2.675.
    EXPECT_EQ(decimalTextToDouble(QStringLiteral("2.675")), 2.675);
}

// memcmp is used rather than == so that -0.0 and 0.0 count as different results. For text and NaN,
// both functions must refuse together.
TEST(DecimalText, TheNumberIsTheNumberOfItsText) {
    // The value of a decimal field is worked out without its text where it can be; it must be
    // the same double, bit for bit, as reading the text back.
    const QVariant cases[] = {
        QVariant(2.675),
        QVariant(0.1 + 0.2),
        QVariant(1.23456),
        QVariant(-2.12345),
        QVariant(9.99995),
        QVariant(-0.0),
        QVariant(0.0),
        QVariant(1e15),
        QVariant(1e-5),
        QVariant(123456789.1234),
        QVariant(-7.5),
        QVariant(1e300),
        QVariant(4.35),
        QVariant(qlonglong(-42)),
        QVariant(9007199254740993LL),
        QVariant(int(7)),
        QStringLiteral("2.12345"),
        QStringLiteral(" 0.125 "),
        QStringLiteral("abc"),
        QVariant(std::nan("")),
    };
    for (const QVariant& raw : cases) {
        const std::optional<QString> text = decimalText4(raw);
        const std::optional<double> number = decimalNumber4(raw);
        ASSERT_EQ(number.has_value(), text.has_value()) << raw.toString().toStdString();
        if (text) {
            const double expected = decimalTextToDouble(*text);
            EXPECT_EQ(std::memcmp(&*number, &expected, sizeof expected), 0)
                << raw.toString().toStdString() << " gives " << *number << ", its text "
                << text->toStdString();
        }
    }
}

// Each plain text is checked against the same text with one blank on each side, used as the
// reference. Only agreement is asserted, not what either gives. The cases include edges such as
// "5.", ".5", "+1", "-", an empty text, and digit runs on either side of the largest double (1e308
// against 2e308).
TEST(DecimalText, PlainDecimalsReadAsTheGeneralRuleReadsThem) {
    // A plain decimal ("4.000000", "-007.50") takes a shorter way than one with blanks around
    // it; both must come out the same, text and number, bit for bit.
    const QString cases[] = {
        QStringLiteral("0"),
        QStringLiteral("-0"),
        QStringLiteral("00"),
        QStringLiteral("-00.0000000"),
        QStringLiteral("007"),
        QStringLiteral("-007.50"),
        QStringLiteral("6070054"),
        QStringLiteral("4.000000"),
        QStringLiteral("1.2500"),
        QStringLiteral("1.2345"),
        QStringLiteral("1.23450"),
        QStringLiteral("1.00001"),
        QStringLiteral("9.99995"),
        QStringLiteral("-0.5"),
        QStringLiteral("-0.00004"),
        QStringLiteral("-0.00005"),
        QStringLiteral("0.0001"),
        QStringLiteral("12345678901234567890.123400"),
        QStringLiteral("5."),
        QStringLiteral(".5"),
        QStringLiteral("+1"),
        QStringLiteral("1e3"),
        QStringLiteral("-"),
        QStringLiteral(""),
        QStringLiteral("1") + QString(299, u'0'),
        QStringLiteral("-1") + QString(300, u'0') + QStringLiteral(".50"),
        QStringLiteral("1") + QString(308, u'0'),
        QStringLiteral("2") + QString(308, u'0'),
    };
    for (const QString& plain : cases) {
        const QString padded = u' ' + plain + u' ';
        const std::optional<QString> text = decimalText4(plain);
        const std::optional<QString> expected = decimalText4(padded);
        ASSERT_EQ(text.has_value(), expected.has_value()) << plain.left(20).toStdString();
        if (text) {
            EXPECT_EQ(*text, *expected) << plain.left(20).toStdString();
        }
        const std::optional<double> number = decimalNumber4(plain);
        const std::optional<double> expectedNumber = decimalNumber4(padded);
        ASSERT_EQ(number.has_value(), expectedNumber.has_value()) << plain.left(20).toStdString();
        if (number) {
            EXPECT_EQ(std::memcmp(&*number, &*expectedNumber, sizeof(double)), 0)
                << plain.left(20).toStdString() << ": " << *number << " against "
                << *expectedNumber;
        }
    }
}

// A number is not finite when it overflows or is NaN or infinity, whether given as text or as a
// double. Underflow to zero ("1e-400"), the largest double and non-numeric text are not counted.
// Whenever the answer is true, both decimal functions must refuse the value.
TEST(DecimalText, NumbersThatNoFiniteDoubleHoldsAreToldApart) {
    const std::pair<QVariant, bool> cases[] = {
        {QStringLiteral("1e400"), true},
        {QStringLiteral("-1") + QString(400, u'0'), true},
        {QStringLiteral("1e5000"), true},
        {QStringLiteral("NaN"), true},
        {QStringLiteral("Infinity"), true},
        {QStringLiteral(" -inf "), true},
        {QVariant(std::nan("")), true},
        {QVariant(-HUGE_VAL), true},
        {QStringLiteral("1.7976931348623157e308"), false},  // the largest double
        {QStringLiteral("1e-400"), false},
        {QStringLiteral("12.5"), false},
        {QStringLiteral("abc"), false},  // no number at all
        {QVariant(1e300), false},
        {QVariant(qlonglong(-42)), false},
    };
    for (const auto& [raw, notFinite] : cases) {
        EXPECT_EQ(isNotFiniteNumber(raw), notFinite) << raw.toString().left(20).toStdString();
        if (notFinite) {
            EXPECT_FALSE(decimalText4(raw).has_value());
            EXPECT_FALSE(decimalNumber4(raw).has_value());
        }
    }
}

// Only integral doubles with magnitude up to 2^53 = 9007199254740992 get digits, and -0.0 gives
// "0". Fractions, 2^53 + 2, 1e20, NaN and infinity get none.
TEST(WholeNumberDigits, AreWrittenOutUpTo2To53) {
    const std::pair<double, const char*> cases[] = {
        {1e15, "1000000000000000"},
        {1234567890123456.0, "1234567890123456"},
        {9007199254740992.0, "9007199254740992"},
        {-9007199254740992.0, "-9007199254740992"},
        {-0.0, "0"},
        {6070054.0, "6070054"},
        {12.5, nullptr},
        {9007199254740994.0, nullptr},  // beyond 2^53
        {1e20, nullptr},
        {std::nan(""), nullptr},
        {HUGE_VAL, nullptr},
    };
    for (const auto& [number, digits] : cases) {
        const std::optional<QString> text = wholeNumberDigits(number);
        EXPECT_EQ(text.has_value(), digits != nullptr) << number;
        // Both are tested so that a null expectation is never turned into a std::string.
        if (text && digits) {
            EXPECT_EQ(text->toStdString(), digits);
        }
    }
}

// Declared SQLite types map to a column kind regardless of case, and precision arguments such as
// "(20,6)" do not change the kind. A name the rules do not know gives no kind.
TEST(SqliteDeclaredTypes, FollowTheNamingConventions) {
    const std::pair<const char*, std::optional<ColumnKind>> cases[] = {
        {"DATE", ColumnKind::DateTime},
        {"datetime", ColumnKind::DateTime},
        {"TIMESTAMP", ColumnKind::DateTime},
        {"INTEGER", ColumnKind::Integer},
        {"NUMERIC(20,6)", ColumnKind::Decimal},
        {"DECIMAL(10, 2)", ColumnKind::Decimal},
        {"REAL", ColumnKind::Float},
        {"DOUBLE PRECISION", ColumnKind::Float},
        {"CHAR(8)", ColumnKind::Text},
        {"VARCHAR(64)", ColumnKind::Text},
        {"VARCHAR2(20)", ColumnKind::Text},
        {"NVARCHAR(10)", ColumnKind::Text},
        {"TEXT", ColumnKind::Text},
        {"BLOB", ColumnKind::Bytes},
        {"WHATEVER", std::nullopt},
    };
    for (const auto& [declared, kind] : cases) {
        EXPECT_EQ(sqliteDeclaredKind(QString::fromLatin1(declared)), kind) << declared;
    }
}

// The first expectations read the US English form. The default locale is then changed to Taiwan
// Chinese and to C, and finally set back to US English.
TEST(DateTimeText, ShowsTheTimeOnlyWhenItIsNotMidnight) {
    const auto midnight = parseIsoDateTime(QStringLiteral("2006-07-05 00:00:00"));
    const auto afternoon = parseIsoDateTime(QStringLiteral("2006-07-12T14:30:05.250"));
    const auto dateOnly = parseIsoDateTime(QStringLiteral("2006-07-05"));
    ASSERT_TRUE(midnight && afternoon && dateOnly);
    EXPECT_EQ(dateTimeText(*midnight), QStringLiteral("7/5/06"));
    EXPECT_EQ(dateTimeText(*dateOnly), QStringLiteral("7/5/06"));
    EXPECT_EQ(dateTimeText(*afternoon), QStringLiteral("7/12/06 2:30:05 PM"));
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::Taiwan));
    EXPECT_EQ(dateTimeText(*midnight), QStringLiteral("2006/7/5"));
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(dateTimeText(*afternoon), QStringLiteral("2006-07-12 14:30:05"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Refused inputs are an invalid month, a day-first order, hour 25, and a text with no date at
    // all.
    for (const char* bad : {"2006-13-01", "05/07/2006", "2006-07-05 25:00:00", "x"}) {
        EXPECT_FALSE(parseIsoDateTime(QString::fromLatin1(bad)).has_value()) << bad;
    }
}

}  // namespace
