// The floor of the program's start-up: a bare Qt program that does what a headless run cannot
// do without. It starts a QGuiApplication (offscreen), opens the report's fonts (drawing a text
// in each, so that each face is found and loaded) and writes a page with QPdfWriter into a
// QBuffer, then exits.
#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(1200);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    QPainter painter(&writer);
    struct Face {
        const char* family;
        int points;
        bool bold;
    };
    // The report's faces as the program substitutes them.
    const Face faces[] = {{"AR PL UMing TW", 10, false},
                          {"AR PL UMing TW", 16, false},
                          {"AR PL UKai TW", 12, true},
                          {"Liberation Sans", 10, false}};
    int y = 1000;
    for (const Face& face : faces) {
        QFont font(QString::fromUtf8(face.family));
        font.setPointSize(face.points);
        font.setBold(face.bold);
        font.setStyleStrategy(QFont::PreferOutline);
        painter.setFont(font);
        painter.drawText(1000, y, QStringLiteral("INVOICE 發票 0123456789"));
        y += 400;
    }
    painter.end();
    return buffer.size() > 0 ? 0 : 1;
}
