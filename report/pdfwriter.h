#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QPdfWriter>
#include <QRectF>
#include <QSizeF>
#include <memory>
#include <vector>

#include "layout.h"
#include "pagesetup.h"
#include "pdfmetadata.h"

namespace invoice {

class Picture;

// A PDF writer of the layout's resolution that is never drawn on: the positions on it are the
// ones of every PDF writer, so the PDF's pages are laid out and their texts shaped on it.
struct PdfMeasure {
    PdfMeasure() { writer.setResolution(kLayoutDpi); }
    QBuffer nowhere;
    QPdfWriter writer{&nowhere};
};

// Writes pages laid out at the layout's resolution (kLayoutDpi) straight as a PDF: each text as
// the glyphs Qt shapes for it on that device, placed where QPainter::drawText places them,
// in one positioned string a run of glyphs of one face; the fonts embedded as subsets with
// their characters (ToUnicode); lines and white fills as path operators; compressed pages.
// Pictures are not written (canWrite). Each page may be placed on a sheet of another size.
class PdfWriter {
  public:
    struct Options {
        QSizeF pagePt;      // the page's size in points
        bool pdfA = false;  // PDF/A-1b: XMP metadata repeating the information, sRGB intent
        // The sheet each page is put on, in points, where fit places the page (scaled, its
        // top-left corner moved): a printed sheet. Empty: the page is the sheet.
        QSizeF sheetPt{};
        SheetFit fit{};
    };
    explicit PdfWriter(Options options);
    ~PdfWriter();
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    // Whether pages with this marks picture can be written: only without one.
    static bool canWrite(const Picture& picture);

    // Adds a page after a white fill of firstFill (unless it is empty), leaving out the white
    // fills of the operations marked in leftOut (as drawPage does).
    void addPage(const PageDrawing& drawing, const QRectF& firstFill,
                 const std::vector<char>& leftOut);
    int pages() const;
    // The whole document with its information. Throws Error.
    QByteArray finish(const PdfDocumentInfo& info);

  private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The bytes of data compressed with zlib (the PDF's FlateDecode) at level (0 to 9).
QByteArray deflated(const QByteArray& data, int level);

}  // namespace invoice
