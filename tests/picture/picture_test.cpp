// Shipping-marks pictures: file name extensions, the bitmap, icon and metafile readers and their
// error messages, and drawing. The picture files are built here, byte by byte or with Qt's own
// writers, into a temporary folder.
#include <gtest/gtest.h>

#include <cstdio>

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>
#include <climits>
#include <string>
#include <vector>

#include "bytes.h"
#include "error.h"
#include "picture.h"

using namespace invoice;
using testing_support::Bytes;
using testing_support::patched16;
using testing_support::patched32;

namespace {

// The exact messages loadPicture's Error carries for each kind of refusal; the tests compare whole
// strings, so a reworded message fails them.
const char kStreamReadError[] = "Stream read error";
const char kBitmapNotValid[] = "Bitmap image is not valid";
const char kIconNotValid[] = "Icon image is not valid";
const char kMetafileNotValid[] = "Metafile is not valid";

// The message loadPicture fails with; empty when it loads.
std::string failure(const QString& fileName) {
    // Only Error is caught, so any other exception escapes and fails the calling test rather than
    // being read as a message.
    try {
        loadPicture(fileName);
    } catch (const Error& e) {
        return e.message().toStdString();
    }
    return {};
}

// The picture drawn at its natural size over a background colour.
QImage rendered(const Picture& picture, QRgb background = qRgb(255, 0, 255)) {
    // The canvas is filled first so that any pixel the picture leaves transparent shows the
    // background colour, which several tests check for; the painter is ended before the image is
    // returned so all drawing has finished.
    QImage canvas(picture.naturalSize(), QImage::Format_ARGB32);
    canvas.fill(background);
    QPainter painter(&canvas);
    picture.draw(painter, QRectF(QPointF(0, 0), picture.naturalSize()));
    painter.end();
    return canvas;
}

// The 2 × 2 test picture, by rows from the top.
const QRgb kTestPicture[2][2] = {{qRgb(200, 30, 40), qRgb(20, 180, 60)},
                                 {qRgb(10, 50, 220), qRgb(250, 240, 5)}};

void expectTestPicture(const QImage& image) {
    ASSERT_EQ(image.size(), QSize(2, 2));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(image.pixel(x, y), kTestPicture[y][x]) << "pixel " << x << "," << y;
        }
    }
}

// A file header and an info header of the given size, with the colour masks where bit fields
// need them; a palette of the given number of colours follows, then the pixel data.
QByteArray bitmapHeaders(quint32 infoSize, qint32 width, qint32 height, quint16 bits,
                         quint32 compression, quint32 pixelBytes, quint32 colours = 0) {
    // 3 is the bit-fields compression value of the bitmap format, where colour masks say which
    // bits hold red, green and blue.
    const quint32 bitFields = 3;
    // A 40-byte info header has no room for the masks, so they take 12 extra bytes after it; the
    // longer headers hold them inside. For example, infoSize 40 with bit fields gives 14 + 40 + 12
    // = 66.
    const quint32 headersEnd =
        14 + infoSize + (infoSize == 40 && compression == bitFields ? 12 : 0);
    // Each palette colour takes 4 bytes between the headers and the pixels, so a 40-byte header
    // with two colours puts the pixels at 14 + 40 + 8 = 62.
    const quint32 offBits = headersEnd + 4 * colours;
    Bytes b;
    // The file size is the pixel offset plus the pixel bytes; the two reserved 16-bit fields are
    // zero.
    b.raw("BM").u32(offBits + pixelBytes).u16(0).u16(0).u32(offBits).u32(infoSize);
    // The 12-byte core header has only 16-bit width and height, planes and bit count, and no
    // compression field.
    if (infoSize == 12) {
        b.u16(quint16(width)).u16(quint16(height)).u16(1).u16(bits);
    } else {
        // Height is written as signed, so a negative value marks a top-down file.
        b.u32(quint32(width)).u32(quint32(height)).u16(1).u16(bits).u32(compression);
        // Image size, horizontal and vertical resolution, colours used, then zero important
        // colours.
        b.u32(pixelBytes).u32(2835).u32(2835).u32(colours).u32(0);
        // With a 40-byte header these masks fill the 12 extra bytes counted above; with 52 bytes
        // and more they are the header's own fields, and from 56 bytes on the alpha mask follows.
        if (compression == bitFields) {
            b.u32(0x00ff0000).u32(0x0000ff00).u32(0x000000ff);
            if (infoSize >= 56) {
                b.u32(0xff000000);  // alpha
            }
        }
    }
    // Padding out to headersEnd fills the fields of the 64-, 108- and 124-byte headers that are
    // not written here; the palette is not included, so callers append it.
    return b.padTo(headersEnd).data;
}

