#pragma once

#include <QByteArray>
#include <QHash>
#include <QRawFont>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace invoice {

// A font embedded in a PDF as a subset of the glyphs its pages use: a Type 0 font with the
// encoding Identity-H over a CIDFontType2 whose character ids are the glyph ids of the
// original font (a CIDToGIDMap maps them to the subset's glyphs). Only TrueType outlines
// (a glyf table) are embedded; other faces are drawn as outlines (embeddable()).
class PdfFont {
  public:
    explicit PdfFont(const QRawFont& font);
    ~PdfFont();
    PdfFont(const PdfFont&) = delete;
    PdfFont& operator=(const PdfFont&) = delete;

    bool embeddable() const { return embeddable_; }
    int unitsPerEm() const { return unitsPerEm_; }
    // The advance of a glyph in thousandths of the font's size, as the PDF's widths give it.
    int width(quint32 glyph) const;
    // Takes a glyph into the subset with the characters it shows (empty: none known).
    void use(quint32 glyph, const QString& characters);

    // Writes the font's objects with the numbers that newObject hands out: the Type 0 font
    // itself as number typeZero, reserved before. Throws Error when the subset cannot be made.
    using WriteObject = std::function<void(int number, const QByteArray& dictionary,
                                           const QByteArray* stream, bool compress)>;
    void write(int typeZero, const std::function<int()>& newObject,
               const WriteObject& writeObject) const;

  private:
    QByteArray subsetTag() const;
    QByteArray fontProgram(QByteArray* cidToGid) const;
    QByteArray toUnicode() const;
    QByteArray widths() const;
    QByteArray cidSet() const;

    QRawFont font_;
    bool embeddable_ = false;
    int unitsPerEm_ = 1000;
    QByteArray postscriptName_;
    QByteArray hmtx_;
    int longMetrics_ = 0;
    std::map<quint32, QString> used_;  // glyph → characters, in glyph order
};

// The fonts of one document, by face.
class PdfFonts {
  public:
    // The font of a glyph run's face and the PDF resource name it is known by; a font first
    // seen gets a new object number from newObject.
    struct Entry {
        PdfFont* font;
        QByteArray resource;  // "F1"
        int object;
    };
    Entry find(const QRawFont& font, const std::function<int()>& newObject);
    const std::vector<Entry>& entries() const { return entries_; }

  private:
    std::vector<std::unique_ptr<PdfFont>> fonts_;
    std::vector<Entry> entries_;
    QHash<QString, size_t> byKey_;
};

}  // namespace invoice
