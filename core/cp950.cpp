#include "cp950.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <array>
#include <atomic>

namespace invoice {
namespace {

// Sizes of the characters of the Basic Multilingual Plane, filled in as they are met:
// 0 = not yet known, otherwise the size in bytes.
std::array<std::atomic<unsigned char>, 0x10000>& sizeCache() {
    static std::array<std::atomic<unsigned char>, 0x10000> cache{};
    return cache;
}

int measureBmp(char16_t unit) {
    // Encode the character on its own and decode it back: a character that does not survive
    // the round trip has no place in the code page and counts as two bytes.
    QStringEncoder encoder("windows-950", QStringConverter::Flag::Stateless);
    QStringDecoder decoder("windows-950", QStringConverter::Flag::Stateless);
    const QChar ch(unit);
    const QByteArray bytes = encoder.encode(QStringView(&ch, 1));
    if (encoder.hasError() || bytes.isEmpty()) {
        return 2;
    }
    const QString back = decoder.decode(bytes);
    if (decoder.hasError() || back.size() != 1 || back.at(0) != ch) {
        return 2;
    }
    return bytes.size() == 1 ? 1 : 2;
}

}  // namespace

int cp950CharSize(char32_t codePoint) {
    if (codePoint < 0x80) {
        return 1;
    }
    if (codePoint > 0xFFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 2;  // outside the code page: stands in as a double-byte character
    }
    auto& slot = sizeCache()[codePoint];
    unsigned char size = slot.load(std::memory_order_relaxed);
    if (size == 0) {
        size = static_cast<unsigned char>(measureBmp(static_cast<char16_t>(codePoint)));
        slot.store(size, std::memory_order_relaxed);
    }
    return size;
}

namespace {

// Walks the characters of text, calling visit(codePoint, unitsOfCharacter) for each.
template <typename Visit>
void forEachCharacter(QStringView text, Visit visit) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < n &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            if (!visit(QChar::surrogateToUcs4(u, text[i + 1].unicode()), 2)) {
                return;
            }
            i += 2;
        } else {
            if (!visit(char32_t(u), 1)) {
                return;
            }
            i += 1;
        }
    }
}

}  // namespace

int cp950Size(QStringView text) {
    int total = 0;
    forEachCharacter(text, [&](char32_t cp, int) {
        total += cp950CharSize(cp);
        return true;
    });
    return total;
}

QString cp950Cut(const QString& text, int maxBytes) {
    // Quick answer for the common case: no text can take more than two bytes a code unit.
    if (text.size() * 2 <= maxBytes) {
        return text;
    }
    int total = 0;
    qsizetype units = 0;
    forEachCharacter(text, [&](char32_t cp, int width) {
        const int size = cp950CharSize(cp);
        if (total + size > maxBytes) {
            return false;
        }
        total += size;
        units += width;
        return true;
    });
    return units == text.size() ? text : text.left(units);
}

}  // namespace invoice
