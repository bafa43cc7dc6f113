/*
 * Builds the preview's tool-bar icons. Each named icon comes from the desktop's icon theme when
 * the theme has it; otherwise drawnIcon uses its own drawing. That drawing function runs on a 24 ×
 * 24 grid once for each of five pixmap sizes. The helpers drawSheet, drawArrowHead, drawPrinter
 * and drawMagnifier paint shared pieces in those grid units and leave the painter's pen and brush
 * changed, so callers set the pen they need after them. themeIcon falls back to a widget style's
 * standard icon instead of a drawing.
 */
#include "icons.h"

#include <QFont>
#include <QLineF>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QWidget>
#include <functional>

namespace invoice {
namespace {

// Draws on a 24 × 24 grid, at every size a tool bar asks for.
QIcon drawnIcon(const char* themeName, const std::function<void(QPainter&)>& draw) {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The scale maps the grid onto the pixmap: at 16 pixels one grid unit is 16 / 24 ≈ 0.67
        // pixels, at 48 it is 2.
        painter.scale(size / 24.0, size / 24.0);
        draw(painter);
        // The painter must be ended before the pixmap is copied into the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    // The drawn icon is used only when the theme has no icon named themeName.
    return QIcon::fromTheme(QLatin1String(themeName), icon);
}

const QColor kInk(0x30, 0x30, 0x30);

// A sheet with lines of text.
void drawSheet(QPainter& p, const QRectF& sheet) {
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(Qt::white);
    p.drawRect(sheet);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    // Rules every 3 units, from 3.5 below the top to 2 above the bottom: for fitPageIcon's sheet
    // (top 4.5, bottom 19.5) they fall at 8, 11, 14 and 17.
    for (double y = sheet.top() + 3.5; y < sheet.bottom() - 2; y += 3) {
        p.drawLine(QPointF(sheet.left() + 2.5, y), QPointF(sheet.right() - 2.5, y));
    }
}

// (dx, dy) is a unit direction; the triangle points along it from tip, 4.5 units long and 7 wide
// at its base. For tip (1, 12) and (-1, 0) the base runs from (5.5, 8.5) to (5.5, 15.5).
void drawArrowHead(QPainter& p, QPointF tip, double dx, double dy) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x60, 0xc0));
    const QPointF across(-dy * 3.5, dx * 3.5);
    const QPointF back(-dx * 4.5, -dy * 4.5);
    p.drawPolygon(QPolygonF{tip, tip + back + across, tip + back - across});
}

void drawPrinter(QPainter& p) {
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6.5, 2.5, 11, 7));  // paper going in
    p.setBrush(QColor(0x70, 0x70, 0x70));
    p.drawRoundedRect(QRectF(2.5, 8.5, 19, 9), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6.5, 14.5, 11, 7));  // the printed sheet
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    p.drawLine(QPointF(8.5, 17.5), QPointF(15.5, 17.5));
    p.drawLine(QPointF(8.5, 19.5), QPointF(13.5, 19.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x40, 0xc0, 0x40));
    p.drawEllipse(QPointF(18.5, 11), 1, 1);
}

// A magnifying glass, with a sign in its lens (none, '+' or '-').
void drawMagnifier(QPainter& p, QChar sign) {
    p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
    // The handle is drawn before the lens, whose white fill then covers the place where the two
    // meet.
    p.drawLine(QPointF(15, 15), QPointF(21.5, 21.5));
    p.setPen(QPen(kInk, 1.6));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(10, 10), 7, 7);
    p.setPen(QPen(QColor(0x20, 0x60, 0xc0), 2));
    // A blank sign, as findIcon passes, leaves the lens empty.
    if (sign == u'+' || sign == u'-') {
        p.drawLine(QPointF(6.5, 10), QPointF(13.5, 10));
    }
    if (sign == u'+') {
        p.drawLine(QPointF(10, 6.5), QPointF(10, 13.5));
    }
}

}  // namespace

QIcon themeIcon(const QWidget* widget, const char* name, QStyle::StandardPixmap fallback) {
    // widget must not be null: its style supplies the fallback icon.
    return QIcon::fromTheme(QLatin1String(name), widget->style()->standardIcon(fallback));
}

