#include "picture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QImageReader>
#include <QPaintDevice>
#include <QPainter>
#include <QtEndian>
#include <QtMath>
#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include "error.h"
#include "metafile.h"
#include "regularfile.h"

namespace invoice {

namespace {

// The texts the program adds to the pictures' messages.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::Picture)
};

// The largest picture we agree to decode. A header can claim any size; these keep a broken or
// hostile file from making us allocate gigabytes before the pixel data turns out to be missing.
constexpr qint64 kMaxSide = 16384;
constexpr qint64 kMaxPixels = 64'000'000;

// Qt's image readers refuse an image whose pixels would take more than their allocation limit;
// ours is the one that counts, so theirs is set to hold our largest picture in the widest
// format a reader makes (64-bit colour: a 16-bit PNG inside an icon), 489 MiB.
constexpr int kQtAllocationLimitMiB = int((kMaxPixels * 8 + (1 << 20) - 1) >> 20);

const char kStreamReadError[] = "Stream read error";
const char kBitmapNotValid[] = "Bitmap image is not valid";
const char kIconNotValid[] = "Icon image is not valid";

[[noreturn]] void fail(const char* message) {
    throw Error(QString::fromLatin1(message));
}

bool sizeAllowed(qint64 width, qint64 height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           width * height <= kMaxPixels;
}

// The bytes at the start of a file or of a part of it, as many as there are up to its capacity.
class Head {
  public:
    static constexpr qint64 kCapacity = 160;

    Head(QFile& file, qint64 at, qint64 count) {
        Q_ASSERT(count <= kCapacity);
        qint64 got = -1;
        if (file.seek(at)) {
            got = file.read(bytes_.data(), count);
        }
        if (got < 0) {
            fail(kStreamReadError);
        }
        size_ = got;
    }

    qint64 size() const { return size_; }
    bool startsWith(std::string_view prefix) const {
        return size_ >= qint64(prefix.size()) &&
               std::string_view(bytes_.data(), prefix.size()) == prefix;
    }
    quint16 u16(qsizetype at) const { return qFromLittleEndian<quint16>(bytes_.data() + at); }
    quint32 u32(qsizetype at) const { return qFromLittleEndian<quint32>(bytes_.data() + at); }
    qint32 i32(qsizetype at) const { return qFromLittleEndian<qint32>(bytes_.data() + at); }
    quint32 u32BigEndian(qsizetype at) const { return qFromBigEndian<quint32>(bytes_.data() + at); }

  private:
    std::array<char, kCapacity> bytes_{};
    qint64 size_ = 0;
};

// All the bytes of the file.
QByteArray readAll(QFile& file) {
    if (!file.seek(0)) {
        fail(kStreamReadError);
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        fail(kStreamReadError);
    }
    return bytes;
}

// Decodes image index of the device with Qt's reader of the format, into prepared when that
// has the size and format the reader makes.
// Keeps Qt's warnings off standard error while an image is decoded: what the clerk is told
// is our message, once. Critical and fatal messages go on to the handler before this one.
class QuietDecoding {
  public:
    QuietDecoding() { previous_ = qInstallMessageHandler(&QuietDecoding::handle); }
    ~QuietDecoding() { qInstallMessageHandler(previous_); }
    QuietDecoding(const QuietDecoding&) = delete;
    QuietDecoding& operator=(const QuietDecoding&) = delete;

  private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if ((type == QtCriticalMsg || type == QtFatalMsg) && previous_) {
            previous_(type, context, text);
        }
    }
    static inline QtMessageHandler previous_ = nullptr;
};

