// The print preview: real windows driven by their keys on the offscreen platform, and what they
// export, print and save read back with poppler.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDataStream>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>
#include <map>
#include <utility>

#include "error.h"
#include "filedialogs.h"
#include "noticebar.h"
#include "previewwindow.h"

using namespace invoice;

namespace {

// ---- Fixtures and helpers ----

// An invoice of rows lines: 0 to 12 lines make one page, 13 to 34 two, 35 to 44 three. The
// page header shows the invoice number of the row then current: H_CI7000 on the first page,
// H_CI7022 on the second, H_CI7034 on the third page of 35 rows.
ReportContent invoiceOf(int rows) {
    ReportContent content;
    MemoryTable& t = content.table;
    t.open();
    for (int i = 0; i < rows; ++i) {
        t.append();
        t.fieldByName(QStringLiteral("CINV")).setAsString(QStringLiteral("H_CI%1").arg(7000 + i));
        t.fieldByName(QStringLiteral("CS_REF")).setAsString(QStringLiteral("PO-%1").arg(i + 1));
        t.fieldByName(QStringLiteral("SP_STK_C")).setAsString(QStringLiteral("YK-%1").arg(i + 1));
        t.fieldByName(QStringLiteral("UOM_QTY")).setAsFloat(120 + i);
        t.fieldByName(QStringLiteral("SALES_PRICE")).setAsFloat(10.2875);
        t.fieldByName(QStringLiteral("AMT")).setAsFloat(1234.5 + i);
        t.fieldByName(QStringLiteral("ADDRESS1")).setAsString(QStringLiteral("ACME LTD."));
        t.post();
    }
    content.captions.insert(QStringLiteral("QRLabel16"), QStringLiteral("1200 PCS"));
    content.captions.insert(QStringLiteral("QRLabel17"), QStringLiteral("USD 12345.5"));
    return content;
}

// Runs the event loop until done() holds or the time is up.
bool waitFor(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

// What the message boxes opened while action ran said; they are dismissed. Any other modal
// window (a file or print dialog) goes to handler, which must close it.
QStringList boxesWhile(const std::function<void()>& action,
                       const std::function<void(QWidget*)>& handler = nullptr) {
    QStringList texts;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            texts << box->text();
            box->buttons().constFirst()->click();
        } else if (modal && handler) {
            handler(modal);
        }
    });
    poll.start();
    action();
    return texts;
}

