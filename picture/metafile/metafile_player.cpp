// The player: one device context, as a Windows program would have it, that both kinds of
// metafile are drawn through.
//
// Coordinates go logical → (world transform) → page → (window and viewport) → device →
// target. The device is the one the metafile was made for: metafile units for a Windows
// metafile, the reference device's pixels for an enhanced metafile; its frame is stretched over
// the target. Clipping is kept as a region in a clip space of four units to a picture pixel
// (384 dpi at the natural size) over the frame, so no file can make a region of more rows.
//
// What a play may cost is bounded by its work (see kWorkBudget): every command, path element,
// character, region rectangle handled and clip grid row scanned counts one unit, whatever the
// target's size, so a picture costs the same on every device. A play that runs out stops where
// it is; Metafile::parse plays every picture once on a one-pixel image to refuse those that do.

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "error.h"
#include "facenames.h"
#include "metafile_records.h"
#include "metafile_text.h"

namespace invoice::metafile {

namespace {

// The texts the program adds to the metafiles' messages.
struct PlayerText {
    Q_DECLARE_TR_FUNCTIONS(invoice::Picture)
};

constexpr int kMmText = 1;
constexpr int kMmIsotropic = 7;
constexpr int kMmAnisotropic = 8;
constexpr int kClipUnitsPerPixel = 4;
constexpr qsizetype kMaxSavedStates = 4096;

constexpr quint32 kTaUpdateCp = 0x0001;
constexpr quint32 kTaHorizontal = 0x0006;
constexpr quint32 kTaRight = 0x0002;
constexpr quint32 kTaCenter = 0x0006;
constexpr quint32 kTaVertical = 0x0018;
constexpr quint32 kTaBottom = 0x0008;
constexpr quint32 kTaBaseline = 0x0018;

constexpr quint32 kEtoOpaque = 0x0002;
constexpr quint32 kEtoClipped = 0x0004;
constexpr quint32 kEtoGlyphIndex = 0x0010;

constexpr quint32 kTransparent = 1;
constexpr quint32 kOpaque = 2;

// Raster operations of block transfers.
constexpr quint32 kSrcCopy = 0xCC0020;
constexpr quint32 kSrcPaint = 0xEE0086;
constexpr quint32 kSrcAnd = 0x8800C6;
constexpr quint32 kSrcInvert = 0x660046;
constexpr quint32 kSrcErase = 0x440328;
constexpr quint32 kNotSrcCopy = 0x330008;
constexpr quint32 kNotSrcErase = 0x1100A6;
constexpr quint32 kMergeCopy = 0xC000CA;
constexpr quint32 kMergePaint = 0xBB0226;
constexpr quint32 kPatCopy = 0xF00021;
constexpr quint32 kPatPaint = 0xFB0A09;
constexpr quint32 kPatInvert = 0x5A0049;
constexpr quint32 kDstInvert = 0x550009;
constexpr quint32 kBlackness = 0x000042;
constexpr quint32 kWhiteness = 0xFF0062;
constexpr quint32 kNop = 0xAA0029;

// Binary raster operations of pens and brushes (SETROP2).
constexpr quint32 kR2Black = 1;
constexpr quint32 kR2NotCopyPen = 4;
constexpr quint32 kR2Not = 6;
constexpr quint32 kR2XorPen = 7;
constexpr quint32 kR2MaskPen = 9;
constexpr quint32 kR2Nop = 11;
constexpr quint32 kR2MergePen = 15;
constexpr quint32 kR2White = 16;

bool finite(const QTransform& t) {
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) &&
           std::isfinite(t.m22()) && std::isfinite(t.dx()) && std::isfinite(t.dy());
}

// The transform that takes from onto to.
QTransform rectToRect(const QRectF& from, const QRectF& to) {
    const double sx = to.width() / from.width();
    const double sy = to.height() / from.height();
    return QTransform(sx, 0, 0, sy, to.left() - from.left() * sx, to.top() - from.top() * sy);
}

QRgb inverted(QRgb c) {
    return qRgb(255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c));
}

// The faces a font's text is asked for, in order: the face the metafile names, when the machine
// has it, then its free stand-in from the program's table (core/facenames.h). A Chinese
// character set draws a face the table does not make Chinese in the Ming face of its script,
// as Windows draws a face that lacks the character set in one that has it.
QStringList families(const Font& font) {
    // Text in Symbol reaches the painter as Unicode: symbol text is turned into the characters
    // Symbol shows (symbolToUnicode), other text in that face is Unicode already. So the face
    // itself is never asked for: what answers to its name here, URW's Standard Symbols PS (or
    // Windows' own Symbol), keeps its glyphs at Symbol's codes instead of at the characters',
    // and Qt looks in no other face for the characters a symbol font lacks, so the text would
    // draw nothing. Symbol's letters are an upright serif (the table's Liberation Serif); the
    // signs Liberation Serif lacks, Qt takes from another face that has them.
    const bool symbol = font.face.compare(u"Symbol", Qt::CaseInsensitive) == 0;
    QStringList result;
    if (!font.face.isEmpty() && !symbol) {
        result.append(font.face);
    }
    QString free = freeFace(font.face);
    const bool chineseFace = free.startsWith(u"AR PL ");  // the Arphic faces
    if (font.charset == kChineseBig5Charset && !chineseFace) {
        free = QStringLiteral("AR PL UMing TW");
    } else if (font.charset == kGb2312Charset && !chineseFace) {
        free = QStringLiteral("AR PL UMing CN");
    }
    if (!free.isEmpty()) {
        result.append(free);
    }
    return result;
}

// An 8 × 8 hatch: HS_HORIZONTAL, HS_VERTICAL, HS_FDIAGONAL (\), HS_BDIAGONAL (/), HS_CROSS,
// HS_DIAGCROSS.
QImage hatchImage(int hatch, QRgb colour, std::optional<QRgb> background) {
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(background ? QColor(*background) : QColor(Qt::transparent));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            bool on = false;
            switch (hatch) {
                case 0:
                    on = y == 4;
                    break;
                case 1:
                    on = x == 4;
                    break;
                case 2:
                    on = x == y;
                    break;
                case 3:
                    on = x + y == 7;
                    break;
                case 4:
                    on = x == 4 || y == 4;
                    break;
                default:
                    on = x == y || x + y == 7;
                    break;
            }
            if (on) {
                image.setPixel(x, y, colour);
            }
        }
    }
    return image;
}

Object stockObject(quint32 number) {
    const auto brush = [](QRgb colour) {
        Brush b;
        b.colour = colour;
        return b;
    };
    const auto pen = [](QRgb colour) {
        Pen p;
        p.colour = colour;
        return p;
    };
    switch (number) {
        case 0:
        case 18:
            return brush(qRgb(255, 255, 255));
        case 1:
            return brush(qRgb(192, 192, 192));
        case 2:
            return brush(qRgb(128, 128, 128));
        case 3:
            return brush(qRgb(64, 64, 64));
        case 4:
            return brush(qRgb(0, 0, 0));
        case 5: {
            Brush b;
            b.style = Brush::Style::Null;
            return b;
        }
        case 6:
            return pen(qRgb(255, 255, 255));
        case 7:
        case 19:
            return pen(qRgb(0, 0, 0));
        case 8: {
            Pen p;
            p.style = 5;  // PS_NULL
            return p;
        }
        case 10:
        case 11:
        case 16: {
            Font f;
            f.face = QStringLiteral("Courier New");
            f.pitchAndFamily = 0x31;  // fixed pitch, modern
            return f;
        }
        case 15:
            return Palette{};
        default:
            return Font{};
    }
}

// A text record's characters (a surrogate pair or a double-byte character is one), each with
// the advance and rise the metafile gives it, in logical units, when it gives any.
struct TextRun {
    QStringList characters;
    std::vector<double> advances;
    std::vector<double> rises;
    bool spaced = false;  // the advances are the metafile's
    QString text;         // the characters together
};

