#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "connection.h"
#include "query.h"
#include "readahead.h"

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

    // Reads one invoice whole in one snapshot: runs the invoice line query for the number and
    // hands the query to walk, which reads its lines (the look-ups of each running as it
    // becomes current). Where an attempt cannot be answered in its snapshot (a lost
    // connection, a read-ahead that missed), the read-ahead runs it again from the start, at
    // most ReadAhead::kMostAttempts times (readahead.h). Throws Error on every failure.
    void readInvoice(const QString& invoiceNumber, const std::function<void(Query&)>& walk);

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

    // The fields of the invoice line query that the look-ups read and fill. Its fields are
    // persistent and keep their places, so each is found by name once.
    struct LineFields {
        Field MAS_NO, ORI_SRC_PK_NO, REMARK, CS_REF, P_PRICE, ADDRESS1, ADDRESS2, ADDRESS3,
            CURR_CODE;
    };
    std::optional<LineFields> line_;
    // The look-ups sent ahead of their turn, and the reading of an invoice; made with line_.
    std::optional<ReadAhead> readAhead_;
};

}  // namespace invoice