// A file dialog handler choosing a file name (or cancelling with an empty one).
std::function<void(QWidget*)> chooseFile(const QString& fileName) {
    return [fileName](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
        if (fileName.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed into the name box, as a user would: selectFile() leaves a focused box alone.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(fileName);
        static_cast<QDialog*>(dialog)->accept();  // as its Save or Open button
    };
}

QString run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    EXPECT_TRUE(p.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().data();
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdfPages(const QString& pdf) {
    static const QRegularExpression pages(QStringLiteral(R"(^Pages:\s+(\d+)$)"),
                                          QRegularExpression::MultilineOption);
    const auto m = pages.match(run(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The text of each page.
QStringList pdfPageTexts(const QString& pdf) {
    QStringList pages =
        run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).split(QChar(u'\f'));
    pages.removeLast();  // after the last form feed
    return pages;
}

// The invoice number in each page's header: which page of the invoice each sheet is.
QStringList pageHeaders(const QString& pdf) {
    static const QRegularExpression number(QStringLiteral(R"(H_CI\d+)"));
    QStringList headers;
    for (const QString& page : pdfPageTexts(pdf)) {
        headers << number.match(page).captured();
    }
    return headers;
}

QWidget* sheet(PreviewWindow& w) {
    return w.findChild<QWidget*>(QStringLiteral("sheet"));
}

QImage sheetImage(PreviewWindow& w) {
    return sheet(w)->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
}

int darkPixels(const QImage& gray) {
    int dark = 0;
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* line = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x) {
            dark += line[x] < 128 ? 1 : 0;
        }
    }
    return dark;
}

QString label(PreviewWindow& w, const char* name) {
    return w.findChild<QLabel*>(QLatin1String(name))->text();
}

bool actionEnabled(PreviewWindow& w, const char* name) {
    return w.findChild<QAction*>(QLatin1String(name))->isEnabled();
}

class Preview : public ::testing::Test {
  protected:
    // A preview as the main window opens it; its pages are generated once the event loop turns.
    PreviewWindow& create(ReportContent content) {
        windows.push_back(std::make_unique<PreviewWindow>(std::move(content)));
        return *windows.back();
    }

    // Shown and active, for its keys.
    static void show(PreviewWindow& w) {
        w.resize(1000, 800);
        w.show();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    }

    PreviewWindow& open(ReportContent content) {
        PreviewWindow& w = create(std::move(content));
        show(w);
        return w;
    }

    PreviewWindow& openGenerated(ReportContent content) {
        PreviewWindow& w = open(std::move(content));
        EXPECT_TRUE(waitFor([&] { return w.generationFinished(); }));
        return w;
    }

    // The program's state file goes into the test's own folder.
    Preview() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           dir.filePath(QStringLiteral("config")));
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    QString exported(const PreviewWindow& w) {
        const QString pdf = path(QStringLiteral("export-%1.pdf").arg(++exports));
        w.exportPdf(pdf);
        return pdf;
    }

    QTemporaryDir dir;
    std::vector<std::unique_ptr<PreviewWindow>> windows;
    int exports = 0;
};

// ---- Generation ----

TEST_F(Preview, GeneratesThePagesOneByOneWhileTheEventLoopRuns) {
    const std::pair<int, int> cases[] = {{0, 1}, {30, 2}, {35, 3}};  // lines, pages
    for (const auto& [lines, total] : cases) {
        SCOPED_TRACE(lines);
        PreviewWindow& w = create(invoiceOf(lines));
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Print Preview"));
        // Nothing is generated before the event loop turns; printing waits for all pages.
        EXPECT_EQ(w.pageCount(), 0);
        EXPECT_FALSE(w.generationFinished());
        EXPECT_EQ(label(w, "progressLabel"), QStringLiteral("Generating page 1 of %1…").arg(total));
        EXPECT_EQ(darkPixels(sheetImage(w)), 0);
        EXPECT_FALSE(actionEnabled(w, "printAction"));
        EXPECT_FALSE(actionEnabled(w, "printerSetupAction"));

        // The first page is shown as soon as it exists.
        for (int turn = 0; turn < 100 && w.pageCount() == 0; ++turn) {
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(w.pageCount(), 1);
        EXPECT_EQ(w.generationFinished(), total == 1);
        EXPECT_EQ(actionEnabled(w, "printAction"), total == 1);
        EXPECT_EQ(w.currentPage(), 1);
        EXPECT_EQ(label(w, "pageLabel"), QStringLiteral("Page 1 of 1"));
        EXPECT_GT(darkPixels(sheetImage(w)), 1000);

        show(w);
        ASSERT_TRUE(waitFor([&] { return w.generationFinished(); }));
        EXPECT_EQ(w.pageCount(), total);
        EXPECT_EQ(w.currentPage(), 1);
        EXPECT_EQ(label(w, "pageLabel"), QStringLiteral("Page 1 of %1").arg(total));
        EXPECT_EQ(label(w, "zoomLabel"), QStringLiteral("100 %"));
        EXPECT_FALSE(w.findChild<QLabel*>(QStringLiteral("progressLabel"))->isVisible());
        EXPECT_TRUE(actionEnabled(w, "printAction"));
        EXPECT_TRUE(actionEnabled(w, "printerSetupAction"));
    }
}

TEST_F(Preview, ClosingStopsTheGeneration) {
    // Hidden, the window generates nothing more; shown again, it goes on.
    PreviewWindow& w = open(invoiceOf(600));
    ASSERT_TRUE(waitFor([&] { return w.pageCount() >= 1; }));
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    const int generated = w.pageCount();
    QTest::qWait(200);
    EXPECT_EQ(w.pageCount(), generated);
    EXPECT_FALSE(w.generationFinished());
    w.show();
    EXPECT_TRUE(waitFor([&] { return w.generationFinished(); }));

    // Closed for good, the window goes with nothing of it left running (ASan watches).
    QPointer<PreviewWindow> closing = new PreviewWindow(invoiceOf(600));
    closing->setAttribute(Qt::WA_DeleteOnClose);
    closing->show();
    ASSERT_TRUE(waitFor([&] { return closing->pageCount() >= 1; }));
    closing->close();
    EXPECT_TRUE(waitFor([&] { return closing.isNull(); }));
    QTest::qWait(100);
}

TEST_F(Preview, ShowsTheInvoiceAsItWasWhenOpened) {
    ReportContent source = invoiceOf(30);
    PreviewWindow& w = create(source);
    // The main window goes on with its table and captions while the pages are generated.
    source.table.first();
    source.table.edit();
    source.table.fieldByName(QStringLiteral("CS_REF")).setAsString(QStringLiteral("CHANGED"));
    source.table.post();
    source.table.append();
    source.table.post();
    source.captions.insert(QStringLiteral("QRLabel17"), QStringLiteral("USD CHANGED"));
    show(w);
    ASSERT_TRUE(waitFor([&] { return w.generationFinished(); }));
    EXPECT_EQ(w.pageCount(), 2);
    const QString text = pdfPageTexts(exported(w)).join(u'\n');
    EXPECT_TRUE(text.contains(QStringLiteral("PO-1\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("USD 12345.5")));
    EXPECT_FALSE(text.contains(QStringLiteral("CHANGED")));
}

// ---- Keys ----

TEST_F(Preview, PageKeysMoveBetweenPagesAndStopAtTheEnds) {
    PreviewWindow& w = openGenerated(invoiceOf(35));
    ASSERT_EQ(w.pageCount(), 3);
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int page;
    };
    const Step steps[] = {
        {Qt::Key_PageUp, Qt::NoModifier, 1},        {Qt::Key_Home, Qt::NoModifier, 1},
        {Qt::Key_PageDown, Qt::NoModifier, 2},      {Qt::Key_PageDown, Qt::NoModifier, 3},
        {Qt::Key_PageDown, Qt::NoModifier, 3},      {Qt::Key_End, Qt::NoModifier, 3},
        {Qt::Key_PageUp, Qt::NoModifier, 2},        {Qt::Key_Home, Qt::NoModifier, 1},
        {Qt::Key_End, Qt::NoModifier, 3},           {Qt::Key_PageUp, Qt::ControlModifier, 1},
        {Qt::Key_PageDown, Qt::ControlModifier, 3},
    };
    // The sheet shows the page the status bar names: one picture for each page.
    std::map<int, QImage> shown{{1, sheetImage(w)}};
    for (const Step& s : steps) {
        QTest::keyClick(&w, s.key, s.modifiers);
        const std::string step = QKeySequence(s.key | s.modifiers).toString().toStdString();
        ASSERT_EQ(w.currentPage(), s.page) << step;
        EXPECT_EQ(label(w, "pageLabel"), QStringLiteral("Page %1 of 3").arg(s.page)) << step;
        const QImage image = sheetImage(w);
        const auto [seen, added] = shown.emplace(s.page, image);
        EXPECT_TRUE(added || seen->second == image) << step;
    }
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_NE(shown[1], shown[2]);
    EXPECT_NE(shown[2], shown[3]);
}

TEST_F(Preview, ZoomKeysScaleThePage) {
    PreviewWindow& w = openGenerated(invoiceOf(1));
    auto* area = w.findChild<QScrollArea*>(QStringLiteral("pageArea"));
    QWidget* page = sheet(w);
    // 100 %: the paper at its real size, 8.5 × 11 inches at the screen's logical resolution.
    const QSize real(qRound(215.9 / 25.4 * w.logicalDpiX()),
                     qRound(279.4 / 25.4 * w.logicalDpiY()));
    EXPECT_EQ(page->size(), real);
    EXPECT_DOUBLE_EQ(w.zoomPercent(), 100);

    const auto zoomShown = [&] {
        EXPECT_EQ(label(w, "zoomLabel"), QStringLiteral("%1 %").arg(qRound(w.zoomPercent())));
        EXPECT_NEAR(page->width(), real.width() * w.zoomPercent() / 100, 1);
    };
    for (QSize window : {QSize(1000, 800), QSize(700, 1100)}) {
        SCOPED_TRACE(window.width());
        w.resize(window);
        QTest::keyClick(&w, Qt::Key_W);  // to width: no sideways scrolling, little room left
        QCoreApplication::processEvents();
        const QWidget* viewport = area->viewport();
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
        EXPECT_LE(page->width(), viewport->width());
        EXPECT_GT(page->width(), viewport->width() - 40);
        zoomShown();

        QTest::keyClick(&w, Qt::Key_F);  // to fit: the whole page, touching one pair of sides
        QCoreApplication::processEvents();
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(area->verticalScrollBar()->isVisible());
        EXPECT_LE(page->width(), viewport->width());
        EXPECT_LE(page->height(), viewport->height());
        EXPECT_TRUE(page->width() > viewport->width() - 40 ||
                    page->height() > viewport->height() - 40);
        zoomShown();

        QTest::keyClick(&w, Qt::Key_0, Qt::ControlModifier);
        EXPECT_EQ(page->size(), real);
        EXPECT_DOUBLE_EQ(w.zoomPercent(), 100);
        zoomShown();
    }

    // A fitted page follows the window's size.
    w.resize(800, 600);
    QTest::keyClick(&w, Qt::Key_F);
    const int fitted = page->height();
    w.resize(1200, 1000);
    QCoreApplication::processEvents();
    EXPECT_GT(page->height(), fitted + 150);
}

// ---- The pre-print check ----

TEST_F(Preview, TheNoticeBarListsWhatThePagesLoseAndAChosenLineFramesItsElement) {
    // Two pages; the last line, on page 2, with a P.O. number one character too long; no words.
    ReportContent content = invoiceOf(26);
    MemoryTable& t = content.table;
    for (t.first(); t.currentIndex() < 25; t.next()) {
    }
    t.edit();
    t.fieldByName(QStringLiteral("CS_REF")).setAsString(QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    t.post();
    PreviewWindow& w = openGenerated(content);
    auto* bar = w.findChild<QWidget*>(QStringLiteral("noticeBar"));
    auto* list = w.findChild<QListWidget*>(QStringLiteral("noticeList"));
    auto* outline = dynamic_cast<ElementOutline*>(w.findChild<QWidget*>("elementOutline"));
    ASSERT_TRUE(bar && list && outline);
    EXPECT_TRUE(bar->isVisible());
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) {
        lines << list->item(i)->text();
    }
    EXPECT_EQ(lines, QStringList({"page 2, invoice line 26, P.O. number: 1 of 20 characters does "
                                  "not fit",
                                  "page 2, amount in words: missing"}));
    EXPECT_TRUE(outline->frame().isEmpty());

    // The page is shown and the element framed, around its text.
    const auto expectedFrame = [&](double leftMm, double topMm, double widthMm, double heightMm) {
        const double scale = sheet(w)->width() / 215.9;
        return QRectF(leftMm * scale, topMm * scale, widthMm * scale, heightMm * scale)
            .toAlignedRect()
            .adjusted(-3, -3, 3, 3);
    };
    const auto framed = [&](const QRect& frame) {
        const QImage image = sheet(w)->grab().toImage();
        const QColor edge = image.pixelColor(frame.center().x(), frame.top() + 1);
        int ink = 0;
        for (int y = frame.top() + 4; y < frame.bottom() - 3; ++y) {
            for (int x = frame.left() + 4; x < frame.right() - 3; ++x) {
                ink += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
            }
        }
        return edge.red() > 150 && edge.green() < 100 && ink > 0;
    };
    const double mm = 25.4 / 96;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(w.currentPage(), 2);
    // The fourth detail band of page 2, at 106.8 + 3 × 7.1 mm; the P.O. number's box in it.
    const QRect poFrame = expectedFrame(10 + 122 * mm, 128.1 + 6 * mm, 127 * mm, 17 * mm);
    EXPECT_LE((outline->frame().topLeft() - poFrame.topLeft()).manhattanLength(), 2);
    EXPECT_LE((outline->frame().bottomRight() - poFrame.bottomRight()).manhattanLength(), 2);
    EXPECT_TRUE(framed(outline->frame()));

    // Another page shows no frame; Enter on a line chooses it as a click does.
    QTest::keyClick(&w, Qt::Key_PageUp);
    EXPECT_EQ(w.currentPage(), 1);
    EXPECT_TRUE(outline->frame().isEmpty());
    EXPECT_FALSE(framed(poFrame));
    list->setFocus();
    list->setCurrentRow(1);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(w.currentPage(), 2);
    // The summary after the fifth band; the words' box in it (empty: no ink to frame).
    const QRect wordsFrame =
        expectedFrame(10 + 170 * mm, 106.8 + 4 * 7.1 + 46 * mm, 561 * mm, 42 * mm);
    EXPECT_LE((outline->frame().topLeft() - wordsFrame.topLeft()).manhattanLength(), 2);

    // An invoice that loses nothing shows no bar.
    ReportContent fits = invoiceOf(26);
    fits.captions.insert(QStringLiteral("QRLabel4"), QStringLiteral("SAY TOTAL ONLY"));
    PreviewWindow& clean = openGenerated(fits);
    EXPECT_FALSE(clean.findChild<QWidget*>(QStringLiteral("noticeBar"))->isVisible());
}

TEST_F(Preview, EscapeClosesTheWindow) {
    PreviewWindow& w = openGenerated(invoiceOf(1));
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

// ---- Export, print ----

TEST_F(Preview, ExportWritesEveryPageToAPdf) {
    PreviewWindow& w = openGenerated(invoiceOf(30));
    const QString chosen = path(QStringLiteral("invoice"));  // the extension is added
    const QStringList boxes = boxesWhile(
        [&] { QTest::keyClick(&w, Qt::Key_E, Qt::ControlModifier); }, chooseFile(chosen));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
    const QString pdf = chosen + QStringLiteral(".pdf");
    ASSERT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(pdfPages(pdf), 2);
    EXPECT_EQ(pageHeaders(pdf),
              (QStringList{QStringLiteral("H_CI7000"), QStringLiteral("H_CI7022")}));

    // Cancelling the file dialog writes nothing.
    boxesWhile([&] { QTest::keyClick(&w, Qt::Key_E, Qt::ControlModifier); }, chooseFile({}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(Preview, SavingUnderANameWithoutExtensionAsksBeforeReplacingAFile) {
    // The name typed is completed with the command's extension; a file of that name is replaced
    // only when the user says so, as for a name typed in full.
    PreviewWindow& w = openGenerated(invoiceOf(1));
    const std::pair<Qt::Key, const char*> commands[] = {{Qt::Key_E, "pdf"}, {Qt::Key_S, "ipf"}};
    for (const auto& [key, extension] : commands) {
        SCOPED_TRACE(extension);
        w.activateWindow();  // for its keys, after the dialogs of the turn before
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        const QString typed = path(QStringLiteral("kept"));
        const QString file = typed + u'.' + QLatin1String(extension);
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier file");
        old.close();
        bool accepted = false;
        const QStringList boxes = boxesWhile(
            [&] { QTest::keyClick(&w, key, Qt::ControlModifier); },
            [&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
                if (std::exchange(accepted, true)) {
                    return;
                }
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
                // Accepted from the event loop, so that the question it asks is answered as
                // any box is (its first button: replace).
                QTimer::singleShot(0, dialog,
                                   [dialog] { static_cast<QDialog*>(dialog)->accept(); });
            });
        ASSERT_EQ(boxes.size(), 1) << boxes.join(u'\n').toStdString();
        EXPECT_TRUE(
            boxes[0].contains(QFileInfo(file).fileName() + QStringLiteral(" already exists")))
            << boxes[0].toStdString();
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_NE(old.readAll(), QByteArray("an earlier file"));  // replaced, as answered
        old.close();
    }
}

TEST(FileDialogs, SuggestTheInvoiceNumberAsASafeFileName) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("6070054"), QStringLiteral("invoice-6070054.pdf")},
        {QStringLiteral(" 6070054 "), QStringLiteral("invoice-6070054.pdf")},
        {QString(), QStringLiteral("invoice.pdf")},
        {QStringLiteral("  "), QStringLiteral("invoice.pdf")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("invoice-.._.._etc_passwd.pdf")},
        {QStringLiteral("A\\B:C*D?E\"F<G>H|I"), QStringLiteral("invoice-A_B_C_D_E_F_G_H_I.pdf")},
        {QStringLiteral("CI 70\t01\n"), QStringLiteral("invoice-CI_70_01.pdf")},
        {QStringLiteral("-rf"), QStringLiteral("invoice--rf.pdf")},
        {QStringLiteral("發票-7001"), QStringLiteral("invoice-發票-7001.pdf")},
        {QStringLiteral("A😀B"), QStringLiteral("invoice-A_B.pdf")},  // a pair, one '_'
        {QString(100, u'9'), QStringLiteral("invoice-") + QString(64, u'9') + ".pdf"},
    };
    for (const auto& [number, name] : cases) {
        EXPECT_EQ(suggestedFileName(number, QStringLiteral("pdf")).toStdString(),
                  name.toStdString());
    }
    EXPECT_EQ(suggestedFileName(QStringLiteral("7"), QStringLiteral("ipf")),
              QStringLiteral("invoice-7.ipf"));
}

TEST_F(Preview, SaveAndExportSuggestTheInvoiceInTheFolderLastUsed) {
    ReportContent content = invoiceOf(1);
    content.invoiceNumber = QStringLiteral("60/70 054");
    PreviewWindow& w = openGenerated(content);
    const QString folder = path(QStringLiteral("invoices"));
    ASSERT_TRUE(QDir().mkdir(folder));
    struct Step {
        Qt::Key key;
        QString suggested;
        QString typed;  // empty: the suggestion is taken
        QString written;
    };
    const Step steps[] = {
        {Qt::Key_E, QStringLiteral("invoice-60_70_054.pdf"), folder + QStringLiteral("/first"),
         folder + QStringLiteral("/first.pdf")},
        // The folder chosen before, and the suggestion as it stands.
        {Qt::Key_S, QStringLiteral("invoice-60_70_054.ipf"), QString(),
         folder + QStringLiteral("/invoice-60_70_054.ipf")},
        {Qt::Key_E, QStringLiteral("invoice-60_70_054.pdf"), QString(),
         folder + QStringLiteral("/invoice-60_70_054.pdf")},
    };
    bool first = true;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.written.toStdString());
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        QString directory, suggested;
        const QStringList boxes = boxesWhile(
            [&] { QTest::keyClick(&w, step.key, Qt::ControlModifier); },
            [&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                directory = dialog->directory().absolutePath();
                suggested = name->text();
                if (!step.typed.isEmpty()) {
                    name->setText(step.typed);
                }
                static_cast<QDialog*>(dialog)->accept();
            });
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
        EXPECT_EQ(suggested, step.suggested);
        if (!std::exchange(first, false)) {
            EXPECT_EQ(directory, folder);
        }
        EXPECT_TRUE(QFile::exists(step.written));
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);
    // Kept for the next run in the program's own state file.
    QSettings state(path(QStringLiteral("config/invoice/preview.conf")), QSettings::IniFormat);
    EXPECT_EQ(state.value(QStringLiteral("files/folder")).toString(), folder);
    EXPECT_EQ(lastUsedFolder(), folder);
}

// Lowers the file-size limit of this process for its lifetime: a write beyond it fails with
// EFBIG (SIGXFSZ ignored meanwhile).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(Preview, AFailedSaveOrExportShowsTheErrorAndKeepsTheEarlierFile) {
    PreviewWindow& w = openGenerated(invoiceOf(30));
    const std::pair<Qt::Key, const char*> commands[] = {{Qt::Key_E, "pdf"}, {Qt::Key_S, "ipf"}};
    for (const auto& [key, extension] : commands) {
        SCOPED_TRACE(extension);
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        const QString file = path(QStringLiteral("kept.") + QLatin1String(extension));
        const QByteArray earlier = QByteArray("an earlier file\n").repeated(20);
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(earlier);
        old.close();
        QStringList boxes;
        {
            const FileSizeLimit limit(1024);  // less than either file takes
            bool accepted = false;
            boxes = boxesWhile([&] { QTest::keyClick(&w, key, Qt::ControlModifier); },
                               [&](QWidget* modal) {
                                   auto* dialog = qobject_cast<QFileDialog*>(modal);
                                   ASSERT_NE(dialog, nullptr);
                                   if (std::exchange(accepted, true)) {
                                       return;
                                   }
                                   dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                                       ->setText(path(QStringLiteral("kept")));
                                   QTimer::singleShot(0, dialog, [dialog] {
                                       static_cast<QDialog*>(dialog)->accept();
                                   });
                               });
        }
        // Replace it? Yes; then the write fails.
        ASSERT_EQ(boxes.size(), 2) << boxes.join(u'\n').toStdString();
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("already exists"))) << boxes[0].toStdString();
        EXPECT_EQ(boxes[1].toStdString(),
                  QStringLiteral("Cannot write file %1. File too large.").arg(file).toStdString());
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_TRUE(old.readAll() == earlier);
        old.close();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).join(u' ').toStdString(),
              "kept.ipf kept.pdf");  // no temporary file left
}

