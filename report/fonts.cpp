#include "fonts.h"

#include <QFontMetrics>
#include <cmath>
#include <deque>

#include "facenames.h"

namespace invoice {

namespace {

QFont baseFont(const FontSpec& spec) {
    QFont font(substituteFace(spec.face));
    font.setBold(spec.bold);
    font.setStyleStrategy(QFont::PreferOutline);
    font.setKerning(false);
    return font;
}

}  // namespace

QFont deviceFont(const FontSpec& spec) {
    QFont font = baseFont(spec);
    font.setPointSizeF(spec.pointSize);
    return font;
}

QFont layoutFont(const FontSpec& spec) {
    QFont font = baseFont(spec);
    font.setPixelSize(static_cast<int>(std::lround(spec.pointSize * 96.0 / 72.0)));
    return font;
}

int layoutWidth(const FontSpec& spec, QStringView text) {
    // Metrics are made once per font (the report has four), and the widths of the words they
    // measured are kept: the same numbers, units and part numbers come back on every page.
    struct Cached {
        QString face;
        int pointSize;
        bool bold;
        QFontMetrics metrics;
        QHash<QString, int> widths;
    };
    static thread_local std::deque<Cached> cache;
    Cached* font = nullptr;
    for (Cached& c : cache) {
        if (c.pointSize == spec.pointSize && c.bold == spec.bold && c.face == spec.face) {
            font = &c;
            break;
        }
    }
    if (font == nullptr) {
        cache.push_back({spec.face, spec.pointSize, spec.bold, QFontMetrics(layoutFont(spec)), {}});
        font = &cache.back();
    }
    return rememberedWidth(font->widths, text.toString(),
                           [&](const QString& t) { return font->metrics.horizontalAdvance(t); });
}

}  // namespace invoice
