// The invoice line query and its look-ups against real databases: SQLite files, the test
// PostgreSQL server, and the same server through ODBC.
#include <gtest/gtest.h>

#include <QSqlQuery>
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
using testing_support::schemaSql;
using testing_support::SourceLine;

namespace {

// The invoice line query exactly as the source must send it, with CRLF line ends and trailing
// blank lines. Statements are compared byte for byte, so any whitespace change fails.
const QString kInvoiceQuery6070054 = QStringLiteral(
    "SELECT MAS_NO,MAS_DATE,DADDR_NAME, DADDRESS1, DADDRESS2, DADDRESS3,STK_C, \r\n"
    "SP_STK_C, UOM_QTY,TRADE, ORI_SRC_PK_NO \r\n"
    "FROM SP_MAS_ITEM\r\n"
    "WHERE MAS_CODE='CINV'\r\n"
    "AND LOC_NO=8\r\n"
    "AND MAS_NO = '6070054'\r\n"
    "ORDER BY STK_C\r\n"
    "\r\n"
    "\r\n"
    "\r\n");

// The remark look-up for one invoice number, including the two spaces before each CRLF, as sent.
QString remarkLookup(const char* masNo) {
    return QStringLiteral(
               "SELECT REMARK FROM SP_MAS \r\nWHERE MAS_CODE='CINV'  \r\n"
               "AND LOC_NO = 8  \r\nAND MAS_NO = '%1'\r\n")
        .arg(QLatin1String(masNo));
}

// The reference look-up keyed by a line's source key. The key is quoted as text even though the
// column holds numbers. An empty QString gives PK_NO = ''.
QString referenceLookup(const QString& pk) {
    return QStringLiteral(
               "SELECT MAS_NO,CS_REF , OUR_REF FROM SP_MAS \r\nWHERE PK_NO = '%1'\r\n"
               "\r\n\r\n")
        .arg(pk);
}

// The price look-up keyed by an order's reference, with two spaces after FROM. An empty QString
// gives MAS_NO = '', the statement sent for a line with no order row.
QString priceLookup(const QString& key) {
    return QStringLiteral("SELECT * FROM  QD_SO_PRICE \r\nWHERE MAS_NO = '%1'\r\n\r\n\r\n")
        .arg(key);
}

// The data source of one test, with every statement it sends recorded.
struct Recorder {
    // The observer appends each statement in the order it is sent. The lambda captures this, so a
    // Recorder must stay where it was built.
    explicit Recorder(const QString& connectionString) : source(connectionString) {
        source.ADOConnection2.setStatementObserver(
            [this](const QString& statement) { statements.append(statement); });
    }
    InvoiceSource source;
    QStringList statements;
};

// Runs each test once per engine and skips it when that engine is not available; makeDb builds a
// fixture database of the current engine.
class DataPath : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        std::string why;
        if (!testing_support::engineAvailable(GetParam(), why)) {
            GTEST_SKIP() << why;
        }
    }
    std::unique_ptr<FixtureDb> makeDb(const std::string& sql) {
        return std::make_unique<FixtureDb>(GetParam(), sql);
    }
};

