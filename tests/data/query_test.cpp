// Rules of the query layer: connections that keep what they know of their statements to
// themselves.
#include <gtest/gtest.h>

#include <memory>

#include "error.h"
#include "fixturedb.h"
#include "invoicesource.h"

using namespace invoice;
using testing_support::Engine;
using testing_support::FixtureDb;
using testing_support::invoiceSql;

namespace {

class TwoConnections : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        std::string why;
        if (!testing_support::engineAvailable(GetParam(), why)) {
            GTEST_SKIP() << why;
        }
    }
};

TEST_P(TwoConnections, SendingTheSameTextsReadEachItsOwnDatabase) {
    // Both invoices send the very same statement texts; the second database's price table has
    // a text price and a column more.
    FixtureDb a(GetParam(), invoiceSql({{"PO-A1", "X", "1.5", "2"}, {"PO-A2", "X", "2.5", "3"}}));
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
