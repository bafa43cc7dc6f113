#include "layout.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QTextLayout>
#include <algorithm>
#include <deque>

#include "amountwords.h"
#include "fonts.h"
#include "textlayout.h"

namespace invoice {

const QPaintDevice& layoutDevice() {
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_Mono);
        const int dotsPerMeter = qRound(kLayoutDpi / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

namespace {

// The texts of the report's messages.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::Report)
};

struct Device {
    double dpiX;
    double dpiY;
    double x(double mm) const { return mm * dpiX / 25.4; }
    double y(double mm) const { return mm * dpiY / 25.4; }
};

// A number text too wide for its box is drawn smaller, half a point at a time (the steps of type
// sizes), down to 6 pt: the smallest size held legible in print, the size of the fine print of
// forms and labels. At 6 pt a 65-pixel column holds 16 characters, so every number the columns
// can meet prints inside them: every quantity (at most 11 characters), every price of up to ten
// digits before the point with its four decimals and its sign, every amount below a thousand
// billion with its cents and its sign. Only beyond that a number reaches past its box.
constexpr double kNumberSizeStep = 0.5;
constexpr double kSmallestNumberSize = 6.0;

// The characters no installed face can draw: the font lacks them, and so does every face Qt
// would take them from instead. Blanks and control characters draw nothing and are passed.
QString missingGlyphs(const QFont& font, const QFontMetricsF& metrics, const QString& text) {
    QString missing;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if ((c >= 0x20 && c < 0x7F) || QChar::isSpace(c) ||
            QChar::category(c) == QChar::Other_Control ||
            QChar::category(c) == QChar::Other_Format || metrics.inFontUcs4(c)) {
            continue;
        }
        static thread_local QHash<QPair<QString, char32_t>, bool> drawable;
        const auto key = qMakePair(font.family(), c);
        auto known = drawable.constFind(key);
        if (known == drawable.cend()) {
            QTextLayout layout(QString::fromUcs4(&c, 1), font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            bool drawn = true;
            for (const QGlyphRun& run : layout.glyphRuns()) {
                for (const quint32 glyph : run.glyphIndexes()) {
                    drawn = drawn && glyph != 0;  // glyph 0 is the font's "missing" box
                }
            }
            known = drawable.insert(key, drawn);
        }
        if (!*known && !missing.contains(QString::fromUcs4(&c, 1))) {
            missing += QString::fromUcs4(&c, 1);
        }
    }
    return missing;
}

// The characters of a text that print something: not blanks, not line breaks.
int visibleCharacters(QStringView text) {
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()) {
            continue;
        }
        n += text[i].isSpace() ? 0 : 1;
    }
    return n;
}

// Fonts with their metrics on one device and at the layout resolution, made once per drawing;
// the widths of the texts they measure are kept from page to page, since the same numbers,
// units and part numbers come back on every page.
class FontCache {
  public:
    FontCache(PageDrawing& drawing, const QPaintDevice* device)
        : drawing_(drawing), device_(device) {}

    struct Entry {
        int index;
        QFont font;
        QFontMetricsF metrics;  // on the device
        QFontMetricsF layoutMetrics;
        QHash<QString, qreal>* widths;
        QHash<QString, qreal>* layoutWidths;

        // Width on the device, in its pixels.
        qreal advance(const QString& text) const {
            return rememberedWidth(*widths, text,
                                   [&](const QString& t) { return metrics.horizontalAdvance(t); });
        }
        // Width as laid out, in design pixels.
        double measure(QStringView text) const {
            return rememberedWidth(
                       *layoutWidths, text.toString(),
                       [&](const QString& t) { return layoutMetrics.horizontalAdvance(t); }) *
                   96.0 / kLayoutDpi;
        }
    };

    const Entry& get(const FontSpec& spec, double pointSize) {
        for (const auto& [key, size, entry] : entries_) {
            if (size == pointSize && key.bold == spec.bold && key.face == spec.face) {
                return entry;
            }
        }
        QFont font = deviceFont(spec);
        font.setPointSizeF(pointSize);
        drawing_.fonts.push_back(font);
        entries_.push_back(
            {spec, pointSize,
             Entry{static_cast<int>(drawing_.fonts.size()) - 1, font, QFontMetricsF(font, device_),
                   QFontMetricsF(font, &layoutDevice()), &widthsOn(spec, pointSize, device_),
                   &widthsOn(spec, pointSize, &layoutDevice())}});
        return entries_.back().entry;
    }

