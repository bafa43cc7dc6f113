/*
 * Turns the report definition and a run's content into drawn pages. paginate places bands on pages
 * in millimetres, layoutPage converts one page into device-unit draw operations for a given paint
 * device, and drawPage replays them with a QPainter. paintReport and writePdf chain these three
 * over every page of a paged device or a PDF file. Fonts and measured text widths are cached per
 * drawing, and the widths also persist per thread across drawings.
 */
#include "engine.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <deque>

#include "error.h"
#include "fonts.h"
#include "numbertext.h"
#include "pagesetup.h"
#include "textlayout.h"

namespace invoice {
namespace {

// Walks down the page. y is the millimetre position of the next band's top on the last page, and
// pages collects the bands placed so far.
struct Placer {
    const ReportDef& report;
    std::vector<PageLayout> pages;
    double y = 0;

    double pageBottom() const { return report.page.paperLengthMm - report.page.bottomMarginMm; }
    double printableHeight() const { return pageBottom() - report.page.topMarginMm; }

    void newPage(int row) {
        pages.emplace_back();
        y = report.page.topMarginMm;
        // Each page opens with the page header, bound to the row that forced the new page, so its
        // data-bound fields show that row's values.
        place(report.pageHeader, row);
    }

    void place(const BandDef& band, int row) {
        pages.back().push_back({&band, y, row});
        y += bandAdvanceMm(band);
    }

    // A new page comes first when none exists, or when the band's exact height exceeds the space
    // left but would fit an empty page. A band taller than the printable height is placed where it
    // is and runs past the bottom. With Letter and 10 mm margins the bottom is 269.4 mm, and the
    // header leaves y at 106.8. Rows fit while 106.8 + 7.1k + 7.14375 ≤ 269.4, so 22 rows (k = 0
    // to 21) go on the first page.
    void print(const BandDef& band, int row) {
        const double height = bandHeightMm(band);
        // A small tolerance keeps the comparison free of binary rounding of the tenths.
        const double spaceLeft = pageBottom() - y + 1e-9;
        if (pages.empty() || (height > spaceLeft && height <= printableHeight())) {
            newPage(row);
        }
        place(band, row);
    }
};

}  // namespace

std::vector<PageLayout> paginate(const ReportDef& report, int rowCount) {
    Placer placer{report, {}, 0};
    // An empty table still gives one page with a blank detail band and the summary, both bound to
    // row -1, which layoutPage shows as empty data-bound texts.
    if (rowCount <= 0) {
        placer.print(report.detail, -1);
        placer.print(report.summary, -1);
        return std::move(placer.pages);
    }
    for (int row = 0; row < rowCount; ++row) {
        placer.print(report.detail, row);
    }
    placer.print(report.summary, rowCount - 1);
    return std::move(placer.pages);
}

QString displayText(const MemoryTable& table, int row, const QString& field) {
    const int index = table.fieldIndex(field);
    if (index < 0) {
        return {};
    }
    const QVariant& value = table.valueAt(row, index);
    if (value.isNull()) {
        return {};
    }
    switch (table.fieldDefs()[static_cast<size_t>(index)].type) {
        case MemFieldType::String:
            return value.toString();
        case MemFieldType::Integer:
            return QString::number(value.toInt());
        case MemFieldType::Float:
            return numberText(value.toDouble());
    }
    return {};
}

namespace {

// Holds the device's dots per inch; x and y turn millimetres into device units. For example, 10 mm
// at 1200 dpi is 10 × 1200 / 25.4 ≈ 472.4.
struct Device {
    double dpiX;
    double dpiY;
    double x(double mm) const { return mm * dpiX / 25.4; }
    double y(double mm) const { return mm * dpiY / 25.4; }
};

// Fonts with their metrics on one device, made once per drawing; the widths of the texts they
// measure are kept from page to page, since the same numbers, units and part numbers come back
// on every page.
class FontCache {
  public:
    FontCache(PageDrawing& drawing, const QPaintDevice* device)
        : drawing_(drawing), device_(device) {}

    struct Entry {
        int index;
        QFontMetricsF metrics;
        QHash<QString, qreal>* widths;

        qreal advance(const QString& text) const {
            return rememberedWidth(*widths, text,
                                   [&](const QString& t) { return metrics.horizontalAdvance(t); });
        }
    };

