// The print preview: real windows driven by their keys on the offscreen platform, and what they
// export, print and save read back with poppler.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDataStream>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPaintEngine>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <utility>

#include "draw.h"
#include "error.h"
#include "filedialogs.h"
#include "noticebar.h"
#include "pagefile.h"
#include "pageview.h"
#include "previewwindow.h"
#include "printjob.h"
#include "printserver.h"
#include "printsystem.h"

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

PageView* pageView(PreviewWindow& w) {
    return dynamic_cast<PageView*>(w.findChild<QScrollArea*>(QStringLiteral("pageArea")));
}

// One sheet of the column of pages (from 0), as drawn.
QImage pageImage(PreviewWindow& w, int index) {
    PageView* view = pageView(w);
    return view->desk()->grab(view->pageRect(index)).toImage();
}

QImage gray(const QImage& image) {
    return image.convertToFormat(QImage::Format_Grayscale8);
}

// The sheet of the page shown.
QImage sheetImage(PreviewWindow& w) {
    return gray(pageImage(w, std::max(0, w.currentPage() - 1)));
}

// What the view shows.
QImage viewImage(PreviewWindow& w) {
    return gray(pageView(w)->viewport()->grab().toImage());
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
        EXPECT_EQ(label(w, "pageLabel"), QStringLiteral("Generating page 1 …"));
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
        // One count of pages: those generated, and the one being generated.
        EXPECT_EQ(label(w, "pageLabel"), total == 1
                                             ? QStringLiteral("Page 1 of 1")
                                             : QStringLiteral("Page 1 of 1, generating 2 …"));
        EXPECT_GT(darkPixels(sheetImage(w)), 1000);

        show(w);
        ASSERT_TRUE(waitFor([&] { return w.generationFinished(); }));
        EXPECT_EQ(w.pageCount(), total);
        EXPECT_EQ(w.currentPage(), 1);
        EXPECT_EQ(label(w, "pageLabel"), QStringLiteral("Page 1 of %1").arg(total));
        EXPECT_EQ(label(w, "zoomLabel"), QStringLiteral("100 %"));
        EXPECT_FALSE(w.findChild<QWidget*>(QStringLiteral("progressBar"))->isVisible());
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
    // The view shows the page the status bar names, from its top: one picture for each page.
    std::map<int, QImage> shown{{1, viewImage(w)}};
    for (const Step& s : steps) {
        QTest::keyClick(&w, s.key, s.modifiers);
        const std::string step = QKeySequence(s.key | s.modifiers).toString().toStdString();
        ASSERT_EQ(w.currentPage(), s.page) << step;
        EXPECT_EQ(label(w, "pageLabel"), QStringLiteral("Page %1 of 3").arg(s.page)) << step;
        const QImage image = viewImage(w);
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
    const auto page = [&] { return pageView(w)->pageRect(0); };
    // 100 %: the paper at its real size, 8.5 × 11 inches at the screen's logical resolution.
    const QSize real(qRound(215.9 / 25.4 * w.logicalDpiX()),
                     qRound(279.4 / 25.4 * w.logicalDpiY()));
    EXPECT_EQ(page().size(), real);
    EXPECT_DOUBLE_EQ(w.zoomPercent(), 100);

    const auto zoomShown = [&] {
        EXPECT_EQ(label(w, "zoomLabel"), QStringLiteral("%1 %").arg(qRound(w.zoomPercent())));
        EXPECT_NEAR(page().width(), real.width() * w.zoomPercent() / 100, 1);
    };
    for (QSize window : {QSize(1000, 800), QSize(700, 1100)}) {
        SCOPED_TRACE(window.width());
        w.resize(window);
        QTest::keyClick(&w, Qt::Key_W);  // to width: no sideways scrolling, little room left
        QCoreApplication::processEvents();
        const QWidget* viewport = area->viewport();
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
        EXPECT_LE(page().width(), viewport->width());
        EXPECT_GT(page().width(), viewport->width() - 40);
        zoomShown();

        QTest::keyClick(&w, Qt::Key_F);  // to fit: the whole page, touching one pair of sides
        QCoreApplication::processEvents();
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(area->verticalScrollBar()->isVisible());
        EXPECT_LE(page().width(), viewport->width());
        EXPECT_LE(page().height(), viewport->height());
        EXPECT_TRUE(page().width() > viewport->width() - 40 ||
                    page().height() > viewport->height() - 40);
        zoomShown();

        QTest::keyClick(&w, Qt::Key_0, Qt::ControlModifier);
        EXPECT_EQ(page().size(), real);
        EXPECT_DOUBLE_EQ(w.zoomPercent(), 100);
        zoomShown();
    }

    // A fitted page follows the window's size.
    w.resize(800, 600);
    QTest::keyClick(&w, Qt::Key_F);
    const int fitted = page().height();
    w.resize(1200, 1000);
    QCoreApplication::processEvents();
    EXPECT_GT(page().height(), fitted + 150);
}

// Qt's warnings while it lives, for tests that want none (a painter on a null image, ...).
class QtWarnings {
  public:
    QtWarnings() {
        seen_ = &messages_;
        previous_ = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& message) {
                if (type != QtDebugMsg && type != QtInfoMsg && seen_) {
                    *seen_ << message;
                }
            });
    }
    ~QtWarnings() {
        qInstallMessageHandler(previous_);
        seen_ = nullptr;
    }
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;
    QStringList take() { return std::exchange(messages_, {}); }

  private:
    static inline QStringList* seen_ = nullptr;
    QtMessageHandler previous_;
    QStringList messages_;
};

TEST_F(Preview, EveryZoomStepPaintsEveryPageWithoutAWarning) {
    PreviewWindow& w = openGenerated(invoiceOf(35));
    PageView* view = pageView(w);
    QtWarnings warnings;
    // From the smallest zoom up the ladder, on the pages one by one, down and back.
    view->setZoomFactor(PageView::kMinZoom);
    for (int step = 0; step < 20; ++step) {
        const QString zoom = label(w, "zoomLabel");
        SCOPED_TRACE(zoom.toStdString());
        const auto paint = [&] {
            QCoreApplication::processEvents();
            EXPECT_FALSE(viewImage(w).isNull());
        };
        for (const Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Home,
                                  Qt::Key_End, Qt::Key_Space}) {
            QTest::keyClick(&w, key);
            paint();
        }
        view->verticalScrollBar()->setValue(view->pageRect(1).top() - 8);  // between pages
        paint();
        EXPECT_EQ(warnings.take(), QStringList());
        if (w.zoomPercent() >= 100 * PageView::kMaxZoom) {
            break;
        }
        QTest::keyClick(&w, Qt::Key_Plus, Qt::ControlModifier);
    }
    EXPECT_DOUBLE_EQ(w.zoomPercent(), 400);
    EXPECT_EQ(warnings.take(), QStringList());
}

// ---- What the desktop's viewers offer ----

