// The reader of enhanced metafiles: records of a 32-bit type and a 32-bit size in bytes (the
// size counts the type and size), the first one the header. Offsets inside a record count from
// the record's start.

#include <cmath>

#include "metafile_dib.h"
#include "metafile_records.h"
#include "metafile_text.h"

namespace invoice::metafile {

namespace {

constexpr quint32 kSignature = 0x464D4520;  // " EMF"
constexpr qsizetype kMinHeaderSize = 88;
constexpr quint32 kEndOfFile = 14;
constexpr quint32 kEtoPdy = 0x2000;
constexpr quint32 kEtoNoRect = 0x0100;
constexpr quint32 kEtoSmallChars = 0x0200;
constexpr quint32 kRgnCopy = 5;
constexpr quint32 kSrcCopy = 0xCC0020;

QPointF point32(ByteReader& r) {
    const double x = r.i32();
    const double y = r.i32();
    return {x, y};
}

QPointF point16(ByteReader& r) {
    const double x = r.i16();
    const double y = r.i16();
    return {x, y};
}

QRectF box(ByteReader& r) {  // left, top, right, bottom
    const QPointF topLeft = point32(r);
    const QPointF bottomRight = point32(r);
    return QRectF(topLeft, bottomRight);
}

std::vector<QPointF> points(ByteReader& r, qint64 count, bool wide) {
    r.need(count, wide ? 8 : 4);
    std::vector<QPointF> result;
    result.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        result.push_back(wide ? point32(r) : point16(r));
    }
    return result;
}

// XFORM: eM11, eM12, eM21, eM22, eDx, eDy. Empty when a number is not finite or beyond any
// use (a billion), which would only overflow the coordinates.
std::optional<QTransform> transform(ByteReader& r) {
    double m[6];
    bool usable = true;
    for (double& value : m) {
        value = r.f32();
        usable = usable && std::isfinite(value) && std::abs(value) <= 1e9;
    }
    if (!usable) {
        return std::nullopt;
    }
    return QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
}

// RGNDATA: a 32-byte header (size, type, rectangle count, size of the rectangles, bounds), then
// the rectangles, in device units.
Region regionData(ByteReader r) {
    r.u32();
    r.u32();
    const qint64 count = r.u32();
    r.u32();
    r.skip(16);
    r.need(count, 16);
    Region region;
    region.rects.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        const QRectF rect = box(r);
        if (rect.width() > 0 && rect.height() > 0) {
            region.rects.push_back(rect);
        }
    }
    return region;
}

class Reader {
  public:
    Content read(QByteArrayView bytes);

  private:
    void record(quint32 type, ByteReader& r, const ByteReader& whole);
    void add(Command command) { content_.commands.push_back(std::move(command)); }
    void create(quint32 index, Object object) {
        if (index == 0 || index >= kMaxObjects) {
            invalid();  // index 0 is the metafile itself
        }
        content_.objectTableSize = std::max(content_.objectTableSize, index + 1);
        add(CreateObject{index, std::move(object)});
    }
    // The bitmap at the given offsets of the record; null when there is none.
    Dib bitmap(const ByteReader& whole, quint32 usage, quint32 offInfo, quint32 infoSize,
               quint32 offBits, quint32 bitsSize, bool keepAlpha = false, qint64 scanLines = -1);
    void text(ByteReader& r, const ByteReader& whole, bool wide);
    void smallText(ByteReader& r);
    void blit(quint32 type, ByteReader& r, const ByteReader& whole);
    void dibBlit(quint32 type, ByteReader& r, const ByteReader& whole);

    Content content_;
    BitmapBudget budget_;
};

