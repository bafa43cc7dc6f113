#pragma once

#include <QFontMetricsF>
#include <QHash>
#include <QMarginsF>
#include <QPaintDevice>
#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

#include "layout.h"

namespace invoice {

// A white fill over paper that nothing has been drawn on yet changes no pixel. On a page that
// starts blank (each page of a PDF) one fill of the box around all the page's fills goes first,
// and then a fill is needless where nothing drawn before it on the page comes near it: a text
// within the bounds its font gives for it, a line, a picture within the box it is clipped to,
// each with a margin of 1/24 inch, so that no pixel the fill would touch in a rendering of 24
// dpi or finer holds anything drawn. Whatever is drawn lies on white paint as before (renderers
// blend a glyph's edge into paint and into bare paper with different rounding), and the bands
// stay as opaque as they were where the PDF is laid over another. Every fill after a text whose
// bounds are in doubt (control characters, right-to-left script, direction controls) is kept.
// A page drawn scaled onto a sheet (a print on other paper) keeps that margin on the sheet.
class BlankPage {
  public:
    explicit BlankPage(const QPaintDevice& device, double scale = 1)
        : device_(device),
          margins_(device.logicalDpiX() / (24.0 * scale), device.logicalDpiY() / (24.0 * scale),
                   device.logicalDpiX() / (24.0 * scale), device.logicalDpiY() / (24.0 * scale)) {}

    // The fills of a page: the one that goes first, and the page's own that are needless after
    // it.
    struct Fills {
        QRectF first;  // none when empty
        std::vector<char> needless;
    };

    // Finds the fills of the page's drawing that leave the page as it is after the first.
    void findNeedlessFills(const PageDrawing& drawing, Fills& fills) {
        fills.needless.assign(drawing.ops.size(), 0);
        markNeedless(drawing, fills.needless);
        fills.first = QRectF();
        if (std::find(fills.needless.begin(), fills.needless.end(), 1) == fills.needless.end()) {
            return;  // each fill is drawn in its place
        }
        for (const DrawOp& op : drawing.ops) {
            if (op.kind == DrawOp::Kind::FillWhite) {
                fills.first = fills.first.isNull() ? op.rect : fills.first.united(op.rect);
            }
        }
    }

  private:
    void markNeedless(const PageDrawing& drawing, std::vector<char>& needless) {
        drawn_.clear();
        pageFonts_.assign(drawing.fonts.size(), nullptr);
        for (size_t i = 0; i < drawing.ops.size(); ++i) {
            const DrawOp& op = drawing.ops[i];
            switch (op.kind) {
                case DrawOp::Kind::FillWhite:
                    needless[i] = nearDrawn(op.rect) ? 0 : 1;
                    break;
                case DrawOp::Kind::Text: {
                    const std::optional<QRectF> bounds =
                        textBounds(drawing, static_cast<size_t>(op.font), op.text);
                    if (!bounds) {
                        return;  // the fills from here on are kept
                    }
                    addDrawn(bounds->translated(op.p1));
                    break;
                }
                case DrawOp::Kind::Line:
                    addDrawn(QRectF(op.p1, op.p2).normalized());
                    break;
                case DrawOp::Kind::Picture:
                    addDrawn(op.rect.normalized());
                    break;
            }
        }
    }

    // What is drawn is kept by its lower edge: the page is drawn from the top down, so a fill
    // is compared with the few things drawn lower than its upper edge.
    void addDrawn(const QRectF& area) {
        const QRectF near = area.marginsAdded(margins_);
        drawn_.insert(std::upper_bound(drawn_.begin(), drawn_.end(), near.bottom(),
                                       [](double y, const QRectF& r) { return y < r.bottom(); }),
                      near);
    }
    // Whether the area overlaps anything drawn, with its margin.
    bool nearDrawn(const QRectF& area) const {
        for (auto r =
                 std::upper_bound(drawn_.begin(), drawn_.end(), area.top(),
                                  [](double y, const QRectF&drawn) { return y < drawn.bottom(); });
             r != drawn_.end(); ++r) {
            if (r->top() < area.bottom() && r->left() < area.right() && area.left() < r->right()) {
                return true;
            }
        }
        return false;
    }

    struct FontBounds {
        QFont font;
        QFontMetricsF metrics;
        QHash<QString, std::optional<QRectF>> texts;
    };

    // The bounds of a text drawn with its baseline's start at the origin, or nothing.
    std::optional<QRectF> textBounds(const PageDrawing& drawing, size_t font, const QString& text) {
        FontBounds*& bounds = pageFonts_[font];
        if (bounds == nullptr) {
            const QFont& wanted = drawing.fonts[font];
            const auto same = std::find_if(fonts_.begin(), fonts_.end(),
                                           [&](const FontBounds& f) { return f.font == wanted; });
            bounds =
                same != fonts_.end()
                    ? &*same
                    : &fonts_.emplace_back(FontBounds{wanted, QFontMetricsF(wanted, &device_), {}});
        }
        const auto known = bounds->texts.constFind(text);
        if (known != bounds->texts.constEnd()) {
            return *known;
        }
        const QList<uint> characters = text.toUcs4();
        const bool inDoubt = std::any_of(characters.begin(), characters.end(), [](uint c) {
            return c < 0x20 || (c >= 0x7F && c < 0xA0) || bidirectional(c);
        });
        const std::optional<QRectF> found =
            inDoubt ? std::nullopt : std::optional<QRectF>(bounds->metrics.boundingRect(text));
        bounds->texts.insert(text, found);
        return found;
    }

    // Right-to-left script and the controls of the direction of text.
    static bool bidirectional(uint c) {
        switch (QChar::direction(c)) {
            case QChar::DirR:
            case QChar::DirAL:
            case QChar::DirAN:
            case QChar::DirRLE:
            case QChar::DirRLO:
            case QChar::DirLRE:
            case QChar::DirLRO:
            case QChar::DirPDF:
            case QChar::DirRLI:
            case QChar::DirLRI:
            case QChar::DirFSI:
            case QChar::DirPDI:
                return true;
            default:
                return false;
        }
    }

    const QPaintDevice& device_;
    QMarginsF margins_;
    std::deque<FontBounds> fonts_;
    std::vector<FontBounds*> pageFonts_;  // by the page's font index, as far as looked up
    std::vector<QRectF> drawn_;  // what the page has drawn so far, with the margin, by lower edge
};

}  // namespace invoice
