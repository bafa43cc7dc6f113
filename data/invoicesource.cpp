#include "invoicesource.h"

#include <QCoreApplication>

#include "backend.h"
#include "error.h"
#include "values.h"

namespace invoice {
namespace {

// The texts the program adds to the database's messages.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::Database)
};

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

QString lookupKeyText(const Field& field) {
    if (field.isNull()) {
        throw Error(QStringLiteral("Invalid variant type conversion"));
    }
    // The general text of a float ("1.23456789012346e+15") would find no row: a whole number
    // goes as its digits. Beyond 2^53 a double no longer holds every whole number, and a
    // fraction's fifteen significant digits are the decimal that was stored: those keep the
    // text they read as everywhere.
    if (const std::optional<double> number = field.floatColumnValue()) {
        if (std::optional<QString> digits = wholeNumberDigits(*number)) {
            return std::move(*digits);
        }
    }
    return field.asString();
}

bool InvoiceSource::lookUp(const QString& key) {
    ADOQuery1.open();
    if (key.isEmpty()) {
        ADOQuery1.dropRows();
    }
    return ADOQuery1.recordCount() != 0;
}

InvoiceSource::InvoiceSource(const QString& connectionString)
    : ADOConnection2(connectionString),
      ADOQuery2(QStringLiteral("ADOQuery2"), ADOConnection2, 10),
      ADOQuery1(QStringLiteral("ADOQuery1"), ADOConnection2, 4),
      lookahead_(QStringLiteral("lookahead"), ADOConnection2, 1) {
    ADOQuery2.setFieldDefs(invoiceLineFields());
    ADOQuery2.setLine(
        0, QStringLiteral(
               "SELECT MAS_NO,MAS_DATE,DADDR_NAME, DADDRESS1, DADDRESS2, DADDRESS3,STK_C, "));
    ADOQuery2.setLine(1, QStringLiteral("SP_STK_C, UOM_QTY,TRADE, ORI_SRC_PK_NO "));
    ADOQuery2.setLine(2, QStringLiteral("FROM SP_MAS_ITEM"));
    ADOQuery2.setLine(3, QStringLiteral("WHERE MAS_CODE='CINV'"));
    ADOQuery2.setLine(4, QStringLiteral("AND LOC_NO=8"));
    ADOQuery2.setLine(5, QStringLiteral("AND MAS_NO=6070054"));
    ADOQuery2.setLine(6, QStringLiteral("ORDER BY STK_C"));
    ADOQuery2.setCalcFieldsHook([this](Query& dataSet) { ADOQuery2CalcFields(dataSet); });
    const auto field = [this](const char* name) {
        return ADOQuery2.fieldByName(QLatin1String(name));
    };
    line_ = LineFields{field("MAS_NO"),   field("ORI_SRC_PK_NO"), field("REMARK"),
                       field("CS_REF"),   field("P_PRICE"),       field("ADDRESS1"),
                       field("ADDRESS2"), field("ADDRESS3"),      field("CURR_CODE")};
}

void InvoiceSource::openConnection() {
    ADOConnection2.open();
}

QString InvoiceSource::lookupText(Step step, const QString& key) const {
    switch (step) {
        case Remark:
            return Statement::joinedText(
                {QStringLiteral("SELECT REMARK FROM SP_MAS "),
                 QStringLiteral("WHERE MAS_CODE='CINV'  "), QStringLiteral("AND LOC_NO = 8  "),
                 ADOConnection2.quoted(QLatin1String("AND MAS_NO = "), key)});
        case Reference:
            return Statement::joinedText(
                {QStringLiteral("SELECT MAS_NO,CS_REF , OUR_REF FROM SP_MAS "),
                 ADOConnection2.quoted(QLatin1String("WHERE PK_NO = "), key), QString(),
                 QString()});
        case Price:
            break;
    }
    return Statement::joinedText({QStringLiteral("SELECT * FROM  QD_SO_PRICE "),
                                  ADOConnection2.quoted(QLatin1String("WHERE MAS_NO = "), key),
                                  QString(), QString()});
}

std::optional<QString> InvoiceSource::nextAhead() {
    if (!ADOQuery2.isOpen() || ahead_.row >= ADOQuery2.recordCount()) {
        return std::nullopt;
    }
    std::optional<QString> text;
    try {
        text = ADOQuery2.readRow(ahead_.row, [&]() -> std::optional<QString> {
            switch (ahead_.step) {
                case Remark:
                    return lookupText(Remark, lookupKeyText(line_->MAS_NO));
                case Reference:
                    return lookupText(Reference, lookupKeyText(line_->ORI_SRC_PK_NO));
                default: {
                    const auto known = priceKeys_.constFind(lookupKeyText(line_->ORI_SRC_PK_NO));
                    if (known == priceKeys_.constEnd()) {
                        return std::nullopt;
                    }
                    return lookupText(Price, *known);
                }
            }
        });
    } catch (const Error&) {
        return std::nullopt;  // a key that cannot be sent: the handler tells when it gets there
    }
    if (text) {
        if (++ahead_.step == 3) {
            ahead_ = {ahead_.row + 1, 0};
        }
    }
    return text;
}

void InvoiceSource::predictPriceKeys() {
    QStringList keys;
    QSet<QString> seen;
    const int count = ADOQuery2.recordCount();
    for (int row = 0; row < count; ++row) {
        QString key;
        try {
            key = ADOQuery2.readRow(row, [&] { return lookupKeyText(line_->ORI_SRC_PK_NO); });
        } catch (const Error&) {
            break;  // the Print ends at this line
        }
        if (!seen.contains(key)) {
            seen.insert(key);
            keys << key;
        }
    }
    if (keys.size() < 2) {
        return;  // the first reference look-up tells as much
    }
    QString text = QStringLiteral("SELECT PK_NO, OUR_REF FROM SP_MAS WHERE PK_NO IN (");
    for (qsizetype i = 0; i < keys.size(); ++i) {
        text += ADOConnection2.quoted(i == 0 ? QLatin1String() : QLatin1String(","), keys[i]);
    }
    text += u')';
    lookahead_.close();
    lookahead_.setLine(0, text);
    if (!lookahead_.openLookahead()) {
        return;
    }
    // Rows by their key's text; a row whose key is no key asked for compared equal to one in
    // some other spelling, which the texts do not tell: then a key without a row of its own
    // text may still have one.
    QHash<QString, int> rows;
    QHash<QString, QString> priceKey;
    bool everyRowKnown = true;
    try {
        const Field pk = lookahead_.fieldByName(QStringLiteral("PK_NO"));
        const Field ourRef = lookahead_.fieldByName(QStringLiteral("OUR_REF"));
        for (; !lookahead_.eof(); lookahead_.next()) {
            const QString key = lookupKeyText(pk);
            if (!seen.contains(key)) {
                everyRowKnown = false;
                continue;
            }
            if (++rows[key] == 1 && !ourRef.isNull()) {
                priceKey.insert(key, lookupKeyText(ourRef));
            }
        }
    } catch (const Error&) {
        lookahead_.close();
        return;
    }
    lookahead_.close();
    for (const QString& key : std::as_const(keys)) {
        const int found = rows.value(key);
        if (found == 1 && priceKey.contains(key)) {
            priceKeys_.insert(key, priceKey.value(key));
        } else if (found == 0 && everyRowKnown) {
            priceKeys_.insert(key, QString());
        } else {
            continue;
        }
        predicted_.insert(key);
    }
}

void InvoiceSource::passing(Step step) {
    const Position here{ADOQuery2.currentRow(), step};
    if (here.row == ahead_.row && here.step == ahead_.step) {
        ahead_ = step == Price ? Position{here.row + 1, 0} : Position{here.row, here.step + 1};
    }
}

void InvoiceSource::runInvoiceQuery(const QString& invoiceNumber) {
    ADOQuery2.close();
    ahead_ = {};
    priceKeys_.clear();
    predicted_.clear();
    predictionDue_ = predicting_;
    if (const QString what = unsendableCharacter(invoiceNumber); !what.isEmpty()) {
        throw Error(Text::tr("The invoice number holds %1, which cannot be sent to the "
                             "database")
                        .arg(what));
    }
    // The quoting depends on how the server reads backslashes, found when it connects.
    ADOConnection2.ensureOpen();
    ADOQuery2.setLine(5, ADOConnection2.quoted(QLatin1String("AND MAS_NO = "), invoiceNumber));
    if (ADOConnection2.inSnapshot()) {
        // The look-ups are the last statements of a Print's snapshot.
        ADOConnection2.backend().setLookahead(
            {[this] { return nextAhead(); },
             [this] { return ADOQuery2.isOpen() && ahead_.row >= ADOQuery2.recordCount(); }});
    }
    if (ADOConnection2.backend().comparesExactly(invoiceNumber)) {
        ADOQuery2.open();
    } else {
        // The database would take the number for a neighbour (SQLite reads a long decimal as
        // the nearest double): no invoice has the number typed. The statement goes all the same.
        ADOQuery2.openWithoutRows();
    }
}

void InvoiceSource::ADOQuery2CalcFields(Query& /*dataSet*/) {
    LineFields& line = *line_;
    if (predictionDue_) {
        predictionDue_ = false;
        if (ADOConnection2.inSnapshot() && ADOConnection2.backend().sendsAhead()) {
            predictPriceKeys();
        }
    }

    // Remark of the invoice.
    ADOQuery1.close();
    ADOQuery1.setLine(0, QStringLiteral("SELECT REMARK FROM SP_MAS "));
    ADOQuery1.setLine(1, QStringLiteral("WHERE MAS_CODE='CINV'  "));
    ADOQuery1.setLine(2, QStringLiteral("AND LOC_NO = 8  "));
    const QString invoiceKey = lookupKeyText(line.MAS_NO);
    ADOQuery1.setLine(3, ADOConnection2.quoted(QLatin1String("AND MAS_NO = "), invoiceKey));
    passing(Remark);
    if (lookUp(invoiceKey)) {
        line.REMARK.assign(ADOQuery1.fieldByName(QStringLiteral("REMARK")));
    } else {
        line.REMARK.setAsString(QString());
    }

    // Customer reference and our order reference, the key of the price.
    ADOQuery1.close();
    ADOQuery1.setLine(0, QStringLiteral("SELECT MAS_NO,CS_REF , OUR_REF FROM SP_MAS "));
    const QString sourceKey = lookupKeyText(line.ORI_SRC_PK_NO);
    ADOQuery1.setLine(1, ADOConnection2.quoted(QLatin1String("WHERE PK_NO = "), sourceKey));
    ADOQuery1.setLine(2, QString());
    ADOQuery1.setLine(3, QString());
    QString priceKey;
    passing(Reference);
    const bool referenceFound = lookUp(sourceKey);
    // One row or none: the same look-up in the same snapshot gives the same price key.
    const bool sameEveryTime = ADOQuery1.recordCount() <= 1;
    if (referenceFound) {
        line.CS_REF.assign(ADOQuery1.fieldByName(QStringLiteral("CS_REF")));
        priceKey = lookupKeyText(ADOQuery1.fieldByName(QStringLiteral("OUR_REF")));
    } else {
        line.CS_REF.setAsString(QString());
    }
    if (predicted_.remove(sourceKey) &&
        (!sameEveryTime || priceKeys_.value(sourceKey) != priceKey)) {
        // Price look-ups may have gone ahead with the wrong key.
        predicting_ = false;
        throw LookaheadMissed(
            Text::tr("The look-ups sent ahead did not match the database's answers"));
    }
    if (sameEveryTime) {
        priceKeys_.insert(sourceKey, priceKey);
    }

    // Price, buyer's address and currency.
    ADOQuery1.close();
    ADOQuery1.setLine(0, QStringLiteral("SELECT * FROM  QD_SO_PRICE "));
    ADOQuery1.setLine(1, ADOConnection2.quoted(QLatin1String("WHERE MAS_NO = "), priceKey));
    passing(Price);
    if (lookUp(priceKey)) {
        line.P_PRICE.assign(ADOQuery1.fieldByName(QStringLiteral("SALES_PRICE")));
        line.ADDRESS1.assign(ADOQuery1.fieldByName(QStringLiteral("ADDRESS1")));
        line.ADDRESS2.assign(ADOQuery1.fieldByName(QStringLiteral("ADDRESS2")));
        line.ADDRESS3.assign(ADOQuery1.fieldByName(QStringLiteral("ADDRESS3")));
        line.CURR_CODE.assign(ADOQuery1.fieldByName(QStringLiteral("CURR_CODE")));
    } else {
        line.P_PRICE.setAsFloat(0);
        line.ADDRESS1.setAsString(QString());
        line.ADDRESS2.setAsString(QString());
        line.ADDRESS3.setAsString(QString());
        line.CURR_CODE.setAsString(QString());
    }
}

}  // namespace invoice