  private:
    // Widths depend on the font, the resolution and the kind of device (hinted or not).
    static QHash<QString, qreal>& widthsOn(const FontSpec& spec, double pointSize,
                                           const QPaintDevice* device) {
        struct Widths {
            QString face;
            double pointSize;
            bool bold;
            int devType;
            int dpiX;
            int dpiY;
            QHash<QString, qreal> widths;
        };
        static thread_local std::deque<Widths> all;
        const int devType = device->devType();
        const int dpiX = device->logicalDpiX();
        const int dpiY = device->logicalDpiY();
        for (Widths& w : all) {
            if (w.pointSize == pointSize && w.bold == spec.bold && w.devType == devType &&
                w.dpiX == dpiX && w.dpiY == dpiY && w.face == spec.face) {
                return w.widths;
            }
        }
        all.push_back({spec.face, pointSize, spec.bold, devType, dpiX, dpiY, {}});
        return all.back().widths;
    }

    struct Kept {
        FontSpec spec;
        double pointSize;
        Entry entry;
    };
    PageDrawing& drawing_;
    const QPaintDevice* device_;
    std::deque<Kept> entries_;
};

// Lays out the elements of one page, and notes what the page loses.
class PageBuilder {
  public:
    PageBuilder(PageDrawing& drawing, const QPaintDevice* device)
        : drawing_(drawing),
          fonts_(drawing, device),
          dev_{static_cast<double>(device->logicalDpiX()),
               static_cast<double>(device->logicalDpiY())} {}

    const Device& device() const { return dev_; }

    // Where an element is: its box on the device and in millimetres, the row its band shows.
    struct Place {
        QRectF box;
        QRectF boxMm;
        int row;
        bool detail;  // in a detail band: the row is an invoice line
    };

    void fill(const QRectF& area) {
        drawing_.ops.push_back({.kind = DrawOp::Kind::FillWhite, .rect = area});
    }

