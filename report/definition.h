#pragma once

#include <QString>
#include <vector>

namespace invoice {

// The invoice report's definition as data: the page, three bands and their elements, every
// length in design pixels (96 to the inch) unless named otherwise.

enum class ElementKind { Label, DBText, Line, Image };
enum class Alignment { Left, Right };
enum class Charset { Western, Big5, SystemDefault };
enum class BandType { PageHeader, Detail, Summary };

struct FontSpec {
    QString face;  // as the report names it; substituted when drawn
    int pointSize = 10;
    bool bold = false;
    Charset charset = Charset::Western;
};

struct ElementDef {
    QString name{};
    ElementKind kind = ElementKind::Label;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    QString content{};  // the caption of a label, the field of a data-bound text
    Alignment alignment = Alignment::Left;
    FontSpec font{};
    QString title{};  // what the clerk calls it: "remark", "P.O. number", "amount"
    // A number text: drawn whole on one line, at a smaller size when it does not fit its box.
    bool number = false;
    // The element must show a text: an empty one is a finding of the pre-print check.
    bool required = false;
    // The amount in words: the pre-print check reads it back and compares it with the total.
    bool amountInWords = false;
};

struct BandDef {
    QString name;
    BandType type = BandType::Detail;
    int height = 0;
    int width = 0;
    std::vector<ElementDef> elements;  // in drawing order
};

struct PageDef {
    double paperWidthMm = 215.9;  // Letter
    double paperLengthMm = 279.4;
    double topMarginMm = 10.0;
    double bottomMarginMm = 10.0;
    double leftMarginMm = 10.0;
    double rightMarginMm = 10.0;
};

struct ReportDef {
    QString name;
    PageDef page;
    BandDef pageHeader;
    BandDef detail;
    BandDef summary;
};

// QuickRep1, the commercial invoice.
const ReportDef& QuickRep1();

// One design pixel in millimetres.
constexpr double kMmPerDesignPixel = 25.4 / 96.0;

// A band's height in millimetres, exact and as the page advances (whole tenths of a millimetre).
double bandHeightMm(const BandDef& band);
double bandAdvanceMm(const BandDef& band);

}  // namespace invoice
