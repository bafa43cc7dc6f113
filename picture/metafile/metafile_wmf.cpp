// The reader of placeable Windows metafiles: the 22-byte placeable header, the 18-byte metafile
// header, then records of a 32-bit size in 16-bit words, a 16-bit function number and the
// function's parameters, most of them in the reverse order of the function's arguments. Each
// function we read has a handler of its own (Reader::kHandlers); every other record is
// skipped.

#include <algorithm>
#include <cmath>
#include <set>

#include "metafile_dib.h"
#include "metafile_records.h"
#include "metafile_text.h"

namespace invoice::metafile {

namespace {

// The functions (META_*) we read.
enum : quint16 {
    kMetaEof = 0x0000,
    kMetaSaveDC = 0x001E,
    kMetaCreatePalette = 0x00F7,
    kMetaSetBkMode = 0x0102,
    kMetaSetMapMode = 0x0103,
    kMetaSetRop2 = 0x0104,
    kMetaSetPolyFillMode = 0x0106,
    kMetaSetStretchBltMode = 0x0107,
    kMetaRestoreDC = 0x0127,
    kMetaInvertRegion = 0x012A,
    kMetaPaintRegion = 0x012B,
    kMetaSelectClipRegion = 0x012C,
    kMetaSelectObject = 0x012D,
    kMetaSetTextAlign = 0x012E,
    kMetaDibCreatePatternBrush = 0x0142,
    kMetaDeleteObject = 0x01F0,
    kMetaCreatePatternBrush = 0x01F9,
    kMetaSetBkColor = 0x0201,
    kMetaSetTextColor = 0x0209,
    kMetaSetWindowOrg = 0x020B,
    kMetaSetWindowExt = 0x020C,
    kMetaSetViewportOrg = 0x020D,
    kMetaSetViewportExt = 0x020E,
    kMetaOffsetWindowOrg = 0x020F,
    kMetaOffsetViewportOrg = 0x0211,
    kMetaLineTo = 0x0213,
    kMetaMoveTo = 0x0214,
    kMetaOffsetClipRgn = 0x0220,
    kMetaFillRegion = 0x0228,
    kMetaCreatePenIndirect = 0x02FA,
    kMetaCreateFontIndirect = 0x02FB,
    kMetaCreateBrushIndirect = 0x02FC,
    kMetaPolygon = 0x0324,
    kMetaPolyline = 0x0325,
    kMetaScaleWindowExt = 0x0410,
    kMetaScaleViewportExt = 0x0412,
    kMetaExcludeClipRect = 0x0415,
    kMetaIntersectClipRect = 0x0416,
    kMetaEllipse = 0x0418,
    kMetaRectangle = 0x041B,
    kMetaSetPixel = 0x041F,
    kMetaFrameRegion = 0x0429,
    kMetaTextOut = 0x0521,
    kMetaPolyPolygon = 0x0538,
    kMetaRoundRect = 0x061C,
    kMetaPatBlt = 0x061D,
    kMetaCreateRegion = 0x06FF,
    kMetaArc = 0x0817,
    kMetaPie = 0x081A,
    kMetaChord = 0x0830,
    kMetaBitBlt = 0x0922,
    kMetaDibBitBlt = 0x0940,
    kMetaExtTextOut = 0x0A32,
    kMetaStretchBlt = 0x0B23,
    kMetaDibStretchBlt = 0x0B41,
    kMetaSetDibToDev = 0x0D33,
    kMetaStretchDib = 0x0F43,
};

constexpr qsizetype kPlaceableSize = 22;
constexpr qsizetype kHeaderWords = 9;
constexpr quint32 kEtoOpaque = 0x0002;
constexpr quint32 kEtoClipped = 0x0004;
constexpr quint16 kBsSolid = 0;
constexpr quint16 kBsHatched = 2;
constexpr quint16 kBsPattern = 3;
constexpr quint16 kMmAnisotropic = 8;
constexpr quint32 kSrcCopy = 0xCC0020;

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

// A record: its function, its size in words, and its parameters.
struct Record {
    quint16 function;
    quint32 words;
    ByteReader r;
};

class Reader {
  public:
    Content read(QByteArrayView bytes);