// Where a point of the view lies on the pages: the page (from 0) and the place on its sheet as
// fractions of the sheet's size.
QPointF placeUnder(PageView* view, QPoint inView, int* page) {
    const QPoint onDesk = view->desk()->mapFrom(view->viewport(), inView);
    for (int i = 0; i < std::max(1, view->generatedPages()); ++i) {
        const QRect sheet = view->pageRect(i);
        if (onDesk.y() < sheet.bottom() + 16) {
            *page = i;
            return {double(onDesk.x() - sheet.left()) / sheet.width(),
                    double(onDesk.y() - sheet.top()) / sheet.height()};
        }
    }
    *page = -1;
    return {};
}

void wheel(QWidget* viewport, QPoint at, int notches, Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, notches * 120),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
}

TEST_F(Preview, ZoomStepsByKeysButtonsTheBoxAndTheWheelAroundThePointer) {
    PreviewWindow& w = openGenerated(invoiceOf(35));
    PageView* view = pageView(w);
    auto* box = w.findChild<QComboBox*>(QStringLiteral("zoomBox"));
    ASSERT_TRUE(view && box);
    const auto trigger = [&](const char* action) {
        return [&w, action] { w.findChild<QAction*>(QLatin1String(action))->trigger(); };
    };
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers m) {
        return [&w, k, m] { QTest::keyClick(&w, k, m); };
    };
    const auto typed = [&](const QString& text) {
        return [box, text] {
            box->lineEdit()->selectAll();
            QTest::keyClicks(box->lineEdit(), text);
            QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        };
    };
    const struct {
        const char* what;
        std::function<void()> run;
        double percent;
    } steps[] = {
        {"Ctrl++", key(Qt::Key_Plus, Qt::ControlModifier), 125},
        {"Ctrl+=", key(Qt::Key_Equal, Qt::ControlModifier), 150},
        {"Ctrl+-", key(Qt::Key_Minus, Qt::ControlModifier), 125},
        {"zoom out button", trigger("zoomOutAction"), 100},
        {"zoom out button", trigger("zoomOutAction"), 75},
        {"zoom in button", trigger("zoomInAction"), 100},
        {"typed 300", typed(QStringLiteral("300")), 300},
        {"typed 4000 %", typed(QStringLiteral("4000 %")), 400},
        {"at the top", key(Qt::Key_Plus, Qt::ControlModifier), 400},
        {"typed 10", typed(QStringLiteral("10")), 10},
        {"at the bottom", key(Qt::Key_Minus, Qt::ControlModifier), 10},
        {"typed nonsense", typed(QStringLiteral("big")), 10},
        {"Ctrl+0", key(Qt::Key_0, Qt::ControlModifier), 100},
    };
    const int width100 = view->pageRect(0).width();
    for (const auto& step : steps) {
        step.run();
        EXPECT_NEAR(w.zoomPercent(), step.percent, 0.01) << step.what;
        EXPECT_NEAR(view->pageRect(0).width(), width100 * step.percent / 100, 1) << step.what;
        EXPECT_EQ(label(w, "zoomLabel"), QStringLiteral("%1 %").arg(step.percent)) << step.what;
        EXPECT_EQ(box->currentText(), QStringLiteral("%1 %").arg(step.percent)) << step.what;
    }
    // The fitted zooms from the box.
    box->lineEdit()->setFocus();
    box->setCurrentIndex(box->findText(QStringLiteral("Fit Page")));
    emit box->textActivated(box->currentText());
    EXPECT_LE(view->pageRect(0).height(), view->viewport()->height());
    EXPECT_GT(view->pageRect(0).height(), view->viewport()->height() - 40);

    // Ctrl and the wheel: a step a notch, the place under the pointer stays under it; the
    // wheel alone scrolls.
    QTest::keyClick(&w, Qt::Key_1);
    QTest::keyClick(&w, Qt::Key_PageDown);
    const QPoint pointer(view->viewport()->width() / 3, view->viewport()->height() / 4);
    int pageBefore = 0;
    const QPointF before = placeUnder(view, pointer, &pageBefore);
    wheel(view->viewport(), pointer, 1, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(w.zoomPercent(), 125);
    int pageAfter = 0;
    const QPointF after = placeUnder(view, pointer, &pageAfter);
    EXPECT_EQ(pageAfter, pageBefore);
    EXPECT_NEAR(after.x(), before.x(), 0.01);
    EXPECT_NEAR(after.y(), before.y(), 0.01);
    wheel(view->viewport(), pointer, -2, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(w.zoomPercent(), 75);
    const int scrolled = view->verticalScrollBar()->value();
    wheel(view->viewport(), pointer, -1, Qt::NoModifier);
    EXPECT_DOUBLE_EQ(w.zoomPercent(), 75);
    EXPECT_GT(view->verticalScrollBar()->value(), scrolled);
}

TEST_F(Preview, ScrollingGoesFromOnePageIntoTheNextAndTheStatusFollows) {
    PreviewWindow& w = openGenerated(invoiceOf(35));
    PageView* view = pageView(w);
    view->setFocus();
    const auto commandsEnabled = [&] {
        QString state;
        for (const char* name :
             {"firstPageAction", "previousPageAction", "nextPageAction", "lastPageAction"}) {
            state += actionEnabled(w, name) ? u'1' : u'0';
        }
        return state;
    };
    EXPECT_EQ(commandsEnabled(), QStringLiteral("0011"));
    // Space, the arrows and the wheel scroll the column; the page in view is the one that
    // takes most of it.
    const struct {
        const char* what;
        std::function<void()> run;
    } ways[] = {
        {"Space", [&] { QTest::keyClick(view, Qt::Key_Space); }},
        {"Down", [&] { QTest::keyClick(view, Qt::Key_Down); }},
        {"wheel", [&] { wheel(view->viewport(), QPoint(100, 100), -1, Qt::NoModifier); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        QTest::keyClick(&w, Qt::Key_Home);
        ASSERT_EQ(w.currentPage(), 1);
        int turns = 0;
        while (w.currentPage() == 1 && turns++ < 200) {
            const int before = view->verticalScrollBar()->value();
            way.run();
            ASSERT_GT(view->verticalScrollBar()->value(), before);
        }
        EXPECT_EQ(w.currentPage(), 2);
        EXPECT_GT(turns, 1);  // by small steps, not a page at a time
        EXPECT_EQ(label(w, "pageLabel"), QStringLiteral("Page 2 of 3"));
        EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("pageBox"))->text(), QStringLiteral("2"));
        // The top of page 2 is in the view, below the end of page 1.
        const QRect seen(view->desk()->mapFrom(view->viewport(), QPoint(0, 0)),
                         view->viewport()->size());
        EXPECT_TRUE(seen.intersects(view->pageRect(1)));
        EXPECT_EQ(commandsEnabled(), QStringLiteral("1111"));
    }
    // Back with Shift+Space and Up.
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Space, Qt::ShiftModifier}, std::pair{Qt::Key_Up, Qt::NoModifier}}) {
        QTest::keyClick(&w, Qt::Key_Home);
        QTest::keyClick(&w, Qt::Key_PageDown);
        ASSERT_EQ(w.currentPage(), 2);
        for (int turn = 0; turn < 200 && w.currentPage() == 2; ++turn) {
            QTest::keyClick(view, key, modifiers);
        }
        EXPECT_EQ(w.currentPage(), 1);
    }
    // At the end of the column the last page is the one in view.
    for (int turn = 0; turn < 200 && w.currentPage() < 3; ++turn) {
        QTest::keyClick(view, Qt::Key_Space);
    }
    EXPECT_EQ(w.currentPage(), 3);
    EXPECT_EQ(commandsEnabled(), QStringLiteral("1100"));
}

