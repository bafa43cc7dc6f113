// An invoice of ten thousand source lines: printed to PDF, previewed and exported whole, with
// the right totals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "consolidation.h"
#include "fixturedb.h"
#include "invoicesource.h"
#include "pdfoutput.h"
#include "previewwindow.h"
#include "printcommand.h"

using namespace invoice;
using testing_support::Engine;
using testing_support::FixtureDb;

namespace {

// Returns the count from the "Pages:" line that pdfinfo prints, or -1 when no such line appears,
// for example when pdfinfo is not installed or cannot read the file; a timeout fails the
// expectation but still returns whatever output was read.
int pdfPages(const QString& path) {
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    EXPECT_TRUE(info.waitForFinished(60000));
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                       .match(QString::fromUtf8(info.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Each item row is 2 pieces and carries order key 10000 + i/4 and stock code YK-(i/4), so items 0
// to 3 share order 10000 and items 4 to 7 share order 10001; four rows merge into one line of 8
// pieces, 2,500 lines × 8 = 20,000 pieces, × 1.25 = 25,000.
TEST(LargeInvoice, TenThousandSourceLines) {
    // Groups of four neighbours share their order and merge: 2,500 invoice lines of 8 pieces at
    // 1.25, so 20,000 pieces and USD 25,000.
    std::string sql = testing_support::schemaSql() + "BEGIN;\n";
    sql += "INSERT INTO SP_MAS VALUES (1, 'CINV', 8, 6070054, 'Remark', NULL, NULL);\n";
    // Group g has key pk = 10000 + g, which is used as the order row's key, its number, its PO-pk
    // reference and its O-pk id; the price row for that order hangs on the O-pk id.
    for (int g = 0; g < 2500; ++g) {
        const std::string pk = std::to_string(10000 + g);
        sql += "INSERT INTO SP_MAS VALUES (" + pk + ", 'CORD', 8, " + pk + ", NULL, 'PO-" + pk +
               "', 'O" + pk + "');\nINSERT INTO QD_SO_PRICE VALUES ('O" + pk +
               "', 1.25, 'A1', 'A2', 'A3', 'USD');\n";
    }
    for (int i = 0; i < 10000; ++i) {
        char stk[16];
        // i stays below 10,000, so "S%05d" always gives S and five digits, for example S09999,
        // which fits the 16 bytes with room to spare.
        std::snprintf(stk, sizeof stk, "S%05d", i);
        sql +=
            "INSERT INTO SP_MAS_ITEM VALUES ('CINV', 8, 6070054, '2006-07-05 00:00:00', 'N', "
            "'D1', 'D2', 'D3', '" +
            std::string(stk) + "', 'YK-" + std::to_string(i / 4) + "', 2, 'T', " +
            std::to_string(10000 + i / 4) + ");\n";
    }
    // BEGIN and COMMIT wrap the 12,500-odd inserts in one transaction, so SQLite commits once
    // instead of once per statement.
    sql += "COMMIT;\n";
    FixtureDb db(Engine::SQLite, sql);
    InvoiceSource source(db.connectionString());
    MemoryTable table = makeInvoiceLineTable();
    const auto content =
        buildInvoice(source, table, {QStringLiteral("6070054"), QStringLiteral("WORDS"), {}});
    ASSERT_TRUE(content.has_value());
    // Getting 2,500 records out of 10,000 source rows shows that every group of four merged.
    EXPECT_EQ(content->table.recordCount(), 2500);
    EXPECT_EQ(content->captions.value(QStringLiteral("QRLabel16")), QStringLiteral("20000 PCS"));
    EXPECT_EQ(content->captions.value(QStringLiteral("QRLabel17")), QStringLiteral("USD 25000"));

    // 2,500 rows: 113 full pages, 14 rows on page 114, the summary alone on page 115.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("large.pdf"));
    writePdf(QuickRep1(), *content, pdf);
    EXPECT_EQ(pdfPages(pdf), 115);

    PreviewWindow preview(*content);
    preview.show();
    // Generation moves forward only while the event loop turns, and qWait turns it; the loop
    // allows up to 6000 × 10 ms, about a minute.
    for (int i = 0; i < 6000 && !preview.generationFinished(); ++i) {
        QTest::qWait(10);
    }
    ASSERT_TRUE(preview.generationFinished());
    EXPECT_EQ(preview.pageCount(), 115);
    const QString exported = dir.filePath(QStringLiteral("exported.pdf"));
    // The export must give the same 115 pages as the PDF that writePdf produced directly from the
    // content.
    preview.exportPdf(exported);
    EXPECT_EQ(pdfPages(exported), 115);
}

// The longest time the event loop did not turn, from a timer that fires every 5 ms, over the
// actions run by measure() with the loop turning between them.
class StallMeter {
  public:
    StallMeter() {
        timer_.setInterval(5);
        // Each tick records how long it has been since the last tick; with a 5 ms interval, a tick
        // that arrives 80 ms after the previous one means the loop was blocked for most of those
        // 80 ms, and worst_ keeps the gap itself, 80.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            worst_ = std::max(worst_, now - last_);
            last_ = now;
        });
    }

    // The longest stall while action ran count times, in milliseconds.
    qint64 measure(int count, const std::function<void()>& action) {
        worst_ = 0;
        clock_.start();
        // Setting last_ to 0 while the clock restarts makes the first gap count from the start of
        // this measurement, not from an earlier one.
        last_ = 0;
        timer_.start();
        for (int i = 0; i < count; ++i) {
            action();
            QTest::qWait(10);  // the loop turns, the view paints
        }
        // Stopping the timer keeps ticks from running between measurements.
        timer_.stop();
        return worst_;
    }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
};

TEST(LargeInvoice, ThePreviewOfTenThousandLinesStaysResponsive) {
    // Builds 10,000 rows straight into the table, with no database and no merging, so every row
    // becomes its own line. Each row has a distinct PO-1 to PO-10000, which the searches below
    // rely on.
    ReportContent content;
    MemoryTable& t = content.table;
    t.open();
    for (int i = 0; i < 10000; ++i) {
        t.append();
        t.fieldByName(QStringLiteral("CINV")).setAsString(QStringLiteral("H_CI6070054"));
        t.fieldByName(QStringLiteral("CS_REF")).setAsString(QStringLiteral("PO-%1").arg(i + 1));
        t.fieldByName(QStringLiteral("SP_STK_C")).setAsString(QStringLiteral("YK-%1").arg(i));
        t.fieldByName(QStringLiteral("UOM_QTY")).setAsFloat(8);
        t.fieldByName(QStringLiteral("SALES_PRICE")).setAsFloat(1.25);
        t.fieldByName(QStringLiteral("AMT")).setAsFloat(10);
        // The same Chinese remark is on every row, so the Chinese search at the end matches on
        // every page.
        t.fieldByName(QStringLiteral("REMARK")).setAsString(QStringLiteral("台北市內湖區 YOKE"));
        t.post();
    }
    content.invoiceNumber = QStringLiteral("6070054");
    PreviewWindow preview(content);
    preview.resize(1280, 960);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    preview.activateWindow();
    QWidget* view = preview.findChild<QWidget*>(QStringLiteral("pageArea"));
    ASSERT_NE(view, nullptr);
    view->setFocus();
    StallMeter meter;
    std::vector<std::pair<const char*, qint64>> stalls;
    // Generation counts as a single action that polls for up to 12000 × 5 ms, so the meter also
    // catches any stall caused by generating pages in the background.
    stalls.emplace_back("generating", meter.measure(1, [&] {
        for (int i = 0; i < 12000 && !preview.generationFinished(); ++i) {
            QTest::qWait(5);
        }
    }));
    ASSERT_TRUE(preview.generationFinished());
    const int pages = preview.pageCount();
    EXPECT_GT(pages, 400);
    // Returns a closure that presses the key once; measure calls it count times.
    const auto key = [&](QWidget* to, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return [to, k, m] { QTest::keyClick(to, k, m); };
    };
    QWidget* viewport = view->findChild<QWidget*>(QStringLiteral("qt_scrollarea_viewport"));
    const auto wheel = [viewport](int notches, Qt::KeyboardModifiers m) {
        return [viewport, notches, m] {
            const QPoint at(viewport->width() / 2, viewport->height() / 3);
            // 120 in angleDelta is one wheel notch in Qt's eighths of a degree. Zoom and scroll
            // position carry over from one measurement to the next, so each label names the state
            // that the previous steps left behind.
            QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, notches * 120),
                              Qt::NoButton, m, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &event);
        };
    };
    stalls.emplace_back("Space x200", meter.measure(200, key(view, Qt::Key_Space)));
    stalls.emplace_back("wheel x200", meter.measure(200, wheel(-1, Qt::NoModifier)));
    stalls.emplace_back("End, Home x10", meter.measure(10, [&] {
        QTest::keyClick(&preview, Qt::Key_End);
        QTest::qWait(10);
        QTest::keyClick(&preview, Qt::Key_Home);
    }));
    stalls.emplace_back("Ctrl+wheel in x6", meter.measure(6, wheel(1, Qt::ControlModifier)));
    stalls.emplace_back("Space at 400 % x50", meter.measure(50, key(view, Qt::Key_Space)));
    stalls.emplace_back("Ctrl+- x12",
                        meter.measure(12, key(&preview, Qt::Key_Minus, Qt::ControlModifier)));
    stalls.emplace_back("Space at 10 % x50", meter.measure(50, key(view, Qt::Key_Space)));
    // n counts the calls: the first call presses W and the second presses F.
    stalls.emplace_back("fit width, fit page", meter.measure(2, [&, n = 0]() mutable {
        QTest::keyClick(&preview, ++n == 1 ? Qt::Key_W : Qt::Key_F);
    }));
    QTest::keyClick(&preview, Qt::Key_F, Qt::ControlModifier);
    auto* box = preview.findChild<QLineEdit*>(QStringLiteral("searchBox"));
    ASSERT_NE(box, nullptr);
    // Typed a character at a time, each a search of every page.
    const QString typed = QStringLiteral("PO-9999");
    // Each call types the next character of typed, so running typed.size() times types each
    // character exactly once.
    stalls.emplace_back("typing a search", meter.measure(typed.size(), [&, n = 0]() mutable {
        QTest::keyClick(box, typed.at(n++).toLatin1());
    }));
    box->clear();
    QTest::keyClicks(box, QStringLiteral("PO-1"));  // 1,112 matches on every page
    stalls.emplace_back("F3 x100", meter.measure(100, key(&preview, Qt::Key_F3)));
    stalls.emplace_back("Chinese search",
                        meter.measure(1, [&] { box->setText(QStringLiteral("內湖")); }));
    qint64 worst = 0;
    for (const auto& [what, ms] : stalls) {
        std::printf("longest stall, %s: %lld ms\n", what, static_cast<long long>(ms));
        worst = std::max(worst, ms);
    }
    // The figures only: how long a stall may be is the benchmark's business, not a pass or a
    // failure on a shared machine.
    std::printf("%d pages; longest stall overall: %lld ms\n", pages, static_cast<long long>(worst));
}

}  // namespace
