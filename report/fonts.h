#pragma once

#include <QFont>
#include <QHash>
#include <QString>

#include "definition.h"

namespace invoice {

// The font drawn on a device: the spec's face through the program's table of free faces
// (substituteFace: "細明體" → AR PL UMing TW, "標楷體" → AR PL UKai TW, "Arial" → Liberation
// Sans) at the spec's point size.
QFont deviceFont(const FontSpec& spec);

// The width measure(text) gave before, or measures it now and keeps it: an invoice measures the
// same numbers, units and part numbers on every page. Past a bound the kept widths are dropped.
template <typename Width, typename Measure>
Width rememberedWidth(QHash<QString, Width>& widths, const QString& text, Measure measure) {
    if (const auto it = widths.constFind(text); it != widths.cend()) {
        return *it;
    }
    if (widths.size() >= 16384) {
        widths.clear();
    }
    const Width width = measure(text);
    widths.insert(text, width);
    return width;
}

}  // namespace invoice
