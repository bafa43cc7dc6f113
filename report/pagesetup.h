#pragma once

#include <QMarginsF>
#include <QPageLayout>
#include <QSizeF>
#include <QTransform>

class QPagedPaintDevice;

namespace invoice {

// The page every output of the report is drawn on, PDF, printer and preview alike: US Letter,
// portrait, no margins, the whole sheet to draw on (full-page mode), so that the painter's
// origin is the sheet's top-left corner. The report definition's paper is this sheet.
QPageLayout reportPageLayout();

// Puts a paged device (a PDF writer, a printer) on the report's page, whatever page it had.
// A printer takes margins inside its unprintable edges in full-page mode only: set it to full
// page first (QPrinter::setFullPage). Returns whether the device has the report's page now.
bool setReportPage(QPagedPaintDevice& device);

// Where the report's page goes on a sheet of paper other than Letter: the whole page, upright,
// scaled to fit inside the sheet's printable area (sheet minus the unprintable edges, all in
// points) and centred on it; never enlarged, never cut. On Letter with no edges it is the page
// itself, scale 1 at the sheet's corner.
struct SheetFit {
    double scale = 1;
    QPointF offsetPt;  // the page's top-left corner on the sheet
    // Maps the report's drawing at dpi (the origin the page's top-left corner) onto the sheet
    // drawn at the same dpi.
    QTransform transform(double dpi) const;
};
SheetFit fitReportPage(QSizeF sheetPt, QMarginsF unprintablePt);

}  // namespace invoice