Content Reader::read(QByteArrayView bytes) {
    ByteReader head(bytes);
    head.u32();  // type 1
    const quint32 headerSize = head.u32();
    const QRectF bounds = box(head);
    const QRectF frame = box(head);
    const quint32 signature = head.u32();
    head.u32();  // version
    head.u32();  // size in bytes; the records are walked instead
    head.u32();  // number of records
    const quint32 handles = head.u16();
    head.u16();
    head.skip(12);  // description, palette entries
    const double deviceWidth = head.i32();
    const double deviceHeight = head.i32();
    const double millimetresWidth = head.i32();
    const double millimetresHeight = head.i32();
    if (headerSize < kMinHeaderSize || signature != kSignature) {
        invalid();
    }

    // The reference device's pixels per millimetre, if believable; else 96 dpi.
    double perMmX = 96 / 25.4;
    double perMmY = 96 / 25.4;
    if (deviceWidth > 0 && deviceHeight > 0 && millimetresWidth > 0 && millimetresHeight > 0) {
        const double x = deviceWidth / millimetresWidth;
        const double y = deviceHeight / millimetresHeight;
        if (x >= 0.1 && x <= 1000 && y >= 0.1 && y <= 1000) {
            perMmX = x;
            perMmY = y;
        }
    }
    Device& device = content_.device;
    device.unitsPerInch = perMmX * 25.4;
    // The frame is in hundredths of a millimetre. Without one, the bounds (device pixels) give
    // the picture.
    QRectF frameMm = frame.normalized();
    if (frameMm.width() <= 0 || frameMm.height() <= 0) {
        const QRectF b = bounds.normalized();
        frameMm = QRectF(b.left() * 100 / perMmX, b.top() * 100 / perMmY, b.width() * 100 / perMmX,
                         b.height() * 100 / perMmY);
    }
    if (frameMm.width() <= 0 || frameMm.height() <= 0) {
        invalid();
    }
    const double width = frameMm.width() * 96 / 2540;
    const double height = frameMm.height() * 96 / 2540;
    if (width > kMaxPictureSide || height > kMaxPictureSide) {
        invalid();
    }
    content_.naturalSize =
        QSize(std::max(1, int(std::lround(width))), std::max(1, int(std::lround(height))));
    device.frame = QRectF(frameMm.left() / 100 * perMmX, frameMm.top() / 100 * perMmY,
                          frameMm.width() / 100 * perMmX, frameMm.height() / 100 * perMmY);
    content_.objectTableSize = handles;

    qsizetype at = headerSize;
    qsizetype records = 1;
    while (bytes.size() - at >= 8) {
        ByteReader fields(bytes.sliced(at, 8));
        const quint32 type = fields.u32();
        const quint32 size = fields.u32();
        if (size < 8 || size > quint64(bytes.size() - at)) {
            invalid();
        }
        if (++records > kMaxRecords) {
            invalid();
        }
        const ByteReader whole(bytes.sliced(at, size));
        ByteReader r(bytes.sliced(at + 8, size - 8));
        at += size;
        if (type == kEndOfFile) {
            break;
        }
        record(type, r, whole);
    }
    return std::move(content_);
}

Dib Reader::bitmap(const ByteReader& whole, quint32 usage, quint32 offInfo, quint32 infoSize,
                   quint32 offBits, quint32 bitsSize, bool keepAlpha, qint64 scanLines) {
    if (infoSize == 0) {
        return {};
    }
    return decodeDib(whole.part(offInfo, infoSize), whole.part(offBits, bitsSize), usage, budget_,
                     keepAlpha, scanLines);
}

void Reader::text(ByteReader& r, const ByteReader& whole, bool wide) {
    r.skip(16);  // bounds
    Text text;
    text.advanced = r.u32() == 2;  // GM_ADVANCED
    r.f32();                       // scales used in GM_COMPATIBLE
    r.f32();
    text.reference = point32(r);
    const qint64 count = r.u32();
    const quint32 offString = r.u32();
    text.options = r.u32();
    if (!(text.options & kEtoNoRect)) {
        const QRectF rect = box(r);
        if (!rect.isNull()) {
            text.rect = rect;
        }
    }
    const quint32 offDx = r.u32();
    const QByteArrayView string = whole.part(offString, count * (wide ? 2 : 1));
    text.wide = wide;
    if (wide) {
        text.wideText.resize(count);
        for (qint64 i = 0; i < count; ++i) {
            text.wideText[i] = QChar(qFromLittleEndian<quint16>(string.data() + 2 * i));
        }
    } else {
        text.bytes = string.toByteArray();
    }
    if (offDx != 0 && count > 0) {
        const qint64 perChar = text.options & kEtoPdy ? 2 : 1;
        ByteReader dx(whole.part(offDx, count * perChar * 4));
        for (qint64 i = 0; i < count; ++i) {
            text.dx.push_back(dx.i32());
            if (perChar == 2) {
                text.dy.push_back(dx.i32());
            }
        }
    }
    add(std::make_shared<const Text>(std::move(text)));
}

