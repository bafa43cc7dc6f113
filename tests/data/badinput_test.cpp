// Hostile and odd invoice numbers and database values, against real databases.
#include <gtest/gtest.h>

#include <memory>

#include "consolidation.h"
#include "cp950.h"
#include "error.h"
#include "fixturedb.h"
#include "invoicesource.h"
#include "values.h"

using namespace invoice;
using testing_support::Engine;
using testing_support::FixtureDb;
using testing_support::invoiceSql;

namespace {

// More than a thousand invoice numbers built from pieces that have broken statements before.
QStringList hostileNumbers() {
    // There are 32 pieces: quotes, comment marks, escapes, control characters, wildcard signs,
    // texts outside ASCII and number-like forms, including the fixture's two invoice numbers.
    const QStringList pieces = {
        QString(),
        QStringLiteral("'"),
        QStringLiteral("''"),
        QStringLiteral("' OR '1'='1"),
        QStringLiteral("'; DELETE FROM SP_MAS_ITEM; --"),
        QStringLiteral(";"),
        QStringLiteral("--"),
        QStringLiteral("/*"),
        QStringLiteral("*/"),
        QStringLiteral("\\"),
        QStringLiteral("\\'"),
        QStringLiteral("\t"),
        QStringLiteral("\r\n"),
        QStringLiteral("\x01"),
        QStringLiteral("\x7f"),
        QStringLiteral("6070054"),
        QStringLiteral("7000001"),
        QStringLiteral(" "),
        QStringLiteral("台北"),
        QStringLiteral("\U0001F600"),
        QStringLiteral("\u0E01"),
        QStringLiteral("%"),
        QStringLiteral("_"),
        QStringLiteral("\""),
        QStringLiteral("$$"),
        QStringLiteral("E'\\x41'"),
        QStringLiteral("0x1"),
        QStringLiteral("1e3"),
        QStringLiteral("-1"),
        QStringLiteral("+"),
        QStringLiteral(".0"),
        QStringLiteral("６０７００５４"),
    };
    QStringList numbers;
    // Every ordered pair is joined, 32 × 32 = 1024 numbers. The pairs include a piece joined to
    // the empty piece, so each piece also appears on its own.
    for (const QString& a : pieces) {
        for (const QString& b : pieces) {
            numbers << a + b;
        }
    }
    numbers << QStringLiteral("O'1") << QStringLiteral(" 6070054 ") << QStringLiteral("''")
            << QStringLiteral("1' OR '1'='1") << QString();
    // The long inputs are 10000 nines, and 10000 quotes that double to 20000 when quoted. They
    // also include the real number padded with blanks to 10000 characters, and 5000 double-byte
    // characters.
    numbers << QString(10000, u'9') << QString(10000, u'\'')
            << QStringLiteral("6070054") + QString(9993, u' ') << QString(5000, QChar(0x53F0));
    return numbers;
}

// Runs once per engine and skips when the engine is not available. SetUp adds an item row of a
// second invoice, 7000001, so a statement whose quoting broke could return that invoice's rows.
class BadInput : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        std::string why;
        if (!testing_support::engineAvailable(GetParam(), why)) {
            GTEST_SKIP() << why;
        }
        std::string sql = invoiceSql({{"A", "X", "1", "1"}, {"B", "Y", "2", "3"}});
        sql +=
            "INSERT INTO SP_MAS_ITEM VALUES ('CINV', 8, 7000001, '2006-07-05 00:00:00', 'N', "
            "'D1', 'D2', 'D3', 'S9', 'Z', 5, 'T', 1000);\n";
        db = std::make_unique<FixtureDb>(GetParam(), sql);
    }
    std::unique_ptr<FixtureDb> db;
};

