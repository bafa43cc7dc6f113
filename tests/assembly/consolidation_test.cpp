// The amount rule and the consolidation of source lines into invoice lines, on real SQLite files.
#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>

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

TEST(AmountRule, WorksInExtendedPrecisionAndCutsToCents) {
    struct Case {
        double q, p, amount;
    };
    const Case cases[] = {
        {3, 1.25, 3.75},
        {1, 0.125, 0.13},
        {1, 2.675, 2.67},
        {8, 1.25, 10.0},
        {6, 0.10, 0.60},
        {0, 9.99, 0.0},
        {5, 0, 0.0},
        {2.5, 2, 5.0},
        {1, -2.504, -2.50},
        {-3, 1.25, -3.75},
        {1e6, 12345.67, 12345670000.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(amountToTheCent(c.q, c.p), c.amount) << c.q << " x " << c.p;
    }
    // The same steps in double precision fall into the trap the extended precision avoids.
    const double q = 1;
    const double p = 2.675;
    const volatile double product = q * p;
    const double inDouble = static_cast<double>(static_cast<long long>(product * 100 + 0.5)) / 100;
    EXPECT_EQ(inDouble, 2.68);
    EXPECT_EQ(amountToTheCent(q, p), 2.67);
    EXPECT_THROW(amountToTheCent(1e15, 1e15), Error);
    EXPECT_THROW(amountToTheCent(1, std::nan("")), Error);
}

struct Result {
    Totals totals;
    std::vector<std::tuple<QString, QString, double, int, double>>
        lines;  // ref, part, price, qty, amt
    MemoryTable table = makeInvoiceLineTable();
    bool eofAfterConsolidation = false;
};

Result consolidateInvoice(const std::vector<SourceLine>& lines,
                          const std::string& invoice = "6070054",
                          const std::string& priceType = "NUMERIC(20,4)") {
    FixtureDb db(Engine::SQLite, invoiceSql(lines, invoice, priceType));
    InvoiceSource source(db.connectionString());
    source.runInvoiceQuery(QString::fromStdString(invoice));
    Result r;
    r.totals = consolidate(source.ADOQuery2, QString::fromStdString(invoice), r.table);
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

TEST(Consolidation, OnlyNeighboursWithTheSameKeyMerge) {
    struct Case {
        const char* name;
        std::vector<SourceLine> source;
        std::vector<std::tuple<QString, QString, double, int, double>> lines;
        double totalQuantity, totalAmount;
        std::string priceType = "NUMERIC(20,4)";
    };
    const Case cases[] = {
        {"two lines merge",
         {{"A", "X", "1.25", "3"}, {"A", "X", "1.25", "5"}},
         {{"A", "X", 1.25, 8, 10.0}},
         8,
         10.0},
        {"three lines merge",
         {{"A", "X", "0.10", "1"}, {"A", "X", "0.10", "2"}, {"A", "X", "0.10", "3"}},
         {{"A", "X", 0.1, 6, 0.6}},
         6,
         0.6},
        {"A B A stay apart",
         {{"A", "X", "1", "1"}, {"B", "X", "1", "1"}, {"A", "X", "1", "1"}},
         {{"A", "X", 1, 1, 1}, {"B", "X", 1, 1, 1}, {"A", "X", 1, 1, 1}},
         3,
         3},
        {"different prices",
         {{"A", "X", "1.25", "1"}, {"A", "X", "1.30", "1"}},
         {{"A", "X", 1.25, 1, 1.25}, {"A", "X", 1.3, 1, 1.3}},
         2,
         2.55},
        {"prices a bit apart",
         {{"A", "X", "0.1", "1"}, {"A", "X", "0.10000000000000002", "1"}},
         {{"A", "X", 0.1, 1, 0.1}, {"A", "X", 0.10000000000000002, 1, 0.1}},
         2,
         0.2,
         "DOUBLE PRECISION"},
        {"case counts",
         {{"ab", "X", "1", "1"}, {"AB", "X", "1", "1"}},
         {{"ab", "X", 1, 1, 1}, {"AB", "X", 1, 1, 1}},
         2,
         2},
        {"trailing blank counts",
         {{"ab", "X", "1", "1"}, {"ab ", "X", "1", "1"}},
         {{"ab", "X", 1, 1, 1}, {"ab ", "X", 1, 1, 1}},
         2,
         2},
        {"part number counts",
         {{"A", "X", "1", "1"}, {"A", "Y", "1", "1"}},
         {{"A", "X", 1, 1, 1}, {"A", "Y", 1, 1, 1}},
         2,
         2},
        {"empty keys merge after the first",
         {{"-", "", "5", "2"}, {"-", "", "5", "3"}},
         {{"", "", 0, 5, 0}},
         5,
         0},
        {"fractional quantities",
         {{"A", "X", "2", "2.5"}, {"A", "X", "2", "0.5"}},
         {{"A", "X", 2, 2, 4.0}},
         2.5,
         4.0},
        {"no quantity", {{"A", "X", "3", "NULL"}}, {{"A", "X", 3, 0, 0}}, 0, 0},
        {"cents",
         {{"A", "X", "0.125", "1"}, {"B", "X", "2.675", "1"}},
         {{"A", "X", 0.125, 1, 0.13}, {"B", "X", 2.675, 1, 2.67}},
         2,
         2.8},
        {"nothing", {}, {}, 0, 0},
    };
    for (const auto& c : cases) {
        const Result r = consolidateInvoice(c.source, "6070054", c.priceType);
        EXPECT_EQ(r.lines, c.lines) << c.name;
        EXPECT_EQ(r.totals.quantity, c.totalQuantity) << c.name;
        EXPECT_DOUBLE_EQ(r.totals.amount, c.totalAmount) << c.name;
        EXPECT_EQ(r.eofAfterConsolidation, c.lines.empty()) << c.name;
    }
}

TEST(Consolidation, TheTwoBranchesUpdateTheTotalsDifferently) {
    // A new line counts its stored whole quantity; a merge counts the quantity as read.
    const Result started = consolidateInvoice({{"A", "X", "2", "2.5"}});
    EXPECT_EQ(started.totals.quantity, 2.0);
    EXPECT_EQ(started.totals.amount, 5.0);  // worked out from 2.5, not from the stored 2
    const Result merged = consolidateInvoice({{"A", "X", "2", "2.5"}, {"A", "X", "2", "0.5"}});
    EXPECT_EQ(merged.totals.quantity, 2.5);
    EXPECT_EQ(merged.totals.amount, 4.0);  // 2 × 2 after the merge replaced 5.00
    EXPECT_EQ(std::get<4>(merged.lines.at(0)), 4.0);
}

TEST(Consolidation, TheTotalAmountIsTheSumOfTheLineAmountsBuiltUpInDouble) {
    std::vector<SourceLine> lines;
    for (int i = 0; i < 40; ++i) {
        lines.push_back(
            {i % 3 == 0 ? "A" : "B" + std::to_string(i), "P", "0.1", std::to_string(1 + i % 4)});
    }
    const Result r = consolidateInvoice(lines);
    double sum = 0;
    int quantity = 0;
    for (const auto& line : r.lines) {
        sum = sum + std::get<4>(line);
        quantity += std::get<3>(line);
    }
    EXPECT_EQ(r.totals.amount, sum);
    EXPECT_EQ(r.totals.quantity, quantity);
}

TEST(Consolidation, InvoiceLinesCarryTheInvoiceReferenceAndTheSourceTexts) {
    {
        const Result r = consolidateInvoice({{"PO", "X", "1", "1"}}, "4711");
        MemoryTable t = r.table;
        t.first();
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
    EXPECT_EQ(t.fieldByName(QStringLiteral("CINV")).asString(), QStringLiteral("H_CI12345678"));
}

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
        QLocale::setDefault(QLocale(QLatin1String(c.locale)));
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