// One Field object follows the current row and the current default locale on every read. It gives
// the US short form, then the Taiwan form, and stays right after next(). The test sets the default
// locale back to US English at its end.
TEST_P(DataPath, DatesFollowTheLocaleFromOneReadingToTheNext) {
    auto db = makeDb(invoiceSql({{"A", "X", "1", "1"}, {"B", "Y", "1", "1"}}));
    InvoiceSource source(db->connectionString());
    source.runInvoiceQuery(QStringLiteral("6070054"));
    const Field date = source.ADOQuery2.fieldByName(QStringLiteral("MAS_DATE"));
    EXPECT_EQ(date.asString(), QStringLiteral("7/5/06"));
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::Taiwan));
    EXPECT_EQ(date.asString(), QStringLiteral("2006/7/5"));
    source.ADOQuery2.next();
    EXPECT_EQ(date.asString(), QStringLiteral("2006/7/5"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(date.asString(), QStringLiteral("7/5/06"));
}

// Three lines give 1 + 3 × 3 = 10 statements. For each line the remark, the reference by its
// source key (1000 + line index) and the price by the order's reference are sent in that order.
// The "-" line has no order row, so its price look-up goes out with an empty key.
TEST_P(DataPath, SendsTheInvoiceQueryAndThreeLookupsPerLineVerbatimAndInOrder) {
    auto db =
        makeDb(invoiceSql({{"A", "X", "1.25", "3"}, {"-", "Y", "1", "2"}, {"B", "Z", "2", "1"}}));
    Recorder r(db->connectionString());
    r.source.runInvoiceQuery(QStringLiteral("6070054"));
    int lines = 0;
    for (; !r.source.ADOQuery2.eof(); r.source.ADOQuery2.next()) {
        ++lines;
    }
    EXPECT_EQ(lines, 3);
    const QStringList expected = {
        kInvoiceQuery6070054,
        remarkLookup("6070054"),
        referenceLookup(QStringLiteral("1000")),
        priceLookup(QStringLiteral("O1000")),
        remarkLookup("6070054"),
        referenceLookup(QStringLiteral("1001")),
        priceLookup(QString()),
        remarkLookup("6070054"),
        referenceLookup(QStringLiteral("1002")),
        priceLookup(QStringLiteral("O1002")),
    };
    EXPECT_EQ(r.statements, expected);
    // The connection's own count must match what the observer recorded.
    EXPECT_EQ(r.source.ADOConnection2.statementsSent(), expected.size());
    // The look-up query stays open on the last price look-up.
    EXPECT_TRUE(r.source.ADOQuery1.isOpen());
    // ADOQuery1 holds four text lines. The last price look-up fills them: its two statement lines,
    // then two empty lines.
    EXPECT_EQ(r.source.ADOQuery1.lines(),
              QStringList({QStringLiteral("SELECT * FROM  QD_SO_PRICE "),
                           QStringLiteral("WHERE MAS_NO = 'O1002'"), QString(), QString()}));
    // Running it again reads the database afresh.
    r.source.runInvoiceQuery(QStringLiteral("6070054"));
    // A second run sends the invoice query and only the first line's three look-ups, because only
    // that line has become current: 10 + 4, with the invoice query at index 10.
    EXPECT_EQ(r.statements.size(), 10 + 4);
    EXPECT_EQ(r.statements[10], kInvoiceQuery6070054);
}

// Number 1234567 matches no line, so only the invoice query is sent. ADOQuery1 is never opened,
// and its four lines stay empty.
TEST_P(DataPath, AnInvoiceWithoutLinesSendsNoLookup) {
    auto db = makeDb(invoiceSql({{"A", "X", "1", "1"}}));
    Recorder r(db->connectionString());
    r.source.runInvoiceQuery(QStringLiteral("1234567"));
    EXPECT_TRUE(r.source.ADOQuery2.eof());
    EXPECT_EQ(r.source.ADOQuery2.recordCount(), 0);
    EXPECT_EQ(r.statements.size(), 1);
    EXPECT_FALSE(r.source.ADOQuery1.isOpen());
    EXPECT_EQ(r.source.ADOQuery1.lines(),
              QStringList({QString(), QString(), QString(), QString()}));
}

// The first line has order row PO-1 with price 2.675 and quantity 2.123456; the second line has no
// order row.
TEST_P(DataPath, LookupsFillTheCalculatedFieldsOrTheirFallBacks) {
    auto db = makeDb(invoiceSql({{"PO-1", "X", "2.675", "2.123456"}, {"-", "Y", "9", "1"}}));
    // Every CINV remark is set to NULL, to check that a null stays null.
    db->exec("UPDATE SP_MAS SET REMARK = NULL WHERE MAS_CODE = 'CINV';");
    Recorder r(db->connectionString());
    Query& q = r.source.ADOQuery2;
    r.source.runInvoiceQuery(QStringLiteral("6070054"));
    EXPECT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.fieldByName(QStringLiteral("CS_REF")).asString(), QStringLiteral("PO-1"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("P_PRICE")).asFloat(), 2.675);
    EXPECT_EQ(q.fieldByName(QStringLiteral("ADDRESS1")).asString(), QStringLiteral("A1"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("CURR_CODE")).asString(), QStringLiteral("USD"));
    // A lower-case name still finds UOM_QTY. The stored 2.123456 reads as 2.1235, because the
    // fifth decimal, 5, rounds the fourth up.
    EXPECT_EQ(q.fieldByName(QStringLiteral("uom_qty")).asFloat(), 2.1235);  // four decimals
    EXPECT_EQ(q.fieldByName(QStringLiteral("MAS_NO")).asString(), QStringLiteral("6070054"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("MAS_DATE")).asString(), QStringLiteral("7/5/06"));
    // A null remark stays null and reads as the empty text.
    EXPECT_TRUE(q.fieldByName(QStringLiteral("REMARK")).isNull());
    EXPECT_EQ(q.fieldByName(QStringLiteral("REMARK")).asString(), QString());
    q.next();
    ASSERT_FALSE(q.eof());
    // With no order row, the calculated fields fall back to the empty text and 0, and neither is
    // null.
    EXPECT_EQ(q.fieldByName(QStringLiteral("CS_REF")).asString(), QString());
    EXPECT_FALSE(q.fieldByName(QStringLiteral("CS_REF")).isNull());
    EXPECT_EQ(q.fieldByName(QStringLiteral("P_PRICE")).asFloat(), 0.0);
    EXPECT_FALSE(q.fieldByName(QStringLiteral("P_PRICE")).isNull());
    for (const char* f : {"ADDRESS1", "ADDRESS2", "ADDRESS3", "CURR_CODE"}) {
        EXPECT_EQ(q.fieldByName(QLatin1String(f)).asString(), QString()) << f;
    }
    EXPECT_EQ(r.statements.last(), priceLookup(QString()));
    q.next();
    EXPECT_TRUE(q.eof());
    // Seven statements: the invoice query plus two lines of three look-ups each.
    EXPECT_EQ(r.statements.size(), 7);  // moving past the end fetches nothing
}