QImage decode(QIODevice& device, const char* format, const char* notValid, int index = 0,
              QImage prepared = {}) {
    if (!device.seek(0)) {
        fail(kStreamReadError);
    }
    QImageReader::setAllocationLimit(kQtAllocationLimitMiB);
    const QuietDecoding quiet;
    QImageReader reader(&device, format);
    // The format is fixed by the extension; never let Qt guess another one from the content.
    reader.setAutoDetectImageFormat(false);
    if (index > 0 && !reader.jumpToImage(index)) {
        fail(notValid);
    }
    QImage image = std::move(prepared);
    if (!reader.read(&image) || image.isNull()) {
        // Qt says no more than that it failed; an image of that size that cannot be had tells
        // a lack of memory from a broken file.
        const QSize size = reader.size();
        if (size.isValid() && QImage(size, QImage::Format_ARGB32).isNull()) {
            throw std::bad_alloc();
        }
        fail(notValid);
    }
    return image;
}

// The image in another format; Qt gives a null image when memory runs out.
QImage converted(const QImage& image, QImage::Format format) {
    QImage result = image.convertToFormat(format);
    if (result.isNull()) {
        throw std::bad_alloc();
    }
    return result;
}

// Bitmaps: BITMAPFILEHEADER (14 bytes), then an info header whose first field is its own size.
constexpr qint64 kFileHeaderSize = 14;
constexpr quint32 kCoreHeaderSize = 12;
constexpr quint32 kInfoHeaderSize = 40;
constexpr quint32 kBitFields = 3;
constexpr qint64 kMasksSize = 12;

bool knownInfoHeaderSize(quint32 size) {
    for (const quint32 known : {12u, 40u, 52u, 56u, 64u, 108u, 124u}) {
        if (size == known) {
            return true;
        }
    }
    return false;
}

// Qt reads the 52- and 56-byte info headers (a 40-byte one followed by the colour masks) only in
// their older spelling: a 40-byte header, then the red, green and blue masks when the pixels are
// bit fields. Rewrites the file that way; the alpha mask goes, and bitmaps are opaque anyway.
QByteArray withPlainInfoHeader(const QByteArray& content, quint32 infoSize, quint32 compression,
                               quint32 offBits) {
    const qint64 oldHeadersEnd = kFileHeaderSize + infoSize;
    const qint64 masks = compression == kBitFields ? kMasksSize : 0;
    QByteArray plain = content.left(kFileHeaderSize + kInfoHeaderSize);
    plain.append(content.mid(kFileHeaderSize + kInfoHeaderSize, masks));
    plain.append(content.mid(oldHeadersEnd));
    qToLittleEndian<quint32>(kInfoHeaderSize, plain.data() + kFileHeaderSize);
    if (offBits >= oldHeadersEnd) {
        const quint32 removed = infoSize - kInfoHeaderSize - masks;
        qToLittleEndian<quint32>(offBits - removed, plain.data() + 10);
    }
    return plain;
}

