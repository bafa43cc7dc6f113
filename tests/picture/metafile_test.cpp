// Metafiles: the readers' refusals and limits, the natural size, and the player, checked by
// drawing small metafiles built here record by record into images and looking at pixels.
#include <gtest/gtest.h>

#include <cstdio>

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "bytes.h"
#include "clippaths.h"
#include "error.h"
#include "metafile.h"
#include "picture.h"

using namespace invoice;
using testing_support::Bytes;
using testing_support::patched32;

namespace {

// The refusal messages the tests expect, compared as whole strings against Error::message(), so
// the readers' wording must match them exactly.
const char kStreamReadError[] = "Stream read error";
const char kMetafileNotValid[] = "Metafile is not valid";

// Opaque colours for comparing pixels; QImage::pixel on the RGB32 images used here returns alpha
// 255, so equality with these qRgb values is exact.
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kBlack = qRgb(0, 0, 0);

// Packs a colour as a metafile colour reference: red in the low byte, green next, blue third.
// kBlue gives 0x00FF0000, which the WMF records split into low word 0 and high word 0x00FF.
quint32 colourRef(QRgb c) {
    return quint32(qRed(c)) | quint32(qGreen(c)) << 8 | quint32(qBlue(c)) << 16;
}

// A packed device-independent bitmap of width × height pixels, the rows given from the top.
// bits 1, 4 and 8 use the palette; 16 is 5-5-5; 24 and 32 are BGR(X).
QByteArray dib(int width, int height, int bits, const std::vector<QRgb>& pixels,
               const std::vector<QRgb>& palette = {}, bool topDown = false) {
    // A 40-byte header: size, width, height (negative when top-down), one plane, the bit count and
    // compression 0. It is followed by image size and resolutions of 0, the palette length as the
    // colours used, and 0 important colours. Palette entries then follow as blue, green, red and a
    // zero byte.
    Bytes b;
    b.u32(40).i32(width).i32(topDown ? -height : height).u16(1).u16(quint16(bits)).u32(0);
    b.u32(0).u32(0).u32(0).u32(quint32(palette.size())).u32(0);
    for (const QRgb c : palette) {
        b.u8(quint8(qBlue(c))).u8(quint8(qGreen(c))).u8(quint8(qRed(c))).u8(0);
    }
    // Each row is rounded up to a whole number of 32-bit words. For example, 2 pixels at 24 bits
    // gives (48 + 31) / 32 × 4 = 8 bytes, 2 pixels at 1 bit gives 4, and 2 pixels at 8 bits gives
    // 4.
    const int stride = (width * bits + 31) / 32 * 4;
    for (int row = 0; row < height; ++row) {
        // A bottom-up bitmap stores the last picture row first, so stored row 0 takes pixel row
        // height − 1. A top-down one stores rows in picture order.
        const int y = topDown ? row : height - 1 - row;
        // The row starts as zeros, so the bit-packing cases below can OR indices in, and pad bytes
        // and the fourth byte of a 32-bit pixel stay 0.
        QByteArray line(stride, '\0');
        for (int x = 0; x < width; ++x) {
            const QRgb c = pixels[y * width + x];
            // A colour not in the palette gets index 0. If a colour appears twice, the loop keeps
            // the last matching index.
            int index = 0;
            for (int i = 0; i < int(palette.size()); ++i) {
                if (palette[i] == c) {
                    index = i;
                }
            }
            auto* p = reinterpret_cast<uchar*>(line.data());
            switch (bits) {
                case 1:
                    // At 1 bit the leftmost pixel takes the byte's top bit. For example, x = 1 is
                    // shifted by 6 and x = 9 goes into byte 1.
                    p[x / 8] |= uchar(index << (7 - x % 8));
                    break;
                case 4:
                    // At 4 bits an even x fills the high nibble and an odd x the low one.
                    p[x / 2] |= uchar(x % 2 == 0 ? index << 4 : index);
                    break;
                case 8:
                    p[x] = uchar(index);
                    break;
                case 16:
                    // The 16-bit case keeps the top five bits of each channel. Pure red, 255 >> 3
                    // = 31, becomes 31 << 10 = 0x7C00, stored little-endian.
                    qToLittleEndian<quint16>(
                        quint16((qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | qBlue(c) >> 3),
                        p + 2 * x);
                    break;
                // 24 and 32 bits share this branch: x × bits / 8 gives a 3- or 4-byte step. The
                // fourth byte of a 32-bit pixel stays zero from the row's initial fill.
                default: {
                    uchar* px = p + x * bits / 8;
                    px[0] = uchar(qBlue(c));
                    px[1] = uchar(qGreen(c));
                    px[2] = uchar(qRed(c));
                }
            }
        }
        b.raw(line);
    }
    return b.data;
}

// A placeable Windows metafile, record by record: each record its function and its 16-bit
// parameters in the order they are stored.
class Wmf {
  public:
    // The placeable header's box in metafile units and its units per inch. The natural-size test
    // shows these two decide the picture's pixel size.
    Wmf(qint16 left, qint16 top, qint16 right, qint16 bottom, quint16 inch)
        : box_{left, top, right, bottom}, inch_(inch) {}

    Wmf& add(quint16 function, std::initializer_list<int> words, const QByteArray& tail = {}) {
        Bytes b;
        // The record size counts 16-bit words: 2 for the size, 1 for the function, one per
        // parameter, and the tail rounded up. For example, select(i) is 4 words, and a 56-byte
        // bitmap tail adds 28.
        b.u32(quint32(3 + words.size() + (tail.size() + 1) / 2)).u16(function);
        for (const int w : words) {
            b.u16(quint16(w));
        }
        b.raw(tail);
        // An odd-length tail gets a zero pad byte, so the byte count matches the word count
        // written above.
        if (tail.size() % 2 != 0) {
            b.u8(0);
        }
        records_.append(b.data);
        return *this;
    }
    // Objects take the lowest free slot, from 0.
    Wmf& brush(QRgb c, int style = 0, int hatch = 0) {
        const quint32 cr = colourRef(c);
        // A brush record holds its style, the colour reference as low word then high word, and the
        // hatch index. Brush, pen and pattern objects share the lowest-free-slot numbering, so
        // call order fixes the index that select() must name.
        return add(0x02FC, {style, int(cr & 0xffff), int(cr >> 16), hatch});
    }
    Wmf& pen(QRgb c, int style = 0, int width = 0) {
        const quint32 cr = colourRef(c);
        // A pen record holds style, width, a zero word, then the colour low and high. redFill
        // passes style 5, and its comment says this leaves no pen selected.
        return add(0x02FA, {style, width, 0, int(cr & 0xffff), int(cr >> 16)});
    }
    Wmf& select(int index) { return add(0x012D, {index}); }
    Wmf& rectangle(int left, int top, int right, int bottom) {
        // Windows rectangles store their coordinates reversed, bottom, right, top, left. The
        // extent and origin records likewise store y before x.
        return add(0x041B, {bottom, right, top, left});
    }
    Wmf& mapMode(int mode) { return add(0x0103, {mode}); }
    Wmf& windowExt(int x, int y) { return add(0x020C, {y, x}); }
    Wmf& windowOrg(int x, int y) { return add(0x020B, {y, x}); }
    Wmf& viewportExt(int x, int y) { return add(0x020E, {y, x}); }
    Wmf& viewportOrg(int x, int y) { return add(0x020D, {y, x}); }
    // A red brush and no pen selected: rectangles come out exactly red.
    Wmf& redFill() { return brush(kRed).select(0).pen(0, 5).select(1); }

    // bytes() builds the placeable header, then the standard header, then the records. With
    // endOfFile it appends a closing record of three words with function 0.
    QByteArray bytes(bool endOfFile = true) const {
        QByteArray records = records_;
        if (endOfFile) {
            records += Bytes().u32(3).u16(0).data;
        }
        Bytes b;
        // The placeable header is the key, a zero handle, the four box values, units per inch and
        // a zero 32-bit field: 22 bytes in all with the checksum.
        b.u32(0x9AC6CDD7).u16(0);
        for (const qint16 v : box_) {
            b.u16(quint16(v));
        }
        b.u16(inch_).u32(0);
        // The checksum is the XOR of the first ten 16-bit words, which are all 20 bytes written so
        // far.
        quint16 checksum = 0;
        for (int i = 0; i < 10; ++i) {
            checksum ^= qFromLittleEndian<quint16>(b.data.constData() + 2 * i);
        }
        b.u16(checksum);
        // The 18-byte standard header has a file size in words of 9 for itself plus half the
        // record bytes; every record is an even number of bytes. The other values are fixed.
        b.u16(1).u16(9).u16(0x300).u32(quint32(9 + records.size() / 2)).u16(16).u32(64).u16(0);
        return b.data + records;
    }

  private:
    // box_ holds left, top, right, bottom as given, even when right < left. records_ holds the
    // records only; the closing record is added in bytes().
    qint16 box_[4];
    quint16 inch_;
    QByteArray records_;
};

// An enhanced metafile whose reference device has 96 pixels an inch, so that at the natural
// size a device pixel is a pixel of the picture.
class Emf {
  public:
    // The size in pixels at 96 per inch gives the header's bounds and frame.
    explicit Emf(int width = 100, int height = 100) : width_(width), height_(height) {}

    // An enhanced record is its type, its total byte size (8 plus the parameters) and the
    // parameters. count_ feeds the header's record count.
    Emf& add(quint32 type, const Bytes& params) {
        Bytes b;
        b.u32(type).u32(quint32(8 + params.data.size())).raw(params.data);
        records_.append(b.data);
        ++count_;
        return *this;
    }
    // Writes each field as a signed 32-bit value; callers pass unsigned codes such as 0x80000008
    // through qint32.
    Emf& add(quint32 type, std::initializer_list<qint32> fields) {
        Bytes b;
        for (const qint32 f : fields) {
            b.i32(f);
        }
        return add(type, b);
    }
    Emf& brush(quint32 index, QRgb c, int style = 0, int hatch = 0) {
        // An enhanced brush names its own object index, unlike the WMF slots. The record holds the
        // index, style, colour reference and hatch.
        return add(39, {qint32(index), style, qint32(colourRef(c)), hatch});
    }
    Emf& select(quint32 index) { return add(37, {qint32(index)}); }
    Emf& rectangle(int left, int top, int right, int bottom) {
        return add(43, {left, top, right, bottom});
    }
    Emf& redFill() { return brush(1, kRed).select(1).select(0x80000008); }  // NULL_PEN
    // A transform record holds the six matrix values as floats in QTransform order m11, m12, m21,
    // m22, dx, dy. Type 36 also carries the mode word, which the world-transform test uses as 1, 2
    // and 3.
    Emf& transform(quint32 type, QTransform t, quint32 mode = 0) {
        Bytes b;
        b.f32(float(t.m11())).f32(float(t.m12())).f32(float(t.m21())).f32(float(t.m22()));
        b.f32(float(t.dx())).f32(float(t.dy()));
        if (type == 36) {
            b.u32(mode);
        }
        return add(type, b);
    }

    QByteArray bytes(quint16 handles = 16) const {
        // A 20-byte closing record is always appended, so bytes() can be called again on the same
        // object.
        const QByteArray records = records_ + Bytes().u32(14).u32(20).u32(0).u32(0).u32(20).data;
        // The frame in hundredths of a millimetre: 2540 to 96 pixels.
        const qint32 frameRight = qint32(std::lround(width_ * 2540.0 / 96));
        // For example, the default 100 pixels gives 100 × 2540 / 96 = 2645.83, rounded to 2646
        // hundredths of a millimetre.
        const qint32 frameBottom = qint32(std::lround(height_ * 2540.0 / 96));
        Bytes b;
        // The header is type 1 and 108 bytes long. Its bounds are inclusive pixels, 0 to width −
        // 1.
        b.u32(1).u32(108).i32(0).i32(0).i32(width_ - 1).i32(height_ - 1);
        b.i32(0).i32(0).i32(frameRight).i32(frameBottom);
        // The total size is the 108-byte header plus the records. The record count adds 2 to
        // count_, for the header and the closing record.
        b.u32(0x464D4520).u32(0x10000).u32(quint32(108 + records.size())).u32(count_ + 2);
        // The handle count comes from the argument. It is followed by a reserved word, an empty
        // description (length and offset 0) and an empty palette.
        b.u16(handles).u16(0).u32(0).u32(0).u32(0);
        b.i32(960).i32(960).i32(254).i32(254);  // 960 pixels on 254 mm
        // Three zero fields, then the reference size again in micrometres: 254000 = 254 mm,
        // matching the 960 pixels above.
        b.u32(0).u32(0).u32(0).i32(254000).i32(254000);
        return b.data + records;
    }

  private:
    // Only used when bytes() is called, so records may be added in any order before that.
    int width_;
    int height_;
    QByteArray records_;
    quint32 count_ = 0;
};

// Returns the message of the Error that Metafile::parse throws, or an empty string when the bytes
// are accepted. The tests write ASSERT_EQ(refusal(x), "") to say "parses".
std::string refusal(const QByteArray& bytes) {
    try {
        Metafile::parse(bytes);
    } catch (const Error& e) {
        return e.message().toStdString();
    }
    return {};
}

// The metafile drawn over white into an image of the given size (its natural size if none),
// scaled into target (the whole image if none).
QImage render(const QByteArray& bytes, QSize size = {}, QRectF target = {}) {
    // Throws for bytes the reader refuses, so tests only render metafiles they expect to parse.
    const Picture picture = Picture::fromMetafile(Metafile::parse(bytes));
    if (size.isEmpty()) {
        size = picture.naturalSize();
    }
    if (target.isEmpty()) {
        target = QRectF(QPointF(0, 0), size);
    }
    // RGB32 filled white, so ink() can treat every pixel that is not exactly white as drawn.
    QImage image(size, QImage::Format_RGB32);
    image.fill(kWhite);
    QPainter painter(&image);
    picture.draw(painter, target);
    painter.end();
    return image;
}

// The bounding box of the pixels that are not white.
QRect ink(const QImage& image) {
    // Starts as a null QRect; OR-ing the first 1 × 1 rectangle makes it that rectangle. An
    // all-white image returns an empty rectangle, which tests check with isEmpty().
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != kWhite) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// A pixel position and the colour expected there.
struct Probe {
    QPoint at;
    QRgb colour;
};

// Compares colour names such as "#ff0000" rather than raw QRgb values, so a failure prints
// readable colours and the position from the stream.
void expectPixels(const QImage& image, std::initializer_list<Probe> probes) {
    for (const Probe& p : probes) {
        EXPECT_EQ(QColor(image.pixel(p.at)).name().toStdString(),
                  QColor(p.colour).name().toStdString())
            << "at " << p.at.x() << "," << p.at.y();
    }
}

// Natural size ---------------------------------------------------------------------------------

TEST(MetafileSize, IsThePlaceableBoxOrTheEnhancedFrameAt96Dpi) {
    // Traces: 1440 × 720 units at 1440 an inch is 1 × 0.5 inch, which is 96 × 48 pixels. −4 to 218
    // is 222 units at 96 an inch, which is 222 pixels. 1000 units at 2540 an inch is 37.8, rounded
    // to 38, whatever the box's order. A frame of 2540 × 1270 hundredths of a millimetre is 1 ×
    // 0.5 inch.
    const struct {
        const char* what;
        QByteArray bytes;
        QSize size;
    } cases[] = {
        {"an inch at 1440 units an inch", Wmf(0, 0, 1440, 720, 1440).bytes(), {96, 48}},
        {"negative origin at 96 an inch", Wmf(-4, -4, 218, 37, 96).bytes(), {222, 41}},
        {"box given right to left", Wmf(1000, 0, 0, 1000, 2540).bytes(), {38, 38}},
        {"frame of 2540 × 1270 hundredths of a millimetre", Emf(96, 48).bytes(), {96, 48}},
    };
    // The size is checked on the parsed metafile and again through the Picture wrapping it, so
    // both must agree.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::shared_ptr<const Metafile> metafile = Metafile::parse(c.bytes);
        EXPECT_EQ(metafile->naturalSize(), c.size);
        EXPECT_EQ(Picture::fromMetafile(metafile).naturalSize(), c.size);
    }
}

// Refusals -------------------------------------------------------------------------------------

TEST(MetafileRefusals, MalformedFilesAreRefusedWithTheirMessage) {
    const QByteArray wmf = Wmf(0, 0, 100, 100, 96).redFill().rectangle(0, 0, 50, 50).bytes();
    const QByteArray emf = Emf().redFill().rectangle(0, 0, 50, 50).bytes();
    // The unmodified files must parse, so each refusal below comes only from its one change.
    ASSERT_EQ(refusal(wmf), "");
    ASSERT_EQ(refusal(emf), "");
    // The first WMF record follows the 22-byte placeable header and the 18-byte standard header.
    const qsizetype firstWmfRecord = 40;
    // The first EMF record follows the 108-byte header that Emf::bytes writes.
    const qsizetype firstEmfRecord = 108;
    // 56 bytes: a 40-byte header and two rows of 8 bytes (two 24-bit pixels padded to a word).
    const QByteArray twoByTwo = dib(2, 2, 24, {kRed, kRed, kRed, kRed});
    // Header cases: mid(22) drops the placeable header. left(39) ends one byte before the first
    // record at 40. Offset 40 of the EMF is where Emf::bytes writes the signature, and offset 4
    // its header size. Bytes 14 and 15 hold the units per inch (after 4 key, 2 handle and 8 box
    // bytes), zeroed here. chopped(8) removes the 6-byte closing record and 2 bytes of the 14-byte
    // rectangle, so the file ends inside it.
    const struct {
        const char* what;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"empty", {}, kStreamReadError},
        {"Windows metafile without the placeable header", wmf.mid(22), kMetafileNotValid},
        {"placeable headers cut short", wmf.left(39), kStreamReadError},
        {"enhanced header cut short", emf.left(100), kStreamReadError},
        {"enhanced header type only", emf.left(6), kStreamReadError},
        {"neither kind", "Shipping marks: see the carton labels.", kMetafileNotValid},
        {"no EMF signature", patched32(emf, 40, 0x20202020), kMetafileNotValid},
        {"enhanced header too small", patched32(emf, 4, 40), kMetafileNotValid},
        {"no units an inch", wmf.left(14) + QByteArray(2, '\0') + wmf.mid(16), kMetafileNotValid},
        {"Windows record of size 0", patched32(wmf, firstWmfRecord, 0), kMetafileNotValid},
        {"Windows record past the end", patched32(wmf, firstWmfRecord, 0x7fffffff),
         kMetafileNotValid},
        {"Windows file cut inside a record", wmf.chopped(8), kMetafileNotValid},
        {"enhanced record of size 0", patched32(emf, firstEmfRecord + 4, 0), kMetafileNotValid},
        {"enhanced record past the end", patched32(emf, firstEmfRecord + 4, 1 << 20),
         kMetafileNotValid},
        {"polygon of more points than its record holds",
         Wmf(0, 0, 100, 100, 96).add(0x0324, {30000, 0, 0, 10, 10}).bytes(), kMetafileNotValid},
        {"poly-polygon counts beyond the record",
         Emf().add(8, {0, 0, 0, 0, 2, 3, 2, 0x7fffffff, 0, 0, 1, 1, 2, 2}).bytes(),
         kMetafileNotValid},
        {"object number beyond any table", Emf().brush(0x7fffffff, kRed).bytes(),
         kMetafileNotValid},
        {"bitmap of 20000 pixels a side",
         Wmf(0, 0, 100, 100, 96)
             .add(0x0F43, {0x20, 0xCC, 0, 2, 2, 0, 0, 100, 100, 0, 0},
                  patched32(twoByTwo, 4, 20000))
             .bytes(),
         kMetafileNotValid},
        {"bitmap of 10000 × 10000 pixels",
         Wmf(0, 0, 100, 100, 96)
             .add(0x0F43, {0x20, 0xCC, 0, 2, 2, 0, 0, 100, 100, 0, 0},
                  patched32(patched32(twoByTwo, 4, 10000), 8, 10000))
             .bytes(),
         kMetafileNotValid},
        {"bitmap rows missing",
         Wmf(0, 0, 100, 100, 96)
             .add(0x0F43, {0x20, 0xCC, 0, 2, 2, 0, 0, 100, 100, 0, 0}, twoByTwo.chopped(10))
             .bytes(),
         kMetafileNotValid},
        {"enhanced bitmap offset past its record",
         Emf()
             .add(81, {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0x7ffffff0, 40, 80, 16, 0, 0xCC0020, 9, 9})
             .bytes(),
         kMetafileNotValid},
    };
    // Record cases: the polygon claims 30000 points but holds two. Offsets 4 and 8 of the bitmap
    // are its width and height, so one case asks for 20000 pixels a side and another for 100
    // million pixels. chopped(10) leaves 6 of the 16 pixel bytes. The offset 0x7ffffff0 stands
    // where the later bitmap test puts 80.
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(c.bytes), c.message) << c.what;
    }
}