// Where a text goes. Its own coordinates are logical units along and across the baseline, y
// down, from the reference point.
struct TextPlacement {
    QTransform linear;     // text units to device units, before the escapement and the move
    QPointF reference;     // logical
    QTransform toPainter;  // text units to the painter's coordinates
};

// The font a text is drawn in, made at its size on the painter's device in whole pixels.
struct TextFont {
    QFont font;
    QFontMetricsF metrics;
    double unitsPerPixel;  // text units per font pixel
};

// Whether a byte starts a double-byte character in a character set.
bool leadByte(quint8 charset, quint8 b) {
    switch (charset) {
        case kShiftJisCharset:
            return (b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc);
        case kHangulCharset:
        case kJohabCharset:
        case kGb2312Charset:
        case kChineseBig5Charset:
            return b >= 0x81 && b <= 0xfe;
        default:
            return false;
    }
}

// A Qt font of the metafile's font, without its size.
QFont qtFont(const Font& font) {
    QFont qfont;
    qfont.setFamilies(families(font));
    switch (font.pitchAndFamily >> 4) {
        case 1:
            qfont.setStyleHint(QFont::Serif);
            break;
        case 2:
            qfont.setStyleHint(QFont::SansSerif);
            break;
        case 3:
            qfont.setStyleHint(QFont::Monospace);
            break;
        case 4:
            qfont.setStyleHint(QFont::Cursive);
            break;
        case 5:
            qfont.setStyleHint(QFont::Decorative);
            break;
        default:
            break;
    }
    qfont.setWeight(QFont::Weight(std::clamp(font.weight == 0 ? 400 : font.weight, 1, 1000)));
    qfont.setItalic(font.italic);
    qfont.setUnderline(font.underline);
    qfont.setStrikeOut(font.strikeOut);
    qfont.setKerning(false);
    qfont.setStyleStrategy(QFont::PreferOutline);
    return qfont;
}

// The run's width in font pixels: the metafile's advances, or the font's own.
double runWidth(const TextRun& run, const TextFont& font) {
    if (!run.spaced) {
        return font.metrics.horizontalAdvance(run.text);
    }
    double width = 0;
    for (const double advance : run.advances) {
        width += advance / font.unitsPerPixel;
    }
    return width;
}

// Thrown by Player::spend when a play has done all the work it may.
struct BudgetSpent {};

class Player {
  public:
    Player(const Content& content, QPainter& painter, const QRectF& target);
    void run();
    qint64 work() const { return work_; }

    void on(const CreateObject& c);
    void on(const SelectObject& c);
    void on(const DeleteObject& c);
    void on(const SetMapMode& c);
    void on(const SetMapping& c);
    void on(const ScaleExtent& c);
    void on(const WorldTransform& c);
    void on(const SaveDC&);
    void on(const RestoreDC& c);
    void on(const SetState& c);
    void on(const ClipRect& c);
    void on(const ClipRegion& c);
    void on(const ClipObject& c);
    void on(const OffsetClip& c);
    void on(const PathCommand& c);
    void on(const MoveTo& c);
    void on(const LineTo& c);
    void on(const Poly& c);
    void on(const PolyDraw& c);
    void on(const PolyPoly& c);
    void on(const Shape& c);
    void on(const Arc& c);
    void on(const AngleArc& c);
    void on(const SetPixel& c);
    void on(const Text& c);
    void on(const Blit& c);
    void on(const RegionPaint& c);
    template <class T>
    void on(const std::shared_ptr<const T>& c) {
        on(*c);
    }

  private:
    struct State {
        Pen pen;
        Brush brush;
        Font font;
        QRgb textColour = qRgb(0, 0, 0);
        QRgb backgroundColour = qRgb(255, 255, 255);
        quint32 backgroundMode = kOpaque;
        quint32 textAlign = 0;
        quint32 fillMode = 1;  // ALTERNATE
        quint32 rop2 = 13;     // R2_COPYPEN
        quint32 stretchMode = 0;
        quint32 arcDirection = 1;  // AD_COUNTERCLOCKWISE
        int mapMode = kMmText;
        QPointF windowOrg, windowExt{1, 1}, viewportOrg, viewportExt{1, 1};
        QTransform world;
        std::optional<QRegion> clip;  // clip space; none: everything
        QPointF position;             // logical
    };

    // Transforms.
    QTransform page() const;
    QTransform logicalToDevice() const { return state_.world * page(); }
    bool usable(const QTransform& t) const { return finite(t) && t.isInvertible(); }
    void useLogical() { painter_.setTransform(logicalToDevice() * deviceToTarget_ * base_); }
    void useDevice() { painter_.setTransform(deviceToTarget_ * base_); }
    // Device units of one pixel at 96 dpi.
    double pixel() const { return device_.unitsPerInch / 96; }
    double linearScale(const QTransform& t) const { return std::sqrt(std::abs(t.determinant())); }

    // Pens and brushes. patternToPainter takes a pattern's pixels to the painter's coordinates.
    QPen pen(double widthScale) const;
    void limitWidth(QPen& pen) const;
    QBrush brush(const Brush& b, const QTransform& painterToDevice) const;
    // Applies SETROP2 to what is about to be drawn; false: draw nothing.
    bool applyRop2(QPen& pen, QBrush& brush);
    bool rasterOps() const {
        return painter_.paintEngine() &&
               painter_.paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
    }

    // Draws a figure in logical coordinates, or adds it to the path being recorded; continues:
    // it goes on from the current position.
    void figure(const QPainterPath& path, bool fill, bool stroke, bool closed,
                bool continues = false);
    void drawDevicePath(const QPainterPath& path, bool fill, bool stroke);

    // Clipping.
    QRegion clipBounds() const { return QRegion(clipBounds_); }
    QRegion regionOfDevicePath(const QPainterPath& path) const;
    QRegion regionOfPolygon(const QPolygonF& polygon) const;
    QRegion regionOfDeviceRects(const Region& region) const;
    void combineClip(const QRegion& region, int mode);
    void applyClip();

    QPainterPath arcPath(const Arc& arc) const;

    // Text.
    void textRun(const Text& text);
    TextRun decodeText(const Text& text);
    TextPlacement placeText(const Text& text) const;
    std::optional<TextFont> textFont(const TextPlacement& placement) const;
    QPointF alignedOrigin(double width, const QFontMetricsF& metrics) const;
    void drawRun(const Text& text, const TextRun& run, const TextFont& font,
                 const TextPlacement& placement, QPointF origin, double width);
    void moveAfterText(const TextPlacement& placement, double width);

    void patternBlit(const QRectF& dest, quint32 rop);
    QPainter::CompositionMode sourceOperation(quint32 rop, QImage& image) const;
    Brush* brushObject(std::optional<quint32> index);
    const Region* regionObject(quint32 index) const;

    const Content& content_;
    const Device& device_;
    QPainter& painter_;
    QRectF target_;
    QTransform base_;
    QTransform deviceToTarget_;
    QTransform deviceToClip_;
    QTransform clipToTarget_;
    QRect clipBounds_;
    std::optional<QPainterPath> initialClip_;
    bool clipDirty_ = true;

    State state_;
    std::vector<State> saved_;
    std::vector<std::optional<Object>> objects_;

    bool inPath_ = false;
    bool figureOpen_ = false;
    QPainterPath path_;  // device coordinates

    CharsetDecoder decoder_;

    mutable qint64 work_ = 0;
    void spend(qint64 units) const {
        work_ += units;
        if (work_ > kWorkBudget) {
            throw BudgetSpent{};
        }
    }
};