  private:
    using Handler = void (Reader::*)(Record&);
    struct Entry {
        quint16 function;
        Handler handler;
    };
    static const Entry kHandlers[];
    // The handler of a function; null for the records we skip.
    static Handler handler(quint16 function);

    // The placeable header and the metafile header: the natural size and the device.
    void header(QByteArrayView bytes);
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

    // The device context's state.
    template <SetState::What what>
    void state(Record& record) {
        add(SetState{what, record.r.u16()});
    }
    template <SetState::What what>
    void colour(Record& record) {
        add(SetState{what, record.r.u32()});
    }
    void mapMode(Record& record) { add(SetMapMode{record.r.u16()}); }
    template <SetMapping::What what, bool offset>
    void mapping(Record& record) {
        add(SetMapping{what, reversedPoint(record.r), offset});
    }
    template <bool viewport>
    void scaleExtent(Record& record);
    void saveDC(Record&) { add(SaveDC{}); }
    void restoreDC(Record& record) { add(RestoreDC{record.r.i16()}); }

    // Clipping.
    template <bool exclude>
    void clipRect(Record& record) {
        add(ClipRect{reversedBox(record.r), exclude});
    }
    void offsetClip(Record& record) { add(OffsetClip{reversedPoint(record.r)}); }
    void selectClipRegion(Record& record) { add(ClipObject{record.r.u16()}); }

    // Objects.
    void selectObject(Record& record) { add(SelectObject{record.r.u16()}); }
    void deleteObject(Record& record);
    void createPen(Record& record);
    void createBrush(Record& record);
    void createFont(Record& record) { create(font(record.r)); }
    void createPalette(Record&) { create(Palette{}); }
    void createPatternBrush(Record& record) { create(patternBrush(record.r)); }
    void dibCreatePatternBrush(Record& record);
    void createRegion(Record& record) { create(region(record.r)); }

    // Lines and figures.
    void moveTo(Record& record) { add(MoveTo{reversedPoint(record.r)}); }
    void lineTo(Record& record) { add(LineTo{reversedPoint(record.r)}); }
    template <Poly::Kind kind>
    void poly(Record& record) {
        const qint64 count = record.r.i16();
        add(Poly{kind, points(record.r, count)});
    }
    void polyPolygon(Record& record);
    template <Shape::Kind kind>
    void shape(Record& record) {
        add(Shape{kind, reversedBox(record.r), {}});
    }
    void roundRect(Record& record);
    template <Arc::Kind kind>
    void arc(Record& record);
    void setPixel(Record& record);

    // Text.
    void textOut(Record& record);
    void extTextOut(Record& record);

    // Block transfers and regions.
    void patBlt(Record& record);
    void bitBlt(Record& record);
    void stretchBlt(Record& record);
    void stretchDib(Record& record);
    void setDibToDev(Record& record);
    void fillRegion(Record& record);
    void frameRegion(Record& record);
    template <RegionPaint::Kind kind>
    void regionPaint(Record& record) {
        add(RegionPaint{kind, record.r.u16(), {}, {}, {}});
    }