// 999999 records plus the closing record make exactly a million and are accepted; one more record
// is refused. This pins the limit at a million.
TEST(MetafileRefusals, MoreThanAMillionRecordsAreRefused) {
    Wmf many(0, 0, 10, 10, 96);
    for (int i = 0; i < 999'999; ++i) {
        many.add(0x001E, {});  // SAVEDC
    }
    EXPECT_EQ(refusal(many.bytes()), "") << "a million records with the end of file";
    many.add(0x001E, {});
    EXPECT_EQ(refusal(many.bytes()), kMetafileNotValid);
}

// dir_ is created per test and removed with the fixture, along with the files written into it.
class MetafileFiles : public ::testing::Test {
  protected:
    // The QFile is closed by its destructor on return, so the bytes are on disk before loadPicture
    // opens the returned path. A failed open is reported but the test continues.
    QString write(const QString& name, const QByteArray& bytes) const {
        QFile file(dir_.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    QTemporaryDir dir_;
};

TEST_F(MetafileFiles, ContentDecidesTheKindAndAFailedLoadLeavesThePictureAsItWas) {
    const QByteArray wmf = Wmf(0, 0, 100, 50, 96).redFill().rectangle(0, 0, 100, 50).bytes();
    const QByteArray emf = Emf(40, 30).redFill().rectangle(0, 0, 40, 30).bytes();
    // Each kind under the other's extension.
    Picture picture = loadPicture(write("marks.EMF", wmf));
    // The WMF bytes were written under an EMF name, and the 100 × 50 box proves they were read as
    // a Windows metafile.
    EXPECT_EQ(picture.kind(), PictureKind::Metafile);
    EXPECT_EQ(picture.naturalSize(), QSize(100, 50));
    picture = loadPicture(write("marks.wmf", emf));
    EXPECT_EQ(picture.naturalSize(), QSize(40, 30));

    // The WMF without its placeable header, the same input the refusal table rejects as not valid.
    const QString bad = write("bad.wmf", wmf.mid(22));
    // loadPicture throws before the assignment, so picture still holds the EMF loaded before.
    try {
        picture = loadPicture(bad);
        FAIL() << "loaded";
    } catch (const Error& e) {
        EXPECT_EQ(e.message().toStdString(), kMetafileNotValid);
    }
    EXPECT_EQ(picture.naturalSize(), QSize(40, 30));
    // Drawing the kept picture shows it is still whole: its full-size red rectangle colours the
    // centre.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(kWhite);
    QPainter painter(&image);
    picture.draw(painter, QRectF(0, 0, 40, 30));
    painter.end();
    EXPECT_EQ(image.pixel(20, 15), kRed);
}

// Mapping ---------------------------------------------------------------------------------------

TEST(MetafileMapping, MapModesWindowsAndViewportsPlaceTheDrawing) {
    // A 100 × 100 pixel picture; each case fills a rectangle that should cover the picture's
    // top left quarter, (0,0)-(50,50), and nothing of the rest.
    const auto wmf = [] { return Wmf(0, 0, 100, 100, 96); };
    // Traces: a 200 × 50 window on the 100-pixel box scales x by 0.5 and y by 2, so (100, 25)
    // lands at (50, 50). A window of 10 from origin 1000 puts 1005 at 50. Extent −100 with origin
    // 100 flips y, so 100 maps to 0 and 50 to 50. Isotropic 200 × 50 on 100 × 400 takes the
    // smaller scale, 0.5. A 10-unit window on 50 pixels gives 5 pixels a unit.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"the box's own units", wmf().redFill().rectangle(0, 0, 50, 50).bytes()},
        {"anisotropic: window 200 × 50 on the box",
         wmf().mapMode(8).windowExt(200, 50).redFill().rectangle(0, 0, 100, 25).bytes()},
        {"anisotropic with a window origin", wmf()
                                                 .windowOrg(1000, 1000)
                                                 .windowExt(10, 10)
                                                 .redFill()
                                                 .rectangle(1000, 1000, 1005, 1005)
                                                 .bytes()},
        {"anisotropic, y up through a negative extent",
         wmf().windowExt(100, -100).windowOrg(0, 100).redFill().rectangle(0, 100, 50, 50).bytes()},
        {"isotropic: window 200 × 50 takes the smaller scale on both axes",
         wmf()
             .mapMode(7)
             .windowExt(200, 50)
             .viewportExt(100, 400)
             .redFill()
             .rectangle(0, 0, 100, 100)
             .bytes()},
        {"viewport origin and extent", wmf()
                                           .mapMode(8)
                                           .windowExt(10, 10)
                                           .viewportExt(50, 50)
                                           .viewportOrg(0, 0)
                                           .redFill()
                                           .rectangle(0, 0, 10, 10)
                                           .bytes()},
        {"MM_TEXT: logical units are the box's",
         wmf().mapMode(1).windowOrg(-20, -20).redFill().rectangle(-20, -20, 30, 30).bytes()},
        {"enhanced MM_LOENGLISH: hundredths of an inch, y up",
         Emf().add(17, {4}).redFill().rectangle(0, 0, 52, -52).bytes()},
        {"enhanced MM_TWIPS", Emf().add(17, {6}).redFill().rectangle(0, 0, 750, -750).bytes()},
        {"enhanced MM_HIMETRIC", Emf().add(17, {3}).redFill().rectangle(0, 0, 1323, -1323).bytes()},
        {"enhanced anisotropic with viewport origin and scaled extents",
         Emf()
             .add(17, {8})
             .add(9, {1000, 1000})
             .add(11, {100, 100})
             .add(12, {25, 25})
             .add(32, {2, 1, 2, 1})  // window 2000 × 2000
             .redFill()
             .rectangle(-500, -500, 500, 500)
             .bytes()},
        {"enhanced offset viewport origin",
         Emf().add(12, {60, 60}).redFill().rectangle(-60, -60, -10, -10).bytes()},
    };
    // More traces: MM_TEXT with origin −20 puts 30 at 50. At 96 pixels an inch, 52 hundredths of
    // an inch is 49.9 pixels, 750 twips is 50, and 1323 hundredths of a millimetre is 50.0. With a
    // 2000 window on 100 pixels and origin 25, −500 maps to 0 and 500 to 50. With origin 60, −10
    // maps to 50.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage image = render(c.bytes);
        ASSERT_EQ(image.size(), QSize(100, 100));
        // The probes stay 4 pixels inside or outside the quarter's edges, so rounding in the
        // mapping cannot move them across.
        expectPixels(image, {{{3, 3}, kRed},
                             {{46, 46}, kRed},
                             {{54, 25}, kWhite},
                             {{25, 54}, kWhite},
                             {{75, 75}, kWhite}});
    }
}