TEST_F(Preview, ThePageBoxGoesToThePageTyped) {
    PreviewWindow& w = openGenerated(invoiceOf(35));
    auto* box = w.findChild<QLineEdit*>(QStringLiteral("pageBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(label(w, "pageTotal"), QStringLiteral("of 3"));
    const struct {
        const char* typed;
        int page;
    } cases[] = {{"3", 3}, {"1", 1}, {"2", 2}, {"4", 2}, {"0", 2}, {"", 2}, {"x", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QLatin1String(c.typed));
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(w.currentPage(), c.page);
        EXPECT_EQ(box->text(),
                  QString::number(c.page));  // a page that is not there: the page in view
        EXPECT_EQ(pageView(w)->verticalScrollBar()->value(),
                  pageView(w)->pageRect(c.page - 1).top() - 16);
    }
}

TEST_F(Preview, SearchMarksEveryMatchAndGoesFromOneToTheNextAcrossPages) {
    ReportContent content = invoiceOf(35);
    content.captions.insert(QStringLiteral("QRLabel4"), QStringLiteral("台北市內湖區瑞光路"));
    PreviewWindow& w = openGenerated(content);
    PageView* view = pageView(w);
    auto* bar = w.findChild<QWidget*>(QStringLiteral("searchBar"));
    auto* box = w.findChild<QLineEdit*>(QStringLiteral("searchBox"));
    ASSERT_TRUE(bar && box);
    EXPECT_FALSE(bar->isVisible());
    // F3 with nothing to find opens the bar, as Ctrl+F does.
    QTest::keyClick(&w, Qt::Key_F3);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(box->hasFocus());

    // P.O. numbers PO-3 and PO-30 to PO-35: on the first page and the later ones; any case.
    QTest::keyClicks(box, QStringLiteral("po-3"));
    ASSERT_EQ(view->matchCount(), 7);
    std::vector<int> pages;
    for (int m = 0; m < 7; ++m) {
        pages.push_back(view->matchPage(m));
    }
    EXPECT_TRUE(std::is_sorted(pages.begin(), pages.end()));
    EXPECT_EQ(pages.front(), 0);
    EXPECT_GT(pages.back(), 0);
    // Typing shows the first match; Enter and F3 go on, Shift+F3 and Shift+Enter go back,
    // round past the ends.
    EXPECT_EQ(view->currentMatch(), 0);
    EXPECT_EQ(label(w, "searchStatus"), QStringLiteral("Match 1 of 7 (page 1)"));
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QWidget* to;
        int match;
    } steps[] = {
        {Qt::Key_Return, Qt::NoModifier, box, 1},    {Qt::Key_F3, Qt::NoModifier, &w, 2},
        {Qt::Key_F3, Qt::NoModifier, &w, 3},         {Qt::Key_F3, Qt::NoModifier, &w, 4},
        {Qt::Key_F3, Qt::NoModifier, &w, 5},         {Qt::Key_F3, Qt::NoModifier, &w, 6},
        {Qt::Key_F3, Qt::NoModifier, &w, 0},         {Qt::Key_F3, Qt::ShiftModifier, &w, 6},
        {Qt::Key_Return, Qt::ShiftModifier, box, 5},
    };
    for (const auto& step : steps) {
        QTest::keyClick(step.to, step.key, step.modifiers);
        const int m = view->currentMatch();
        ASSERT_EQ(m, step.match);
        // Its page is the page in view, with the match in the view, marked.
        EXPECT_EQ(w.currentPage(), view->matchPage(m) + 1);
        const QRect onDesk =
            view->matchRect(m).translated(view->pageRect(view->matchPage(m)).topLeft());
        const QRect seen(view->desk()->mapFrom(view->viewport(), QPoint(0, 0)),
                         view->viewport()->size());
        EXPECT_TRUE(seen.contains(onDesk)) << m;
        EXPECT_EQ(label(w, "searchStatus"),
                  QStringLiteral("Match %1 of 7 (page %2)").arg(m + 1).arg(view->matchPage(m) + 1));
    }
    // Every match is marked on its sheet: the chosen one orange, the others yellow.
    for (int m = 0; m < 7; ++m) {
        const QImage sheet = pageImage(w, view->matchPage(m));
        const QRect box = view->matchRect(m);
        const QColor c = sheet.pixelColor(box.left() + 1, box.top() + 2);
        EXPECT_GT(c.red(), 200) << m;
        EXPECT_LT(c.blue(), 180) << m;
        EXPECT_EQ(c.green() < 200, m == view->currentMatch()) << m;
    }

    // Chinese texts; a text that is nowhere says so.
    const struct {
        QString text;
        int matches;
        QString status;
    } searches[] = {
        {QStringLiteral("內湖"), 1, QStringLiteral("Match 1 of 1 (page 3)")},
        {QStringLiteral("PO-99"), 0, QStringLiteral("Not found")},
        {QString(), 0, QString()},
    };
    for (const auto& s : searches) {
        box->setText(s.text);
        EXPECT_EQ(view->matchCount(), s.matches) << s.text.toStdString();
        EXPECT_EQ(label(w, "searchStatus"), s.status) << s.text.toStdString();
    }
    box->setText(QStringLiteral("PO-99"));
    const int page = w.currentPage();
    QTest::keyClick(&w, Qt::Key_F3);
    EXPECT_EQ(w.currentPage(), page);
    EXPECT_EQ(label(w, "searchStatus"), QStringLiteral("Not found"));
    w.findChild<QAbstractButton*>(QStringLiteral("closeSearchButton"))->click();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(view->matchCount(), 0);
}

TEST_F(Preview, SearchFindsThePagesGeneratedLater) {
    PreviewWindow& w = create(invoiceOf(600));
    show(w);
    ASSERT_TRUE(waitFor([&] { return w.pageCount() >= 1; }));
    ASSERT_FALSE(w.generationFinished());
    PageView* view = pageView(w);
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(w.findChild<QLineEdit*>(QStringLiteral("searchBox")),
                     QStringLiteral("PO-600"));
    ASSERT_TRUE(waitFor([&] { return w.generationFinished(); }));
    ASSERT_EQ(view->matchCount(), 1);
    QTest::keyClick(&w, Qt::Key_F3);
    EXPECT_EQ(w.currentPage(), w.pageCount());
}

TEST_F(Preview, SearchTakesBlanksAndLineBreaksAsOneBlankAndSaysWhenItWraps) {
    // A remark of several lines, with blanks as a clerk types them.
    const QString remark = QStringLiteral(
        "PACKING: 36 CARTONS ON 3 PALLETS, N.W. 1,284 KGS, G.W. 1,402 KGS. SHIPPING MARK: "
        "NORDHAVN / AARHUS / C/NO.   1-36 / MADE IN TAIWAN.");
    ReportContent content = invoiceOf(1);
    content.table.first();
    content.table.edit();
    content.table.fieldByName(QStringLiteral("REMARK")).setAsString(remark);
    content.table.post();
    PreviewWindow& w = openGenerated(content);
    PageView* view = pageView(w);
    auto* box = w.findChild<QLineEdit*>(QStringLiteral("searchBox"));
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);

    // Every two neighbouring words, across the remark's line breaks too; the words of a match
    // across a break are marked on both lines.
    const QStringList words = remark.split(u' ', Qt::SkipEmptyParts);
    int acrossBreaks = 0;
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        const QString pair = words[i] + u' ' + words[i + 1];
        box->setText(pair);
        ASSERT_EQ(view->matchCount(), 1) << pair.toStdString();
        const std::vector<QRect> rects = view->matchRects(0);
        if (rects.size() == 2) {
            ++acrossBreaks;
            EXPECT_GT(rects[1].top(), rects[0].top()) << pair.toStdString();  // the next line
        } else {
            EXPECT_EQ(rects.size(), 1u) << pair.toStdString();
        }
    }
    EXPECT_GE(acrossBreaks, 1);
    // Blanks typed or printed: any run of them is one.
    const std::pair<QString, int> texts[] = {
        {QStringLiteral("kgs,   g.w."), 1},
        {QStringLiteral("C/NO. 1-36"), 1},
        {QStringLiteral("PALLETS,N.W."), 0},
        {QStringLiteral(" KGS"), 2},
    };
    for (const auto& [text, matches] : texts) {
        box->setText(text);
        EXPECT_EQ(view->matchCount(), matches) << text.toStdString();
    }

    // Going round past the last match, or back past the first, is said in the status bar.
    box->clear();
    QTest::keyClicks(box, QStringLiteral("KGS"));
    ASSERT_EQ(view->matchCount(), 2);
    const QString wrapped = QStringLiteral("Search wrapped");
    const struct {
        Qt::KeyboardModifiers modifiers;
        int match;
        bool round;
    } steps[] = {
        {Qt::NoModifier, 1, false},
        {Qt::NoModifier, 0, true},
        {Qt::ShiftModifier, 1, true},
        {Qt::ShiftModifier, 0, false},
    };
    EXPECT_EQ(view->currentMatch(), 0);
    EXPECT_NE(w.statusBar()->currentMessage(), wrapped);
    for (const auto& step : steps) {
        QTest::keyClick(box, Qt::Key_Return, step.modifiers);
        EXPECT_EQ(view->currentMatch(), step.match);
        EXPECT_EQ(w.statusBar()->currentMessage() == wrapped, step.round) << step.match;
    }
}

