#pragma once

#include <QByteArray>
#include <QRectF>
#include <QSize>
#include <memory>

class QPainter;

namespace invoice {

namespace metafile {
struct Content;
}

// A Windows metafile that the shipping marks are drawn from: a placeable Windows metafile or an
// enhanced metafile, read and checked once, drawn as vectors as often as needed. Read-only once
// made; share it through std::shared_ptr<const Metafile>.
//
// What the reader refuses (every refusal throws Error):
//   "Stream read error"      the bytes end inside the headers;
//   "Metafile is not valid"  neither kind, a Windows metafile without the placeable header, or
//                            anything that makes the content unusable: a record of size 0 or
//                            one running past the end (a file cut short), counts or offsets
//                            that do not fit their record, more than 1,000,000 records (the
//                            end-of-file record counted), an object number of 65536 or more, a
//                            bitmap over 16384 pixels a side or 64 million pixels (or bitmaps
//                            over 128 million pixels together), a picture over 16384 pixels a
//                            side at 96 dpi;
//   "Metafile is too complex to draw"  drawing it once would take more work than a play may
//                            do (kWorkBudget in metafile_records.h: commands, path elements,
//                            characters, clip region rectangles and rows together).
// Records we do not draw are skipped; a file ends at its end-of-file record or, lacking one, at
// the end of the bytes.
class Metafile {
  public:
    enum class Format { Windows, Enhanced };

    // Reads a whole file's content. Throws Error as above.
    static std::shared_ptr<const Metafile> parse(const QByteArray& bytes);

    ~Metafile();
    Metafile(const Metafile&) = delete;
    Metafile& operator=(const Metafile&) = delete;

    Format format() const;
    // The size on the report in pixels at 96 dpi: the placeable header's box, or the frame of
    // an enhanced metafile.
    QSize naturalSize() const;
    // The file's bytes as read.
    const QByteArray& bytes() const { return bytes_; }

    // Draws the picture scaled into target (coordinates of the painter), clipped to it, as
    // vectors. Leaves the painter's state as it was. Returns false when the drawing stopped
    // part of the way for lack of work budget, which a metafile that parse() took never does.
    bool play(QPainter& painter, const QRectF& target) const;

  private:
    Metafile(Format format, QByteArray bytes, std::unique_ptr<metafile::Content> content);

    Format format_;
    QByteArray bytes_;
    std::unique_ptr<const metafile::Content> content_;
};

}  // namespace invoice
