/*
 * Parses ADO-style Key=Value connection strings into an ordered list of pairs, looks keys up
 * without case, and strips or collects password tokens in free text such as driver messages. parse
 * walks the text once with one index, reading a key up to '=', then a plain or quoted value up to
 * ';', and throws Error that names only the item's number. withoutPasswords and passwordValues
 * share two scanners: passwordKeyLength recognises a password key at a position and
 * passwordValueEnd finds where its value stops, so both agree on what a token is. passwordValues'
 * result can be handed to withoutPasswords as its known values.
 */
#include "connectionstring.h"

#include <QCoreApplication>

#include "error.h"

namespace invoice {

namespace {

// The texts the program adds to the database's messages.
struct Text {
    // Gives Text a static tr() in the invoice::Database context, the one the other files' Text
    // structs use as well.
    Q_DECLARE_TR_FUNCTIONS(invoice::Database)
};

}  // namespace

QString defaultConnectionString() {
    return QStringLiteral(
        "Provider=MSDAORA.1;Password=KWOP58;User ID=vkm;Data Source=qd;Persist Security Info=True");
}

ConnectionString ConnectionString::parse(const QString& text) {
    ConnectionString result;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Counts items from 1, empty ones included, so an error can point at an item without quoting
    // any of its text.
    int item = 0;
    while (i < n) {
        ++item;
        // Key: up to '='.
        const qsizetype keyStart = i;
        // Stops at ';' as well, so an item without '=' is caught below and its key does not
        // swallow the next item.
        while (i < n && text[i] != u'=' && text[i] != u';') {
            ++i;
        }
        const QString key = text.mid(keyStart, i - keyStart).trimmed();
        // Example: in "a=1;;b=2" the second ';' gives an empty key, which is skipped as item 2; in
        // "a=1;junk;b=2" the key "junk" meets ';' and item 2 throws. Whitespace at the end also
        // lands here and ends the loop.
        if (i >= n || text[i] == u';') {
            if (!key.isEmpty()) {
                throw Error(Text::tr("Invalid connection string: item %1 is not of the form "
                                     "Key=Value")
                                .arg(item));
            }
            ++i;  // an empty item between two separators
            continue;
        }
        // An item such as "=x" or " =x" has an '=' but nothing before it.
        if (key.isEmpty()) {
            throw Error(Text::tr("Invalid connection string: item %1 has no key").arg(item));
        }
        ++i;  // '='
        // Only blanks are skipped, so a quote after them still opens a quoted value.
        while (i < n && text[i] == u' ') {
            ++i;
        }
        QString value;
        if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
            const QChar quote = text[i++];
            bool closed = false;
            while (i < n) {
                if (text[i] == quote) {
                    // A doubled quote stands for one: Password='it''s' gives the value it's.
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
                throw Error(Text::tr("Invalid connection string: the value of item %1 "
                                     "has no closing quote")
                                .arg(item));
            }
            while (i < n && text[i] == u' ') {
                ++i;
            }
            // Only blanks may follow the closing quote before ';' or the end; "a='x'y" throws.
            if (i < n && text[i] != u';') {
                throw Error(Text::tr("Invalid connection string: unexpected text after "
                                     "the quoted value of item %1")
                                .arg(item));
            }
        } else {
            const qsizetype valueStart = i;
            while (i < n && text[i] != u';') {
                ++i;
            }
            // Only ';' ends a plain value, so "a=b=c" gives key "a" and value "b=c".
            value = text.mid(valueStart, i - valueStart).trimmed();
        }
        if (i < n) {
            ++i;  // ';'
        }
        // Repeated keys are all kept in order; value() takes the last of them.
        result.pairs_.emplace_back(key, value);
    }
    return result;
}

QString ConnectionString::value(const QString& key) const {
    // Scanning from the end makes the last occurrence of a key win.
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

namespace {

// The length of the password key ("PWD", "Password") and its '=' at text[start], or 0.
qsizetype passwordKeyLength(QStringView text, qsizetype start) {
    // A key counts only at the start of a word, so "UserPassword=" or "my_pwd=" is not taken for a
    // password key.
    if (start > 0) {
        const QChar before = text[start - 1];
        if (before.isLetterOrNumber() || before == u'_') {
            return 0;
        }
    }
    for (const QLatin1StringView key : {QLatin1StringView("password"), QLatin1StringView("pwd")}) {
        // The key must fit in the rest of the text; letters after it, as in "Passwords=", fail the
        // '=' test below.
        if (text.size() - start < key.size() ||
            text.mid(start, key.size()).compare(key, Qt::CaseInsensitive) != 0) {
            continue;
        }
        // Blanks may stand between key and '=': for "PWD =x" at 0 this returns 3 + 1 + 1 = 5.
        qsizetype i = start + key.size();
        while (i < text.size() && text[i] == u' ') {
            ++i;
        }
        if (i < text.size() && text[i] == u'=') {
            return i + 1 - start;
        }
    }
    return 0;
}

// Where the value that starts at text[i] (after the '=') ends. An enclosed value runs to its
// closing brace or quote; any other to the end of the longest known value it starts with,
// where one ends there, else to the next ';' or line end.
qsizetype passwordValueEnd(QStringView text, qsizetype i, const QStringList& known) {
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ') {
        ++i;
    }
    if (i >= n) {
        return n;
    }
    const QChar open = text[i];
    if (open == u'{' || open == u'\'' || open == u'"') {
        const QChar close = open == u'{' ? QChar(u'}') : open;
        for (++i; i < n; ++i) {
            // Inside single quotes a backslash makes the next character part of the value, so
            // "'a\'b'" runs to its last quote.
            if (open == u'\'' && text[i] == u'\\') {
                ++i;  // libpq: the next character as it is
            } else if (text[i] == close) {
                // For "{a}}b}" the first "}}" is skipped as one brace inside, and the value ends
                // after the last brace.
                if (i + 1 < n && text[i + 1] == close) {
                    ++i;  // doubled: one of it inside the value
                } else {
                    return i + 1;
                }
            }
        }
        // An unclosed brace or quote takes the value to the end of the text.
        return n;
    }
    qsizetype knownEnd = -1;
    for (const QString& value : known) {
        const qsizetype end = i + value.size();
        // The longest known value wins, and only where a non-alphanumeric character or the end
        // follows it: with known "ab;c" the text "ab;c;x" ends the value at 4, so a password
        // holding ';' is taken whole.
        if (!value.isEmpty() && end > knownEnd && text.mid(i).startsWith(value) &&
            (end == n || !text[end].isLetterOrNumber())) {
            knownEnd = end;
        }
    }
    if (knownEnd >= 0) {
        return knownEnd;
    }
    // Blanks do not end a plain value: "pwd=a b;x" gives "a b".
    while (i < n && text[i] != u';' && text[i] != u'\r' && text[i] != u'\n') {
        ++i;
    }
    return i;
}

}  // namespace

QString withoutPasswords(const QString& text, const QStringList& known) {
    QString out;
    const qsizetype n = text.size();
    // Text from copied up to i still has to be appended to out.
    qsizetype copied = 0;  // text up to here is in out or taken away
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype key = passwordKeyLength(text, i);
        if (key == 0) {
            continue;
        }
        out += QStringView(text).mid(copied, i - copied);
        qsizetype end = passwordValueEnd(text, i + key, known);
        // A following ';' goes with the token: "host=h;pwd=x;db=d" gives "host=h;db=d". For
        // blank-separated text, "host=h password='x' dbname=d" drops one blank and gives "host=h
        // dbname=d".
        if (end < n && (text[end] == u';' || (text[end] == u' ' && out.endsWith(u' ')))) {
            ++end;  // the separator after it
        } else if (out.endsWith(u';')) {
            out.chop(1);  // the last token: the separator before it
        }
        copied = end;
        // Resumes the scan at end, so no key is looked for inside a removed value.
        i = end - 1;
    }
    // No token was found, so the text is returned as it is.
    if (copied == 0) {
        return text;
    }
    out += QStringView(text).mid(copied);
    return out;
}

QStringList passwordValues(const QString& text) {
    QStringList values;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype key = passwordKeyLength(text, i);
        if (key == 0) {
            continue;
        }
        // The start skips the blanks after '=' so that each value begins at its first character;
        // enclosed values keep their braces or quotes, as in "'a;b'".
        qsizetype start = i + key;
        while (start < text.size() && text[start] == u' ') {
            ++start;
        }
        // With no known values a plain value ends at ';' or a line end.
        const qsizetype end = passwordValueEnd(text, start, {});
        values.append(text.mid(start, end - start));
        i = end - 1;
    }
    return values;
}

}  // namespace invoice
