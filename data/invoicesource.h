#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

#include "connection.h"
#include "query.h"

namespace invoice {

// The invoice data source of the main window: the connection, the invoice line query and the
// look-up query that completes every fetched source line.
class InvoiceSource {
  public:
    explicit InvoiceSource(const QString& connectionString);

    // Opens the connection; throws Error on failure. At start-up the caller reports the error
    // and goes on: the next query that opens connects again.
    void openConnection();

    // Closes the invoice line query, puts the invoice number into line 5 as a quoted literal
    // and opens it: the whole result is fetched and the query stands on its first source line,
    // whose look-ups have run. Throws Error on every failure.
    void runInvoiceQuery(const QString& invoiceNumber);

    // The calculated-fields handler: the remark, reference and price look-ups for the row
    // being fetched.
    void ADOQuery2CalcFields(Query& dataSet);

    Connection ADOConnection2;
    Query ADOQuery2;
    Query ADOQuery1;

  private:
    // Opens the look-up query as it stands and tells whether it found a row. A key that is the
    // empty text finds none, whatever the engine: Oracle reads '' as NULL, which equals
    // nothing, where SQLite and PostgreSQL would match the empty text. The statement is sent
    // all the same; its rows are dropped.
    bool lookUp(const QString& key);

    // Sending the look-ups ahead (Backend::setLookahead): within a snapshot the same
    // reference look-up finds the same rows, so the price look-up that follows a reference
    // key seen before is known before its reference look-up is read.
    enum Step { Remark, Reference, Price };
    // The look-up statements of a line, as the handler sets them.
    QString lookupText(Step step, const QString& key) const;
    // The text of the next look-up not given out yet, or nothing while it is not known.
    std::optional<QString> nextAhead();
    // Before the first line's look-ups, where statements go out ahead of their turn: reads in
    // one statement of the program's own the order references of all the source lines' keys,
    // so that the price look-ups can go ahead without waiting for each new reference. Only a
    // key with at most one row, told apart by its text, is taken; the reference look-up of
    // each such key checks it (LookaheadMissed when it differs).
    void predictPriceKeys();
    // The handler is about to run this look-up: one not given out yet will not be.
    void passing(Step step);
    struct Position {
        int row = 0;
        int step = 0;
    };
    Position ahead_;                     // the next look-up to give out
    QHash<QString, QString> priceKeys_;  // reference key -> price key, this Print's
    QSet<QString> predicted_;            // of those, read ahead and not checked yet
    bool predictionDue_ = false;         // at this Print's first line
    bool predicting_ = true;             // until a prediction missed on this connection
    Query lookahead_;                    // the read ahead

    // The fields of the invoice line query that the look-ups read and fill. Its fields are
    // persistent and keep their places, so each is found by name once.
    struct LineFields {
        Field MAS_NO, ORI_SRC_PK_NO, REMARK, CS_REF, P_PRICE, ADDRESS1, ADDRESS2, ADDRESS3,
            CURR_CODE;
    };
    std::optional<LineFields> line_;
};

// The key text of a look-up: the value as text, a whole number from a floating-point column
// up to 2^53 as its digits; a null value cannot be turned into text.
QString lookupKeyText(const Field& field);

}  // namespace invoice
