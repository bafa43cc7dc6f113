// Rules of the query layer: when calculated fields may be written, and connections that keep
// what they know of their statements to themselves.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "error.h"
#include "errortext.h"
#include "fixturedb.h"
#include "invoicesource.h"

using namespace invoice;
using testing_support::Engine;
using testing_support::errorText;
using testing_support::FixtureDb;
using testing_support::invoiceSql;

namespace {

// Builds the expected error text for a write to a calculated field, for example "ADOQuery2: Cannot
// modify the calculated field 'CS_REF' outside the calculated-fields handler".
std::string outsideTheHook(const char* query, const char* field) {
    return std::string(query) + ": Cannot modify the calculated field '" + field +
           "' outside the calculated-fields handler";
}

TEST(CalculatedFields, AreWrittenOnlyWhileTheHookFillsARow) {
    FixtureDb db(Engine::SQLite, invoiceSql({{"PO-1", "X", "2.5", "1"}, {"PO-2", "Y", "4", "1"}}));
    InvoiceSource source(db.connectionString());
    Query& lines = source.ADOQuery2;
    source.runInvoiceQuery(QStringLiteral("6070054"));
    // The look-up query stands on the first line's price row.
    const Field price = source.ADOQuery1.fieldByName(QStringLiteral("SALES_PRICE"));
    // Each case writes a field in a different way: as a string, as a float, by clearing it, or by
    // assigning another query's field. Every write must be refused. `DADDRESS1` is refused as
    // read-only instead of as calculated.
    const struct {
        const char* field;
        std::function<void(Field)> write;
        std::string message;
    } cases[] = {
        {"CS_REF", [](Field f) { f.setAsString(QStringLiteral("PO-9")); },
         outsideTheHook("ADOQuery2", "CS_REF")},
        {"P_PRICE", [](Field f) { f.setAsFloat(9); }, outsideTheHook("ADOQuery2", "P_PRICE")},
        {"REMARK", [](Field f) { f.clear(); }, outsideTheHook("ADOQuery2", "REMARK")},
        {"ADDRESS1", [&](Field f) { f.assign(price); }, outsideTheHook("ADOQuery2", "ADDRESS1")},
        {"DADDRESS1", [](Field f) { f.setAsString(QStringLiteral("x")); },
         "ADOQuery2: Cannot modify a read-only field 'DADDRESS1'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        Field field = lines.fieldByName(QLatin1String(c.field));
        // Taken before the write so the test can show that a refused write leaves the value
        // untouched.
        const QVariant before = field.value();
        EXPECT_EQ(errorText([&] { c.write(field); }), c.message);
        EXPECT_EQ(field.value(), before);
    }
    // The hook itself writes them, row after row.
    lines.next();
    EXPECT_EQ(lines.fieldByName(QStringLiteral("CS_REF")).asString(), QStringLiteral("PO-2"));
    EXPECT_EQ(lines.fieldByName(QStringLiteral("P_PRICE")).asFloat(), 4.0);
    // Closing the query does not open the fields to writing.
    lines.close();
    EXPECT_EQ(errorText([&] { lines.fieldByName(QStringLiteral("CS_REF")).clear(); }),
              outsideTheHook("ADOQuery2", "CS_REF"));
}

TEST(CalculatedFields, AHookThatFailsLeavesThemClosedToWriting) {
    FixtureDb db(Engine::SQLite, invoiceSql({{"PO-1", "X", "1", "1"}, {"PO-2", "Y", "1", "1"}}));
    Connection connection(db.connectionString());
    // The query has a single statement line. `NOTE` is the field the hook fills, and the error
    // below names it as a calculated field.
    Query orders(QStringLiteral("Orders"), connection, 1);
    orders.setFieldDefs({{QStringLiteral("CS_REF"), FieldType::String, 40, false},
                         {QStringLiteral("NOTE"), FieldType::String, 10, true}});
    orders.setCalcFieldsHook([](Query& q) {
        const QString ref = q.fieldByName(QStringLiteral("CS_REF")).asString();
        if (ref == QLatin1String("PO-2")) {
            throw Error(QStringLiteral("no note for PO-2"));
        }
        q.fieldByName(QStringLiteral("NOTE")).setAsString(QStringLiteral("note ") + ref);
    });
    orders.setLine(0, QStringLiteral("SELECT CS_REF FROM SP_MAS WHERE PK_NO > 1 ORDER BY PK_NO"));
    orders.open();
    EXPECT_EQ(orders.fieldByName(QStringLiteral("NOTE")).asString(), QStringLiteral("note PO-1"));
    // The hook throws on the second row, and `next()` passes the hook's message on unchanged.
    EXPECT_EQ(errorText([&] { orders.next(); }), "no note for PO-2");
    // Because the hook ended by throwing, writing must still be refused afterwards, and `NOTE`
    // must read empty instead of keeping the first row's note.
    EXPECT_EQ(errorText([&] {
                  orders.fieldByName(QStringLiteral("NOTE")).setAsString(QStringLiteral("late"));
              }),
              outsideTheHook("Orders", "NOTE"));
    EXPECT_EQ(orders.fieldByName(QStringLiteral("NOTE")).asString(), QString());
}

TEST(FieldNames, AreFoundAsWrittenFirstThenWithoutCase) {
    // PostgreSQL gives its column names in lower case, the program asks in upper case.
    FixtureDb db(Engine::SQLite, invoiceSql({{"PO-1", "X", "1", "1"}}));
    Connection connection(db.connectionString());
    Query q(QStringLiteral("Names"), connection, 1);
    // A 70-character name, so the case-insensitive lookup is also tried on a long name.
    const QString longName(70, u'x');
    q.setLine(0, QStringLiteral("SELECT 1 AS a_b, 2 AS \"A_B\", 3 AS \"Straße\", 4 AS "
                                "\"\u212Aey\", 5 AS ") +
                     longName);
    q.open();
    // A field is looked up by its exact name first, then by the first name that matches without
    // case. "A_B" finds the quoted column (2) even though `a_b` comes earlier. "a_B" has no exact
    // match, so it takes the first case-insensitive match (1). "STRASSE" does not match "Straße".
    const struct {
        QString name;
        const char* value;  // nullptr: no such field
    } cases[] = {
        {QStringLiteral("A_B"), "2"},  // as written, though a_b stands before it
        {QStringLiteral("a_b"), "1"},
        {QStringLiteral("a_B"), "1"},     // without case: the first
        {QStringLiteral("STRAßE"), "3"},  // letters beyond ASCII
        {QStringLiteral("KEY"), "4"},     // the Kelvin sign is a k without case
        {QString(70, u'X'), "5"},         // a long name
        {QStringLiteral("A_"), nullptr},
        {QStringLiteral("A_BC"), nullptr},
        {QStringLiteral("STRASSE"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const std::optional<Field> field = q.findField(c.name);
        ASSERT_EQ(field.has_value(), c.value != nullptr);
        if (field) {
            EXPECT_EQ(field->asString(), QLatin1String(c.value));
        }
    }
    // `fieldByName` turns the lookup that finds nothing into an error that names the query and the
    // field.
    EXPECT_EQ(errorText([&] { q.fieldByName(QStringLiteral("A_")); }),
              "Names: Field 'A_' not found");
}

TEST(StatementLines, ThatCannotBeSentAreRefusedEveryTimeUntilReplaced) {
    FixtureDb db(Engine::SQLite, invoiceSql({{"PO-1", "X", "1", "1"}}));
    Connection connection(db.connectionString());
    Query q(QStringLiteral("Lines"), connection, 2);
    q.setLine(0, QStringLiteral("SELECT 1 AS A"));
    // A NUL inside a literal, a valid surrogate pair, and a high or low half of a pair on its own.
    const QString nul = QStringLiteral("WHERE 'a") + QChar(0) + QStringLiteral("' = 'a'");
    const QString pair = QStringLiteral("WHERE '\U0001F600' <> ''");
    const QString loneHigh = QStringLiteral("WHERE '") + QChar(0xD83D) + QStringLiteral("' = ''");
    const QString loneLow = QStringLiteral("WHERE '") + QChar(0xDE00) + QStringLiteral("' = ''");
    const std::string refusedNul =
        "Lines: The statement holds a NUL character and was not sent to the database";
    const std::string refusedHalf =
        "Lines: The statement holds an invalid character (half of a surrogate pair) and was not "
        "sent to the database";
    const std::string sent = "(no error)";
    // Line 1 in turn; the same text set again is checked again.
    const std::pair<QString, std::string> steps[] = {
        {pair, sent}, {nul, refusedNul},       {nul, refusedNul},      {pair, sent},
        {pair, sent}, {loneHigh, refusedHalf}, {loneLow, refusedHalf}, {QString(), sent},
    };
    for (const auto& [line, refused] : steps) {
        SCOPED_TRACE(line.toStdString());
        q.setLine(1, line);
        const long long before = connection.statementsSent();
        EXPECT_EQ(errorText([&] { q.open(); }), refused);
        // A refused line sends nothing and leaves the query closed. A line that passes sends
        // exactly one statement.
        EXPECT_EQ(connection.statementsSent(), before + (refused == sent ? 1 : 0));
        EXPECT_EQ(q.isOpen(), refused == sent);
    }
}

class TwoConnections : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        std::string why;
        if (!testing_support::engineAvailable(GetParam(), why)) {
            GTEST_SKIP() << why;
        }
    }
};

// Both sources send the same statement texts. Anything kept per statement text and shared between
// connections would show up here as the wrong field type, or a `NOTE` column where there is none.
TEST_P(TwoConnections, SendingTheSameTextsReadEachItsOwnDatabase) {
    // Both invoices send the very same statement texts; the second database's price table has
    // a text price and a column more.
    FixtureDb a(GetParam(), invoiceSql({{"PO-A1", "X", "1.5", "2"}, {"PO-A2", "X", "2.5", "3"}}));
    // The quoted prices are stored as text in a `VARCHAR(20)` price column, yet `P_PRICE` must
    // still read as 7.25 and 8.
    FixtureDb b(GetParam(), invoiceSql({{"PO-B1", "Y", "'7.25'", "5"}, {"PO-B2", "Y", "'8'", "1"}},
                                       "6070054", "VARCHAR(20)"));
    b.exec("ALTER TABLE QD_SO_PRICE ADD COLUMN NOTE VARCHAR(10);");
    InvoiceSource sa(a.connectionString());
    InvoiceSource sb(b.connectionString());
    const struct {
        InvoiceSource& source;
        const char* refs[2];
        double prices[2];
        FieldType priceType;
        bool note;
    } invoices[] = {
        {sa, {"PO-A1", "PO-A2"}, {1.5, 2.5}, FieldType::Decimal, false},
        {sb, {"PO-B1", "PO-B2"}, {7.25, 8}, FieldType::String, true},
    };
    // Both invoices are run before either is read, and their rows are then read in turn. The
    // second round repeats this on queries that have already been run once.
    for (int round = 0; round < 2; ++round) {
        for (const auto& invoice : invoices) {
            invoice.source.runInvoiceQuery(QStringLiteral("6070054"));
        }
        for (int line = 0; line < 2; ++line) {
            for (const auto& invoice : invoices) {
                SCOPED_TRACE(invoice.refs[line]);
                Query& lines = invoice.source.ADOQuery2;
                if (line > 0) {
                    lines.next();
                }
                ASSERT_FALSE(lines.eof());
                EXPECT_EQ(lines.fieldByName(QStringLiteral("CS_REF")).asString(),
                          QLatin1String(invoice.refs[line]));
                EXPECT_EQ(lines.fieldByName(QStringLiteral("P_PRICE")).asFloat(),
                          invoice.prices[line]);
                Query& lookup = invoice.source.ADOQuery1;
                EXPECT_EQ(lookup.fieldByName(QStringLiteral("SALES_PRICE")).type(),
                          invoice.priceType);
                EXPECT_EQ(lookup.findField(QStringLiteral("NOTE")).has_value(), invoice.note);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, TwoConnections,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL, Engine::ODBC),
                         [](const auto& info) { return testing_support::engineName(info.param); });

}  // namespace