Picture loadBitmap(QFile& file) {
    const qint64 fileSize = file.size();
    if (fileSize == 0) {
        return Picture::fromImage(PictureKind::Bitmap, {});
    }
    const Head head(file, 0, kFileHeaderSize + 124);
    if (head.size() < kFileHeaderSize) {
        fail(kStreamReadError);
    }
    if (!head.startsWith("BM")) {
        fail(kBitmapNotValid);
    }
    if (head.size() < kFileHeaderSize + 4) {
        fail(kStreamReadError);
    }
    const quint32 infoSize = head.u32(kFileHeaderSize);
    if (!knownInfoHeaderSize(infoSize)) {
        fail(kBitmapNotValid);
    }
    if (head.size() < kFileHeaderSize + infoSize) {
        fail(kStreamReadError);
    }

    qint64 width = 0;
    qint64 height = 0;
    qint64 bits = 0;
    quint32 compression = 0;
    quint32 coloursUsed = 0;
    if (infoSize == kCoreHeaderSize) {
        width = head.u16(18);
        height = head.u16(20);
        bits = head.u16(24);
    } else {
        width = head.i32(18);
        height = head.i32(22);  // negative: the rows are stored top-down
        bits = head.u16(28);
        compression = head.u32(30);
        coloursUsed = head.u32(46);
    }
    height = height < 0 ? -height : height;
    if (!sizeAllowed(width, height)) {
        fail(kBitmapNotValid);
    }

    // Qt decodes whatever rows are there and leaves the others as they were in memory, so an
    // uncompressed bitmap must hold all its rows (the last one may lack its padding).
    const bool uncompressed = compression == 0 || compression == kBitFields;
    if (uncompressed && bits > 0 && bits <= 32) {
        qint64 tablesEnd = kFileHeaderSize + infoSize;
        if (infoSize == kInfoHeaderSize && compression == kBitFields) {
            tablesEnd += kMasksSize;
        }
        if (bits <= 8) {
            const qint64 colours = coloursUsed != 0 ? coloursUsed : qint64{1} << bits;
            tablesEnd += colours * (infoSize == kCoreHeaderSize ? 3 : 4);
        }
        const qint64 pixelsStart = std::max<qint64>(head.u32(10), tablesEnd);
        const qint64 rowSize = (width * bits + 31) / 32 * 4;
        if (fileSize < pixelsStart + (height - 1) * rowSize + (width * bits + 7) / 8) {
            fail(kBitmapNotValid);
        }
    }

    // Run-length encoded bitmaps may skip pixels; they take palette colour 0 rather than
    // whatever was in memory. Qt decodes into an image of the right size and format if given one.
    QImage prepared;
    if (compression == 1 || compression == 2) {
        prepared = QImage(int(width), int(height), QImage::Format_Indexed8);
        prepared.fill(0);
    }

    QImage image;
    if (infoSize == 52 || infoSize == 56) {
        QByteArray plain = withPlainInfoHeader(readAll(file), infoSize, compression, head.u32(10));
        QBuffer buffer(&plain);
        buffer.open(QIODevice::ReadOnly);
        image = decode(buffer, "bmp", kBitmapNotValid, 0, std::move(prepared));
    } else {
        image = decode(file, "bmp", kBitmapNotValid, 0, std::move(prepared));
    }
    // Palette and 16-bit bitmaps come out in their own formats, and a version 4 or 5 header may
    // carry an alpha mask; a bitmap is drawn opaque, in plain 32-bit colour.
    return Picture::fromImage(PictureKind::Bitmap, converted(image, QImage::Format_RGB32));
}

// Icons: ICONDIR (6 bytes), then a 16-byte ICONDIRENTRY for each image.
constexpr qint64 kIconHeaderSize = 6;
constexpr qint64 kIconEntrySize = 16;

struct IconEntry {
    qint64 width;
    qint64 height;
    qint64 size;
    qint64 offset;
};

// The image an icon is shown by: the largest one of at most 32 × 32 pixels, the size a desktop
// shows an icon at by default, so the picture looks as it does on screen; failing that, the first.
qsizetype chooseIconImage(const std::vector<IconEntry>& entries) {
    qsizetype chosen = -1;
    for (qsizetype i = 0; i < qsizetype(entries.size()); ++i) {
        const IconEntry& e = entries[i];
        if (e.width <= 32 && e.height <= 32 &&
            (chosen < 0 || e.width * e.height > entries[chosen].width * entries[chosen].height)) {
            chosen = i;
        }
    }
    return chosen < 0 ? 0 : chosen;
}

// The size the image's own header claims: a PNG's IHDR, or a DIB whose height counts the
// colour rows and the transparency mask rows together.
void checkIconImageSize(QFile& file, const IconEntry& entry) {
    if (entry.offset < kIconHeaderSize || entry.size < 16 ||
        entry.offset + entry.size > file.size()) {
        fail(kIconNotValid);
    }
    const Head head(file, entry.offset, std::min<qint64>(entry.size, 24));
    qint64 width = 0;
    qint64 height = 0;
    if (head.startsWith("\x89PNG\r\n\x1a\n")) {
        if (head.size() < 24) {
            fail(kIconNotValid);
        }
        width = head.u32BigEndian(16);
        height = head.u32BigEndian(20);
    } else {
        width = head.i32(4);
        height = head.i32(8) / 2;
    }
    if (!sizeAllowed(width, height)) {
        fail(kIconNotValid);
    }
}

