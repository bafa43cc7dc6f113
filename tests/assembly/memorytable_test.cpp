// The invoice line table: field sizes, the integer quantity, the current row.
#include <gtest/gtest.h>

#include "error.h"
#include "memorytable.h"

using namespace invoice;

namespace {

// Each text field keeps only as many whole characters as fit its size in bytes, where these
// characters take two bytes each. TRADE holds six bytes: ab台北 is 2 + 4 = 6 bytes and fits, while
// abc台北 is 7 bytes, so 北 is dropped, leaving 5 bytes.
TEST(MemoryTable1, TextsAreCutToTheirFieldSizesInWholeCharacters) {
    struct Case {
        const char* field;
        QString written;
        QString stored;
    };
    const Case cases[] = {
        {"CS_REF", QString(25, u'c'), QString(20, u'c')},
        {"DADDRESS1", QString(64, u'd'), QString(60, u'd')},
        {"STK_C", QString(20, u's'), QString(16, u's')},
        {"TRADE", QString(10, u't'), QString(6, u't')},
        {"CINV", QStringLiteral("H_CI123456789"), QStringLiteral("H_CI12345678")},
        {"CURR_CODE", QStringLiteral("USDOLLAR"), QStringLiteral("USDOLL")},
        // Thirty-one double-byte characters are 62 bytes: thirty fit, never half of one.
        {"ADDRESS1", QString(31, QChar(0x53F0)), QString(30, QChar(0x53F0))},
        {"TRADE", QStringLiteral("ab台北"), QStringLiteral("ab台北")},
        {"TRADE", QStringLiteral("abc台北"), QStringLiteral("abc台")},
    };
    MemoryTable t = makeInvoiceLineTable();
    t.open();
    // Each case appends and posts its own row before reading the field back, so the stored value
    // is what is checked.
    for (const auto& c : cases) {
        t.append();
        t.fieldByName(QLatin1String(c.field)).setAsString(c.written);
        t.post();
        EXPECT_EQ(t.fieldByName(QLatin1String(c.field)).asString(), c.stored) << c.field;
    }
}

// Quantities round half to even: 2.5 gives 2, 3.5 gives 4, 0.5 gives 0 and -2.5 gives -2. Values
// off the half round to the nearest, so 2.6 gives 3 and 2147483647.4 gives the maximum.
TEST(MemoryTable1, QuantitiesAreRoundedHalfToEvenAndRangeChecked) {
    const std::pair<double, qint32> cases[] = {
        {2.5, 2}, {3.5, 4}, {0.5, 0}, {2.6, 3}, {-2.5, -2}, {-2.6, -3}, {2147483647.4, 2147483647},
    };
    MemoryTable t = makeInvoiceLineTable();
    t.open();
    t.append();
    MemField qty = t.fieldByName(QStringLiteral("UOM_QTY"));
    EXPECT_TRUE(qty.isNull());  // never written: null, and 0 as a number
    EXPECT_EQ(qty.asFloat(), 0.0);
    for (const auto& [written, stored] : cases) {
        qty.setAsFloat(written);
        EXPECT_EQ(qty.asInteger(), stored) << written;
    }
    // A known value is set first so the refused writes below can be shown to leave it in place.
    qty.setAsFloat(7);
    try {
        qty.setAsFloat(3e9);
        ADD_FAILURE() << "3e9 was stored";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("3000000000 is not a valid value for field 'UOM_QTY'. "
                                 "The allowed range is -2147483648 to 2147483647"));
    }
    EXPECT_THROW(qty.setAsFloat(std::numeric_limits<double>::quiet_NaN()), Error);
    EXPECT_EQ(qty.asInteger(), 7);  // a refused value leaves the field as it was
}

TEST(MemoryTable1, RowsKeepTheirOrderAndTheLastAppendedIsCurrent) {
    MemoryTable t = makeInvoiceLineTable();
    EXPECT_TRUE(t.eof());  // closed
    t.open();
    EXPECT_TRUE(t.eof());  // open and empty
    for (const char* ref : {"A", "B", "A"}) {
        t.append();
        t.fieldByName(QStringLiteral("CS_REF")).setAsString(QLatin1String(ref));
        t.post();
        EXPECT_FALSE(t.eof());
    }
    EXPECT_EQ(t.recordCount(), 3);
    // After three appends, the current row is the last one, at index 2.
    EXPECT_EQ(t.currentIndex(), 2);
    // Once a row is posted, a field cannot be written until edit() is called.
    EXPECT_THROW(t.fieldByName(QStringLiteral("CS_REF")).setAsString(QStringLiteral("x")), Error);
    t.edit();
    t.fieldByName(QStringLiteral("CS_REF")).setAsString(QStringLiteral("C"));
    t.post();

    const MemoryTable snapshot = t;  // a copy does not follow later changes
    QStringList seen;
    for (t.first(); !t.eof(); t.next()) {
        seen << t.fieldByName(QStringLiteral("CS_REF")).asString();
    }
    EXPECT_EQ(seen, QStringList({"A", "B", "C"}));
    EXPECT_EQ(t.currentIndex(), 2);  // past the end, the last row stays current
    // Opening again empties the table, while the earlier copy keeps its three rows.
    t.open();
    EXPECT_EQ(t.recordCount(), 0);
    EXPECT_EQ(snapshot.recordCount(), 3);
    EXPECT_THROW(t.fieldByName(QStringLiteral("NOPE")), Error);
}

}  // namespace