TEST_F(Preview, PrintHonoursThePageRangeAndTheCopies) {
    PreviewWindow& w = openGenerated(invoiceOf(35));
    QTest::keyClick(&w, Qt::Key_PageDown);  // the current page: 2
    const QString p1 = QStringLiteral("H_CI7000"), p2 = QStringLiteral("H_CI7022"),
                  p3 = QStringLiteral("H_CI7034");
    struct Case {
        QPrinter::PrintRange range;
        int from, to, copies;
        bool collate;
        QStringList sheets;
    };
    const Case cases[] = {
        {QPrinter::AllPages, 0, 0, 1, true, {p1, p2, p3}},
        {QPrinter::PageRange, 2, 3, 2, true, {p2, p3, p2, p3}},
        {QPrinter::PageRange, 2, 3, 2, false, {p2, p2, p3, p3}},
        {QPrinter::PageRange, 3, 9, 1, true, {p3}},
        {QPrinter::CurrentPage, 0, 0, 1, true, {p2}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(++n);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path(QStringLiteral("print-%1.pdf").arg(n)));
        printer.setPageSize(QPageSize(QPageSize::A4));  // the print is on Letter all the same
        printer.setPrintRange(c.range);
        if (c.range == QPrinter::PageRange) {
            printer.setFromTo(c.from, c.to);
        }
        printer.setCopyCount(c.copies);
        printer.setCollateCopies(c.collate);
        w.printOn(printer);
        EXPECT_TRUE(w.printing());
        QPointer progress = w.findChild<QProgressDialog*>(QStringLiteral("printProgress"));
        ASSERT_FALSE(progress.isNull());
        EXPECT_TRUE(progress->isVisible());
        ASSERT_TRUE(waitFor([&] { return !w.printing(); }));
        EXPECT_TRUE(progress.isNull() || !progress->isVisible());
        EXPECT_EQ(pageHeaders(printer.outputFileName()), c.sheets);
        EXPECT_EQ(run(QStringLiteral("pdfinfo"), {printer.outputFileName()})
                      .contains(QStringLiteral("612 x 792 pts (letter)")),
                  true);
    }

    // A range beyond the invoice's pages prints nothing and says so.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path(QStringLiteral("none.pdf")));
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(4, 5);
    EXPECT_THROW(w.printOn(printer), Error);
    EXPECT_FALSE(w.printing());
}

