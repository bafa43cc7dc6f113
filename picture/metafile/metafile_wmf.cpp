// The reader of placeable Windows metafiles: the 22-byte placeable header, the 18-byte metafile
// header, then records of a 32-bit size in 16-bit words, a 16-bit function number and the
// function's parameters, most of them in the reverse order of the function's arguments.

#include <cmath>
#include <set>

#include "metafile_dib.h"
#include "metafile_records.h"
#include "metafile_text.h"

namespace invoice::metafile {

namespace {

constexpr qsizetype kPlaceableSize = 22;
constexpr qsizetype kHeaderWords = 9;
constexpr quint32 kEtoOpaque = 0x0002;
constexpr quint32 kEtoClipped = 0x0004;

// The object table: a new object takes the lowest free slot.
class Slots {
  public:
    std::optional<quint32> take() {
        if (!freed_.empty()) {
            const quint32 slot = *freed_.begin();
            freed_.erase(freed_.begin());
            return slot;
        }
        if (next_ >= kMaxObjects) {
            return std::nullopt;
        }
        return next_++;
    }
    void release(quint32 slot) {
        if (slot < next_) {
            freed_.insert(slot);
        }
    }
    quint32 size() const { return next_; }

  private:
    std::set<quint32> freed_;
    quint32 next_ = 0;
};

QPointF point(ByteReader& r) {  // x, then y
    const double x = r.i16();
    const double y = r.i16();
    return {x, y};
}

QPointF reversedPoint(ByteReader& r) {  // y, then x
    const double y = r.i16();
    const double x = r.i16();
    return {x, y};
}

// bottom, right, top, left
QRectF reversedBox(ByteReader& r) {
    const double bottom = r.i16();
    const double right = r.i16();
    const double top = r.i16();
    const double left = r.i16();
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

std::vector<QPointF> points(ByteReader& r, qint64 count) {
    r.need(count, 4);
    std::vector<QPointF> result;
    result.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        result.push_back(point(r));
    }
    return result;
}

class Reader {
  public:
    Content read(QByteArrayView bytes);

  private:
    void record(quint16 function, quint32 words, ByteReader& r);
    void create(Object object) {
        if (const std::optional<quint32> slot = slots_.take()) {
            add(CreateObject{*slot, std::move(object)});
        }
    }
    void add(Command command) { content_.commands.push_back(std::move(command)); }
    Font font(ByteReader& r);
    Region region(ByteReader& r);
    Brush patternBrush(ByteReader& r);
    // A blit with a packed bitmap; sourceFromBottom: the source rectangle is measured from the
    // bitmap's bottom left corner, as StretchDIBits measures it.
    void bitmapBlit(ByteReader& r, quint32 rop, quint32 usage, QRectF source, QRectF dest,
                    bool sourceFromBottom, qint64 scanLines = -1);

