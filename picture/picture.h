#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <memory>

class QDataStream;
class QPainter;

namespace invoice {

class Metafile;
class RenderCache;

// The largest picture files read. Marks pictures are scanned or drawn logos of some kilobytes
// to a few megabytes. A bitmap or icon may take 256 MiB, which holds the largest bitmap we
// decode (64 million pixels at 32 bits) with its headers; it is read as it is decoded. A
// metafile is read whole and its records become drawing commands several times its size, so
// it may take 64 MiB, some ten times the largest drawn logo.
constexpr qint64 kMaxImageFileBytes = qint64(256) << 20;
constexpr qint64 kMaxMetafileFileBytes = qint64(64) << 20;

enum class PictureKind { Empty, Bitmap, Icon, Metafile };

// A picture of the shipping marks. A value: copies share the read-only content, so a copy is
// an independent snapshot.
class Picture {
  public:
    Picture() = default;

    PictureKind kind() const { return kind_; }
    bool isEmpty() const { return kind_ == PictureKind::Empty || (image_.isNull() && !metafile_); }
    // Size in picture pixels; on the report one picture pixel is one screen pixel at 96 dpi.
    // A metafile's is its placeable header's box or its frame at 96 dpi.
    QSize naturalSize() const;

    // Draws the whole picture scaled into target (device coordinates of the painter). A
    // metafile is drawn as vectors, clipped to target.
    void draw(QPainter& painter, const QRectF& target) const;
    // Draws as draw() does, but on a screen: on an image, pixmap or widget, under a transform
    // that only scales and moves, a metafile is played once into an image of the target's size
    // in device pixels and device pixel ratio, and later draws of that size reuse the image
    // (the last four sizes are kept, shared by the picture's copies). A PDF, a printer or a
    // QPicture gets the vectors, as from draw(). On the screen, raster operations that read
    // the destination act on the picture's own drawing only.
    void drawCached(QPainter& painter, const QRectF& target) const;

    static Picture fromImage(PictureKind kind, QImage image);
    static Picture fromMetafile(std::shared_ptr<const Metafile> metafile);

    // Writes the picture to a stream, and reads one back (the preview's page file). Writing
    // throws Error ("The picture (W × H pixels) cannot be saved") and writes nothing when the
    // image cannot be written as PNG or is over 16384 pixels a side, which reading would
    // refuse. Reading throws Error when the data is not a picture written by save().
    void save(QDataStream& stream) const;
    static Picture load(QDataStream& stream);

  private:
    void drawBitmap(QPainter& painter, const QRectF& target) const;
    PictureKind kind_ = PictureKind::Empty;
    QImage image_;
    std::shared_ptr<const Metafile> metafile_;  // metafiles: read once, shared by copies
    std::shared_ptr<RenderCache> renders_;      // metafiles: images drawn for the screen
};

// The extension of a file name: the text after its last full stop, provided no path separator
// follows that full stop; otherwise empty.
QString pictureExtension(const QString& fileName);

// Loads a picture by the extension of its name, in any case: bmp (bitmap), ico (icon), wmf and
// emf (metafiles), none (the empty picture, nothing is read). The file must be a regular file
// (a FIFO, device, folder or socket is refused without waiting for it) of at most
// kMaxImageFileBytes (bitmaps, icons) or kMaxMetafileFileBytes. A zero-byte bitmap file is an
// empty bitmap; an icon shows its largest image of at most 32 × 32 pixels, else its first;
// pictures claiming more than 16384 pixels a side or 64 million pixels are refused. A .wmf or
// .emf file holds a placeable Windows metafile or an enhanced metafile, told apart by content
// (see Metafile for what is refused). Throws
// Error with the message the user is shown: "Unknown picture file extension (.%s)",
// "Cannot open file %s", "Cannot open file %s: it is a FIFO, not a file" (a character
// device, a socket; a folder cannot be opened), "The picture file %s is too large: %d MiB, at most
// 256 MiB" (64 for a metafile), "Bitmap image is not valid", "Icon image is not valid", "Metafile
// is not valid", "Stream read error". With why (the command line's --marks) a file that cannot be
// opened tells the reason: "Cannot open file %s: no such file" (it is a folder, too many levels
// of links, ...); the window's box keeps the bare message.
enum class OpenFailure { Bare, WithReason };
Picture loadPicture(const QString& fileName, OpenFailure why = OpenFailure::Bare);

}  // namespace invoice