    Content content_;
    Slots slots_;
    BitmapBudget budget_;
    CharsetDecoder decoder_;
};

using What = SetState::What;
using Where = SetMapping::What;
constexpr bool kOffset = true;

const Reader::Entry Reader::kHandlers[] = {
    {kMetaSetBkMode, &Reader::state<What::BackgroundMode>},
    {kMetaSetRop2, &Reader::state<What::Rop2>},
    {kMetaSetPolyFillMode, &Reader::state<What::FillMode>},
    {kMetaSetStretchBltMode, &Reader::state<What::StretchMode>},
    {kMetaSetTextAlign, &Reader::state<What::TextAlign>},
    {kMetaSetBkColor, &Reader::colour<What::BackgroundColour>},
    {kMetaSetTextColor, &Reader::colour<What::TextColour>},
    {kMetaSetMapMode, &Reader::mapMode},
    {kMetaSetWindowOrg, &Reader::mapping<Where::WindowOrg, !kOffset>},
    {kMetaSetWindowExt, &Reader::mapping<Where::WindowExt, !kOffset>},
    {kMetaSetViewportOrg, &Reader::mapping<Where::ViewportOrg, !kOffset>},
    {kMetaSetViewportExt, &Reader::mapping<Where::ViewportExt, !kOffset>},
    {kMetaOffsetWindowOrg, &Reader::mapping<Where::WindowOrg, kOffset>},
    {kMetaOffsetViewportOrg, &Reader::mapping<Where::ViewportOrg, kOffset>},
    {kMetaScaleWindowExt, &Reader::scaleExtent<false>},
    {kMetaScaleViewportExt, &Reader::scaleExtent<true>},
    {kMetaSaveDC, &Reader::saveDC},
    {kMetaRestoreDC, &Reader::restoreDC},

    {kMetaIntersectClipRect, &Reader::clipRect<false>},
    {kMetaExcludeClipRect, &Reader::clipRect<true>},
    {kMetaOffsetClipRgn, &Reader::offsetClip},
    {kMetaSelectClipRegion, &Reader::selectClipRegion},

    {kMetaSelectObject, &Reader::selectObject},
    {kMetaDeleteObject, &Reader::deleteObject},
    {kMetaCreatePenIndirect, &Reader::createPen},
    {kMetaCreateBrushIndirect, &Reader::createBrush},
    {kMetaCreateFontIndirect, &Reader::createFont},
    {kMetaCreatePalette, &Reader::createPalette},
    {kMetaCreatePatternBrush, &Reader::createPatternBrush},
    {kMetaDibCreatePatternBrush, &Reader::dibCreatePatternBrush},
    {kMetaCreateRegion, &Reader::createRegion},

    {kMetaMoveTo, &Reader::moveTo},
    {kMetaLineTo, &Reader::lineTo},
    {kMetaPolyline, &Reader::poly<Poly::Kind::Polyline>},
    {kMetaPolygon, &Reader::poly<Poly::Kind::Polygon>},
    {kMetaPolyPolygon, &Reader::polyPolygon},
    {kMetaRectangle, &Reader::shape<Shape::Kind::Rectangle>},
    {kMetaEllipse, &Reader::shape<Shape::Kind::Ellipse>},
    {kMetaRoundRect, &Reader::roundRect},
    {kMetaArc, &Reader::arc<Arc::Kind::Arc>},
    {kMetaPie, &Reader::arc<Arc::Kind::Pie>},
    {kMetaChord, &Reader::arc<Arc::Kind::Chord>},
    {kMetaSetPixel, &Reader::setPixel},

    {kMetaTextOut, &Reader::textOut},
    {kMetaExtTextOut, &Reader::extTextOut},

    {kMetaPatBlt, &Reader::patBlt},
    {kMetaBitBlt, &Reader::bitBlt},
    {kMetaDibBitBlt, &Reader::bitBlt},
    {kMetaStretchBlt, &Reader::stretchBlt},
    {kMetaDibStretchBlt, &Reader::stretchBlt},
    {kMetaStretchDib, &Reader::stretchDib},
    {kMetaSetDibToDev, &Reader::setDibToDev},
    {kMetaFillRegion, &Reader::fillRegion},
    {kMetaFrameRegion, &Reader::frameRegion},
    {kMetaPaintRegion, &Reader::regionPaint<RegionPaint::Kind::Paint>},
    {kMetaInvertRegion, &Reader::regionPaint<RegionPaint::Kind::Invert>},
};

Reader::Handler Reader::handler(quint16 function) {
    static const std::vector<Entry> byFunction = [] {
        std::vector<Entry> entries(std::begin(kHandlers), std::end(kHandlers));
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.function < b.function; });
        return entries;
    }();
    const auto it =
        std::lower_bound(byFunction.begin(), byFunction.end(), function,
                         [](const Entry& entry, quint16 value) { return entry.function < value; });
    return it != byFunction.end() && it->function == function ? it->handler : nullptr;
}

Content Reader::read(QByteArrayView bytes) {
    header(bytes);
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
        Record record{function, words, ByteReader(bytes.sliced(at + 6, qsizetype(words) * 2 - 6))};
        at += qsizetype(words) * 2;
        if (function == kMetaEof) {
            break;
        }
        if (const Handler read = handler(function)) {
            (this->*read)(record);
        }
    }
    content_.objectTableSize = slots_.size();
    return std::move(content_);
}