    // Matches only point size, boldness and face, so specs that differ just in charset share one
    // font. A new font is appended to drawing.fonts, and Text operations store its index. entries_
    // is a deque so that references returned earlier stay valid as fonts are added.
    const Entry& get(const FontSpec& spec) {
        for (const auto& [key, entry] : entries_) {
            if (key.pointSize == spec.pointSize && key.bold == spec.bold && key.face == spec.face) {
                return entry;
            }
        }
        const QFont font = deviceFont(spec);
        drawing_.fonts.push_back(font);
        entries_.emplace_back(spec, Entry{static_cast<int>(drawing_.fonts.size()) - 1,
                                          QFontMetricsF(font, device_), &widthsOn(spec, device_)});
        return entries_.back().second;
    }

  private:
    // Widths depend on the font, the resolution and the kind of device (hinted or not).
    static QHash<QString, qreal>& widthsOn(const FontSpec& spec, const QPaintDevice* device) {
        struct Widths {
            QString face;
            int pointSize;
            bool bold;
            int devType;
            int dpiX;
            int dpiY;
            QHash<QString, qreal> widths;
        };
        // Static per thread and never cleared, so widths outlive each drawing. The deque keeps
        // every table at a fixed address, which matters because each Entry holds a pointer to its
        // table.
        static thread_local std::deque<Widths> all;
        const int devType = device->devType();
        const int dpiX = device->logicalDpiX();
        const int dpiY = device->logicalDpiY();
        for (Widths& w : all) {
            if (w.pointSize == spec.pointSize && w.bold == spec.bold && w.devType == devType &&
                w.dpiX == dpiX && w.dpiY == dpiY && w.face == spec.face) {
                return w.widths;
            }
        }
        all.push_back({spec.face, spec.pointSize, spec.bold, devType, dpiX, dpiY, {}});
        return all.back().widths;
    }

