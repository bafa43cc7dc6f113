// The report: number texts, pagination, text boxes, and the drawn PDF read back with poppler.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "content.h"
#include "draw.h"
#include "error.h"
#include "facenames.h"
#include "findings.h"
#include "fonts.h"
#include "layout.h"
#include "numbertext.h"
#include "pagesetup.h"
#include "pagination.h"
#include "pdfmetadata.h"
#include "pdfoutput.h"
#include "pdfwriter.h"
#include "preprintcheck.h"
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

// The sheet every output is drawn on is the paper the report is laid out for, and a paged
// device on another page, with margins, ends on it with the whole sheet to draw on.
TEST(PageSetup, EveryOutputIsOnTheReportsPaper) {
    const PageDef& paper = QuickRep1().page;
    const QRectF sheet = reportPageLayout().fullRect(QPageLayout::Millimeter);
    EXPECT_NEAR(sheet.width(), paper.paperWidthMm, 0.01);
    EXPECT_NEAR(sheet.height(), paper.paperLengthMm, 0.01);

    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    QPdfWriter writer(&pdf);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                     QMarginsF(20, 15, 20, 15), QPageLayout::Millimeter));
    ASSERT_TRUE(setReportPage(writer));
    const QPageLayout set = writer.pageLayout();
    EXPECT_TRUE(set.isEquivalentTo(reportPageLayout()));
    EXPECT_EQ(set.paintRectPixels(writer.resolution()), set.fullRectPixels(writer.resolution()));
}

struct PageCase {
    int rows;
    // Per page: the row its header shows, then what follows ('d' detail, 's' summary).
    std::vector<std::pair<int, std::string>> pages;
};

