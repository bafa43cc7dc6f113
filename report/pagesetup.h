#pragma once

#include <QPageLayout>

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

}  // namespace invoice