// The test picture as a 24- or 32-bit bitmap. The fourth byte of 32-bit pixels is 0, which an
// alpha mask would make transparent.
QByteArray testBitmap(quint32 infoSize, quint16 bits, quint32 compression, bool topDown) {
    // Rows are padded to a multiple of 4 bytes: for 24 bits, (48 + 31) / 32 * 4 = 8 bytes, 6 of
    // pixels and 2 of padding; 32 bits also gives 8.
    const int rowSize = (2 * bits + 31) / 32 * 4;
    Bytes pixels;
    for (int row = 0; row < 2; ++row) {
        // A bottom-up file stores the bottom row first, so file row 0 holds picture row 1.
        const int y = topDown ? row : 1 - row;
        for (int x = 0; x < 2; ++x) {
            const QRgb c = kTestPicture[y][x];
            // Bitmap pixels are stored blue, green, red.
            pixels.u8(quint8(qBlue(c))).u8(quint8(qGreen(c))).u8(quint8(qRed(c)));
            if (bits == 32) {
                pixels.u8(0);
            }
        }
        pixels.padTo((row + 1) * rowSize);
    }
    // Two padded rows make 16 pixel bytes; a negative height marks the top-down layout.
    return bitmapHeaders(infoSize, 2, topDown ? -2 : 2, bits, compression, 2 * rowSize) +
           pixels.data;
}

// An 8-bit run-length encoded bitmap of two colours, white and red, and the given pixel data.
QByteArray runLengthBitmap(qint32 width, qint32 height, const QByteArray& data) {
    // Compression 1 is 8-bit run-length encoding. Palette index 0 is white and index 1 is red,
    // since each 32-bit value is stored little-endian as blue, green, red and a zero byte.
    return bitmapHeaders(40, width, height, 8, 1, quint32(data.size()), 2) +
           Bytes().u32(0xffffff).u32(0xff0000).raw(data).data;
}

// What Qt's icon writer makes of an image, without its directory: the image data of an icon.
QByteArray qtIconImage(const QImage& image) {
    // Qt's writer makes a whole icon file; only the image data is kept, so iconFile can put it
    // behind a directory of its own.
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "ICO");
    QDataStream directory(file);
    directory.setByteOrder(QDataStream::LittleEndian);
    // The 6-byte header, then the first entry's width, height, colour count, reserved byte, planes
    // and bit count, 8 bytes in all, come before its data size and offset.
    directory.skipRawData(6 + 8);  // to the one entry's size and offset
    quint32 size = 0;
    quint32 offset = 0;
    directory >> size >> offset;
    return file.mid(offset, size);
}

// An icon entry may hold PNG data instead of a bitmap; this supplies that case.
QByteArray pngOf(const QImage& image) {
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return file;
}

// The size goes into the directory entry; the data is placed behind the directory unchanged.
struct IconImage {
    QSize size;
    QByteArray data;
};

// The header is reserved 0, type 1 and the image count. The image data starts after 16 bytes per
// entry, so three images begin at 6 + 48 = 54. Each entry claims 32 bits a pixel whatever its data
// holds, so the palette images below depend on their own headers.
QByteArray iconFile(const std::vector<IconImage>& images) {
    Bytes b;
    b.u16(0).u16(1).u16(quint16(images.size()));
    quint32 offset = quint32(6 + 16 * images.size());
    for (const IconImage& image : images) {
        b.u8(quint8(image.size.width())).u8(quint8(image.size.height())).u8(0).u8(0);
        b.u16(1).u16(32).u32(quint32(image.data.size())).u32(offset);
        offset += quint32(image.data.size());
    }
    for (const IconImage& image : images) {
        b.raw(image.data);
    }
    return b.data;
}