Player::Player(const Content& content, QPainter& painter, const QRectF& target)
    : content_(content),
      device_(content.device),
      painter_(painter),
      target_(target),
      objects_(content.objectTableSize) {
    base_ = painter.worldTransform();
    deviceToTarget_ = rectToRect(device_.frame, target);
    const QSize clipSize = content.naturalSize * kClipUnitsPerPixel;
    clipBounds_ = QRect(QPoint(0, 0), clipSize);
    deviceToClip_ = rectToRect(device_.frame, QRectF(clipBounds_));
    clipToTarget_ = rectToRect(QRectF(clipBounds_), target);
    if (painter.hasClipping()) {
        initialClip_ = painter.clipPath();
    }
    state_.mapMode = device_.mapMode;
    state_.windowOrg = device_.windowOrg;
    state_.windowExt = device_.windowExt;
    state_.viewportOrg = device_.viewportOrg;
    state_.viewportExt = device_.viewportExt;
}

void Player::run() {
    for (const Command& command : content_.commands) {
        spend(1);
        std::visit([this](const auto& c) { on(c); }, command);
    }
}

QTransform Player::page() const {
    const State& s = state_;
    double sx = 1;
    double sy = 1;
    const double inch = device_.unitsPerInch;
    switch (s.mapMode) {
        case 2:  // MM_LOMETRIC: 0.1 mm, y up
            sx = inch / 254;
            sy = -sx;
            break;
        case 3:  // MM_HIMETRIC: 0.01 mm
            sx = inch / 2540;
            sy = -sx;
            break;
        case 4:  // MM_LOENGLISH: 0.01 inch
            sx = inch / 100;
            sy = -sx;
            break;
        case 5:  // MM_HIENGLISH: 0.001 inch
            sx = inch / 1000;
            sy = -sx;
            break;
        case 6:  // MM_TWIPS: 1/1440 inch
            sx = inch / 1440;
            sy = -sx;
            break;
        case kMmIsotropic:
        case kMmAnisotropic:
            sx = s.viewportExt.x() / s.windowExt.x();
            sy = s.viewportExt.y() / s.windowExt.y();
            if (s.mapMode == kMmIsotropic) {
                // The smaller scale on both axes, each keeping its direction.
                const double scale = std::min(std::abs(sx), std::abs(sy));
                sx = std::copysign(scale, sx);
                sy = std::copysign(scale, sy);
            }
            break;
        default:  // MM_TEXT
            break;
    }
    return QTransform(sx, 0, 0, sy, s.viewportOrg.x() - s.windowOrg.x() * sx,
                      s.viewportOrg.y() - s.windowOrg.y() * sy);
}

// Objects -----------------------------------------------------------------------------------

void Player::on(const CreateObject& c) {
    if (c.index < objects_.size()) {
        objects_[c.index] = c.object;
    }
}

void Player::on(const SelectObject& c) {
    const Object* object = nullptr;
    Object stock;
    if (c.index & kStockObject) {
        stock = stockObject(c.index & ~kStockObject);
        object = &stock;
    } else if (c.index < objects_.size() && objects_[c.index]) {
        object = &*objects_[c.index];
    }
    if (!object) {
        return;
    }
    if (const auto* pen = std::get_if<Pen>(object)) {
        state_.pen = *pen;
    } else if (const auto* brush = std::get_if<Brush>(object)) {
        state_.brush = *brush;
    } else if (const auto* font = std::get_if<Font>(object)) {
        state_.font = *font;
    } else if (const auto* region = std::get_if<Region>(object)) {
        combineClip(regionOfDeviceRects(*region), 5);
    }
}

void Player::on(const DeleteObject& c) {
    if (c.index < objects_.size()) {
        objects_[c.index].reset();
    }
}

Brush* Player::brushObject(std::optional<quint32> index) {
    if (!index) {
        return &state_.brush;
    }
    if (*index < objects_.size() && objects_[*index]) {
        return std::get_if<Brush>(&*objects_[*index]);
    }
    return nullptr;
}

const Region* Player::regionObject(quint32 index) const {
    if (index < objects_.size() && objects_[index]) {
        return std::get_if<Region>(&*objects_[index]);
    }
    return nullptr;
}

// State -------------------------------------------------------------------------------------

void Player::on(const SetMapMode& c) {
    if (c.mode >= kMmText && c.mode <= kMmAnisotropic) {
        state_.mapMode = c.mode;
    }
}

void Player::on(const SetMapping& c) {
    using What = SetMapping::What;
    const bool extent = c.what == What::WindowExt || c.what == What::ViewportExt;
    if (extent && (c.value.x() == 0 || c.value.y() == 0)) {
        return;  // refused, as Windows refuses it
    }
    // Extents only count in the two scalable map modes.
    if (extent && state_.mapMode != kMmIsotropic && state_.mapMode != kMmAnisotropic) {
        return;
    }
    QPointF& value = c.what == What::WindowOrg     ? state_.windowOrg
                     : c.what == What::WindowExt   ? state_.windowExt
                     : c.what == What::ViewportOrg ? state_.viewportOrg
                                                   : state_.viewportExt;
    value = c.offset ? value + c.value : c.value;
}

void Player::on(const ScaleExtent& c) {
    if (c.xDenom == 0 || c.yDenom == 0 || c.xNum == 0 || c.yNum == 0 ||
        (state_.mapMode != kMmIsotropic && state_.mapMode != kMmAnisotropic)) {
        return;
    }
    QPointF& extent = c.viewport ? state_.viewportExt : state_.windowExt;
    extent = QPointF(extent.x() * c.xNum / c.xDenom, extent.y() * c.yNum / c.yDenom);
}

void Player::on(const WorldTransform& c) {
    switch (c.mode) {
        case WorldTransform::Mode::Set:
            state_.world = c.transform;
            break;
        case WorldTransform::Mode::Identity:
            state_.world = QTransform();
            break;
        case WorldTransform::Mode::LeftMultiply:
            state_.world = c.transform * state_.world;
            break;
        case WorldTransform::Mode::RightMultiply:
            state_.world = state_.world * c.transform;
            break;
    }
}

void Player::on(const SaveDC&) {
    if (qsizetype(saved_.size()) < kMaxSavedStates) {
        saved_.push_back(state_);
    }
}

void Player::on(const RestoreDC& c) {
    // Negative: so many states back; positive: the state of that number, 1 the first saved.
    const qint64 count = qint64(saved_.size());
    const qint64 index = c.which < 0 ? count + c.which : qint64(c.which) - 1;
    if (c.which == 0 || index < 0 || index >= count) {
        return;
    }
    state_ = saved_[index];
    saved_.resize(index);
    clipDirty_ = true;
}

void Player::on(const SetState& c) {
    using What = SetState::What;
    switch (c.what) {
        case What::BackgroundMode:
            if (c.value == kTransparent || c.value == kOpaque) {
                state_.backgroundMode = c.value;
            }
            break;
        case What::BackgroundColour:
            state_.backgroundColour = colourRef(c.value);
            break;
        case What::TextColour:
            state_.textColour = colourRef(c.value);
            break;
        case What::TextAlign:
            state_.textAlign = c.value;
            break;
        case What::FillMode:
            if (c.value == 1 || c.value == 2) {
                state_.fillMode = c.value;
            }
            break;
        case What::Rop2:
            if (c.value >= 1 && c.value <= 16) {
                state_.rop2 = c.value;
            }
            break;
        case What::StretchMode:
            state_.stretchMode = c.value;
            break;
        case What::ArcDirection:
            if (c.value == 1 || c.value == 2) {
                state_.arcDirection = c.value;
            }
            break;
    }
}

// Clipping ----------------------------------------------------------------------------------

QRegion Player::regionOfDevicePath(const QPainterPath& path) const {
    const QPainterPath inClip = deviceToClip_.map(path);
    spend(path.elementCount());
    QRegion region;
    for (const QPolygonF& polygon : inClip.toFillPolygons()) {
        region = region.xored(regionOfPolygon(polygon));
        spend(region.rectCount());
    }
    return region;
}