TEST_F(Preview, ThumbnailsShowEveryPageAndF4HidesThem) {
    PreviewWindow& w = openGenerated(invoiceOf(35));
    auto* list = w.findChild<QListView*>(QStringLiteral("thumbnails"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    ASSERT_EQ(list->model()->rowCount(), 3);
    // Pictures of the pages themselves: different pages, different pictures.
    const auto picture = [&](int row) {
        return qvariant_cast<QPixmap>(list->model()->index(row, 0).data(Qt::DecorationRole))
            .toImage();
    };
    EXPECT_GT(darkPixels(gray(picture(0))), 200);
    EXPECT_NE(picture(0), picture(1));
    // The page in view is the one selected; a click shows another.
    QTest::keyClick(&w, Qt::Key_PageDown);
    EXPECT_EQ(list->currentIndex().row(), 1);
    const QRect third = list->visualRect(list->model()->index(2, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(w.currentPage(), 3);
    // F4 and the tool bar's button hide and show the panel.
    auto* toggle = w.findChild<QAction*>(QStringLiteral("thumbnailsAction"));
    const int pagesWide = pageView(w)->width();
    QTest::keyClick(&w, Qt::Key_F4);
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(waitFor([&] { return pageView(w)->width() > pagesWide; }, 2000));
    toggle->trigger();
    EXPECT_TRUE(list->isVisible());
}

TEST_F(Preview, TheTitleNamesTheInvoiceAndCtrlWCloses) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("6070054"), QStringLiteral("Print Preview - 6070054")},
        {QStringLiteral("6070061"), QStringLiteral("Print Preview - 6070061")},
        {QString(), QStringLiteral("Print Preview")},
    };
    std::vector<PreviewWindow*> previews;
    for (const auto& [number, title] : cases) {
        ReportContent content = invoiceOf(1);
        content.invoiceNumber = number;
        previews.push_back(&open(std::move(content)));
        EXPECT_EQ(previews.back()->windowTitle(), title);
    }
    // Two previews side by side: each keeps its own title; Ctrl+W closes only its own.
    EXPECT_EQ(previews[0]->windowTitle(), cases[0].second);
    show(*previews[1]);
    QTest::keyClick(previews[1], Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(previews[1]->isVisible());
    EXPECT_TRUE(previews[0]->isVisible());
}

TEST_F(Preview, TheToolBarFitsAWindow1024PixelsWide) {
    PreviewWindow& w = openGenerated(invoiceOf(35));
    w.resize(1024, 700);
    QCoreApplication::processEvents();
    auto* bar = w.findChild<QToolBar*>(QStringLiteral("previewToolBar"));
    ASSERT_NE(bar, nullptr);
    // No command is left to the overflow menu.
    auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    EXPECT_TRUE(more == nullptr || !more->isVisible());
    for (QAction* action : bar->actions()) {
        if (QWidget* widget = bar->widgetForAction(action)) {
            EXPECT_TRUE(widget->isVisible()) << action->objectName().toStdString();
            EXPECT_LE(widget->geometry().right(), bar->width())
                << action->objectName().toStdString();
        }
    }
}

// The texts a widget draws, as it draws them (a paint device that keeps only the texts).
class DrawnTexts : public QPaintDevice {
  public:
    explicit DrawnTexts(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    QStringList texts() const { return engine_.texts; }

  protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
                return size_.width();
            case PdmHeight:
                return size_.height();
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDepth:
                return 32;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
            default:
                return 0;
        }
    }

  private:
    struct Engine : QPaintEngine {
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&,
                       Qt::ImageConversionFlags) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
        Type type() const override { return User; }
        QStringList texts;
    };
    QSize size_;
    mutable Engine engine_;
};

