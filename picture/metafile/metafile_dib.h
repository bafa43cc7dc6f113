#pragma once

// Device-independent bitmaps inside metafiles: a BITMAPCOREHEADER or BITMAPINFOHEADER (or a
// later version), a colour table, then the pixel rows.

#include <QByteArrayView>
#include <QImage>

namespace invoice::metafile {

// What all the bitmaps of one metafile may decode to together.
class BitmapBudget {
  public:
    // Throws invalid() when the pixels would go over the budget.
    void spend(qint64 pixels);

  private:
    qint64 spent_ = 0;
};

struct Dib {
    QImage image;          // null: a kind we do not decode (JPEG or PNG inside, say)
    bool bottomUp = true;  // the rows are stored from the bottom
};

constexpr quint32 kDibRgbColours = 0;
constexpr quint32 kDibPaletteColours = 1;

// Decodes a bitmap whose header and colour table are info and whose pixels are bits. With
// keepAlpha the fourth byte of 32-bit pixels is the (premultiplied) alpha, else they are opaque.
// scanLines >= 0: bits hold only that many rows, the bottom ones (SETDIBITSTODEVICE).
// Throws invalid() on a malformed bitmap, one over the size limits or the budget.
Dib decodeDib(QByteArrayView info, QByteArrayView bits, quint32 usage, BitmapBudget& budget,
              bool keepAlpha = false, qint64 scanLines = -1);

// The size of the header and colour table at the start of a packed bitmap, where the pixels
// follow at once. Throws invalid() when that is more than the bytes given.
qsizetype packedDibInfoSize(QByteArrayView packed, quint32 usage);

}  // namespace invoice::metafile
