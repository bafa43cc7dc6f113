/*
 * Makes the amount in words of an invoice total and reads such words back into cents.
 * makeAmountWordsOfCents refuses negative totals and totals above kWordsMaxCents. It builds
 * English words or Chinese financial numerals from whole cents, and refuses any text whose code
 * page 950 size passes kWordsMaxBytes. readAmountWords sends the text to the Chinese reader or the
 * English one; each reader strips the phrases around the number, splits dollars from cents and
 * checks each part word by word, reporting the first misplaced word.
 */
#include "amountwords.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "cp950.h"

namespace invoice {
namespace {

// The texts of the amount in words' messages (the words themselves are printed as they are).
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::AmountWords)
};

// ---- English ----

constexpr std::array<const char*, 20> kOnes = {
    "ZERO",     "ONE",     "TWO",     "THREE",     "FOUR",     "FIVE",    "SIX",
    "SEVEN",    "EIGHT",   "NINE",    "TEN",       "ELEVEN",   "TWELVE",  "THIRTEEN",
    "FOURTEEN", "FIFTEEN", "SIXTEEN", "SEVENTEEN", "EIGHTEEN", "NINETEEN"};
// Entries 0 and 1 stay empty because 0 to 19 are in kOnes; parseEnglishNumber searches from the
// third entry, so an empty token never matches.
constexpr std::array<const char*, 10> kTens = {"",      "",      "TWENTY",  "THIRTY", "FORTY",
                                               "FIFTY", "SIXTY", "SEVENTY", "EIGHTY", "NINETY"};
