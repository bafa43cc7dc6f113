// Times what a costly marks metafile takes: reading it, drawing it into an image at its natural
// size (and through the screen's cache, twice), into a PDF, recording it into a QPicture (as the
// preview records a page) and replaying that (a repaint), and drawing it again at the same size (a
// repaint of the main window).
//
//   picture_bench [PATHS]   (default 249998, as many clip paths as 1,000,000 records hold; 52 bytes
//   each)
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "clippaths.h"
#include "error.h"
#include "metafile.h"
#include "picture.h"

using namespace invoice;

namespace {

template <class F>
double milliseconds(F&& f) {
    QElapsedTimer timer;
    timer.start();
    f();
    return double(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int paths = argc > 1 ? std::atoi(argv[1]) : 249'998;
    const QByteArray bytes = testing_support::clipPathMetafile(paths);
    std::printf("metafile: %d clip paths, %lld bytes\n", paths, qlonglong(bytes.size()));

    Picture picture;
    try {
        const double read =
            milliseconds([&] { picture = Picture::fromMetafile(Metafile::parse(bytes)); });
        std::printf("read:                     %10.1f ms\n", read);
    } catch (const Error& e) {
        std::printf("refused: %s\n", qPrintable(e.message()));
        return 0;
    }
    const QRectF target(QPointF(0, 0), picture.naturalSize());
    QImage image(picture.naturalSize(), QImage::Format_ARGB32_Premultiplied);
    for (const char* what : {"image, first draw:", "image, second draw:"}) {
        image.fill(Qt::white);
        const double ms = milliseconds([&] {
            QPainter painter(&image);
            picture.draw(painter, target);
        });
        std::printf("%-26s%10.1f ms\n", what, ms);
    }
    for (const char* what : {"image, cached, first:", "image, cached, again:"}) {
        image.fill(Qt::white);
        const double ms = milliseconds([&] {
            QPainter painter(&image);
            picture.drawCached(painter, target);
        });
        std::printf("%-26s%10.1f ms\n", what, ms);
    }
    QTemporaryDir dir;
    QPdfWriter pdf(dir.filePath(QStringLiteral("p.pdf")));
    std::printf("%-26s%10.1f ms\n", "PDF:", milliseconds([&] {
                    QPainter painter(&pdf);
                    picture.draw(painter, target);
                }));
    QPicture recorded;
    std::printf("%-26s%10.1f ms\n", "QPicture, recording:", milliseconds([&] {
                    QPainter painter(&recorded);
                    picture.draw(painter, target);
                }));
    std::printf("%-26s%10.1f ms\n", "QPicture, replay:", milliseconds([&] {
                    QPainter painter(&image);
                    painter.scale(96.0 / recorded.logicalDpiX(), 96.0 / recorded.logicalDpiY());
                    painter.drawPicture(0, 0, recorded);
                }));
    return 0;
}
