/*
 * Decodes the device-independent bitmaps held in metafile records into QImages. readHeader turns
 * either header form into one Header, from which infoSize and packedDibInfoSize find where the
 * pixels start and colourTable builds a 256-entry palette. decodeDib then checks depth and size
 * limits, charges the pixel count to the metafile's shared BitmapBudget and hands the pixels to
 * decodeRle or decodeRows. Compressions other than RLE, plain RGB and bit fields give a null image
 * rather than an error, while a malformed or oversized bitmap ends in invalid().
 */
#include "metafile_dib.h"

#include <array>
#include <bit>

#include "metafile_records.h"

namespace invoice::metafile {

namespace {

// The header's compression values: plain RGB, RLE8, RLE4, bit fields, and bit fields with alpha.
constexpr quint32 kBiRgb = 0;
constexpr quint32 kBiRle8 = 1;
constexpr quint32 kBiRle4 = 2;
constexpr quint32 kBiBitFields = 3;
constexpr quint32 kBiAlphaBitFields = 6;

// One header in either form, widened to 64 bits so that products such as width times height cannot
// overflow; height is kept positive, and topDown records that it was stored negative.
struct Header {
    quint32 size = 0;
    qint64 width = 0;
    qint64 height = 0;
    bool topDown = false;
    quint32 bits = 0;
    quint32 compression = kBiRgb;
    quint32 coloursUsed = 0;
    std::array<quint32, 4> masks{};  // red, green, blue, alpha
    qsizetype masksSize = 0;         // masks stored after a 40-byte header
    // Colour table entries the header implies; entrySize is 3 for the core header's triples, 4 for
    // four-byte entries and 2 for palette indices.
    qsizetype tableEntries = 0;
    qsizetype entrySize = 4;
};

// 12 is the core header and 40 the info header; the other sizes are its longer successors.
bool knownHeaderSize(quint32 size) {
    for (const quint32 known : {12u, 40u, 52u, 56u, 64u, 108u, 124u}) {
        if (size == known) {
            return true;
        }
    }
    return false;
}

Header readHeader(QByteArrayView info, quint32 usage) {
    ByteReader r(info);
    Header h;
    h.size = r.u32();
    // The header must be of a known size and must fit inside info.
    if (!knownHeaderSize(h.size) || h.size > quint32(info.size())) {
        invalid();
    }
    // The 12-byte core header has 16-bit unsigned dimensions, no compression field and 3-byte
    // table entries.
    if (h.size == 12) {
        h.width = r.u16();
        h.height = r.u16();
        r.u16();  // planes
        h.bits = r.u16();
        h.entrySize = 3;
    } else {
        h.width = r.i32();
        h.height = r.i32();
        r.u16();  // planes
        h.bits = r.u16();
        h.compression = r.u32();
        r.skip(12);  // image size, resolution
        h.coloursUsed = r.u32();
        r.u32();  // important colours
        // After a 40-byte header the masks are separate bytes counted in masksSize; in the longer
        // headers they lie inside the header, and in both cases they start at offset 40.
        if (h.compression == kBiBitFields || h.compression == kBiAlphaBitFields) {
            if (h.size == 40) {
                h.masksSize = h.compression == kBiAlphaBitFields ? 16 : 12;
            }
            ByteReader masks(info);
            masks.seek(40);
            for (qsizetype i = 0; i < 4; ++i) {
                // Red, green and blue masks are always read; alpha is read only with alpha bit
                // fields, or when a header of 56 bytes or more still has four bytes left, and is 0
                // otherwise.
                h.masks[i] = i < 3 || h.compression == kBiAlphaBitFields ||
                                     (h.size >= 56 && masks.remaining() >= 4)
                                 ? masks.u32()
                                 : 0;
            }
        }
    }
    if (h.height < 0) {
        h.topDown = true;
        h.height = -h.height;
    }
    // Up to 8 bits, a zero colour count means the full table, so 4 bits gives 16 entries; deeper
    // pixels carry only the entries coloursUsed names.
    if (h.bits <= 8) {
        const qint64 full = qint64{1} << h.bits;
        h.tableEntries = h.coloursUsed != 0 ? h.coloursUsed : full;
    } else {
        h.tableEntries = h.coloursUsed;
    }
    if (usage == kDibPaletteColours) {
        h.entrySize = 2;
    }
    // A count above info's byte count is refused, which also keeps the product in infoSize
    // bounded.
    if (h.tableEntries > info.size()) {
        invalid();
    }
    return h;
}

// Bytes from the header's start to the pixels. A 40-byte, 8-bit header with no colour count gives
// 40 + 0 + 256 × 4 = 1064.
qsizetype infoSize(const Header& h) {
    return qsizetype(h.size) + h.masksSize + h.tableEntries * h.entrySize;
}

// The colour table, padded to 256 entries with black; some writers store fewer entries than
// the header says.
std::array<QRgb, 256> colourTable(QByteArrayView info, const Header& h, quint32 usage) {
    std::array<QRgb, 256> table;
    table.fill(qRgb(0, 0, 0));
    ByteReader r(info);
    r.seek(qsizetype(h.size) + h.masksSize);
    // Reads no more than 256 entries, no more than the header names and no more whole entries than
    // are left in info; any entry not read stays black.
    const qsizetype count = std::min<qsizetype>({h.tableEntries, 256, r.remaining() / h.entrySize});
    for (qsizetype i = 0; i < count; ++i) {
        if (usage == kDibPaletteColours) {
            // Indices into a logical palette we do not keep: shades of grey by index.
            const int index = r.u16() & 0xff;
            table[i] = qRgb(index, index, index);
        } else {
            const int blue = r.u8();
            const int green = r.u8();
            const int red = r.u8();
            // Entries are stored blue, green, red; the four-byte form has a fourth byte that is
            // skipped.
            if (h.entrySize == 4) {
                r.u8();
            }
            table[i] = qRgb(red, green, blue);
        }
    }
    return table;
}

// Extracts one channel through its bit mask and scales it to 0..255: shift is the mask's lowest
// set bit, and max is the largest value that as many bits as the mask sets can hold.
struct Channel {
    quint32 mask = 0;
    int shift = 0;
    quint64 max = 0;