// A 2 × 2 palette icon image: top row red and green (blue when there are only two colours),
// bottom row blue and a pixel the mask makes transparent (its colour index says red).
QByteArray paletteIconImage(quint16 bits) {
    // One-bit images have only red and blue, so index 1 is blue there and green in the 8-bit
    // palette; blue is the last index, 1 or 2.
    const std::vector<quint32> palette = bits == 1
                                             ? std::vector<quint32>{0xff0000, 0x0000ff}
                                             : std::vector<quint32>{0xff0000, 0x00ff00, 0x0000ff};
    const int blue = int(palette.size()) - 1;
    Bytes b;
    // A 40-byte header with width 2 and height 4: icon image headers count the colour rows and the
    // mask rows together, so 2 visible rows read as 4.
    b.u32(40).u32(2).u32(4).u16(1).u16(bits).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    // The palette has 2 to the power of bits entries, 2 or 256, and the unused ones are zero.
    for (int i = 0; i < (1 << bits); ++i) {
        b.u32(i < int(palette.size()) ? palette[i] : 0);
    }
    // In 1-bit rows the left pixel is bit 7 and the right bit 6 of the first byte; in 8-bit rows
    // each pixel is a byte. Either way the row fills 4 bytes.
    const auto row = [&](int left, int right) {  // padded to 4 bytes
        b.u8(quint8(bits == 1 ? left << 7 | right << 6 : left));
        b.u8(quint8(bits == 1 ? 0 : right)).u8(0).u8(0);
    };
    // The bottom row is blue on the left and index 0 (red) on the right, the pixel the mask hides.
    // The top row is index 0 then index 1.
    row(blue, 0);  // rows bottom-up
    row(0, 1);
    // Mask rows are also bottom-up, 1 bit a pixel and padded to 4 bytes; 0x40 sets bit 6, the
    // right pixel, and a set mask bit means transparent.
    b.u8(0x40).u8(0).u8(0).u8(0);  // the mask: the bottom row's right pixel is transparent
    b.u8(0x00).u8(0).u8(0).u8(0);
    return b.data;
}

// Each test gets its own temporary folder, made before the test and removed with the fixture.
class PictureFiles : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString path(const QString& name) const { return dir_.filePath(name); }

    // The file is closed when the function returns and before the caller reads it, so loadPicture
    // sees every byte; a failed open is reported but does not end the test.
    QString write(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write(bytes);
        return file.fileName();
    }

  private:
    QTemporaryDir dir_;
};

// The extension keeps its case, comes from the file name only and never from a folder name, and is
// empty after a trailing full stop.
TEST(PictureExtension, IsTheTextAfterTheLastFullStopOfTheFileName) {
    const struct {
        const char* name;
        const char* extension;
    } cases[] = {
        {"marks.bmp", "bmp"},
        {"x.BMP", "BMP"},
        {"x.Bmp", "Bmp"},
        {".bmp", "bmp"},
        {"marks.tar.gz", "gz"},
        {"/pics.v2/marks.ico", "ico"},
        {"a.b/c", ""},
        {"dir.d/file", ""},
        {"noext", ""},
        {"trailing.", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pictureExtension(QString::fromUtf8(c.name)).toStdString(), c.extension) << c.name;
    }
}

// None of these names has an extension. The tests expect an empty picture without an error even
// where the file is missing, is not a picture, or sits in a folder whose name has a full stop.
TEST_F(PictureFiles, NameWithoutExtensionGivesTheEmptyPictureWithoutReadingTheFile) {
    write("marks", "not a picture");
    QDir(path({})).mkdir("dir.d");
    for (const QString& name :
         {QString(), path("marks"), path("absent"), path("dir.d/file"), path("trailing.")}) {
        Picture picture;
        EXPECT_NO_THROW(picture = loadPicture(name)) << name.toStdString();
        EXPECT_EQ(picture.kind(), PictureKind::Empty);
        EXPECT_TRUE(picture.isEmpty());
    }
}