    void text(const ElementDef& element, const Place& place, const QString& text) {
        fill(place.box);
        if (element.required && text.trimmed().isEmpty()) {
            drawing_.findings.push_back(finding(Finding::Kind::Missing, element, place));
        }
        if (element.number) {
            number(element, place, text);
            return;
        }
        const FontCache::Entry& font = fonts_.get(element.font, element.font.pointSize);
        const std::vector<QString> lines =
            breakIntoLines(text, element.width, [&](QStringView s) { return font.measure(s); });
        const double lineHeight = this->lineHeight(element);
        const double ascent = this->ascent(element, font);
        const double slack = dev_.y(0.1);
        int boxLines = 0;
        while (place.box.top() + boxLines * lineHeight + lineHeight <= place.box.bottom() + slack) {
            ++boxLines;
        }
        const size_t shown = std::min(lines.size(), static_cast<size_t>(boxLines));
        int printed = 0;
        int laidOut = 0;
        int lineCount = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const QString& line = lines[i];
            const int visible = visibleCharacters(line);
            laidOut += visible;
            if (visible > 0) {
                lineCount = static_cast<int>(i) + 1;
            }
            if (i >= shown) {
                continue;
            }
            printed += visible;
            if (line.isEmpty()) {
                continue;
            }
            const double top = place.box.top() + static_cast<double>(i) * lineHeight;
            const double x = element.alignment == Alignment::Right
                                 ? place.box.right() - font.advance(line)
                                 : place.box.left();
            drawText(element, place, font, QPointF(x, top + ascent), line);
        }
        noteMissingGlyphs(element, place, font, lines, shown);
        const int characters = visibleCharacters(text);
        if (printed < characters) {
            Finding f = finding(Finding::Kind::TextCut, element, place);
            f.text = text;
            f.lineCount = lineCount;
            f.linesShown = std::min(static_cast<int>(shown), lineCount);
            f.boxLines = boxLines;
            f.characterCount = characters;
            f.charactersCut = characters - laidOut;
            f.charactersLost = characters - printed;
            drawing_.findings.push_back(f);
        }
    }

    void picture(const ElementDef& element, const Place& place, const Picture& picture) {
        if (picture.isEmpty()) {
            return;
        }
        const QSize size = picture.naturalSize();
        // The picture at its natural size from the box's top-left corner, clipped to the box.
        drawing_.ops.push_back(
            {.kind = DrawOp::Kind::Picture,
             .rect = place.box,
             .p1 = place.box.topLeft(),
             .p2 = place.box.topLeft() +
                   QPointF(size.width() * dev_.dpiX / 96.0, size.height() * dev_.dpiY / 96.0),
             .element = &element,
             .row = place.row});
        if (size.width() > element.width || size.height() > element.height) {
            Finding f = finding(Finding::Kind::PictureClipped, element, place);
            f.pictureSize = size;
            drawing_.findings.push_back(f);
        }
    }

    // An amount in words that reads another amount than the total, or cannot be read.
    void checkWords(const ElementDef& element, const Place& place, const QString& words,
                    const MemoryTable& table) {
        if (words.trimmed().isEmpty()) {
            return;  // missing, told by text()
        }
        const ReadWords read = readAmountWords(words);
        const std::optional<qint64> total = invoiceTotalCents(table);
        if (!read.cents) {
            Finding f = finding(Finding::Kind::WordsUnread, element, place);
            f.problem = read.problem;
            drawing_.findings.push_back(f);
        } else if (!total) {
            Finding f = finding(Finding::Kind::WordsUnread, element, place);
            f.problem = Text::tr("the total cannot be worked out to the cent");
            drawing_.findings.push_back(f);
        } else if (*read.cents != *total) {
            Finding f = finding(Finding::Kind::WordsDiffer, element, place);
            f.wordsCents = *read.cents;
            f.totalCents = *total;
            drawing_.findings.push_back(f);
        }
    }

    // A quantity printed as another number than the one its line's amount was made from.
    void checkQuantity(const ElementDef& element, const Place& place, const QString& printed,
                       const std::map<int, double>& amountQuantities) {
        const auto made = amountQuantities.find(place.row);
        if (made == amountQuantities.end()) {
            return;
        }
        Finding f = finding(Finding::Kind::QuantityDiffers, element, place);
        f.text = printed;
        f.amountQuantity = made->second;
        drawing_.findings.push_back(f);
    }

    // A value the invoice line table cut to its field's size before the page was laid out.
    void checkCut(const ElementDef& element, const Place& place, const TextCuts& cuts) {
        const auto cut = cuts.find({place.row, element.content});
        if (cut == cuts.end()) {
            return;
        }
        Finding f = finding(Finding::Kind::ValueCut, element, place);
        f.characterCount = cut->second.characters;
        f.charactersCut = cut->second.charactersCut;
        f.bytesKept = cut->second.bytesKept;
        drawing_.findings.push_back(f);
    }

  private:
    double lineHeight(const ElementDef& element) const {
        // The character cell of the faces the report was designed with is one em high; the
        // substitutes keep that cell, so every box holds the lines it was laid out for.
        return element.font.pointSize * dev_.dpiY / 72.0;
    }
    double ascent(const ElementDef& element, const FontCache::Entry& font) const {
        return lineHeight(element) * font.metrics.ascent() /
               (font.metrics.ascent() + font.metrics.descent());
    }

    // A number text is never broken nor cut: when it does not fit its box at the element's
    // size it is drawn at the largest smaller size that fits, on the same baseline; below the
    // smallest size it reaches past its box on the side away from its alignment.
    void number(const ElementDef& element, const Place& place, const QString& text) {
        if (text.isEmpty()) {
            return;
        }
        const FontCache::Entry& full = fonts_.get(element.font, element.font.pointSize);
        const FontCache::Entry* font = &full;
        double size = element.font.pointSize;
        while (font->measure(text) > element.width &&
               size - kNumberSizeStep >= kSmallestNumberSize) {
            size -= kNumberSizeStep;
            font = &fonts_.get(element.font, size);
        }
        const double x = element.alignment == Alignment::Right
                             ? place.box.right() - font->advance(text)
                             : place.box.left();
        drawText(element, place, *font, QPointF(x, place.box.top() + ascent(element, full)), text);
        noteMissingGlyphs(element, place, *font, {text}, 1);
        if (size < element.font.pointSize) {
            Finding f = finding(Finding::Kind::NumberShrunk, element, place);
            f.text = text;
            f.pointSize = size;
            f.pastBoxMm = std::max(0.0, font->measure(text) - element.width) * kMmPerDesignPixel;
            drawing_.findings.push_back(f);
        }
    }

    void drawText(const ElementDef& element, const Place& place, const FontCache::Entry& font,
                  QPointF baseline, const QString& text) {
        drawing_.ops.push_back({.kind = DrawOp::Kind::Text,
                                .rect = place.box,
                                .p1 = baseline,
                                .font = font.index,
                                .text = text,
                                .element = &element,
                                .row = place.row});
    }

    // One finding for the characters without a glyph in the lines shown of an element.
    void noteMissingGlyphs(const ElementDef& element, const Place& place,
                           const FontCache::Entry& font, const std::vector<QString>& lines,
                           size_t shown) {
        QString missing;
        for (size_t i = 0; i < shown && i < lines.size(); ++i) {
            for (const char32_t c : missingGlyphs(font.font, font.metrics, lines[i]).toUcs4()) {
                const QString character = QString::fromUcs4(&c, 1);
                missing += missing.contains(character) ? QString() : character;
            }
        }
        if (!missing.isEmpty()) {
            Finding f = finding(Finding::Kind::MissingGlyph, element, place);
            f.text = missing;
            f.face = font.font.family();
            drawing_.findings.push_back(f);
        }
    }

    static Finding finding(Finding::Kind kind, const ElementDef& element, const Place& place) {
        Finding f;
        f.kind = kind;
        f.element = &element;
        f.row = place.detail ? place.row : -1;
        f.boxMm = place.boxMm;
        return f;
    }

    PageDrawing& drawing_;
    FontCache fonts_;
    Device dev_;
};

}  // namespace

