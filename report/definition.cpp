/*
 * Builds the invoice report definition as constant data. Small builders fill ElementDef records
 * for labels, data-bound texts, rules and number texts, and makeQuickRep1 arranges them in the
 * page header, detail and summary bands. The result is built once and handed out by reference, so
 * pointers to its bands stay valid for the whole run. The two height functions turn a band's
 * design-pixel height into millimetres: one exact for fit tests, one rounded to tenths for
 * advancing the page position.
 */
#include "definition.h"

#include <cmath>

namespace invoice {
namespace {

// kMing is the face of every helper-built label and field and of QRLabel1; kKai is used only by
// QRLabel26.
const QString kMing = QStringLiteral("細明體");
const QString kKai = QStringLiteral("標楷體");

// A caption label in kMing at 10 pt, not bold, in the given charset. Designated initializers must
// follow ElementDef's member order, so reordering that struct breaks these builders. Members left
// out keep their defaults, so number, required and amountInWords stay false.
ElementDef label(const char* name, const char* title, int l, int t, int w, int h,
                 const QString& caption, Charset charset, Alignment alignment = Alignment::Left) {
    return {.name = QLatin1String(name),
            .kind = ElementKind::Label,
            .left = l,
            .top = t,
            .width = w,
            .height = h,
            .content = caption,
            .alignment = alignment,
            .font = {kMing, 10, false, charset},
            .title = QLatin1String(title)};
}

// A data-bound text whose content holds the table field name that layoutPage looks up for each
// row. Its font is always kMing 10 pt Western, whatever the field holds.
ElementDef field(const char* name, const char* title, int l, int t, int w, int h,
                 const char* fieldName, Alignment alignment = Alignment::Left) {
    return {.name = QLatin1String(name),
            .kind = ElementKind::DBText,
            .left = l,
            .top = t,
            .width = w,
            .height = h,
            .content = QLatin1String(fieldName),
            .alignment = alignment,
            .font = {kMing, 10, false, Charset::Western},
            .title = QLatin1String(title)};
}

// A rule, which layoutPage draws as one horizontal line through the middle of its box. Its height
// only shifts the line down by half of it, and content and font stay empty.
ElementDef line(const char* name, int l, int t, int w, int h) {
    return {.name = QLatin1String(name),
            .kind = ElementKind::Line,
            .left = l,
            .top = t,
            .width = w,
            .height = h,
            .title = QLatin1String(QT_TRANSLATE_NOOP("invoice::ReportElements", "rule"))};
}

// Takes the element by value and returns the marked copy, so it can wrap a builder call inline.
ElementDef numberText(ElementDef element) {
    element.number = true;
    return element;
}

// Positions are design pixels from each band's top-left corner; the band's own top on the page
// comes from pagination. QT_TRANSLATE_NOOP stores each title untranslated while letting the
// translation tools collect it in the invoice::ReportElements context.
ReportDef makeQuickRep1() {
    using C = Charset;
    ReportDef r;
    r.name = QStringLiteral("QuickRep1");

    // The band initializer order is name, type, height, width, elements. The width of 740 px is
    // 740 × 25.4 / 96 ≈ 195.79 mm, which fits the 195.9 mm between Letter's 10 mm side margins.
    r.pageHeader = {QStringLiteral("PageHeaderBand1"), BandType::PageHeader, 366, 740, {}};
    auto& h = r.pageHeader.elements;
    h.push_back(
        {.name = QStringLiteral("QRLabel1"),
         .kind = ElementKind::Label,
         .left = 224,
         .top = 4,
         .width = 305,
         .height = 22,
         .content = QStringLiteral("ZE VIZIRADODI  VEZOROVEDED"),
         .font = {kMing, 16, false, C::Western},
         .title = QLatin1String(QT_TRANSLATE_NOOP("invoice::ReportElements", "company name"))});
    h.push_back(label("QRLabel2", QT_TRANSLATE_NOOP("invoice::ReportElements", "company address"),
                      184, 29, 433, 17,
                      QStringLiteral("12, Lane 345, Harbour Rd., Sec.6, Eastvale 999"), C::Big5));
    // The line is drawn at the middle of its box: a top of 276 plus half of 4 puts it 278 px below
    // the header's top.
    h.push_back(line("QRShape4", 9, 276, 715, 4));
    h.push_back(label("QRLabel3",
                      QT_TRANSLATE_NOOP("invoice::ReportElements", R"("Consignee" caption)"), 14,
                      152, 82, 17, QStringLiteral("Consignee\uFF1A"), C::Big5));
    h.push_back(line("QRShape1", 13, 250, 715, 1));
    h.push_back(label("QRLabel19",
                      QT_TRANSLATE_NOOP("invoice::ReportElements", R"("Shipped by" caption)"), 14,
                      202, 82, 17, QStringLiteral("Shipped by:"), C::Big5));
    h.push_back(label("QRLabel20", QT_TRANSLATE_NOOP("invoice::ReportElements", "carrier"), 106,
                      202, 261, 17, QStringLiteral("ZE DEVADIZODU(ZA) VUVUDIVODAD"), C::Big5));
    h.push_back(label("QRLabel21",
                      QT_TRANSLATE_NOOP("invoice::ReportElements", R"("Shipped from" caption)"), 13,
                      217, 99, 17, QStringLiteral("Shipped from:"), C::Big5));
    h.push_back(label(
        "QRLabel22", QT_TRANSLATE_NOOP("invoice::ReportElements", R"("Final Destination" caption)"),
        15, 233, 130, 17, QStringLiteral("Final Destination:"), C::Big5));
    h.push_back(label("QRLabel23",
                      QT_TRANSLATE_NOOP("invoice::ReportElements", R"("Mark & Nos" heading)"), 19,
                      258, 86, 17, QStringLiteral("Mark & Nos"), C::Big5));
    h.push_back(
        label("QRLabel24",
              QT_TRANSLATE_NOOP("invoice::ReportElements", R"("Description of goods" heading)"),
              158, 258, 163, 17, QStringLiteral("Description of goods"), C::Big5));
    h.push_back(label("QRLabel25",
                      QT_TRANSLATE_NOOP("invoice::ReportElements", R"("Quantity" heading)"), 406,
                      258, 63, 17, QStringLiteral("Quantity"), C::Big5));
    // Built directly because it alone uses kKai, at 12 pt bold.
    h.push_back({.name = QStringLiteral("QRLabel26"),
                 .kind = ElementKind::Label,
                 .left = 333,
                 .top = 75,
                 .width = 92,
                 .height = 25,
                 .content = QStringLiteral(" INVOICE"),
                 .font = {kKai, 12, true, C::Big5},
                 .title = QLatin1String(QT_TRANSLATE_NOOP("invoice::ReportElements", "title"))});
    h.push_back(field("QRDBText11", QT_TRANSLATE_NOOP("invoice::ReportElements", "invoice number"),
                      627, 111, 102, 14, "CINV"));
    h.push_back(label("QRLabel5", QT_TRANSLATE_NOOP("invoice::ReportElements", "port of loading"),
                      106, 217, 246, 17, QStringLiteral("HO CHI MINH CITY      TO: "), C::Big5));
    h.push_back(label("QRLabel7",
                      QT_TRANSLATE_NOOP("invoice::ReportElements", R"("Invoice No" caption)"), 538,
                      111, 86, 17, QStringLiteral("Invoice No: "), C::Big5));
    h.push_back(label("QRLabel8", QT_TRANSLATE_NOOP("invoice::ReportElements", R"("Date" caption)"),
                      580, 135, 39, 17, QStringLiteral("Date:"), C::Big5));
    h.push_back(field("QRDBText2", QT_TRANSLATE_NOOP("invoice::ReportElements", "date"), 626, 134,
                      103, 14, "DATES"));
    h.push_back(line("QRShape2", 9, 252, 715, 1));
    h.push_back(label("QRLabel10",
                      QT_TRANSLATE_NOOP("invoice::ReportElements", R"("Unit Price" heading)"), 498,
                      258, 74, 17, QStringLiteral("Unit Price"), C::Big5));
    h.push_back(label("QRLabel11",
                      QT_TRANSLATE_NOOP("invoice::ReportElements", R"("Amount" heading)"), 602, 258,
                      47, 17, QStringLiteral("Amount"), C::Big5));
    h.push_back(label("QRLabel12",
                      QT_TRANSLATE_NOOP("invoice::ReportElements", R"("Remark" heading)"), 672, 258,
                      48, 17, QStringLiteral("Remark"), C::Big5));
    // Built directly because it is the only element in Arial with the system-default charset.
    h.push_back({.name = QStringLiteral("QRLabel13"),
                 .kind = ElementKind::Label,
                 .left = 184,
                 .top = 307,
                 .width = 113,
                 .height = 17,
                 .content = QStringLiteral("YOKE & PLATE"),
                 .font = {QStringLiteral("Arial"), 10, false, C::SystemDefault},
                 .title = QLatin1String(QT_TRANSLATE_NOOP("invoice::ReportElements", "goods"))});
    h.push_back(label(
        "QRLabel14", QT_TRANSLATE_NOOP("invoice::ReportElements", R"("P.O.No. P / N" heading)"),
        146, 330, 233, 17, QStringLiteral("P.O.No.               P / N"), C::Western));
    // Holds no content. layoutPage draws ReportContent::QRImage1 here at its natural size, clipped
    // to this 105 × 81 px box, and draws nothing when that picture is empty.
    h.push_back(
        {.name = QStringLiteral("QRImage1"),
         .kind = ElementKind::Image,
         .left = 16,
         .top = 283,
         .width = 105,
         .height = 81,
         .title = QLatin1String(QT_TRANSLATE_NOOP("invoice::ReportElements", "marks picture"))});
    h.push_back(label("QRLabel15", QT_TRANSLATE_NOOP("invoice::ReportElements", R"("PCS" heading)"),
                      422, 330, 43, 17, QStringLiteral("PCS"), C::Big5));
    // With a box 19 px high, the line falls at 340 + 9.5 = 349.5 px and runs from x 120 to 391.
    h.push_back(line("QRShape3", 120, 340, 271, 19));
    h.push_back(label("QRLabel6",
                      QT_TRANSLATE_NOOP("invoice::ReportElements", R"("Buyer" caption)"), 22, 104,
                      59, 17, QStringLiteral("Buyer\uFF1A"), C::Big5));
    h.push_back(field("QRDBText3",
                      QT_TRANSLATE_NOOP("invoice::ReportElements", "buyer address line 1"), 99, 103,
                      422, 14, "ADDRESS1"));
    h.push_back(field("QRDBText5",
                      QT_TRANSLATE_NOOP("invoice::ReportElements", "buyer address line 2"), 99, 117,
                      422, 14, "ADDRESS2"));
    h.push_back(field("QRDBText6",
                      QT_TRANSLATE_NOOP("invoice::ReportElements", "buyer address line 3"), 99, 130,
                      422, 14, "ADDRESS3"));
    h.push_back(field("QRDBText12",
                      QT_TRANSLATE_NOOP("invoice::ReportElements", "consignee address line 1"), 99,
                      152, 422, 14, "DADDRESS1"));
    h.push_back(field("QRDBText13",
                      QT_TRANSLATE_NOOP("invoice::ReportElements", "consignee address line 2"), 99,
                      166, 422, 14, "DADDRESS2"));
    h.push_back(field("QRDBText14",
                      QT_TRANSLATE_NOOP("invoice::ReportElements", "consignee address line 3"), 99,
                      180, 422, 14, "DADDRESS3"));

    // One detail band is placed per table row. Its 27 px are 7.14375 mm exactly, but each row
    // advances the page by only 7.1 mm.
    r.detail = {QStringLiteral("DetailBand1"), BandType::Detail, 27, 740, {}};
    auto& d = r.detail.elements;
    d.push_back(field("QRDBText4", QT_TRANSLATE_NOOP("invoice::ReportElements", "P.O. number"), 122,
                      6, 127, 17, "CS_REF"));
    d.push_back(field("QRDBText7", QT_TRANSLATE_NOOP("invoice::ReportElements", "part number"), 258,
                      6, 133, 17, "SP_STK_C"));
    // Right-aligned number texts: placeTextElement starts each line at the box's right edge minus
    // the line's measured width.
    d.push_back(
        numberText(field("QRDBText8", QT_TRANSLATE_NOOP("invoice::ReportElements", "quantity"), 408,
                         6, 65, 17, "UOM_QTY", Alignment::Right)));
    d.push_back(numberText(field("QRDBText9", QT_TRANSLATE_NOOP("invoice::ReportElements", "price"),
                                 507, 6, 65, 17, "SALES_PRICE", Alignment::Right)));
    d.push_back(
        numberText(field("QRDBText10", QT_TRANSLATE_NOOP("invoice::ReportElements", "amount"), 588,
                         6, 65, 17, "AMT", Alignment::Right)));

    // Placed once after the last row and bound to that row, so its data-bound REMARK text shows
    // the last line's value.
    r.summary = {QStringLiteral("QRBand1"), BandType::Summary, 269, 740, {}};
    auto& s = r.summary.elements;
    // The caption is the element's own name, and layoutPage prints it only when
    // ReportContent::captions has no entry for QRLabel16. The same holds for QRLabel17.
    s.push_back(numberText(
        label("QRLabel16", QT_TRANSLATE_NOOP("invoice::ReportElements", "total quantity"), 387, 7,
              113, 17, QStringLiteral("QRLabel16"), C::Western, Alignment::Right)));
    s.push_back(numberText(
        label("QRLabel17", QT_TRANSLATE_NOOP("invoice::ReportElements", "total amount"), 536, 7,
              117, 17, QStringLiteral("QRLabel17"), C::Western, Alignment::Right)));
    s.push_back(line("QRShape5", 8, 2, 721, 3));
    s.push_back(label("QRLabel18",
                      QT_TRANSLATE_NOOP("invoice::ReportElements", "signature company name"), 416,
                      111, 249, 17, QStringLiteral("ZE VIZIRADODI  VEZOROVEDED"), C::Western));
    s.push_back(line("QRShape6", 413, 181, 256, 9));
    s.push_back(
        label("QRLabel29",
              QT_TRANSLATE_NOOP("invoice::ReportElements", R"("SAY TOTAL USD DOLLARS" caption)"),
              14, 46, 155, 17, QStringLiteral("SAY TOTAL USD DOLLARS"), C::Western));
    // Built as a variable because its flags are set after label() returns, and its caption starts
    // empty.
    ElementDef words =
        label("QRLabel4", QT_TRANSLATE_NOOP("invoice::ReportElements", "amount in words"), 170, 46,
              561, 42, QString(), C::Western);
    words.required = true;
    words.amountInWords = true;
    s.push_back(words);
    // The box is 137 px, or 36.25 mm, high. A 10 pt line is 3.53 mm, so ten wrapped remark lines
    // fit within the 0.1 mm slack.
    s.push_back(field("QRDBText15", QT_TRANSLATE_NOOP("invoice::ReportElements", "remark"), 24, 112,
                      361, 137, "REMARK"));
    return r;
}

}  // namespace

// Built on the first call. The function-local static is initialized once even with concurrent
// callers, and the reference lives until exit, which the band pointers kept by pagination rely on.
const ReportDef& QuickRep1() {
    static const ReportDef definition = makeQuickRep1();
    return definition;
}

// The exact height: 27 px gives 27 × 25.4 / 96 = 7.14375 mm. The paginator compares this value
// with the space left on the page.
double bandHeightMm(const BandDef& band) {
    return band.height * kMmPerDesignPixel;
}

// Rounded to tenths: 27 px gives 27 × 254 / 96 = 71.4375, which rounds to 71, so 7.1 mm; 366 px
// gives 968.375, so 96.8 mm. Each band therefore advances up to 0.05 mm more or less than its
// exact height.
double bandAdvanceMm(const BandDef& band) {
    return std::round(band.height * 254.0 / 96.0) / 10.0;
}

}  // namespace invoice