TEST_F(Preview, CancelStopsThePrintBetweenPages) {
    PreviewWindow& w = openGenerated(invoiceOf(600));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path(QStringLiteral("cancelled.pdf")));
    w.printOn(printer);
    auto* progress = w.findChild<QProgressDialog*>(QStringLiteral("printProgress"));
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(waitFor([&] { return progress->value() >= 2; }));
    EXPECT_THROW(w.printOn(printer), Error);  // one print at a time
    EXPECT_TRUE(progress->labelText().startsWith(QStringLiteral("Printing page")));
    auto* cancel = progress->findChild<QAbstractButton*>();
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(w.printing());
    QTest::qWait(100);
    EXPECT_FALSE(w.printing());
    // The printer is free again.
    printer.setOutputFileName(path(QStringLiteral("after.pdf")));
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(1, 1);
    w.printOn(printer);
    ASSERT_TRUE(waitFor([&] { return !w.printing(); }));
    EXPECT_EQ(pdfPages(printer.outputFileName()), 1);
}

TEST_F(Preview, PrintWithoutAnInstalledPrinterOnlySaysSo) {
    if (!QPrinterInfo::availablePrinterNames().isEmpty()) {
        GTEST_SKIP() << "a printer is installed here";
    }
    PreviewWindow& w = open(invoiceOf(600));
    // While the pages are generated the key does nothing.
    EXPECT_TRUE(boxesWhile([&] { QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier); }).isEmpty());
    ASSERT_TRUE(waitFor([&] { return w.generationFinished(); }));
    const QStringList boxes =
        boxesWhile([&] { QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier); });
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("No printer is installed.")))
        << boxes[0].toStdString();
    EXPECT_FALSE(w.printing());
}