void Reader::smallText(ByteReader& r) {
    Text text;
    text.reference = point32(r);
    const qint64 count = r.u32();
    text.options = r.u32();
    text.advanced = r.u32() == 2;
    r.f32();
    r.f32();
    if (!(text.options & kEtoNoRect)) {
        text.rect = box(r);
    }
    text.wide = true;
    if (text.options & kEtoSmallChars) {
        text.wideText = QString::fromLatin1(r.bytes(count));
    } else {
        r.need(count, 2);
        for (qint64 i = 0; i < count; ++i) {
            text.wideText.append(QChar(r.u16()));
        }
    }
    text.options &= ~(kEtoNoRect | kEtoSmallChars);
    add(std::make_shared<const Text>(std::move(text)));
}

// BITBLT, STRETCHBLT, MASKBLT, ALPHABLEND, TRANSPARENTBLT: a bitmap in a memory DC, whose source
// rectangle is measured from its top left corner through the source transform.
void Reader::blit(quint32 type, ByteReader& r, const ByteReader& whole) {
    r.skip(16);  // bounds
    Blit b;
    const QPointF dest = point32(r);
    const QPointF destSize = point32(r);
    b.dest = QRectF(dest, QSizeF(destSize.x(), destSize.y()));
    const quint32 rop = r.u32();
    const QPointF source = point32(r);
    const std::optional<QTransform> sourceTransform = transform(r);
    r.u32();  // background colour
    const quint32 usage = r.u32();
    const quint32 offInfo = r.u32();
    const quint32 infoSize = r.u32();
    const quint32 offBits = r.u32();
    const quint32 bitsSize = r.u32();
    QPointF sourceSize = destSize;
    if (type != 76 && type != 78) {  // the stretching ones give the source size
        sourceSize = point32(r);
    }
    b.rop = type == 78 ? kSrcCopy : rop;
    if (type == 114) {  // ALPHABLEND: BLENDFUNCTION in place of the operation
        b.rop = kSrcCopy;
        b.alphaBlend = true;
        b.constantAlpha = quint8(rop >> 16);
    } else if (type == 116) {  // TRANSPARENTBLT: the transparent colour
        b.rop = kSrcCopy;
        b.transparent = colourRef(rop);
    }
    const bool sourceAlpha = type == 114 && (rop >> 24 & 1) != 0;  // AC_SRC_ALPHA
    Dib dib = bitmap(whole, usage, offInfo, infoSize, offBits, bitsSize, sourceAlpha);
    if (infoSize != 0 && dib.image.isNull()) {
        return;
    }
    QRectF sourceRect(source, QSizeF(sourceSize.x(), sourceSize.y()));
    if (sourceTransform && sourceTransform->isInvertible()) {
        sourceRect = sourceTransform->mapRect(sourceRect);
    }
    b.source = sourceRect;
    b.image = std::move(dib.image);
    add(std::make_shared<const Blit>(std::move(b)));
}

// STRETCHDIBITS, SETDIBITSTODEVICE: a bitmap whose source rectangle is measured from its
// bottom left corner when its rows are stored from the bottom.
void Reader::dibBlit(quint32 type, ByteReader& r, const ByteReader& whole) {
    r.skip(16);  // bounds
    const QPointF dest = point32(r);
    const QPointF source = point32(r);
    const QPointF sourceSize = point32(r);
    const quint32 offInfo = r.u32();
    const quint32 infoSize = r.u32();
    const quint32 offBits = r.u32();
    const quint32 bitsSize = r.u32();
    const quint32 usage = r.u32();
    Blit b;
    QPointF destSize = sourceSize;
    qint64 scanLines = -1;
    if (type == 81) {  // STRETCHDIBITS
        b.rop = r.u32();
        destSize = point32(r);
    } else {      // SETDIBITSTODEVICE
        r.u32();  // first scan line
        scanLines = r.u32();
    }
    Dib dib = bitmap(whole, usage, offInfo, infoSize, offBits, bitsSize, false, scanLines);
    if (infoSize != 0 && dib.image.isNull()) {
        return;
    }
    QRectF sourceRect(source, QSizeF(sourceSize.x(), sourceSize.y()));
    if (!dib.image.isNull() && dib.bottomUp) {
        sourceRect.moveTop(dib.image.height() - sourceRect.top() - sourceRect.height());
    }
    b.dest = QRectF(dest, QSizeF(destSize.x(), destSize.y()));
    b.source = sourceRect;
    b.image = std::move(dib.image);
    add(std::make_shared<const Blit>(std::move(b)));
}

