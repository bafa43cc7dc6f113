// The amount rule and the consolidation of source lines into invoice lines, on real SQLite files.
#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "amountrule.h"
#include "consolidation.h"
#include "error.h"
#include "fixturedb.h"
#include "invoicesource.h"

using namespace invoice;
using testing_support::Engine;
using testing_support::FixtureDb;
using testing_support::invoiceSql;
using testing_support::SourceLine;

namespace {

// Reads a 64-bit pattern back as a double through memcpy, so a case can name an exact double by
// its bits.
double fromBits(std::uint64_t bits) {
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The amount checks compare bit patterns instead of values. A result of -0.0 would then not pass
// for an expected 0.0, and no two doubles can be told equal unless they are the very same double.
std::uint64_t bitsOf(double d) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// Each expected cent count is q × p × 100, moved half a cent away from zero and then cut toward
// zero. For example, 1 × 0.125 gives 12.5 + 0.5 = 13, and 1 × -2.504 gives -250.4 - 0.5 = -250.9,
// which is cut to -250. The 47 × 4322.535 case gives 20315914 only when the steps keep more than a
// double's 53 bits.
TEST(AmountRule, WorksInA64BitSignificandAndCutsToCents) {
    struct Case {
        double q, p;
        std::int64_t cents;
        double amount;
    };
    const Case cases[] = {
        {3, 1.25, 375, 3.75},
        {1, 0.125, 13, 0.13},
        {1, 2.675, 267, 2.67},  // 2.67499999999999982236431605997495353221893310546875
        {8, 1.25, 1000, 10.0},
        {6, 0.10, 60, 0.60},
        {0, 9.99, 0, 0.0},
        {5, 0, 0, 0.0},
        {2.5, 2, 500, 5.0},
        {1, -2.504, -250, -2.50},
        {-3, 1.25, -375, -3.75},
        {-0.0, 5, 0, 0.0},
        {1e6, 12345.67, 1234567000000, 12345670000.0},
        // In double precision 47 × 4322.535 × 100 + 0.5 reaches 20315915.
        {47, 4322.535, 20315914, 203159.14},
        // The sum with one half is a tie of the 64-bit significand, rounded to even.
        {fromBits(0x41a5950e00000000), fromBits(0x41be5d9e9871e900), 9223372030970263588,
         fromBits(0x43747ae14775f5ff)},
        // The cents divided by 100 round twice, to 64 bits and then to double.
        {fromBits(0x41d55f1109000000), fromBits(0x418eaa54409ae7d8), 9223372035600400800,
         fromBits(0x43747ae147a21e0a)},
    };
    // Each case is checked three ways: the cents, the amount built from those cents, and
    // amountToTheCent in one call. ASSERT_TRUE ends the test before an empty optional would be
    // dereferenced.
    for (const auto& c : cases) {
        const std::optional<std::int64_t> cents = amountCents(c.q, c.p);
        ASSERT_TRUE(cents) << c.q << " x " << c.p;
        EXPECT_EQ(*cents, c.cents) << c.q << " x " << c.p;
        EXPECT_EQ(bitsOf(centsToAmount(*cents)), bitsOf(c.amount)) << c.q << " x " << c.p;
        EXPECT_EQ(bitsOf(amountToTheCent(c.q, c.p)), bitsOf(c.amount)) << c.q << " x " << c.p;
    }
    // No amount: cents of 2^63 - 1 and more, numbers that are not finite.
    const double inf = std::numeric_limits<double>::infinity();
    // Each of these has no amount. 1e15 × 1e15 × 100 is far beyond 2^63. The price
    // 92233720368547758.07 times 100 reaches the int64 maximum, with either sign of q. NaN and the
    // infinities are not finite, and inf × 0 is also not finite.
    const std::pair<double, double> none[] = {{1e15, 1e15},
                                              {1, 92233720368547758.07},
                                              {-1, 92233720368547758.07},
                                              {1, std::nan("")},
                                              {inf, 0},
                                              {1, -inf}};
    for (const auto& [q, p] : none) {
        EXPECT_FALSE(amountCents(q, p)) << q << " x " << p;
        EXPECT_THROW(amountToTheCent(q, p), Error) << q << " x " << p;
    }
    // Half of that price times 100 is about 2^62, inside the range, so only the limit itself is
    // refused and not every large value.
    EXPECT_TRUE(amountCents(1, 92233720368547758.0 / 2));
}

// lines holds each table row as a tuple in field order. eofAfterConsolidation is read straight
// after consolidate, before first() moves the cursor.
struct Result {
    Totals totals;
    std::vector<std::tuple<QString, QString, double, int, double>>
        lines;  // ref, part, price, qty, amt
    MemoryTable table = makeInvoiceLineTable();
    bool eofAfterConsolidation = false;
};

// Builds a SQLite fixture from the source lines, runs the invoice query and consolidates its rows
// into a fresh invoice line table. It then reads every row back. priceType sets the column type of
// the fixture's price.
Result consolidateInvoice(const std::vector<SourceLine>& lines,
                          const std::string& invoice = "6070054",
                          const std::string& priceType = "NUMERIC(20,4)") {
    FixtureDb db(Engine::SQLite, invoiceSql(lines, invoice, priceType));
    InvoiceSource source(db.connectionString());
    source.runInvoiceQuery(QString::fromStdString(invoice));
    Result r;
    r.totals = consolidate(source.ADOQuery2, QString::fromStdString(invoice), r.table);
    // Case 534 expects this to be true only when no line was written, so after consolidation the
    // table stands on a row whenever it has one.
    r.eofAfterConsolidation = r.table.eof();
    for (r.table.first(); !r.table.eof(); r.table.next()) {
        r.lines.emplace_back(r.table.fieldByName(QStringLiteral("CS_REF")).asString(),
                             r.table.fieldByName(QStringLiteral("SP_STK_C")).asString(),
                             r.table.fieldByName(QStringLiteral("SALES_PRICE")).asFloat(),
                             r.table.fieldByName(QStringLiteral("UOM_QTY")).asInteger(),
                             r.table.fieldByName(QStringLiteral("AMT")).asFloat());
    }
    return r;
}

// Lines merge only when they are neighbours with the same reference, part and price. A B A stays
// three lines, and a change of case, a trailing blank or a different part keeps lines apart. For
// example, 3 + 5 of 1.25 merge into 8 at 10.00, or 1000 cents, while 1.25 and 1.30 stay apart and
// total 255 cents.
TEST(Consolidation, OnlyNeighboursWithTheSameKeyMerge) {
    // amountQuantities and priceType have defaults, so most cases leave out the last two fields.
    struct Case {
        const char* name;
        std::vector<SourceLine> source;
        std::vector<std::tuple<QString, QString, double, int, double>> lines;
        double totalQuantity;
        std::int64_t totalCents;
        std::map<int, double> amountQuantities = {};
        std::string priceType = "NUMERIC(20,4)";
    };
    // A merge replaces its line's cents. For example, B at 1e9 × 1 merged with -1 drops to 0
    // cents, leaving only A's single cent in the total. With 2.5 then 0.5, the stored quantity is
    // 2 (2.5 rounded half to even) and the total quantity is 2 + 0.5 = 2.5. The stored 2.5 again
    // rounds to 2, so the amount is 2 × 2 = 4.00. A credit of -0.30 brings 10 + 20 - 30 cents to
    // exactly 0.
    const Case cases[] = {
        {"two lines merge",
         {{"A", "X", "1.25", "3"}, {"A", "X", "1.25", "5"}},
         {{"A", "X", 1.25, 8, 10.0}},
         8,
         1000},
        {"three lines merge",
         {{"A", "X", "0.10", "1"}, {"A", "X", "0.10", "2"}, {"A", "X", "0.10", "3"}},
         {{"A", "X", 0.1, 6, 0.6}},
         6,
         60},
        {"A B A stay apart",
         {{"A", "X", "1", "1"}, {"B", "X", "1", "1"}, {"A", "X", "1", "1"}},
         {{"A", "X", 1, 1, 1}, {"B", "X", 1, 1, 1}, {"A", "X", 1, 1, 1}},
         3,
         300},
        {"different prices",
         {{"A", "X", "1.25", "1"}, {"A", "X", "1.30", "1"}},
         {{"A", "X", 1.25, 1, 1.25}, {"A", "X", 1.3, 1, 1.3}},
         2,
         255},
        {"prices a bit apart",
         {{"A", "X", "0.1", "1"}, {"A", "X", "0.10000000000000002", "1"}},
         {{"A", "X", 0.1, 1, 0.1}, {"A", "X", 0.10000000000000002, 1, 0.1}},
         2,
         20,
         {},
         "DOUBLE PRECISION"},
        {"case counts",
         {{"ab", "X", "1", "1"}, {"AB", "X", "1", "1"}},
         {{"ab", "X", 1, 1, 1}, {"AB", "X", 1, 1, 1}},
         2,
         200},
        {"trailing blank counts",
         {{"ab", "X", "1", "1"}, {"ab ", "X", "1", "1"}},
         {{"ab", "X", 1, 1, 1}, {"ab ", "X", 1, 1, 1}},
         2,
         200},
        {"part number counts",
         {{"A", "X", "1", "1"}, {"A", "Y", "1", "1"}},
         {{"A", "X", 1, 1, 1}, {"A", "Y", 1, 1, 1}},
         2,
         200},
        {"empty keys merge after the first",
         {{"-", "", "5", "2"}, {"-", "", "5", "3"}},
         {{"", "", 0, 5, 0}},
         5,
         0},
        // A new line counts its stored whole quantity and makes its amount from the quantity
        // as read; a merge counts the quantity as read and makes the amount from the stored.
        {"a fractional quantity starts a line",
         {{"A", "X", "2", "2.5"}},
         {{"A", "X", 2, 2, 5.0}},
         2,
         500,
         {{0, 2.5}}},
        {"a fractional quantity merges",
         {{"A", "X", "2", "2.5"}, {"A", "X", "2", "0.5"}},
         {{"A", "X", 2, 2, 4.0}},
         2.5,
         400},
        {"quantities summed in their decimals",
         {{"A", "X", "1", "1"}, {"A", "X", "1", "0.1"}, {"A", "X", "1", "0.2"}},
         {{"A", "X", 1, 1, 1.0}},
         1.3,  // not 1.3000000000000000444 as 1 + 0.1 + 0.2 in binary
         100},
        {"a credit cancels",
         {{"A", "X", "0.10", "1"}, {"B", "X", "0.20", "1"}, {"C", "X", "-0.30", "1"}},
         {{"A", "X", 0.1, 1, 0.1}, {"B", "X", 0.2, 1, 0.2}, {"C", "X", -0.3, 1, -0.3}},
         3,
         0},
        {"a large line merged back down",
         {{"A", "X", "0.01", "1"}, {"B", "X", "1000000000", "1"}, {"B", "X", "1000000000", "-1"}},
         {{"A", "X", 0.01, 1, 0.01}, {"B", "X", 1e9, 0, 0}},
         1,
         1},
        {"no quantity", {{"A", "X", "3", "NULL"}}, {{"A", "X", 3, 0, 0}}, 0, 0},
        {"cents",
         {{"A", "X", "0.125", "1"}, {"B", "X", "2.675", "1"}},
         {{"A", "X", 0.125, 1, 0.13}, {"B", "X", 2.675, 1, 2.67}},
         2,
         280},
        {"nothing", {}, {}, 0, 0},
    };
    // Each case checks the lines, the total quantity as a double, the total cents,
    // amountQuantities and where the cursor stands.
    for (const auto& c : cases) {
        const Result r = consolidateInvoice(c.source, "6070054", c.priceType);
        EXPECT_EQ(r.lines, c.lines) << c.name;
        EXPECT_EQ(r.totals.quantity, c.totalQuantity) << c.name;
        EXPECT_EQ(r.totals.amountCents, c.totalCents) << c.name;
        EXPECT_EQ(r.totals.amountQuantities, c.amountQuantities) << c.name;
        EXPECT_EQ(r.eofAfterConsolidation, c.lines.empty()) << c.name;
    }
}

TEST(Consolidation, TheTotalAmountIsTheExactSumOfTheLineAmounts) {
    // A thousand lines of 0.10: a running double sum reads 99.9999999999986.
    std::vector<SourceLine> lines;
    // Every reference R0 to R999 differs, so none of these lines merge. Each adds 10 cents, 10000
    // in all.
    for (int i = 0; i < 1000; ++i) {
        lines.push_back({"R" + std::to_string(i), "P", "0.1", "1"});
    }
    // Merges that replace their line's cents, up and down.
    for (int i = 0; i < 40; ++i) {
        // Every third line is A and the rest are B plus the index. A quantity is -2 when i % 5 ==
        // 4 and 1 + i % 4 otherwise; i = 9, for example, gives A with -2.
        lines.push_back({i % 3 == 0 ? "A" : "B" + std::to_string(i), "P", "0.07",
                         std::to_string(i % 5 == 4 ? -2 : 1 + i % 4)});
    }
    const Result r = consolidateInvoice(lines);
    std::int64_t cents = 0;
    int quantity = 0;
    for (const auto& line : r.lines) {
        // Each line's double amount is turned back into whole cents, and those are summed as
        // integers, so the expected total carries no binary drift.
        cents += std::llround(std::get<4>(line) * 100);
        quantity += std::get<3>(line);
    }
    EXPECT_EQ(r.totals.amountCents, cents);
    EXPECT_EQ(r.totals.quantity, quantity);
}

TEST(Consolidation, InvoiceLinesCarryTheInvoiceReferenceAndTheSourceTexts) {
    {
        const Result r = consolidateInvoice({{"PO", "X", "1", "1"}}, "4711");
        // r is const and first() moves the cursor, so the checks run on a copy.
        MemoryTable t = r.table;
        t.first();
        // The invoice reference is H_CI followed by the number. The remaining fields are the
        // fixture's fixed texts.
        EXPECT_EQ(t.fieldByName(QStringLiteral("CINV")).asString(), QStringLiteral("H_CI4711"));
        EXPECT_EQ(t.fieldByName(QStringLiteral("DATES")).asString(), QStringLiteral("7/5/06"));
        EXPECT_EQ(t.fieldByName(QStringLiteral("DADDRESS2")).asString(), QStringLiteral("D2"));
        EXPECT_EQ(t.fieldByName(QStringLiteral("ADDRESS3")).asString(), QStringLiteral("A3"));
        EXPECT_EQ(t.fieldByName(QStringLiteral("REMARK")).asString(), QStringLiteral("Remark"));
        EXPECT_EQ(t.fieldByName(QStringLiteral("CURR_CODE")).asString(), QStringLiteral("USD"));
        EXPECT_EQ(t.fieldByName(QStringLiteral("TRADE")).asString(), QStringLiteral("T"));
        EXPECT_EQ(t.fieldByName(QStringLiteral("STK_C")).asString(), QStringLiteral("S0000"));
    }
    const Result r = consolidateInvoice({{"PO", "X", "1", "1"}}, "123456789");
    MemoryTable t = r.table;
    t.first();
    // H_CI123456789 is thirteen characters and CINV holds twelve, so the last digit is cut.
    EXPECT_EQ(t.fieldByName(QStringLiteral("CINV")).asString(), QStringLiteral("H_CI12345678"));
}

// The date is formatted in the default locale together with its time of day. When a ten-byte cut
// would fall inside the time, only the date is kept. When the date alone is longer than ten bytes,
// as in hu_HU, the plain cut stays.
TEST(Consolidation, ADateWhoseTimeDoesNotFitItsFieldKeepsTheDateAlone) {
    // DATES holds ten bytes: a cut inside the time of day would leave a fragment of it.
    struct Case {
        const char* locale;
        const char* masDate;
        const char* dates;
    };
    const Case cases[] = {
        {"en_US", "2006-07-12 14:30:00", "7/12/06"},     // not "7/12/06 2:"
        {"de_DE", "2006-07-12 14:30:00", "12.07.06"},    // not "12.07.06 1"
        {"zh_TW", "2006-07-12 14:30:00", "2006/7/12"},   // not "2006/7/12 " (下午 is two bytes)
        {"en_GB", "2006-07-12 14:30:00", "12/07/2006"},  // the cut falls right after the date
        {"en_US", "2006-07-12 00:00:00", "7/12/06"},     // midnight shows no time
        {"en_US", "2006-07-12 00:00:01", "7/12/06"},
        {"hu_HU", "2006-07-12 14:30:00", "2006. 07. "},  // a cut inside the date stays a cut
    };
    for (const Case& c : cases) {
        // The default locale is global to the process, so the test sets it for each case and
        // restores en_US at the end for the tests that follow.
        QLocale::setDefault(QLocale(QLatin1String(c.locale)));
        // The two lines have different parts, so two rows are written and each row's DATES is
        // checked.
        FixtureDb db(Engine::SQLite, invoiceSql({{"PO", "X", "1", "1"}, {"PO", "Y", "1", "1"}}));
        db.exec(std::string("UPDATE SP_MAS_ITEM SET MAS_DATE = '") + c.masDate + "';");
        InvoiceSource source(db.connectionString());
        source.runInvoiceQuery(QStringLiteral("6070054"));
        MemoryTable table = makeInvoiceLineTable();
        consolidate(source.ADOQuery2, QStringLiteral("6070054"), table);
        for (table.first(); !table.eof(); table.next()) {
            EXPECT_EQ(table.fieldByName(QStringLiteral("DATES")).asString().toStdString(), c.dates)
                << c.locale << ' ' << c.masDate;
        }
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Merging 2147483647 with 1 gives 2147483648, one above the qint32 maximum. UOM_QTY must refuse
// that value with an Error instead of storing a wrapped negative.
TEST(Consolidation, AQuantityBeyondTheIntegerRangeIsAnError) {
    try {
        consolidateInvoice({{"A", "X", "1", "2147483647"}, {"A", "X", "1", "1"}});
        ADD_FAILURE() << "the quantity wrapped";
    } catch (const Error& e) {
        EXPECT_TRUE(
            e.message().startsWith(QStringLiteral("2147483648 is not a valid value for "
                                                  "field 'UOM_QTY'")))
            << e.what();
    }
}

}  // namespace
