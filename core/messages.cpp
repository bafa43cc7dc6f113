/*
 * Prepares messages and outside text for a box or terminal: shownMessage shortens long runs and
 * then the whole text before handing it to escapedText, and shownLogLine escapes carriage returns
 * before the same step.
 */
#include "messages.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace invoice {

namespace {

// The texts of the message rules.
struct Text {
    // Gives Text a tr() whose context is invoice::Messages, under which leftOut's wording is
    // translated.
    Q_DECLARE_TR_FUNCTIONS(invoice::Messages)
};

}  // namespace

QString withFullStop(const QString& message) {
    // Every code at or below the full stop, such as "!", ",", "-" and the blank, gets none, so
    // "無此資料!!" stays as it is.
    if (!message.isEmpty() && message.back().unicode() > u'.') {
        return message + u'.';
    }
    return message;
}

namespace {

constexpr qsizetype kLongestRun = 100;
constexpr qsizetype kRunHead = 60;
// Head plus tail is 80, under kLongestRun, so the kept parts never overlap.
constexpr qsizetype kRunTail = 20;
constexpr qsizetype kLongestMessage = 2000;

QString leftOut(qsizetype count) {
    return Text::tr("[%1 characters left out]").arg(count);
}

bool escaped(char32_t c) {
    return (c < 0x20 && c != u'\n' && c != u'\t') || (c >= 0x7F && c <= 0x9F) || c == 0x200E ||
           c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

QString shownMessage(const QString& message) {
    QString shortened;
    const qsizetype n = message.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype end = i;
        while (end < n && !message[end].isSpace()) {
            ++end;
        }
        const qsizetype run = end - i;
        // A 150-character run keeps 60 and 20 and reports 70 left out.
        if (run > kLongestRun) {
            shortened += QStringView(message).mid(i, kRunHead);
            shortened += u'…' + leftOut(run - kRunHead - kRunTail) + u'…';
            shortened += QStringView(message).mid(end - kRunTail, kRunTail);
        } else {
            shortened += QStringView(message).mid(i, run);
        }
        i = end;
        // Blanks are copied as they are, so the spacing of the message survives.
        while (i < n && message[i].isSpace()) {
            shortened += message[i++];
        }
    }
    if (shortened.size() > kLongestMessage) {
        // The count is taken from the shortened text, markers included, not from the message as
        // given.
        const qsizetype cut = shortened.size() - kLongestMessage;
        shortened.truncate(kLongestMessage);
        shortened += u'…' + leftOut(cut);
    }
    return escapedText(shortened);
}

QString escapedText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (escaped(c.unicode())) {
            const bool small = c.unicode() < 0x100;
            shown += (small ? QStringLiteral("\\x") : QStringLiteral("\\u")) +
                     QString::number(c.unicode(), 16).toUpper().rightJustified(small ? 2 : 4, u'0');
        } else {
            shown += c;
        }
    }
    return shown;
}

QString shownLogLine(const QString& text) {
    // Replacing first gives \r instead of the \x0D that escapedText would give.
    return escapedText(QString(text).replace(u'\r', QStringLiteral("\\r")));
}

QString applicationTitle(const QString& programPath) {
    QString name = QFileInfo(programPath).fileName();
    // "INVOICE.EXE" gives "INVOICE" and then "Invoice"; "a.b.exe" gives "a".
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0) {
        name = name.left(dot);
    }
    if (name.isEmpty()) {
        return name;
    }
    return name.left(1) + name.mid(1).toLower();
}

QString noDataMessage() {
    return QStringLiteral("無此資料!!");
}

}  // namespace invoice