// folder.ico exists but is a folder, so it cannot be opened as a file.
TEST_F(PictureFiles, UnknownExtensionAndUnopenableFileAreRefusedByName) {
    QDir(path({})).mkdir("folder.ico");
    // The name with %1 must reach the message unchanged, and the relative name with .. must be
    // reported as given, not resolved.
    const struct {
        QString name;
        std::string message;
    } cases[] = {
        // The extension is judged before the file is looked for.
        {path("marks.JPG"), "Unknown picture file extension (.JPG)"},
        {path("marks.tar.Gz"), "Unknown picture file extension (.Gz)"},
        {path("absent.bmp"), "Cannot open file " + path("absent.bmp").toStdString()},
        {path("50%1 off.wmf"), "Cannot open file " + path("50%1 off.wmf").toStdString()},
        {"no-such-folder/../marks.Ico", "Cannot open file no-such-folder/../marks.Ico"},
        {path("folder.ico"), "Cannot open file " + path("folder.ico").toStdString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure(c.name), c.message) << c.name.toStdString();
    }
}

TEST_F(PictureFiles, BadBitmapsAreRefusedWithTheirMessage) {
    // A 24-bit bottom-up file of 70 bytes: header 54, pixels 16. The patches below write at offset
    // 10 (pixel offset), 14 (info header size), 18 (width), 22 (height) and 28 (bit count).
    const QByteArray good = testBitmap(40, 24, 0, false);
    // Checking that the unpatched file loads shows each refusal below comes from its own change.
    ASSERT_EQ(failure(write("good.bmp", good)), "");
    // In run-length data an escape byte 0 followed by 1 ends the bitmap.
    const QByteArray endOfBitmap("\x00\x01", 2);
    // Bytes missing from the headers give a stream read error, while headers that read fully but
    // are wrong, or pixel rows that are short, give the bitmap message. 16385 is one over the
    // 16384 a side allowed. 9000 × 8000 keeps both sides under that limit but makes 72 million
    // pixels. INT_MIN as a height would be top-down with no positive size.
    const struct {
        const char* what;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"cut inside the file header", good.left(10), kStreamReadError},
        {"file header only", good.left(14), kStreamReadError},
        {"info header cut short", good.left(30), kStreamReadError},
        {"core header cut short", testBitmap(12, 24, 0, false).left(20), kStreamReadError},
        {"wrong signature", QByteArray(good).replace(0, 2, "MB"), kBitmapNotValid},
        {"text", "Shipping marks: see the carton labels.\n", kBitmapNotValid},
        {"unknown info header size", patched32(good, 14, 20), kBitmapNotValid},
        {"7 bits a pixel", patched16(good, 28, 7), kBitmapNotValid},
        {"pixel rows cut short", good.chopped(7), kBitmapNotValid},
        {"pixel data far beyond the end", patched32(good, 10, 100000), kBitmapNotValid},
        {"zero width", patched32(good, 18, 0), kBitmapNotValid},
        {"negative width", patched32(good, 18, quint32(-2)), kBitmapNotValid},
        {"zero height", patched32(good, 22, 0), kBitmapNotValid},
        // Run-length data may end at once, so only the size check stands between these and
        // a decoder that allocates what the header claims.
        {"too wide", runLengthBitmap(16385, 1, endOfBitmap), kBitmapNotValid},
        {"too tall", runLengthBitmap(1, 16385, endOfBitmap), kBitmapNotValid},
        {"too many pixels", runLengthBitmap(9000, 8000, endOfBitmap), kBitmapNotValid},
        {"largest sizes", runLengthBitmap(INT_MAX, INT_MAX, endOfBitmap), kBitmapNotValid},
        {"lowest height", runLengthBitmap(1, INT_MIN, endOfBitmap), kBitmapNotValid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure(write("bad.bmp", c.bytes)), c.message) << c.what;
    }
}