TEST_F(Preview, PrinterSetupWorksOnTheProgramsPrinter) {
    PreviewWindow& first = openGenerated(invoiceOf(35));
    PreviewWindow& second = openGenerated(invoiceOf(1));
    QPrinter& shared = PreviewWindow::sharedPrinter();
    for (PreviewWindow* w : {&first, &second}) {
        QPrintDialog* seen = nullptr;
        int maxPage = 0;
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        boxesWhile([&] { QTest::keyClick(w, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier); },
                   [&](QWidget* modal) {
                       seen = qobject_cast<QPrintDialog*>(modal);
                       ASSERT_NE(seen, nullptr);
                       EXPECT_EQ(seen->printer(), &shared);
                       maxPage = seen->maxPage();
                       seen->reject();
                   });
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(maxPage, w->pageCount());
    }
}

// ---- The page file ----

TEST_F(Preview, SavedPagesLoadAsTheSamePages) {
    ReportContent content = invoiceOf(30);
    content.invoiceNumber = QStringLiteral("6070054");  // saved again alike only if it is kept
    QImage marks(60, 40, QImage::Format_RGB32);
    marks.fill(Qt::red);
    for (int x = 0; x < 60; x += 4) {
        for (int y = 0; y < 40; ++y) {
            marks.setPixel(x, y, qRgb(0, 0, 255));
        }
    }
    content.QRImage1 = Picture::fromImage(PictureKind::Bitmap, marks);
    content.captions.insert(QStringLiteral("QRLabel4"), QStringLiteral("台北市\r內湖區"));
    content.table.first();
    content.table.edit();
    content.table.fieldByName(QStringLiteral("CS_REF")).setAsString(QString());  // empty, not null
    content.table.post();
    PreviewWindow& saved = openGenerated(content);
    const QString file = path(QStringLiteral("invoice.ipf"));
    boxesWhile([&] { QTest::keyClick(&saved, Qt::Key_S, Qt::ControlModifier); }, chooseFile(file));
    ASSERT_TRUE(QFile::exists(file));

    PreviewWindow& loaded = openGenerated(invoiceOf(0));
    const QStringList boxes = boxesWhile(
        [&] { QTest::keyClick(&loaded, Qt::Key_O, Qt::ControlModifier); }, chooseFile(file));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return loaded.generationFinished(); }));
    EXPECT_EQ(loaded.pageCount(), 2);
    EXPECT_EQ(loaded.currentPage(), 1);
    EXPECT_EQ(label(loaded, "pageLabel"), QStringLiteral("Page 1 of 2"));
    EXPECT_EQ(sheetImage(loaded), sheetImage(saved));

    // The same invoice: saved again, the same bytes; drawn, the same pages.
    const QString again = path(QStringLiteral("again.ipf"));
    loaded.savePages(again);
    QFile a(file), b(again);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray bytes = a.readAll();
    EXPECT_TRUE(bytes.startsWith("INVOICE-PAGES"));
    EXPECT_EQ(bytes, b.readAll());
    const QString pdfSaved = exported(saved), pdfLoaded = exported(loaded);
    EXPECT_EQ(pdfPageTexts(pdfSaved), pdfPageTexts(pdfLoaded));
    const QString raster = path(QStringLiteral("raster"));
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("40"),
                                     QStringLiteral("-gray"), pdfSaved, raster + u'a'});
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("40"),
                                     QStringLiteral("-gray"), pdfLoaded, raster + u'b'});
    for (const char* page : {"-1.pgm", "-2.pgm"}) {
        const QImage pa(raster + u'a' + QLatin1String(page)),
            pb(raster + u'b' + QLatin1String(page));
        ASSERT_FALSE(pa.isNull());
        EXPECT_EQ(pa, pb) << page;
    }
}