void Reader::record(quint32 type, ByteReader& r, const ByteReader& whole) {
    using What = SetState::What;
    const auto state = [&](What what) { add(SetState{what, r.u32()}); };
    const auto mapping = [&](SetMapping::What what) { add(SetMapping{what, point32(r), false}); };
    const auto poly = [&](Poly::Kind kind, bool wide) {
        r.skip(16);  // bounds
        const qint64 count = r.u32();
        add(Poly{kind, points(r, count, wide)});
    };
    const auto polyPoly = [&](bool closed, bool wide) {
        r.skip(16);
        const qint64 polys = r.u32();
        const qint64 total = r.u32();
        r.need(polys, 4);
        std::vector<qint64> counts;
        qint64 sum = 0;
        for (qint64 i = 0; i < polys; ++i) {
            counts.push_back(r.u32());
            sum += counts.back();
        }
        if (sum > total) {
            invalid();
        }
        r.need(total, wide ? 8 : 4);
        PolyPoly result{closed, {}};
        for (const qint64 count : counts) {
            result.polys.push_back(points(r, count, wide));
        }
        add(std::move(result));
    };
    const auto path = [&](PathCommand::Op op) { add(PathCommand{op, 0}); };

    switch (type) {
        case 2:
            poly(Poly::Kind::Bezier, true);
            break;
        case 3:
            poly(Poly::Kind::Polygon, true);
            break;
        case 4:
            poly(Poly::Kind::Polyline, true);
            break;
        case 5:
            poly(Poly::Kind::BezierTo, true);
            break;
        case 6:
            poly(Poly::Kind::PolylineTo, true);
            break;
        case 7:
            polyPoly(false, true);
            break;
        case 8:
            polyPoly(true, true);
            break;
        case 85:
            poly(Poly::Kind::Bezier, false);
            break;
        case 86:
            poly(Poly::Kind::Polygon, false);
            break;
        case 87:
            poly(Poly::Kind::Polyline, false);
            break;
        case 88:
            poly(Poly::Kind::BezierTo, false);
            break;
        case 89:
            poly(Poly::Kind::PolylineTo, false);
            break;
        case 90:
            polyPoly(false, false);
            break;
        case 91:
            polyPoly(true, false);
            break;
        case 56:    // POLYDRAW
        case 92: {  // POLYDRAW16
            r.skip(16);
            const qint64 count = r.u32();
            PolyDraw draw;
            draw.points = points(r, count, type == 56);
            draw.types = r.bytes(count).toByteArray();
            add(std::move(draw));
            break;
        }
        case 9:  // SETWINDOWEXTEX
            mapping(SetMapping::What::WindowExt);
            break;
        case 10:  // SETWINDOWORGEX
            mapping(SetMapping::What::WindowOrg);
            break;
        case 11:  // SETVIEWPORTEXTEX
            mapping(SetMapping::What::ViewportExt);
            break;
        case 12:  // SETVIEWPORTORGEX
            mapping(SetMapping::What::ViewportOrg);
            break;
        case 15: {  // SETPIXELV
            const QPointF at = point32(r);
            add(SetPixel{at, colourRef(r.u32())});
            break;
        }
        case 17:  // SETMAPMODE
            add(SetMapMode{int(r.u32() & 0xffff)});
            break;
        case 18:  // SETBKMODE
            state(What::BackgroundMode);
            break;
        case 19:  // SETPOLYFILLMODE
            state(What::FillMode);
            break;
        case 20:  // SETROP2
            state(What::Rop2);
            break;
        case 21:  // SETSTRETCHBLTMODE
            state(What::StretchMode);
            break;
        case 22:  // SETTEXTALIGN
            state(What::TextAlign);
            break;
        case 24:  // SETTEXTCOLOR
            state(What::TextColour);
            break;
        case 25:  // SETBKCOLOR
            state(What::BackgroundColour);
            break;
        case 57:  // SETARCDIRECTION
            state(What::ArcDirection);
            break;
        case 26:  // OFFSETCLIPRGN
            add(OffsetClip{point32(r)});
            break;
        case 27:  // MOVETOEX
            add(MoveTo{point32(r)});
            break;
        case 54:  // LINETO
            add(LineTo{point32(r)});
            break;
        case 29:  // EXCLUDECLIPRECT
            add(ClipRect{box(r), true});
            break;
        case 30:  // INTERSECTCLIPRECT
            add(ClipRect{box(r), false});
            break;
        case 31:    // SCALEVIEWPORTEXTEX
        case 32: {  // SCALEWINDOWEXTEX
            const double xNum = r.i32();
            const double xDenom = r.i32();
            const double yNum = r.i32();
            const double yDenom = r.i32();
            add(ScaleExtent{type == 31, xNum, xDenom, yNum, yDenom});
            break;
        }
        case 33:  // SAVEDC
            add(SaveDC{});
            break;
        case 34:  // RESTOREDC
            add(RestoreDC{r.i32()});
            break;
        case 35:  // SETWORLDTRANSFORM
            if (const std::optional<QTransform> t = transform(r)) {
                add(WorldTransform{WorldTransform::Mode::Set, *t});
            }
            break;
        case 36: {  // MODIFYWORLDTRANSFORM
            const std::optional<QTransform> t = transform(r);
            const quint32 mode = r.u32();
            if (t && mode >= 1 && mode <= 4) {
                add(WorldTransform{
                    mode == 4 ? WorldTransform::Mode::Set : WorldTransform::Mode(mode), *t});
            }
            break;
        }
        case 37:  // SELECTOBJECT
            add(SelectObject{r.u32()});
            break;
        case 40:  // DELETEOBJECT
            add(DeleteObject{r.u32()});
            break;
        case 38: {  // CREATEPEN
            const quint32 index = r.u32();
            Pen pen;
            pen.style = r.u32();
            pen.width = std::abs(double(r.i32()));
            r.i32();
            pen.colour = colourRef(r.u32());
            create(index, std::move(pen));
            break;
        }
        case 95: {  // EXTCREATEPEN
            const quint32 index = r.u32();
            r.skip(16);  // a pattern bitmap for the pen's brush: drawn in its colour instead
            Pen pen;
            pen.style = r.u32();
            pen.width = r.u32();
            const quint32 brushStyle = r.u32();
            pen.colour = colourRef(r.u32());
            r.u32();  // hatch
            const qint64 entries = r.u32();
            if (brushStyle == 1) {  // BS_NULL
                pen.style = (pen.style & ~0xfu) | 5;
            }
            if ((pen.style & 0xf) == 7) {  // PS_USERSTYLE: lengths in logical units
                r.need(entries, 4);
                for (qint64 i = 0; i < entries && i < 16; ++i) {
                    pen.dashes.push_back(r.u32());
                }
            }
            create(index, std::move(pen));
            break;
        }
        case 39: {  // CREATEBRUSHINDIRECT
            const quint32 index = r.u32();
            const quint32 style = r.u32();
            Brush brush;
            brush.colour = colourRef(r.u32());
            brush.hatch = int(r.u32() & 0xff);
            brush.style = style == 0   ? Brush::Style::Solid
                          : style == 2 ? Brush::Style::Hatched
                                       : Brush::Style::Null;
            create(index, std::move(brush));
            break;
        }
        case 93:    // CREATEMONOBRUSH
        case 94: {  // CREATEDIBPATTERNBRUSHPT
            const quint32 index = r.u32();
            const quint32 usage = r.u32();
            const quint32 offInfo = r.u32();
            const quint32 infoSize = r.u32();
            const quint32 offBits = r.u32();
            const quint32 bitsSize = r.u32();
            Dib dib = bitmap(whole, usage, offInfo, infoSize, offBits, bitsSize);
            Brush brush;
            brush.style = dib.image.isNull() ? Brush::Style::Null : Brush::Style::Pattern;
            brush.pattern = std::move(dib.image);
            brush.monochrome = type == 93;
            create(index, std::move(brush));
            break;
        }
        case 82: {  // EXTCREATEFONTINDIRECTW
            const quint32 index = r.u32();
            Font font;
            font.height = r.i32();
            font.width = r.i32();
            font.escapement = r.i32();
            r.i32();  // orientation
            font.weight = r.i32();
            font.italic = r.u8() != 0;
            font.underline = r.u8() != 0;
            font.strikeOut = r.u8() != 0;
            font.charset = r.u8();
            r.skip(3);
            font.pitchAndFamily = r.u8();
            for (int i = 0; i < 32 && r.remaining() >= 2; ++i) {
                const char16_t c = r.u16();
                if (c == 0) {
                    break;
                }
                font.face.append(QChar(c));
            }
            create(index, std::move(font));
            break;
        }
        case 49:  // CREATEPALETTE
            create(r.u32(), Palette{});
            break;
        case 41: {  // ANGLEARC
            const QPointF centre = point32(r);
            const double radius = r.u32();
            const double start = r.f32();
            const double sweep = r.f32();
            if (std::isfinite(start) && std::isfinite(sweep)) {
                add(AngleArc{centre, radius, start, sweep});
            }
            break;
        }
        case 42:  // ELLIPSE
            add(Shape{Shape::Kind::Ellipse, box(r), {}});
            break;
        case 43:  // RECTANGLE
            add(Shape{Shape::Kind::Rectangle, box(r), {}});
            break;
        case 44: {  // ROUNDRECT
            const QRectF rect = box(r);
            const QPointF corner = point32(r);
            add(Shape{Shape::Kind::RoundRect, rect, QSizeF(corner.x(), corner.y())});
            break;
        }
        case 45:    // ARC
        case 46:    // CHORD
        case 47:    // PIE
        case 55: {  // ARCTO
            const QRectF rect = box(r);
            const QPointF start = point32(r);
            const QPointF end = point32(r);
            const Arc::Kind kind = type == 45   ? Arc::Kind::Arc
                                   : type == 46 ? Arc::Kind::Chord
                                   : type == 47 ? Arc::Kind::Pie
                                                : Arc::Kind::ArcTo;
            add(Arc{kind, rect, start, end});
            break;
        }
        case 59:
            path(PathCommand::Op::Begin);
            break;
        case 60:
            path(PathCommand::Op::End);
            break;
        case 61:
            path(PathCommand::Op::CloseFigure);
            break;
        case 62:
            path(PathCommand::Op::Fill);
            break;
        case 63:
            path(PathCommand::Op::StrokeAndFill);
            break;
        case 64:
            path(PathCommand::Op::Stroke);
            break;
        case 68:
            path(PathCommand::Op::Abort);
            break;
        case 67:  // SELECTCLIPPATH
            add(PathCommand{PathCommand::Op::SelectClip, int(r.u32())});
            break;
        case 71:    // FILLRGN
        case 72:    // FRAMERGN
        case 73:    // INVERTRGN
        case 74: {  // PAINTRGN
            r.skip(16);
            const qint64 size = r.u32();
            RegionPaint paint{RegionPaint::Kind::Paint, {}, {}, {}, {}};
            if (type == 71 || type == 72) {
                paint.brushIndex = r.u32();
            }
            if (type == 72) {
                const QPointF stroke = point32(r);
                paint.frame = QSizeF(stroke.x(), stroke.y());
            }
            paint.kind = type == 71   ? RegionPaint::Kind::Fill
                         : type == 72 ? RegionPaint::Kind::Frame
                         : type == 73 ? RegionPaint::Kind::Invert
                                      : RegionPaint::Kind::Paint;
            paint.region = regionData(ByteReader(r.bytes(size)));
            add(std::move(paint));
            break;
        }
        case 75: {  // EXTSELECTCLIPRGN
            const qint64 size = r.u32();
            const int mode = int(r.u32());
            ClipRegion clip{mode, {}};
            if (size >= 32) {
                clip.region = regionData(ByteReader(r.bytes(size)));
            } else if (mode != int(kRgnCopy)) {
                break;  // only a copy may be of no region
            }
            add(std::move(clip));
            break;
        }
        case 76:   // BITBLT
        case 77:   // STRETCHBLT
        case 78:   // MASKBLT: drawn as a plain copy, without its mask
        case 114:  // ALPHABLEND
        case 116:  // TRANSPARENTBLT
            blit(type, r, whole);
            break;
        case 80:  // SETDIBITSTODEVICE
        case 81:  // STRETCHDIBITS
            dibBlit(type, r, whole);
            break;
        case 83:  // EXTTEXTOUTA
            text(r, whole, false);
            break;
        case 84:  // EXTTEXTOUTW
            text(r, whole, true);
            break;
        case 108:  // SMALLTEXTOUT
            smallText(r);
            break;
        default:
            // The header again, brush origin, palettes, miter limit, comments (EMF+ among
            // them), colour management, layout and whatever else: nothing to draw.
            break;
    }
}

}  // namespace

Content readEnhancedMetafile(QByteArrayView bytes) {
    return Reader().read(bytes);
}

}  // namespace invoice::metafile