    Content content_;
    Slots slots_;
    BitmapBudget budget_;
    CharsetDecoder decoder_;
};

Content Reader::read(QByteArrayView bytes) {
    ByteReader head(bytes);
    head.u32();  // key
    head.u16();  // handle
    const double left = head.i16();
    const double top = head.i16();
    const double right = head.i16();
    const double bottom = head.i16();
    const double inch = head.u16();
    // The reserved field and the checksum: many writers get the checksum wrong, and nothing
    // depends on it.
    head.skip(6);

    const quint16 type = head.u16();
    const quint16 headerWords = head.u16();
    head.u16();  // version
    head.u32();  // size in words; some writers count the placeable header in it, so unused
    head.u16();  // number of objects; the table grows as the records need
    head.u32();  // largest record
    head.u16();  // unused
    if ((type != 1 && type != 2) || headerWords != kHeaderWords || inch == 0 || left == right ||
        top == bottom) {
        invalid();
    }
    const double width = std::abs(right - left) * 96 / inch;
    const double height = std::abs(bottom - top) * 96 / inch;
    if (width > kMaxPictureSide || height > kMaxPictureSide) {
        invalid();
    }
    content_.naturalSize =
        QSize(std::max(1, int(std::lround(width))), std::max(1, int(std::lround(height))));
    Device& device = content_.device;
    device.frame = QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
    device.unitsPerInch = inch;
    device.mapMode = 8;  // MM_ANISOTROPIC, the window and viewport both on the box
    device.windowOrg = device.viewportOrg = QPointF(left, top);
    device.windowExt = device.viewportExt = QPointF(right - left, bottom - top);

    qsizetype at = kPlaceableSize + 2 * kHeaderWords;
    qsizetype records = 0;
    // Bytes too few for a record's size and function after the last record are padding.
    while (bytes.size() - at >= 6) {
        ByteReader fields(bytes.sliced(at, 6));
        const quint32 words = fields.u32();
        const quint16 function = fields.u16();
        if (words < 3 || words > quint64(bytes.size() - at) / 2) {
            invalid();
        }
        if (++records > kMaxRecords) {
            invalid();
        }
        ByteReader r(bytes.sliced(at + 6, qsizetype(words) * 2 - 6));
        at += qsizetype(words) * 2;
        if (function == 0x0000) {  // end of file
            break;
        }
        record(function, words, r);
    }
    content_.objectTableSize = slots_.size();
    return std::move(content_);
}

Font Reader::font(ByteReader& r) {
    Font f;
    f.height = r.i16();
    f.width = r.i16();
    f.escapement = r.i16();
    r.i16();  // orientation
    f.weight = r.i16();
    f.italic = r.u8() != 0;
    f.underline = r.u8() != 0;
    f.strikeOut = r.u8() != 0;
    f.charset = r.u8();
    r.skip(3);  // precisions, quality
    f.pitchAndFamily = r.u8();
    QByteArrayView face = r.bytes(std::min<qsizetype>(r.remaining(), 32));
    if (const qsizetype end = face.indexOf('\0'); end >= 0) {
        face = face.first(end);
    }
    f.face = decoder_.decode(face, f.charset == kSymbolCharset ? kAnsiCharset : f.charset);
    return f;
}

// A region: next in chain, object type, object count, region size, scan count, largest scan,
// bounding box, then the scans: a count of x values, top, bottom, the x values (left and right
// of each rectangle), the count again. The object count is 4 bytes; some writers make it 2,
// which the region size (the record's parameter bytes) gives away. Scans that do not fit are
// left out rather than refusing the file for a clipping detail.
Region Reader::region(ByteReader& r) {
    const qsizetype size = r.remaining();
    ByteReader probe(r.all());
    probe.skip(6);
    const bool shortCount = probe.u16() == size;
    r.skip(shortCount ? 6 : 8);
    r.u16();  // region size
    const qint64 scans = r.u16();
    r.u16();    // largest scan
    r.skip(8);  // bounding box
    Region region;
    for (qint64 i = 0; i < scans && r.remaining() >= 8; ++i) {
        const qint64 count = r.u16();
        const double top = r.i16();
        const double bottom = r.i16();
        if (r.remaining() < count * 2 + 2) {
            break;
        }
        for (qint64 j = 0; j < count / 2; ++j) {
            const double left = r.i16();
            const double right = r.i16();
            if (right > left && bottom > top) {
                region.rects.push_back(QRectF(QPointF(left, top), QPointF(right, bottom)));
            }
        }
        r.skip(count % 2 * 2);
        r.u16();  // the count again
    }
    return region;
}

// A Bitmap16 pattern: type, width, height, bytes per row, planes, bits per pixel, then the rows
// from the top; in CREATEPATTERNBRUSH a pointer and 18 reserved bytes come before the rows.
// Monochrome, 24- and 32-bit patterns are drawn.
Brush Reader::patternBrush(ByteReader& r) {
    r.i16();  // type
    const qint64 width = r.i16();
    const qint64 height = r.i16();
    const qint64 rowBytes = r.i16();
    const int planes = r.u8();
    const int bits = r.u8();
    Brush brush;
    brush.style = Brush::Style::Null;
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide ||
        width * height > kMaxBitmapPixels || rowBytes < (width * bits + 7) / 8 ||
        rowBytes > (width * bits + 7) / 8 + 8 || planes != 1 ||
        (bits != 1 && bits != 24 && bits != 32)) {
        return brush;
    }
    const qint64 size = height * rowBytes;
    if (r.remaining() >= size + 22) {
        r.skip(22);
    }
    budget_.spend(width * height);
    // Some writers cut the rows short; the missing bytes are zeros.
    QByteArray stored = r.bytes(std::min<qint64>(size, r.remaining())).toByteArray();
    stored.resize(size, '\0');
    QImage image(int(width), int(height), QImage::Format_RGB32);
    const auto* rows = reinterpret_cast<const uchar*>(stored.constData());
    for (qint64 y = 0; y < height; ++y) {
        const uchar* row = rows + y * rowBytes;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (qint64 x = 0; x < width; ++x) {
            if (bits == 1) {
                out[x] = (row[x / 8] >> (7 - x % 8) & 1) != 0 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
            } else {
                const uchar* p = row + x * (bits / 8);
                out[x] = qRgb(p[2], p[1], p[0]);
            }
        }
    }
    brush.style = Brush::Style::Pattern;
    brush.pattern = std::move(image);
    brush.monochrome = bits == 1;
    return brush;
}

void Reader::bitmapBlit(ByteReader& r, quint32 rop, quint32 usage, QRectF source, QRectF dest,
                        bool sourceFromBottom, qint64 scanLines) {
    const QByteArrayView packed = r.bytes(r.remaining());
    const qsizetype infoSize = packedDibInfoSize(packed, usage);
    Dib dib = decodeDib(packed.first(infoSize), packed.sliced(infoSize), usage, budget_, false,
                        scanLines);
    if (dib.image.isNull()) {
        return;
    }
    if (sourceFromBottom && dib.bottomUp) {
        source.moveTop(dib.image.height() - source.top() - source.height());
    }
    Blit blit;
    blit.dest = dest;
    blit.source = source;
    blit.image = std::move(dib.image);
    blit.rop = rop;
    add(std::make_shared<const Blit>(std::move(blit)));
}

void Reader::record(quint16 function, quint32 words, ByteReader& r) {
    using What = SetState::What;
    const auto state = [&](What what, quint32 value) { add(SetState{what, value}); };
    const auto mapping = [&](SetMapping::What what, bool offset) {
        add(SetMapping{what, reversedPoint(r), offset});
    };
    // Records without a bitmap are (function >> 8) + 3 words long.
    const bool noBitmap = words == quint32(function >> 8) + 3;

    switch (function) {
        case 0x0102:  // SETBKMODE
            state(What::BackgroundMode, r.u16());
            break;
        case 0x0103:  // SETMAPMODE
            add(SetMapMode{r.u16()});
            break;
        case 0x0104:  // SETROP2
            state(What::Rop2, r.u16());
            break;
        case 0x0106:  // SETPOLYFILLMODE
            state(What::FillMode, r.u16());
            break;
        case 0x0107:  // SETSTRETCHBLTMODE
            state(What::StretchMode, r.u16());
            break;
        case 0x012E:  // SETTEXTALIGN
            state(What::TextAlign, r.u16());
            break;
        case 0x0201:  // SETBKCOLOR
            state(What::BackgroundColour, r.u32());
            break;
        case 0x0209:  // SETTEXTCOLOR
            state(What::TextColour, r.u32());
            break;
        case 0x020B:  // SETWINDOWORG
            mapping(SetMapping::What::WindowOrg, false);
            break;
        case 0x020C:  // SETWINDOWEXT
            mapping(SetMapping::What::WindowExt, false);
            break;
        case 0x020D:  // SETVIEWPORTORG
            mapping(SetMapping::What::ViewportOrg, false);
            break;
        case 0x020E:  // SETVIEWPORTEXT
            mapping(SetMapping::What::ViewportExt, false);
            break;
        case 0x020F:  // OFFSETWINDOWORG
            mapping(SetMapping::What::WindowOrg, true);
            break;
        case 0x0211:  // OFFSETVIEWPORTORG
            mapping(SetMapping::What::ViewportOrg, true);
            break;
        case 0x0410:    // SCALEWINDOWEXT
        case 0x0412: {  // SCALEVIEWPORTEXT
            const double yDenom = r.i16();
            const double yNum = r.i16();
            const double xDenom = r.i16();
            const double xNum = r.i16();
            add(ScaleExtent{function == 0x0412, xNum, xDenom, yNum, yDenom});
            break;
        }
        case 0x001E:  // SAVEDC
            add(SaveDC{});
            break;
        case 0x0127:  // RESTOREDC
            add(RestoreDC{r.i16()});
            break;
        case 0x0416:  // INTERSECTCLIPRECT
            add(ClipRect{reversedBox(r), false});
            break;
        case 0x0415:  // EXCLUDECLIPRECT
            add(ClipRect{reversedBox(r), true});
            break;
        case 0x0220:  // OFFSETCLIPRGN
            add(OffsetClip{reversedPoint(r)});
            break;
        case 0x012C:  // SELECTCLIPREGION
            add(ClipObject{r.u16()});
            break;
        case 0x012D:  // SELECTOBJECT
            add(SelectObject{r.u16()});
            break;
        case 0x01F0: {  // DELETEOBJECT
            const quint16 index = r.u16();
            slots_.release(index);
            add(DeleteObject{index});
            break;
        }
        case 0x02FA: {  // CREATEPENINDIRECT
            Pen pen;
            pen.style = r.u16();
            pen.width = std::abs(double(r.i16()));
            r.i16();
            pen.colour = colourRef(r.u32());
            create(std::move(pen));
            break;
        }
        case 0x02FC: {  // CREATEBRUSHINDIRECT
            const quint16 style = r.u16();
            Brush brush;
            brush.colour = colourRef(r.u32());
            brush.hatch = r.u16();
            // BS_SOLID 0, BS_NULL 1, BS_HATCHED 2; patterns need a bitmap this record lacks.
            brush.style = style == 0   ? Brush::Style::Solid
                          : style == 2 ? Brush::Style::Hatched
                                       : Brush::Style::Null;
            create(std::move(brush));
            break;
        }
        case 0x02FB:  // CREATEFONTINDIRECT
            create(font(r));
            break;
        case 0x00F7:  // CREATEPALETTE
            create(Palette{});
            break;
        case 0x01F9:  // CREATEPATTERNBRUSH
            create(patternBrush(r));
            break;
        case 0x0142: {  // DIBCREATEPATTERNBRUSH
            const quint16 style = r.u16();
            const quint16 usage = r.u16();
            // BS_PATTERN is meant to come with a DIB too, but some writers put a Bitmap16
            // there; a DIB starts with its header's size.
            const quint32 headerSize =
                r.remaining() >= 4 ? qFromLittleEndian<quint32>(r.all().data() + r.position()) : 0;
            if (style == 3 && headerSize != 12 && headerSize != 40 && headerSize != 52 &&
                headerSize != 56 && headerSize != 64 && headerSize != 108 && headerSize != 124) {
                create(patternBrush(r));
                break;
            }
            const QByteArrayView packed = r.bytes(r.remaining());
            const qsizetype infoSize = packedDibInfoSize(packed, usage);
            Dib dib = decodeDib(packed.first(infoSize), packed.sliced(infoSize), usage, budget_);
            Brush brush;
            brush.style = dib.image.isNull() ? Brush::Style::Null : Brush::Style::Pattern;
            brush.pattern = std::move(dib.image);
            create(std::move(brush));
            break;
        }
        case 0x06FF:  // CREATEREGION
            create(region(r));
            break;
        case 0x0214:  // MOVETO
            add(MoveTo{reversedPoint(r)});
            break;
        case 0x0213:  // LINETO
            add(LineTo{reversedPoint(r)});
            break;
        case 0x0325:    // POLYLINE
        case 0x0324: {  // POLYGON
            const qint64 count = r.i16();
            add(Poly{function == 0x0325 ? Poly::Kind::Polyline : Poly::Kind::Polygon,
                     points(r, count)});
            break;
        }
        case 0x0538: {  // POLYPOLYGON
            const qint64 polys = r.u16();
            r.need(polys, 2);
            std::vector<qint64> counts;
            qint64 total = 0;
            for (qint64 i = 0; i < polys; ++i) {
                counts.push_back(r.u16());
                total += counts.back();
            }
            r.need(total, 4);
            PolyPoly poly{true, {}};
            for (const qint64 count : counts) {
                poly.polys.push_back(points(r, count));
            }
            add(std::move(poly));
            break;
        }
        case 0x041B:  // RECTANGLE
            add(Shape{Shape::Kind::Rectangle, reversedBox(r), {}});
            break;
        case 0x0418:  // ELLIPSE
            add(Shape{Shape::Kind::Ellipse, reversedBox(r), {}});
            break;
        case 0x061C: {  // ROUNDRECT
            const double height = r.i16();
            const double width = r.i16();
            add(Shape{Shape::Kind::RoundRect, reversedBox(r), QSizeF(width, height)});
            break;
        }
        case 0x0817:    // ARC
        case 0x081A:    // PIE
        case 0x0830: {  // CHORD
            const QPointF end = reversedPoint(r);
            const QPointF start = reversedPoint(r);
            const Arc::Kind kind = function == 0x0817   ? Arc::Kind::Arc
                                   : function == 0x081A ? Arc::Kind::Pie
                                                        : Arc::Kind::Chord;
            add(Arc{kind, reversedBox(r), start, end});
            break;
        }
        case 0x041F: {  // SETPIXEL
            const QRgb colour = colourRef(r.u32());
            add(SetPixel{reversedPoint(r), colour});
            break;
        }
        case 0x0521: {  // TEXTOUT
            const qint64 length = r.u16();
            Text text;
            text.bytes = r.bytes(length).toByteArray();
            r.skip(length % 2);
            text.reference = reversedPoint(r);
            add(std::make_shared<const Text>(std::move(text)));
            break;
        }
        case 0x0A32: {  // EXTTEXTOUT
            Text text;
            text.reference = reversedPoint(r);
            const qint64 length = r.i16();
            text.options = r.u16();
            if (length < 0) {
                invalid();
            }
            if (text.options & (kEtoOpaque | kEtoClipped)) {
                const double left = r.i16();
                const double top = r.i16();
                const double right = r.i16();
                const double bottom = r.i16();
                text.rect = QRectF(QPointF(left, top), QPointF(right, bottom));
            }
            text.bytes = r.bytes(length).toByteArray();
            if (length % 2 != 0 && r.remaining() > 0) {
                r.skip(1);
            }
            if (r.remaining() >= 2 * length) {  // the advances are optional
                for (qint64 i = 0; i < length; ++i) {
                    text.dx.push_back(r.i16());
                }
            }
            add(std::make_shared<const Text>(std::move(text)));
            break;
        }
        case 0x061D: {  // PATBLT
            Blit blit;
            blit.rop = r.u32();
            const double height = r.i16();
            const double width = r.i16();
            const QPointF at = reversedPoint(r);
            blit.dest = QRectF(at, QSizeF(width, height));
            add(std::make_shared<const Blit>(std::move(blit)));
            break;
        }
        case 0x0922:    // BITBLT
        case 0x0940: {  // DIBBITBLT
            const quint32 rop = r.u32();
            const QPointF source = reversedPoint(r);
            if (noBitmap) {
                r.u16();
            }
            const double height = r.i16();
            const double width = r.i16();
            const QRectF dest(reversedPoint(r), QSizeF(width, height));
            if (noBitmap) {
                add(std::make_shared<const Blit>(Blit{dest, {}, {}, rop, false, 255, {}}));
            } else if (function == 0x0940) {
                bitmapBlit(r, rop, kDibRgbColours, QRectF(source, QSizeF(width, height)), dest,
                           false);
            }  // a BITBLT's Bitmap16 source is not drawn
            break;
        }
        case 0x0B23:    // STRETCHBLT
        case 0x0B41: {  // DIBSTRETCHBLT
            const quint32 rop = r.u32();
            const double sourceHeight = r.i16();
            const double sourceWidth = r.i16();
            const QPointF source = reversedPoint(r);
            if (noBitmap) {
                r.u16();
            }
            const double height = r.i16();
            const double width = r.i16();
            const QRectF dest(reversedPoint(r), QSizeF(width, height));
            if (noBitmap) {
                add(std::make_shared<const Blit>(Blit{dest, {}, {}, rop, false, 255, {}}));
            } else if (function == 0x0B41) {
                bitmapBlit(r, rop, kDibRgbColours,
                           QRectF(source, QSizeF(sourceWidth, sourceHeight)), dest, false);
            }
            break;
        }
        case 0x0F43: {  // STRETCHDIB
            const quint32 rop = r.u32();
            const quint16 usage = r.u16();
            const double sourceHeight = r.i16();
            const double sourceWidth = r.i16();
            const QPointF source = reversedPoint(r);
            const double height = r.i16();
            const double width = r.i16();
            const QRectF dest(reversedPoint(r), QSizeF(width, height));
            bitmapBlit(r, rop, usage, QRectF(source, QSizeF(sourceWidth, sourceHeight)), dest,
                       true);
            break;
        }
        case 0x0D33: {  // SETDIBTODEV
            const quint16 usage = r.u16();
            const qint64 scans = r.u16();
            r.u16();  // first scan line
            const QPointF source = reversedPoint(r);
            const double height = r.i16();
            const double width = r.i16();
            const QRectF dest(reversedPoint(r), QSizeF(width, height));
            bitmapBlit(r, 0xCC0020, usage, QRectF(source, QSizeF(width, height)), dest, true,
                       scans);
            break;
        }
        case 0x0228: {  // FILLREGION
            const quint16 region = r.u16();
            const quint16 brush = r.u16();
            add(RegionPaint{RegionPaint::Kind::Fill, region, {}, brush, {}});
            break;
        }
        case 0x0429: {  // FRAMEREGION
            const quint16 region = r.u16();
            const quint16 brush = r.u16();
            const double height = r.i16();
            const double width = r.i16();
            add(RegionPaint{RegionPaint::Kind::Frame, region, {}, brush, QSizeF(width, height)});
            break;
        }
        case 0x012B:  // PAINTREGION
            add(RegionPaint{RegionPaint::Kind::Paint, r.u16(), {}, {}, {}});
            break;
        case 0x012A:  // INVERTREGION
            add(RegionPaint{RegionPaint::Kind::Invert, r.u16(), {}, {}, {}});
            break;
        default:
            // Palettes (SELECTPALETTE, REALIZEPALETTE, ...), character spacing, ESCAPE, flood
            // fills and whatever else: nothing to draw.
            break;
    }
}

}  // namespace

Content readWindowsMetafile(QByteArrayView bytes) {
    return Reader().read(bytes);
}

}  // namespace invoice::metafile