TEST_F(Preview, APictureThePageFileCannotHoldIsAnErrorAndNoFileIsWritten) {
    // Reading a page file back refuses a picture over 16384 pixels a side, so none is written.
    ReportContent content = invoiceOf(1);
    QImage marks(16385, 2, QImage::Format_RGB32);
    marks.fill(Qt::red);
    content.QRImage1 = Picture::fromImage(PictureKind::Bitmap, marks);
    PreviewWindow& w = openGenerated(content);
    const QString file = path(QStringLiteral("wide.ipf"));
    const QStringList boxes =
        boxesWhile([&] { QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier); }, chooseFile(file));
    EXPECT_EQ(boxes,
              QStringList{QStringLiteral("The picture (16385 × 2 pixels) cannot be saved.")});
    EXPECT_FALSE(QFile::exists(file));

    // A file already there stays as it was.
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::WriteOnly));
    before.write("the pages saved before");
    before.close();
    EXPECT_THROW(w.savePages(file), Error);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    EXPECT_EQ(before.readAll(), QByteArray("the pages saved before"));
}

// A page file written by hand: the table's fields, a row count, the rows (each with only its
// invoice number), a caption count without the captions, the empty picture.
QByteArray pageFile(qint32 rows, qint32 captions, const QStringList& invoiceNumbers = {}) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out.writeRawData("INVOICE-PAGES", 13);
    out << quint32(1);
    const MemoryTable table = makeInvoiceLineTable();
    const auto& fields = table.fieldDefs();
    out << qint32(fields.size());
    for (const MemFieldDef& f : fields) {
        out << f.name << qint32(f.type) << qint32(f.size);
    }
    out << rows;
    for (const QString& number : invoiceNumbers) {
        out << quint8(1) << number;  // CINV, the first field
        for (size_t f = 1; f < fields.size(); ++f) {
            out << quint8(0);
        }
    }
    out << captions << qint32(PictureKind::Empty) << QByteArray();
    return bytes;
}

