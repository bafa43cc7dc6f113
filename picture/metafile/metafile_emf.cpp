// The reader of enhanced metafiles: records of a 32-bit type and a 32-bit size in bytes (the
// size counts the type and size), the first one the header. Offsets inside a record count from
// the record's start. Each record type we read has a handler of its own (Reader::kHandlers);
// every other record is skipped.

#include <array>
#include <cmath>

#include "metafile_dib.h"
#include "metafile_records.h"
#include "metafile_text.h"

namespace invoice::metafile {

namespace {

// The record types (EMR_*) we read.
enum : quint32 {
    kEmrHeader = 1,
    kEmrPolyBezier = 2,
    kEmrPolygon = 3,
    kEmrPolyline = 4,
    kEmrPolyBezierTo = 5,
    kEmrPolylineTo = 6,
    kEmrPolyPolyline = 7,
    kEmrPolyPolygon = 8,
    kEmrSetWindowExtEx = 9,
    kEmrSetWindowOrgEx = 10,
    kEmrSetViewportExtEx = 11,
    kEmrSetViewportOrgEx = 12,
    kEmrEof = 14,
    kEmrSetPixelV = 15,
    kEmrSetMapMode = 17,
    kEmrSetBkMode = 18,
    kEmrSetPolyFillMode = 19,
    kEmrSetRop2 = 20,
    kEmrSetStretchBltMode = 21,
    kEmrSetTextAlign = 22,
    kEmrSetTextColor = 24,
    kEmrSetBkColor = 25,
    kEmrOffsetClipRgn = 26,
    kEmrMoveToEx = 27,
    kEmrExcludeClipRect = 29,
    kEmrIntersectClipRect = 30,
    kEmrScaleViewportExtEx = 31,
    kEmrScaleWindowExtEx = 32,
    kEmrSaveDC = 33,
    kEmrRestoreDC = 34,
    kEmrSetWorldTransform = 35,
    kEmrModifyWorldTransform = 36,
    kEmrSelectObject = 37,
    kEmrCreatePen = 38,
    kEmrCreateBrushIndirect = 39,
    kEmrDeleteObject = 40,
    kEmrAngleArc = 41,
    kEmrEllipse = 42,
    kEmrRectangle = 43,
    kEmrRoundRect = 44,
    kEmrArc = 45,
    kEmrChord = 46,
    kEmrPie = 47,
    kEmrCreatePalette = 49,
    kEmrLineTo = 54,
    kEmrArcTo = 55,
    kEmrPolyDraw = 56,
    kEmrSetArcDirection = 57,
    kEmrBeginPath = 59,
    kEmrEndPath = 60,
    kEmrCloseFigure = 61,
    kEmrFillPath = 62,
    kEmrStrokeAndFillPath = 63,
    kEmrStrokePath = 64,
    kEmrSelectClipPath = 67,
    kEmrAbortPath = 68,
    kEmrFillRgn = 71,
    kEmrFrameRgn = 72,
    kEmrInvertRgn = 73,
    kEmrPaintRgn = 74,
    kEmrExtSelectClipRgn = 75,
    kEmrBitBlt = 76,
    kEmrStretchBlt = 77,
    kEmrMaskBlt = 78,
    kEmrSetDIBitsToDevice = 80,
    kEmrStretchDIBits = 81,
    kEmrExtCreateFontIndirectW = 82,
    kEmrExtTextOutA = 83,
    kEmrExtTextOutW = 84,
    kEmrPolyBezier16 = 85,
    kEmrPolygon16 = 86,
    kEmrPolyline16 = 87,
    kEmrPolyBezierTo16 = 88,
    kEmrPolylineTo16 = 89,
    kEmrPolyPolyline16 = 90,
    kEmrPolyPolygon16 = 91,
    kEmrPolyDraw16 = 92,
    kEmrCreateMonoBrush = 93,
    kEmrCreateDibPatternBrushPt = 94,
    kEmrExtCreatePen = 95,
    kEmrSmallTextOut = 108,
    kEmrAlphaBlend = 114,
    kEmrTransparentBlt = 116,
};
// Above every type we read.
constexpr quint32 kRecordTypes = 128;

constexpr quint32 kSignature = 0x464D4520;  // " EMF"
constexpr qsizetype kMinHeaderSize = 88;
constexpr quint32 kEtoPdy = 0x2000;
constexpr quint32 kEtoNoRect = 0x0100;
constexpr quint32 kEtoSmallChars = 0x0200;
constexpr quint32 kGmAdvanced = 2;
constexpr quint32 kRgnCopy = 5;
constexpr quint32 kSrcCopy = 0xCC0020;
constexpr quint32 kBsSolid = 0;
constexpr quint32 kBsNull = 1;
constexpr quint32 kBsHatched = 2;
constexpr quint32 kPsNull = 5;
constexpr quint32 kPsUserStyle = 7;
constexpr quint32 kMwtSet = 4;
constexpr quint32 kAcSrcAlpha = 1;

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

QSizeF size32(ByteReader& r) {
    const QPointF size = point32(r);
    return {size.x(), size.y()};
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

// A record: its type, its parameters (after the type and size), and the whole record, which the
// offsets of bitmaps and strings count from.
struct Record {
    quint32 type;
    ByteReader r;
    ByteReader whole;
};

class Reader {
  public:
    Content read(QByteArrayView bytes);

  private:
    using Handler = void (Reader::*)(Record&);
    struct Entry {
        quint32 type;
        Handler handler;
    };
    static const Entry kHandlers[];
    // The handler of a record type; null for the records we skip.
    static Handler handler(quint32 type);

    // The header: the natural size, the device and the object table. Returns its size.
    qsizetype header(QByteArrayView bytes);
    void add(Command command) { content_.commands.push_back(std::move(command)); }
    void create(quint32 index, Object object);
    // The bitmap at the given offsets of the record; null when there is none.
    Dib bitmap(const ByteReader& whole, quint32 usage, quint32 offInfo, quint32 infoSize,
               quint32 offBits, quint32 bitsSize, bool keepAlpha = false, qint64 scanLines = -1);

    // Lines, curves and figures.
    template <Poly::Kind kind, bool wide>
    void poly(Record& record);
    template <bool closed, bool wide>
    void polyPoly(Record& record);
    void polyDraw(Record& record);
    void moveTo(Record& record) { add(MoveTo{point32(record.r)}); }
    void lineTo(Record& record) { add(LineTo{point32(record.r)}); }
    template <Shape::Kind kind>
    void shape(Record& record) {
        add(Shape{kind, box(record.r), {}});
    }
    void roundRect(Record& record);
    template <Arc::Kind kind>
    void arc(Record& record);
    void angleArc(Record& record);
    void setPixel(Record& record);

    // The device context's state.
    void mapMode(Record& record) { add(SetMapMode{int(record.r.u32() & 0xffff)}); }
    template <SetMapping::What what>
    void mapping(Record& record) {
        add(SetMapping{what, point32(record.r), false});
    }
    template <bool viewport>
    void scaleExtent(Record& record);
    void saveDC(Record&) { add(SaveDC{}); }
    void restoreDC(Record& record) { add(RestoreDC{record.r.i32()}); }
    void setWorldTransform(Record& record);
    void modifyWorldTransform(Record& record);
    template <SetState::What what>
    void state(Record& record) {
        add(SetState{what, record.r.u32()});
    }

    // Objects.
    void selectObject(Record& record) { add(SelectObject{record.r.u32()}); }
    void deleteObject(Record& record) { add(DeleteObject{record.r.u32()}); }
    void createPen(Record& record);
    void extCreatePen(Record& record);
    void createBrush(Record& record);
    void patternBrush(Record& record);
    void createFont(Record& record);
    void createPalette(Record& record) { create(record.r.u32(), Palette{}); }

    // Clipping, paths and regions.
    template <bool exclude>
    void clipRect(Record& record) {
        add(ClipRect{box(record.r), exclude});
    }
    void offsetClip(Record& record) { add(OffsetClip{point32(record.r)}); }
    void extSelectClipRgn(Record& record);
    template <PathCommand::Op op>
    void path(Record&) {
        add(PathCommand{op, 0});
    }
    void selectClipPath(Record& record) {
        add(PathCommand{PathCommand::Op::SelectClip, int(record.r.u32())});
    }
    template <RegionPaint::Kind kind>
    void regionPaint(Record& record);

    // Bitmaps and text.
    void blit(Record& record);
    void dibBlit(Record& record);
    template <bool wide>
    void text(Record& record);
    void smallText(Record& record);

    Content content_;
    BitmapBudget budget_;
};

using Kind = Poly::Kind;
using What = SetState::What;
using Op = PathCommand::Op;
using Paint = RegionPaint::Kind;
constexpr bool kWide = true;    // 32-bit points
constexpr bool k16Bit = false;  // 16-bit points

const Reader::Entry Reader::kHandlers[] = {
    {kEmrPolyBezier, &Reader::poly<Kind::Bezier, kWide>},
    {kEmrPolygon, &Reader::poly<Kind::Polygon, kWide>},
    {kEmrPolyline, &Reader::poly<Kind::Polyline, kWide>},
    {kEmrPolyBezierTo, &Reader::poly<Kind::BezierTo, kWide>},
    {kEmrPolylineTo, &Reader::poly<Kind::PolylineTo, kWide>},
    {kEmrPolyPolyline, &Reader::polyPoly<false, kWide>},
    {kEmrPolyPolygon, &Reader::polyPoly<true, kWide>},
    {kEmrPolyBezier16, &Reader::poly<Kind::Bezier, k16Bit>},
    {kEmrPolygon16, &Reader::poly<Kind::Polygon, k16Bit>},
    {kEmrPolyline16, &Reader::poly<Kind::Polyline, k16Bit>},
    {kEmrPolyBezierTo16, &Reader::poly<Kind::BezierTo, k16Bit>},
    {kEmrPolylineTo16, &Reader::poly<Kind::PolylineTo, k16Bit>},
    {kEmrPolyPolyline16, &Reader::polyPoly<false, k16Bit>},
    {kEmrPolyPolygon16, &Reader::polyPoly<true, k16Bit>},
    {kEmrPolyDraw, &Reader::polyDraw},
    {kEmrPolyDraw16, &Reader::polyDraw},
    {kEmrMoveToEx, &Reader::moveTo},
    {kEmrLineTo, &Reader::lineTo},
    {kEmrEllipse, &Reader::shape<Shape::Kind::Ellipse>},
    {kEmrRectangle, &Reader::shape<Shape::Kind::Rectangle>},
    {kEmrRoundRect, &Reader::roundRect},
    {kEmrArc, &Reader::arc<Arc::Kind::Arc>},
    {kEmrChord, &Reader::arc<Arc::Kind::Chord>},
    {kEmrPie, &Reader::arc<Arc::Kind::Pie>},
    {kEmrArcTo, &Reader::arc<Arc::Kind::ArcTo>},
    {kEmrAngleArc, &Reader::angleArc},
    {kEmrSetPixelV, &Reader::setPixel},

    {kEmrSetMapMode, &Reader::mapMode},
    {kEmrSetWindowExtEx, &Reader::mapping<SetMapping::What::WindowExt>},
    {kEmrSetWindowOrgEx, &Reader::mapping<SetMapping::What::WindowOrg>},
    {kEmrSetViewportExtEx, &Reader::mapping<SetMapping::What::ViewportExt>},
    {kEmrSetViewportOrgEx, &Reader::mapping<SetMapping::What::ViewportOrg>},
    {kEmrScaleViewportExtEx, &Reader::scaleExtent<true>},
    {kEmrScaleWindowExtEx, &Reader::scaleExtent<false>},
    {kEmrSaveDC, &Reader::saveDC},
    {kEmrRestoreDC, &Reader::restoreDC},
    {kEmrSetWorldTransform, &Reader::setWorldTransform},
    {kEmrModifyWorldTransform, &Reader::modifyWorldTransform},
    {kEmrSetBkMode, &Reader::state<What::BackgroundMode>},
    {kEmrSetPolyFillMode, &Reader::state<What::FillMode>},
    {kEmrSetRop2, &Reader::state<What::Rop2>},
    {kEmrSetStretchBltMode, &Reader::state<What::StretchMode>},
    {kEmrSetTextAlign, &Reader::state<What::TextAlign>},
    {kEmrSetTextColor, &Reader::state<What::TextColour>},
    {kEmrSetBkColor, &Reader::state<What::BackgroundColour>},
    {kEmrSetArcDirection, &Reader::state<What::ArcDirection>},

    {kEmrSelectObject, &Reader::selectObject},
    {kEmrDeleteObject, &Reader::deleteObject},
    {kEmrCreatePen, &Reader::createPen},
    {kEmrExtCreatePen, &Reader::extCreatePen},
    {kEmrCreateBrushIndirect, &Reader::createBrush},
    {kEmrCreateMonoBrush, &Reader::patternBrush},
    {kEmrCreateDibPatternBrushPt, &Reader::patternBrush},
    {kEmrExtCreateFontIndirectW, &Reader::createFont},
    {kEmrCreatePalette, &Reader::createPalette},

    {kEmrExcludeClipRect, &Reader::clipRect<true>},
    {kEmrIntersectClipRect, &Reader::clipRect<false>},
    {kEmrOffsetClipRgn, &Reader::offsetClip},
    {kEmrExtSelectClipRgn, &Reader::extSelectClipRgn},
    {kEmrBeginPath, &Reader::path<Op::Begin>},
    {kEmrEndPath, &Reader::path<Op::End>},
    {kEmrCloseFigure, &Reader::path<Op::CloseFigure>},
    {kEmrFillPath, &Reader::path<Op::Fill>},
    {kEmrStrokeAndFillPath, &Reader::path<Op::StrokeAndFill>},
    {kEmrStrokePath, &Reader::path<Op::Stroke>},
    {kEmrAbortPath, &Reader::path<Op::Abort>},
    {kEmrSelectClipPath, &Reader::selectClipPath},
    {kEmrFillRgn, &Reader::regionPaint<Paint::Fill>},
    {kEmrFrameRgn, &Reader::regionPaint<Paint::Frame>},
    {kEmrInvertRgn, &Reader::regionPaint<Paint::Invert>},
    {kEmrPaintRgn, &Reader::regionPaint<Paint::Paint>},

    {kEmrBitBlt, &Reader::blit},
    {kEmrStretchBlt, &Reader::blit},
    {kEmrMaskBlt, &Reader::blit},  // drawn as a plain copy, without its mask
    {kEmrAlphaBlend, &Reader::blit},
    {kEmrTransparentBlt, &Reader::blit},
    {kEmrSetDIBitsToDevice, &Reader::dibBlit},
    {kEmrStretchDIBits, &Reader::dibBlit},
    {kEmrExtTextOutA, &Reader::text<false>},
    {kEmrExtTextOutW, &Reader::text<true>},
    {kEmrSmallTextOut, &Reader::smallText},
};

Reader::Handler Reader::handler(quint32 type) {
    static const std::array<Handler, kRecordTypes> byType = [] {
        std::array<Handler, kRecordTypes> table{};
        for (const Entry& entry : kHandlers) {
            table.at(entry.type) = entry.handler;
        }
        return table;
    }();
    return type < byType.size() ? byType[type] : nullptr;
}

Content Reader::read(QByteArrayView bytes) {
    qsizetype at = header(bytes);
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
        Record record{type, ByteReader(bytes.sliced(at + 8, size - 8)),
                      ByteReader(bytes.sliced(at, size))};
        at += size;
        if (type == kEmrEof) {
            break;
        }
        if (const Handler read = handler(type)) {
            (this->*read)(record);
        }
    }
    return std::move(content_);
}

qsizetype Reader::header(QByteArrayView bytes) {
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
    return headerSize;
}

void Reader::create(quint32 index, Object object) {
    if (index == 0 || index >= kMaxObjects) {
        invalid();  // index 0 is the metafile itself
    }
    content_.objectTableSize = std::max(content_.objectTableSize, index + 1);
    add(CreateObject{index, std::move(object)});
}

Dib Reader::bitmap(const ByteReader& whole, quint32 usage, quint32 offInfo, quint32 infoSize,
                   quint32 offBits, quint32 bitsSize, bool keepAlpha, qint64 scanLines) {
    if (infoSize == 0) {
        return {};
    }
    return decodeDib(whole.part(offInfo, infoSize), whole.part(offBits, bitsSize), usage, budget_,
                     keepAlpha, scanLines);
}

// Lines, curves and figures -------------------------------------------------------------------

// POLYBEZIER, POLYGON, POLYLINE, POLYBEZIERTO, POLYLINETO and their 16-bit forms: bounds, a
// count, the points.
template <Poly::Kind kind, bool wide>
void Reader::poly(Record& record) {
    ByteReader& r = record.r;
    r.skip(16);  // bounds
    const qint64 count = r.u32();
    add(Poly{kind, points(r, count, wide)});
}

// POLYPOLYLINE, POLYPOLYGON: bounds, the number of polygons, the number of points, a count for
// each polygon, the points.
template <bool closed, bool wide>
void Reader::polyPoly(Record& record) {
    ByteReader& r = record.r;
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
}

// POLYDRAW, POLYDRAW16: bounds, a count, the points, a type byte for each.
void Reader::polyDraw(Record& record) {
    ByteReader& r = record.r;
    r.skip(16);
    const qint64 count = r.u32();
    PolyDraw draw;
    draw.points = points(r, count, record.type == kEmrPolyDraw);
    draw.types = r.bytes(count).toByteArray();
    add(std::move(draw));
}

void Reader::roundRect(Record& record) {
    const QRectF rect = box(record.r);
    add(Shape{Shape::Kind::RoundRect, rect, size32(record.r)});
}

// ARC, CHORD, PIE, ARCTO: the box, the start and end points.
template <Arc::Kind kind>
void Reader::arc(Record& record) {
    const QRectF rect = box(record.r);
    const QPointF start = point32(record.r);
    const QPointF end = point32(record.r);
    add(Arc{kind, rect, start, end});
}

void Reader::angleArc(Record& record) {
    ByteReader& r = record.r;
    const QPointF centre = point32(r);
    const double radius = r.u32();
    const double start = r.f32();
    const double sweep = r.f32();
    if (std::isfinite(start) && std::isfinite(sweep)) {
        add(AngleArc{centre, radius, start, sweep});
    }
}

void Reader::setPixel(Record& record) {
    const QPointF at = point32(record.r);
    add(SetPixel{at, colourRef(record.r.u32())});
}

// The device context's state ------------------------------------------------------------------

// SCALEVIEWPORTEXTEX, SCALEWINDOWEXTEX: xNum, xDenom, yNum, yDenom.
template <bool viewport>
void Reader::scaleExtent(Record& record) {
    ByteReader& r = record.r;
    const double xNum = r.i32();
    const double xDenom = r.i32();
    const double yNum = r.i32();
    const double yDenom = r.i32();
    add(ScaleExtent{viewport, xNum, xDenom, yNum, yDenom});
}

void Reader::setWorldTransform(Record& record) {
    if (const std::optional<QTransform> t = transform(record.r)) {
        add(WorldTransform{WorldTransform::Mode::Set, *t});
    }
}

// The transform, then MWT_IDENTITY 1, MWT_LEFTMULTIPLY 2, MWT_RIGHTMULTIPLY 3 or MWT_SET 4.
void Reader::modifyWorldTransform(Record& record) {
    const std::optional<QTransform> t = transform(record.r);
    const quint32 mode = record.r.u32();
    if (t && mode >= 1 && mode <= kMwtSet) {
        add(WorldTransform{mode == kMwtSet ? WorldTransform::Mode::Set : WorldTransform::Mode(mode),
                           *t});
    }
}

// Objects -------------------------------------------------------------------------------------

// The object's number, then a LOGPEN: style, width (a point whose y is unused), colour.
void Reader::createPen(Record& record) {
    ByteReader& r = record.r;
    const quint32 index = r.u32();
    Pen pen;
    pen.style = r.u32();
    pen.width = std::abs(double(r.i32()));
    r.i32();
    pen.colour = colourRef(r.u32());
    create(index, std::move(pen));
}

// The object's number, a pattern bitmap's offsets and sizes, then a LOGPENEX: style, width,
// brush style, colour, hatch, the number of dash lengths and the lengths.
void Reader::extCreatePen(Record& record) {
    ByteReader& r = record.r;
    const quint32 index = r.u32();
    r.skip(16);  // a pattern bitmap for the pen's brush: drawn in its colour instead
    Pen pen;
    pen.style = r.u32();
    pen.width = r.u32();
    const quint32 brushStyle = r.u32();
    pen.colour = colourRef(r.u32());
    r.u32();  // hatch
    const qint64 entries = r.u32();
    if (brushStyle == kBsNull) {
        pen.style = (pen.style & ~0xfu) | kPsNull;
    }
    if ((pen.style & 0xf) == kPsUserStyle) {  // lengths in logical units
        r.need(entries, 4);
        for (qint64 i = 0; i < entries && i < 16; ++i) {
            pen.dashes.push_back(r.u32());
        }
    }
    create(index, std::move(pen));
}

// The object's number, then a LOGBRUSH: style, colour, hatch. Patterns need a bitmap this
// record lacks.
void Reader::createBrush(Record& record) {
    ByteReader& r = record.r;
    const quint32 index = r.u32();
    const quint32 style = r.u32();
    Brush brush;
    brush.colour = colourRef(r.u32());
    brush.hatch = int(r.u32() & 0xff);
    brush.style = style == kBsSolid     ? Brush::Style::Solid
                  : style == kBsHatched ? Brush::Style::Hatched
                                        : Brush::Style::Null;
    create(index, std::move(brush));
}

// CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT: the object's number, the colour usage, the
// bitmap's offsets and sizes.
void Reader::patternBrush(Record& record) {
    ByteReader& r = record.r;
    const quint32 index = r.u32();
    const quint32 usage = r.u32();
    const quint32 offInfo = r.u32();
    const quint32 infoSize = r.u32();
    const quint32 offBits = r.u32();
    const quint32 bitsSize = r.u32();
    Dib dib = bitmap(record.whole, usage, offInfo, infoSize, offBits, bitsSize);
    Brush brush;
    brush.style = dib.image.isNull() ? Brush::Style::Null : Brush::Style::Pattern;
    brush.pattern = std::move(dib.image);
    brush.monochrome = record.type == kEmrCreateMonoBrush;
    create(index, std::move(brush));
}

// EXTCREATEFONTINDIRECTW: the object's number, then a LOGFONTW (height, width, escapement,
// orientation, weight, italic, underline, strike-out, character set, precisions, quality, pitch
// and family, a face of up to 32 UTF-16 units); what follows it is not used.
void Reader::createFont(Record& record) {
    ByteReader& r = record.r;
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
}

// Clipping, paths and regions -----------------------------------------------------------------

// The size of the region data and the RGN_* mode, then the region; a copy may be of no region,
// which removes the clip.
void Reader::extSelectClipRgn(Record& record) {
    ByteReader& r = record.r;
    const qint64 size = r.u32();
    const int mode = int(r.u32());
    ClipRegion clip{mode, {}};
    if (size >= 32) {
        clip.region = regionData(ByteReader(r.bytes(size)));
    } else if (mode != int(kRgnCopy)) {
        return;
    }
    add(std::move(clip));
}

// FILLRGN, FRAMERGN, INVERTRGN, PAINTRGN: bounds, the size of the region data, a brush (FILLRGN
// and FRAMERGN), the frame's width and height (FRAMERGN), the region.
template <RegionPaint::Kind kind>
void Reader::regionPaint(Record& record) {
    ByteReader& r = record.r;
    r.skip(16);
    const qint64 size = r.u32();
    RegionPaint paint{kind, {}, {}, {}, {}};
    if (kind == RegionPaint::Kind::Fill || kind == RegionPaint::Kind::Frame) {
        paint.brushIndex = r.u32();
    }
    if (kind == RegionPaint::Kind::Frame) {
        paint.frame = size32(r);
    }
    paint.region = regionData(ByteReader(r.bytes(size)));
    add(std::move(paint));
}

// Bitmaps and text ----------------------------------------------------------------------------

// BITBLT, STRETCHBLT, MASKBLT, ALPHABLEND, TRANSPARENTBLT: a bitmap in a memory DC, whose source
// rectangle is measured from its top left corner through the source transform.
void Reader::blit(Record& record) {
    ByteReader& r = record.r;
    const quint32 type = record.type;
    r.skip(16);  // bounds
    Blit b;
    const QPointF dest = point32(r);
    const QSizeF destSize = size32(r);
    b.dest = QRectF(dest, destSize);
    const quint32 rop = r.u32();
    const QPointF source = point32(r);
    const std::optional<QTransform> sourceTransform = transform(r);
    r.u32();  // background colour
    const quint32 usage = r.u32();
    const quint32 offInfo = r.u32();
    const quint32 infoSize = r.u32();
    const quint32 offBits = r.u32();
    const quint32 bitsSize = r.u32();
    QSizeF sourceSize = destSize;
    if (type != kEmrBitBlt && type != kEmrMaskBlt) {  // the stretching ones give the source size
        sourceSize = size32(r);
    }
    b.rop = type == kEmrMaskBlt ? kSrcCopy : rop;
    if (type == kEmrAlphaBlend) {  // BLENDFUNCTION in place of the operation
        b.rop = kSrcCopy;
        b.alphaBlend = true;
        b.constantAlpha = quint8(rop >> 16);
    } else if (type == kEmrTransparentBlt) {  // the transparent colour
        b.rop = kSrcCopy;
        b.transparent = colourRef(rop);
    }
    const bool sourceAlpha = type == kEmrAlphaBlend && (rop >> 24 & kAcSrcAlpha) != 0;
    Dib dib = bitmap(record.whole, usage, offInfo, infoSize, offBits, bitsSize, sourceAlpha);
    if (infoSize != 0 && dib.image.isNull()) {
        return;
    }
    QRectF sourceRect(source, sourceSize);
    if (sourceTransform && sourceTransform->isInvertible()) {
        sourceRect = sourceTransform->mapRect(sourceRect);
    }
    b.source = sourceRect;
    b.image = std::move(dib.image);
    add(std::make_shared<const Blit>(std::move(b)));
}

// STRETCHDIBITS, SETDIBITSTODEVICE: a bitmap whose source rectangle is measured from its
// bottom left corner when its rows are stored from the bottom.
void Reader::dibBlit(Record& record) {
    ByteReader& r = record.r;
    r.skip(16);  // bounds
    const QPointF dest = point32(r);
    const QPointF source = point32(r);
    const QSizeF sourceSize = size32(r);
    const quint32 offInfo = r.u32();
    const quint32 infoSize = r.u32();
    const quint32 offBits = r.u32();
    const quint32 bitsSize = r.u32();
    const quint32 usage = r.u32();
    Blit b;
    QSizeF destSize = sourceSize;
    qint64 scanLines = -1;
    if (record.type == kEmrStretchDIBits) {
        b.rop = r.u32();
        destSize = size32(r);
    } else {      // SETDIBITSTODEVICE
        r.u32();  // first scan line
        scanLines = r.u32();
    }
    Dib dib = bitmap(record.whole, usage, offInfo, infoSize, offBits, bitsSize, false, scanLines);
    if (infoSize != 0 && dib.image.isNull()) {
        return;
    }
    QRectF sourceRect(source, sourceSize);
    if (!dib.image.isNull() && dib.bottomUp) {
        sourceRect.moveTop(dib.image.height() - sourceRect.top() - sourceRect.height());
    }
    b.dest = QRectF(dest, destSize);
    b.source = sourceRect;
    b.image = std::move(dib.image);
    add(std::make_shared<const Blit>(std::move(b)));
}

// EXTTEXTOUTA, EXTTEXTOUTW: bounds, the graphics mode, two scales, then an EMRTEXT: the
// reference point, a count of characters, the string's offset, the options, a rectangle (unless
// ETO_NO_RECT), the offset of the advances (none: 0).
template <bool wide>
void Reader::text(Record& record) {
    ByteReader& r = record.r;
    r.skip(16);  // bounds
    Text text;
    text.advanced = r.u32() == kGmAdvanced;
    r.f32();  // scales used in GM_COMPATIBLE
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
    const QByteArrayView string = record.whole.part(offString, count * (wide ? 2 : 1));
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
        ByteReader dx(record.whole.part(offDx, count * perChar * 4));
        for (qint64 i = 0; i < count; ++i) {
            text.dx.push_back(dx.i32());
            if (perChar == 2) {
                text.dy.push_back(dx.i32());
            }
        }
    }
    add(std::make_shared<const Text>(std::move(text)));
}

// SMALLTEXTOUT: the reference point, a count of characters, the options, the graphics mode, two
// scales, a rectangle (unless ETO_NO_RECT), then the characters: 8-bit with ETO_SMALL_CHARS,
// else UTF-16.
void Reader::smallText(Record& record) {
    ByteReader& r = record.r;
    Text text;
    text.reference = point32(r);
    const qint64 count = r.u32();
    text.options = r.u32();
    text.advanced = r.u32() == kGmAdvanced;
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

}  // namespace

Content readEnhancedMetafile(QByteArrayView bytes) {
    return Reader().read(bytes);
}

}  // namespace invoice::metafile
