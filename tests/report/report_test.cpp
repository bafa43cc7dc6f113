// The report: number texts, pagination, text boxes, and the drawn PDF read back with poppler.
#include <gtest/gtest.h>

#include <QLocale>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "engine.h"
#include "numbertext.h"
#include "textlayout.h"

using namespace invoice;

namespace {

TEST(NumberText, GeneralFormatWithFifteenSignificantDigits) {
    const std::pair<double, const char*> cases[] = {
        {1200, "1200"},
        {12.5, "12.5"},
        {12.50, "12.5"},
        {3.10, "3.1"},
        {100.00, "100"},
        {1234.56, "1234.56"},
        {1234.5, "1234.5"},
        {0.1 + 0.2, "0.3"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {0.000123456, "0.000123456"},
        {1e15, "1E15"},
        {999999999999999, "999999999999999"},
        {1.5e15, "1.5E15"},
        {123456789012345678.0, "1.23456789012346E17"},
        {-2.5, "-2.5"},
        {-0.00001, "-1E-5"},
        {0, "0"},
        {0.5, "0.5"},
        {10.0 / 3, "3.33333333333333"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(numberText(value, QStringLiteral(".")).toStdString(), text) << value;
    }
    EXPECT_EQ(numberText(1234.5, QStringLiteral(",")), QStringLiteral("1234,5"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(numberText(0.3), QStringLiteral("0,3"));  // the locale's separator, no grouping
    EXPECT_EQ(numberText(1234567.5), QStringLiteral("1234567,5"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

struct PageCase {
    int rows;
    // Per page: the row its header shows, then what follows ('d' detail, 's' summary).
    std::vector<std::pair<int, std::string>> pages;
};

TEST(Pagination, TwentyTwoRowsAPageAndTheSummaryWithAtMostTwelve) {
    const PageCase cases[] = {
        {0, {{-1, "ds"}}},
        {1, {{0, "ds"}}},
        {12, {{0, std::string(12, 'd') + "s"}}},
        {13, {{0, std::string(13, 'd')}, {12, "s"}}},
        {22, {{0, std::string(22, 'd')}, {21, "s"}}},
        {23, {{0, std::string(22, 'd')}, {22, "ds"}}},
        {34, {{0, std::string(22, 'd')}, {22, std::string(12, 'd') + "s"}}},
        {35, {{0, std::string(22, 'd')}, {22, std::string(13, 'd')}, {34, "s"}}},
        {45, {{0, std::string(22, 'd')}, {22, std::string(22, 'd')}, {44, "ds"}}},
    };
    for (const auto& c : cases) {
        const auto pages = paginate(QuickRep1(), c.rows);
        ASSERT_EQ(pages.size(), c.pages.size()) << c.rows << " rows";
        int nextRow = 0;
        for (size_t p = 0; p < pages.size(); ++p) {
            const PageLayout& page = pages[p];
            ASSERT_FALSE(page.empty());
            EXPECT_EQ(page[0].band->type, BandType::PageHeader);
            EXPECT_EQ(page[0].row, c.pages[p].first) << c.rows << " rows, page " << p + 1;
            EXPECT_DOUBLE_EQ(page[0].topMm, 10.0);
            std::string kinds;
            for (size_t b = 1; b < page.size(); ++b) {
                const BandPlacement& band = page[b];
                kinds += band.band->type == BandType::Detail ? 'd' : 's';
                EXPECT_NEAR(band.topMm, 106.8 + 7.1 * static_cast<double>(b - 1), 1e-9);
                if (band.band->type == BandType::Detail && c.rows > 0) {
                    EXPECT_EQ(band.row, nextRow++);
                }
                if (band.band->type == BandType::Summary) {
                    EXPECT_EQ(band.row, c.rows - 1);  // the last row is still current
                }
            }
            EXPECT_EQ(kinds, c.pages[p].second) << c.rows << " rows, page " << p + 1;
        }
    }
}

TEST(TextLayout, WordsBlanksHyphensPunctuationAndTooWideWords) {
    // Every character is ten pixels wide; a line fits when ten per character plus one is no
    // more than the box.
    const TextWidth width = [](QStringView s) { return static_cast<int>(s.size()) * 10; };
    struct Case {
        const char* text;
        int box;
        std::vector<const char*> lines;
    };
    const Case cases[] = {
        {"", 100, {""}},
        {"abc def", 71, {"abc def"}},
        {"abc def", 70, {"abc ", "def"}},  // the blank belongs to the first word
        {"abc defgh", 81, {"abc ", "defgh"}},
        {"well-known fact", 100, {"well-", "known ", "fact"}},
        {"a\r\rb", 100, {"a", "", "b"}},  // paragraphs; an empty one is one empty line
        {"a\nb", 100, {"ab"}},            // line feeds are dropped
        {"abcdefghij", 51, {"abcd"}},     // from the left while narrower than the box
        {"abcdefghij", 52, {"abcde"}},
        {"ab abcdefghij x", 51, {"ab ", "abcde", "x"}},  // after an ended line: cut to fit
        {"abcdefghij abcdefghij", 51, {"abcd", "abcde"}},
        {"台北市內湖區", 31, {"台北市", "內湖區"}},  // Chinese breaks between characters
        {"No.台北", 41, {"No.台", "北"}},
        // Closing punctuation never begins a line: it goes with the character before it.
        {"台北市，高雄", 31, {"台北", "市，高", "雄"}},
        {"再見了」。", 41, {"再見", "了」。"}},
        {"台北, 高雄", 31, {"台", "北, ", "高雄"}},
        {"台北市\uFF61高雄", 31, {"台北", "市\uFF61高", "雄"}},  // the half-width full stop
    };
    for (const auto& c : cases) {
        std::vector<QString> expected;
        for (const char* l : c.lines) {
            expected.push_back(QString::fromUtf8(l));
        }
        EXPECT_EQ(breakIntoLines(QString::fromUtf8(c.text), c.box, width), expected)
            << '"' << c.text << "\" in " << c.box;
    }
}

// ---- The drawn page, read back from the PDF ----

struct Word {
    QString text;
    double xMin, yMin, xMax, yMax;  // millimetres from the sheet's top-left corner
    int page;
};

std::vector<Word> pdfWords(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression page(QStringLiteral("<page "));
    static const QRegularExpression word(QStringLiteral(
        R"RE(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)RE"));
    std::vector<Word> words;
    int pageNumber = 0;
    for (const QString& chunk : html.split(page)) {
        for (auto it = word.globalMatch(chunk); it.hasNext();) {
            const auto m = it.next();
            const double mm = 25.4 / 72;
            words.push_back({m.captured(5).replace(QStringLiteral("&amp;"), QStringLiteral("&")),
                             m.captured(1).toDouble() * mm, m.captured(2).toDouble() * mm,
                             m.captured(3).toDouble() * mm, m.captured(4).toDouble() * mm,
                             pageNumber});
        }
        ++pageNumber;
    }
    return words;
}

const Word* findWord(const std::vector<Word>& words, const QString& text, int page = 1) {
    for (const Word& w : words) {
        if (w.text == text && w.page == page) {
            return &w;
        }
    }
    return nullptr;
}

ReportContent sampleContent(int rows) {
    ReportContent content;
    MemoryTable& t = content.table;
    t.open();
    for (int i = 0; i < rows; ++i) {
        t.append();
        t.fieldByName(QStringLiteral("CINV")).setAsString(QStringLiteral("H_CI%1").arg(7000 + i));
        t.fieldByName(QStringLiteral("CS_REF")).setAsString(QStringLiteral("PO-%1").arg(i + 1));
        t.fieldByName(QStringLiteral("SP_STK_C")).setAsString(QStringLiteral("YK-%1").arg(i + 1));
        t.fieldByName(QStringLiteral("UOM_QTY")).setAsFloat(120);
        t.fieldByName(QStringLiteral("SALES_PRICE")).setAsFloat(10.2875);
        t.fieldByName(QStringLiteral("AMT")).setAsFloat(1234.5);
        t.fieldByName(QStringLiteral("ADDRESS1")).setAsString(QStringLiteral("ACME LTD."));
        t.post();
    }
    content.captions.insert(QStringLiteral("QRLabel16"), QStringLiteral("1200 PCS"));
    content.captions.insert(QStringLiteral("QRLabel17"), QStringLiteral("USD 12345.5"));
    return content;
}

class Pdf : public ::testing::Test {
  protected:
    QString write(const ReportContent& content) {
        const QString path = dir.filePath(QStringLiteral("report-%1.pdf").arg(++count));
        writePdf(QuickRep1(), content, path);
        return path;
    }
    QTemporaryDir dir;
    int count = 0;
};

TEST_F(Pdf, NumbersEndAtTheRightEdgesOfTheirColumns) {
    const auto words = pdfWords(write(sampleContent(1)));
    struct Edge {
        const char* text;
        double rightMm;  // from the sheet's left edge: margin + the box's right edge
    };
    const Edge edges[] = {
        {"120", 10 + 125.15}, {"10.2875", 10 + 151.34}, {"1234.5", 10 + 172.77},
        {"PCS", 10 + 132.29}, {"12345.5", 10 + 172.77},
    };
    for (const auto& e : edges) {
        // "PCS" also heads the quantity column; the total's is the lower one.
        const Word* w = nullptr;
        for (const Word& candidate : words) {
            if (candidate.text == QLatin1String(e.text) && (!w || candidate.yMin > w->yMin)) {
                w = &candidate;
            }
        }
        ASSERT_NE(w, nullptr) << e.text;
        EXPECT_NEAR(w->xMax, e.rightMm, 0.2) << e.text;
    }
    // Left-aligned texts start at their boxes' left edges.
    const Word* ref = findWord(words, QStringLiteral("PO-1"));
    ASSERT_NE(ref, nullptr);
    EXPECT_NEAR(ref->xMin, 10 + 32.28, 0.2);
    const Word* invoice = findWord(words, QStringLiteral("H_CI7000"));
    ASSERT_NE(invoice, nullptr);
    EXPECT_NEAR(invoice->xMin, 10 + 165.89, 0.2);
}

TEST_F(Pdf, TheHeaderOfEveryPageShowsTheRowThenCurrent) {
    const auto words = pdfWords(write(sampleContent(23)));
    EXPECT_NE(findWord(words, QStringLiteral("H_CI7000"), 1), nullptr);
    EXPECT_NE(findWord(words, QStringLiteral("H_CI7022"), 2), nullptr);
    EXPECT_EQ(findWord(words, QStringLiteral("H_CI7000"), 2), nullptr);
    EXPECT_NE(findWord(words, QStringLiteral("PO-23"), 2), nullptr);
    EXPECT_EQ(findWord(words, QStringLiteral("PO-23"), 1), nullptr);
}

TEST_F(Pdf, TextsLongerThanTheirBoxesLoseTheLinesThatDoNotFit) {
    ReportContent content = sampleContent(1);
    QString remark;
    for (int i = 1; i <= 15; ++i) {
        remark += QStringLiteral("R%1\r").arg(i);
    }
    content.table.edit();
    content.table.fieldByName(QStringLiteral("REMARK")).setAsString(remark);
    content.table.post();
    content.captions.insert(QStringLiteral("QRLabel4"), QStringLiteral("W1\rW2\rW3\rW4"));
    content.table.edit();
    content.table.fieldByName(QStringLiteral("ADDRESS1"))
        .setAsString(QStringLiteral("FIRSTWORDS OF A LONG ADDRESS THAT RUNS ON AND ON, FAR BEYOND "
                                    "THE RIGHT EDGE OF ITS BOX"));
    content.table.post();
    const auto words = pdfWords(write(content));
    for (int i = 1; i <= 15; ++i) {
        EXPECT_EQ(findWord(words, QStringLiteral("R%1").arg(i)) != nullptr, i <= 10) << i;
    }
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(findWord(words, QStringLiteral("W%1").arg(i)) != nullptr, i <= 3) << i;
    }
    EXPECT_NE(findWord(words, QStringLiteral("FIRSTWORDS")), nullptr);
    EXPECT_EQ(findWord(words, QStringLiteral("BOX")), nullptr);  // one-line box: the rest is lost
}

TEST_F(Pdf, AnEmptyOrClosedTablePrintsOnePageWithBlankFields) {
    for (bool open : {true, false}) {
        ReportContent content;
        if (open) {
            content.table.open();
        }
        const auto words = pdfWords(write(content));
        EXPECT_NE(findWord(words, QStringLiteral("INVOICE")), nullptr);
        EXPECT_NE(findWord(words, QStringLiteral("QRLabel16")), nullptr);  // never filled here
        for (const Word& w : words) {
            EXPECT_EQ(w.page, 1);
            EXPECT_FALSE(w.text.startsWith(QStringLiteral("H_CI")));
        }
    }
}

TEST(PagePicture, IsDrawnAtItsNaturalSizeClippedToItsBox) {
    // One page at 96 dpi: one design pixel is one image pixel, the sheet's margin 37.8 pixels.
    auto render = [](QSize pictureSize) {
        ReportContent content = sampleContent(1);
        QImage red(pictureSize, QImage::Format_RGB32);
        red.fill(Qt::red);
        content.QRImage1 = Picture::fromImage(PictureKind::Bitmap, red);
        QImage page(816, 1056, QImage::Format_RGB32);
        page.setDotsPerMeterX(3780);
        page.setDotsPerMeterY(3780);
        page.fill(Qt::white);
        QPainter painter(&page);
        paintPage(painter, QuickRep1(), content, paginate(QuickRep1(), 1).front());
        return page;
    };
    const double margin = 10 / 25.4 * 96;
    auto isRed = [&](const QImage& page, double x, double y) {  // band coordinates
        return page.pixelColor(static_cast<int>(margin + x), static_cast<int>(margin + y)) ==
               QColor(Qt::red);
    };
    const QImage big = render({200, 200});
    EXPECT_TRUE(isRed(big, 17, 284));             // the box's top-left
    EXPECT_TRUE(isRed(big, 16 + 104, 283 + 80));  // its bottom-right
    EXPECT_FALSE(isRed(big, 16 + 107, 300));      // nothing right of the box
    EXPECT_FALSE(isRed(big, 60, 283 + 83));       // nor below it
    const QImage small = render({50, 40});
    EXPECT_TRUE(isRed(small, 16 + 48, 283 + 38));
    EXPECT_FALSE(isRed(small, 16 + 52, 283 + 10));  // not stretched
    EXPECT_FALSE(isRed(small, 16 + 10, 283 + 42));
}

TEST_F(Pdf, TheFontsAreEmbedded) {
    const QString path = write(sampleContent(1));
    QProcess p;
    p.start(QStringLiteral("pdffonts"), {path});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QStringList lines =
        QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    for (const QString& line : lines.mid(2)) {
        EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral(R"(\byes\b)"))))
            << line.toStdString();
    }
}

}  // namespace