PageDrawing layoutPage(const ReportDef& report, const ReportContent& content,
                       const PageLayout& page, const QPaintDevice* device) {
    PageDrawing drawing;
    PageBuilder builder(drawing, device);
    const Device& dev = builder.device();
    for (const BandPlacement& placement : page) {
        const BandDef& band = *placement.band;
        const double left = report.page.leftMarginMm;
        const double top = placement.topMm;
        auto rectMm = [&](int l, int t, int w, int h) {
            return QRectF(
                QPointF(left + l * kMmPerDesignPixel, top + t * kMmPerDesignPixel),
                QPointF(left + (l + w) * kMmPerDesignPixel, top + (t + h) * kMmPerDesignPixel));
        };
        auto onDevice = [&](const QRectF& mm) {
            return QRectF(QPointF(dev.x(mm.left()), dev.y(mm.top())),
                          QPointF(dev.x(mm.right()), dev.y(mm.bottom())));
        };
        builder.fill(onDevice(rectMm(0, 0, band.width, band.height)));
        for (const ElementDef& element : band.elements) {
            const QRectF boxMm = rectMm(element.left, element.top, element.width, element.height);
            const PageBuilder::Place place{onDevice(boxMm), boxMm, placement.row,
                                           band.type == BandType::Detail};
            switch (element.kind) {
                case ElementKind::Label: {
                    const QString caption = content.captions.value(element.name, element.content);
                    builder.text(element, place, caption);
                    if (element.amountInWords) {
                        builder.checkWords(element, place, caption, content.table);
                    }
                    break;
                }
                case ElementKind::DBText: {
                    const QString text =
                        placement.row < 0
                            ? QString()
                            : displayText(content.table, placement.row, element.content);
                    builder.text(element, place, text);
                    if (placement.row >= 0 && !content.textCuts.empty()) {
                        builder.checkCut(element, place, content.textCuts);
                    }
                    if (place.detail && element.content == QLatin1String("UOM_QTY")) {
                        builder.checkQuantity(element, place, text, content.amountQuantities);
                    }
                    break;
                }
                case ElementKind::Line: {
                    const double middle = (place.box.top() + place.box.bottom()) / 2;
                    drawing.ops.push_back({.kind = DrawOp::Kind::Line,
                                           .p1 = QPointF(place.box.left(), middle),
                                           .p2 = QPointF(place.box.right(), middle)});
                    break;
                }
                case ElementKind::Image:
                    builder.picture(element, place, content.QRImage1);
                    break;
            }
        }
    }
    return drawing;
}

std::vector<Finding> layOutPages(const ReportDef& report, const ReportContent& content,
                                 const QPaintDevice* device, std::vector<PageDrawing>* kept) {
    std::vector<Finding> findings;
    const std::vector<PageLayout> pages = paginate(report, content.table.recordCount());
    if (kept != nullptr) {
        kept->reserve(pages.size());
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        PageDrawing drawing = layoutPage(report, content, pages[i], device);
        addPageFindings(findings, drawing.findings, static_cast<int>(i) + 1);
        if (kept != nullptr) {
            kept->push_back(std::move(drawing));
        }
    }
    return findings;
}

}  // namespace invoice