TEST(FaceNames, WindowsFacesAreMatchedWithoutCaseToInstalledFreeFaces) {
    const struct {
        const char* face;
        const char* free;  // empty: none, the face is drawn by its own name
    } cases[] = {
        {"細明體", "AR PL UMing TW"},
        {"新細明體", "AR PL UMing TW"},
        {"PMingLiU", "AR PL UMing TW"},
        {"標楷體", "AR PL UKai TW"},
        {"dfkai-sb", "AR PL UKai TW"},
        {"SimSun", "AR PL UMing CN"},
        {"Arial", "Liberation Sans"},
        {"ARIAL", "Liberation Sans"},
        {"ms sans serif", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"},
        {"SYMBOL", "Liberation Serif"},
        {"Courier New", "Liberation Mono"},
        {"Arial Black", ""},
        {"Arial ", ""},
        {"Wingdings", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face);
        const QString face = QString::fromUtf8(c.face);
        const QString free = QString::fromUtf8(c.free);
        EXPECT_EQ(freeFace(face).toStdString(), c.free);
        EXPECT_EQ(substituteFace(face), free.isEmpty() ? face : free);
        if (!free.isEmpty()) {
            // The free face is installed, and the report draws the Windows face with it.
            EXPECT_EQ(QFontInfo(deviceFont(FontSpec{face, 10, false, {}})).family(), free);
        }
    }
}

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
    // Every character is ten pixels wide; a line fits when ten per character is no more than
    // the box.
    const TextWidth width = [](QStringView s) { return static_cast<double>(s.size()) * 10; };
    struct Case {
        const char* text;
        int box;
        std::vector<const char*> lines;
    };
    const Case cases[] = {
        {"", 100, {""}},
        {"abc def", 70, {"abc def"}},
        {"abc def", 69, {"abc ", "def"}},  // the blank belongs to the first word
        {"abc defgh", 80, {"abc ", "defgh"}},
        {"well-known fact", 99, {"well-", "known ", "fact"}},
        {"a\r\rb", 100, {"a", "", "b"}},  // paragraphs; an empty one is one empty line
        {"a\nb", 100, {"ab"}},            // line feeds are dropped
        {"abcdefghij", 50, {"abcd"}},     // from the left while narrower than the box
        {"abcdefghij", 51, {"abcde"}},
        {"ab abcdefghij x", 50, {"ab ", "abcde", "x"}},  // after an ended line: cut to fit
        {"abcdefghij abcdefghij", 50, {"abcd", "abcde"}},
        {"台北市內湖區", 30, {"台北市", "內湖區"}},  // Chinese breaks between characters
        {"No.台北", 40, {"No.台", "北"}},
        // Closing punctuation never begins a line: it goes with the character before it.
        {"台北市，高雄", 30, {"台北", "市，高", "雄"}},
        {"再見了」。", 40, {"再見", "了」。"}},
        {"台北, 高雄", 30, {"台", "北, ", "高雄"}},
        {"台北市\uFF61高雄", 30, {"台北", "市\uFF61高", "雄"}},  // the half-width full stop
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

// Changes a field of one row.
void put(MemoryTable& table, int row, const char* field, const QVariant& value) {
    table.first();
    for (int i = 0; i < row; ++i) {
        table.next();
    }
    table.edit();
    MemField f = table.fieldByName(QLatin1String(field));
    if (value.typeId() == QMetaType::QString) {
        f.setAsString(value.toString());
    } else {
        f.setAsFloat(value.toDouble());
    }
    table.post();
}

// The element boxes of page 1 of an invoice of rows lines, in millimetres from the sheet's
// top-left corner, with the element of each.
std::vector<std::pair<QRectF, const ElementDef*>> elementBoxes(int rows) {
    std::vector<std::pair<QRectF, const ElementDef*>> boxes;
    const double k = kMmPerDesignPixel;
    const std::vector<PageLayout> pages = paginate(QuickRep1(), rows);
    for (const BandPlacement& band : pages.front()) {
        for (const ElementDef& e : band.band->elements) {
            boxes.emplace_back(
                QRectF(10 + e.left * k, band.topMm + e.top * k, e.width * k, e.height * k), &e);
        }
    }
    return boxes;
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
    // The columns by the header's positions: a face's type may hold blanks ("CID TrueType").
    const qsizetype emb = lines.at(0).indexOf(QStringLiteral("emb"));
    ASSERT_GT(emb, 0) << lines.at(0).toStdString();
    // Subsets (a tag before the name) that map their glyphs back to characters.
    const qsizetype sub = lines.at(0).indexOf(QStringLiteral("sub"));
    const qsizetype uni = lines.at(0).indexOf(QStringLiteral("uni"));
    for (const QString& line : lines.mid(2)) {
        EXPECT_EQ(line.mid(emb, 3), QStringLiteral("yes")) << line.toStdString();
        EXPECT_EQ(line.mid(sub, 3), QStringLiteral("yes")) << line.toStdString();
        EXPECT_EQ(line.mid(uni, 3), QStringLiteral("yes")) << line.toStdString();
        EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+\\S"))))
            << line.toStdString();
    }
}

TEST_F(Pdf, TheTitleHoldsTheInvoiceNumberWhateverItsCharacters) {
    // The document information is written as hexadecimal UTF-16: brackets, backslashes, Chinese
    // and characters outside the BMP come back as they went in; the pages are untouched.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("6070054"), QStringLiteral("Invoice 6070054")},
        {QStringLiteral(" A(1))\\n\\ "), QStringLiteral("Invoice A(1))\\n\\")},
        {QStringLiteral("發票 7001 😀"), QStringLiteral("Invoice 發票 7001 😀")},
        {QString(), QStringLiteral("Invoice")},
    };
    for (const auto& [number, title] : cases) {
        ReportContent content = sampleContent(30);
        content.invoiceNumber = number;
        const QString path = write(content);
        QProcess p;
        p.start(QStringLiteral("pdfinfo"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString info = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_TRUE(p.readAllStandardError().isEmpty());
        EXPECT_TRUE(info.contains(QStringLiteral("Title:           %1\n").arg(title)))
            << info.toStdString();
        EXPECT_TRUE(info.contains(QStringLiteral("Subject:         Commercial invoice\n")));
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))));
    }
}

}  // namespace

