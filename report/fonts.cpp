/*
 * Builds the QFont drawn for a spec: substituted face, the spec's boldness and point size, outline
 * glyphs preferred, kerning off.
 */
#include "fonts.h"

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

}  // namespace invoice