TEST_P(BadInput, EveryNumberIsSentQuotedAndNeverReturnsAnotherInvoice) {
    InvoiceSource source(db->connectionString());
    QStringList sent;
    // The observer records each statement sent on the connection. The list is cleared before every
    // number.
    source.ADOConnection2.setStatementObserver([&](const QString& s) { sent << s; });
    int tried = 0;
    int refused = 0;
    for (const QString& number : hostileNumbers()) {
        ++tried;
        sent.clear();
        // The expected statement carries the number with each single quote doubled, the same way
        // the test builds it here.
        QString quoted = number;
        quoted.replace(u'\'', QStringLiteral("''"));
        bool ok = true;
        try {
            source.runInvoiceQuery(number);
        } catch (const Error&) {
            ok = false;  // the engine refused to compare the text with a number
            ++refused;
        }
        // A statement must go out even when the engine then refuses it.
        ASSERT_FALSE(sent.isEmpty()) << number.left(40).toStdString();
        // The whole text is compared, including CR LF line ends and trailing blank lines, so
        // nothing can be added to the statement or left out of it.
        const QString expected =
            QStringLiteral(
                "SELECT MAS_NO,MAS_DATE,DADDR_NAME, DADDRESS1, DADDRESS2, DADDRESS3,STK_C, \r\n"
                "SP_STK_C, UOM_QTY,TRADE, ORI_SRC_PK_NO \r\nFROM SP_MAS_ITEM\r\n"
                "WHERE MAS_CODE='CINV'\r\nAND LOC_NO=8\r\nAND MAS_NO = '") +
            quoted + QStringLiteral("'\r\nORDER BY STK_C\r\n\r\n\r\n\r\n");
        EXPECT_EQ(sent.first(), expected) << number.left(40).toStdString();
        // The query's text as the program keeps it holds the same line.
        EXPECT_EQ(source.ADOQuery2.lines().at(5), QStringLiteral("AND MAS_NO = '") + quoted + u'\'')
            << number.left(40).toStdString();
        // The first line's look-ups run while the query opens.
        EXPECT_EQ(sent.size(), ok && source.ADOQuery2.recordCount() > 0 ? 4 : 1);
        // A refused number returns no rows, so there is nothing more to check for it.
        if (!ok) {
            continue;
        }
        // Rows come back only for a text the engine reads as that very invoice number.
        for (Query& q = source.ADOQuery2; !q.eof(); q.next()) {
            const auto asNumber = parseNumber(number);
            ASSERT_TRUE(asNumber.has_value()) << number.left(40).toStdString();
            EXPECT_EQ(q.fieldByName(QStringLiteral("MAS_NO")).asFloat(), *asNumber);
        }
    }
    std::printf("%s: %d invoice numbers tried, %d refused by the engine\n",
                testing_support::engineName(GetParam()), tried, refused);
}

// A NUL character and lone surrogates (0xD800 and 0xDC00) are refused with an Error before any
// statement goes out, so nothing is recorded.
TEST_P(BadInput, CharactersThatCannotBeSentAreRefusedFirst) {
    InvoiceSource source(db->connectionString());
    QStringList sent;
    source.ADOConnection2.setStatementObserver([&](const QString& s) { sent << s; });
    const QString numbers[] = {QStringLiteral("6070054") + QChar(0) + QStringLiteral("' OR '1'='1"),
                               QString(QChar(0)), QStringLiteral("60") + QChar(0xD800),
                               QString(QChar(0xDC00)) + QStringLiteral("1")};
    for (const QString& number : numbers) {
        try {
            source.runInvoiceQuery(number);
            ADD_FAILURE() << "sent";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("The invoice number holds")))
                << e.what();
        }
    }
    EXPECT_TRUE(sent.isEmpty());
}

// Each engine becomes its own test instance, named by engineName.
INSTANTIATE_TEST_SUITE_P(Engines, BadInput,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL, Engine::ODBC),
                         [](const auto& info) { return testing_support::engineName(info.param); });

// ---- Odd values in the database ----

struct Outcome {
    const char* name;
    // The change is appended to the fixture SQL and runs after the invoice rows are inserted.
    std::string change;  // SQL run on the generated invoice
    const char* error;   // nullptr: the Print goes through
    double totalQuantity;
    double totalAmount;
};