TEST(MetafileMapping, WorldTransformsComposeInTheirOrder) {
    // In Qt's row-vector convention, scale * shift applies the scale first, then the shift: x goes
    // to 2x + 10.
    const QTransform scale = QTransform::fromScale(2, 2);
    const QTransform shift = QTransform::fromTranslate(10, 0);
    // Each trace is for the 10-unit square starting at x = 0. Left multiply applies the new scale
    // first: 0 × 2 + 10 = 10. Right multiply applies it last: (0 + 10) × 2 = 20. Mode 1 discards
    // both, so the square stays 10 × 10 at the origin, marked by left −1.
    const struct {
        const char* what;
        Emf emf;
        int left;  // where the 10-unit square starts, 20 pixels wide
    } cases[] = {
        {"set", Emf().transform(35, scale * shift), 10},
        {"left multiply: the new one first", Emf().transform(35, shift).transform(36, scale, 2),
         10},  // x·2 + 10
        {"right multiply: the new one last", Emf().transform(35, shift).transform(36, scale, 3),
         20},  // (x + 10)·2
        {"identity", Emf().transform(35, scale).transform(36, QTransform(), 1), -1},
    };
    // Taken by copy because redFill and rectangle modify the Emf and the cases array is const.
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        const QImage image = render(c.emf.redFill().rectangle(0, 0, 10, 10).bytes());
        if (c.left < 0) {
            EXPECT_EQ(ink(image), QRect(0, 0, 10, 10));
        } else {
            EXPECT_EQ(ink(image), QRect(c.left, 0, 20, 20));
        }
    }
}

