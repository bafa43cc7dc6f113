/*
 * Holds the invoice data source: a connection, an invoice line query (ADOQuery2) with persistent
 * fields, and a look-up query (ADOQuery1) that fills each line's calculated fields. The
 * constructor fixes the line query's fields and statement, finds the fields the look-ups use once,
 * and routes both queries' statements through the read-ahead. readInvoice runs runInvoiceQuery and
 * the caller's walk inside the read-ahead. Each line made current fires ADOQuery2CalcFields, which
 * runs three look-ups in order (remark, reference, price), announcing each to the read-ahead
 * before it is sent, with the price keyed by the OUR_REF that the reference look-up returned.
 */
#include "invoicesource.h"

#include <QCoreApplication>

#include "backend.h"
#include "error.h"
#include "values.h"

namespace invoice {
namespace {

// The texts the program adds to the database's messages.
struct Text {
    // Same translation context as the other Text structs, so the messages share one set of
    // translations.
    Q_DECLARE_TR_FUNCTIONS(invoice::Database)
};

// The first eleven fields (calculated flag false) are bound to the statement's columns and checked
// by name and type on opening; the last seven are calculated and filled by ADOQuery2CalcFields. A
// string size above zero bounds what cp950Cut keeps of the text.
std::vector<FieldDef> invoiceLineFields() {
    return {
        {QStringLiteral("MAS_NO"), FieldType::Decimal, 0, false},
        {QStringLiteral("MAS_DATE"), FieldType::DateTime, 0, false},
        {QStringLiteral("DADDR_NAME"), FieldType::String, 128, false},
        {QStringLiteral("DADDRESS1"), FieldType::String, 64, false},
        {QStringLiteral("DADDRESS2"), FieldType::String, 64, false},
        {QStringLiteral("DADDRESS3"), FieldType::String, 64, false},
        {QStringLiteral("STK_C"), FieldType::String, 32, false},
        {QStringLiteral("SP_STK_C"), FieldType::String, 32, false},
        {QStringLiteral("UOM_QTY"), FieldType::Decimal, 0, false},
        {QStringLiteral("TRADE"), FieldType::String, 16, false},
        {QStringLiteral("ORI_SRC_PK_NO"), FieldType::Decimal, 0, false},
        {QStringLiteral("REMARK"), FieldType::String, 200, true},
        {QStringLiteral("ADDRESS1"), FieldType::String, 60, true},
        {QStringLiteral("ADDRESS2"), FieldType::String, 60, true},
        {QStringLiteral("ADDRESS3"), FieldType::String, 60, true},
        {QStringLiteral("CS_REF"), FieldType::String, 32, true},
        {QStringLiteral("P_PRICE"), FieldType::Float, 0, true},
        {QStringLiteral("CURR_CODE"), FieldType::String, 6, true},
    };
}

}  // namespace

bool InvoiceSource::lookUp(const QString& key) {
    // Query::open does nothing on an open query, so every caller closes ADOQuery1 first; dropRows
    // keeps it open with no rows, so recordCount() still answers 0.
    ADOQuery1.open();
    if (key.isEmpty()) {
        ADOQuery1.dropRows();
    }
    return ADOQuery1.recordCount() != 0;
}

// ADOQuery2 has ten statement lines and ADOQuery1 four; setLine beyond these throws.
InvoiceSource::InvoiceSource(const QString& connectionString)
    : ADOConnection2(connectionString),
      ADOQuery2(QStringLiteral("ADOQuery2"), ADOConnection2, 10),
      ADOQuery1(QStringLiteral("ADOQuery1"), ADOConnection2, 4) {
    // Comes first because setFieldDefs closes the query and drops bound fields, which the
    // fieldByName calls below then rebuild from these definitions before any opening.
    ADOQuery2.setFieldDefs(invoiceLineFields());
    ADOQuery2.setLine(
        0, QStringLiteral(
               "SELECT MAS_NO,MAS_DATE,DADDR_NAME, DADDRESS1, DADDRESS2, DADDRESS3,STK_C, "));
    ADOQuery2.setLine(1, QStringLiteral("SP_STK_C, UOM_QTY,TRADE, ORI_SRC_PK_NO "));
    ADOQuery2.setLine(2, QStringLiteral("FROM SP_MAS_ITEM"));
    ADOQuery2.setLine(3, QStringLiteral("WHERE MAS_CODE='CINV'"));
    ADOQuery2.setLine(4, QStringLiteral("AND LOC_NO=8"));
    // runInvoiceQuery replaces this line with the number asked for on every run.
    ADOQuery2.setLine(5, QStringLiteral("AND MAS_NO=6070054"));
    ADOQuery2.setLine(6, QStringLiteral("ORDER BY STK_C"));
    // Query runs this hook whenever a row becomes current, on opening and on each next().
    ADOQuery2.setCalcFieldsHook([this](Query& dataSet) { ADOQuery2CalcFields(dataSet); });
    const auto field = [this](const char* name) {
        return ADOQuery2.fieldByName(QLatin1String(name));
    };
    // Each Field holds its query and the field's index, so these handles stay valid because the
    // persistent fields keep their places.
    line_ = LineFields{field("MAS_NO"),   field("ORI_SRC_PK_NO"), field("REMARK"),
                       field("CS_REF"),   field("P_PRICE"),       field("ADDRESS1"),
                       field("ADDRESS2"), field("ADDRESS3"),      field("CURR_CODE")};
    // Both queries' statements go through the read-ahead, which answers each with the result
    // of the statement sent ahead in its place when it is that very statement.
    readAhead_.emplace(ADOConnection2, ADOQuery2, line_->MAS_NO, line_->ORI_SRC_PK_NO);
    const auto run = [this](Statement& statement, ResultRows& rows) {
        readAhead_->run(statement, rows);
    };
    // Query::fetch hands every ordinary opening to the runner; look-ahead openings go straight to
    // the backend.
    ADOQuery2.setRunner(run);
    ADOQuery1.setRunner(run);
}

void InvoiceSource::openConnection() {
    ADOConnection2.open();
}

void InvoiceSource::runInvoiceQuery(const QString& invoiceNumber) {
    // Closed before anything can throw, so a failed run leaves no earlier invoice's lines current.
    ADOQuery2.close();
    readAhead_->start();
    // Checked before the number is quoted into the statement, so the error names the invoice
    // number instead of the statement.
    if (const QString what = unsendableCharacter(invoiceNumber); !what.isEmpty()) {
        throw Error(Text::tr("The invoice number holds %1, which cannot be sent to the "
                             "database")
                        .arg(what));
    }
    // The quoting depends on how the server reads backslashes, found when it connects.
    ADOConnection2.ensureOpen();
    // Builds the whole line from the prefix and the number as a literal quoted for the connected
    // server.
    ADOQuery2.setLine(5, ADOConnection2.quoted(QLatin1String("AND MAS_NO = "), invoiceNumber));
    if (ADOConnection2.backend().comparesExactly(invoiceNumber)) {
        ADOQuery2.open();
    } else {
        // The database would take the number for a neighbour (SQLite reads a long decimal as
        // the nearest double): no invoice has the number typed. The statement goes all the same.
        ADOQuery2.openWithoutRows();
    }
}

void InvoiceSource::readInvoice(const QString& invoiceNumber,
                                const std::function<void(Query&)>& walk) {
    // The read-ahead may call this more than once for one invoice; each call starts over from
    // runInvoiceQuery.
    readAhead_->read([&] {
        runInvoiceQuery(invoiceNumber);
        walk(ADOQuery2);
    });
}

void InvoiceSource::ADOQuery2CalcFields(Query& /*dataSet*/) {
    LineFields& line = *line_;
    // Reported before the look-ups, which then follow in the order remark, reference, price.
    readAhead_->lineFetched();

    // Remark of the invoice.
    ADOQuery1.close();
    ADOQuery1.setLine(0, QStringLiteral("SELECT REMARK FROM SP_MAS "));
    ADOQuery1.setLine(1, QStringLiteral("WHERE MAS_CODE='CINV'  "));
    ADOQuery1.setLine(2, QStringLiteral("AND LOC_NO = 8  "));
    // An empty key makes lookUp find nothing, whatever the engine.
    const QString invoiceKey = lookupKeyText(line.MAS_NO);
    ADOQuery1.setLine(3, ADOConnection2.quoted(QLatin1String("AND MAS_NO = "), invoiceKey));
    // Announced before lookUp opens the query, since that opening goes through the read-ahead's
    // runner.
    readAhead_->passing(ReadAhead::Step::Remark);
    if (lookUp(invoiceKey)) {
        // assign clears REMARK when the looked-up value is null.
        line.REMARK.assign(ADOQuery1.fieldByName(QStringLiteral("REMARK")));
    } else {
        line.REMARK.setAsString(QString());
    }

    // Customer reference and our order reference, the key of the price.
    ADOQuery1.close();
    ADOQuery1.setLine(0, QStringLiteral("SELECT MAS_NO,CS_REF , OUR_REF FROM SP_MAS "));
    const QString sourceKey = lookupKeyText(line.ORI_SRC_PK_NO);
    ADOQuery1.setLine(1, ADOConnection2.quoted(QLatin1String("WHERE PK_NO = "), sourceKey));
    // Clears the remark's WHERE lines, which would otherwise still be joined after this statement.
    ADOQuery1.setLine(2, QString());
    ADOQuery1.setLine(3, QString());
    // Stays empty when no reference is found, so the price look-up then finds nothing and the
    // defaults below apply.
    QString priceKey;
    readAhead_->passing(ReadAhead::Step::Reference);
    const bool referenceFound = lookUp(sourceKey);
    // One row or none: the same look-up in the same snapshot gives the same price key.
    const bool sameEveryTime = ADOQuery1.recordCount() <= 1;
    if (referenceFound) {
        line.CS_REF.assign(ADOQuery1.fieldByName(QStringLiteral("CS_REF")));
        priceKey = lookupKeyText(ADOQuery1.fieldByName(QStringLiteral("OUR_REF")));
    } else {
        line.CS_REF.setAsString(QString());
    }
    // The read-ahead is told the key, the price key that came of it and whether the same key would
    // give it again.
    readAhead_->referenceRead(sourceKey, priceKey, sameEveryTime);

    // Price, buyer's address and currency.
    ADOQuery1.close();
    ADOQuery1.setLine(0, QStringLiteral("SELECT * FROM  QD_SO_PRICE "));
    ADOQuery1.setLine(1, ADOConnection2.quoted(QLatin1String("WHERE MAS_NO = "), priceKey));
    readAhead_->passing(ReadAhead::Step::Price);
    if (lookUp(priceKey)) {
        line.P_PRICE.assign(ADOQuery1.fieldByName(QStringLiteral("SALES_PRICE")));
        line.ADDRESS1.assign(ADOQuery1.fieldByName(QStringLiteral("ADDRESS1")));
        line.ADDRESS2.assign(ADOQuery1.fieldByName(QStringLiteral("ADDRESS2")));
        line.ADDRESS3.assign(ADOQuery1.fieldByName(QStringLiteral("ADDRESS3")));
        line.CURR_CODE.assign(ADOQuery1.fieldByName(QStringLiteral("CURR_CODE")));
    } else {
        // Without a price row the line reads price 0 and empty address and currency.
        line.P_PRICE.setAsFloat(0);
        line.ADDRESS1.setAsString(QString());
        line.ADDRESS2.setAsString(QString());
        line.ADDRESS3.setAsString(QString());
        line.CURR_CODE.setAsString(QString());
    }
}

}  // namespace invoice