// Unlike an empty icon or metafile, which fail with a stream read error, a zero-byte bitmap loads
// as an empty bitmap.
TEST_F(PictureFiles, ZeroByteBitmapIsAnEmptyBitmap) {
    Picture picture;
    ASSERT_NO_THROW(picture = loadPicture(write("empty.bmp", {})));
    EXPECT_EQ(picture.kind(), PictureKind::Bitmap);
    EXPECT_TRUE(picture.isEmpty());
}

// Drawing over magenta would show any pixel taken as transparent. So the 56-, 108- and 124-byte
// headers, whose alpha mask covers the zero fourth byte, must still decode opaque.
TEST_F(PictureFiles, BitmapsOfEveryInfoHeaderDecodeOpaque) {
    const struct {
        quint32 infoSize;
        quint16 bits;
        quint32 compression;
        bool topDown;
    } cases[] = {
        {12, 24, 0, false},  {40, 24, 0, false},  {40, 24, 0, true},  {40, 32, 3, false},
        {52, 24, 0, false},  {52, 32, 3, false},  {56, 32, 3, false}, {64, 24, 0, false},
        {108, 32, 3, false}, {124, 32, 3, false}, {124, 24, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "header " << c.infoSize << ", " << c.bits << " bits"
                                        << (c.topDown ? ", top-down" : ""));
        // A mixed-case extension is accepted as a bitmap.
        const Picture picture = loadPicture(
            write("marks.Bmp", testBitmap(c.infoSize, c.bits, c.compression, c.topDown)));
        EXPECT_EQ(picture.kind(), PictureKind::Bitmap);
        expectTestPicture(rendered(picture));
    }
}

TEST_F(PictureFiles, PaletteBitmapsKeepTheirColours) {
    // The 8-bit source uses indices 39, 34 and so on down to 14 of a 40-colour palette; the 1-bit
    // one alternates 0 and 1.
    for (const int bits : {1, 8}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        QImage source(3, 2, bits == 1 ? QImage::Format_Mono : QImage::Format_Indexed8);
        QList<QRgb> palette;
        for (int i = 0; i < (bits == 1 ? 2 : 40); ++i) {
            palette.append(qRgb(250 - 6 * i, 40 + 5 * i, 3 * i));
        }
        source.setColorTable(palette);
        for (int i = 0; i < 6; ++i) {
            source.setPixel(i % 3, i / 3, uint(bits == 1 ? i % 2 : 39 - 5 * i));
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(source.save(&buffer, "BMP"));
        // The bit count at offset 28 proves Qt wrote a palette file and did not convert it, so the
        // palette path is what gets tested.
        ASSERT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 28), bits);

        const QImage image = rendered(loadPicture(write("palette.BMP", bytes)));
        ASSERT_EQ(image.size(), source.size());
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(image.pixel(i % 3, i / 3), source.pixel(i % 3, i / 3)) << "pixel " << i;
        }
    }
}

// The data 02 01 is a run of two index-1 (red) pixels and 00 01 ends the bitmap. Rows are
// bottom-up, so the run lands at the left of row 63, and every other pixel must be opaque white.
TEST_F(PictureFiles, RunLengthBitmapLeavesSkippedPixelsInColourZero) {
    // Two red pixels at the start of the bottom row, then the end of the bitmap.
    const QImage image = rendered(
        loadPicture(write("rle.bmp", runLengthBitmap(64, 64, QByteArray("\x02\x01\x00\x01", 4)))));
    int red = 0;
    int white = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            red += image.pixel(x, y) == qRgb(255, 0, 0);
            white += image.pixel(x, y) == qRgb(255, 255, 255);
        }
    }
    EXPECT_EQ(image.pixel(0, 63), qRgb(255, 0, 0));
    EXPECT_EQ(red, 2);
    EXPECT_EQ(white, 64 * 64 - 2);
}