namespace {

// ---- Numbers are printed whole ----

TEST_F(Pdf, NumbersAreNeverCutButDrawnSmallerWhenTheyDoNotFit) {
    struct Case {
        const char* field;  // a field of the detail band, or a caption of a total
        QVariant value;
        const char* printed;  // the number's word as printed
        double pointSize;     // 0: it does not fit at 6 pt and reaches past its box
    };
    const Case cases[] = {
        {"UOM_QTY", 120, "120", 10},  // numbers that fit print as they did
        {"SALES_PRICE", 10.2875, "10.2875", 10},
        {"AMT", 123456.78, "123456.78", 10},
        {"AMT", 1234547.65, "1234547.65", 9.5},  // was cut to "1234547.6"
        {"SALES_PRICE", 12345.6789, "12345.6789", 9.5},
        {"UOM_QTY", 2147483647, "2147483647", 9.5},
        {"AMT", -1234547.65, "-1234547.65", 8.5},  // was "-" alone: the hyphen ended a word
        {"UOM_QTY", -2147483648.0, "-2147483648", 8.5},
        {"AMT", -1234567890123.45, "-1234567890123.45", 0},
        {"QRLabel16", numberText(1234567890123) + QStringLiteral(" PCS"), "1234567890123", 9.5},
        // A sum of amounts that does not fit after "USD ", and one of cancelling amounts.
        {"QRLabel17", QStringLiteral("USD ") + numberText(12338.479999999934), "12338.4799999999",
         8.5},
        {"QRLabel17", QStringLiteral("USD ") + numberText(0.10 + 0.20 - 0.30),
         "5.55111512312578E-17", 7},
    };
    const auto boxes = elementBoxes(1);
    auto boxOf = [&](const QString& name) {
        for (const auto& [box, element] : boxes) {
            if (element->name == name ||
                (element->kind == ElementKind::DBText && element->content == name)) {
                return box;
            }
        }
        return QRectF();
    };
    // The glyph box of a 10-point number, against which the smaller ones are measured.
    const auto reference = pdfWords(write(sampleContent(1)));
    const Word* tenPoints = findWord(reference, QStringLiteral("10.2875"));
    ASSERT_NE(tenPoints, nullptr);
    const double tenPointHeight = tenPoints->yMax - tenPoints->yMin;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        ReportContent content = sampleContent(1);
        const QString name = QLatin1String(c.field);
        if (name.startsWith(QLatin1String("QRLabel"))) {
            content.captions.insert(name, c.value.toString());
        } else {
            put(content.table, 0, c.field, c.value);
        }
        const auto words = pdfWords(write(content));
        // The last of the words: "PCS" and a quantity also head the quantity column.
        const auto lastWord = [&](const QString& text) {
            const Word* found = nullptr;
            for (const Word& w : words) {
                found = w.text == text ? &w : found;
            }
            return found;
        };
        const Word* word = lastWord(QLatin1String(c.printed));
        ASSERT_NE(word, nullptr);
        const QRectF box = boxOf(name);
        ASSERT_FALSE(box.isEmpty());
        const double right =
            name == QLatin1String("QRLabel16") ? lastWord(QStringLiteral("PCS"))->xMax : word->xMax;
        EXPECT_NEAR(right, box.right(), 0.05);  // still right-aligned, on its line
        EXPECT_GT((word->yMin + word->yMax) / 2, box.top());
        EXPECT_LT((word->yMin + word->yMax) / 2, box.bottom());
        const double size = 10 * (word->yMax - word->yMin) / tenPointHeight;
        if (c.pointSize > 0) {
            EXPECT_NEAR(size, c.pointSize, 0.1);
            EXPECT_GE(word->xMin, box.left() - 0.02);  // inside its box
        } else {
            EXPECT_NEAR(size, 6, 0.1);
            EXPECT_LT(word->xMin, box.left());  // reaches past its box, on the left
        }
    }
}

// ---- Lines end inside their boxes ----

