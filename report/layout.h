#pragma once

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <vector>

#include "content.h"
#include "definition.h"
#include "findings.h"
#include "pagination.h"

class QPaintDevice;

namespace invoice {

// One page as drawing operations on a device: every text already broken into lines and placed,
// in device coordinates. Laying out and drawing are apart so that the drawing itself is a plain
// loop of painter calls.
struct DrawOp {
    enum class Kind { FillWhite, Text, Line, Picture };
    Kind kind = Kind::FillWhite;
    QRectF rect{};  // FillWhite: the area; Text: its element's box; Picture: its clip box
    QPointF p1{};   // Text: the baseline's start; Line: one end; Picture: its top-left corner
    QPointF p2{};   // Line: the other end; Picture: its bottom-right corner
    int font = -1;  // Text: index into PageDrawing::fonts
    QString text{};
    const ElementDef* element = nullptr;  // Text, Picture: the element drawn
    int row = -1;                         // Text, Picture: the row its band shows
};
struct PageDrawing {
    std::vector<QFont> fonts;
    std::vector<DrawOp> ops;
    std::vector<Finding> findings;  // what the page loses; their page numbers are not set
};
// Lines are broken and numbers sized alike on every device (with the fonts as drawn on the PDF
// and on printers); the device gives the positions.
PageDrawing layoutPage(const ReportDef& report, const ReportContent& content,
                       const PageLayout& page, const QPaintDevice* device);

// Lines are measured with the fonts as drawn at 1200 dpi, the resolution of the PDF files and
// of the printers (high resolution): a font is drawn at its size in whole device pixels (10 pt
// is 167 pixels, 13.36 design pixels, not the 13.33 of its size nor the 13 of a screen), and
// with these widths no line passes its box there. Every device lays out the same lines with
// them, so that the preview shows the printed lines and the check finds the same on each; on a
// coarser device a line may come out a little narrower or wider, its alignment is kept.
constexpr int kLayoutDpi = 1200;

// A device of the layout's resolution that is never drawn on.
const QPaintDevice& layoutDevice();

// Lays every page out on the device and gathers what the pages lose, with their page numbers;
// the pages' drawings go into kept when it is given.
std::vector<Finding> layOutPages(const ReportDef& report, const ReportContent& content,
                                 const QPaintDevice* device, std::vector<PageDrawing>* kept);

}  // namespace invoice