// State ------------------------------------------------------------------------------------------

TEST(MetafileState, RestoreDCBringsBackPenBrushTransformAndClip) {
    // Red brush saved; then a blue brush, a clip, a transform, a white pen; restored; a
    // rectangle over the whole picture must come out red, unclipped, untransformed, unstroked.
    const auto changed = [](Emf emf) {
        // Taken by value, so each case changes its own copy. The clip, the half-scale transform
        // and the white pen each leave a visible mark if the restore misses them.
        return emf.brush(2, kBlue)
            .select(2)
            .add(30, {0, 0, 10, 10})
            .transform(35, QTransform::fromScale(0.5, 0.5))
            .select(0x80000006);  // WHITE_PEN
    };
    // Traces: "two back" saves red, red, then black, and −2 returns to the second save, still red.
    // "by number" saves red, then black, and state 1 is the first save, red. A wrong choice shows
    // as a black or blue rectangle.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"one back",
         changed(Emf().redFill().add(33, {})).add(34, {-1}).rectangle(0, 0, 100, 100).bytes()},
        {"two back",
         changed(Emf().redFill().add(33, {}).add(33, {}).brush(3, kBlack).select(3).add(33, {}))
             .add(34, {-2})
             .rectangle(0, 0, 100, 100)
             .bytes()},
        {"by number", changed(Emf().redFill().add(33, {}).brush(3, kBlack).select(3).add(33, {}))
                          .add(34, {1})
                          .rectangle(0, 0, 100, 100)
                          .bytes()},
    };
    // Red at (0, 0) and (99, 99) shows the clip and the half-scale transform are gone. Red rather
    // than white at the corner shows the white pen is gone too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage image = render(c.bytes);
        expectPixels(image, {{{0, 0}, kRed}, {{50, 50}, kRed}, {{99, 99}, kRed}});
    }

    // Windows metafiles keep the same state.
    const QImage image = render(Wmf(0, 0, 100, 100, 96)
                                    .redFill()
                                    .add(0x001E, {})
                                    .brush(kBlue)
                                    .select(2)
                                    .add(0x0416, {10, 10, 0, 0})  // INTERSECTCLIPRECT
                                    .add(0x0127, {quint16(-1)})
                                    .rectangle(0, 0, 100, 100)
                                    .bytes());
    // The blue brush takes slot 2 after redFill's two objects. The reversed clip words give (0,
    // 0)–(10, 10). quint16(−1) is the relative −1. Red at (50, 50) shows both the brush and the
    // clip restored.
    expectPixels(image, {{{5, 5}, kRed}, {{50, 50}, kRed}});
}