TEST_F(PictureFiles, IconShowsItsLargestImageUpTo32PixelsElseItsFirst) {
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 160, 0), qRgb(0, 0, 255)};
    // Each image is one solid colour, so the centre pixel tells which image was chosen; the
    // natural size must be the chosen image's.
    const auto image = [&](int side, int index, bool png = false) {
        QImage picture(side, side, QImage::Format_ARGB32);
        picture.fill(colours[index]);
        return IconImage{picture.size(), png ? pngOf(picture) : qtIconImage(picture)};
    };
    const struct {
        const char* what;
        std::vector<IconImage> images;
        int chosen;
        int side;
    } cases[] = {
        {"16 32 48", {image(16, 0), image(32, 1), image(48, 2)}, 1, 32},
        {"64 32 16", {image(64, 0), image(32, 1), image(16, 2)}, 1, 32},
        {"16 24 48", {image(16, 0), image(24, 1), image(48, 2)}, 1, 24},
        {"48 64", {image(48, 0), image(64, 1)}, 0, 48},
        {"64 48", {image(64, 0), image(48, 1)}, 0, 64},
        {"16, 32 as PNG", {image(16, 0), image(32, 1, true)}, 1, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture picture = loadPicture(write("marks.ICO", iconFile(c.images)));
        EXPECT_EQ(picture.kind(), PictureKind::Icon);
        ASSERT_EQ(picture.naturalSize(), QSize(c.side, c.side));
        EXPECT_EQ(rendered(picture).pixel(c.side / 2, c.side / 2), colours[c.chosen]);
    }
}

TEST_F(PictureFiles, IconsKeepTheirTransparency) {
    QImage withAlpha(2, 2, QImage::Format_ARGB32);
    withAlpha.setPixel(0, 0, qRgb(255, 0, 0));
    withAlpha.setPixel(1, 0, qRgb(0, 255, 0));
    withAlpha.setPixel(0, 1, qRgb(0, 0, 255));
    // A fully transparent pixel, so only the background may show there.
    withAlpha.setPixel(1, 1, qRgba(255, 0, 0, 0));
    const struct {
        const char* what;
        QByteArray image;
        QRgb topRight;
    } cases[] = {
        {"1 bit and mask", paletteIconImage(1), qRgb(0, 0, 255)},
        {"8 bits and mask", paletteIconImage(8), qRgb(0, 255, 0)},
        {"32 bits with alpha", qtIconImage(withAlpha), qRgb(0, 255, 0)},
    };
    const QRgb background = qRgb(90, 90, 90);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage image = rendered(
            loadPicture(write("marks.ico", iconFile({{QSize(2, 2), c.image}}))), background);
        ASSERT_EQ(image.size(), QSize(2, 2));
        EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
        EXPECT_EQ(image.pixel(1, 0), c.topRight);
        EXPECT_EQ(image.pixel(0, 1), qRgb(0, 0, 255));
        EXPECT_EQ(image.pixel(1, 1), background);
    }
}

TEST_F(PictureFiles, BadIconsAreRefusedWithTheirMessage) {
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(qRgb(255, 0, 0));
    const QByteArray good = iconFile({{red.size(), qtIconImage(red)}});
    ASSERT_EQ(failure(write("good.ico", good)), "");
    // 22 is 6 bytes of header plus one 16-byte entry. From there, +4 is the image width, +8 its
    // height and +14 its bit count.
    const qsizetype image = 22;  // where the one image's data starts
    // Short header or directory bytes give a stream read error, and short or wrong image data the
    // icon message. With the count patched to 2, the second entry would need 38 bytes, but only 30
    // remain.
    const struct {
        const char* what;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"empty", {}, kStreamReadError},
        {"header cut short", good.left(5), kStreamReadError},
        {"directory cut short", patched16(good, 4, 2).left(30), kStreamReadError},
        {"reserved field set", patched16(good, 0, 1), kIconNotValid},
        {"a cursor", patched16(good, 2, 2), kIconNotValid},
        {"no images", patched16(good, 4, 0), kIconNotValid},
        {"image cut short", good.chopped(100), kIconNotValid},
        {"huge image", patched32(patched32(good, image + 4, 20000), image + 8, 40000),
         kIconNotValid},
        {"7 bits a pixel", patched16(good, image + 14, 7), kIconNotValid},
        {"bitmap, not icon", testBitmap(40, 24, 0, false), kIconNotValid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure(write("bad.ico", c.bytes)), c.message) << c.what;
    }
}