void Reader::header(QByteArrayView bytes) {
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
    device.mapMode = kMmAnisotropic;  // the window and viewport both on the box
    device.windowOrg = device.viewportOrg = QPointF(left, top);
    device.windowExt = device.viewportExt = QPointF(right - left, bottom - top);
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

// The device context's state ------------------------------------------------------------------

// SCALEWINDOWEXT, SCALEVIEWPORTEXT: yDenom, yNum, xDenom, xNum.
template <bool viewport>
void Reader::scaleExtent(Record& record) {
    ByteReader& r = record.r;
    const double yDenom = r.i16();
    const double yNum = r.i16();
    const double xDenom = r.i16();
    const double xNum = r.i16();
    add(ScaleExtent{viewport, xNum, xDenom, yNum, yDenom});
}

// Objects -------------------------------------------------------------------------------------

void Reader::deleteObject(Record& record) {
    const quint16 index = record.r.u16();
    slots_.release(index);
    add(DeleteObject{index});
}

// A LOGPEN16: style, width (a point whose y is unused), colour.
void Reader::createPen(Record& record) {
    ByteReader& r = record.r;
    Pen pen;
    pen.style = r.u16();
    pen.width = std::abs(double(r.i16()));
    r.i16();
    pen.colour = colourRef(r.u32());
    create(std::move(pen));
}

// A LOGBRUSH16: style, colour, hatch. Patterns need a bitmap this record lacks.
void Reader::createBrush(Record& record) {
    ByteReader& r = record.r;
    const quint16 style = r.u16();
    Brush brush;
    brush.colour = colourRef(r.u32());
    brush.hatch = r.u16();
    brush.style = style == kBsSolid     ? Brush::Style::Solid
                  : style == kBsHatched ? Brush::Style::Hatched
                                        : Brush::Style::Null;
    create(std::move(brush));
}

// The brush style, the colour usage, then a packed DIB. BS_PATTERN is meant to come with a DIB
// too, but some writers put a Bitmap16 there; a DIB starts with its header's size.
void Reader::dibCreatePatternBrush(Record& record) {
    ByteReader& r = record.r;
    const quint16 style = r.u16();
    const quint16 usage = r.u16();
    const quint32 headerSize =
        r.remaining() >= 4 ? qFromLittleEndian<quint32>(r.all().data() + r.position()) : 0;
    if (style == kBsPattern && headerSize != 12 && headerSize != 40 && headerSize != 52 &&
        headerSize != 56 && headerSize != 64 && headerSize != 108 && headerSize != 124) {
        create(patternBrush(r));
        return;
    }
    const QByteArrayView packed = r.bytes(r.remaining());
    const qsizetype infoSize = packedDibInfoSize(packed, usage);
    Dib dib = decodeDib(packed.first(infoSize), packed.sliced(infoSize), usage, budget_);
    Brush brush;
    brush.style = dib.image.isNull() ? Brush::Style::Null : Brush::Style::Pattern;
    brush.pattern = std::move(dib.image);
    create(std::move(brush));
}

// Lines and figures ---------------------------------------------------------------------------

// The number of polygons, a count for each, the points.
void Reader::polyPolygon(Record& record) {
    ByteReader& r = record.r;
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
}

// The corner's height and width, then the box.
void Reader::roundRect(Record& record) {
    ByteReader& r = record.r;
    const double height = r.i16();
    const double width = r.i16();
    add(Shape{Shape::Kind::RoundRect, reversedBox(r), QSizeF(width, height)});
}

// ARC, PIE, CHORD: the end point, the start point, the box.
template <Arc::Kind kind>
void Reader::arc(Record& record) {
    ByteReader& r = record.r;
    const QPointF end = reversedPoint(r);
    const QPointF start = reversedPoint(r);
    add(Arc{kind, reversedBox(r), start, end});
}

// The colour, then the point.
void Reader::setPixel(Record& record) {
    const QRgb colour = colourRef(record.r.u32());
    add(SetPixel{reversedPoint(record.r), colour});
}

// Text ----------------------------------------------------------------------------------------

// The string's length, the string (padded to a whole word), the point.
void Reader::textOut(Record& record) {
    ByteReader& r = record.r;
    const qint64 length = r.u16();
    Text text;
    text.bytes = r.bytes(length).toByteArray();
    r.skip(length % 2);
    text.reference = reversedPoint(r);
    add(std::make_shared<const Text>(std::move(text)));
}

// The point, the string's length, the options, a rectangle (with ETO_OPAQUE or ETO_CLIPPED),
// the string (padded to a whole word), and optionally an advance for each byte.
void Reader::extTextOut(Record& record) {
    ByteReader& r = record.r;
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
    if (r.remaining() >= 2 * length) {
        for (qint64 i = 0; i < length; ++i) {
            text.dx.push_back(r.i16());
        }
    }
    add(std::make_shared<const Text>(std::move(text)));
}

// Block transfers and regions -----------------------------------------------------------------

// Records without a bitmap are (function >> 8) + 3 words long; those with one are longer.
bool withoutBitmap(const Record& record) {
    return record.words == quint32(record.function >> 8) + 3;
}

// The operation, the height and width, the point.
void Reader::patBlt(Record& record) {
    ByteReader& r = record.r;
    Blit blit;
    blit.rop = r.u32();
    const double height = r.i16();
    const double width = r.i16();
    const QPointF at = reversedPoint(r);
    blit.dest = QRectF(at, QSizeF(width, height));
    add(std::make_shared<const Blit>(std::move(blit)));
}

// BITBLT, DIBBITBLT: the operation, the source point, a reserved word when there is no bitmap,
// the height and width, the destination point, the bitmap. A BITBLT's Bitmap16 source is not
// drawn.
void Reader::bitBlt(Record& record) {
    ByteReader& r = record.r;
    const bool noBitmap = withoutBitmap(record);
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
    } else if (record.function == kMetaDibBitBlt) {
        bitmapBlit(r, rop, kDibRgbColours, QRectF(source, QSizeF(width, height)), dest, false);
    }
}