Picture loadIcon(QFile& file) {
    const Head head(file, 0, kIconHeaderSize);
    if (head.size() < kIconHeaderSize) {
        fail(kStreamReadError);
    }
    const quint16 reserved = head.u16(0);
    const quint16 type = head.u16(2);
    const quint16 count = head.u16(4);
    if (reserved != 0 || type != 1 || count == 0) {
        fail(kIconNotValid);
    }
    if (!file.seek(kIconHeaderSize)) {
        fail(kStreamReadError);
    }
    const QByteArray directory = file.read(count * kIconEntrySize);
    if (directory.size() < count * kIconEntrySize) {
        fail(kStreamReadError);
    }
    std::vector<IconEntry> entries;
    entries.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const char* entry = directory.constData() + i * kIconEntrySize;
        const auto side = [](char byte) { return byte == 0 ? 256 : qint64(quint8(byte)); };
        entries.push_back({side(entry[0]), side(entry[1]), qFromLittleEndian<quint32>(entry + 8),
                           qFromLittleEndian<quint32>(entry + 12)});
    }

    const qsizetype chosen = chooseIconImage(entries);
    checkIconImageSize(file, entries[chosen]);
    const QImage image = decode(file, "ico", kIconNotValid, int(chosen));
    return Picture::fromImage(PictureKind::Icon,
                              converted(image, QImage::Format_ARGB32_Premultiplied));
}

// Metafiles, told apart by their content: see Metafile.
Picture loadMetafile(QFile& file) {
    return Picture::fromMetafile(Metafile::parse(readAll(file)));
}

}  // namespace

// The images a metafile was played into for the screen, by size in device pixels and device
// pixel ratio, the newest first.
class RenderCache {
  public:
    static constexpr size_t kKept = 4;
    // The largest image kept: 16 million pixels, 64 MB.
    static constexpr qint64 kMaxPixels = 16'000'000;

    QImage find(QSize size, qreal ratio) {
        const std::lock_guard lock(mutex_);
        for (const Entry& e : entries_) {
            if (e.size == size && e.ratio == ratio) {
                return e.image;
            }
        }
        return {};
    }
    void keep(QSize size, qreal ratio, const QImage& image) {
        const std::lock_guard lock(mutex_);
        entries_.push_front({size, ratio, image});
        if (entries_.size() > kKept) {
            entries_.pop_back();
        }
    }

  private:
    struct Entry {
        QSize size;
        qreal ratio;
        QImage image;
    };
    std::mutex mutex_;
    std::deque<Entry> entries_;
};

QSize Picture::naturalSize() const {
    return metafile_ ? metafile_->naturalSize() : image_.size();
}

void Picture::draw(QPainter& painter, const QRectF& target) const {
    if (metafile_) {
        metafile_->play(painter, target);
    } else if (!isEmpty()) {
        drawBitmap(painter, target);
    }
}

namespace {

// Whether the painter draws pixels (an image, a pixmap, a widget on the screen), not vectors
// (a PDF, a printer, a recording).
bool drawsPixels(const QPainter& painter) {
    const QPaintDevice* device = painter.device();
    const int type = device ? device->devType() : 0;
    return type == QInternal::Image || type == QInternal::Pixmap || type == QInternal::Widget;
}

}  // namespace

