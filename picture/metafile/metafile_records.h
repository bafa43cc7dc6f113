#pragma once

// The metafile as its readers leave it: one list of drawing commands, the same for Windows and
// enhanced metafiles, with every count, offset and bitmap already checked. The player draws
// these; it never sees the file's bytes.

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QTransform>
#include <QtEndian>
#include <cstring>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QPainter;

namespace invoice::metafile {

// Throws Error("Metafile is not valid").
[[noreturn]] void invalid();
// Throws Error("Stream read error").
[[noreturn]] void cutShort();

// Limits on what a file may make us hold.
constexpr qsizetype kMaxRecords = 1'000'000;
constexpr quint32 kMaxObjects = 65536;
constexpr qint64 kMaxBitmapSide = 16384;
constexpr qint64 kMaxBitmapPixels = 64'000'000;
constexpr qint64 kMaxAllBitmapPixels = 128'000'000;
constexpr qint64 kMaxPictureSide = 16384;
// The work one play of a picture may do, in units of the player (a command, a path element,
// a character, a region rectangle, a row of the clip grid scanned by an edge): 20 million,
// about 0.4 s on a busy two-core machine. A drawn logo of thousands of records takes some
// hundred thousand.
constexpr qint64 kWorkBudget = 20'000'000;

// Little-endian fields of a part of the file. Every read is checked against the bytes left
// and throws invalid() past the end; nothing is read outside the part.
class ByteReader {
  public:
    ByteReader() = default;
    explicit ByteReader(QByteArrayView bytes) : bytes_(bytes) {}

    qsizetype size() const { return bytes_.size(); }
    qsizetype position() const { return at_; }
    qsizetype remaining() const { return bytes_.size() - at_; }
    bool atEnd() const { return at_ >= bytes_.size(); }