TEST_F(PictureFiles, MetafileHeadersAreCheckedByContent) {
    // 18-byte header: type 1, 9 header words, version, 12 words in all, no objects, largest record
    // 3 words, no parameters; the 6-byte record is 3 words with function 0.
    Bytes windows;  // the 18-byte header, then the end-of-file record
    windows.u16(1).u16(9).u16(0x300).u32(12).u16(0).u32(3).u16(0).u32(3).u16(0);
    Bytes placeable;
    // The 22-byte placeable header: key, handle, bounds 0,0 to 1000,500, 1440 units an inch,
    // reserved and checksum. Cutting it at 39 bytes ends inside the header that follows.
    placeable.u32(0x9AC6CDD7).u16(0).u16(0).u16(0).u16(1000).u16(500).u16(1440).u32(0).u16(0);
    placeable.raw(windows.data);
    Bytes enhanced;
    // The 108-byte header record holds type, size, bounds 0,0 to 99,49, frame 0,0 to 2540,1270,
    // signature and version; the 20-byte end record follows.
    enhanced.u32(1).u32(108).u32(0).u32(0).u32(99).u32(49);
    enhanced.u32(0).u32(0).u32(2540).u32(1270).u32(0x464D4520).u32(0x10000);
    enhanced.padTo(108).u32(14).u32(20).u32(0).u32(0).u32(20);  // end of file record
    const struct {
        const char* name;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"empty.wmf", {}, kStreamReadError},
        {"tiny.wmf", "\xD7\xCD\xC6", kStreamReadError},
        {"tiny.emf", QByteArray("\x01\x00\x00", 3), kStreamReadError},
        {"placeable.wmf", placeable.data, ""},  // loads: an empty drawing
        {"placeable-cut.wmf", placeable.data.left(39), kStreamReadError},
        {"not-placeable.wmf", windows.data, kMetafileNotValid},
        {"not-placeable-cut.wmf", windows.data.left(10), kMetafileNotValid},
        {"enhanced.emf", enhanced.data, ""},
        {"enhanced-cut.emf", enhanced.data.left(100), kStreamReadError},
        {"enhanced-type-only.emf", enhanced.data.left(6), kStreamReadError},
        // The content tells the kinds apart, not the extension.
        {"enhanced-cut.wmf", enhanced.data.left(60), kStreamReadError},
        {"placeable-cut.emf", placeable.data.left(30), kStreamReadError},
        {"text.emf", "Shipping marks: see the carton labels.\n", kMetafileNotValid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure(write(c.name, c.bytes)), c.message) << c.name;
    }
}

TEST_F(PictureFiles, DrawScalesTheWholePictureIntoTheTarget) {
    const Picture picture = loadPicture(write("marks.bmp", testBitmap(40, 24, 0, false)));
    const QRgb background = qRgb(255, 0, 255);
    // The picture's four pixels are sampled at the centre of each quarter of the target. For
    // example, in 10,10 20 × 10 the top-right pixel is read at 10 + 5 + 10, 10 + 2 = 25,12. One
    // pixel past each edge must still be background.
    for (const QRect target : {QRect(5, 7, 2, 2), QRect(10, 10, 20, 10), QRect(3, 1, 34, 38)}) {
        SCOPED_TRACE(testing::Message() << "target " << target.x() << "," << target.y() << " "
                                        << target.width() << "x" << target.height());
        QImage canvas(40, 40, QImage::Format_ARGB32);
        canvas.fill(background);
        QPainter painter(&canvas);
        picture.draw(painter, target);
        painter.end();
        const int w = target.width();
        const int h = target.height();
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x) {
                EXPECT_EQ(
                    canvas.pixel(target.x() + w / 4 + x * w / 2, target.y() + h / 4 + y * h / 2),
                    kTestPicture[y][x]);
            }
        }
        const QPoint centre = target.center();
        for (const QPoint outside :
             {QPoint(target.left() - 1, centre.y()), QPoint(target.right() + 1, centre.y()),
              QPoint(centre.x(), target.top() - 1), QPoint(centre.x(), target.bottom() + 1)}) {
            EXPECT_EQ(canvas.pixel(outside), background) << outside.x() << "," << outside.y();
        }
    }

    // A default picture and a zero-byte bitmap must both draw nothing.
    QImage canvas(4, 4, QImage::Format_ARGB32);
    canvas.fill(background);
    QPainter painter(&canvas);
    Picture().draw(painter, QRectF(0, 0, 4, 4));
    loadPicture(write("empty.bmp", {})).draw(painter, QRectF(0, 0, 4, 4));
    painter.end();
    EXPECT_EQ(canvas.pixel(1, 1), background);
}