TEST_P(DataPath, AnEmptyKeyFindsNoRowAsOnOracle) {
    // Oracle reads '' as NULL, which equals nothing. The first line has no order row, so its
    // price key is the empty text; the second line's order row holds the empty text as its
    // reference. A price row keyed by the empty text is there all the same.
    auto db = makeDb(invoiceSql({{"-", "X", "1", "1"}, {"B", "Y", "2", "1"}}));
    db->exec(
        "UPDATE SP_MAS SET OUR_REF = '' WHERE PK_NO = 1001;"
        "INSERT INTO QD_SO_PRICE VALUES ('', 9, 'E1', 'E2', 'E3', 'EUR');");
    // Checks the fall-backs of a line whose price look-up went out with the empty key.
    const auto expectNoPrice = [](Recorder& r) {
        Query& q = r.source.ADOQuery2;
        EXPECT_EQ(q.fieldByName(QStringLiteral("P_PRICE")).asFloat(), 0.0);
        for (const char* f : {"ADDRESS1", "ADDRESS2", "ADDRESS3", "CURR_CODE"}) {
            EXPECT_EQ(q.fieldByName(QLatin1String(f)).asString().toStdString(), "") << f;
        }
        // The look-up was sent as ever; its rows were not taken.
        EXPECT_EQ(r.statements.last().toStdString(), priceLookup(QString()).toStdString());
        EXPECT_TRUE(r.source.ADOQuery1.isOpen());
        // ADOQuery1 is open but holds no record, even though the table has a row keyed by the
        // empty text.
        EXPECT_EQ(r.source.ADOQuery1.recordCount(), 0);
    };
    Recorder r(db->connectionString());
    Query& q = r.source.ADOQuery2;
    r.source.runInvoiceQuery(QStringLiteral("6070054"));
    expectNoPrice(r);
    q.next();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.fieldByName(QStringLiteral("CS_REF")).asString(), QStringLiteral("B"));
    expectNoPrice(r);
    // The empty keys change what is taken, not what is sent: two lines still make seven
    // statements.
    EXPECT_EQ(r.statements.size(), 7);

    if (GetParam() == Engine::SQLite) {
        // Only SQLite keeps the empty text in a number column: the source key can be empty.
        db->exec(
            "UPDATE SP_MAS_ITEM SET ORI_SRC_PK_NO = '' WHERE STK_C = 'S0001';"
            "UPDATE SP_MAS SET PK_NO = '' WHERE PK_NO = 1001;");
        Recorder again(db->connectionString());
        again.source.runInvoiceQuery(QStringLiteral("6070054"));
        again.source.ADOQuery2.next();
        // Index 5 is the second line's reference look-up: 0 is the invoice query, 1 to 3 are the
        // first line's look-ups, and 4 is the second line's remark. Sent with an empty key, it
        // finds nothing, so CS_REF is empty and the price falls back.
        EXPECT_EQ(again.statements.at(5), referenceLookup(QString()));
        EXPECT_EQ(again.source.ADOQuery2.fieldByName(QStringLiteral("CS_REF")).asString(),
                  QString());
        expectNoPrice(again);
    }
}