TEST_F(Preview, EveryCommandIsWithinReachOnAWindow800PixelsWide) {
    // A 1600-pixel screen at twice the scale: 800 logical pixels, the longest words offered.
    ReportContent large = invoiceOf(1);
    large.table.first();
    large.table.edit();
    large.table.fieldByName(QStringLiteral("AMT")).setAsFloat(777777777777.77);
    large.table.post();
    PreviewWindow& w = openGenerated(large);
    w.resize(800, 600);
    QCoreApplication::processEvents();
    EXPECT_LE(w.minimumSizeHint().width(), 800);
    EXPECT_EQ(w.width(), 800);
    auto* bar = w.findChild<QToolBar*>(QStringLiteral("previewToolBar"));
    ASSERT_NE(bar, nullptr);
    // Every command on the bar, inside the window; none left to the overflow.
    auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    EXPECT_TRUE(more == nullptr || !more->isVisible());
    for (QAction* action : bar->actions()) {
        if (QWidget* widget = bar->widgetForAction(action)) {
            SCOPED_TRACE(action->objectName().toStdString());
            EXPECT_TRUE(widget->isVisible());
            EXPECT_LE(widget->mapTo(&w, QPoint(widget->width(), 0)).x(), w.width());
        }
    }

    // The offered words, shortened in their middle: their start and their end are shown.
    auto* use = w.findChild<QPushButton*>(QStringLiteral("useWordsButton"));
    ASSERT_NE(use, nullptr);
    ASSERT_TRUE(use->isVisible());
    EXPECT_LE(use->mapTo(&w, QPoint(use->width(), 0)).x(), w.width());
    DrawnTexts drawn(use->size());
    use->render(&drawn);
    const QString text = drawn.texts().join(QString());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Use: SEVEN HUNDRED"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("ONLY"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QChar(0x2026))) << text.toStdString();
    EXPECT_LE(use->fontMetrics().horizontalAdvance(text), use->width());
    EXPECT_EQ(use->text().size(), 170);  // the whole words, for a screen reader and Use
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
    // Above the pages, across their column.
    EXPECT_LE(bar->mapTo(&w, QPoint(0, bar->height())).y(),
              pageView(w)->mapTo(&w, QPoint(0, 0)).y());
    EXPECT_EQ(bar->width(), pageView(w)->width());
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
        const double scale = pageView(w)->pageRect(0).width() / 215.9;
        return QRectF(leftMm * scale, topMm * scale, widthMm * scale, heightMm * scale)
            .toAlignedRect()
            .adjusted(-3, -3, 3, 3);
    };
    const auto framed = [&](const QRect& frame, int page) {
        const QImage image = pageImage(w, page - 1);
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
    EXPECT_TRUE(framed(outline->frame(), 2));
    EXPECT_FALSE(framed(poFrame, 1));

    // The frame stays on its page, also at another zoom; Enter on a line chooses it as a click
    // does.
    QTest::keyClick(&w, Qt::Key_PageUp);
    EXPECT_EQ(w.currentPage(), 1);
    EXPECT_EQ(outline->page(), 2);
    EXPECT_FALSE(framed(poFrame, 1));
    QTest::keyClick(&w, Qt::Key_W);
    EXPECT_EQ(outline->geometry(), pageView(w)->pageRect(1));
    const QRect widerFrame = expectedFrame(10 + 122 * mm, 128.1 + 6 * mm, 127 * mm, 17 * mm);
    EXPECT_LE((outline->frame().topLeft() - widerFrame.topLeft()).manhattanLength(), 2);
    EXPECT_TRUE(framed(outline->frame(), 2));
    QTest::keyClick(&w, Qt::Key_1);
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
    fits.captions.insert(QStringLiteral("QRLabel4"),
                         QStringLiteral("THIRTY TWO THOUSAND FOUR HUNDRED TWENTY TWO ONLY"));
    PreviewWindow& clean = openGenerated(fits);
    EXPECT_FALSE(clean.findChild<QWidget*>(QStringLiteral("noticeBar"))->isVisible());
}

// An empty amount in words: the bar offers the words of the total; choosing them prints them in
// this preview's invoice and generates its pages again. Another preview of the same invoice
// still has none.
TEST_F(Preview, TheBarOffersTheWordsOfTheTotalForAnEmptyAmountInWords) {
    const ReportContent content = invoiceOf(2);  // 1234.50 + 1235.50
    const QString words = QStringLiteral("TWO THOUSAND FOUR HUNDRED SEVENTY ONLY");
    PreviewWindow& w = openGenerated(content);
    auto* bar = w.findChild<QWidget*>(QStringLiteral("noticeBar"));
    auto* list = w.findChild<QListWidget*>(QStringLiteral("noticeList"));
    auto* use = w.findChild<QPushButton*>(QStringLiteral("useWordsButton"));
    ASSERT_TRUE(bar && list && use);
    EXPECT_TRUE(bar->isVisible());
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("page 1, amount in words: missing"));
    EXPECT_TRUE(use->isVisible());
    EXPECT_EQ(use->text(), QStringLiteral("Use: ") + words);

    QTest::mouseClick(use, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return w.generationFinished(); }));
    EXPECT_FALSE(bar->isVisible());  // nothing lost any more
    EXPECT_FALSE(use->isVisible());
    EXPECT_TRUE(pdfPageTexts(exported(w)).join(u'\n').contains(words));
    const QString file = path(QStringLiteral("offered.ipf"));
    w.savePages(file);
    EXPECT_EQ(loadPageFile(file).captions.value(QStringLiteral("QRLabel4")), words);

    PreviewWindow& second = openGenerated(content);
    EXPECT_TRUE(second.findChild<QPushButton*>(QStringLiteral("useWordsButton"))->isVisible());

    // The longest words do not widen the window.
    ReportContent large = invoiceOf(1);
    large.table.first();
    large.table.edit();
    large.table.fieldByName(QStringLiteral("AMT")).setAsFloat(777777777777.77);
    large.table.post();
    PreviewWindow& wide = openGenerated(large);
    auto* longest = wide.findChild<QPushButton*>(QStringLiteral("useWordsButton"));
    EXPECT_EQ(longest->text().size(), 170);
    EXPECT_LT(wide.minimumSizeHint().width(), 800);

    // Typed words, or a total below zero: nothing offered.
    ReportContent typed = invoiceOf(2);
    typed.captions.insert(QStringLiteral("QRLabel4"), QStringLiteral("NINE ONLY"));
    ReportContent credit = invoiceOf(1);
    credit.table.first();
    credit.table.edit();
    credit.table.fieldByName(QStringLiteral("AMT")).setAsFloat(-5);
    credit.table.post();
    for (ReportContent* c : {&typed, &credit}) {
        PreviewWindow& none = openGenerated(*c);
        EXPECT_FALSE(none.findChild<QPushButton*>(QStringLiteral("useWordsButton"))->isVisible());
    }
}