TEST(PictureSave, AnImageLoadCannotTakeBackIsRefusedAndNothingIsWritten) {
    // Page files hold images as PNG, which takes none over a million pixels wide, and reading
    // one back refuses any over 16384 pixels a side.
    const struct {
        QSize size;
        bool saved;
    } cases[] = {
        {{16384, 2}, true},  {{2, 16384}, true},      {{16385, 2}, false},
        {{2, 16385}, false}, {{1'000'001, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << " x " << c.size.height());
        QImage image(c.size, QImage::Format_RGB32);
        image.fill(qRgb(200, 30, 40));
        const Picture picture = Picture::fromImage(PictureKind::Bitmap, image);
        QByteArray page;
        QDataStream out(&page, QIODevice::WriteOnly);
        if (!c.saved) {
            try {
                picture.save(out);
                ADD_FAILURE() << "saved";
            } catch (const Error& e) {
                EXPECT_EQ(e.message(),
                          QStringLiteral("The picture (%1 × %2 pixels) cannot be saved")
                              .arg(c.size.width())
                              .arg(c.size.height()));
            }
            EXPECT_TRUE(page.isEmpty());
            continue;
        }
        picture.save(out);
        QDataStream in(page);
        const Picture loaded = Picture::load(in);
        EXPECT_EQ(loaded.kind(), PictureKind::Bitmap);
        EXPECT_EQ(loaded.naturalSize(), c.size);
        EXPECT_EQ(rendered(loaded).pixel(1, 1), qRgb(200, 30, 40));
    }
}

// Bitmaps and icons made by other programs, from the shared test folder next to the repository.
TEST(PictureSamples, SharedBitmapsAndIconsLoad) {
    // INVOICE_SOURCE_DIR comes from the build as a string literal.
    const QDir dir(QStringLiteral(INVOICE_SOURCE_DIR "/../shared/testdata/pictures"));
    if (!dir.exists()) {
        // Said loudly; in CI the samples must be there.
        std::fprintf(stderr, "NOT CHECKED: no shared sample pictures at %s\n",
                     qPrintable(dir.path()));
        // When CI is set to anything, a missing folder fails the test instead of skipping it.
        if (!qEnvironmentVariableIsEmpty("CI")) {
            FAIL() << "no shared sample pictures at " << dir.path().toStdString();
        }
        GTEST_SKIP() << "no shared sample pictures at " << dir.path().toStdString();
    }
    // Only files named bmp-*.bmp and icon-*.ico are tried, and each one's kind is judged from its
    // extension.
    const QStringList names = dir.entryList({"bmp-*.bmp", "icon-*.ico"}, QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        Picture picture;
        ASSERT_NO_THROW(picture = loadPicture(dir.filePath(name)));
        EXPECT_FALSE(picture.isEmpty());
        EXPECT_EQ(picture.kind(), name.endsWith(".bmp") ? PictureKind::Bitmap : PictureKind::Icon);
        if (name == "icon-multisize-32bpp.ico") {
            // The largest image up to 32 pixels is expected to be chosen from this multi-size
            // icon.
            EXPECT_EQ(picture.naturalSize(), QSize(32, 32));
        }
    }
}

}  // namespace