// STRETCHBLT, DIBSTRETCHBLT: the operation, the source height and width, the source point, a
// reserved word when there is no bitmap, the height and width, the destination point, the
// bitmap. A STRETCHBLT's Bitmap16 source is not drawn.
void Reader::stretchBlt(Record& record) {
    ByteReader& r = record.r;
    const bool noBitmap = withoutBitmap(record);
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
    } else if (record.function == kMetaDibStretchBlt) {
        bitmapBlit(r, rop, kDibRgbColours, QRectF(source, QSizeF(sourceWidth, sourceHeight)), dest,
                   false);
    }
}

// The operation, the colour usage, the source height and width, the source point, the height
// and width, the destination point, the bitmap.
void Reader::stretchDib(Record& record) {
    ByteReader& r = record.r;
    const quint32 rop = r.u32();
    const quint16 usage = r.u16();
    const double sourceHeight = r.i16();
    const double sourceWidth = r.i16();
    const QPointF source = reversedPoint(r);
    const double height = r.i16();
    const double width = r.i16();
    const QRectF dest(reversedPoint(r), QSizeF(width, height));
    bitmapBlit(r, rop, usage, QRectF(source, QSizeF(sourceWidth, sourceHeight)), dest, true);
}

// The colour usage, the number of scan lines, the first one, the source point, the height and
// width, the destination point, the bitmap.
void Reader::setDibToDev(Record& record) {
    ByteReader& r = record.r;
    const quint16 usage = r.u16();
    const qint64 scans = r.u16();
    r.u16();  // first scan line
    const QPointF source = reversedPoint(r);
    const double height = r.i16();
    const double width = r.i16();
    const QRectF dest(reversedPoint(r), QSizeF(width, height));
    bitmapBlit(r, kSrcCopy, usage, QRectF(source, QSizeF(width, height)), dest, true, scans);
}

// The region object, the brush object.
void Reader::fillRegion(Record& record) {
    const quint16 region = record.r.u16();
    const quint16 brush = record.r.u16();
    add(RegionPaint{RegionPaint::Kind::Fill, region, {}, brush, {}});
}

// The region object, the brush object, the frame's height and width.
void Reader::frameRegion(Record& record) {
    ByteReader& r = record.r;
    const quint16 region = r.u16();
    const quint16 brush = r.u16();
    const double height = r.i16();
    const double width = r.i16();
    add(RegionPaint{RegionPaint::Kind::Frame, region, {}, brush, QSizeF(width, height)});
}

}  // namespace

Content readWindowsMetafile(QByteArrayView bytes) {
    return Reader().read(bytes);
}

}  // namespace invoice::metafile