// On paper (a PDF, a printer) only the part of a bitmap inside the clip goes into the output,
// at no more than the device's own pixels in its box: what prints is the same, and a
// photograph of many megapixels no longer takes several copies of itself in memory and in the
// document. On a screen the painter does this as it draws.
void Picture::drawBitmap(QPainter& painter, const QRectF& target) const {
    const QPaintDevice* device = painter.device();
    const bool paper = !drawsPixels(painter) && device && device->devType() != QInternal::Picture;
    if (!paper || painter.deviceTransform().type() > QTransform::TxScale || target.isEmpty()) {
        painter.drawImage(target, image_);
        return;
    }
    const QRectF visible =
        painter.hasClipping() ? target.intersected(painter.clipBoundingRect()) : target;
    if (visible.isEmpty()) {
        return;
    }
    const double sx = image_.width() / target.width();
    const double sy = image_.height() / target.height();
    const QRect source =
        QRectF((visible.left() - target.left()) * sx, (visible.top() - target.top()) * sy,
               visible.width() * sx, visible.height() * sy)
            .toAlignedRect()
            .intersected(image_.rect());
    if (source.isEmpty()) {
        return;
    }
    const QRectF part(target.left() + source.left() / sx, target.top() + source.top() / sy,
                      source.width() / sx, source.height() / sy);
    QImage piece = source == image_.rect() ? image_ : image_.copy(source);
    const QRectF onDevice = painter.deviceTransform().mapRect(part).normalized();
    const QSize pixels(std::max(1, qCeil(onDevice.width())), std::max(1, qCeil(onDevice.height())));
    if (piece.width() > 2 * pixels.width() && piece.height() > 2 * pixels.height()) {
        piece = piece.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (piece.isNull()) {
        throw std::bad_alloc();
    }
    painter.drawImage(part, piece);
}

void Picture::drawCached(QPainter& painter, const QRectF& target) const {
    const QPaintDevice* device = painter.device();
    const QTransform toDevice = painter.deviceTransform();
    if (!metafile_ || !renders_ || !drawsPixels(painter) || toDevice.type() > QTransform::TxScale) {
        draw(painter, target);
        return;
    }
    const QRectF onDevice = toDevice.mapRect(target).normalized();
    const QSize size(qRound(onDevice.width()), qRound(onDevice.height()));
    if (size.isEmpty() || qint64(size.width()) * size.height() > RenderCache::kMaxPixels) {
        draw(painter, target);
        return;
    }
    const qreal ratio = device->devicePixelRatioF();
    QImage image = renders_->find(size, ratio);
    if (image.isNull()) {
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) {
            throw std::bad_alloc();
        }
        image.fill(Qt::transparent);
        QPainter player(&image);
        player.setRenderHints(painter.renderHints());
        metafile_->play(player, QRectF(QPointF(0, 0), QSizeF(size)));
        player.end();
        renders_->keep(size, ratio, image);
    }
    painter.save();
    painter.resetTransform();
    // What is left of the device transform is the device pixel ratio's scale.
    const double sx = painter.deviceTransform().m11();
    const double sy = painter.deviceTransform().m22();
    painter.drawImage(
        QRectF(onDevice.left() / sx, onDevice.top() / sy, size.width() / sx, size.height() / sy),
        image);
    painter.restore();
}

Picture Picture::fromImage(PictureKind kind, QImage image) {
    Picture p;
    p.kind_ = kind;
    p.image_ = std::move(image);
    return p;
}

Picture Picture::fromMetafile(std::shared_ptr<const Metafile> metafile) {
    Picture p;
    p.kind_ = PictureKind::Metafile;
    p.metafile_ = std::move(metafile);
    p.renders_ = std::make_shared<RenderCache>();
    return p;
}

QString pictureExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0 || fileName.indexOf(u'/', dot) >= 0) {
        return {};
    }
    return fileName.mid(dot + 1);
}

namespace {
// What a command needs beside a loaded picture: fonts, layout and the document.
constexpr size_t kHeadroomBytes = size_t{96} << 20;
}  // namespace

