#pragma once

#include <QRectF>
#include <QSize>
#include <QString>
#include <vector>

#include "definition.h"

namespace invoice {

// Something a printed page loses, found while the page is laid out: the pre-print check.
struct Finding {
    enum class Kind {
        TextCut,          // lines or characters of a text do not fit its box
        NumberShrunk,     // a number drawn smaller than its element's font
        MissingGlyph,     // characters that no installed face can draw
        PictureClipped,   // the marks picture is larger than its box
        Missing,          // an element that must show a text shows none
        WordsDiffer,      // the amount in words reads another amount than the total
        WordsUnread,      // the amount in words cannot be read back to an amount
        QuantityDiffers,  // a line's amount was made from another quantity than it prints
        ValueCut,         // a value the invoice line table's field size cut before layout
    };
    Kind kind = Kind::TextCut;
    int page = 0;      // the first page it is on, from 1
    int lastPage = 0;  // the last of the pages in a row that lose the same
    const ElementDef* element = nullptr;
    int row = -1;        // a detail band's element: the table row (invoice line) it shows, from 0
    QRectF boxMm;        // the element's box on the page, millimetres from the sheet's top-left
    QString text;        // TextCut, NumberShrunk: the whole text; MissingGlyph: the characters
    int lineCount = 0;   // TextCut: the lines the text breaks into
    int linesShown = 0;  // TextCut: the lines the box shows
    int boxLines = 0;    // TextCut: the lines the box can hold
    int characterCount = 0;  // TextCut, ValueCut: the characters of the text
    int charactersCut = 0;   // TextCut: characters cut from the lines shown; ValueCut: from the
                             // value
    int bytesKept = 0;       // ValueCut: the bytes the field keeps
    int charactersLost = 0;  // TextCut: every character not printed
    double pointSize = 0;    // NumberShrunk: the size drawn
    double pastBoxMm = 0;    // NumberShrunk: how far it reaches past its box at the smallest size
    QString face;            // MissingGlyph: the face that draws the text
    QSize pictureSize;       // PictureClipped: the picture's size in design pixels
    qint64 wordsCents = 0;   // WordsDiffer: what the words read, in cents
    qint64 totalCents = 0;   // WordsDiffer: the total, in cents
    QString problem;         // WordsUnread: why the words cannot be read
    double amountQuantity = 0;  // QuantityDiffers: the quantity the amount was made from
};

// One line for the clerk: where ("page 1", "pages 1-3", the invoice line of a detail band, the
// element's name) and what is lost: "page 1, remark: 3 lines of 13 do not fit". The amount in
// words is checked rather than lost: "page 1: amount in words reads 949.23, the total is
// 949.32", "page 1: amount in words not checked: FOURTY is not a number word"; and so is a
// quantity: "page 1, invoice line 2: quantity 2.5 prints as 2; its amount uses 2.5". A value
// the invoice's table cut before the page was laid out: "page 1, remark: 21 of 221 characters
// cut; the invoice keeps 200 bytes".
QString describeFinding(const Finding& finding);

// Adds the findings of one page: a finding the page before had too (a text of the page header
// cut the same way on every page) extends that one's pages instead of coming again.
void addPageFindings(std::vector<Finding>& findings, const std::vector<Finding>& ofPage,
                     int pageNumber);

}  // namespace invoice