TEST(MetafileState, ClipRectanglesKeepDrawingInsideAndOutOfHoles) {
    // Takes the Wmf by value, so each clip case adds its full rectangle to its own copy of base.
    const auto full = [](Wmf wmf) { return wmf.rectangle(0, 0, 100, 100).bytes(); };
    const Wmf base = Wmf(0, 0, 100, 100, 96).redFill();
    // INTERSECTCLIPRECT (20,20)-(60,60): inside only.
    const QImage inside = render(full(Wmf(base).add(0x0416, {60, 60, 20, 20})));
    // The clip covers 20 to 59 in each direction, 40 pixels, so the right and bottom edges are
    // excluded.
    EXPECT_EQ(ink(inside), QRect(20, 20, 40, 40));
    // EXCLUDECLIPRECT (20,20)-(60,60): a hole.
    const QImage hole = render(full(Wmf(base).add(0x0415, {60, 60, 20, 20})));
    // The hole ends the same way: (59, 59) is inside it and stays white, while (60, 60) is drawn.
    expectPixels(hole,
                 {{{10, 10}, kRed}, {{40, 40}, kWhite}, {{59, 59}, kWhite}, {{60, 60}, kRed}});
    // Both, and moved by OFFSETCLIPRGN (10, 0).
    const QImage both = render(full(
        Wmf(base).add(0x0416, {80, 80, 0, 0}).add(0x0415, {60, 60, 20, 20}).add(0x0220, {0, 10})));
    // Shifting both clips by 10 in x (stored y first) leaves 10–89 drawn with a hole at 30–69. So
    // (5, 5) and (95, 40) are outside, (40, 40) is in the hole, and (15, 5) and (85, 40) are
    // drawn.
    expectPixels(both, {{{5, 5}, kWhite},
                        {{15, 5}, kRed},
                        {{40, 40}, kWhite},
                        {{85, 40}, kRed},
                        {{95, 40}, kWhite}});
    // An enhanced region: EXTSELECTCLIPRGN copy of two rectangles, then a reset.
    Bytes region;
    // The leading size is a placeholder patched below. The mode is 5, the copy the case names.
    // Then a 32-byte header, type 1, two rectangles of 32 bytes and the bounds, and finally the
    // corner squares (0,0)–(10,10) and (90,90)–(100,100).
    region.u32(0).u32(5).u32(32).u32(1).u32(2).u32(32).i32(0).i32(0).i32(100).i32(100);
    region.i32(0).i32(0).i32(10).i32(10).i32(90).i32(90).i32(100).i32(100);
    // The first field becomes the byte count after the size and mode: 72 − 8 = 64.
    region.data = patched32(region.data, 0, quint32(region.data.size() - 8));
    const QImage regions =
        render(Emf().redFill().add(75, region).rectangle(0, 0, 100, 100).bytes());
    // The two corner squares together span the whole picture, so the ink box is full while the
    // centre stays white.
    EXPECT_EQ(ink(regions), QRect(0, 0, 100, 100));
    expectPixels(regions, {{{5, 5}, kRed}, {{50, 50}, kWhite}, {{95, 95}, kRed}});
    const QImage reset =
        render(Emf().redFill().add(75, region).add(75, {0, 5}).rectangle(0, 0, 100, 100).bytes());
    expectPixels(reset, {{{50, 50}, kRed}});
}

TEST(MetafileState, PathsFillStrokeAndClip) {
    // A triangle recorded as a path, filled; the same path as a clip for a full rectangle.
    const auto triangle = [](Emf emf) {
        // The test's triangle has corners (0,0), (100,0) and (0,100); (10,10) is inside it and
        // (80,80) outside.
        return emf.add(59, {})
            .add(27, {0, 0})
            .add(54, {100, 0})
            .add(54, {0, 100})
            .add(61, {})
            .add(60, {});
    };
    const QImage filled = render(triangle(Emf().redFill()).add(62, {0, 0, 100, 100}).bytes());
    expectPixels(filled, {{{10, 10}, kRed}, {{80, 80}, kWhite}});
    const QImage clipped =
        render(triangle(Emf().redFill()).add(67, {5}).rectangle(0, 0, 100, 100).bytes());
    expectPixels(clipped, {{{10, 10}, kRed}, {{80, 80}, kWhite}});
    // Drawing inside a path only records it; an aborted path draws nothing.
    const QImage aborted =
        render(Emf().redFill().add(59, {}).rectangle(0, 0, 100, 100).add(68, {}).bytes());
    EXPECT_TRUE(ink(aborted).isEmpty());
}

// Text -------------------------------------------------------------------------------------------

Emf withFont(Emf emf, qint32 height, quint8 charset, const QString& face) {
    // Builds the logical font: height, width, escapement, orientation, weight 400, then eight
    // bytes in which the fourth is the character set.
    Bytes font;
    font.u32(1).i32(height).i32(0).i32(0).i32(0).i32(400);
    font.u8(0).u8(0).u8(0).u8(charset).u8(0).u8(0).u8(0).u8(0);
    const qsizetype faceAt = font.data.size();
    // The face is cut at 32 UTF-16 units and padded with zeros to 64 bytes, so any face name keeps
    // the record the same size.
    font.utf16(QStringView(face).left(32)).padTo(faceAt + 64);  // 32 units
    // The font becomes object 1 and is selected. A background mode of 1 is set, which the trailing
    // comment calls transparent.
    return emf.add(82, font).select(1).add(18, {1});            // transparent background
}

// EXTTEXTOUTA / EXTTEXTOUTW at (x, y).
Emf& textOut(Emf& emf, int x, int y, const QByteArray& text, bool wide, quint32 options = 0) {
    // Wide text is UTF-16 bytes, so the character count is half its byte count.
    const qint32 chars = qint32(wide ? text.size() / 2 : text.size());
    Bytes b;
    // Empty bounds (0,0,−1,−1), graphics mode 1 and scales of 1. The fields after the reference
    // point are the count, the string offset, the options, an empty rectangle and no spacing
    // array.
    b.i32(0).i32(0).i32(-1).i32(-1).u32(1).f32(1).f32(1);
    // The string offset 76 counts from the record's start: 8 for type and size, 28 for the fields
    // above, and 40 for this text header.
    b.i32(x).i32(y).u32(quint32(chars)).u32(76).u32(options).i32(0).i32(0).i32(0).i32(0).u32(0);
    // The parameters are padded to a multiple of 4 bytes, so the record size stays word-aligned.
    b.raw(text).padTo((b.data.size() + 3) / 4 * 4);
    return emf.add(wide ? 84 : 83, b);
}

// The UTF-16 bytes the wide text record carries.
QByteArray utf16(const QString& s) {
    return Bytes().utf16(s).data;
}