Picture loadPicture(const QString& fileName, OpenFailure why) {
    const QString extension = pictureExtension(fileName);
    if (extension.isEmpty()) {
        return {};
    }
    const auto is = [&extension](const char* name) {
        return extension.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    Picture (*load)(QFile&) = nullptr;
    qint64 maxBytes = kMaxImageFileBytes;
    if (is("bmp")) {
        load = loadBitmap;
    } else if (is("ico")) {
        load = loadIcon;
    } else if (is("wmf") || is("emf")) {
        load = loadMetafile;
        maxBytes = kMaxMetafileFileBytes;
    } else {
        throw Error(QStringLiteral("Unknown picture file extension (.%1)").arg(extension));
    }
    const RegularFile opened = openRegularFile(fileName);
    // A folder cannot be opened as a file, as ever; anything else that is not a file is named.
    if (opened.status == RegularFile::Status::NotRegular && !opened.directory) {
        throw Error(QStringLiteral("Cannot open file %1: %2")
                        .arg(fileName, Text::tr("it is %1, not a file").arg(opened.kind)));
    }
    QFile file;
    if (opened.status != RegularFile::Status::Opened ||
        !file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (opened.fd >= 0) {
            QFile closing;
            closing.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
        }
        if (why == OpenFailure::WithReason && !opened.reason.isEmpty()) {
            throw Error(QStringLiteral("Cannot open file %1: %2").arg(fileName, opened.reason));
        }
        throw Error(QStringLiteral("Cannot open file %1").arg(fileName));
    }
    if (opened.size > maxBytes) {
        throw Error(Text::tr("The picture file %1 is too large: %2 MiB, at most %3 MiB")
                        .arg(fileName)
                        .arg((opened.size + (1 << 20) - 1) >> 20)
                        .arg(maxBytes >> 20));
    }
    Picture picture = load(file);
    // The fonts and the document still to be made need room too, and the font library
    // (fontconfig) does not survive running out of memory: a picture that leaves too little is
    // refused now, with its message, rather than the program failing later. Only address
    // space is asked for; nothing is touched.
    if (!picture.isEmpty() && !std::unique_ptr<char[]>(new (std::nothrow) char[kHeadroomBytes])) {
        throw std::bad_alloc();
    }
    return picture;
}

// The kind, then a metafile's own bytes or the image as PNG. An image is written only when
// load() takes it back: none over the largest side we decode.
void Picture::save(QDataStream& stream) const {
    if (metafile_) {
        stream << static_cast<qint32>(kind_) << metafile_->bytes();
        return;
    }
    QByteArray png;
    if (!isEmpty()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (image_.width() > kMaxSide || image_.height() > kMaxSide ||
            !image_.save(&buffer, "PNG")) {
            throw Error(Text::tr("The picture (%1 × %2 pixels) cannot be saved")
                            .arg(image_.width())
                            .arg(image_.height()));
        }
    }
    stream << static_cast<qint32>(kind_) << png;
}

Picture Picture::load(QDataStream& stream) {
    qint32 kind = 0;
    QByteArray png;
    stream >> kind >> png;
    if (stream.status() != QDataStream::Ok || kind < static_cast<qint32>(PictureKind::Empty) ||
        kind > static_cast<qint32>(PictureKind::Metafile)) {
        throw Error(Text::tr("The picture in the file is damaged"));
    }
    Picture picture;
    picture.kind_ = static_cast<PictureKind>(kind);
    if (picture.kind_ == PictureKind::Metafile && !png.isEmpty()) {
        // Read and checked again, as when it was loaded.
        try {
            picture.metafile_ = Metafile::parse(png);
            picture.renders_ = std::make_shared<RenderCache>();
        } catch (const Error&) {
            throw Error(Text::tr("The picture in the file is damaged"));
        }
        return picture;
    }
    if (!png.isEmpty()) {
        QImage image;
        if (!image.loadFromData(png, "PNG") || image.width() > kMaxSide ||
            image.height() > kMaxSide) {
            throw Error(Text::tr("The picture in the file is damaged"));
        }
        picture.image_ = std::move(image);
    }
    return picture;
}

}  // namespace invoice