TEST_F(Preview, EscapeClosesTheWindow) {
    PreviewWindow& w = openGenerated(invoiceOf(1));
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(Preview, EscapeInTheSearchBarClosesTheBarOnly) {
    PreviewWindow& w = openGenerated(invoiceOf(2));
    // Words applied in this preview would go with the window.
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("useWordsButton")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return w.generationFinished(); }));
    auto* bar = w.findChild<QWidget*>(QStringLiteral("searchBar"));
    auto* box = w.findChild<QLineEdit*>(QStringLiteral("searchBox"));
    auto* next = w.findChild<QAbstractButton*>(QStringLiteral("findNextButton"));
    ASSERT_TRUE(bar && box && next);
    // From the search box, and from a button of the bar reached with Tab.
    for (QWidget* focus : {static_cast<QWidget*>(box), static_cast<QWidget*>(next)}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(box, QStringLiteral("TWO THOUSAND"));
        EXPECT_EQ(pageView(w)->matchCount(), 1);
        focus->setFocus();
        ASSERT_TRUE(focus->hasFocus());
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(bar->isVisible());
        EXPECT_EQ(pageView(w)->matchCount(), 0);
    }
    // The words are still in the preview's invoice; Escape on the pages closes the window.
    EXPECT_TRUE(pdfPageTexts(exported(w)).join(u'\n').contains(QStringLiteral("TWO THOUSAND")));
    EXPECT_TRUE(pageView(w)->hasFocus());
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

    // A range the invoice does not have (left from a longer one) is set back to all pages, in
    // one line, and does not stand in the way of this print nor of later ones.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path(QStringLiteral("all.pdf")));
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(4, 5);
    w.printOn(printer);
    EXPECT_EQ(printer.printRange(), QPrinter::AllPages);
    EXPECT_EQ(w.statusBar()->currentMessage(),
              QStringLiteral("The page range 4-5 is not in this invoice of 3 pages; all pages "
                             "are printed"));
    ASSERT_TRUE(waitFor([&] { return !w.printing(); }));
    EXPECT_EQ(pageHeaders(printer.outputFileName()), (QStringList{p1, p2, p3}));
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
    // Nothing of a cancelled print is left: no half file.
    EXPECT_FALSE(QFileInfo::exists(printer.outputFileName()));
    // The printer is free again.
    printer.setOutputFileName(path(QStringLiteral("after.pdf")));
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(1, 1);
    w.printOn(printer);
    ASSERT_TRUE(waitFor([&] { return !w.printing(); }));
    EXPECT_EQ(pdfPages(printer.outputFileName()), 1);
}

// ---- Printing through the throwaway print server ----

TEST_F(Preview, APrintGoesToThePrinterAsOneJobOrNotAtAll) {
    REQUIRE_PRINT_SERVER();
    using testing_support::printedFiles;
    using testing_support::queueJobs;
    const QString queue = QStringLiteral("invoice-letter");
    ReportContent content = invoiceOf(35);
    content.invoiceNumber = QStringLiteral("7000");
    PreviewWindow& w = openGenerated(content);
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(queue);
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 3);
    printer.setCopyCount(2);
    printer.setCollateCopies(true);
    qsizetype before = printedFiles(queue).size();
    w.printOn(printer);
    ASSERT_TRUE(waitFor([&] { return !w.printing(); }));
    const QString pdf = testing_support::waitForPrinted(queue, before);
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_EQ(printedFiles(queue).size(), before + 1);
    EXPECT_EQ(testing_support::printedJobName(pdf), QStringLiteral("Invoice 7000"));
    EXPECT_EQ(pageHeaders(pdf),
              (QStringList{QStringLiteral("H_CI7022"), QStringLiteral("H_CI7034"),
                           QStringLiteral("H_CI7022"), QStringLiteral("H_CI7034")}));
    EXPECT_TRUE(run(QStringLiteral("pdfinfo"), {pdf}).contains(QStringLiteral("612 x 792 pts")));

    // Cancel in the progress window, and a window closed while it prints: nothing of either
    // reaches the print server, not even an empty job.
    before = printedFiles(queue).size();
    const qsizetype jobs = queueJobs(queue).size();
    PreviewWindow& big = openGenerated(invoiceOf(600));
    printer.setPrintRange(QPrinter::AllPages);
    printer.setCopyCount(1);
    big.printOn(printer);
    auto* progress = big.findChild<QProgressDialog*>(QStringLiteral("printProgress"));
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(waitFor([&] { return progress->value() >= 3; }));
    QTest::mouseClick(progress->findChild<QAbstractButton*>(), Qt::LeftButton);
    EXPECT_FALSE(big.printing());
    big.printOn(printer);
    ASSERT_TRUE(waitFor([&] {
        return big.findChild<QProgressDialog*>(QStringLiteral("printProgress"))->value() >= 3;
    }));
    big.close();
    EXPECT_FALSE(big.printing());
    QTest::qWait(1500);
    EXPECT_EQ(queueJobs(queue).size(), jobs);
    EXPECT_EQ(printedFiles(queue).size(), before);
}