TEST_F(Preview, DamagedPageFilesAreRefusedAndThePagesStay) {
    PreviewWindow& w = openGenerated(invoiceOf(35));
    QTest::keyClick(&w, Qt::Key_PageDown);
    const QString good = path(QStringLiteral("good.ipf"));
    w.savePages(good);
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = goodFile.readAll();

    QByteArray otherVersion = bytes;
    otherVersion[16] = 3;
    // An empty picture ends the file: its kind (qint32) and no image data. Kind 9 is none.
    QByteArray badPicture = bytes.chopped(8);
    {
        QDataStream out(&badPicture, QIODevice::Append);
        out << qint32(9) << QByteArray();
    }
    struct Case {
        const char* name;
        QByteArray content;
        const char* message;
    };
    const Case cases[] = {
        {"empty", {}, "is not a page file of the print preview"},
        {"magic", QByteArray("INVOICE-PICTS") + bytes.mid(13), "is not a page file"},
        {"version", otherVersion, "has format version 3; this program reads versions 1 to 2 only"},
        {"half", bytes.left(bytes.size() / 2), "is damaged"},
        {"short", bytes.chopped(1), "is damaged"},
        {"longer", bytes + QByteArray(1, '\0'), "is damaged"},
        {"negative rows", pageFile(-1, 0), "is damaged"},
        {"too many rows", pageFile(1'000'001, 0), "is damaged"},
        {"rows missing", pageFile(3, 0), "is damaged"},
        {"negative captions", pageFile(0, -1), "is damaged"},
        {"text longer than its field",
         pageFile(1, 0, {QStringLiteral("H_CI700000000")}),  // CINV holds 12
         "is damaged"},
        {"picture", badPicture, "The picture in the page file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("%1.ipf").arg(QLatin1String(c.name)));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        try {
            w.loadPages(file);
            ADD_FAILURE() << "loaded";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.message))) << e.what();
            EXPECT_TRUE(e.message().contains(file)) << e.what();
        }
        EXPECT_TRUE(w.generationFinished());
        EXPECT_EQ(w.pageCount(), 3);
        EXPECT_EQ(w.currentPage(), 2);
    }
    EXPECT_THROW(w.loadPages(path(QStringLiteral("missing.ipf"))), Error);

    // From the command, the refusal is an error box; the pages shown stay.
    const QStringList boxes =
        boxesWhile([&] { QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier); },
                   chooseFile(path(QStringLiteral("half.ipf"))));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0],
              QStringLiteral("The page file %1 is damaged.").arg(path(QStringLiteral("half.ipf"))));
    EXPECT_EQ(w.currentPage(), 2);
    EXPECT_EQ(pageHeaders(exported(w)),
              (QStringList{QStringLiteral("H_CI7000"), QStringLiteral("H_CI7022"),
                           QStringLiteral("H_CI7034")}));

    // The files above are refused for their faults alone: sound, the same file loads (one of
    // format version 1, which carries no invoice number).
    const QString sound = path(QStringLiteral("sound.ipf"));
    QFile f(sound);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(pageFile(1, 0, {QStringLiteral("H_CI70000000")}));
    f.close();
    w.loadPages(sound);
    ASSERT_TRUE(waitFor([&] { return w.generationFinished(); }));
    EXPECT_EQ(w.pageCount(), 1);
    EXPECT_EQ(w.currentPage(), 1);
    EXPECT_EQ(pageHeaders(exported(w)), QStringList{QStringLiteral("H_CI70000000")});
}

}  // namespace