// Source keys stored as doubles must be sent as their exact digits whenever a double can hold the
// number. Each case checks the sent text and whether the order row was found.
TEST_P(DataPath, AKeyFromAFloatColumnIsItsWholeNumbersDigits) {
    // The source keys in a DOUBLE PRECISION column; the order rows keyed by the same numbers.
    const struct {
        const char* key;
        const char* sent;
        bool found;
    } cases[] = {
        {"1000000000000000", "1000000000000000", true},
        {"1234567890123456", "1234567890123456", true},
        {"9007199254740992", "9007199254740992", true},  // 2^53
        {"-42", "-42", true},
        {"12.5", "12.5", true},  // a fraction: the decimal that was stored
        // Beyond 2^53 a double holds every second whole number only: as before.
        {"9007199254740994", "9.00719925474099e+15", false},
    };
    // Builds one line per case with source key 1000 + i, then rewrites that key and the matching
    // order row's PK_NO to the case's value.
    std::vector<SourceLine> lines;
    std::string keys;
    for (size_t i = 0; i < std::size(cases); ++i) {
        lines.push_back({"R" + std::to_string(i), "X", "1", "1"});
        keys += "UPDATE SP_MAS_ITEM SET ORI_SRC_PK_NO = " + std::string(cases[i].key) +
                " WHERE ORI_SRC_PK_NO = " + std::to_string(1000 + i) + ";\n" +
                "UPDATE SP_MAS SET PK_NO = " + cases[i].key +
                " WHERE PK_NO = " + std::to_string(1000 + i) + ";\n";
    }
    std::string sql = invoiceSql(lines);
    // The counts 25 and 18 are the lengths of the matched texts. If the schema text no longer
    // contains them, find returns npos and replace throws std::out_of_range.
    sql.replace(sql.find("ORI_SRC_PK_NO NUMERIC(20)"), 25, "ORI_SRC_PK_NO DOUBLE PRECISION");
    sql.replace(sql.find("(PK_NO NUMERIC(20)"), 18, "(PK_NO NUMERIC");
    auto db = makeDb(sql + keys);
    Recorder r(db->connectionString());
    Query& q = r.source.ADOQuery2;
    r.source.runInvoiceQuery(QStringLiteral("6070054"));
    // Each line's reference look-up sits at index 2 + 3i, after the invoice query and the line's
    // remark. Case 6, for example, is at index 20. Its key above 2^53 goes out with 15 significant
    // digits in exponent form, matches no PK_NO, and leaves CS_REF empty.
    for (size_t i = 0; i < std::size(cases); ++i, q.next()) {
        SCOPED_TRACE(cases[i].key);
        ASSERT_FALSE(q.eof());
        EXPECT_EQ(r.statements.at(qsizetype(2 + 3 * i)).toStdString(),
                  referenceLookup(QLatin1String(cases[i].sent)).toStdString());
        EXPECT_EQ(q.fieldByName(QStringLiteral("CS_REF")).asString().toStdString(),
                  cases[i].found ? "R" + std::to_string(i) : "");
    }
}