// The cells of the clip grid whose centres the polygon holds (even-odd rule), inside the grid's
// bounds: one band of rectangles for each run of rows that cross the polygon alike. QRegion's
// own polygon constructor takes time by the square of the rows a slanted edge makes (7 ms for a
// turned square of 4000 rows); this scan takes time by the rows and the edges they cross.
QRegion Player::regionOfPolygon(const QPolygonF& polygon) const {
    struct Edge {
        double top, bottom;  // rows' centres from top (inclusive) to bottom (exclusive)
        double x, slope;     // x at top, and its change a row
    };
    std::vector<Edge> edges;
    const qsizetype count = polygon.size();
    spend(count);
    edges.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        const QPointF a = polygon[i];
        const QPointF b = polygon[(i + 1) % count];
        if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) ||
            !std::isfinite(b.y()) || a.y() == b.y()) {
            continue;
        }
        const QPointF& upper = a.y() < b.y() ? a : b;
        const QPointF& lower = a.y() < b.y() ? b : a;
        const double slope = (lower.x() - upper.x()) / (lower.y() - upper.y());
        edges.push_back({upper.y(), lower.y(), upper.x(), slope});
    }
    std::sort(edges.begin(), edges.end(),
              [](const Edge& a, const Edge& b) { return a.top < b.top; });

    const int width = clipBounds_.width();
    const int height = clipBounds_.height();
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> spans;      // this row's runs of cells
    std::vector<std::pair<int, int>> bandSpans;  // the runs of the band being made
    int bandTop = 0;
    const auto closeBand = [&](int end) {
        for (const auto& [left, right] : bandSpans) {
            rects.emplace_back(left, bandTop, right - left, end - bandTop);
        }
        bandSpans.clear();
    };
    std::vector<const Edge*> active;
    std::vector<double> crossings;
    size_t next = 0;
    const int firstRow = edges.empty()
                             ? height
                             : int(std::clamp(std::floor(edges.front().top), 0.0, double(height)));
    int row = firstRow;
    for (; row < height; ++row) {
        const double centre = row + 0.5;
        while (next < edges.size() && edges[next].top <= centre) {
            active.push_back(&edges[next++]);
        }
        std::erase_if(active, [centre](const Edge* e) { return e->bottom <= centre; });
        if (active.empty() && next == edges.size()) {
            break;
        }
        spend(qint64(active.size()) + 1);
        crossings.clear();
        for (const Edge* e : active) {
            if (e->top <= centre) {
                crossings.push_back(e->x + (centre - e->top) * e->slope);
            }
        }
        std::sort(crossings.begin(), crossings.end());
        spans.clear();
        for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
            // Cells whose centre x + 0.5 lies in [left crossing, right crossing).
            const int left = int(std::clamp(std::ceil(crossings[i] - 0.5), 0.0, double(width)));
            const int right =
                int(std::clamp(std::ceil(crossings[i + 1] - 0.5), 0.0, double(width)));
            if (left >= right) {
                continue;
            }
            if (!spans.empty() && left <= spans.back().second) {
                spans.back().second = std::max(spans.back().second, right);
            } else {
                spans.emplace_back(left, right);
            }
        }
        if (spans != bandSpans) {
            closeBand(row);
            bandSpans = spans;
            bandTop = row;
        }
    }
    closeBand(row);
    QRegion region;
    if (!rects.empty()) {
        region.setRects(rects.data(), int(rects.size()));
    }
    return region;
}

QRegion Player::regionOfDeviceRects(const Region& rects) const {
    QRegion region;
    const QRectF bounds(clipBounds_);
    spend(qint64(rects.rects.size()));
    for (const QRectF& rect : rects.rects) {
        const QRectF r = deviceToClip_.mapRect(rect) & bounds;
        if (!r.isEmpty()) {
            region += r.toRect();
        }
    }
    return region;
}

// mode: RGN_AND 1, RGN_OR 2, RGN_XOR 3, RGN_DIFF 4, RGN_COPY 5. No clip is the whole picture.
void Player::combineClip(const QRegion& region, int mode) {
    const QRegion current = state_.clip ? *state_.clip : clipBounds();
    spend(current.rectCount() + region.rectCount());
    switch (mode) {
        case 1:
            state_.clip = current & region;
            break;
        case 2:
            state_.clip = current | region;
            break;
        case 3:
            state_.clip = current ^ region;
            break;
        case 4:
            state_.clip = current - region;
            break;
        case 5:
            state_.clip = region;
            break;
        default:
            return;
    }
    clipDirty_ = true;
}

void Player::on(const ClipRect& c) {
    const QTransform l2d = logicalToDevice();
    if (!usable(l2d)) {
        return;
    }
    QPainterPath path;
    path.addRect(c.rect.normalized());
    const QRegion region = regionOfDevicePath(l2d.map(path));
    combineClip(region, c.exclude ? 4 : 1);
}

void Player::on(const ClipRegion& c) {
    if (!c.region) {
        state_.clip.reset();
        clipDirty_ = true;
        return;
    }
    combineClip(regionOfDeviceRects(*c.region), c.mode);
}

void Player::on(const ClipObject& c) {
    if (const Region* region = regionObject(c.index)) {
        combineClip(regionOfDeviceRects(*region), 5);
    } else {
        state_.clip.reset();
        clipDirty_ = true;
    }
}

void Player::on(const OffsetClip& c) {
    if (!state_.clip) {
        return;
    }
    const QTransform l2c = logicalToDevice() * deviceToClip_;
    const QPointF shift = l2c.map(c.offset) - l2c.map(QPointF(0, 0));
    if (!std::isfinite(shift.x()) || !std::isfinite(shift.y()) || std::abs(shift.x()) > 1e6 ||
        std::abs(shift.y()) > 1e6) {
        return;
    }
    spend(state_.clip->rectCount());
    state_.clip = state_.clip->translated(qRound(shift.x()), qRound(shift.y())) & clipBounds();
    clipDirty_ = true;
}

void Player::applyClip() {
    if (!clipDirty_) {
        return;
    }
    clipDirty_ = false;
    painter_.setTransform(base_);
    if (initialClip_) {
        painter_.setClipPath(*initialClip_);
        painter_.setClipRect(target_, Qt::IntersectClip);
    } else {
        painter_.setClipRect(target_);
    }
    if (state_.clip) {
        spend(state_.clip->rectCount());
        painter_.setTransform(clipToTarget_ * base_);
        painter_.setClipRegion(*state_.clip, Qt::IntersectClip);
    }
}

// Paths -------------------------------------------------------------------------------------