TEST_F(Preview, PrintTellsWhatItPrintsBeforeAndAfter) {
    REQUIRE_PRINT_SERVER();
    const QString queue = QStringLiteral("invoice-letter");
    QPrinter& shared = PreviewWindow::sharedPrinter();
    const QString before = shared.printerName();
    shared.setPrinterName(queue);
    // Left from an earlier invoice: two copies of pages 2 and 3.
    shared.setPrintRange(QPrinter::PageRange);
    shared.setFromTo(2, 3);
    shared.setCopyCount(2);
    struct Case {
        int lines;
        QString tip;
        QString sent;
        QStringList sheets;
    };
    const QString p1 = QStringLiteral("H_CI7000"), p2 = QStringLiteral("H_CI7022"),
                  p3 = QStringLiteral("H_CI7034");
    const Case cases[] = {
        {35,
         QStringLiteral("Print (Ctrl+P): 2 copies of pages 2-3 on invoice-letter"),
         QStringLiteral("Sent to invoice-letter: 2 copies of 2 pages"),
         {p2, p3, p2, p3}},
        // The range is not in a shorter invoice: all its pages, said before the print.
        {1,
         QStringLiteral("Print (Ctrl+P): 2 copies of all pages (the page range 2-3 is not in "
                        "this invoice) on invoice-letter"),
         QStringLiteral("Sent to invoice-letter: 2 copies of 1 page"),
         {p1, p1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        PreviewWindow& w = openGenerated(invoiceOf(c.lines));
        auto* print = w.findChild<QAction*>(QStringLiteral("printAction"));
        ASSERT_NE(print, nullptr);
        EXPECT_EQ(print->toolTip(), c.tip);
        const qsizetype printed = testing_support::printedFiles(queue).size();
        QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
        ASSERT_TRUE(waitFor([&] { return !w.printing(); }));
        EXPECT_EQ(w.statusBar()->currentMessage(), c.sent);
        const QString pdf = testing_support::waitForPrinted(queue, printed);
        ASSERT_FALSE(pdf.isEmpty());
        EXPECT_EQ(pageHeaders(pdf), c.sheets);
    }
    // The tip follows a change made elsewhere (another preview's printer setup) once the pointer
    // comes to the button.
    PreviewWindow& w = openGenerated(invoiceOf(35));
    shared.setCopyCount(1);
    shared.setPrintRange(QPrinter::CurrentPage);
    auto* print = w.findChild<QAction*>(QStringLiteral("printAction"));
    QWidget* button =
        w.findChild<QToolBar*>(QStringLiteral("previewToolBar"))->widgetForAction(print);
    ASSERT_NE(button, nullptr);
    QEnterEvent enter(QPointF(4, 4), button->mapTo(&w, QPointF(4, 4)),
                      button->mapToGlobal(QPointF(4, 4)));
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(print->toolTip(),
              QStringLiteral("Print (Ctrl+P): 1 copy of the page shown on invoice-letter"));
    shared.setPrintRange(QPrinter::AllPages);
    shared.setPrinterName(before);
}

TEST_F(Preview, APrinterWithoutLetterPrintsThePageWholeAndThePreviewSaysSo) {
    REQUIRE_PRINT_SERVER();
    const QString queue = QStringLiteral("invoice-a4only");
    QPrinter& shared = PreviewWindow::sharedPrinter();
    const QString before = shared.printerName();
    shared.setPrinterName(queue);
    PreviewWindow& w = openGenerated(invoiceOf(35));
    EXPECT_EQ(label(w, "paperLabel"),
              QStringLiteral("The printer invoice-a4only has no Letter paper: the invoice prints "
                             "whole on A4, at 92 %"));
    const qsizetype printed = testing_support::printedFiles(queue).size();
    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);  // Print
    EXPECT_TRUE(w.printing());
    ASSERT_TRUE(waitFor([&] { return !w.printing(); }));
    shared.setPrinterName(before);
    const QString pdf = testing_support::waitForPrinted(queue, printed);
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_EQ(pageHeaders(pdf), (QStringList{QStringLiteral("H_CI7000"), QStringLiteral("H_CI7022"),
                                             QStringLiteral("H_CI7034")}));
    EXPECT_TRUE(run(QStringLiteral("pdfinfo"), {pdf}).contains(QStringLiteral("595 x 842 pts")));
    // Whole: every word inside the printable area (6 mm edges).
    EXPECT_TRUE(QRectF(17, 17, 595 - 34, 842 - 34).contains(testing_support::textBounds(pdf)));
}

// The print system's job through Qt's printer alone, as a build without CUPS prints: nothing
// reaches the printer before it is sent, then the sheets go as one job named after the invoice,
// on Letter, or on the printer's own paper with the page scaled into its printable area just
// as the words on Letter map there; the printer's page set-up is as before.
TEST_F(Preview, AJobThroughQtsPrinterAloneGoesOutWholeWhenSent) {
    REQUIRE_PRINT_SERVER();
    using testing_support::printedFiles;
    ReportContent content = invoiceOf(35);
    content.invoiceNumber = QStringLiteral("7100");
    const std::vector<PageLayout> pages = paginate(QuickRep1(), content.table.recordCount());
    QRectF onLetter;  // the words of the Letter print
    for (const char* queue : {"invoice-qt-letter", "invoice-qt-a4only"}) {  // Letter first
        SCOPED_TRACE(queue);
        QPrinter printer(QPrinter::HighResolution);
        printer.setPrinterName(QLatin1String(queue));
        const QPageLayout setUp = printer.pageLayout();
        const qsizetype before = printedFiles(printer.printerName()).size();
        const qsizetype jobs = testing_support::queueJobs(printer.printerName()).size();
        const PrintSheet sheet = printSheetOf(printer);
        auto job = newQPrinterJob(printer, sheet, jobName(content));
        for (const PageLayout& page : pages) {
            job->addSheet(
                [&](QPainter& painter) { paintPage(painter, QuickRep1(), content, page); });
        }
        EXPECT_EQ(testing_support::queueJobs(printer.printerName()).size(), jobs);
        job->send();
        const QString pdf = testing_support::waitForPrinted(printer.printerName(), before);
        ASSERT_FALSE(pdf.isEmpty());
        EXPECT_EQ(printedFiles(printer.printerName()).size(), before + 1);
        EXPECT_EQ(testing_support::printedJobName(pdf), QStringLiteral("Invoice 7100"));
        EXPECT_EQ(pageHeaders(pdf),
                  (QStringList{QStringLiteral("H_CI7000"), QStringLiteral("H_CI7022"),
                               QStringLiteral("H_CI7034")}));
        EXPECT_TRUE(run(QStringLiteral("pdfinfo"), {pdf})
                        .contains(sheet.letter ? QStringLiteral("612 x 792 pts")
                                               : QStringLiteral("595 x 842 pts")));
        const QRectF words = testing_support::textBounds(pdf);
        if (sheet.letter) {
            onLetter = words;
        } else {
            const QRectF expected = sheet.fit.transform(72).mapRect(onLetter);
            EXPECT_LT(sheet.fit.scale, 0.95);
            for (const QPointF& corner : {words.topLeft() - expected.topLeft(),
                                          words.bottomRight() - expected.bottomRight()}) {
                EXPECT_LT(corner.manhattanLength(), 2) << corner.x() << ", " << corner.y();
            }
        }
        EXPECT_TRUE(printer.pageLayout().isEquivalentTo(setUp));
    }
}

// Each word of a PDF by page: its text and box in points (pdftotext -bbox).
struct PdfWord {
    QString text;
    QRectF box;
};
std::vector<std::vector<PdfWord>> pdfWords(const QString& pdf) {
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    std::vector<std::vector<PdfWord>> pages;
    const QStringList texts =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")})
            .split(QStringLiteral("<page "));
    for (qsizetype i = 1; i < texts.size(); ++i) {
        std::vector<PdfWord>& words = pages.emplace_back();
        for (auto it = word.globalMatch(texts[i]); it.hasNext();) {
            const auto m = it.next();
            words.push_back({m.captured(5),
                             QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                    QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
        }
    }
    return pages;
}

// A print's sheets are the pages Qt's writer draws on the same sheet: the job's PDF, as it
// lands in the queue on Letter and on an A4-only printer (the page scaled into its printable
// area), has each word where Qt's writer puts it, within 0.01 pt, and renders the same but
// for the blending of glyph edges (the program's writer embeds the fonts' own outlines).
TEST_F(Preview, APrintedSheetIsThePageQtsWriterDrawsOnIt) {
    REQUIRE_PRINT_SERVER();
    ReportContent content = invoiceOf(35);
    content.invoiceNumber = QStringLiteral("7200");
    const std::vector<PageLayout> pages = paginate(QuickRep1(), content.table.recordCount());
    for (const char* queue :
         {"invoice-sheet-letter", "invoice-sheet-a4only"}) {  // this test alone prints there
        SCOPED_TRACE(queue);
        QPrinter printer(QPrinter::HighResolution);
        printer.setPrinterName(QLatin1String(queue));
        const PrintSheet sheet = printSheetOf(printer);
        EXPECT_EQ(sheet.letter, std::string(queue) == "invoice-sheet-letter");
        const int job = printNow(content, printer);
        const QString printed = QDir(testing_support::printOutFolder())
                                    .filePath(QStringLiteral("%1-%2.pdf").arg(queue).arg(job));
        ASSERT_TRUE(waitFor([&] { return QFile::exists(printed); }, 30000));

        // The old way: Qt's writer draws each page on the sheet.
        const QString drawn = path(QStringLiteral("%1-qt.pdf").arg(queue));
        {
            QPdfWriter writer(drawn);
            writer.setResolution(1200);
            ASSERT_TRUE(sheet.letter
                            ? setReportPage(writer)
                            : writer.setPageLayout(QPageLayout(sheet.paper, QPageLayout::Portrait,
                                                               QMarginsF(), QPageLayout::Point)));
            QPainter painter(&writer);
            for (size_t i = 0; i < pages.size(); ++i) {
                ASSERT_TRUE(i == 0 || writer.newPage());
                painter.setTransform(sheet.fit.transform(writer.resolution()));
                paintPage(painter, QuickRep1(), content, pages[i]);
            }
        }

        QProcess check;
        check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), printed});
        ASSERT_TRUE(check.waitForFinished(30000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().data();
        EXPECT_EQ(testing_support::printedJobName(printed), QStringLiteral("Invoice 7200"));
        const QString info = run(QStringLiteral("pdfinfo"), {printed});
        for (const char* line : {"Title:           Invoice 7200\n", "Creator:         invoice\n"}) {
            EXPECT_TRUE(info.contains(QLatin1String(line))) << info.toStdString();
        }
        // Written by the program's own writer: each font a subset with its characters.
        const QStringList fonts =
            run(QStringLiteral("pdffonts"), {printed}).split(u'\n', Qt::SkipEmptyParts).mid(2);
        EXPECT_FALSE(fonts.isEmpty());
        for (const QString& font : fonts) {
            EXPECT_TRUE(
                font.contains(QRegularExpression(QStringLiteral(R"(\+\S+ .* yes +yes +yes )"))))
                << font.toStdString();
        }

        const auto got = pdfWords(printed), want = pdfWords(drawn);
        ASSERT_EQ(got.size(), pages.size());
        ASSERT_EQ(want.size(), pages.size());
        for (size_t p = 0; p < pages.size(); ++p) {
            ASSERT_EQ(got[p].size(), want[p].size()) << "page " << p + 1;
            double worst = 0;
            QString worstWord;
            for (size_t w = 0; w < got[p].size(); ++w) {
                const PdfWord &g = got[p][w], &e = want[p][w];
                ASSERT_EQ(g.text, e.text) << "page " << p + 1;
                const double off = std::max({std::abs(g.box.left() - e.box.left()),
                                             std::abs(g.box.top() - e.box.top()),
                                             std::abs(g.box.right() - e.box.right()),
                                             std::abs(g.box.bottom() - e.box.bottom())});
                if (off > worst) {
                    worst = off;
                    worstWord = e.text;
                }
            }
            EXPECT_LE(worst, 0.01) << "page " << p + 1 << ": " << worstWord.toStdString();
        }

        const QString raster = path(QStringLiteral("%1-").arg(queue));
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"),
                                         QStringLiteral("-gray"), printed, raster + u'a'});
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"),
                                         QStringLiteral("-gray"), drawn, raster + u'b'});
        for (size_t p = 1; p <= pages.size(); ++p) {
            const QImage a = QImage(raster + QStringLiteral("a-%1.pgm").arg(p))
                                 .convertToFormat(QImage::Format_Grayscale8),
                         b = QImage(raster + QStringLiteral("b-%1.pgm").arg(p))
                                 .convertToFormat(QImage::Format_Grayscale8);
            ASSERT_FALSE(a.isNull());
            ASSERT_EQ(a.size(), b.size());
            int most = 0;
            for (int y = 0; y < a.height(); ++y) {
                const uchar *la = a.constScanLine(y), *lb = b.constScanLine(y);
                for (int x = 0; x < a.width(); ++x) {
                    most = std::max(most, std::abs(int(la[x]) - int(lb[x])));
                }
            }
            EXPECT_LE(most, 64) << "page " << p;
        }
    }
}