// Each case draws "Hg" at (50, 50) and checks the side of that point where the ink lands. The
// baseline case checks that the descender of g reaches past y = 51.
TEST(MetafileText, AlignmentPutsTheInkOnTheRightSideOfThePoint) {
    const struct {
        const char* what;
        quint32 align;
        std::function<bool(const QRect&)> placed;
    } cases[] = {
        {"left top", 0x00, [](const QRect& r) { return r.left() >= 50 && r.top() >= 50; }},
        {"right bottom", 0x0A, [](const QRect& r) { return r.right() <= 50 && r.bottom() <= 50; }},
        {"right baseline: the descender below the point", 0x1A,
         [](const QRect& r) { return r.right() < 50 && r.top() < 40 && r.bottom() > 51; }},
        {"centre top", 0x06,
         [](const QRect& r) { return r.left() < 50 && r.right() > 50 && r.top() >= 50; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Liberation Sans is named so the glyphs, and so the ink boxes, stay the same wherever the
        // tests' fonts are installed.
        Emf emf = withFont(Emf(), -20, 0, "Liberation Sans").add(22, {qint32(c.align)});
        const QRect box = ink(render(textOut(emf, 50, 50, "Hg", false).bytes()));
        // Empty ink would make every placement check pass, so it fails first.
        ASSERT_FALSE(box.isEmpty());
        EXPECT_TRUE(c.placed(box))
            << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
    }
}

// The same text is drawn from its 8-bit bytes in the font's character set and from Unicode, and
// the whole images must be identical.
TEST(MetafileText, EightBitTextIsReadInItsFontsCharacterSet) {
    // The same text as 8-bit bytes in the font's character set and as Unicode draws the same.
    const struct {
        const char* what;
        quint8 charset;
        const char* face;
        QByteArray bytes;
        QString unicode;
    } cases[] = {
        {"Big5", 136, "AR PL UMing TW", QByteArray("\xa4\xa4\xa4\xe5"), QStringLiteral("中文")},
        {"ANSI", 0, "Liberation Sans", QByteArray("\x80\xe9"), QStringLiteral("€é")},
        {"Symbol", 2, "Symbol", QByteArray("abp"), QStringLiteral("αβπ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Emf eight = withFont(Emf(), -30, c.charset, c.face);
        // For Symbol the Unicode side uses character set 0, so the Greek letters are drawn as
        // themselves rather than read as symbol codes.
        Emf wide = withFont(Emf(), -30, c.charset == 2 ? 0 : c.charset, c.face);
        const QImage fromBytes = render(textOut(eight, 10, 10, c.bytes, false).bytes());
        const QImage fromUnicode = render(textOut(wide, 10, 10, utf16(c.unicode), true).bytes());
        EXPECT_FALSE(ink(fromBytes).isEmpty());
        // Whole-image equality, so any difference in glyph, position or spacing fails. The
        // non-empty check above rules out two blank images.
        EXPECT_TRUE(fromBytes == fromUnicode);
    }
}

// For each code there are three fonts: the byte form, the private-use form and plain Unicode. Only
// the last uses character set 0.
TEST(MetafileText, SymbolCodesDrawTheCharactersSymbolShows) {
    // Each code, as 8-bit text and as the private-use character that wide text in a symbol font
    // carries, draws what the character it stands for draws as Unicode. Where URW's fonts are
    // installed (the tests' fonts include them) the face named Symbol answers with Standard
    // Symbols PS, whose glyphs sit at Symbol's codes, not at these characters. The characters
    // are ones the report's own faces have.
    const struct {
        quint8 code;
        char16_t unicode;
    } cases[] = {
        {'a', u'α'},  {'W', u'Ω'},  {'j', u'ϕ'},  {'J', u'ϑ'},  {0xB9, u'≠'}, {0xA3, u'≤'},
        {0xA5, u'∞'}, {0xA9, u'♥'}, {0xAE, u'→'}, {0xD6, u'√'}, {0xE5, u'∑'}, {0xF2, u'∫'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString(QChar(c.unicode)).toStdString());
        Emf eight = withFont(Emf(), -30, 2, "Symbol");
        Emf privateUse = withFont(Emf(), -30, 2, "Symbol");
        Emf unicode = withFont(Emf(), -30, 0, "Symbol");
        const QImage fromByte =
            render(textOut(eight, 10, 10, QByteArray(1, char(c.code)), false).bytes());
        const QImage fromPrivateUse = render(
            textOut(privateUse, 10, 10, utf16(QString(QChar(char16_t(0xF000 + c.code)))), true)
                .bytes());
        const QImage fromUnicode =
            render(textOut(unicode, 10, 10, utf16(QString(QChar(c.unicode))), true).bytes());
        EXPECT_FALSE(ink(fromUnicode).isEmpty());
        EXPECT_TRUE(fromByte == fromUnicode);
        EXPECT_TRUE(fromPrivateUse == fromUnicode);
    }
}

// Each case needs a match: the drawing must equal the one in the free face and must differ from
// the one in the unlike face. Equality alone would pass if every face fell back to the same font.
TEST(MetafileText, FacesAreMatchedWithoutCaseAndAChineseFaceKeepsItsCharacterSet) {
    // Text in a Windows face draws as in its free face, and not as in the face named unlike.
    const QByteArray chinese("\xa4\xa4\xa4\xe5");  // 中文 in Big5
    const struct {
        const char* face;
        quint8 charset;
        QByteArray text;
        const char* free;
        const char* unlike;
    } cases[] = {
        {"ARIAL", 0, "Hg", "Liberation Sans", "Liberation Serif"},
        {"times new roman", 0, "Hg", "Liberation Serif", "Liberation Sans"},
        {"courier new", 0, "Hg", "Liberation Mono", "Liberation Sans"},
        {"標楷體", 136, chinese, "AR PL UKai TW", "AR PL UMing TW"},
        {"dfkai-sb", 136, chinese, "AR PL UKai TW", "AR PL UMing TW"},
        {"細明體", 136, chinese, "AR PL UMing TW", "AR PL UKai TW"},
        // A face without the character set: the character set's Ming face.
        {"Arial", 136, chinese, "AR PL UMing TW", "AR PL UKai TW"},
    };
    // Draws the 8-bit text at 10, 10 in a 30-pixel font of the given face and character set, at
    // the 100-pixel natural size.
    const auto drawn = [](const char* face, quint8 charset, const QByteArray& text) {
        Emf emf = withFont(Emf(), -30, charset, QString::fromUtf8(face));
        return render(textOut(emf, 10, 10, text, false).bytes());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face);
        const QImage image = drawn(c.face, c.charset, c.text);
        EXPECT_FALSE(ink(image).isEmpty());
        EXPECT_TRUE(image == drawn(c.free, c.charset, c.text));
        EXPECT_FALSE(image == drawn(c.unlike, c.charset, c.text));
    }
}

TEST(MetafileText, SymbolTextStaysTextInAPdf) {
    // On a vector device the text is kept as text: read back from the PDF, Symbol's codes are
    // the Greek letters they show, not the Latin ones, and nothing is lost.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("symbol.pdf"));
    {
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        Emf emf = withFont(Emf(300, 50), -30, 2, "Symbol");
        const Picture picture =
            Picture::fromMetafile(Metafile::parse(textOut(emf, 10, 10, "abpS", false).bytes()));
        // The target is ten times the 300 × 50 natural size. The text must still come out as text,
        // not as shapes.
        picture.draw(painter, QRectF(0, 0, 3000, 500));
    }
    QProcess text;
    // "-" sends the extracted text to standard output. A missing pdftotext fails the wait, which
    // allows 30 s.
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    // Trimmed because pdftotext adds line and page ends around the four letters.
    EXPECT_EQ(QString::fromUtf8(text.readAllStandardOutput()).trimmed().toStdString(), "αβπΣ");
}

TEST(MetafileText, GlyphIndicesDrawNothingButTheOpaqueRectangle) {
    // The colour record placed before the text gives the blue that the rectangle is filled with.
    Emf emf = withFont(Emf(), -30, 0, "Liberation Sans").add(25, {qint32(colourRef(kBlue))});
    Bytes b;
    b.i32(0).i32(0).i32(-1).i32(-1).u32(1).f32(1).f32(1);
    // The option word 0x12 and the rectangle (60,60)–(80,80) come from the case. Two characters
    // follow as glyph numbers.
    b.i32(10).i32(10).u32(2).u32(76).u32(0x12).i32(60).i32(60).i32(80).i32(80).u32(0);
    b.u16(36).u16(37);  // glyphs 36 and 37
    const QImage image = render(emf.add(84, b).bytes());
    // Ink exactly at the rectangle, 20 × 20, shows the glyph numbers drew nothing outside it.
    EXPECT_EQ(ink(image), QRect(60, 60, 20, 20));
    EXPECT_EQ(image.pixel(70, 70), kBlue);
}

// Brushes, pens, bitmaps ------------------------------------------------------------------------

TEST(MetafileBrushes, HatchesRepeatEveryEightPixels) {
    // Which of the pixels of an 8 × 8 cell are hatch lines, whatever the cell's phase.
    const struct {
        const char* what;
        int hatch;
        std::function<bool(const QImage&, int, int)> line;
    } cases[] = {
        {"horizontal", 0, [](const QImage& i, int x, int y) { return i.pixel(x + 1, y) == kRed; }},
        {"vertical", 1, [](const QImage& i, int x, int y) { return i.pixel(x, y + 1) == kRed; }},
        {"forward diagonal \\", 2,
         [](const QImage& i, int x, int y) { return i.pixel(x + 1, y + 1) == kRed; }},
        {"backward diagonal /", 3,
         [](const QImage& i, int x, int y) { return i.pixel(x + 1, y - 1) == kRed; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Transparent background mode: the gaps keep the white.
        const QImage image = render(Wmf(0, 0, 64, 64, 96)
                                        .add(0x0102, {1})
                                        .brush(kRed, 2, c.hatch)
                                        .select(0)
                                        .pen(0, 5)
                                        .select(1)
                                        .rectangle(0, 0, 64, 64)
                                        .bytes());
        int lines = 0;
        // Examines the 8 × 8 cell at 16–23. Every red pixel must have its line neighbour, and must
        // repeat 8 pixels right and down. A single-pixel line crosses 8 pixels in each cell.
        for (int y = 16; y < 24; ++y) {
            for (int x = 16; x < 24; ++x) {
                const QRgb p = image.pixel(x, y);
                ASSERT_TRUE(p == kRed || p == kWhite) << x << "," << y;
                if (p == kRed) {
                    ++lines;
                    EXPECT_TRUE(c.line(image, x, y)) << x << "," << y;
                    EXPECT_EQ(image.pixel(x + 8, y + 8), kRed) << x << "," << y;
                }
            }
        }
        EXPECT_EQ(lines, 8);
    }
    // Cross hatches, on an opaque blue background.
    const QImage cross = render(Wmf(0, 0, 64, 64, 96)
                                    .add(0x0201, {int(colourRef(kBlue) & 0xffff), 0xff})
                                    .brush(kRed, 2, 4)
                                    .select(0)
                                    .pen(0, 5)
                                    .select(1)
                                    .rectangle(0, 0, 64, 64)
                                    .bytes());
    // The cross hatch is 8 horizontal plus 8 vertical pixels sharing one, so 15 are red. The
    // remaining 64 − 15 = 49 show the blue background.
    int red = 0;
    int blue = 0;
    for (int y = 16; y < 24; ++y) {
        for (int x = 16; x < 24; ++x) {
            red += cross.pixel(x, y) == kRed;
            blue += cross.pixel(x, y) == kBlue;
        }
    }
    EXPECT_EQ(red, 15);
    EXPECT_EQ(blue, 49);
}

TEST(MetafileBitmaps, BitmapsOfEveryDepthAreStretchedUpright) {
    // A 2 × 2 bitmap stretched over the 100 × 100 picture: a quadrant a pixel.
    const std::vector<QRgb> pixels = {kRed, qRgb(0, 255, 0), kBlue, kBlack};
    const std::vector<QRgb> palette = {kBlack, kRed, qRgb(0, 255, 0), kBlue};
    const struct {
        const char* what;
        QByteArray dib;
    } cases[] = {
        {"1 bit", dib(2, 2, 1, {kRed, kBlack, kBlack, kRed}, {kBlack, kRed})},
        {"4 bits", dib(2, 2, 4, pixels, palette)},
        {"8 bits", dib(2, 2, 8, pixels, palette)},
        {"8 bits top-down", dib(2, 2, 8, pixels, palette, true)},
        {"16 bits", dib(2, 2, 16, pixels)},
        {"24 bits", dib(2, 2, 24, pixels)},
        {"32 bits", dib(2, 2, 32, pixels)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The 1-bit case draws its own red-and-black diagonal, so its expected quadrants differ.
        const bool mono = std::string(c.what) == "1 bit";
        // STRETCHDIB: operation, usage, source size and origin, destination size and origin.
        const QImage wmf =
            render(Wmf(0, 0, 100, 100, 96)
                       .add(0x0F43, {0x20, 0xCC, 0, 2, 2, 0, 0, 100, 100, 0, 0}, c.dib)
                       .bytes());
        // STRETCHDIBITS with the header and the pixels apart.
        const qsizetype infoSize = 40 + 4 * qFromLittleEndian<quint32>(c.dib.constData() + 32);
        Bytes emfRecord;
        emfRecord.i32(0).i32(0).i32(99).i32(99).i32(0).i32(0).i32(0).i32(0).i32(2).i32(2);
        // The record's fixed part is 8 + 72 = 80 bytes, so the header starts at 80 and the pixels
        // at 80 + infoSize.
        emfRecord.u32(80).u32(quint32(infoSize)).u32(quint32(80 + infoSize));
        emfRecord.u32(quint32(c.dib.size() - infoSize)).u32(0).u32(0xCC0020).i32(100).i32(100);
        emfRecord.raw(c.dib);
        const QImage emf = render(Emf().add(81, emfRecord).bytes());
        // The Windows record and the enhanced record must both stretch the same 2 × 2 bitmap into
        // the same quadrants.
        for (const QImage& image : {wmf, emf}) {
            expectPixels(image, {{{25, 25}, mono ? kRed : pixels[0]},
                                 {{75, 25}, mono ? kBlack : pixels[1]},
                                 {{25, 75}, mono ? kBlack : pixels[2]},
                                 {{75, 75}, mono ? kRed : pixels[3]}});
        }
    }
}

TEST(MetafileBitmaps, RasterOperationsCombineWithWhatIsThere) {
    // The left half is first painted grey (PATBLT with a grey brush); then an operation over
    // the whole picture.
    const QRgb grey = qRgb(0x80, 0x80, 0x80);
    // A single red pixel, stretched over the whole picture by the bitmap cases.
    const QByteArray redBitmap = dib(1, 1, 24, {qRgb(255, 0, 0)});
    const auto blit = [&](quint32 rop, bool bitmap) {
        Wmf wmf(0, 0, 100, 100, 96);
        // Fills the left half with grey: height 100 and width 50, stored y first. The raster
        // operation is split into a low word then a high word.
        wmf.brush(grey).select(0).add(0x061D, {0x21, 0xF0, 100, 50, 0, 0});  // PATCOPY
        // The blue brush takes slot 1, after the grey brush in slot 0. The pattern cases paint
        // with it.
        wmf.brush(kBlue).select(1);
        if (bitmap) {  // DIBSTRETCHBLT
            wmf.add(0x0B41, {int(rop & 0xffff), int(rop >> 16), 1, 1, 0, 0, 100, 100, 0, 0},
                    redBitmap);
        } else {  // PATBLT
            wmf.add(0x061D, {int(rop & 0xffff), int(rop >> 16), 100, 100, 0, 0});
        }
        return render(wmf.bytes());
    };
    // Worked values on grey 0x80: inverting gives 0x7f. Red AND grey gives (0x80, 0, 0). Red OR
    // grey gives (255, 0x80, 0x80). Red XOR grey gives (0x7f, 0x80, 0x80). On white, XOR with red
    // leaves cyan.
    const struct {
        const char* what;
        quint32 rop;
        bool bitmap;
        QRgb onGrey;
        QRgb onWhite;
    } cases[] = {
        {"PATCOPY", 0xF00021, false, kBlue, kBlue},
        {"BLACKNESS", 0x000042, false, kBlack, kBlack},
        {"WHITENESS", 0xFF0062, false, kWhite, kWhite},
        {"DSTINVERT", 0x550009, false, qRgb(0x7f, 0x7f, 0x7f), kBlack},
        {"SRCCOPY", 0xCC0020, true, kRed, kRed},
        {"NOTSRCCOPY", 0x330008, true, qRgb(0, 255, 255), qRgb(0, 255, 255)},
        {"SRCAND", 0x8800C6, true, qRgb(0x80, 0, 0), kRed},
        {"SRCPAINT", 0xEE0086, true, qRgb(255, 0x80, 0x80), kWhite},
        {"SRCINVERT", 0x660046, true, qRgb(0x7f, 0x80, 0x80), qRgb(0, 255, 255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Probes in the middle of the grey half and of the white half, so each operation is
        // checked against two destinations.
        expectPixels(blit(c.rop, c.bitmap), {{{25, 50}, c.onGrey}, {{75, 50}, c.onWhite}});
    }
}

TEST(MetafileBitmaps, PatternBrushesTileAtTheirPixelSize) {
    // A 2 × 2 checkerboard, red on the diagonal, as DIBCREATEPATTERNBRUSH takes it: a DIB with
    // BS_DIBPATTERN or BS_PATTERN, or a Bitmap16 (rows from the top, 24 bits) that some writers
    // put in a BS_PATTERN.
    const QByteArray checker = dib(2, 2, 24, {kRed, kBlue, kBlue, kRed});
    Bytes bitmap16;
    // The 16-bit fields are 0, width 2, height 2 and 6 bytes a row; then 1 plane and 24 bits; then
    // the rows from the top.
    bitmap16.u16(0).u16(2).u16(2).u16(6).u8(1).u8(24);
    bitmap16.u8(0).u8(0).u8(255).u8(255).u8(0).u8(0);  // red, blue
    bitmap16.u8(255).u8(0).u8(0).u8(0).u8(0).u8(255);  // blue, red
    const struct {
        const char* what;
        int style;
        QByteArray pattern;
    } cases[] = {
        {"DIB, BS_DIBPATTERN", 5, checker},
        {"DIB, BS_PATTERN", 3, checker},
        {"Bitmap16, BS_PATTERN", 3, bitmap16.data},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing else is created, so the pattern brush is slot 0 and the null pen slot 1.
        const QImage image = render(Wmf(0, 0, 20, 20, 96)
                                        .add(0x0142, {c.style, 0}, c.pattern)
                                        .select(0)
                                        .pen(0, 5)
                                        .select(1)
                                        .rectangle(0, 0, 20, 20)
                                        .bytes());
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                // Red exactly where x + y is even means one pattern pixel per image pixel, tiled
                // from the picture's origin.
                ASSERT_EQ(image.pixel(x, y), (x + y) % 2 == 0 ? kRed : kBlue) << x << "," << y;
            }
        }
    }
}

// Drawing into the report -----------------------------------------------------------------------

TEST(MetafileDrawing, ScalesIntoTheTargetAndStaysInsideIt) {
    // Drawing spills beyond the box on every side: a red rectangle from -50 to 150.
    const QByteArray bytes =
        Wmf(0, 0, 100, 100, 96).redFill().rectangle(-50, -50, 150, 150).bytes();
    // The target is (40,60) 50 × 30 in a 200 × 200 image. Drawing that spills past the box must
    // still stop at the target's edges.
    const QImage image = render(bytes, QSize(200, 200), QRectF(40, 60, 50, 30));
    EXPECT_EQ(ink(image), QRect(40, 60, 50, 30));

    // The painter's own clip stays: the report clips a picture to its box.
    const Picture picture = Picture::fromMetafile(Metafile::parse(bytes));
    QImage clipped(100, 100, QImage::Format_RGB32);
    clipped.fill(kWhite);
    QPainter painter(&clipped);
    painter.setClipRect(0, 0, 30, 100);
    picture.draw(painter, QRectF(0, 0, 100, 100));
    // The painter's clip is unchanged after drawing, so a picture's own clipping does not replace
    // the report's.
    EXPECT_TRUE(painter.hasClipping());
    EXPECT_EQ(painter.clipBoundingRect(), QRectF(0, 0, 30, 100));
    painter.end();
    EXPECT_EQ(ink(clipped), QRect(0, 0, 30, 100));
}

TEST(MetafileDrawing, EmfPlusCommentsAreSkippedAndTheRecordsAfterThemDrawn) {
    Bytes comment;
    // Comment data of 24 bytes beginning with "EMF+", followed by an EMF+ record the player must
    // skip.
    comment.u32(24).raw("EMF+").u16(0x4001).u16(1).u32(28).u32(16).u32(0x10).u32(1);
    const QImage image = render(
        Emf().add(70, comment).redFill().add(0x99, {1, 2, 3}).rectangle(0, 0, 50, 50).bytes());
    EXPECT_EQ(ink(image), QRect(0, 0, 50, 50));
}

TEST(MetafileDrawing, SaveAndLoadRoundTripTheMetafileItself) {
    const QByteArray bytes = Emf(60, 40).redFill().rectangle(10, 10, 30, 30).bytes();
    const Picture picture = Picture::fromMetafile(Metafile::parse(bytes));
    QByteArray page;
    {
        QDataStream out(&page, QIODevice::WriteOnly);
        // Saved into a page stream, the way the page file stores a picture.
        picture.save(out);
    }
    QDataStream in(page);
    const Picture loaded = Picture::load(in);
    EXPECT_EQ(loaded.kind(), PictureKind::Metafile);
    EXPECT_EQ(loaded.naturalSize(), QSize(60, 40));
    const auto drawn = [](const Picture& p) {
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(kWhite);
        QPainter painter(&image);
        p.draw(painter, QRectF(0, 0, 60, 40));
        return image;
    };
    const QImage a = drawn(picture);
    const QImage b = drawn(loaded);
    // The loaded picture must draw pixel for pixel like the original. Its ink box, 20 × 20 at (10,
    // 10), confirms the rectangle.
    EXPECT_TRUE(a == b);
    EXPECT_EQ(ink(b), QRect(10, 10, 20, 20));

    // A damaged metafile in the page file is refused like any damaged picture.
    QByteArray damaged;
    {
        QDataStream out(&damaged, QIODevice::WriteOnly);
        // Writes the metafile kind, then only the first 60 bytes of the metafile.
        out << qint32(PictureKind::Metafile) << bytes.left(60);
    }
    QDataStream bad(damaged);
    try {
        Picture::load(bad);
        FAIL() << "loaded";
    } catch (const Error& e) {
        // The page-file reader reports its own message, not the metafile reader's.
        EXPECT_EQ(e.message().toStdString(), "The picture in the file is damaged");
    }
}

// Files made by other programs, from the shared test folder next to the repository, and the
// inputs the fuzzers once broke the readers with.

TEST(MetafileSamples, SharedMetafilesLoadAndDrawOrAreRefused) {
    // INVOICE_SOURCE_DIR is a build macro pointing at the source tree. The samples live in a
    // folder beside it.
    const QDir dir(QStringLiteral(INVOICE_SOURCE_DIR "/../shared/testdata/pictures"));
    if (!dir.exists()) {
        // Said loudly; in CI the samples must be there.
        std::fprintf(stderr, "NOT CHECKED: no shared sample pictures at %s\n",
                     qPrintable(dir.path()));
        // On a CI machine (CI set and not empty) missing samples fail the test; elsewhere the test
        // is skipped.
        if (!qEnvironmentVariableIsEmpty("CI")) {
            FAIL() << "no shared sample pictures at " << dir.path().toStdString();
        }
        GTEST_SKIP() << "no shared sample pictures at " << dir.path().toStdString();
    }
    const QStringList names = dir.entryList({"*.wmf", "*.emf"}, QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // Files named nonplaceable are Windows metafiles without the placeable header, which are
        // refused.
        if (name.startsWith("nonplaceable")) {
            EXPECT_EQ(
                [&] {
                    try {
                        loadPicture(dir.filePath(name));
                    } catch (const Error& e) {
                        return e.message().toStdString();
                    }
                    return std::string();
                }(),
                kMetafileNotValid);
            continue;
        }
        Picture picture;
        ASSERT_NO_THROW(picture = loadPicture(dir.filePath(name)));
        EXPECT_EQ(picture.kind(), PictureKind::Metafile);
        const QSize size = picture.naturalSize();
        ASSERT_FALSE(size.isEmpty());
        QImage image(size, QImage::Format_RGB32);
        image.fill(kWhite);
        QPainter painter(&image);
        picture.draw(painter, QRectF(QPointF(0, 0), size));
        painter.end();
        // Every accepted sample must draw some ink at its natural size.
        EXPECT_FALSE(ink(image).isEmpty());
    }
}

TEST(MetafileSamples, FuzzerRegressionInputsAreReadSafely) {
    const QString root = QStringLiteral(INVOICE_SOURCE_DIR "/fuzz/regressions");
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    int inputs = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ++inputs;
        // Bitmaps and icons are loaded through a file named with their extension. The temporary
        // directory, and the copy in it, is removed at the end of each pass.
        if (path.contains("/bitmap/") || path.contains("/icon/")) {
            QTemporaryDir dir;
            const QString name = dir.filePath(path.contains("/bitmap/") ? "in.bmp" : "in.ico");
            QFile copy(name);
            ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
            copy.write(bytes);
            copy.close();
            try {
                loadPicture(name);
            } catch (const Error&) {
            }
            continue;
        }
        // A refusal is a pass; the test only asks that reading and playing an input return or
        // throw, never crash or hang.
        try {
            const std::shared_ptr<const Metafile> metafile = Metafile::parse(bytes);
            QImage image(64, 64, QImage::Format_RGB32);
            image.fill(kWhite);
            QPainter painter(&image);
            metafile->play(painter, QRectF(0, 0, 64, 64));
        } catch (const Error&) {
        }
    }
    // An empty or missing folder is reported as a skip, not a pass.
    if (inputs == 0) {
        GTEST_SKIP() << "no regression inputs under " << root.toStdString();
    }
}

}  // namespace

namespace {

// A picture whose drawing would cost without end is refused when it is read, soon; one within
// the budget is drawn for a screen once a size and drawn again from that image, alike.
TEST(MetafileWork, CostlyClipPathsAreRefusedAndScreensReuseTheDrawing) {
    QElapsedTimer timer;
    timer.start();
    // The picture must be refused in under 10 s.
    EXPECT_EQ(refusal(testing_support::clipPathMetafile(249'998)),
              "Metafile is too complex to draw");
    EXPECT_LT(timer.elapsed(), 10000);

    const Picture picture =
        Picture::fromMetafile(Metafile::parse(testing_support::clipPathMetafile(20, 100)));
    const QRectF target(0, 0, 100, 100);
    QImage played(100, 100, QImage::Format_ARGB32_Premultiplied);
    played.fill(Qt::white);
    {
        QPainter painter(&played);
        picture.draw(painter, target);
    }
    // Not white at the centre shows the clipped drawing produced ink.
    EXPECT_NE(played.pixel(50, 50), qRgb(255, 255, 255));  // the red rectangle, clipped
    // Two passes: the first draws for this size, and the second must come out the same. Both must
    // equal the direct drawing exactly.
    for (int pass = 0; pass < 2; ++pass) {
        QImage cached(100, 100, QImage::Format_ARGB32_Premultiplied);
        cached.fill(Qt::white);
        QPainter painter(&cached);
        picture.drawCached(painter, target);
        painter.end();
        EXPECT_EQ(cached, played) << "pass " << pass;
    }
}

}  // namespace
