#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>

#include "backend.h"
#include "connection.h"
#include "query.h"

namespace invoice {

// The read-ahead of a Print. An invoice is read with the invoice line query and three look-ups
// for each of its lines, run as the line becomes current: the remark look-up, the reference
// look-up, and the price look-up, whose key the reference look-up reads. Where the backend can
// send statements ahead of their turn (PostgreSQL's pipeline, within a snapshot), the look-ups
// go out as soon as their texts are known and their results are read as the look-ups run, so
// that a Print waits for a few round trips instead of one a statement. This object does all of
// it:
// - it predicts the look-ups: the remark and reference look-ups of every line, and the price
//   look-up of a line whose key an earlier reference look-up told, or the program's own read
//   of the lines' orders (one statement before the first line's look-ups) foretold; the
//   reference look-up of a foretold key checks the foretelling, and the invoice is read again
//   from its start when it differs (LookaheadMissed);
// - it sends them ahead, in the order they run, at most kMostAhead in flight, and the
//   snapshot's end right after the last;
// - it checks every statement asked for against the one sent ahead in its place: a result
//   answers only the very text that was sent. Any other statement falls back to being sent
//   plainly once the results in flight are read and dropped, and nothing more goes ahead in
//   that Print; where the snapshot's end went out already, or one of the dropped statements
//   failed, the snapshot cannot answer it any more, and the invoice is read again from its
//   start (LookaheadMissed);
// - it reads an invoice in a snapshot of its own, again from its start after a lost connection
//   or a missed read-ahead, at most kMostAttempts times.
// Without a snapshot, or on a backend that sends nothing ahead, every statement goes plainly.
class ReadAhead {
  public:
    // The attempts at reading one invoice: the first, one after a lost connection, and one
    // after a read-ahead that missed (which sends nothing ahead of its turn).
    static constexpr int kMostAttempts = 3;
    // The statements sent ahead and not run yet, at most.
    static constexpr std::size_t kMostAhead = 4096;

    // The look-ups of a line, in the order they run.
    enum class Step { Remark, Reference, Price };

    // lines is the invoice line query; its fields invoiceKey (MAS_NO) and sourceKey
    // (ORI_SRC_PK_NO) give the keys of a line's remark and reference look-ups.
    ReadAhead(Connection& connection, Query& lines, Field invoiceKey, Field sourceKey);

    // Reads one invoice: begins a snapshot, calls attempt (which runs the invoice line query and
    // walks its lines) and commits. A lost connection or a missed read-ahead ends an attempt,
    // rolled back, and the next one starts from the beginning; a second lost connection is
    // thrown as it is (ConnectionLost), and Error when kMostAttempts did not read the invoice.
    // Every other failure is thrown at once.
    void read(const std::function<void()>& attempt);

    // The invoice line query is about to run for an invoice: nothing of the last one's
    // read-ahead stays. Within a snapshot, statements go ahead of their turn from now on where
    // the backend can.
    void start();
    // The look-ups of the current line begin; before the first line's, the program's own read
    // foretells the price keys where statements go ahead.
    void lineFetched();
    // The look-up of the current line about to run.
    void passing(Step step);
    // The reference look-up keyed sourceKey read priceKey; sameEveryTime: it found one row or
    // none, so that it reads the same every time in this snapshot. Throws LookaheadMissed when
    // the program's own read foretold another price key, or a single row, for it: price
    // look-ups may have gone ahead with the wrong key.
    void referenceRead(const QString& sourceKey, const QString& priceKey, bool sameEveryTime);

    // Runs a statement of the invoice line query or of the look-up query (Query::setRunner): the
    // result of the statement sent ahead in its place when it is that very text, otherwise (or
    // with nothing going ahead) the statement sent plainly. Throws as Backend::run does, and
    // LookaheadMissed when the snapshot cannot answer the statement any more.
    void run(Statement& statement, ResultRows& rows);

  private:
    // Whether statements go ahead of their turn: within the snapshot of this Print only.
    bool sending() const {
        return sending_ && connection_.inSnapshot() && connection_.snapshotsBegun() == snapshot_;
    }
    // The text of a look-up of a line with this key, as the look-up query sends it.
    QString lookupText(Step step, const QString& key) const;
    // The text of the next look-up not sent yet, or nothing while it is not known.
    std::optional<QString> next();
    // Whether every look-up of the invoice has gone out.
    bool finished() const;
    // Sends ahead what is known, and the snapshot's end after the last look-up.
    void topUp();
    // The statement asked for is not the one sent ahead: drops what is in flight so that it can
    // go plainly, or throws LookaheadMissed.
    void fallBack();
    // Reads in one statement of the program's own the order references of all the lines' keys,
    // so that the price look-ups can go ahead without waiting for each new reference. Only a
    // key with at most one row, told apart by its text, is taken; the reference look-up of each
    // such key checks it (referenceRead).
    void predictPriceKeys();

    struct Position {
        int row = 0;
        int step = 0;
    };

    Connection& connection_;
    Query& lines_;
    Field invoiceKey_;
    Field sourceKey_;
    Query ownRead_;  // the program's own read of the orders

    Position ahead_;                     // the next look-up to send
    QHash<QString, QString> priceKeys_;  // reference key -> price key, this Print's
    QSet<QString> predicted_;            // of those, foretold and not checked yet
    std::deque<QString> sent_;           // sent ahead, in order, and not asked for yet
    bool endSent_ = false;               // the snapshot's end went out after them
    bool sending_ = false;               // this Print sends ahead of their turn
    long long snapshot_ = 0;             // in this snapshot (Connection::snapshotsBegun)
    bool predictionDue_ = false;         // at this Print's first line
    bool predicting_ = true;             // until a read-ahead missed on this connection
    bool plain_ = false;                 // the attempt after a miss: nothing goes ahead
};

// The key text of a look-up: the value as text, a whole number from a floating-point column
// up to 2^53 as its digits; a null value cannot be turned into text.
QString lookupKeyText(const Field& field);

}  // namespace invoice
