#include "textlayout.h"

#include <QStringList>

#include "cp950.h"

namespace invoice {
namespace {

// Punctuation that closes what comes before it, in full and half width: 。，、；：？！）」』 and
// the full stop in both widths.
bool closesText(char16_t u) {
    switch (u) {
        case u'\u3002':  // 。
        case u'\uFF0C':  // ，
        case u'\u3001':  // 、
        case u'\uFF1B':  // ；
        case u'\uFF1A':  // ：
        case u'\uFF1F':  // ？
        case u'\uFF01':  // ！
        case u'\uFF09':  // ）
        case u'\u300D':  // 」
        case u'\u300F':  // 』
        case u'\uFF0E':  // ．
        case u'\uFF61':  // ｡
        case u'\uFF64':  // ､
        case u'\uFF63':  // ｣
        case u',':
        case u';':
        case u':':
        case u'?':
        case u'!':
        case u')':
        case u'.':
            return true;
        default:
            return false;
    }
}

// A word runs up to and including the next blank, hyphen or double-byte character: Chinese
// text has no blanks, and a line may break after any of its characters. Closing punctuation
// never begins a word: it stays with the character before it.
std::vector<QString> splitWords(QStringView paragraph) {
    std::vector<QString> words;
    qsizetype start = 0;
    for (qsizetype i = 0; i < paragraph.size(); ++i) {
        const char16_t u = paragraph[i].unicode();
        bool ends = u == u' ' || u == u'-';
        if (!ends && u >= 0x80) {
            if (QChar::isHighSurrogate(u) && i + 1 < paragraph.size() &&
                QChar::isLowSurrogate(paragraph[i + 1].unicode())) {
                ++i;  // a character outside the BMP is double-byte too
                ends = true;
            } else {
                ends = cp950CharSize(u) == 2;
            }
        }
        if (ends && i + 1 < paragraph.size() && closesText(paragraph[i + 1].unicode())) {
            ends = false;
        }
        if (ends) {
            words.push_back(paragraph.mid(start, i - start + 1).toString());
            start = i + 1;
        }
    }
    if (start < paragraph.size()) {
        words.push_back(paragraph.mid(start).toString());
    }
    return words;
}

}  // namespace

std::vector<QString> breakIntoLines(const QString& text, double boxWidth, const TextWidth& width) {
    auto fits = [&](QStringView candidate) { return width(candidate) <= boxWidth; };
    auto narrower = [&](QStringView candidate) { return width(candidate) < boxWidth; };

    // A text of one paragraph that fits as a whole is its one line (a prefix is never wider
    // than the whole): most texts of an invoice are, and are laid out without a word split.
    if (!text.contains(u'\r') && !text.contains(u'\n') && fits(text)) {
        return {text};
    }

    QString cleaned = text;
    cleaned.remove(u'\n');
    std::vector<QString> lines;
    for (const QString& paragraph : cleaned.split(u'\r')) {
        const size_t linesBefore = lines.size();
        QString line;
        bool justEnded = false;  // the previous line was ended to make room for this word
        for (const QString& word : splitWords(paragraph)) {
            if (fits(QString(line + word))) {
                line += word;
                justEnded = false;
                continue;
            }
            if (!line.isEmpty()) {
                lines.push_back(line);
                line.clear();
                justEnded = true;
            }
            if (fits(word)) {
                line = word;
                justEnded = false;
                continue;
            }
            QString cut;
            if (justEnded) {
                cut = word;
                while (!cut.isEmpty() && !fits(cut)) {
                    cut.chop(cut.size() >= 2 && cut[cut.size() - 1].isLowSurrogate() ? 2 : 1);
                }
            } else {
                qsizetype i = 0;
                while (i < word.size()) {
                    const qsizetype step = word[i].isHighSurrogate() && i + 1 < word.size() ? 2 : 1;
                    if (!narrower(QStringView(word).left(i + step))) {
                        break;
                    }
                    i += step;
                }
                cut = word.left(i);
            }
            lines.push_back(cut);
            justEnded = true;
        }
        if (!line.isEmpty() || lines.size() == linesBefore) {
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace invoice