TEST_F(Preview, PrintWithoutAnInstalledPrinterOnlySaysSo) {
    // Each test runs in a process of its own: the test print server is out of reach for this one.
    qputenv("CUPS_SERVER", QFile::encodeName(path(QStringLiteral("no-print-server.sock"))));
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
    // A range of the longer invoice, left in force for the shorter one.
    shared.setPrintRange(QPrinter::PageRange);
    shared.setFromTo(3, 3);
    shared.setCopyCount(2);
    for (PreviewWindow* w : {&first, &second}) {
        QPrintDialog* seen = nullptr;
        int maxPage = 0;
        QString okText;
        int copiesShown = 0;
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        boxesWhile(
            [&] { QTest::keyClick(w, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier); },
            [&](QWidget* modal) {
                seen = qobject_cast<QPrintDialog*>(modal);
                ASSERT_NE(seen, nullptr);
                EXPECT_EQ(seen->printer(), &shared);
                maxPage = seen->maxPage();
                // The dialog chooses; it does not print.
                okText = seen->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->text();
                if (auto* copies = seen->findChild<QSpinBox*>(QStringLiteral("copies"))) {
                    copiesShown = copies->value();
                }
                seen->reject();
            });
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(maxPage, w->pageCount());
        EXPECT_EQ(okText, QStringLiteral("OK"));
        EXPECT_EQ(copiesShown, 2);
    }
    // The first invoice has page 3; the second has not: all pages, said in one line.
    EXPECT_EQ(first.statusBar()->currentMessage(), QString());
    EXPECT_EQ(second.statusBar()->currentMessage(),
              QStringLiteral("The page range 3 is not in this invoice of 1 page; all pages are "
                             "printed"));
    EXPECT_EQ(shared.printRange(), QPrinter::AllPages);
    shared.setCopyCount(1);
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
    EXPECT_EQ(loaded.windowTitle(), QStringLiteral("Print Preview - 6070054"));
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