void Player::on(const PathCommand& c) {
    using Op = PathCommand::Op;
    switch (c.op) {
        case Op::Begin:
            inPath_ = true;
            figureOpen_ = false;
            path_ = QPainterPath();
            break;
        case Op::End:
            inPath_ = false;
            break;
        case Op::CloseFigure:
            if (inPath_) {
                path_.closeSubpath();
                figureOpen_ = false;
            }
            break;
        case Op::Abort:
            inPath_ = false;
            path_ = QPainterPath();
            break;
        case Op::Fill:
        case Op::Stroke:
        case Op::StrokeAndFill:
            if (!inPath_) {
                path_.setFillRule(state_.fillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
                drawDevicePath(path_, c.op != Op::Stroke, c.op != Op::Fill);
            }
            path_ = QPainterPath();
            break;
        case Op::SelectClip:
            if (!inPath_) {
                path_.setFillRule(state_.fillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
                combineClip(regionOfDevicePath(path_), c.mode);
            }
            path_ = QPainterPath();
            break;
    }
}

// Pens, brushes, drawing --------------------------------------------------------------------

// Pens far wider than the whole device are narrowed to twice its diagonal: near the figure
// they cover the device all the same, and Qt's stroker takes time in proportion to the width
// (a pen millions of pixels wide takes seconds). Call with the painter's transform set.
void Player::limitWidth(QPen& p) const {
    if (p.style() == Qt::NoPen || p.isCosmetic() || painter_.device() == nullptr) {
        return;
    }
    const double limit =
        2 * std::hypot(double(painter_.device()->width()), double(painter_.device()->height()));
    const double scale = linearScale(painter_.deviceTransform());
    if (scale > 0 && p.widthF() * scale > limit) {
        p.setWidthF(limit / scale);
    }
}

QPen Player::pen(double widthScale) const {
    const Pen& p = state_.pen;
    const quint32 style = p.style & 0xf;
    if (style == 5) {  // PS_NULL
        return Qt::NoPen;
    }
    const bool geometric = p.style & 0x10000;
    const bool cosmetic = p.width <= 1 && !(geometric && p.width == 1);
    QPen result(QColor(p.colour), cosmetic ? 1.0 : p.width * widthScale);
    result.setCosmetic(cosmetic);
    switch (p.style & 0xf00) {
        case 0x100:
            result.setCapStyle(Qt::SquareCap);
            break;
        case 0x200:
            result.setCapStyle(Qt::FlatCap);
            break;
        default:
            result.setCapStyle(Qt::RoundCap);
    }
    switch (p.style & 0xf000) {
        case 0x1000:
            result.setJoinStyle(Qt::BevelJoin);
            break;
        case 0x2000:
            result.setJoinStyle(Qt::MiterJoin);
            break;
        default:
            result.setJoinStyle(Qt::RoundJoin);
    }
    // Dashes: Windows draws them on one-pixel pens and on geometric pens only. Lengths are in
    // pen widths.
    QList<qreal> dashes;
    if (cosmetic || geometric) {
        switch (style) {
            case 1:  // PS_DASH
                dashes = cosmetic ? QList<qreal>{18, 6} : QList<qreal>{3, 1};
                break;
            case 2:  // PS_DOT
                dashes = cosmetic ? QList<qreal>{3, 3} : QList<qreal>{1, 1};
                break;
            case 3:  // PS_DASHDOT
                dashes = cosmetic ? QList<qreal>{9, 6, 3, 6} : QList<qreal>{3, 1, 1, 1};
                break;
            case 4:  // PS_DASHDOTDOT
                dashes = cosmetic ? QList<qreal>{9, 3, 3, 3, 3, 3} : QList<qreal>{3, 1, 1, 1, 1, 1};
                break;
            case 7:  // PS_USERSTYLE, lengths in logical units
                for (const double length : p.dashes) {
                    dashes.append(std::clamp(length / std::max(p.width, 1.0), 0.05, 1000.0));
                }
                if (dashes.size() % 2 != 0) {
                    dashes.append(dashes);
                }
                break;
            case 8:  // PS_ALTERNATE
                dashes = {1, 1};
                break;
            default:
                break;
        }
    }
    if (!dashes.isEmpty()) {
        result.setDashPattern(dashes);
        // Square caps would fill the gaps of a dotted pen.
        if (result.capStyle() != Qt::FlatCap) {
            result.setCapStyle(Qt::FlatCap);
        }
    }
    return result;
}

QBrush Player::brush(const Brush& b, const QTransform& painterToDevice) const {
    // Pattern pixels are pixels at 96 dpi, laid from the picture's top left corner.
    const auto patterned = [&](const QImage& image) {
        QBrush result(image);
        const QTransform toDevice =
            QTransform::fromScale(pixel(), pixel()) *
            QTransform::fromTranslate(device_.frame.left(), device_.frame.top());
        result.setTransform(toDevice * painterToDevice.inverted());
        return result;
    };
    switch (b.style) {
        case Brush::Style::Null:
            return Qt::NoBrush;
        case Brush::Style::Solid:
            return QBrush(QColor(b.colour));
        case Brush::Style::Hatched:
            if (b.hatch < 0 || b.hatch > 5) {
                return QBrush(QColor(b.colour));
            }
            return patterned(hatchImage(b.hatch, b.colour,
                                        state_.backgroundMode == kOpaque
                                            ? std::optional<QRgb>(state_.backgroundColour)
                                            : std::nullopt));
        case Brush::Style::Pattern:
            if (b.monochrome) {
                // Dark pixels take the text colour, light ones the background colour.
                QImage image = b.pattern.convertToFormat(QImage::Format_RGB32);
                for (int y = 0; y < image.height(); ++y) {
                    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                    for (int x = 0; x < image.width(); ++x) {
                        line[x] =
                            qGray(line[x]) < 128 ? state_.textColour : state_.backgroundColour;
                    }
                }
                return patterned(image);
            }
            return patterned(b.pattern.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    return Qt::NoBrush;
}

bool Player::applyRop2(QPen& pen, QBrush& brush) {
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const auto recolour = [&](auto&& change) {
        if (pen.style() != Qt::NoPen) {
            pen.setColor(change(pen.color().rgb()));
        }
        if (brush.style() != Qt::NoBrush) {
            brush = QBrush(QColor(change(brush.color().rgb())));
        }
    };
    const auto raster = [&](QPainter::CompositionMode mode) {
        if (rasterOps()) {
            painter_.setCompositionMode(mode);
        }
    };
    switch (state_.rop2) {
        case kR2Black:
            recolour([](QRgb) { return qRgb(0, 0, 0); });
            break;
        case kR2White:
            recolour([](QRgb) { return qRgb(255, 255, 255); });
            break;
        case kR2NotCopyPen:
            recolour([](QRgb c) { return inverted(c); });
            break;
        case kR2Nop:
            return false;
        case kR2Not:
            if (!rasterOps()) {
                return false;
            }
            painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
            break;
        case kR2XorPen:
            raster(QPainter::RasterOp_SourceXorDestination);
            break;
        case kR2MaskPen:
            raster(QPainter::RasterOp_SourceAndDestination);
            break;
        case kR2MergePen:
            raster(QPainter::RasterOp_SourceOrDestination);
            break;
        default:
            break;
    }
    return true;
}

void Player::figure(const QPainterPath& path, bool fill, bool stroke, bool closed, bool continues) {
    const QTransform l2d = logicalToDevice();
    if (!usable(l2d)) {
        return;
    }
    spend(path.elementCount());
    if (inPath_) {
        const QPainterPath mapped = l2d.map(path);
        if (continues && figureOpen_ && !path_.isEmpty()) {
            path_.connectPath(mapped);
        } else {
            path_.addPath(mapped);
        }
        figureOpen_ = !closed;
        if (closed) {
            path_.closeSubpath();
        }
        return;
    }
    applyClip();
    QPen p = stroke ? pen(1) : QPen(Qt::NoPen);
    QBrush b = fill ? brush(state_.brush, l2d) : QBrush(Qt::NoBrush);
    if (p.style() == Qt::NoPen && b.style() == Qt::NoBrush) {
        return;
    }
    if (!applyRop2(p, b)) {
        return;
    }
    useLogical();
    limitWidth(p);
    painter_.setPen(p);
    painter_.setBrush(b);
    painter_.drawPath(path);
}

void Player::drawDevicePath(const QPainterPath& path, bool fill, bool stroke) {
    const QTransform l2d = logicalToDevice();
    if (path.isEmpty() || !usable(l2d)) {
        return;
    }
    spend(path.elementCount());
    applyClip();
    QPen p = stroke ? pen(linearScale(l2d)) : QPen(Qt::NoPen);
    QBrush b = fill ? brush(state_.brush, QTransform()) : QBrush(Qt::NoBrush);
    if (!applyRop2(p, b)) {
        return;
    }
    useDevice();
    limitWidth(p);
    painter_.setPen(p);
    painter_.setBrush(b);
    painter_.drawPath(path);
}

void Player::on(const MoveTo& c) {
    state_.position = c.point;
    figureOpen_ = false;
}

void Player::on(const LineTo& c) {
    QPainterPath path(state_.position);
    path.lineTo(c.point);
    figure(path, false, true, false, true);
    state_.position = c.point;
}

// A point of a figure costs more than its unit: a path holds it in 24 bytes and the painter
// walks it again, so a play draws at most 5 million points (some 120 MB of path).
constexpr qint64 kUnitsPerPoint = 4;

void Player::on(const Poly& c) {
    spend(qint64(c.points.size()) * kUnitsPerPoint);
    using Kind = Poly::Kind;
    const bool to = c.kind == Kind::PolylineTo || c.kind == Kind::BezierTo;
    const bool bezier = c.kind == Kind::Bezier || c.kind == Kind::BezierTo;
    if (c.points.empty() || (!to && c.points.size() < 2)) {
        return;
    }
    QPainterPath path;
    size_t next = 0;
    if (to) {
        path.moveTo(state_.position);
    } else {
        path.moveTo(c.points[0]);
        next = 1;
    }
    QPointF last = path.currentPosition();
    if (bezier) {
        for (; next + 3 <= c.points.size(); next += 3) {
            path.cubicTo(c.points[next], c.points[next + 1], c.points[next + 2]);
            last = c.points[next + 2];
        }
    } else {
        for (; next < c.points.size(); ++next) {
            path.lineTo(c.points[next]);
        }
        last = c.points.back();
    }
    const bool polygon = c.kind == Kind::Polygon;
    if (polygon) {
        path.closeSubpath();
        path.setFillRule(state_.fillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
    }
    figure(path, polygon, true, polygon, to);
    if (to) {
        state_.position = last;
    }
}

void Player::on(const PolyDraw& c) {
    spend(qint64(c.points.size()) * kUnitsPerPoint);
    QPainterPath path(state_.position);
    const size_t count = std::min<size_t>(c.points.size(), size_t(c.types.size()));
    for (size_t i = 0; i < count; ++i) {
        const int type = c.types[qsizetype(i)] & ~1;
        if (type == 6) {  // PT_MOVETO
            path.moveTo(c.points[i]);
        } else if (type == 4 && i + 2 < count) {  // PT_BEZIERTO: three points
            path.cubicTo(c.points[i], c.points[i + 1], c.points[i + 2]);
            i += 2;
        } else {  // PT_LINETO
            path.lineTo(c.points[i]);
        }
        if (c.types[qsizetype(i)] & 1) {  // PT_CLOSEFIGURE
            path.closeSubpath();
        }
    }
    figure(path, false, true, false, true);
    state_.position = path.currentPosition();
}

void Player::on(const PolyPoly& c) {
    for (const std::vector<QPointF>& points : c.polys) {
        spend(qint64(points.size()) * kUnitsPerPoint + 1);
    }
    QPainterPath path;
    path.setFillRule(state_.fillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
    for (const std::vector<QPointF>& points : c.polys) {
        if (points.size() < 2) {
            continue;
        }
        path.moveTo(points[0]);
        for (size_t i = 1; i < points.size(); ++i) {
            path.lineTo(points[i]);
        }
        if (c.closed) {
            path.closeSubpath();
        }
    }
    figure(path, c.closed, true, c.closed);
}

void Player::on(const Shape& c) {
    const QRectF box = c.box.normalized();
    QPainterPath path;
    switch (c.kind) {
        case Shape::Kind::Rectangle:
            path.addRect(box);
            break;
        case Shape::Kind::Ellipse:
            path.addEllipse(box);
            break;
        case Shape::Kind::RoundRect:
            path.addRoundedRect(box, std::min(std::abs(c.corner.width()) / 2, box.width() / 2),
                                std::min(std::abs(c.corner.height()) / 2, box.height() / 2));
            break;
    }
    figure(path, true, true, true);
}

QPainterPath Player::arcPath(const Arc& arc) const {
    const QRectF box = arc.box.normalized();
    QPainterPath path;
    if (box.width() <= 0 || box.height() <= 0) {
        return path;
    }
    // Angles of the rays from the centre through the points, as angles on the ellipse.
    const QPointF centre = box.center();
    const double rx = box.width() / 2;
    const double ry = box.height() / 2;
    const auto angle = [&](QPointF p) {
        return std::atan2(-(p.y() - centre.y()) / ry, (p.x() - centre.x()) / rx) * 180 /
               std::numbers::pi;
    };
    const double start = angle(arc.start);
    const double end = angle(arc.end);
    // Anticlockwise as seen on the device, unless SETARCDIRECTION said otherwise; a logical
    // space that is mirrored on the device turns that round.
    const bool mirrored = logicalToDevice().determinant() < 0;
    const bool positive = (state_.arcDirection == 1) != mirrored;
    double sweep = std::fmod(end - start, 360.0);
    if (positive) {
        sweep = sweep <= 0 ? sweep + 360 : sweep;
    } else {
        sweep = sweep >= 0 ? sweep - 360 : sweep;
    }
    switch (arc.kind) {
        case Arc::Kind::Arc:
        case Arc::Kind::Chord:
            path.arcMoveTo(box, start);
            path.arcTo(box, start, sweep);
            if (arc.kind == Arc::Kind::Chord) {
                path.closeSubpath();
            }
            break;
        case Arc::Kind::Pie:
            path.moveTo(centre);
            path.arcTo(box, start, sweep);
            path.closeSubpath();
            break;
        case Arc::Kind::ArcTo:
            path.moveTo(state_.position);
            path.arcTo(box, start, sweep);
            break;
    }
    return path;
}

void Player::on(const Arc& c) {
    const QPainterPath path = arcPath(c);
    if (path.isEmpty()) {
        return;
    }
    const bool closed = c.kind == Arc::Kind::Chord || c.kind == Arc::Kind::Pie;
    figure(path, closed, true, closed, c.kind == Arc::Kind::ArcTo);
    if (c.kind == Arc::Kind::ArcTo) {
        state_.position = path.currentPosition();
    }
}

void Player::on(const AngleArc& c) {
    const QRectF box(c.centre - QPointF(c.radius, c.radius), QSizeF(2 * c.radius, 2 * c.radius));
    const bool mirrored = logicalToDevice().determinant() < 0;
    const double sweep = std::clamp(c.sweep, -3600.0, 3600.0);
    QPainterPath path(state_.position);
    path.arcTo(box, std::fmod(c.start, 360.0), mirrored ? -sweep : sweep);
    figure(path, false, true, false, true);
    state_.position = path.currentPosition();
}

void Player::on(const SetPixel& c) {
    const QTransform l2d = logicalToDevice();
    if (!usable(l2d) || inPath_) {
        return;
    }
    applyClip();
    useDevice();
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_.fillRect(QRectF(l2d.map(c.point), QSizeF(pixel(), pixel())), QColor(c.colour));
}

void Player::on(const RegionPaint& c) {
    const Region* region = &c.region;
    if (c.regionIndex) {
        region = regionObject(*c.regionIndex);
    }
    if (!region || region->rects.empty() || inPath_) {
        return;
    }
    spend(qint64(region->rects.size()));
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const QRectF& rect : region->rects) {
        path.addRect(rect);
    }
    path = path.simplified();
    const QTransform l2d = logicalToDevice();
    if (!usable(l2d)) {
        return;
    }
    applyClip();
    useDevice();
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    switch (c.kind) {
        case RegionPaint::Kind::Invert:
            if (rasterOps()) {
                painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
                painter_.fillPath(path, Qt::black);
            }
            break;
        case RegionPaint::Kind::Frame: {
            const Brush* b = brushObject(c.brushIndex);
            if (!b) {
                break;
            }
            const double width = std::abs(c.frame.width()) * linearScale(l2d);
            QPen outline(brush(*b, QTransform()), std::max(width, 0.0));
            outline.setCosmetic(width <= pixel());
            painter_.strokePath(path, outline);
            break;
        }
        default: {
            const Brush* b = brushObject(c.brushIndex);
            if (b) {
                painter_.fillPath(path, brush(*b, QTransform()));
            }
        }
    }
}

// Text --------------------------------------------------------------------------------------

void Player::on(const Text& c) {
    const QTransform l2d = logicalToDevice();
    if (!usable(l2d) || inPath_) {
        return;
    }
    applyClip();
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const bool clipped = (c.options & kEtoClipped) && c.rect;
    if (clipped) {
        painter_.save();
        useLogical();
        painter_.setClipRect(c.rect->normalized(), Qt::IntersectClip);
    }
    if ((c.options & kEtoOpaque) && c.rect) {
        useLogical();
        painter_.fillRect(c.rect->normalized(), QColor(state_.backgroundColour));
    }
    // Glyph indices name glyphs of the font the metafile was made with, which we do not have;
    // drawing our font's glyphs of those numbers would be nonsense, so nothing is drawn.
    if (!(c.options & kEtoGlyphIndex)) {
        textRun(c);
    }
    if (clipped) {
        painter_.restore();
    }
}

// The text in the selected font: decoded, placed, set in a font, aligned, drawn, and the
// current position moved past it when the alignment says so.
void Player::textRun(const Text& c) {
    const TextRun run = decodeText(c);
    spend(run.text.size());
    if (run.text.isEmpty()) {
        return;
    }
    const TextPlacement placement = placeText(c);
    if (!usable(placement.toPainter)) {
        return;
    }
    const std::optional<TextFont> font = textFont(placement);
    if (!font) {
        return;
    }
    const double width = runWidth(run, *font);
    drawRun(c, run, *font, placement, alignedOrigin(width, font->metrics), width);
    if (state_.textAlign & kTaUpdateCp) {
        moveAfterText(placement, width * font->unitsPerPixel);
    }
}

TextRun Player::decodeText(const Text& c) {
    const Font& font = state_.font;
    const bool symbolFace = font.charset == kSymbolCharset &&
                            font.face.compare(QLatin1String("Symbol"), Qt::CaseInsensitive) == 0;
    TextRun run;
    run.spaced = !c.dx.empty();
    // Adds the character made of count units of the text from first (UTF-16 units or bytes).
    const auto add = [&](QString character, qsizetype first, qsizetype count) {
        if (symbolFace && !character.isEmpty()) {
            character[0] = QChar(symbolToUnicode(character[0].unicode()));
        }
        run.characters.append(character);
        if (run.spaced) {
            double advance = 0;
            double rise = 0;
            for (qsizetype j = first; j < first + count && j < qsizetype(c.dx.size()); ++j) {
                advance += c.dx[j];
                rise += j < qsizetype(c.dy.size()) ? c.dy[j] : 0;
            }
            run.advances.push_back(advance);
            run.rises.push_back(rise);
        }
    };
    if (c.wide) {
        const QString& s = c.wideText;
        for (qsizetype i = 0; i < s.size(); ++i) {
            const qsizetype units = s[i].isHighSurrogate() && i + 1 < s.size() ? 2 : 1;
            add(s.mid(i, units), i, units);
            i += units - 1;
        }
    } else {
        const QByteArrayView bytes(c.bytes);
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const qsizetype count =
                leadByte(font.charset, quint8(bytes[i])) && i + 1 < bytes.size() ? 2 : 1;
            add(decoder_.decode(bytes.sliced(i, count), font.charset), i, count);
            i += count - 1;
        }
    }
    run.text = run.characters.join(QString());
    return run;
}

// In the compatible graphics mode text stays upright on the device whatever the transforms; in
// the advanced one it follows the world transform, never mirrored. The font's escapement
// turns it about the reference point.
TextPlacement Player::placeText(const Text& c) const {
    const QTransform l2d = logicalToDevice();
    TextPlacement placement;
    QTransform& linear = placement.linear;
    linear = QTransform(l2d.m11(), l2d.m12(), l2d.m21(), l2d.m22(), 0, 0);
    if (!c.advanced) {
        linear = QTransform::fromScale(std::hypot(l2d.m11(), l2d.m12()),
                                       std::hypot(l2d.m21(), l2d.m22()));
    } else if (linear.determinant() < 0) {
        linear = QTransform::fromScale(1, -1) * linear;
    }
    placement.reference = (state_.textAlign & kTaUpdateCp) ? state_.position : c.reference;
    const QPointF at = l2d.map(placement.reference);
    placement.toPainter = QTransform().rotate(-double(state_.font.escapement) / 10) * linear *
                          QTransform::fromTranslate(at.x(), at.y()) * deviceToTarget_ * base_;
    return placement;
}

// The selected font's size in the text's units: a negative height is the characters' height, a
// positive one the cell's, none twelve pixels at 96 dpi. The font is made at the size it has
// on the painter's device, in whole pixels, and scaled to the text's units from there; none
// when that is less than half a pixel.
std::optional<TextFont> Player::textFont(const TextPlacement& placement) const {
    const Font& font = state_.font;
    QFont qfont = qtFont(font);
    double em = 0;
    if (font.height < 0) {
        em = -double(font.height);
    } else if (font.height > 0) {
        qfont.setPixelSize(100);
        const QFontMetricsF m(qfont);
        em = font.height * 100.0 / std::max(m.ascent() + m.descent(), 1.0);
    } else {
        const double textScaleY = std::hypot(placement.linear.m21(), placement.linear.m22());
        em = 12 * pixel() / std::max(textScaleY, 1e-9);
    }
    const double onDevice = em * linearScale(placement.toPainter);
    if (!std::isfinite(onDevice) || onDevice < 0.5) {
        return std::nullopt;
    }
    const int pixelSize = int(std::clamp(std::round(onDevice), 1.0, 4096.0));
    const double unitsPerPixel = em / pixelSize;
    qfont.setPixelSize(pixelSize);
    QFontMetricsF metrics(qfont);
    if (font.width > 0) {
        const double natural = metrics.averageCharWidth() * unitsPerPixel;
        if (natural > 0) {
            qfont.setStretch(int(std::clamp(100.0 * font.width / natural, 1.0, 4000.0)));
            metrics = QFontMetricsF(qfont);
        }
    }
    return TextFont{qfont, metrics, unitsPerPixel};
}

// Where the run's baseline starts, in font pixels from the reference point, by the text
// alignment.
QPointF Player::alignedOrigin(double width, const QFontMetricsF& metrics) const {
    double x = 0;
    switch (state_.textAlign & kTaHorizontal) {
        case kTaRight:
            x = -width;
            break;
        case kTaCenter:
            x = -width / 2;
            break;
        default:
            break;
    }
    double y = metrics.ascent();  // TA_TOP
    switch (state_.textAlign & kTaVertical) {
        case kTaBottom:
            y = -metrics.descent();
            break;
        case kTaBaseline:
            y = 0;
            break;
        default:
            break;
    }
    return {x, y};
}

// Draws the run from origin (font pixels), over the background colour in the opaque background
// mode, each character at its own advance when the metafile gives them.
void Player::drawRun(const Text& c, const TextRun& run, const TextFont& font,
                     const TextPlacement& placement, QPointF origin, double width) {
    const double k = font.unitsPerPixel;
    painter_.setTransform(QTransform::fromScale(k, k) * placement.toPainter);
    // On pixel devices text is filled as outlines. Qt's glyph cache copies a glyph image even
    // when FreeType failed to render it (rotated, heavily emboldened glyphs overflow its
    // rasteriser), and it caches glyph images by the transform's overall scale, so a stretched
    // transform would make glyph images of any width. Vector devices (PDF, printer) keep the
    // text as text.
    const bool outlines =
        painter_.paintEngine() == nullptr || painter_.paintEngine()->type() == QPaintEngine::Raster;
    const auto drawString = [&](QPointF at, const QString& s) {
        if (outlines) {
            QPainterPath path;
            path.addText(at, font.font, s);
            painter_.fillPath(path, QColor(state_.textColour));
        } else {
            painter_.drawText(at, s);
        }
    };
    if (state_.backgroundMode == kOpaque && !(c.options & kEtoOpaque)) {
        painter_.fillRect(
            QRectF(origin.x(), origin.y() - font.metrics.ascent(), width, font.metrics.height()),
            QColor(state_.backgroundColour));
    }
    painter_.setFont(font.font);
    painter_.setPen(QColor(state_.textColour));
    if (!run.spaced) {
        drawString(origin, run.text);
        return;
    }
    QPointF at = origin;
    for (qsizetype i = 0; i < run.characters.size(); ++i) {
        drawString(at, run.characters[i]);
        at += QPointF(run.advances[i] / k, run.rises[i] / k);
    }
}

// TA_UPDATECP: the current position moves along the baseline by the run's width (in text
// units) past a left-aligned run, back before a right-aligned one, and stays for a centred one.
void Player::moveAfterText(const TextPlacement& placement, double width) {
    const quint32 horizontal = state_.textAlign & kTaHorizontal;
    const double along = horizontal == kTaCenter ? 0 : horizontal == kTaRight ? -width : width;
    const QTransform rotation =
        QTransform().rotate(-double(state_.font.escapement) / 10) * placement.linear;
    const QPointF moved = rotation.map(QPointF(along, 0));
    const QTransform l2d = logicalToDevice();
    const QTransform back(l2d.m11(), l2d.m12(), l2d.m21(), l2d.m22(), 0, 0);
    state_.position = placement.reference + back.inverted().map(moved);
}

// Bitmaps -----------------------------------------------------------------------------------

void Player::patternBlit(const QRectF& dest, quint32 rop) {
    QBrush fill;
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    switch (rop) {
        case kNop:
            return;
        case kBlackness:
            fill = QBrush(Qt::black);
            break;
        case kWhiteness:
            fill = QBrush(Qt::white);
            break;
        case kDstInvert:
            if (!rasterOps()) {
                return;
            }
            painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
            fill = QBrush(Qt::black);
            break;
        case kPatInvert:
            if (rasterOps()) {
                painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            }
            fill = brush(state_.brush, logicalToDevice());
            break;
        default:  // PATCOPY, PATPAINT and the rest: the brush
            fill = brush(state_.brush, logicalToDevice());
            break;
    }
    if (fill.style() == Qt::NoBrush) {
        return;
    }
    useLogical();
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(fill);
    painter_.drawRect(dest.normalized());
}

// The source rectangle of a blit turned the right way round (a negative size mirrors) with its
// destination turned with it; none when it is empty.
std::optional<std::pair<QRectF, QRectF>> uprightSource(const Blit& c) {
    QRectF source = c.source;
    QRectF dest = c.dest;
    if (source.width() < 0) {
        source = QRectF(source.right(), source.top(), -source.width(), source.height());
        dest = QRectF(dest.right(), dest.top(), -dest.width(), dest.height());
    }
    if (source.height() < 0) {
        source = QRectF(source.left(), source.bottom(), source.width(), -source.height());
        dest = QRectF(dest.left(), dest.bottom(), dest.width(), -dest.height());
    }
    if (source.width() == 0 || source.height() == 0) {
        return std::nullopt;
    }
    return std::pair{source, dest};
}

// The image with the pixels of one colour made transparent.
QImage without(QImage image, QRgb colour) {
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xffffff) == (colour & 0xffffff)) {
                line[x] = 0;
            }
        }
    }
    return image;
}

