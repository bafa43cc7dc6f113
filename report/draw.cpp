/*
 * Replays a laid-out page's draw operations through a QPainter and drives whole reports onto paged
 * devices. paintReport opens the painter, and paintPages paginates and calls paintPage for each
 * page. paintPage lays the page out for the painter's own device and hands the operations to
 * drawPage. drawPage saves and restores painter state around each page, so the caller's settings
 * survive.
 */
#include "draw.h"

#include <QCoreApplication>
#include <QPagedPaintDevice>
#include <QPainter>

#include "error.h"

namespace invoice {

void drawPage(QPainter& painter, const PageDrawing& drawing, const Picture& picture) {
    // An empty rectangle and no marks mean nothing extra is filled and every white fill is drawn.
    drawPage(painter, drawing, picture, QRectF(), {});
}

void drawPage(QPainter& painter, const PageDrawing& drawing, const Picture& picture,
              const QRectF& firstFill, const std::vector<char>& leftOut) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Marks are line art: a PDF keeps them exact instead of compressing them as JPEG.
    painter.setRenderHint(QPainter::LosslessImageRendering, true);
    QPen pen(Qt::black);
    pen.setWidth(0);  // one device pixel
    painter.setPen(pen);
    if (!firstFill.isEmpty()) {
        painter.fillRect(firstFill, Qt::white);
    }
    // -1 matches no font index, so the first text always sets its font; later texts switch fonts
    // only when the index changes.
    int currentFont = -1;
    for (size_t i = 0; i < drawing.ops.size(); ++i) {
        const DrawOp& op = drawing.ops[i];
        switch (op.kind) {
            case DrawOp::Kind::FillWhite:
                // A mark counts only when it exists and is nonzero, so a shorter or empty leftOut
                // leaves the remaining fills drawn.
                if (i >= leftOut.size() || leftOut[i] == 0) {
                    painter.fillRect(op.rect, Qt::white);
                }
                break;
            case DrawOp::Kind::Text:
                if (op.font != currentFont) {
                    painter.setFont(drawing.fonts[static_cast<size_t>(op.font)]);
                    currentFont = op.font;
                }
                painter.drawText(op.p1, op.text);
                break;
            case DrawOp::Kind::Line:
                painter.drawLine(op.p1, op.p2);
                break;
            case DrawOp::Kind::Picture:
                painter.save();
                painter.setClipRect(op.rect);
                picture.drawCached(painter, QRectF(op.p1, op.p2));  // screens: played once a size
                painter.restore();
                break;
        }
    }
    painter.restore();
}

void paintPage(QPainter& painter, const ReportDef& report, const ReportContent& content,
               const PageLayout& page) {
    drawPage(painter, layoutPage(report, content, page, painter.device()), content.QRImage1);
}

namespace {

// The texts of the report's messages.
struct Text {
    // Provides Text::tr, which translates in the invoice::Report context.
    Q_DECLARE_TR_FUNCTIONS(invoice::Report)
};

// Draws the report's pages with a painter already active on the device; with more, a new page
// comes first.
void paintPages(QPainter& painter, QPagedPaintDevice& device, const ReportDef& report,
                const ReportContent& content, bool more) {
    const std::vector<PageLayout> pages = paginate(report, content.table.recordCount());
    for (size_t i = 0; i < pages.size(); ++i) {
        // Every page after the first starts with newPage. With more set, the first page does too,
        // after what the device already holds.
        if ((i > 0 || more) && !device.newPage()) {
            throw Error(Text::tr("A new page could not be started on the output device"));
        }
        paintPage(painter, report, content, pages[i]);
    }
}

}  // namespace

void paintReport(QPagedPaintDevice& device, const ReportDef& report, const ReportContent& content) {
    QPainter painter;
    if (!painter.begin(&device)) {
        throw Error(Text::tr("The output device could not be opened for drawing"));
    }
    try {
        paintPages(painter, device, report, content, false);
    } catch (...) {
        painter.end();
        throw;
    }
    // A failed end is reported even though every page was drawn.
    if (!painter.end()) {
        throw Error(Text::tr("The output could not be completed"));
    }
}

}  // namespace invoice