// Each case runs on SQLite and then PostgreSQL, and skips an engine that is not available. The
// base invoice has 1.5 × 1 and 1.5 × 2, giving quantity 3 and amount 4.5. In the zero and negative
// case, -2 × 1.5 + 2 × 0 gives -3, with quantity -2 + 2 = 0.
TEST(OddValues, NullsExtremesAndLongTexts) {
    const Outcome cases[] = {
        {"null item texts",
         "UPDATE SP_MAS_ITEM SET DADDR_NAME = NULL, DADDRESS1 = NULL, STK_C = NULL, "
         "SP_STK_C = NULL, TRADE = NULL, MAS_DATE = NULL, DADDRESS2 = NULL, DADDRESS3 = NULL;",
         nullptr, 3, 4.5},
        {"null line kind and place",
         "UPDATE SP_MAS_ITEM SET MAS_CODE = NULL WHERE STK_C = 'S0000';"
         "UPDATE SP_MAS_ITEM SET LOC_NO = NULL WHERE STK_C = 'S0001';",
         nullptr, 0, 0},  // neither line is an invoice line any more
        {"null order header keys",
         "UPDATE SP_MAS SET MAS_CODE = NULL, LOC_NO = NULL, MAS_NO = NULL;", nullptr, 3, 4.5},
        {"null order row key", "UPDATE SP_MAS SET PK_NO = NULL;", nullptr, 3, 0},
        {"null price key", "UPDATE QD_SO_PRICE SET MAS_NO = NULL;", nullptr, 3, 0},
        {"null quantity", "UPDATE SP_MAS_ITEM SET UOM_QTY = NULL;", nullptr, 0, 0},
        {"null invoice number", "UPDATE SP_MAS_ITEM SET MAS_NO = NULL WHERE STK_C = 'S0001';",
         nullptr, 1, 1.5},  // that line is no longer part of the invoice
        {"null source key", "UPDATE SP_MAS_ITEM SET ORI_SRC_PK_NO = NULL;",
         "Invalid variant type conversion", 0, 0},
        {"null order texts", "UPDATE SP_MAS SET REMARK = NULL, CS_REF = NULL;", nullptr, 3, 4.5},
        {"null order key", "UPDATE SP_MAS SET OUR_REF = NULL WHERE PK_NO = 1000;",
         "Invalid variant type conversion", 0, 0},
        {"null price row",
         "UPDATE QD_SO_PRICE SET SALES_PRICE = NULL, ADDRESS1 = NULL, ADDRESS2 = "
         "NULL, ADDRESS3 = NULL, CURR_CODE = NULL;",
         nullptr, 3, 0},
        {"zero and negative",
         "UPDATE SP_MAS_ITEM SET UOM_QTY = -2 WHERE STK_C = 'S0000';"
         "UPDATE QD_SO_PRICE SET SALES_PRICE = 0 WHERE MAS_NO = 'O1001';",
         nullptr, 0, -3},
        {"huge price", "UPDATE QD_SO_PRICE SET SALES_PRICE = 1000000000000000;", nullptr, 3, 3e15},
        {"beyond 32-bit quantity",
         "UPDATE SP_MAS_ITEM SET UOM_QTY = 3000000000 WHERE STK_C = 'S0000';",
         "3000000000 is not a valid value for field 'UOM_QTY'. The allowed range is -2147483648 to "
         "2147483647",
         0, 0},
        {"far dates",
         "UPDATE SP_MAS_ITEM SET MAS_DATE = '0001-01-01 00:00:00' WHERE STK_C = 'S0000';"
         "UPDATE SP_MAS_ITEM SET MAS_DATE = '9999-12-31 23:59:59' WHERE STK_C = 'S0001';",
         nullptr, 3, 4.5},
        {"texts outside the code page",
         "UPDATE SP_MAS_ITEM SET DADDRESS1 = 'ก\U0001F600é', SP_STK_C = "
         "'😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀';",
         nullptr, 3, 4.5},
    };
    for (const auto& c : cases) {
        for (Engine engine : {Engine::SQLite, Engine::PostgreSQL}) {
            std::string why;
            if (!testing_support::engineAvailable(engine, why)) {
                continue;
            }
            FixtureDb db(engine,
                         invoiceSql({{"A", "X", "1.5", "1"}, {"B", "Y", "1.5", "2"}}) + c.change);
            InvoiceSource source(db.connectionString());
            MemoryTable table = makeInvoiceLineTable();
            try {
                source.runInvoiceQuery(QStringLiteral("6070054"));
                const Totals totals =
                    consolidate(source.ADOQuery2, QStringLiteral("6070054"), table);
                EXPECT_EQ(c.error, nullptr)
                    << c.name << " on " << testing_support::engineName(engine);
                EXPECT_EQ(totals.quantity, c.totalQuantity) << c.name;
                // The expected amount is turned into cents with llround; 3e15, for example, gives
                // 3e17 cents, which still fits an int64.
                EXPECT_EQ(totals.amountCents, std::llround(c.totalAmount * 100)) << c.name;
                for (table.first(); !table.eof(); table.next()) {
                    // Every string field of every row must fit its size in code page bytes,
                    // including texts whose characters lie outside the code page.
                    for (const auto& def : table.fieldDefs()) {
                        if (def.type == MemFieldType::String) {
                            EXPECT_LE(cp950Size(table.fieldByName(def.name).asString()), def.size)
                                << c.name << " " << def.name.toStdString();
                        }
                    }
                }
            } catch (const Error& e) {
                // A thrown Error must be one the case expects, with exactly its message.
                ASSERT_NE(c.error, nullptr) << c.name << ": " << e.what();
                EXPECT_EQ(e.message().toStdString(), c.error) << c.name;
            }
        }
    }
}

}  // namespace