// How a raster operation with a bitmap is drawn: the composition mode, with the image changed
// to suit it. Where the painter cannot do raster operations, AND and OR draw the bitmap with
// its white or black pixels left out, which is what they do with masks, and XOR draws it
// without its black.
QPainter::CompositionMode Player::sourceOperation(quint32 rop, QImage& image) const {
    switch (rop) {
        case kSrcCopy:
        case kMergeCopy:
        case kSrcErase:
            break;
        case kNotSrcCopy:
        case kNotSrcErase:
            image.invertPixels();
            break;
        case kSrcPaint:
            if (rasterOps()) {
                return QPainter::RasterOp_SourceOrDestination;
            }
            image = without(image, qRgb(0, 0, 0));
            break;
        case kSrcAnd:
            if (rasterOps()) {
                return QPainter::RasterOp_SourceAndDestination;
            }
            image = without(image, qRgb(255, 255, 255));
            break;
        case kSrcInvert:
            if (rasterOps()) {
                return QPainter::RasterOp_SourceXorDestination;
            }
            image = without(image, qRgb(0, 0, 0));
            break;
        case kMergePaint:
            if (rasterOps()) {
                return QPainter::RasterOp_NotSourceOrDestination;
            }
            image.invertPixels();
            image = without(image, qRgb(0, 0, 0));
            break;
        default:  // the rest: a copy
            break;
    }
    return QPainter::CompositionMode_SourceOver;
}