    explicit Channel(quint32 m) : mask(m) {
        if (mask != 0) {
            shift = std::countr_zero(mask);
            // The 64-bit shift lets a full 32-bit mask give 2^32 - 1 without overflow.
            max = (quint64{1} << std::popcount(mask)) - 1;
        }
    }
    int value(quint32 pixel) const {
        // A missing channel reads as 0, which also keeps max, 0 for an empty mask, out of the
        // division.
        if (mask == 0) {
            return 0;
        }
        const quint64 v = (pixel & mask) >> shift;
        // For the 5-bit red mask 0x7c00, shift is 10 and max 31, so a raw 31 gives 255 and a raw
        // 16 gives 131.
        return int(v * 255 / max);
    }
};

// Decodes RLE8 or RLE4 codes. A non-zero first byte repeats the second byte's index (alternating
// its two nibbles in RLE4); a zero first byte starts an escape for end of line, end of bitmap, a
// move, or a literal run. Pixels outside the image advance x but are not written, and decoding
// stops quietly when the input runs out.
void decodeRle(QByteArrayView bits, const Header& h, const std::array<QRgb, 256>& table,
               QImage& image) {
    const bool four = h.compression == kBiRle4;
    const qint64 width = h.width;
    const qint64 height = h.height;
    // Pixels that no code reaches stay transparent.
    image.fill(Qt::transparent);
    qint64 x = 0;
    qint64 y = 0;  // rows from the bottom
    const auto put = [&](int index) {
        if (x < width && y < height) {
            // y counts from the bottom, so the image row is height - 1 - y; the index is masked to
            // stay inside the 256-entry table.
            image.setPixel(int(x), int(height - 1 - y), table[index & 0xff]);
        }
        ++x;
    };
    ByteReader r(bits);
    while (r.remaining() >= 2 && y < height) {
        const int count = r.u8();
        const int value = r.u8();
        if (count > 0) {
            // A run stops at the end of its line rather than wrapping; in RLE4, a count of 5 with
            // value 0x12 gives indices 1, 2, 1, 2, 1.
            for (int i = 0; i < count && x < width; ++i) {
                put(four ? (i % 2 == 0 ? value >> 4 : value & 0x0f) : value);
            }
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // move right and up
            if (r.remaining() < 2) {
                break;
            }
            x += r.u8();
            y += r.u8();
        } else {  // a run of value literal pixels, padded to a whole word
            // RLE4 packs two pixels to a byte, so 5 literal pixels take 3 bytes.
            const qsizetype bytes = four ? (value + 1) / 2 : value;
            if (r.remaining() < bytes) {
                break;
            }
            const QByteArrayView literal = r.bytes(bytes);
            for (int i = 0; i < value; ++i) {
                const int byte = quint8(literal[four ? i / 2 : i]);
                put(four ? (i % 2 == 0 ? byte >> 4 : byte & 0x0f) : byte);
            }
            // Skips the pad byte that keeps each literal run word-aligned, as after those 3 bytes.
            if (bytes % 2 != 0 && r.remaining() > 0) {
                r.skip(1);
            }
        }
    }
}

// Throws invalid() unless the depth suits the compression: 1, 4 and 8 bits with a colour
// table, 16 and 32 bits with or without bit fields, 24 bits without.
void checkDepth(const Header& h, bool fields) {
    switch (h.bits) {
        case 1:
        case 4:
        case 8:
            if (fields) {
                invalid();
            }
            break;
        case 16:
        case 24:
        case 32:
            if (fields && h.bits == 24) {
                invalid();
            }
            break;
        default:
            invalid();
    }
}

// The red, green, blue and alpha masks of 16- and 32-bit pixels: the header's bit fields, else
// 5-5-5 or 8-8-8 (the fourth byte the alpha with keepAlpha). Without keepAlpha no alpha.
std::array<quint32, 4> pixelMasks(const Header& h, bool fields, bool keepAlpha) {
    std::array<quint32, 4> masks = h.masks;
    if (!fields) {
        masks = h.bits == 16 ? std::array<quint32, 4>{0x7c00, 0x03e0, 0x001f, 0}
                             : std::array<quint32, 4>{0xff0000, 0x00ff00, 0x0000ff, 0};
        if (keepAlpha && h.bits == 32) {
            masks[3] = 0xff000000;
        }
    } else if (!keepAlpha) {
        masks[3] = 0;
    }
    return masks;
}

// Decodes rows of uncompressed pixels into the image. Stored rows are bottom-up unless the
// height was negative; a partial set of scan lines (bottom-up) holds the bottom rows.
void decodeRows(QByteArrayView bits, qint64 rows, const Header& h,
                const std::array<QRgb, 256>& table, const std::array<quint32, 4>& masks,
                QImage& image) {
    const qint64 width = h.width;
    // Rows are padded to whole 32-bit words: a 3-pixel, 24-bit row holds 9 bytes of pixels and
    // takes 12.
    const qint64 stride = (width * h.bits + 31) / 32 * 4;
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    const auto* data = reinterpret_cast<const uchar*>(bits.data());
    for (qint64 row = 0; row < rows; ++row) {
        // With fewer rows than the height, a bottom-up bitmap fills only its bottom rows.
        const qint64 y = h.topDown ? row : h.height - 1 - row;
        const uchar* line = data + row * stride;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (qint64 x = 0; x < width; ++x) {
            QRgb pixel = 0;
            switch (h.bits) {
                case 1:
                    // 1-bit pixels are packed from the most significant bit, so x = 9 reads bit 6
                    // of byte 1.
                    pixel = table[line[x / 8] >> (7 - x % 8) & 1];
                    break;
                case 4:
                    pixel = table[x % 2 == 0 ? line[x / 2] >> 4 : line[x / 2] & 0x0f];
                    break;
                case 8:
                    pixel = table[line[x]];
                    break;
                case 24:
                    // 24-bit pixels are stored blue, green, red.
                    pixel = qRgb(line[3 * x + 2], line[3 * x + 1], line[3 * x]);
                    break;
                default: {
                    const quint32 v = h.bits == 16 ? qFromLittleEndian<quint16>(line + 2 * x)
                                                   : qFromLittleEndian<quint32>(line + 4 * x);
                    if (alpha.mask != 0) {
                        // Premultiplied already, as ALPHABLEND wants; keep it valid.
                        const int a = alpha.value(v);
                        // Each colour is clamped to the alpha, so red 200 with alpha 128 becomes
                        // 128.
                        pixel = qRgba(std::min(red.value(v), a), std::min(green.value(v), a),
                                      std::min(blue.value(v), a), a);
                    } else {
                        pixel = qRgb(red.value(v), green.value(v), blue.value(v));
                    }
                }
            }
            out[x] = pixel;
        }
    }
}

}  // namespace

// Charges pixels to the whole metafile's total; the comparison subtracts from the limit instead of
// adding to spent_, so it cannot overflow, and a negative count is refused.
void BitmapBudget::spend(qint64 pixels) {
    if (pixels < 0 || pixels > kMaxAllBitmapPixels - spent_) {
        invalid();
    }
    spent_ += pixels;
}

qsizetype packedDibInfoSize(QByteArrayView packed, quint32 usage) {
    const Header h = readHeader(packed, usage);
    const qsizetype headers = qsizetype(h.size) + h.masksSize;
    qsizetype size = infoSize(h);
    // Some writers store a shorter colour table than the header says (a 256-colour bitmap
    // with 100 colours, say); the pixels then take the bytes that are left after the table.
    const bool uncompressed = h.compression == kBiRgb || h.compression == kBiBitFields ||
                              h.compression == kBiAlphaBitFields;
    // Only uncompressed pixels have a size the header fixes; the bounds on width and bits keep the
    // product within range.
    if (uncompressed && h.width > 0 && h.width <= kMaxBitmapSide && h.bits > 0 && h.bits <= 32) {
        const qint64 pixels = (h.width * h.bits + 31) / 32 * 4 * h.height;
        // For example, 1000 bytes with a 40-byte header, a claimed 256-entry table (size 1064) and
        // 800 bytes of pixels: size becomes 200, which leaves 40 table entries after the header.
        if (size + pixels > packed.size() && packed.size() - pixels >= headers) {
            size = packed.size() - pixels;
        }
    }
    // Throws when even the headers do not fit, or when the table still runs past the bytes.
    if (headers > packed.size() || size > packed.size()) {
        invalid();
    }
    return size;
}

Dib decodeDib(QByteArrayView info, QByteArrayView bits, quint32 usage, BitmapBudget& budget,
              bool keepAlpha, qint64 scanLines) {
    const Header h = readHeader(info, usage);
    // The limits are checked before anything is allocated; the product cannot overflow, since both
    // sides are at most kMaxBitmapSide.
    if (h.width <= 0 || h.height <= 0 || h.width > kMaxBitmapSide || h.height > kMaxBitmapSide ||
        h.width * h.height > kMaxBitmapPixels) {
        invalid();
    }
    Dib dib;
    dib.bottomUp = !h.topDown;
    const bool rle = h.compression == kBiRle8 || h.compression == kBiRle4;
    const bool fields = h.compression == kBiBitFields || h.compression == kBiAlphaBitFields;
    // RLE8 must have 8 bits and RLE4 4 bits; any other compression besides plain RGB and bit
    // fields returns a Dib whose image is null.
    if (rle ? (h.compression == kBiRle8 ? h.bits != 8 : h.bits != 4)
            : !(h.compression == kBiRgb || fields)) {
        return dib;  // JPEG, PNG and the like: not drawn
    }
    checkDepth(h, fields);
    // The header and masks must lie inside info before the colour table after them is read.
    if (qsizetype(h.size) + h.masksSize > info.size()) {
        invalid();
    }
    const std::array<QRgb, 256> table = colourTable(info, h, usage);

    // The budget is charged before the image is allocated, so a bitmap over the budget throws
    // without allocating.
    budget.spend(h.width * h.height);
    QImage image(int(h.width), int(h.height),
                 keepAlpha || rle ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // A null image means Qt could not allocate it, which counts as an invalid metafile.
    if (image.isNull()) {
        invalid();
    }
    if (rle) {
        decodeRle(bits, h, table, image);
        dib.image = std::move(image);
        return dib;
    }

    const qint64 stride = (h.width * h.bits + 31) / 32 * 4;
    // scanLines is capped at the height, so 10 scan lines of a 32-row bottom-up bitmap fill its
    // bottom 10 rows.
    const qint64 rows = scanLines >= 0 ? std::min(scanLines, h.height) : h.height;
    // Every row must be there; the last one may lack its padding.
    if (rows > 0 && qint64(bits.size()) < (rows - 1) * stride + (h.width * h.bits + 7) / 8) {
        invalid();
    }
    // Rows a partial set of scan lines does not cover stay transparent.
    image.fill(Qt::transparent);
    decodeRows(bits, rows, h, table, pixelMasks(h, fields, keepAlpha), image);
    dib.image = std::move(image);
    return dib;
}

}  // namespace invoice::metafile
