#include "connectionstring.h"

#include "error.h"

namespace invoice {

QString defaultConnectionString() {
    return QStringLiteral(
        "Provider=MSDAORA.1;Password=KWOP58;User ID=vkm;Data Source=qd;Persist Security Info=True");
}

ConnectionString ConnectionString::parse(const QString& text) {
    ConnectionString result;
    const qsizetype n = text.size();
    qsizetype i = 0;
    int item = 0;
    while (i < n) {
        ++item;
        // Key: up to '='.
        const qsizetype keyStart = i;
        while (i < n && text[i] != u'=' && text[i] != u';') {
            ++i;
        }
        const QString key = text.mid(keyStart, i - keyStart).trimmed();
        if (i >= n || text[i] == u';') {
            if (!key.isEmpty()) {
                throw Error(QStringLiteral("Invalid connection string: item %1 is not of the form "
                                           "Key=Value")
                                .arg(item));
            }
            ++i;  // an empty item between two separators
            continue;
        }
        if (key.isEmpty()) {
            throw Error(QStringLiteral("Invalid connection string: item %1 has no key").arg(item));
        }
        ++i;  // '='
        while (i < n && text[i] == u' ') {
            ++i;
        }
        QString value;
        if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
            const QChar quote = text[i++];
            bool closed = false;
            while (i < n) {
                if (text[i] == quote) {
                    if (i + 1 < n && text[i + 1] == quote) {
                        value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += text[i++];
            }
            if (!closed) {
                throw Error(QStringLiteral("Invalid connection string: the value of item %1 "
                                           "has no closing quote")
                                .arg(item));
            }
            while (i < n && text[i] == u' ') {
                ++i;
            }
            if (i < n && text[i] != u';') {
                throw Error(QStringLiteral("Invalid connection string: unexpected text after "
                                           "the quoted value of item %1")
                                .arg(item));
            }
        } else {
            const qsizetype valueStart = i;
            while (i < n && text[i] != u';') {
                ++i;
            }
            value = text.mid(valueStart, i - valueStart).trimmed();
        }
        if (i < n) {
            ++i;  // ';'
        }
        result.pairs_.emplace_back(key, value);
    }
    return result;
}

QString ConnectionString::value(const QString& key) const {
    for (auto it = pairs_.rbegin(); it != pairs_.rend(); ++it) {
        if (it->first.compare(key, Qt::CaseInsensitive) == 0) {
            return it->second;
        }
    }
    return {};
}

bool ConnectionString::contains(const QString& key) const {
    for (const auto& [k, v] : pairs_) {
        if (k.compare(key, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace invoice
