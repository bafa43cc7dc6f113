#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace invoice {

// The amount in words, as export invoices write it after "SAY TOTAL USD DOLLARS", made from a
// total and read back to a number. Amounts are whole cents.

enum class WordsLanguage {
    English,  // NINE HUNDRED FORTY NINE AND CENTS THIRTY TWO ONLY
    Chinese,  // 美金玖佰肆拾玖元參角貳分整 (financial numerals)
};

// The most bytes of the amount in words (code page 950: a Chinese character counts two).
constexpr int kWordsMaxBytes = 200;
// The largest total made into words: one cent below a thousand billion. Up to there a double
// holds every cent and the total amount prints with its cents (15 significant digits).
constexpr qint64 kWordsMaxCents = 99'999'999'999'999;

// A double rounded to whole cents the decimal way: its shortest decimal form (the digits that
// read back to the same double, as the total prints), rounded half away from zero at the
// cent: 949.32 gives 94932, 1.005 gives 101, -0.125 gives -13. Nothing for NaN, infinities and
// magnitudes of 10^17 and more.
std::optional<qint64> toCents(double amount);

// Cents as a number with two decimals and the locale's decimal separator: "949.32", "-5.00".
QString centsText(qint64 cents);

// The words of a total in cents, or why none are made: a negative total (a credit is not written in
// words), a total above kWordsMaxCents, or words longer than kWordsMaxBytes; the words are
// never cut.
struct MadeWords {
    QString text;
    QString refusal;  // a sentence for the clerk; empty when text holds the words
};
MadeWords makeAmountWordsOfCents(qint64 cents, WordsLanguage language);

// Reads an amount in words back to cents: English number words in capitals or not, with or
// without hyphens and "AND", with "U.S. DOLLARS", "USD", "SAY TOTAL", "ONLY" around them and
// the cents as "AND CENTS THIRTY TWO", "AND THIRTY TWO CENTS" or "AND 32/100"; or Chinese
// numerals, financial (壹貳參…拾佰仟萬億) or common (一二三…十百千万亿), with 美金/美元,
// 元/圓, 角, 分 and 整/正. Words that cannot be read give nothing and the reason.
struct ReadWords {
    std::optional<qint64> cents;
    QString problem;  // "FOURTY is not a number word"
};
ReadWords readAmountWords(const QString& words);

}  // namespace invoice