    quint8 u8() { return quint8(take(1)[0]); }
    qint8 i8() { return qint8(u8()); }
    quint16 u16() { return qFromLittleEndian<quint16>(take(2)); }
    qint16 i16() { return qint16(u16()); }
    quint32 u32() { return qFromLittleEndian<quint32>(take(4)); }
    qint32 i32() { return qint32(u32()); }
    float f32() {
        const quint32 bits = u32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    QByteArrayView bytes(qsizetype count) { return QByteArrayView(take(count), count); }
    void skip(qsizetype count) { take(count); }
    void seek(qsizetype at) {
        if (at < 0 || at > bytes_.size()) {
            invalid();
        }
        at_ = at;
    }
    // Throws unless count items of itemSize bytes are left.
    void need(qint64 count, qint64 itemSize) const {
        if (count < 0 || itemSize <= 0 || count > remaining() / itemSize) {
            invalid();
        }
    }
    // The part of these bytes at the given offset and size, checked to lie inside them.
    QByteArrayView part(qint64 offset, qint64 count) const {
        if (offset < 0 || count < 0 || offset > bytes_.size() || count > bytes_.size() - offset) {
            invalid();
        }
        return bytes_.sliced(offset, count);
    }
    QByteArrayView all() const { return bytes_; }

  private:
    const char* take(qsizetype count) {
        if (count < 0 || count > remaining()) {
            invalid();
        }
        const char* at = bytes_.data() + at_;
        at_ += count;
        return at;
    }

    QByteArrayView bytes_;
    qsizetype at_ = 0;
};

// COLORREF: red, green, blue, then a byte we ignore (palette-relative colours are taken as RGB).
inline QRgb colourRef(quint32 value) {
    return qRgb(int(value & 0xff), int(value >> 8 & 0xff), int(value >> 16 & 0xff));
}

// Objects --------------------------------------------------------------------------------------

struct Pen {
    quint32 style = 0;  // PS_* with the end cap, join and geometric bits
    double width = 0;   // logical units; 0 and 1 draw one pixel wide
    QRgb colour = qRgb(0, 0, 0);
    std::vector<double> dashes;  // PS_USERSTYLE, in pen widths
};

struct Brush {
    enum class Style { Solid, Null, Hatched, Pattern };
    Style style = Style::Solid;
    QRgb colour = qRgb(255, 255, 255);
    int hatch = 0;            // HS_* for hatched brushes
    QImage pattern;           // pattern brushes
    bool monochrome = false;  // 1-bit pattern drawn in the text and background colours
};

struct Font {
    qint32 height = 0;  // logical units; negative: the character height, positive: the cell's
    qint32 width = 0;
    qint32 escapement = 0;  // tenths of a degree, anticlockwise
    qint32 weight = 0;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    quint8 charset = 0;
    quint8 pitchAndFamily = 0;
    QString face;
};

// Rectangles in device units.
struct Region {
    std::vector<QRectF> rects;
};

struct Palette {};

using Object = std::variant<Pen, Brush, Font, Region, Palette>;

// Stock objects are selected by this bit and their number.
constexpr quint32 kStockObject = 0x80000000;

// Commands -------------------------------------------------------------------------------------

struct CreateObject {
    quint32 index;
    Object object;
};
struct SelectObject {
    quint32 index;
};
struct DeleteObject {
    quint32 index;
};

struct SetMapMode {
    int mode;
};
// Window and viewport origins and extents, set or moved by an offset.
struct SetMapping {
    enum class What { WindowOrg, WindowExt, ViewportOrg, ViewportExt };
    What what;
    QPointF value;
    bool offset = false;
};
struct ScaleExtent {
    bool viewport;
    double xNum, xDenom, yNum, yDenom;
};
struct WorldTransform {
    enum class Mode { Set = 0, Identity = 1, LeftMultiply = 2, RightMultiply = 3 };
    Mode mode;
    QTransform transform;
};
struct SaveDC {};
struct RestoreDC {
    qint32 which;
};

struct SetState {
    enum class What {
        BackgroundMode,
        BackgroundColour,
        TextColour,
        TextAlign,
        FillMode,
        Rop2,
        StretchMode,
        ArcDirection,
    };
    What what;
    quint32 value;
};

struct ClipRect {
    QRectF rect;  // logical
    bool exclude;
};
// Combines the clip with a region in device units (RGN_AND 1, OR 2, XOR 3, DIFF 4, COPY 5); a
// copy of no region removes the clip.
struct ClipRegion {
    int mode;
    std::optional<Region> region;
};
// Selects a region object as the clip (a Windows metafile's SELECTCLIPREGION, or SELECTOBJECT of
// a region).
struct ClipObject {
    quint32 index;
};
struct OffsetClip {
    QPointF offset;  // logical
};

struct PathCommand {
    enum class Op { Begin, End, CloseFigure, Fill, Stroke, StrokeAndFill, Abort, SelectClip };
    Op op;
    int mode = 0;  // SELECTCLIPPATH's RGN_* mode
};

struct MoveTo {
    QPointF point;
};
struct LineTo {
    QPointF point;
};
struct Poly {
    enum class Kind { Polyline, Polygon, PolylineTo, Bezier, BezierTo };
    Kind kind;
    std::vector<QPointF> points;
};
// POLYDRAW: points, each with PT_MOVETO 6, PT_LINETO 2 or PT_BEZIERTO 4, and PT_CLOSEFIGURE 1.
struct PolyDraw {
    std::vector<QPointF> points;
    QByteArray types;
};
struct PolyPoly {
    bool closed;
    std::vector<std::vector<QPointF>> polys;
};
struct Shape {
    enum class Kind { Rectangle, Ellipse, RoundRect };
    Kind kind;
    QRectF box;     // logical, corners as written
    QSizeF corner;  // RoundRect: the corner ellipse's width and height
};
struct Arc {
    enum class Kind { Arc, Chord, Pie, ArcTo };
    Kind kind;
    QRectF box;
    QPointF start;
    QPointF end;
};
struct AngleArc {
    QPointF centre;
    double radius;
    double start;  // degrees
    double sweep;
};
struct SetPixel {
    QPointF point;
    QRgb colour;
};

struct Text {
    QPointF reference;
    bool wide = false;
    QByteArray bytes;            // 8-bit text in the font's character set
    QString wideText;            // UTF-16 text
    quint32 options = 0;         // ETO_*
    std::optional<QRectF> rect;  // ETO_OPAQUE / ETO_CLIPPED rectangle, logical
    std::vector<double> dx;      // advances per byte or UTF-16 unit, logical; may be empty
    std::vector<double> dy;      // ETO_PDY vertical advances
    bool advanced = false;       // GM_ADVANCED: text follows the world transform
};

// A block transfer: a bitmap (or none, for pattern-only operations) stretched from source (in
// the bitmap's pixels, from its top left corner) to dest (logical).
struct Blit {
    QRectF dest;
    QRectF source;
    QImage image;  // null: no source bitmap
    quint32 rop = 0xCC0020;
    bool alphaBlend = false;
    quint8 constantAlpha = 255;
    std::optional<QRgb> transparent;  // TRANSPARENTBLT's colour
};

// Paints a region: FILLRGN (with a brush), FRAMERGN, PAINTRGN (the selected brush), INVERTRGN.
struct RegionPaint {
    enum class Kind { Fill, Frame, Paint, Invert };
    Kind kind;
    std::optional<quint32> regionIndex;  // a region object, else region
    Region region;
    std::optional<quint32> brushIndex;  // else the selected brush
    QSizeF frame;                       // FRAMERGN's stroke width and height, logical
};

// The largest commands are kept apart, so that a million small ones stay small.
using Command = std::variant<CreateObject, SelectObject, DeleteObject, SetMapMode, SetMapping,
                             ScaleExtent, WorldTransform, SaveDC, RestoreDC, SetState, ClipRect,
                             ClipRegion, ClipObject, OffsetClip, PathCommand, MoveTo, LineTo, Poly,
                             PolyDraw, PolyPoly, Shape, Arc, AngleArc, SetPixel,
                             std::shared_ptr<const Text>, std::shared_ptr<const Blit>, RegionPaint>;

// The device the metafile is played on: its coordinates, and the rectangle of them that is the
// picture.
struct Device {
    QRectF frame;  // device units
    double unitsPerInch = 96;
    // Starting state: a Windows metafile is played with the window and viewport both on its
    // box, as an application would set them up; an enhanced metafile starts as a fresh DC.
    int mapMode = 1;
    QPointF windowOrg, windowExt{1, 1}, viewportOrg, viewportExt{1, 1};
};

struct Content {
    QSize naturalSize;
    Device device;
    quint32 objectTableSize = 0;
    std::vector<Command> commands;
};

// The readers. Both throw Error; bytes are the whole file.
Content readWindowsMetafile(QByteArrayView bytes);
Content readEnhancedMetafile(QByteArrayView bytes);

// Draws the content scaled into target (coordinates of the painter), clipped to it. Returns
// false when the play ran out of its work budget and stopped part of the way.
bool play(const Content& content, QPainter& painter, const QRectF& target);
// Plays the content once on a one-pixel image; throws Error("Metafile is too complex to draw")
// when that runs out of the work budget (the work does not depend on the target).
void checkWork(const Content& content);

}  // namespace invoice::metafile
