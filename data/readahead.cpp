#include "readahead.h"

#include <QCoreApplication>
#include <QStringList>

#include "error.h"
#include "logging.h"
#include "values.h"

namespace invoice {

namespace {

// The texts of the database's messages.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::Database)
};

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

ReadAhead::ReadAhead(Connection& connection, Query& lines, Field invoiceKey, Field sourceKey)
    : connection_(connection),
      lines_(lines),
      invoiceKey_(invoiceKey),
      sourceKey_(sourceKey),
      ownRead_(QStringLiteral("lookahead"), connection, 1) {}

void ReadAhead::read(const std::function<void()>& attempt) {
    struct Back {
        bool& plain;
        ~Back() { plain = false; }
    } back{plain_};
    bool lost = false;
    bool refused = false;
    QString failure;
    for (int n = 1; n <= kMostAttempts; ++n) {
        try {
            Snapshot snapshot(connection_);
            attempt();
            snapshot.commit();
            return;
        } catch (const LookaheadMissed& missed) {
            // The next attempt sends nothing ahead of its turn.
            plain_ = true;
            failure = missed.message();
            if (n < kMostAttempts) {
                qCDebug(lcPrint).noquote() << QStringLiteral(
                    "the look-ups sent ahead were not the ones run; the Print runs once more");
            }
        } catch (const SnapshotRefused&) {
            // Refused with its first statement: nothing was read. The connection begins no
            // snapshot any more (it has said so), so this comes once in a run and the attempt
            // does not count: the Print runs as plain statements.
            if (refused) {
                throw;
            }
            refused = true;
            --n;
        } catch (const ConnectionLost& lostBy) {
            if (lost) {
                throw;
            }
            lost = true;
            failure = lostBy.message();
            if (n < kMostAttempts) {
                qCDebug(lcPrint).noquote()
                    << QStringLiteral("the connection was lost; the Print runs once more");
            }
        }
    }
    throw Error(Text::tr("The invoice could not be read in %1 attempts: %2")
                    .arg(kMostAttempts)
                    .arg(failure));
}

void ReadAhead::start() {
    ahead_ = {};
    priceKeys_.clear();
    predicted_.clear();
    sent_.clear();
    endSent_ = false;
    sending_ = connection_.inSnapshot() && !plain_;
    snapshot_ = connection_.snapshotsBegun();
    predictionDue_ = predicting_;
}

void ReadAhead::lineFetched() {
    if (!predictionDue_) {
        return;
    }
    predictionDue_ = false;
    if (sending() && connection_.backend().sendsAhead()) {
        predictPriceKeys();
    }
}

void ReadAhead::passing(Step step) {
    const Position here{lines_.currentRow(), static_cast<int>(step)};
    if (here.row == ahead_.row && here.step == ahead_.step) {
        ahead_ =
            step == Step::Price ? Position{here.row + 1, 0} : Position{here.row, here.step + 1};
    }
}

void ReadAhead::referenceRead(const QString& sourceKey, const QString& priceKey,
                              bool sameEveryTime) {
    if (predicted_.remove(sourceKey) &&
        (!sameEveryTime || priceKeys_.value(sourceKey) != priceKey)) {
        predicting_ = false;
        throw LookaheadMissed(
            Text::tr("The look-ups sent ahead did not match the database's answers"));
    }
    if (sameEveryTime) {
        priceKeys_.insert(sourceKey, priceKey);
    }
}

void ReadAhead::run(Statement& statement, ResultRows& rows) {
    Backend& backend = connection_.backend();
    if (!sending() || !backend.sendsAhead()) {
        backend.run(statement, rows);
        return;
    }
    const QString text = statement.text();
    if (sent_.empty() ? endSent_ : sent_.front() != text) {
        fallBack();
        backend.run(statement, rows);
        return;
    }
    if (sent_.empty()) {
        backend.sendAhead(text);  // the first of those in flight now
    } else {
        sent_.pop_front();
    }
    topUp();
    backend.receiveAhead(rows);
}

void ReadAhead::fallBack() {
    qCDebug(lcSql).noquote() << QStringLiteral(
        "the statement run was not the one sent ahead in its place; it goes on its own");
    sending_ = false;
    predicting_ = false;
    const bool ended = endSent_;
    sent_.clear();
    endSent_ = false;
    // The results in flight come before that of any statement sent now.
    if (ended || !connection_.backend().dropAhead()) {
        throw LookaheadMissed(
            Text::tr("The look-ups sent ahead did not match the database's answers"));
    }
}

void ReadAhead::topUp() {
    Backend& backend = connection_.backend();
    while (sent_.size() < kMostAhead) {
        std::optional<QString> text = next();
        if (!text) {
            break;
        }
        backend.sendAhead(*text);
        sent_.push_back(std::move(*text));
    }
    if (!endSent_ && finished()) {
        // No query may follow in the snapshot: its end goes out with the last look-ups.
        backend.sendEndAhead();
        endSent_ = true;
    }
}

bool ReadAhead::finished() const {
    return lines_.isOpen() && ahead_.row >= lines_.recordCount();
}

QString ReadAhead::lookupText(Step step, const QString& key) const {
    switch (step) {
        case Step::Remark:
            return Statement::joinedText({QStringLiteral("SELECT REMARK FROM SP_MAS "),
                                          QStringLiteral("WHERE MAS_CODE='CINV'  "),
                                          QStringLiteral("AND LOC_NO = 8  "),
                                          connection_.quoted(QLatin1String("AND MAS_NO = "), key)});
        case Step::Reference:
            return Statement::joinedText(
                {QStringLiteral("SELECT MAS_NO,CS_REF , OUR_REF FROM SP_MAS "),
                 connection_.quoted(QLatin1String("WHERE PK_NO = "), key), QString(), QString()});
        case Step::Price:
            break;
    }
    return Statement::joinedText({QStringLiteral("SELECT * FROM  QD_SO_PRICE "),
                                  connection_.quoted(QLatin1String("WHERE MAS_NO = "), key),
                                  QString(), QString()});
}

std::optional<QString> ReadAhead::next() {
    if (!lines_.isOpen() || ahead_.row >= lines_.recordCount()) {
        return std::nullopt;
    }
    std::optional<QString> text;
    try {
        text = lines_.readRow(ahead_.row, [&]() -> std::optional<QString> {
            switch (static_cast<Step>(ahead_.step)) {
                case Step::Remark:
                    return lookupText(Step::Remark, lookupKeyText(invoiceKey_));
                case Step::Reference:
                    return lookupText(Step::Reference, lookupKeyText(sourceKey_));
                case Step::Price:
                    break;
            }
            const auto known = priceKeys_.constFind(lookupKeyText(sourceKey_));
            if (known == priceKeys_.constEnd()) {
                return std::nullopt;
            }
            return lookupText(Step::Price, *known);
        });
    } catch (const Error&) {
        return std::nullopt;  // a key that cannot be sent: the look-up tells when it runs
    }
    if (text) {
        if (++ahead_.step == 3) {
            ahead_ = {ahead_.row + 1, 0};
        }
    }
    return text;
}

void ReadAhead::predictPriceKeys() {
    QStringList keys;
    QSet<QString> seen;
    const int count = lines_.recordCount();
    for (int row = 0; row < count; ++row) {
        QString key;
        try {
            key = lines_.readRow(row, [&] { return lookupKeyText(sourceKey_); });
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
        text += connection_.quoted(i == 0 ? QLatin1String() : QLatin1String(","), keys[i]);
    }
    text += u')';
    ownRead_.close();
    ownRead_.setLine(0, text);
    if (!ownRead_.openLookahead()) {
        return;
    }
    // Rows by their key's text; a row whose key is no key asked for compared equal to one in
    // some other spelling, which the texts do not tell: then a key without a row of its own
    // text may still have one.
    QHash<QString, int> rows;
    QHash<QString, QString> priceKey;
    bool everyRowKnown = true;
    try {
        const Field pk = ownRead_.fieldByName(QStringLiteral("PK_NO"));
        const Field ourRef = ownRead_.fieldByName(QStringLiteral("OUR_REF"));
        for (; !ownRead_.eof(); ownRead_.next()) {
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
        ownRead_.close();
        return;
    }
    ownRead_.close();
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

}  // namespace invoice