TEST_P(DataPath, ANumberThatNoFiniteDoubleHoldsIsAnInvalidValue) {
    // PostgreSQL's numeric holds 1e400, NaN and the infinities, its double precision NaN and
    // the infinities; SQLite reads 1e400 as an infinity and keeps 'NaN' as a text.
    const struct {
        const char* column;  // "SALES_PRICE" or "UOM_QTY"
        const char* type;
        const char* value;
        const char* message;
    } cases[] = {
        {"SALES_PRICE", "NUMERIC", "1e400", "Invalid value for field 'P_PRICE'"},
        {"SALES_PRICE", "NUMERIC", "'NaN'", "Invalid value for field 'P_PRICE'"},
        {"SALES_PRICE", "NUMERIC", "'-Infinity'", "Invalid value for field 'P_PRICE'"},
        {"SALES_PRICE", "DOUBLE PRECISION", "'NaN'", "Invalid value for field 'P_PRICE'"},
        {"SALES_PRICE", "DOUBLE PRECISION", "'Infinity'", "Invalid value for field 'P_PRICE'"},
        {"UOM_QTY", "NUMERIC", "1e400", "Invalid value for field 'UOM_QTY'"},
        {"UOM_QTY", "NUMERIC", "'NaN'", "Invalid value for field 'UOM_QTY'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.type + " " + c.value);
        // A bad price fails inside runInvoiceQuery, because the first line's price look-up fills
        // P_PRICE as soon as that line is current. A bad quantity fails only when the field is
        // read, with both asFloat and asString.
        const bool price = std::string(c.column) == "SALES_PRICE";
        // invoiceSql's third argument sets SALES_PRICE's column type. For the quantity cases, the
        // UOM_QTY type is swapped in the text instead; 21 is the length of "UOM_QTY
        // NUMERIC(20,6)".
        std::string sql = invoiceSql({{"A", "X", "1", "1"}}, "6070054", price ? c.type : "NUMERIC");
        if (!price) {
            sql.replace(sql.find("UOM_QTY NUMERIC(20,6)"), 21, std::string("UOM_QTY ") + c.type);
        }
        sql += std::string("UPDATE ") + (price ? "QD_SO_PRICE" : "SP_MAS_ITEM") + " SET " +
               c.column + " = " + c.value + ";";
        auto db = makeDb(sql);
        InvoiceSource source(db->connectionString());
        if (price) {
            EXPECT_EQ(errorText([&] { source.runInvoiceQuery(QStringLiteral("6070054")); }),
                      c.message);
            continue;
        }
        source.runInvoiceQuery(QStringLiteral("6070054"));
        const Field quantity = source.ADOQuery2.fieldByName(QStringLiteral("UOM_QTY"));
        EXPECT_EQ(errorText([&] { quantity.asFloat(); }), c.message);
        EXPECT_EQ(errorText([&] { quantity.asString(); }), c.message);
    }
}

TEST_P(DataPath, ALookupQueryTurnsBetweenColumnSetsWithTheirOwnTypesAndValues) {
    // MAS_NO is a number in SP_MAS and a text in QD_SO_PRICE: a query without persistent
    // fields that opens the one statement after the other gets each one's fields anew.
    auto db = makeDb(invoiceSql({{"PO-1", "X", "1.5", "1"}, {"PO-1", "Y", "2", "1"}}));
    db->exec("UPDATE QD_SO_PRICE SET ADDRESS1 = 'SAME' ;");
    InvoiceSource source(db->connectionString());
    Query& q = source.ADOQuery1;
    const auto openWith = [&](const QString& first, const QString& second) {
        q.setLine(0, first);
        q.setLine(1, second);
        q.setLine(2, QString());
        q.setLine(3, QString());
        q.open();
    };
    // Two rounds, so every statement is reopened after each of the others and must not keep any
    // field from an earlier column set.
    for (int round = 0; round < 2; ++round) {
        for (const char* pk : {"1000", "1001"}) {
            const QString order = QStringLiteral("O") + QLatin1String(pk);
            openWith(QStringLiteral("SELECT MAS_NO, CS_REF FROM SP_MAS"),
                     QStringLiteral("WHERE PK_NO = ") + QLatin1String(pk));
            ASSERT_EQ(q.recordCount(), 1);
            EXPECT_EQ(q.fieldByName(QStringLiteral("MAS_NO")).type(), FieldType::Decimal);
            EXPECT_EQ(q.fieldByName(QStringLiteral("MAS_NO")).asString(), QLatin1String(pk));
            EXPECT_EQ(q.fieldByName(QStringLiteral("CS_REF")).asString(), QStringLiteral("PO-1"));
            // The field set holds only the current statement's columns, so ADDRESS1 from the price
            // table is absent.
            EXPECT_FALSE(q.findField(QStringLiteral("ADDRESS1")).has_value());

            // The same column name alone, of one table and then of the other.
            openWith(QStringLiteral("SELECT MAS_NO FROM QD_SO_PRICE"),
                     QStringLiteral("WHERE MAS_NO = '") + order + QStringLiteral("'"));
            EXPECT_EQ(q.fieldByName(QStringLiteral("MAS_NO")).type(), FieldType::String);
            EXPECT_EQ(q.fieldByName(QStringLiteral("MAS_NO")).asString(), order);
            openWith(QStringLiteral("SELECT MAS_NO FROM SP_MAS"),
                     QStringLiteral("WHERE PK_NO = ") + QLatin1String(pk));
            EXPECT_EQ(q.fieldByName(QStringLiteral("MAS_NO")).type(), FieldType::Decimal);
            EXPECT_EQ(q.fieldByName(QStringLiteral("MAS_NO")).asString(), QLatin1String(pk));

            openWith(QStringLiteral("SELECT MAS_NO, ADDRESS1 FROM QD_SO_PRICE"),
                     QStringLiteral("WHERE MAS_NO = '") + order + QStringLiteral("'"));
            ASSERT_EQ(q.recordCount(), 1);
            EXPECT_EQ(q.fieldByName(QStringLiteral("MAS_NO")).type(), FieldType::String);
            EXPECT_EQ(q.fieldByName(QStringLiteral("MAS_NO")).asString(), order);
            EXPECT_EQ(q.fieldByName(QStringLiteral("ADDRESS1")).asString(), QStringLiteral("SAME"));
            EXPECT_FALSE(q.findField(QStringLiteral("CS_REF")).has_value());
        }
    }
    // A text read again and again stays apart from a text that differs, and from no text.
    db->exec("UPDATE QD_SO_PRICE SET ADDRESS1 = '' WHERE MAS_NO = 'O1001';");
    openWith(QStringLiteral("SELECT ADDRESS1 FROM QD_SO_PRICE"), QStringLiteral("ORDER BY MAS_NO"));
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.fieldByName(QStringLiteral("ADDRESS1")).asString(), QStringLiteral("SAME"));
    q.next();
    EXPECT_EQ(q.fieldByName(QStringLiteral("ADDRESS1")).asString(), QString());
    // The empty text read here is not null, and it is not confused with the "SAME" just read from
    // the previous row.
    EXPECT_FALSE(q.fieldByName(QStringLiteral("ADDRESS1")).isNull());
}