struct Scale {
    qint64 value;
    const char* name;
};
// Largest first: englishNumber takes the scales in this order, and parseEnglishNumber requires
// each later scale to be smaller.
constexpr std::array<Scale, 4> kScales = {{{1'000'000'000'000, "TRILLION"},
                                           {1'000'000'000, "BILLION"},
                                           {1'000'000, "MILLION"},
                                           {1'000, "THOUSAND"}}};

// 1 to 999: "NINE HUNDRED FORTY NINE".
void appendBelowThousand(QStringList& words, qint64 n) {
    // Expects 0 to 999, so that n / 100 and the remainder index kOnes and kTens. 949 gives NINE
    // HUNDRED, then 49 gives FORTY and 9 gives NINE; 0 adds nothing.
    if (n >= 100) {
        words << QLatin1String(kOnes[static_cast<size_t>(n / 100)]) << QStringLiteral("HUNDRED");
        n %= 100;
    }
    if (n >= 20) {
        words << QLatin1String(kTens[static_cast<size_t>(n / 10)]);
        n %= 10;
    }
    if (n > 0) {
        words << QLatin1String(kOnes[static_cast<size_t>(n)]);
    }
}

QStringList englishNumber(qint64 n) {
    QStringList words;
    if (n == 0) {
        return {QStringLiteral("ZERO")};
    }
    // Each scale takes its multiple, which stays below 1000 for the trillion only while n is below
    // 10^15. 1,000,015 gives ONE MILLION, then the thousands are skipped since 15 is below 1000,
    // then FIFTEEN.
    for (const Scale& scale : kScales) {
        if (n >= scale.value) {
            appendBelowThousand(words, n / scale.value);
            words << QLatin1String(scale.name);
            n %= scale.value;
        }
    }
    appendBelowThousand(words, n);
    return words;
}

QString englishWords(qint64 cents) {
    const qint64 dollars = cents / 100;
    const qint64 rest = cents % 100;
    QStringList words;
    // Dollars are written when present or when the total is zero, and cents only when present.
    // 94932 gives NINE HUNDRED FORTY NINE AND CENTS THIRTY TWO ONLY, 5 gives CENTS FIVE ONLY and 0
    // gives ZERO ONLY.
    if (dollars > 0 || rest == 0) {
        words << englishNumber(dollars);
    }
    if (rest > 0) {
        if (dollars > 0) {
            words << QStringLiteral("AND");
        }
        words << QStringLiteral("CENTS") << englishNumber(rest);
    }
    words << QStringLiteral("ONLY");
    return words.join(u' ');
}

// ---- Chinese financial numerals ----

const QString kDigits = QStringLiteral("零壹貳參肆伍陸柒捌玖");
const QString kSmallUnits = QStringLiteral("拾佰仟");  // 10, 100, 1000 within a section

// 1 to 9999, a section of four digits: 壹仟零伍, 壹拾.
QString chineseSection(qint64 n) {
    QString text;
    bool zeroPending = false;
    // Digits are read from the thousands down. A zero asks for one 零, and only after some digit
    // was written and before a nonzero digit: 1005 gives 壹仟零伍, 1000 gives 壹仟, and 15 gives 壹拾伍
    // with no leading 零.
    for (int place = 3; place >= 0; --place) {
        static constexpr std::array<qint64, 4> kPlaces = {1, 10, 100, 1000};
        const qint64 digit = n / kPlaces[static_cast<size_t>(place)] % 10;
        if (digit == 0) {
            zeroPending = !text.isEmpty();
            continue;
        }
        if (zeroPending) {
            text += kDigits[0];
            zeroPending = false;
        }
        text += kDigits[digit];
        if (place > 0) {
            text += kSmallUnits[place - 1];
        }
    }
    return text;
}

QString chineseWords(qint64 cents) {
    const qint64 dollars = cents / 100;
    const qint64 jiao = cents / 10 % 10;
    const qint64 fen = cents % 10;
    QString text = QStringLiteral("美金");
    // A zero total writes 零元, while a total of cents only writes no 元 part at all, so 0.32 gives
    // 美金參角貳分整.
    if (dollars > 0 || cents == 0) {
        if (dollars == 0) {
            text += kDigits[0];
        }
        // Sections of four digits: 億, 萬, then the units; a zero between them is said once.
        const std::array<std::pair<qint64, QString>, 3> sections = {
            {{dollars / 100'000'000, QStringLiteral("億")},
             {dollars / 10'000 % 10'000, QStringLiteral("萬")},
             {dollars % 10'000, QString()}}};
        bool started = false;
        bool zeroPending = false;
        for (const auto& [value, unit] : sections) {
            if (value == 0) {
                zeroPending = started;
                continue;
            }
            // A zero is said before a section when a zero section came between or when the section
            // itself starts with zeros. 10,005 gives 壹萬零伍元, 100,000,500 gives 壹億零伍佰元, and
            // 100,000,000 gives 壹億元 since trailing zero sections write nothing.
            if (started && (zeroPending || value < 1000)) {
                text += kDigits[0];
            }
            zeroPending = false;
            text += chineseSection(value) + unit;
            started = true;
        }
        text += u'元';
    }
    if (jiao > 0) {
        text += kDigits[jiao] + u'角';
    } else if (fen > 0 && dollars > 0) {
        // A 零 marks the missing 角 only after dollars: 5.05 gives 伍元零伍分, while 0.05 gives just 伍分.
        text += kDigits[0];
    }
    if (fen > 0) {
        text += kDigits[fen] + u'分';
    }
    return text + u'整';
}

// ---- Reading English ----

struct Parsed {
    std::optional<qint64> value;
    QString problem;
};

Parsed failed(const QString& problem) {
    return {std::nullopt, problem};
}

// Number words, "AND" allowed between them: "ONE HUNDRED AND FIVE", "TWELVE HUNDRED".
Parsed parseEnglishNumber(const QStringList& tokens) {
    // Last is the kind of the previous number word and decides which words may follow; group sums
    // the words since the last scale word, and total holds the groups already multiplied by their
    // scale.
    enum class Last { None, Unit, Teen, Tens, Hundred, Scale, Zero };
    qint64 total = 0;
    qint64 group = 0;
    qint64 lastScale = 0;
    Last last = Last::None;
    bool any = false;
    const auto misplaced = [](const QString& token) {
        return failed(Text::tr("the words do not make a number at %1").arg(token));
    };
    for (const QString& token : tokens) {
        if (token == QLatin1String("AND")) {
            // AND may stand between or after any words, but not first.
            if (last == Last::None) {
                return misplaced(token);
            }
            continue;
        }
        // ZERO is accepted only as the one number word.
        if (last == Last::Zero) {
            return misplaced(token);
        }
        const auto one = std::find_if(kOnes.begin(), kOnes.end(),
                                      [&](const char* w) { return token == QLatin1String(w); });
        const auto tens = std::find_if(kTens.begin() + 2, kTens.end(),
                                       [&](const char* w) { return token == QLatin1String(w); });
        const auto scale = std::find_if(kScales.begin(), kScales.end(), [&](const Scale& s) {
            return token == QLatin1String(s.name);
        });
        any = true;
        if (one != kOnes.end()) {
            const qint64 v = one - kOnes.begin();
            if (v == 0) {
                if (last != Last::None) {
                    return misplaced(token);
                }
                last = Last::Zero;
                continue;
            }
            // A unit may follow a tens word, as in TWENTY FIVE, but a teen may not, and no unit or
            // teen may follow another.
            const bool afterTens = last == Last::Tens && v < 10;
            if (last != Last::None && last != Last::Hundred && last != Last::Scale && !afterTens) {
                return misplaced(token);
            }
            group += v;
            last = v < 10 ? Last::Unit : Last::Teen;
        } else if (tens != kTens.end()) {
            if (last != Last::None && last != Last::Hundred && last != Last::Scale) {
                return misplaced(token);
            }
            group += 10 * (tens - kTens.begin());
            last = Last::Tens;
        } else if (token == QLatin1String("HUNDRED")) {
            // "NINE HUNDRED", and "TWELVE HUNDRED" as said for 1200; never twice in a group.
            if (last != Last::Unit && last != Last::Teen && last != Last::Tens) {
                return misplaced(token);
            }
            // A group of 100 or more already holds a HUNDRED, so ONE HUNDRED TWENTY HUNDRED is
            // refused.
            if (group >= 100) {
                return misplaced(token);
            }
            group *= 100;
            last = Last::Hundred;
        } else if (scale != kScales.end()) {
            // A scale word needs a nonzero group before it and must be smaller than the scale
            // before it, so ONE THOUSAND TWO MILLION is refused.
            if (last == Last::None || last == Last::Scale || group == 0 ||
                (lastScale != 0 && scale->value >= lastScale)) {
                return misplaced(token);
            }
            total += group * scale->value;
            group = 0;
            lastScale = scale->value;
            last = Last::Scale;
        } else {
            return failed(Text::tr("%1 is not a number word").arg(token));
        }
    }
    if (!any) {
        return failed(Text::tr("there is no number in it"));
    }
    // ONE HUNDRED AND FIVE THOUSAND TWENTY: the group 105 goes into total as 105000 at THOUSAND,
    // and the final group 20 makes 105020.
    return {total + group, {}};
}

bool isAny(const QString& token, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const char* w) { return token == QLatin1String(w); });
}

// Drops "AND", "DOLLARS" and "DOLLAR" at the end of a part.
QStringList trimmedPart(QStringList part) {
    while (!part.isEmpty() && isAny(part.last(), {"AND", "DOLLARS", "DOLLAR"})) {
        part.removeLast();
    }
    return part;
}

ReadWords readEnglish(const QString& words) {
    QString text = words.toUpper();
    // Hyphens and dashes part words; commas, full stops (U.S.) and brackets go.
    static const QRegularExpression dashes(QStringLiteral("[-\u2010-\u2015]"));
    static const QRegularExpression marks(QStringLiteral("[.,;:()]"));
    // After upper-casing, U.S. loses its points and becomes US, which is dropped below together
    // with SAY, TOTAL, USD and ONLY wherever they stand.
    text.replace(dashes, QStringLiteral(" "));
    text.remove(marks);
    QStringList tokens = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // What goes around the number: SAY TOTAL U.S. DOLLARS ... ONLY.
    tokens.removeIf([](const QString& t) {
        return isAny(t, {"SAY", "TOTAL", "US", "USD", "ONLY"});
    });
    // Leading DOLLARS words are dropped here; trailing ones are dropped from each part by
    // trimmedPart.
    while (!tokens.isEmpty() && isAny(tokens.first(), {"DOLLARS", "DOLLAR"})) {
        tokens.removeFirst();
    }
    if (tokens.isEmpty()) {
        return {std::nullopt, Text::tr("there is no number in it")};
    }

    QStringList dollarPart = tokens;
    QStringList centPart;
    bool hasCents = false;
    std::optional<qint64> centsGiven;
    static const QRegularExpression fraction(QStringLiteral("^(\\d{1,2})/100$"));
    // lastIndexOf gives -1 for a word that is not there, so the maximum is the last of either
    // word.
    const qsizetype centsAt = std::max(tokens.lastIndexOf(QStringLiteral("CENTS")),
                                       tokens.lastIndexOf(QStringLiteral("CENT")));
    const QRegularExpressionMatch fractionMatch = fraction.match(tokens.last());
    // Cents named before their number: NINE HUNDRED AND CENTS THIRTY TWO splits into NINE HUNDRED,
    // with AND trimmed, and THIRTY TWO.
    if (centsAt >= 0 && centsAt + 1 < tokens.size()) {
        // ... AND CENTS THIRTY TWO
        hasCents = true;
        dollarPart = trimmedPart(tokens.mid(0, centsAt));
        centPart = tokens.mid(centsAt + 1);
    } else if (centsAt >= 0) {
        // ... AND THIRTY TWO CENTS, ... DOLLARS THIRTY TWO CENTS
        hasCents = true;
        qsizetype start = centsAt - 1;
        // Cents named after their number: the number runs back to the nearest AND or DOLLARS word,
        // so TEN DOLLARS AND FIVE CENTS gives TEN and FIVE. With no such word, start is -1, so
        // FIVE CENTS has no dollar words and reads every word before CENTS as cents.
        while (start >= 0 && !isAny(tokens[start], {"AND", "DOLLARS", "DOLLAR"})) {
            --start;
        }
        dollarPart = trimmedPart(tokens.mid(0, std::max<qsizetype>(start, 0)));
        centPart = tokens.mid(start + 1, centsAt - start - 1);
    } else if (fractionMatch.hasMatch()) {
        // ... AND 32/100
        hasCents = true;
        centsGiven = fractionMatch.captured(1).toLongLong();
        dollarPart = trimmedPart(tokens.mid(0, tokens.size() - 1));
    } else {
        dollarPart = trimmedPart(tokens);
    }

    qint64 cents = 0;
    if (centsGiven) {
        cents = *centsGiven;
    } else if (hasCents) {
        if (centPart.size() == 1 && centPart.first() == QLatin1String("NO")) {
            centPart = {QStringLiteral("ZERO")};
        }
        const Parsed c = parseEnglishNumber(centPart);
        if (!c.value) {
            return {std::nullopt, c.problem};
        }
        if (*c.value > 99) {
            return {std::nullopt, Text::tr("the cents read %1, more than 99").arg(*c.value)};
        }
        cents = *c.value;
    }
    qint64 dollars = 0;
    // With a cents part the dollar words may be missing and count as zero; without one they must
    // make a number.
    if (!dollarPart.isEmpty() || !hasCents) {
        const Parsed d = parseEnglishNumber(dollarPart);
        if (!d.value) {
            return {std::nullopt, d.problem};
        }
        dollars = *d.value;
    }
    return {dollars * 100 + cents, {}};
}

// ---- Reading Chinese ----

int chineseDigit(QChar c) {
    static const QString digits[] = {QStringLiteral("零〇"),       QStringLiteral("壹一弌"),
                                     QStringLiteral("貳贰二兩两"), QStringLiteral("參叁叄三"),
                                     QStringLiteral("肆四"),       QStringLiteral("伍五"),
                                     QStringLiteral("陸陆六"),     QStringLiteral("柒七"),
                                     QStringLiteral("捌八"),       QStringLiteral("玖九")};
    for (int d = 0; d < 10; ++d) {
        if (digits[d].contains(c)) {
            return d;
        }
    }
    return -1;
}

qint64 chineseUnit(QChar c) {
    if (QStringLiteral("拾十").contains(c))
        return 10;
    if (QStringLiteral("佰百").contains(c))
        return 100;
    if (QStringLiteral("仟千").contains(c))
        return 1000;
    if (QStringLiteral("萬万").contains(c))
        return 10'000;
    if (QStringLiteral("億亿").contains(c))
        return 100'000'000;
    if (c == u'兆')
        return 1'000'000'000'000;
    // Returns 0 for a character that is not a unit, which with no digit either falls to the error
    // branch of parseChineseNumber.
    return 0;
}

Parsed parseChineseNumber(const QString& text) {
    qint64 total = 0;    // 兆 and 億 sections
    qint64 belowYi = 0;  // the 萬 section
    qint64 section = 0;  // below 萬
    int pending = -1;    // a digit not yet given its unit
    qint64 lastSmall = 10'000;
    qint64 lastLarge = 0;  // 億 or 兆 given so far: each at most once, the larger first
    const auto misplaced = [](QChar c) {
        return failed(Text::tr("the numerals do not make a number at %1").arg(c));
    };
    if (text.isEmpty()) {
        return failed(Text::tr("there is no number in it"));
    }
    for (const QChar c : text) {
        const int digit = chineseDigit(c);
        const qint64 unit = chineseUnit(c);
        // A zero is skipped between units, but not right after a digit still waiting for its unit,
        // as in 伍零.
        if (digit == 0) {
            if (pending >= 0) {
                return misplaced(c);
            }
        } else if (digit > 0) {
            if (pending >= 0) {
                return misplaced(c);
            }
            pending = digit;
        } else if (unit >= 10 && unit <= 1000) {
            // 拾 alone opens a section: 拾萬 is 壹拾萬.
            const int d = pending >= 0 ? pending : (unit == 10 && section == 0 ? 1 : -1);
            // Small units must fall within a section, as in 壹佰壹拾 but not 壹拾壹佰. A bare 拾 counts as
            // 壹拾 only while the section is still empty, so 拾伍 is 15 and 壹佰拾 is refused.
            if (d < 0 || unit >= lastSmall) {
                return misplaced(c);
            }
            section += d * unit;
            pending = -1;
            lastSmall = unit;
        } else if (unit > 1000) {
            // A large unit multiplies the section and its last digit: 壹拾伍萬 gives 15 × 10,000. 萬
            // needs a value and may come once before each 億 or 兆.
            qint64 value = section + std::max(pending, 0);
            if (unit == 10'000) {
                if (value == 0 || belowYi != 0) {
                    return misplaced(c);
                }
                belowYi = value * unit;
            } else {
                // 壹萬億: 萬 leaves 10,000 in belowYi, and 億 takes it into the value, adding 10,000 ×
                // 10^8 to the total.
                value += belowYi;  // 萬億: ten thousand 億
                // Large units other than 萬 must fall, 兆 before 億, and each may come once.
                if (value == 0 || (lastLarge != 0 && unit >= lastLarge)) {
                    return misplaced(c);
                }
                total += value * unit;
                belowYi = 0;
                lastLarge = unit;
            }
            section = 0;
            pending = -1;
            lastSmall = 10'000;
        } else {
            return failed(Text::tr("%1 is not a Chinese numeral").arg(c));
        }
    }
    // 壹仟零伍 ends with a section of 1000 and a pending 5, giving 1005.
    return {total + belowYi + section + std::max(pending, 0), {}};
}

ReadWords readChinese(const QString& words) {
    QString text = words;
    text.remove(QRegularExpression(QStringLiteral("[\\s:：]")));
    // Each prefix is checked once, in this order, against what the earlier ones left, so
    // SAYTOTALUSD loses all three.
    for (const char* prefix : {"SAY", "TOTAL", "USD", "US$", "U.S.", "US"}) {
        if (text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) {
            text.remove(0, static_cast<qsizetype>(qstrlen(prefix)));
        }
    }
    for (const QString& prefix :
         {QStringLiteral("合計"), QStringLiteral("總計"), QStringLiteral("共計"),
          QStringLiteral("美金"), QStringLiteral("美元"), QStringLiteral("美圓")}) {
        if (text.startsWith(prefix)) {
            text.remove(0, prefix.size());
        }
    }
    while (text.endsWith(u'整') || text.endsWith(u'正')) {
        text.chop(1);
    }
    static const QRegularExpression yuan(QStringLiteral("[元圓圆]"));
    // The first 元, 圓 or 圆 splits the dollars from the fraction. With none of them, a 角 or 分
    // anywhere makes the whole text a fraction; otherwise the whole text is dollars.
    const qsizetype yuanAt = text.indexOf(yuan);
    QString whole = text;
    QString fraction;
    if (yuanAt >= 0) {
        whole = text.left(yuanAt);
        fraction = text.mid(yuanAt + 1);
    } else if (text.contains(u'角') || text.contains(u'分')) {
        whole.clear();
        fraction = text;
    }
    qint64 dollars = 0;
    // Dollars are read unless only a fraction was given, so a text with neither reports that there
    // is no number.
    if (!whole.isEmpty() || fraction.isEmpty()) {
        const Parsed d = parseChineseNumber(whole);
        if (!d.value) {
            return {std::nullopt, d.problem};
        }
        dollars = *d.value;
    }
    // [零] [digit 角] [零] [digit 分]
    qint64 cents = 0;
    qsizetype i = 0;
    // Zeros are skipped before each unit, and each unit is optional. 零伍分 gives 5 and 參角貳分 gives
    // 32; anything left over, such as 分 before 角, fails.
    for (const auto& [unit, worth] : {std::pair{u'角', 10}, std::pair{u'分', 1}}) {
        while (i < fraction.size() && chineseDigit(fraction[i]) == 0) {
            ++i;
        }
        if (i + 1 < fraction.size() && fraction[i + 1] == unit && chineseDigit(fraction[i]) > 0) {
            cents += chineseDigit(fraction[i]) * worth;
            i += 2;
        }
    }
    if (i < fraction.size()) {
        return {std::nullopt,
                QStringLiteral("the cents do not read as 角 and 分 at %1").arg(fraction.mid(i))};
    }
    return {dollars * 100 + cents, {}};
}

}  // namespace

std::optional<qint64> toCents(double amount) {
    if (!std::isfinite(amount) || std::fabs(amount) >= 1e17) {
        return std::nullopt;
    }
    char buffer[64];
    // In fixed format and without a precision, to_chars writes the shortest digits that read back
    // to the same double.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, amount,
                                       std::chars_format::fixed);  // the shortest digits
    const std::string_view digits(buffer, static_cast<size_t>(written.ptr - buffer));
    const bool negative = digits.starts_with('-');
    qint64 cents = 0;
    int decimals = -1;  // digits seen after the point
    bool roundUp = false;
    // The integer digits and the first two decimals make the cents, with the sign already taken
    // off. Only the third decimal decides whether to round up, and later digits are ignored:
    // -0.125 gives 12, rounded up to 13, then -13.
    for (const char c : digits.substr(negative ? 1 : 0)) {
        if (c == '.') {
            decimals = 0;
            continue;
        }
        if (decimals >= 2) {
            roundUp = roundUp || (decimals == 2 && c >= '5');
            ++decimals;
            continue;
        }
        cents = cents * 10 + (c - '0');
        if (decimals >= 0) {
            ++decimals;
        }
    }
    // Pads to two decimals: 949.3 gives 9493 × 10, and 12 with no point gives 1200.
    for (int d = std::max(decimals, 0); d < 2; ++d) {
        cents *= 10;
    }
    if (roundUp) {
        ++cents;
    }
    return negative ? -cents : cents;
}

QString centsText(qint64 cents) {
    // The sign is printed apart from the magnitude, so -5 cents shows as -0.05 instead of losing
    // its sign with a zero dollar part.
    const qint64 magnitude = cents < 0 ? -cents : cents;
    return QStringLiteral("%1%2%3%4")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(QLocale().decimalPoint())
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

MadeWords makeAmountWordsOfCents(qint64 cents, WordsLanguage language) {
    if (cents < 0) {
        return {{},
                Text::tr("The total is %1, below zero: no amount in words is made for "
                         "it; type the words")
                    .arg(centsText(cents))};
    }
    if (cents > kWordsMaxCents) {
        return {{},
                Text::tr("The total %1 is too large for the amount in words (at most "
                         "%2); type the words")
                    .arg(centsText(cents), centsText(kWordsMaxCents))};
    }
    const QString text =
        language == WordsLanguage::English ? englishWords(cents) : chineseWords(cents);
    const int size = cp950Size(text);
    if (size > kWordsMaxBytes) {
        return {{},
                Text::tr("The amount in words of %1 would be %2 bytes long; at most %3 "
                         "are allowed")
                    .arg(centsText(cents))
                    .arg(size)
                    .arg(kWordsMaxBytes)};
    }
    return {text, {}};
}

ReadWords readAmountWords(const QString& words) {
    // Any character at U+2E80 or above sends the whole text to the Chinese reader, even English
    // words with a single such character among them.
    const bool chinese =
        std::any_of(words.begin(), words.end(), [](QChar c) { return c.unicode() >= 0x2E80; });
    return chinese ? readChinese(words) : readEnglish(words);
}

}  // namespace invoice
