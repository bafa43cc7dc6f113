// The amount in words: made from a total, read back, and the two agreeing over many amounts.
#include <gtest/gtest.h>

#include <QLocale>
#include <random>

#include "amountwords.h"
#include "cp950.h"

using namespace invoice;

namespace {

// Turns one made result into a single string so that a test compares the words and a refusal in
// one check. A non-empty refusal comes back as "refused: " plus its message; otherwise the words
// themselves come back. A refused amount therefore never equals any expected words.
std::string made(qint64 cents, WordsLanguage language) {
    const MadeWords m = makeAmountWordsOfCents(cents, language);
    return m.refusal.isEmpty() ? m.text.toStdString() : "refused: " + m.refusal.toStdString();
}

// Each case pairs a total in cents with its expected English and Chinese words. They cover zero,
// cents alone, teens, and a zero inside a group (10500 gives "ONE HUNDRED FIVE", and 零 in
// Chinese). They also cover each group name up to billions, and kWordsMaxCents, which is still
// made.
TEST(AmountWords, EnglishAndChineseOfZeroCentsTeensHundredsThousandsMillionsBillions) {
    struct Case {
        qint64 cents;
        const char* english;
        const char* chinese;
    };
    const Case cases[] = {
        {0, "ZERO ONLY", "美金零元整"},
        {1, "CENTS ONE ONLY", "美金壹分整"},
        {32, "CENTS THIRTY TWO ONLY", "美金參角貳分整"},
        {90, "CENTS NINETY ONLY", "美金玖角整"},
        {100, "ONE ONLY", "美金壹元整"},
        {1305, "THIRTEEN AND CENTS FIVE ONLY", "美金壹拾參元零伍分整"},
        {1900, "NINETEEN ONLY", "美金壹拾玖元整"},
        {94932, "NINE HUNDRED FORTY NINE AND CENTS THIRTY TWO ONLY", "美金玖佰肆拾玖元參角貳分整"},
        {10000, "ONE HUNDRED ONLY", "美金壹佰元整"},
        {10500, "ONE HUNDRED FIVE ONLY", "美金壹佰零伍元整"},
        {120000, "ONE THOUSAND TWO HUNDRED ONLY", "美金壹仟貳佰元整"},
        {100500, "ONE THOUSAND FIVE ONLY", "美金壹仟零伍元整"},
        {105000, "ONE THOUSAND FIFTY ONLY", "美金壹仟零伍拾元整"},
        {1489825, "FOURTEEN THOUSAND EIGHT HUNDRED NINETY EIGHT AND CENTS TWENTY FIVE ONLY",
         "美金壹萬肆仟捌佰玖拾捌元貳角伍分整"},
        {10001000, "ONE HUNDRED THOUSAND TEN ONLY", "美金壹拾萬零壹拾元整"},
        {100000000, "ONE MILLION ONLY", "美金壹佰萬元整"},
        {123456789,
         "ONE MILLION TWO HUNDRED THIRTY FOUR THOUSAND FIVE HUNDRED SIXTY SEVEN AND "
         "CENTS EIGHTY NINE ONLY",
         "美金壹佰貳拾參萬肆仟伍佰陸拾柒元捌角玖分整"},
        {10000000000, "ONE HUNDRED MILLION ONLY", "美金壹億元整"},
        {10000000100, "ONE HUNDRED MILLION ONE ONLY", "美金壹億零壹元整"},
        {10010000000, "ONE HUNDRED MILLION ONE HUNDRED THOUSAND ONLY", "美金壹億零壹拾萬元整"},
        {200000000000, "TWO BILLION ONLY", "美金貳拾億元整"},
        {kWordsMaxCents,
         "NINE HUNDRED NINETY NINE BILLION NINE HUNDRED NINETY NINE MILLION NINE HUNDRED NINETY "
         "NINE THOUSAND NINE HUNDRED NINETY NINE AND CENTS NINETY NINE ONLY",
         "美金玖仟玖佰玖拾玖億玖仟玖佰玖拾玖萬玖仟玖佰玖拾玖元玖角玖分整"},
    };
    // Both languages are checked for every case, and the cents are streamed so a failure names its
    // amount.
    for (const Case& c : cases) {
        EXPECT_EQ(made(c.cents, WordsLanguage::English), c.english) << c.cents;
        EXPECT_EQ(made(c.cents, WordsLanguage::Chinese), c.chinese) << c.cents;
    }
}

// The 200 bytes: the longest words of every amount that is made fit them, and no amount outside
// gets words cut short: a negative or too large total is refused.
TEST(AmountWords, StayWithinTwoHundredBytesAndRefuseWhatCannotBeWritten) {
    // Seven is among the longest digit words (SEVENTY SEVEN, SEVEN HUNDRED), three and eight
    // as long: every group at its longest.
    for (const qint64 cents : {77'777'777'777'777LL, 73'373'373'373'373LL, 78'878'878'878'878LL}) {
        // Each of these amounts is made in both languages. It must not be refused, and its size as
        // cp950Size counts it must not pass kWordsMaxBytes.
        for (const WordsLanguage language : {WordsLanguage::English, WordsLanguage::Chinese}) {
            const MadeWords m = makeAmountWordsOfCents(cents, language);
            ASSERT_TRUE(m.refusal.isEmpty()) << m.refusal.toStdString();
            EXPECT_LE(cp950Size(m.text), kWordsMaxBytes) << m.text.toStdString();
        }
    }
    // Pins the English words of 777777777777.77 at exactly 165 bytes, so any change in the longest
    // English wording shows up here.
    EXPECT_EQ(cp950Size(makeAmountWordsOfCents(77'777'777'777'777LL, WordsLanguage::English).text),
              165);
    // The refusal text quotes totals, so the default locale is fixed to US English first and the
    // decimal point in 1000000000000.00 is known.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // One cent above kWordsMaxCents is refused rather than cut short. The message gives the total
    // and the limit in units, not cents.
    EXPECT_EQ(made(kWordsMaxCents + 1, WordsLanguage::English),
              "refused: The total 1000000000000.00 is too large for the amount in words (at most "
              "999999999999.99); type the words");
    // A negative total of -500 cents is refused in Chinese as well, and its message shows -5.00.
    EXPECT_EQ(made(-500, WordsLanguage::Chinese),
              "refused: The total is -5.00, below zero: no amount in words is made for it; type "
              "the words");
}

// toCents rounds the decimal as written, half away from zero, not the stored binary value. For
// example, 1.005 is stored just below 1.005 yet gives 101, 2.675 gives 268, and -0.125 gives -13.
// Both -0.0 and 0.004 give 0.
TEST(AmountWords, TheTotalIsRoundedToTheCentTheDecimalWay) {
    const std::pair<double, qint64> cases[] = {
        {949.32, 94932},  // 949.3199999999999...
        {0.1 + 0.2, 30},
        {1.005, 101},  // 1.00499999999999989...: half a cent as written
        {2.675, 268},
        {0.125, 13},
        {0.124999, 12},
        {-0.125, -13},
        {-949.32, -94932},
        {1200, 120000},
        {0, 0},
        {-0.0, 0},
        {0.004, 0},
        {999999999999.99, kWordsMaxCents},
        {1e16, 1'000'000'000'000'000'000},
    };
    for (const auto& [amount, cents] : cases) {
        EXPECT_EQ(toCents(amount), cents) << amount;
    }
    // 1e17 and infinity give no value, while 1e16 still converts to 10^18 cents.
    EXPECT_FALSE(toCents(1e17).has_value());
    EXPECT_FALSE(toCents(std::numeric_limits<double>::infinity()).has_value());
}

// Words are read back from the forms used on invoices. In English these include hyphens and lower
// case, prefixes such as "SAY TOTAL US DOLLARS" or "USD", cents as words or as 32/100, "TWELVE
// HUNDRED", commas between groups, and TRILLION. In Chinese they include the formal and the common
// numerals, 元 or 圓, 整 or 正, and 萬億 as one multiple.
TEST(AmountWords, ReadsTheEnglishAndChineseFormsInUse) {
    const std::pair<const char*, qint64> cases[] = {
        {"NINE HUNDRED FORTY NINE AND CENTS THIRTY TWO ONLY", 94932},
        {"NINE HUNDRED FORTY-NINE AND CENTS THIRTY-TWO ONLY", 94932},
        {"nine hundred forty-nine and cents thirty-two only", 94932},
        {"U.S. DOLLARS NINE HUNDRED FORTY NINE AND 32/100", 94932},
        {"SAY TOTAL US DOLLARS NINE HUNDRED AND FORTY NINE AND 32/100 ONLY", 94932},
        {"NINE HUNDRED FORTY NINE AND THIRTY TWO CENTS ONLY", 94932},
        {"NINE HUNDRED FORTY NINE DOLLARS AND THIRTY TWO CENTS ONLY", 94932},
        {"USD NINE HUNDRED FORTY NINE DOLLARS THIRTY TWO CENTS", 94932},
        {"ONE THOUSAND TWO HUNDRED ONLY", 120000},
        {"TWELVE HUNDRED DOLLARS ONLY", 120000},
        {"ONE THOUSAND TWO HUNDRED DOLLARS AND NO CENTS", 120000},
        {"ONE THOUSAND TWO HUNDRED AND 00/100", 120000},
        {"ONE HUNDRED AND FIVE", 10500},
        {"CENTS THIRTY TWO ONLY", 32},
        {"THIRTY TWO CENTS ONLY", 32},
        {"ZERO ONLY", 0},
        {"ONE MILLION TWO HUNDRED THIRTY FOUR THOUSAND FIVE HUNDRED SIXTY SEVEN AND CENTS "
         "EIGHTY NINE ONLY",
         123456789},
        {"TWO BILLION, THREE MILLION, ELEVEN ONLY", 200300001100},
        {"ONE TRILLION ONLY", 100'000'000'000'000},
        {"美金玖佰肆拾玖元參角貳分整", 94932},
        {"美元玖佰肆拾玖圓參角貳分正", 94932},
        {"美金九百四十九元三角二分", 94932},
        {"美金壹仟貳佰元整", 120000},
        {"美金壹仟零伍元整", 100500},
        {"美金拾萬元整", 10000000},
        {"美金壹拾萬零壹拾元整", 10001000},
        {"美金壹億零壹元整", 10000000100},
        {"美金貳萬億元整", 200'000'000'000'000},
        {"美金壹拾參元零伍分整", 1305},
        {"美金參角貳分整", 32},
        {"美金玖角整", 90},
        {"美金零元整", 0},
        {"USD 壹佰元整", 10000},
    };
    // The reader's problem text is streamed on failure, so a wrong read shows where it stopped.
    for (const auto& [words, cents] : cases) {
        const ReadWords read = readAmountWords(QString::fromUtf8(words));
        EXPECT_EQ(read.cents, cents) << words << ": " << read.problem.toStdString();
    }
}

// Each case is text that must not read as a number, paired with the exact problem expected. The
// problem names the word or numeral where reading stops: "FIVE SIX" stops at SIX, and cents of 105
// are refused as more than 99.
TEST(AmountWords, WordsThatDoNotMakeANumberAreNotRead) {
    const std::pair<const char*, const char*> cases[] = {
        {"NINE HUNDRED FOURTY NINE ONLY", "FOURTY is not a number word"},
        {"TOTAL AS ABOVE ONLY", "AS is not a number word"},
        {"FIVE SIX ONLY", "the words do not make a number at SIX"},
        {"FORTY FORTY", "the words do not make a number at FORTY"},
        {"ONE HUNDRED HUNDRED", "the words do not make a number at HUNDRED"},
        {"ONE THOUSAND TWO MILLION", "the words do not make a number at MILLION"},
        {"TEN AND CENTS ONE HUNDRED FIVE", "the cents read 105, more than 99"},
        {"SAY ONLY", "there is no number in it"},
        {"", "there is no number in it"},
        {"USD 949.32", "94932 is not a number word"},
        {"美金玖佰肆拾玖元參角貳分伍厘整", "the cents do not read as 角 and 分 at 伍厘"},
        {"美金伍拾參佰元整", "the numerals do not make a number at 佰"},
        {"美金玖玖元整", "the numerals do not make a number at 玖"},
        {"美金壹億貳億元整", "the numerals do not make a number at 億"},
        {"新台幣壹佰元整", "新 is not a Chinese numeral"},
    };
    // A failed read carries no cents at all rather than zero, and its problem text is compared
    // word for word.
    for (const auto& [words, problem] : cases) {
        const ReadWords read = readAmountWords(QString::fromUtf8(words));
        EXPECT_FALSE(read.cents.has_value()) << words;
        EXPECT_EQ(read.problem.toStdString(), problem) << words;
    }
}

// What is made reads back to the same amount: every cent from 0.00 to 10.00, and random amounts
// up to a thousand billion.
TEST(AmountWords, EveryAmountMadeReadsBackToItself) {
    // The first 1001 amounts are every cent from 0 to 1000, that is 0.00 to 10.00.
    std::vector<qint64> amounts;
    for (qint64 cents = 0; cents <= 1000; ++cents) {
        amounts.push_back(cents);
    }
    // A fixed seed gives the same random amounts on each run, so a failing amount can be
    // reproduced.
    std::mt19937_64 random(20240607);
    std::uniform_int_distribution<qint64> anyAmount(0, kWordsMaxCents);
    // A digit count from 3 to 14 is drawn, and a uniform amount is then reduced modulo 10 to that
    // power. This keeps small amounts as common as large ones, whereas a plain uniform draw up to
    // kWordsMaxCents would nearly always have 14 digits. For example, d = 5 gives a limit of
    // 100000, an amount below 1000.00.
    std::uniform_int_distribution<int> digits(3, 14);
    for (int i = 0; i < 20000; ++i) {
        // As many small amounts as large ones: a number of digits, then an amount of them.
        qint64 limit = 1;
        for (int d = digits(random); d > 0; --d) {
            limit *= 10;
        }
        amounts.push_back(anyAmount(random) % limit);
    }
    // Each amount is made in both languages. It must be neither refused nor over kWordsMaxBytes,
    // and its words must read back to the same cents. ASSERT ends the test at the first bad amount
    // instead of reporting thousands.
    for (const qint64 cents : amounts) {
        for (const WordsLanguage language : {WordsLanguage::English, WordsLanguage::Chinese}) {
            const MadeWords m = makeAmountWordsOfCents(cents, language);
            ASSERT_TRUE(m.refusal.isEmpty()) << cents;
            ASSERT_LE(cp950Size(m.text), kWordsMaxBytes) << cents;
            const ReadWords read = readAmountWords(m.text);
            ASSERT_EQ(read.cents, cents)
                << m.text.toStdString() << ": " << read.problem.toStdString();
        }
        // The double the total is, rounded back to its cents.
        ASSERT_EQ(toCents(static_cast<double>(cents) / 100), cents);
    }
}

}  // namespace
