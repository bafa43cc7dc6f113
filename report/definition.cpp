#include "definition.h"

#include <cmath>

namespace invoice {
namespace {

const QString kMing = QStringLiteral("細明體");
const QString kKai = QStringLiteral("標楷體");

ElementDef label(const char* name, int l, int t, int w, int h, const QString& caption,
                 Charset charset, Alignment alignment = Alignment::Left) {
    return {QLatin1String(name), ElementKind::Label,         l, t, w, h, caption,
            alignment,           {kMing, 10, false, charset}};
}

ElementDef field(const char* name, int l, int t, int w, int h, const char* fieldName,
                 Alignment alignment = Alignment::Left) {
    return {QLatin1String(name),
            ElementKind::DBText,
            l,
            t,
            w,
            h,
            QLatin1String(fieldName),
            alignment,
            {kMing, 10, false, Charset::Western}};
}

ElementDef line(const char* name, int l, int t, int w, int h) {
    return {QLatin1String(name), ElementKind::Line, l, t, w, h, QString(), Alignment::Left, {}};
}

ReportDef makeQuickRep1() {
    using C = Charset;
    ReportDef r;
    r.name = QStringLiteral("QuickRep1");

    r.pageHeader = {QStringLiteral("PageHeaderBand1"), BandType::PageHeader, 366, 740, {}};
    auto& h = r.pageHeader.elements;
    h.push_back({QStringLiteral("QRLabel1"),
                 ElementKind::Label,
                 224,
                 4,
                 305,
                 22,
                 QStringLiteral("ZE VIZIRADODI  VEZOROVEDED"),
                 Alignment::Left,
                 {kMing, 16, false, C::Western}});
    h.push_back(label("QRLabel2", 184, 29, 433, 17,
                      QStringLiteral("12, Lane 345, Harbour Rd., Sec.6, Eastvale 999"), C::Big5));
    h.push_back(line("QRShape4", 9, 276, 715, 4));
    h.push_back(label("QRLabel3", 14, 152, 82, 17, QStringLiteral("Consignee\uFF1A"), C::Big5));
    h.push_back(line("QRShape1", 13, 250, 715, 1));
    h.push_back(label("QRLabel19", 14, 202, 82, 17, QStringLiteral("Shipped by:"), C::Big5));
    h.push_back(label("QRLabel20", 106, 202, 261, 17,
                      QStringLiteral("ZE DEVADIZODU(ZA) VUVUDIVODAD"), C::Big5));
    h.push_back(label("QRLabel21", 13, 217, 99, 17, QStringLiteral("Shipped from:"), C::Big5));
    h.push_back(
        label("QRLabel22", 15, 233, 130, 17, QStringLiteral("Final Destination:"), C::Big5));
    h.push_back(label("QRLabel23", 19, 258, 86, 17, QStringLiteral("Mark & Nos"), C::Big5));
    h.push_back(
        label("QRLabel24", 158, 258, 163, 17, QStringLiteral("Description of goods"), C::Big5));
    h.push_back(label("QRLabel25", 406, 258, 63, 17, QStringLiteral("Quantity"), C::Big5));
    h.push_back({QStringLiteral("QRLabel26"),
                 ElementKind::Label,
                 333,
                 75,
                 92,
                 25,
                 QStringLiteral(" INVOICE"),
                 Alignment::Left,
                 {kKai, 12, true, C::Big5}});
    h.push_back(field("QRDBText11", 627, 111, 102, 14, "CINV"));
    h.push_back(label("QRLabel5", 106, 217, 246, 17, QStringLiteral("HO CHI MINH CITY      TO: "),
                      C::Big5));
    h.push_back(label("QRLabel7", 538, 111, 86, 17, QStringLiteral("Invoice No: "), C::Big5));
    h.push_back(label("QRLabel8", 580, 135, 39, 17, QStringLiteral("Date:"), C::Big5));
    h.push_back(field("QRDBText2", 626, 134, 103, 14, "DATES"));
    h.push_back(line("QRShape2", 9, 252, 715, 1));
    h.push_back(label("QRLabel10", 498, 258, 74, 17, QStringLiteral("Unit Price"), C::Big5));
    h.push_back(label("QRLabel11", 602, 258, 47, 17, QStringLiteral("Amount"), C::Big5));
    h.push_back(label("QRLabel12", 672, 258, 48, 17, QStringLiteral("Remark"), C::Big5));
    h.push_back({QStringLiteral("QRLabel13"),
                 ElementKind::Label,
                 184,
                 307,
                 113,
                 17,
                 QStringLiteral("YOKE & PLATE"),
                 Alignment::Left,
                 {QStringLiteral("Arial"), 10, false, C::SystemDefault}});
    h.push_back(label("QRLabel14", 146, 330, 233, 17, QStringLiteral("P.O.No.               P / N"),
                      C::Western));
    h.push_back({QStringLiteral("QRImage1"),
                 ElementKind::Image,
                 16,
                 283,
                 105,
                 81,
                 QString(),
                 Alignment::Left,
                 {}});
    h.push_back(label("QRLabel15", 422, 330, 43, 17, QStringLiteral("PCS"), C::Big5));
    h.push_back(line("QRShape3", 120, 340, 271, 19));
    h.push_back(label("QRLabel6", 22, 104, 59, 17, QStringLiteral("Buyer\uFF1A"), C::Big5));
    h.push_back(field("QRDBText3", 99, 103, 422, 14, "ADDRESS1"));
    h.push_back(field("QRDBText5", 99, 117, 422, 14, "ADDRESS2"));
    h.push_back(field("QRDBText6", 99, 130, 422, 14, "ADDRESS3"));
    h.push_back(field("QRDBText12", 99, 152, 422, 14, "DADDRESS1"));
    h.push_back(field("QRDBText13", 99, 166, 422, 14, "DADDRESS2"));
    h.push_back(field("QRDBText14", 99, 180, 422, 14, "DADDRESS3"));

    r.detail = {QStringLiteral("DetailBand1"), BandType::Detail, 27, 740, {}};
    auto& d = r.detail.elements;
    d.push_back(field("QRDBText4", 122, 6, 127, 17, "CS_REF"));
    d.push_back(field("QRDBText7", 258, 6, 133, 17, "SP_STK_C"));
    d.push_back(field("QRDBText8", 408, 6, 65, 17, "UOM_QTY", Alignment::Right));
    d.push_back(field("QRDBText9", 507, 6, 65, 17, "SALES_PRICE", Alignment::Right));
    d.push_back(field("QRDBText10", 588, 6, 65, 17, "AMT", Alignment::Right));

    r.summary = {QStringLiteral("QRBand1"), BandType::Summary, 269, 740, {}};
    auto& s = r.summary.elements;
    s.push_back(label("QRLabel16", 387, 7, 113, 17, QStringLiteral("QRLabel16"), C::Western,
                      Alignment::Right));
    s.push_back(label("QRLabel17", 536, 7, 117, 17, QStringLiteral("QRLabel17"), C::Western,
                      Alignment::Right));
    s.push_back(line("QRShape5", 8, 2, 721, 3));
    s.push_back(label("QRLabel18", 416, 111, 249, 17, QStringLiteral("ZE VIZIRADODI  VEZOROVEDED"),
                      C::Western));
    s.push_back(line("QRShape6", 413, 181, 256, 9));
    s.push_back(
        label("QRLabel29", 14, 46, 155, 17, QStringLiteral("SAY TOTAL USD DOLLARS"), C::Western));
    s.push_back(label("QRLabel4", 170, 46, 561, 42, QString(), C::Western));
    s.push_back(field("QRDBText15", 24, 112, 361, 137, "REMARK"));
    return r;
}

}  // namespace

const ReportDef& QuickRep1() {
    static const ReportDef definition = makeQuickRep1();
    return definition;
}

double bandHeightMm(const BandDef& band) {
    return band.height * kMmPerDesignPixel;
}

double bandAdvanceMm(const BandDef& band) {
    return std::round(band.height * 254.0 / 96.0) / 10.0;
}

}  // namespace invoice