QIcon fitPageIcon() {
    return drawnIcon("zoom-fit-best", [](QPainter& p) {
        drawSheet(p, QRectF(7.5, 4.5, 9, 15));
        p.setPen(QPen(QColor(0x20, 0x60, 0xc0), 2));
        p.setBrush(Qt::NoBrush);
        for (const QPointF corner :
             {QPointF(2, 2), QPointF(22, 2), QPointF(2, 22), QPointF(22, 22)}) {
            // The signs turn both arms of each corner inward: for the corner (22, 2) the arms end
            // at (22, 7) and (17, 2).
            const double sx = corner.x() < 12 ? 1 : -1;
            const double sy = corner.y() < 12 ? 1 : -1;
            p.drawPolyline(
                QPolygonF{corner + QPointF(0, sy * 5), corner, corner + QPointF(sx * 5, 0)});
        }
    });
}

QIcon fitWidthIcon() {
    return drawnIcon("zoom-fit-width", [](QPainter& p) {
        drawSheet(p, QRectF(5.5, 3.5, 13, 18));
        p.setPen(QPen(QColor(0x20, 0x60, 0xc0), 2));
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        drawArrowHead(p, QPointF(1, 12), -1, 0);
        drawArrowHead(p, QPointF(23, 12), 1, 0);
    });
}

QIcon actualSizeIcon() {
    return drawnIcon("zoom-original", [](QPainter& p) {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(1.5, 4.5, 21, 15), 2, 2);
        QFont font;
        font.setPixelSize(10);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(0x20, 0x60, 0xc0));
        p.drawText(QRectF(1.5, 4.5, 21, 15), Qt::AlignCenter, QStringLiteral("1:1"));
    });
}

QIcon printIcon() {
    return drawnIcon("document-print", drawPrinter);
}

QIcon printerSetupIcon() {
    return drawnIcon("document-page-setup", [](QPainter& p) {
        // save and restore limit the 0.8 scale to the printer, so the cog below is drawn at full
        // grid size around (18, 18).
        p.save();
        p.scale(0.8, 0.8);
        drawPrinter(p);
        p.restore();
        // A cog: the printer's settings.
        p.setPen(QPen(kInk, 2.2));
        const QPointF centre(18, 18);
        // Eight teeth 45 degrees apart, each 5 units long from the centre; the disc drawn next
        // covers their inner 3.5 units and leaves the tips.
        for (int i = 0; i < 8; ++i) {
            QLineF tooth(centre, centre + QPointF(5, 0));
            tooth.setAngle(i * 45.0);
            p.drawLine(tooth);
        }
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(QColor(0xe0, 0xe0, 0xe0));
        p.drawEllipse(centre, 3.5, 3.5);
        p.setBrush(Qt::white);
        p.drawEllipse(centre, 1.3, 1.3);
    });
}

QIcon pdfIcon() {
    return drawnIcon("document-export", [](QPainter& p) {
        drawSheet(p, QRectF(4.5, 1.5, 15, 21));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xc0, 0x20, 0x20));
        // A band across the sheet's lower part carries the word PDF in white.
        p.drawRect(QRectF(2, 13, 20, 8));
        QFont font;
        font.setPixelSize(7);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(2, 13, 20, 8), Qt::AlignCenter, QStringLiteral("PDF"));
    });
}

QIcon zoomInIcon() {
    return drawnIcon("zoom-in", [](QPainter& p) { drawMagnifier(p, u'+'); });
}

QIcon zoomOutIcon() {
    return drawnIcon("zoom-out", [](QPainter& p) { drawMagnifier(p, u'-'); });
}

QIcon findIcon() {
    return drawnIcon("edit-find", [](QPainter& p) { drawMagnifier(p, u' '); });
}

QIcon thumbnailsIcon() {
    return drawnIcon("view-sidebar", [](QPainter& p) {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(QColor(0xe8, 0xe8, 0xe8));
        // A sidebar of two small pages on the left, beside a white page on the right; the upper
        // small page is filled with the colour the other icons use for their marks.
        p.drawRect(QRectF(1.5, 2.5, 21, 19));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(9.5, 2.5, 13, 19));
        p.setBrush(QColor(0x20, 0x60, 0xc0));
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(3.5, 5, 4, 5));
        p.setBrush(QColor(0x90, 0x90, 0x90));
        p.drawRect(QRectF(3.5, 12, 4, 5));
    });
}

}  // namespace invoice
