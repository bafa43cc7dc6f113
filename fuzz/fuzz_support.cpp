/*
 * Sets up the offscreen Qt GUI application that the fuzz targets paint with, draws a picture into
 * a small ARGB image, and writes input bytes to a temporary file so that loaders reading files can
 * take them. startApplication must run before draw, since painting and fonts need a GUI
 * application.
 */
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "picture.h"

namespace invoice::fuzz {

void startApplication() {
    if (QCoreApplication::instance()) {
        return;
    }
    // The offscreen platform lets the application start without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);  // lives as long as the process
}

void draw(const Picture& picture) {
    QImage image(48, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    picture.draw(painter, QRectF(2, 3, 40, 26));
    // Antialiasing is turned on only for the second, smaller draw, so both rendering paths run on
    // every input.
    painter.setRenderHint(QPainter::Antialiasing);
    picture.draw(painter, QRectF(0, 0, 17, 9));
}

// The name depends only on the process id, so each call overwrites the previous input; the name is
// returned even when the file could not be opened.
QString writeInput(const QByteArray& bytes, const char* extension) {
    const QString name = QDir::temp().filePath(QStringLiteral("invoice-fuzz-%1.%2")
                                                   .arg(QCoreApplication::applicationPid())
                                                   .arg(QLatin1String(extension)));
    QFile file(name);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes);
    }
    return name;
}

}  // namespace invoice::fuzz