// Raster operations are exact where the painter can do them (images); elsewhere (PDF,
// printers) see sourceOperation; inverting the destination draws nothing there.
void Player::on(const Blit& c) {
    // Copying and converting a bitmap takes time by its pixels: one unit for 64 of them.
    spend(qint64(c.image.width()) * c.image.height() / 64);
    const QTransform l2d = logicalToDevice();
    if (!usable(l2d) || inPath_ || c.dest.width() == 0 || c.dest.height() == 0) {
        return;
    }
    applyClip();
    const quint32 rop = c.rop & 0xFFFFFF;
    const bool usesSource = ((rop >> 18) & 0x33) != ((rop >> 16) & 0x33);
    if (c.image.isNull() || !usesSource || rop == kPatCopy || rop == kPatPaint ||
        rop == kPatInvert) {
        patternBlit(c.dest, c.image.isNull() && rop == kSrcCopy ? kPatCopy : rop);
        return;
    }

    // The source cut to the bitmap; the destination shrinks with it.
    const std::optional<std::pair<QRectF, QRectF>> upright = uprightSource(c);
    if (!upright) {
        return;
    }
    const auto& [source, dest] = *upright;
    const QTransform sourceToLogical = rectToRect(source, dest);
    const QRectF visible = source & QRectF(c.image.rect());
    if (visible.isEmpty() || !usable(sourceToLogical)) {
        return;
    }

    QImage image = c.transparent ? without(c.image, *c.transparent) : c.image;
    painter_.setCompositionMode(sourceOperation(rop, image));
    painter_.setTransform(sourceToLogical * l2d * deviceToTarget_ * base_);
    const double opacity = painter_.opacity();
    if (c.alphaBlend) {
        painter_.setOpacity(opacity * c.constantAlpha / 255.0);
    }
    painter_.drawImage(visible, image, visible);
    painter_.setOpacity(opacity);
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

}  // namespace

bool play(const Content& content, QPainter& painter, const QRectF& target) {
    if (!target.isValid() || !std::isfinite(target.width()) || !std::isfinite(target.height()) ||
        content.device.frame.isEmpty() || !painter.isActive()) {
        return true;
    }
    painter.save();
    bool whole = true;
    try {
        Player(content, painter, target).run();
    } catch (const BudgetSpent&) {
        whole = false;
    }
    painter.restore();
    return whole;
}

void checkWork(const Content& content) {
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    if (!play(content, painter, QRectF(0, 0, 1, 1))) {
        throw Error(PlayerText::tr("Metafile is too complex to draw"));
    }
}

}  // namespace invoice::metafile