TEST_P(DataPath, AStatementSentAgainReadsTheDataAndTheSchemaAsTheyAreThen) {
    auto db =
        makeDb(invoiceSql({{"A", "X", "1", "1"}, {"B", "Y", "2", "1"}, {"C", "Z", "3", "1"}}));
    InvoiceSource source(db->connectionString());
    Query& q = source.ADOQuery1;
    const auto openWith = [&](const QString& text) {
        q.close();
        q.setLine(0, text);
        q.open();
    };
    const QString price = QStringLiteral("SELECT * FROM QD_SO_PRICE WHERE MAS_NO = 'O1001'");
    openWith(price);
    // The price is read; after the UPDATE, the same text sent again must show 2.5, not the earlier
    // 2.0.
    EXPECT_EQ(q.fieldByName(QStringLiteral("SALES_PRICE")).asFloat(), 2.0);
    db->exec("UPDATE QD_SO_PRICE SET SALES_PRICE = 2.5 WHERE MAS_NO = 'O1001';");
    openWith(price);
    EXPECT_EQ(q.fieldByName(QStringLiteral("SALES_PRICE")).asFloat(), 2.5);

    // More texts in turn than are kept compiled, each read right every time.
    for (int round = 0; round < 3; ++round) {
        for (int pk = 1000; pk < 1003; ++pk) {
            for (const char* column : {"CS_REF", "OUR_REF"}) {
                openWith(QStringLiteral("SELECT %1 FROM SP_MAS WHERE PK_NO = %2")
                             .arg(QLatin1String(column))
                             .arg(pk));
                // CS_REF of keys 1000 to 1002 is A, B and C, and OUR_REF is "O" plus the key: key
                // 1001 gives B and O1001.
                const QString expected = QLatin1String(column) == QLatin1String("CS_REF")
                                             ? QString(QChar(u'A' + (pk - 1000)))
                                             : QStringLiteral("O%1").arg(pk);
                EXPECT_EQ(q.fieldByName(QLatin1String(column)).asString(), expected);
            }
        }
    }

    // Hundreds of texts in turn, far more than are kept compiled, then all of them again after
    // a change of the data and of the schema: the ones kept and the ones compiled anew alike
    // read the new state.
    constexpr int kTexts = 600;
    const auto manyTexts = [&](const char* suffix, bool note) {
        for (int k = 0; k < kTexts; ++k) {
            // The constant column K makes each of the 600 texts different, while PK_NO cycles
            // through 1000 to 1002, so k = 4 reads key 1001 and CS_REF B.
            openWith(QStringLiteral("SELECT *, %1 AS K FROM SP_MAS WHERE PK_NO = %2")
                         .arg(k)
                         .arg(1000 + k % 3));
            ASSERT_EQ(q.recordCount(), 1) << k;
            ASSERT_EQ(q.fieldByName(QStringLiteral("K")).asString(), QString::number(k));
            ASSERT_EQ(q.fieldByName(QStringLiteral("CS_REF")).asString(),
                      QString(QChar(u'A' + k % 3)) + QLatin1String(suffix))
                << k;
            ASSERT_EQ(q.findField(QStringLiteral("NOTE")).has_value(), note) << k;
        }
    };
    manyTexts("", false);
    // Appends "2" to each CS_REF and adds the NOTE column, so the second pass expects both the
    // suffix and the new field.
    db->exec(
        "UPDATE SP_MAS SET CS_REF = CS_REF || '2' WHERE PK_NO >= 1000;"
        "ALTER TABLE SP_MAS ADD COLUMN NOTE VARCHAR(10);");
    manyTexts("2", true);

    // A column added between two sendings of the same text is there the second time.
    openWith(price);
    // The price text was opened once just before, so it is already known when the schema changes.
    db->exec(
        "ALTER TABLE QD_SO_PRICE ADD COLUMN NOTE VARCHAR(10);"
        "UPDATE QD_SO_PRICE SET NOTE = 'NEW';");
    openWith(price);
    EXPECT_EQ(q.fieldByName(QStringLiteral("NOTE")).asString(), QStringLiteral("NEW"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("CURR_CODE")).asString(), QStringLiteral("USD"));

    // A table gone makes the statement fail; once it is back, the same text runs again.
    db->exec("ALTER TABLE QD_SO_PRICE RENAME TO QD_SO_PRICE_OLD;");
    // With the table renamed, the open throws Error. After the rename back, the same text must run
    // again.
    EXPECT_THROW(openWith(price), Error);
    db->exec("ALTER TABLE QD_SO_PRICE_OLD RENAME TO QD_SO_PRICE;");
    openWith(price);
    EXPECT_EQ(q.recordCount(), 1);

    // The connection closes cleanly with statements kept, and opens again.
    source.ADOConnection2.close();
    // Closing with statements kept must leave no error on the database; its text is printed if
    // there is one.
    EXPECT_FALSE(source.ADOConnection2.database().lastError().isValid())
        << source.ADOConnection2.database().lastError().text().toStdString();
    openWith(price);
    EXPECT_EQ(q.recordCount(), 1);
}

// Two price rows share key O1000: the first one inserted supplies price 1.5, A1 and USD, and the
// second's 7 and EUR are ignored. Texts longer than their fields are cut: USDOLLAR reads as
// USDOLL. The 32-character STK_C and the 64-character DADDRESS1 fit their fields whole.
TEST_P(DataPath, TheFirstPriceRowWinsAndLongTextsAreCutToTheirFields) {
    auto db = makeDb(invoiceSql({{"A", "X", "1.5", "1"}}));
    std::string chinese;
    for (int i = 0; i < 150; ++i) {
        chinese += "貨";
    }
    db->exec(
        "DELETE FROM QD_SO_PRICE;\n"
        "INSERT INTO QD_SO_PRICE VALUES ('O1000', 1.5, 'A1', 'A2', 'A3', 'USDOLLAR');\n"
        "INSERT INTO QD_SO_PRICE VALUES ('O1000', 7, 'B1', 'B2', 'B3', 'EUR');\n"
        "UPDATE SP_MAS SET REMARK = '" +
        chinese +
        "' WHERE MAS_CODE = 'CINV';\n"
        "UPDATE SP_MAS_ITEM SET STK_C = '" +
        std::string(40, 'S').substr(0, 32) + "', DADDRESS1 = '" + std::string(64, 'd') + "';");
    Recorder r(db->connectionString());
    Query& q = r.source.ADOQuery2;
    r.source.runInvoiceQuery(QStringLiteral("6070054"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("P_PRICE")).asFloat(), 1.5);
    EXPECT_EQ(q.fieldByName(QStringLiteral("ADDRESS1")).asString(), QStringLiteral("A1"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("CURR_CODE")).asString(), QStringLiteral("USDOLL"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("REMARK")).asString(),
              QString::fromUtf8(chinese.c_str()).left(100));  // 200 bytes, whole characters
    EXPECT_EQ(q.fieldByName(QStringLiteral("DADDRESS1")).asString().size(), 64);
}