    PageDrawing& drawing_;
    const QPaintDevice* device_;
    std::deque<std::pair<FontSpec, Entry>> entries_;
};

// Fills the whole box white, wraps the text to the element's design width, and emits one Text
// operation for each line that fits the box.
void placeTextElement(PageDrawing& drawing, FontCache& fonts, const Device& dev,
                      const ElementDef& element, const QRectF& box, const QString& text) {
    drawing.ops.push_back({DrawOp::Kind::FillWhite, box, {}, {}, -1, {}});
    // Breaking measures with layoutWidth, which takes no device, against the design-pixel width,
    // so a text wraps the same way on every device.
    const std::vector<QString> lines = breakIntoLines(
        text, element.width, [&](QStringView s) { return layoutWidth(element.font, s); });
    const FontCache::Entry& font = fonts.get(element.font);
    // The character cell of the faces the report was designed with is one em high; the
    // substitutes keep that cell, so every box holds the lines it was laid out for.
    const double lineHeight = element.font.pointSize * dev.dpiY / 72.0;
    // The baseline sits at the ascent's share of the line height, using the device font's ratio of
    // ascent to descent. At 1200 dpi, a 10 pt line is 10 × 1200 / 72 ≈ 166.7 device units.
    const double ascent =
        lineHeight * font.metrics.ascent() / (font.metrics.ascent() + font.metrics.descent());
    const double slack = dev.y(0.1);
    for (size_t i = 0; i < lines.size(); ++i) {
        const double top = box.top() + static_cast<double>(i) * lineHeight;
        if (top + lineHeight > box.bottom() + slack) {
            break;
        }
        const QString& line = lines[i];
        // An empty line emits nothing but still takes its height, since each line's top is
        // computed from i.
        if (line.isEmpty()) {
            continue;
        }
        // Right alignment uses the line's advance on this device, so the text ends exactly at the
        // box's right edge.
        const double x =
            element.alignment == Alignment::Right ? box.right() - font.advance(line) : box.left();
        drawing.ops.push_back(
            {DrawOp::Kind::Text, {}, QPointF(x, top + ascent), {}, font.index, line});
    }
}

}  // namespace

// Each band first gets a white fill over its whole design area, then its elements follow in
// drawing order. ops keeps that order, so later elements paint over earlier ones.
PageDrawing layoutPage(const ReportDef& report, const ReportContent& content,
                       const PageLayout& page, const QPaintDevice* device) {
    const Device dev{static_cast<double>(device->logicalDpiX()),
                     static_cast<double>(device->logicalDpiY())};
    PageDrawing drawing;
    FontCache fonts(drawing, device);
    for (const BandPlacement& placement : page) {
        const BandDef& band = *placement.band;
        const double left = report.page.leftMarginMm;
        const double top = placement.topMm;
        // Design pixels become millimetres measured from the left margin and the band's top, then
        // device units; the two corners are converted separately.
        auto rect = [&](int l, int t, int w, int h) {
            return QRectF(
                QPointF(dev.x(left + l * kMmPerDesignPixel), dev.y(top + t * kMmPerDesignPixel)),
                QPointF(dev.x(left + (l + w) * kMmPerDesignPixel),
                        dev.y(top + (t + h) * kMmPerDesignPixel)));
        };
        drawing.ops.push_back(
            {DrawOp::Kind::FillWhite, rect(0, 0, band.width, band.height), {}, {}, -1, {}});
        for (const ElementDef& element : band.elements) {
            const QRectF box = rect(element.left, element.top, element.width, element.height);
            switch (element.kind) {
                case ElementKind::Label:
                    placeTextElement(drawing, fonts, dev, element, box,
                                     content.captions.value(element.name, element.content));
                    break;
                case ElementKind::DBText:
                    placeTextElement(drawing, fonts, dev, element, box,
                                     placement.row < 0 ? QString()
                                                       : displayText(content.table, placement.row,
                                                                     element.content));
                    break;
                case ElementKind::Line: {
                    const double middle = (box.top() + box.bottom()) / 2;
                    drawing.ops.push_back({DrawOp::Kind::Line,
                                           {},
                                           QPointF(box.left(), middle),
                                           QPointF(box.right(), middle),
                                           -1,
                                           {}});
                    break;
                }
                case ElementKind::Image: {
                    if (content.QRImage1.isEmpty()) {
                        break;
                    }
                    // The natural size is scaled at 96 per inch: a width of 192 becomes 192 × 1200
                    // / 96 = 2400 units at 1200 dpi.
                    const QSize size = content.QRImage1.naturalSize();
                    // The picture at its natural size from the box's top-left corner, clipped
                    // to the box.
                    drawing.ops.push_back({DrawOp::Kind::Picture,
                                           box,
                                           box.topLeft(),
                                           box.topLeft() + QPointF(size.width() * dev.dpiX / 96.0,
                                                                   size.height() * dev.dpiY / 96.0),
                                           -1,
                                           {}});
                    break;
                }
            }
        }
    }
    return drawing;
}

// Replays the operations in order with every white fill drawn, and draws the picture with
// Picture::draw.
void drawPage(QPainter& painter, const PageDrawing& drawing, const Picture& picture) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Marks are line art: a PDF keeps them exact instead of compressing them as JPEG.
    painter.setRenderHint(QPainter::LosslessImageRendering, true);
    QPen pen(Qt::black);
    pen.setWidth(0);  // one device pixel
    painter.setPen(pen);
    int currentFont = -1;
    for (const DrawOp& op : drawing.ops) {
        switch (op.kind) {
            case DrawOp::Kind::FillWhite:
                painter.fillRect(op.rect, Qt::white);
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
                picture.draw(painter, QRectF(op.p1, op.p2));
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

void paintReport(QPagedPaintDevice& device, const ReportDef& report, const ReportContent& content) {
    // Paginates before opening the painter. A failed newPage ends the painter before throwing.
    const std::vector<PageLayout> pages = paginate(report, content.table.recordCount());
    QPainter painter;
    if (!painter.begin(&device)) {
        throw Error(QStringLiteral("The output device could not be opened for drawing"));
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i > 0 && !device.newPage()) {
            painter.end();
            throw Error(QStringLiteral("A new page could not be started on the output device"));
        }
        paintPage(painter, report, content, pages[i]);
    }
    if (!painter.end()) {
        throw Error(QStringLiteral("The output could not be completed"));
    }
}

// Writes through QSaveFile, so the named file changes only on commit. Any failure before the
// commit cancels the write and leaves the existing file as it was.
void writePdf(const ReportDef& report, const ReportContent& content, const QString& fileName) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        throw Error(QStringLiteral("Cannot create file %1. %2").arg(fileName, file.errorString()));
    }
    {
        // The writer lives only in this block, so it is destroyed before commit.
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("invoice"));
        writer.setTitle(QStringLiteral("Commercial invoice"));
        // At 1200 dpi one device unit is 25.4 / 1200 ≈ 0.021 mm, and layoutPage scales every
        // position by this resolution.
        writer.setResolution(1200);
        try {
            if (!setReportPage(writer)) {
                throw Error(QStringLiteral("Cannot write file %1. The PDF writer refuses the "
                                           "invoice's page")
                                .arg(fileName));
            }
            paintReport(writer, report, content);
        } catch (...) {
            file.cancelWriting();
            throw;
        }
    }
    if (!file.commit()) {
        throw Error(QStringLiteral("Cannot write file %1. %2").arg(fileName, file.errorString()));
    }
}

}  // namespace invoice