TEST_F(Pdf, NoLineEndsPastItsBox) {
    ReportContent content = sampleContent(2);
    const QString address =
        QStringLiteral("1450 INDUSTRIAL PARKWAY WEST, SUITE 200, BUILDING 7 NO 9");
    for (const char* field : {"ADDRESS1", "ADDRESS2", "ADDRESS3", "DADDRESS1", "DADDRESS2"}) {
        put(content.table, 1, field, address);
    }
    put(content.table, 1, "DADDRESS3",
        QStringLiteral("台中市西屯區工業區一路100號第三倉庫B棟二樓"));
    put(content.table, 0, "CS_REF", QStringLiteral("ABCDEFGHIJKLMNOPQRS"));  // one too many
    put(content.table, 1, "CS_REF", QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    put(content.table, 0, "SP_STK_C", QStringLiteral("PART-NUMBER-THAT-IS-THIRTY-TWO-B"));
    put(content.table, 1, "SP_STK_C", QStringLiteral("PARTNUMBERTHATISTHIRTYTWOBYTES12"));
    put(content.table, 1, "REMARK",
        QStringLiteral(
            "本發票所列貨品依貴公司 P.O. No. PO-88201 出貨，分兩批包裝，第一批十二箱已於七"
            "月二十日裝櫃，第二批八箱預計於七月二十七日裝櫃。ALL GOODS INSPECTED."));
    // Two hundred bytes of words: three full lines of the box.
    content.captions.insert(
        QStringLiteral("QRLabel4"),
        QStringLiteral(
            "NINE HUNDRED NINETY NINE THOUSAND NINE HUNDRED NINETY NINE MILLION NINE "
            "HUNDRED NINETY NINE THOUSAND NINE HUNDRED NINETY NINE AND CENTS NINETY NINE "
            "ONLY SAY NINE HUNDRED NINETY NINE ONLY"));
    const auto boxes = elementBoxes(2);
    const auto words = pdfWords(write(content));
    int lineEnds = 0;
    for (const Word& w : words) {
        // The box the word starts in (boxes may overlap: the widest of them).
        double right = -1;
        for (const auto& [box, element] : boxes) {
            const double middle = (w.yMin + w.yMax) / 2;
            if (w.xMin >= box.left() - 0.05 && w.xMin < box.right() && middle > box.top() &&
                middle < box.bottom()) {
                right = std::max(right, box.right());
            }
        }
        ASSERT_GE(right, 0) << w.text.toStdString() << " is in no box";
        EXPECT_LE(w.xMax, right + 0.01) << w.text.toStdString();
        lineEnds += w.xMax > right - 2 ? 1 : 0;
    }
    EXPECT_GE(lineEnds, 5);  // lines that fill their boxes were there to be measured
}

// A PDF is drawn from the pages laid out for the check, on a writer that is not the one drawn
// on: every word is where the writer, laying the pages out on itself, puts it.
// The pages of a PDF as poppler draws them at 150 dpi (in colour or grey), one image file each.
QStringList renderedPages(const QString& pdf, const QString& prefix, bool gray = false) {
    QProcess p;
    QStringList args{QStringLiteral("-r"), QStringLiteral("150"), pdf, prefix};
    if (gray) {
        args.prepend(QStringLiteral("-gray"));
    }
    p.start(QStringLiteral("pdftoppm"), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QFileInfo base(prefix);
    QStringList files =
        QDir(base.path())
            .entryList({base.fileName() + QLatin1String(gray ? "-*.pgm" : "-*.ppm")}, QDir::Files);
    for (QString& f : files) {
        f = QDir(base.path()).filePath(f);
    }
    return files;  // in page order: the page numbers have the same width
}

// The text of a PDF as pdftotext lays it out.
QString layoutText(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The PDF is written by the program's own writer: every word where Qt's writer puts it within
// a hundredth of a point, the same text read back, and pages that render as Qt's do but for
// the edges of glyphs (Qt embeds its own redrawing of the outlines, the PDF the font's own).
TEST_F(Pdf, DrawsThePagesLaidOutForTheCheckAsQtsWriterDrawsThem) {
    ReportContent content = sampleContent(30);  // two pages
    put(content.table, 2, "AMT", 1234547.65);   // drawn smaller
    put(content.table, 3, "SP_STK_C", QStringLiteral("PART-NUMBER-THAT-IS-THIRTY-TWO-B"));
    put(content.table, 29, "REMARK", QStringLiteral("SHIPPED BY SEA\r寄往 台北市內湖區 瑞光路"));
    put(content.table, 5, "ADDRESS1",
        QStringLiteral("Ünïcödé, AVAWAY ff fi 'quotes' 發票 \u2708 \u2701"));
    const QString ownPath = dir.filePath(QStringLiteral("own.pdf"));
    {
        QPdfWriter own(ownPath);
        own.setResolution(1200);
        ASSERT_TRUE(setReportPage(own));
        paintReport(own, QuickRep1(), content);
    }
    const QString drawnPath = write(content);
    const std::vector<Word> own = pdfWords(ownPath);
    const std::vector<Word> drawn = pdfWords(drawnPath);
    ASSERT_EQ(drawn.size(), own.size());
    ASSERT_GT(own.size(), 250u);
    const double hundredthOfAPoint = 0.01 * 25.4 / 72;  // in millimetres
    for (size_t i = 0; i < own.size(); ++i) {
        EXPECT_EQ(drawn[i].text, own[i].text);
        EXPECT_EQ(drawn[i].page, own[i].page);
        EXPECT_NEAR(drawn[i].xMin, own[i].xMin, hundredthOfAPoint) << own[i].text.toStdString();
        EXPECT_NEAR(drawn[i].yMin, own[i].yMin, hundredthOfAPoint) << own[i].text.toStdString();
        EXPECT_NEAR(drawn[i].xMax, own[i].xMax, hundredthOfAPoint) << own[i].text.toStdString();
        EXPECT_NEAR(drawn[i].yMax, own[i].yMax, hundredthOfAPoint) << own[i].text.toStdString();
    }
    EXPECT_EQ(layoutText(drawnPath), layoutText(ownPath));
    // What both pages start with (the page header) is written once, as a form both draw.
    QFile drawnFile(drawnPath);
    ASSERT_TRUE(drawnFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(drawnFile.readAll().count("/Subtype /Form"), 1);

    const QStringList expected = renderedPages(ownPath, dir.filePath(QStringLiteral("q")), true);
    const QStringList pages = renderedPages(drawnPath, dir.filePath(QStringLiteral("o")), true);
    ASSERT_EQ(expected.size(), 2);
    ASSERT_EQ(pages.size(), expected.size());
    for (qsizetype page = 0; page < pages.size(); ++page) {
        const QImage a(expected[page]), b(pages[page]);
        ASSERT_EQ(a.size(), b.size());
        qint64 differ = 0, far = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const int d = std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
                differ += d > 0 ? 1 : 0;
                far += d > 64 ? 1 : 0;
            }
        }
        const qint64 all = qint64(a.width()) * a.height();
        // The glyphs' edges are blended a little differently (Qt embeds its own redrawing of
        // the outlines), nothing more: a glyph that is not there, or not as bold, differs by far
        // more than a quarter of the range.
        EXPECT_LT(differ, all / 50) << "page " << page + 1;
        EXPECT_EQ(far, 0) << "page " << page + 1;
    }
}

// The PDF leaves out the white fills of the bands and boxes over paper nothing has been drawn
// on yet; what was drawn earlier and a later fill covers in part stays covered. Each page is
// the very page drawn with every fill.
TEST_F(Pdf, PagesAreDrawnAsWithEveryWhiteFill) {
    ReportContent content = sampleContent(24);  // two pages
    // The buyer's second address line reaches into the box of the third (empty), whose fill
    // comes later and covers it in part: with glyphs that go below the bottom of their line
    // (half blocks, shades, a double low line), and marks under them.
    const QString below = QString(12, QChar(0x0323));
    put(content.table, 0, "ADDRESS2",
        QStringLiteral("\u2590\u2590\u2592 \u2017\u2017 gjpqy\u0323 \u1F33") + below);
    put(content.table, 0, "DADDRESS1", QStringLiteral("y") + below + QStringLiteral("y"));
    // Numbers too long for their boxes reach past them; a text in doubt (a tab, right-to-left
    // script) keeps the fills after it.
    for (int row = 0; row < 24; row += 3) {
        put(content.table, row, "CS_REF",
            QStringLiteral("g") + below.left(8) + QStringLiteral("j"));
        put(content.table, row, "AMT", 123456789012.25);
    }
    put(content.table, 19, "SP_STK_C", QStringLiteral("tab\there \u0639\u0631\u0628\u064A"));
    put(content.table, 23, "REMARK", QStringLiteral("Remark \u2588") + below);
    content.captions.insert(QStringLiteral("QRLabel4"), QStringLiteral("SAY \u2588") + below);
    auto expectSamePages = [&](const QString& everyFill, const QString& drawnPdf) {
        const QStringList expected = renderedPages(everyFill, everyFill + QStringLiteral("-e"));
        const QStringList drawn = renderedPages(drawnPdf, drawnPdf + QStringLiteral("-d"));
        ASSERT_EQ(expected.size(), 2);
        ASSERT_EQ(drawn.size(), expected.size());
        for (qsizetype page = 0; page < expected.size(); ++page) {
            QFile a(expected[page]), b(drawn[page]);
            ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            EXPECT_TRUE(a.readAll() == b.readAll()) << "page " << page + 1;
        }
    };
    // Without marks the program's own writer writes the PDF: against the same writer given
    // every fill.
    {
        SCOPED_TRACE("own writer");
        PdfWriter writer({reportPageLayout().fullRectPoints().size(), false});
        for (const PageDrawing& page : layOutPdf(QuickRep1(), content).pages) {
            writer.addPage(page, QRectF(), {});
        }
        const QString everyFill = dir.filePath(QStringLiteral("own-every-fill.pdf"));
        QFile file(everyFill);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(writer.finish(PdfDocumentInfo{}));
        file.close();
        expectSamePages(everyFill, write(content));
    }
    // With marks Qt's writer writes it: against Qt's writer drawing every fill.
    QImage marks(160, 110, QImage::Format_RGB32);  // clipped to its box
    marks.fill(Qt::black);
    content.QRImage1 = Picture::fromImage(PictureKind::Bitmap, marks);
    const QString everyFill = dir.filePath(QStringLiteral("every-fill.pdf"));
    {
        QPdfWriter own(everyFill);
        own.setResolution(1200);
        ASSERT_TRUE(setReportPage(own));
        paintReport(own, QuickRep1(), content);
    }
    SCOPED_TRACE("Qt's writer");
    expectSamePages(everyFill, write(content));
}

// An invoice goes into the PDF whole or not at all: a later invoice whose marks the document's
// writer cannot draw fails, and so does the document from then on.
TEST(PdfDocument, ALaterInvoiceWithMarksTheWriterCannotDrawLeavesNoDocument) {
    PdfOutput pdf(QuickRep1(), {});
    pdf.add(sampleContent(2));
    ReportContent marked = sampleContent(2);
    QImage marks(16, 16, QImage::Format_RGB32);
    marks.fill(Qt::black);
    marked.QRImage1 = Picture::fromImage(PictureKind::Bitmap, marks);
    EXPECT_THROW(pdf.add(marked), Error);
    EXPECT_EQ(pdf.invoices(), 1);
    EXPECT_THROW(pdf.add(sampleContent(1)), Error);
    EXPECT_THROW(pdf.finish(), Error);
}

// ---- The pre-print check ----

TEST(PrePrintCheck, FindsEveryKindOfLossOnItsPageAndNothingOnAnInvoiceThatFits) {
    ReportContent content = sampleContent(23);  // two pages: 22 lines, then 1 and the summary
    QImage marks(200, 200, QImage::Format_RGB32);
    marks.fill(Qt::blue);
    content.QRImage1 = Picture::fromImage(PictureKind::Bitmap, marks);
    for (int row = 0; row < 23; ++row) {
        put(content.table, row, "ADDRESS1", QStringLiteral("ACME \u2603 LTD."));  // the header
    }
    put(content.table, 0, "CS_REF", QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    put(content.table, 1, "SP_STK_C", QStringLiteral("PART-NUMBER-THAT-IS-THIRTY-TWO-B"));
    put(content.table, 2, "AMT", 1234547.65);
    put(content.table, 3, "AMT", -1234567890123.45);
    // Thirteen lines where ten fit, two of them shown with a character no face has.
    QString remark;
    for (int i = 1; i <= 13; ++i) {
        remark += QStringLiteral("R%1%2%3")
                      .arg(i)
                      .arg(i <= 2 ? QStringLiteral(" \u2603") : QString())
                      .arg(i < 13 ? QStringLiteral("\r") : QString());
    }
    put(content.table, 22, "REMARK", remark);  // the summary shows the last line's remark
    std::vector<QString> found;
    for (const Finding& f : checkReport(QuickRep1(), content)) {
        found.push_back(describeFinding(f));
    }
    const std::vector<QString> expected = {
        QStringLiteral("pages 1-2, marks picture: the picture of 200 \u00D7 200 pixels is clipped "
                       "to its box of 105 \u00D7 81"),
        QStringLiteral("pages 1-2, buyer address line 1: no glyph for \u2603 (U+2603) in AR PL "
                       "UMing TW"),
        QStringLiteral("page 1, invoice line 1, P.O. number: 1 of 20 characters does not fit"),
        QStringLiteral("page 1, invoice line 2, part number: 15 of 32 characters do not fit"),
        QStringLiteral("page 1, invoice line 3, amount: 1234547.65 printed at 9.5 pt instead of "
                       "10 pt"),
        QStringLiteral("page 1, invoice line 4, amount: -1234567890123.45 printed at 6 pt instead "
                       "of 10 pt, the smallest size, reaching 0.8 mm past its box"),
        QStringLiteral("page 2, amount in words: missing"),
        QStringLiteral("page 2, remark: no glyph for \u2603 (U+2603) in AR PL UMing TW"),
        QStringLiteral("page 2, remark: 3 lines of 13 do not fit"),
    };
    EXPECT_EQ(found, expected);
    // The layout a PDF is drawn from finds the same.
    std::vector<QString> foundForPdf;
    for (const Finding& f : layOutPdf(QuickRep1(), content).findings) {
        foundForPdf.push_back(describeFinding(f));
    }
    EXPECT_EQ(foundForPdf, expected);

    // The same invoice without the faults, and with its words.
    ReportContent fits = sampleContent(23);
    fits.captions.insert(
        QStringLiteral("QRLabel4"),
        QStringLiteral("TWENTY EIGHT THOUSAND THREE HUNDRED NINETY THREE AND CENTS FIFTY ONLY"));
    put(fits.table, 22, "REMARK", QStringLiteral("R1\rR2\rR3\rR4\rR5\rR6\rR7\rR8\rR9\rR10"));
    EXPECT_TRUE(checkReport(QuickRep1(), fits).empty());
}

// The amount in words is read back and compared with the total, the lines' amounts added up to
// the cent; words that cannot be read are told as not checked.
TEST(PrePrintCheck, ReadsTheAmountInWordsBackAndComparesItWithTheTotal) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ReportContent content = sampleContent(3);
    put(content.table, 0, "AMT", 0.1);
    put(content.table, 1, "AMT", 0.2);
    // 949.32 in all; added as doubles 949.3199999999999, which cut to the cent is 949.31.
    put(content.table, 2, "AMT", 949.02);
    const std::pair<const char*, const char*> cases[] = {
        {"NINE HUNDRED FORTY NINE AND CENTS THIRTY TWO ONLY", nullptr},
        {"SAY TOTAL U.S. DOLLARS NINE HUNDRED FORTY-NINE AND 32/100", nullptr},
        {"美金玖佰肆拾玖元參角貳分整", nullptr},
        {"NINE HUNDRED FORTY NINE AND CENTS TWENTY THREE ONLY",
         "page 1: amount in words reads 949.23, the total is 949.32"},
        {"NINE HUNDRED FORTY NINE ONLY",
         "page 1: amount in words reads 949.00, the total is 949.32"},
        {"美金玖佰肆拾玖元整", "page 1: amount in words reads 949.00, the total is 949.32"},
        {"TOTAL AS ABOVE ONLY", "page 1: amount in words not checked: AS is not a number word"},
    };
    for (const auto& [words, finding] : cases) {
        content.captions.insert(QStringLiteral("QRLabel4"), QString::fromUtf8(words));
        const std::vector<Finding> found = checkReport(QuickRep1(), content);
        if (!finding) {
            EXPECT_TRUE(found.empty()) << words << ": " << describeFinding(found[0]).toStdString();
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << words;
        EXPECT_EQ(describeFinding(found[0]).toStdString(), finding);
        EXPECT_EQ(found[0].element->name, QStringLiteral("QRLabel4"));  // framed in the preview
    }
}

}  // namespace