// A null source key on the second line ends the step onto that line with the variant error. A null
// order reference on the first line fails inside runInvoiceQuery, leaves ADOQuery2 closed, and
// stops after three statements: the invoice query, the remark and the reference.
TEST_P(DataPath, ANullKeyEndsTheCommandWithAVariantConversionError) {
    {
        auto db = makeDb(invoiceSql({{"A", "X", "1", "1"}, {"B", "Y", "1", "1"}}));
        db->exec("UPDATE SP_MAS_ITEM SET ORI_SRC_PK_NO = NULL WHERE STK_C = 'S0001';");
        Recorder r(db->connectionString());
        r.source.runInvoiceQuery(QStringLiteral("6070054"));  // the first line is sound
        EXPECT_EQ(errorText([&] { r.source.ADOQuery2.next(); }), "Invalid variant type conversion");
    }
    {
        auto db = makeDb(invoiceSql({{"A", "X", "1", "1"}}));
        db->exec("UPDATE SP_MAS SET OUR_REF = NULL WHERE PK_NO = 1000;");
        Recorder r(db->connectionString());
        EXPECT_EQ(errorText([&] { r.source.runInvoiceQuery(QStringLiteral("6070054")); }),
                  "Invalid variant type conversion");
        EXPECT_FALSE(r.source.ADOQuery2.isOpen());
        EXPECT_EQ(r.statements.size(), 3);  // no price look-up was sent
    }
}

TEST_P(DataPath, ColumnsThatDoNotSuitTheFieldsAreReportedByName) {
    struct Case {
        std::string alter;
        const char* message;
    };
    // An item table with placeholders, so that each case can change a single column type.
    const std::string item =
        "CREATE TABLE SP_MAS_ITEM (MAS_CODE VARCHAR(8), LOC_NO NUMERIC(4), MAS_NO NUMERIC(20), "
        "MAS_DATE %MAS_DATE%, DADDR_NAME VARCHAR(128), DADDRESS1 VARCHAR(64), DADDRESS2 "
        "VARCHAR(64), "
        "DADDRESS3 VARCHAR(64), STK_C VARCHAR(32), SP_STK_C VARCHAR(32), UOM_QTY %UOM_QTY%, "
        "%TRADE% ORI_SRC_PK_NO NUMERIC(20));\n";
    const Case cases[] = {
        {"MAS_DATE=VARCHAR(20)",
         "ADOQuery2: Type mismatch for field 'MAS_DATE', expecting: "
         "DateTime actual: String"},
        {"UOM_QTY=VARCHAR(20)",
         "ADOQuery2: Type mismatch for field 'UOM_QTY', expecting: BCD "
         "actual: String"},
    };
    for (const auto& c : cases) {
        std::string sql = item;
        // Uses the case's value when the alter text starts with the key and "=", and the default
        // otherwise. "MAS_DATE=VARCHAR(20)", for example, sets MAS_DATE to VARCHAR(20) and leaves
        // UOM_QTY at NUMERIC(20,6). TRADE's default carries its own trailing comma.
        auto put = [&](const std::string& key, const std::string& def) {
            const std::string v =
                c.alter.rfind(key + "=", 0) == 0 ? c.alter.substr(key.size() + 1) : def;
            sql.replace(sql.find("%" + key + "%"), key.size() + 2, v);
        };
        put("MAS_DATE", "TIMESTAMP");
        put("UOM_QTY", "NUMERIC(20,6)");
        put("TRADE", "TRADE VARCHAR(16),");
        std::string schema = schemaSql();
        // Keeps schemaSql from SP_MAS's CREATE TABLE onward, so the item table above takes the
        // place of whatever comes before it.
        schema.erase(0, schema.find("CREATE TABLE SP_MAS ("));
        auto db = makeDb(sql + schema);
        Recorder r(db->connectionString());
        EXPECT_EQ(errorText([&] { r.source.runInvoiceQuery(QStringLiteral("6070054")); }),
                  c.message);
        // A type mismatch must not leave ADOQuery2 open.
        EXPECT_FALSE(r.source.ADOQuery2.isOpen());
    }
}

