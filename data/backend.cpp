/*
 * Holds the pieces that every backend shares. It builds a statement's text as lines ending in CR
 * LF, either as a QString or once as UTF-8 in a reused buffer. It decides each result column's
 * kind from its declaration or from its values, and turns a QSqlError into a message. It also
 * checks that a Qt SQL driver is installed, and gets the PostgreSQL backend's maker by loading its
 * module only when this is called.
 */
#include "backend.h"

#include <QCoreApplication>
#include <QStringEncoder>
#include <algorithm>

#include "backends.h"
#include "modules.h"

namespace invoice {

namespace {

// The texts the program adds to the database's messages.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::Database)
};

}  // namespace

QString Statement::joinedText(const QStringList& lines) {
    qsizetype length = 0;
    for (const QString& line : lines) {
        // Each line takes its own length plus CR and LF, so the string is sized exactly and filled
        // without growing: lines "ab" and "c" give 7 characters.
        length += line.size() + 2;
    }
    QString text(length, Qt::Uninitialized);
    QChar* out = text.data();
    for (const QString& line : lines) {
        out = std::copy(line.cbegin(), line.cend(), out);
        *out++ = u'\r';
        *out++ = u'\n';
    }
    return text;
}

const QByteArray& Statement::utf8() {
    if (built_) {
        return utf8_;
    }
    qsizetype most = 0;
    for (const QString& line : lines_) {
        // An upper bound: one UTF-16 unit encodes to at most three UTF-8 bytes (a surrogate pair
        // of two units to four), plus two for CR LF. The buffer is cut to what was written at the
        // end.
        most += 3 * line.size() + 2;
    }
    utf8_.resize(most);  // the buffer of the last statement, reused
    char* const begin = utf8_.data();
    char* out = begin;
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    for (const QString& line : lines_) {
        out = encoder.appendToBuffer(out, line);
        *out++ = '\r';
        *out++ = '\n';
    }
    utf8_.truncate(out - begin);
    built_ = true;
    return utf8_;
}

void ResultRows::columnKinds(std::vector<ColumnKind>& kinds) const {
    kinds.clear();
    const int columns = columnCount();
    const int rows = rowCount();
    for (int c = 0; c < columns; ++c) {
        std::optional<ColumnKind> kind = declared[static_cast<size_t>(c)];
        // The scan over rows stops at the first non-null value whose type kindOfValue knows. A
        // column of nulls, or of types it does not know, falls back to Text.
        for (int r = 0; !kind && r < rows; ++r) {
            const QVariant& v = cells[static_cast<size_t>(r) * static_cast<size_t>(columns) +
                                      static_cast<size_t>(c)];
            if (!v.isNull()) {
                kind = kindOfValue(v);
            }
        }
        kinds.push_back(kind.value_or(ColumnKind::Text));
    }
}

std::optional<ColumnKind> kindOfValue(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::QString:
            return ColumnKind::Text;
        case QMetaType::Double:
        case QMetaType::Float:
            return ColumnKind::Float;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return ColumnKind::Integer;
        case QMetaType::QDateTime:
            return ColumnKind::DateTime;
        case QMetaType::QDate:
            return ColumnKind::Date;
        case QMetaType::QTime:
            return ColumnKind::Time;
        case QMetaType::Bool:
            return ColumnKind::Boolean;
        case QMetaType::QByteArray:
            return ColumnKind::Bytes;
        default:
            return std::nullopt;
    }
}

void requireDriver(const QString& driver, const char* package) {
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        throw Error(Text::tr("The database driver %1 is not installed (Debian package %2)")
                        .arg(driver, QLatin1String(package)));
    }
}

MakeBackend postgresBackendMaker() {
    using Entry = MakeBackend (*)();
    const auto entry = reinterpret_cast<Entry>(
        loadModule(QLatin1String(kPostgresModule), kPostgresEntry, QStringLiteral("PostgreSQL")));
    return entry();
}

QString statementError(const QSqlError& error) {
    QString message = error.databaseText().trimmed();
    // The server's text comes first, then the driver's, then a fixed message, so the result is
    // never empty.
    if (message.isEmpty()) {
        message = error.driverText().trimmed();
    }
    if (message.isEmpty()) {
        message = Text::tr("The database rejected the statement");
    }
    return message;
}

}  // namespace invoice
