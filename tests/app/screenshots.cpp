// Takes screenshots of the real windows on an X server (run it under Xvfb): the main window,
// a preview of a demo invoice, and the box of an invoice without lines.
//   xvfb-run -a -s "-screen 0 1280x960x24" build/tests/invoice_screenshots OUTDIR
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "form1.h"
#include "previewwindow.h"
#include "ui_form1.h"

using namespace invoice;

namespace {

// Turns the loop, then waits 300 ms so the windows can paint, and grabs the whole screen (window
// 0). A failed save ends the program at once with status 1, so any later screenshots are never
// taken.
void shoot(const QString& path) {
    QApplication::processEvents();
    QTest::qWait(300);
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    if (!screen.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    std::printf("%s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication app(argc, argv);
    // The output folder is the first argument, or the current folder if none is given; mkpath(".")
    // creates it and any missing parents.
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make the folder %s\n", qPrintable(out.path()));
        return 1;
    }
    Form1 form(QStringLiteral("Provider=SQLite;Data Source=" INVOICE_DEMO_DB));
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "the main window was not shown\n");
        return 1;
    }
    std::printf("main window shown %lld ms after start\n",
                static_cast<long long>(sinceStart.elapsed()));
    Ui::Form1& ui = *form.ui();
    ui.Edit1->setText(QStringLiteral("6070054"));
    ui.Edit2->setText(QStringLiteral("NINE HUNDRED FORTY NINE AND CENTS THIRTY TWO ONLY"));
    shoot(out.filePath(QStringLiteral("main-window.png")));

    // The thirty-line invoice: from the click to its first page in the preview.
    ui.Edit1->setText(QStringLiteral("6070061"));
    QElapsedTimer sincePrint;
    sincePrint.start();
    ui.Button2->click();
    // Spins on processEvents without sleeping so the measured time stays close to the moment the
    // first page appears. The loop gives up after 10 s, and the time is printed either way.
    while (sincePrint.elapsed() < 10000 &&
           (form.previews().empty() || form.previews().front()->pageCount() < 1)) {
        QApplication::processEvents();
    }
    std::printf("first preview page %lld ms after the Print click\n",
                static_cast<long long>(sincePrint.elapsed()));
    // Closing these previews makes the preview opened by the next click the front one.
    for (PreviewWindow* p : form.previews()) {
        p->close();
    }
    QApplication::processEvents();
    ui.Edit1->setText(QStringLiteral("6070054"));
    ui.Button2->click();
    // Waits up to 500 × 10 ms for generation to finish, and stops early if no preview opened.
    for (int i = 0;
         i < 500 && !form.previews().empty() && !form.previews().front()->generationFinished();
         ++i) {
        QTest::qWait(10);
    }
    shoot(out.filePath(QStringLiteral("preview.png")));
    if (!form.previews().empty()) {
        // Zoomed in twice, then a search with its marks.
        PreviewWindow* preview = form.previews().front();
        preview->activateWindow();
        // A preview that does not become active is only reported; the key presses are still sent.
        if (!QTest::qWaitForWindowActive(preview)) {
            std::fprintf(stderr, "the preview did not become active\n");
        }
        QTest::keyClick(preview, Qt::Key_Plus, Qt::ControlModifier);
        QTest::keyClick(preview, Qt::Key_Plus, Qt::ControlModifier);
        shoot(out.filePath(QStringLiteral("preview-zoomed.png")));
        QTest::keyClick(preview, Qt::Key_W);
        QTest::keyClick(preview, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(preview->findChild<QLineEdit*>(QStringLiteral("searchBox")),
                         QStringLiteral("PO-88157"));
        QTest::keyClick(preview, Qt::Key_F3);
        shoot(out.filePath(QStringLiteral("preview-search.png")));
    }
    for (PreviewWindow* p : form.previews()) {
        p->close();
    }

    ui.Edit1->setText(QStringLiteral("1234567"));
    // Queued before the click, so if the click opens a modal box and waits in that box's own event
    // loop, the timer fires inside it, takes the shot and accepts the box, which lets click()
    // return.
    QTimer::singleShot(500, [&] {
        shoot(out.filePath(QStringLiteral("no-data.png")));
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->accept();
        }
    });
    ui.Button2->click();
    // Returns without app.exec(), because every shot has already been taken by this point.
    return 0;
}