TEST_P(DataPath, AFoundPriceThatIsNoNumberIsAnInvalidValue) {
    // The price column is VARCHAR. 'abc' is no number, while ' 1.5 ' with spaces around it must
    // read as 1.5 once the 'abc' line is deleted. The same source runs again after the error.
    auto db = makeDb(invoiceSql({{"A", "X", "'abc'", "1"}, {"B", "X", "' 1.5 '", "1"}}, "6070054",
                                "VARCHAR(20)"));
    Recorder r(db->connectionString());
    EXPECT_EQ(errorText([&] { r.source.runInvoiceQuery(QStringLiteral("6070054")); }),
              "Invalid value for field 'P_PRICE'");
    db->exec("DELETE FROM SP_MAS_ITEM WHERE STK_C = 'S0000';");
    r.source.runInvoiceQuery(QStringLiteral("6070054"));
    EXPECT_EQ(r.source.ADOQuery2.fieldByName(QStringLiteral("P_PRICE")).asFloat(), 1.5);
}

// With no invoice tables, the database's own message is passed on, and it names the missing table
// in whatever case the engine writes it.
TEST_P(DataPath, ARejectedStatementGivesTheDatabaseMessage) {
    auto db = makeDb("CREATE TABLE OTHER (X NUMERIC(4));");
    Recorder r(db->connectionString());
    const QString m = QString::fromStdString(
        errorText([&] { r.source.runInvoiceQuery(QStringLiteral("6070054")); }));
    EXPECT_NE(m, QStringLiteral("(no error)"));
    EXPECT_TRUE(m.contains(QStringLiteral("sp_mas_item"), Qt::CaseInsensitive))
        << m.toStdString();  // names the missing table
    EXPECT_FALSE(r.source.ADOQuery2.isOpen());
}

// A NUL inside the invoice number is refused with a message that says so, and no statement reaches
// the connection.
TEST_P(DataPath, ANulCharacterIsRefusedBeforeAnythingIsSent) {
    auto db = makeDb(invoiceSql({{"A", "X", "1", "1"}}));
    Recorder r(db->connectionString());
    const std::string m =
        errorText([&] { r.source.runInvoiceQuery(QStringLiteral("6070054") + QChar(0) + u'1'); });
    EXPECT_NE(m.find("NUL"), std::string::npos) << m;
    EXPECT_TRUE(r.statements.isEmpty());
}

// A direct UPDATE through the source's QSqlDatabase must fail. The remark still reads its fixture
// value afterwards.
TEST_P(DataPath, TheConnectionIsReadOnly) {
    auto db = makeDb(invoiceSql({{"A", "X", "1", "1"}}));
    InvoiceSource source(db->connectionString());
    source.openConnection();
    QSqlQuery write(source.ADOConnection2.database());
    EXPECT_FALSE(write.exec(QStringLiteral("UPDATE SP_MAS SET REMARK = 'changed'")));
    source.runInvoiceQuery(QStringLiteral("6070054"));
    EXPECT_EQ(source.ADOQuery2.fieldByName(QStringLiteral("REMARK")).asString(),
              QStringLiteral("Remark"));
}

TEST_P(DataPath, MissingColumnsAreReported) {
    {
        // The invoice line query names its columns: the database itself refuses the statement.
        std::string schema = testing_support::schemaSql();
        // Removes the TRADE column; 19 is the length of "TRADE VARCHAR(16), ".
        schema.replace(schema.find("TRADE VARCHAR(16), "), 19, "");
        auto db = makeDb(schema);
        Recorder r(db->connectionString());
        const QString m = QString::fromStdString(
            errorText([&] { r.source.runInvoiceQuery(QStringLiteral("6070054")); }));
        EXPECT_TRUE(m.contains(QStringLiteral("trade"), Qt::CaseInsensitive)) << m.toStdString();
    }
    {
        // The price look-up takes every column: a found row without one is reported by name.
        std::string sql = invoiceSql({{"A", "X", "1", "1"}});
        // Drops CURR_CODE from the price table (22 characters) and its value from the row insert
        // (8 characters), so a found price row lacks the column.
        sql.replace(sql.find(", CURR_CODE VARCHAR(8)"), 22, "");
        sql.replace(sql.find(", 'USD')"), 8, ")");
        auto db = makeDb(sql);
        Recorder r(db->connectionString());
        EXPECT_EQ(errorText([&] { r.source.runInvoiceQuery(QStringLiteral("6070054")); }),
                  "ADOQuery1: Field 'CURR_CODE' not found");
    }
}

// Instantiates the suite for SQLite, PostgreSQL and ODBC, and names each instance after its
// engine.
INSTANTIATE_TEST_SUITE_P(Engines, DataPath,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL, Engine::ODBC),
                         [](const auto& info) { return testing_support::engineName(info.param); });

}  // namespace
