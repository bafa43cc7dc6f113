#pragma once

#include <QRectF>
#include <vector>

#include "content.h"
#include "definition.h"
#include "layout.h"
#include "pagination.h"
#include "picture.h"

class QPainter;
class QPagedPaintDevice;

namespace invoice {

// Draws a page laid out before (layoutPage) with its painter calls.
void drawPage(QPainter& painter, const PageDrawing& drawing, const Picture& picture);
// The same after a white fill of firstFill (unless it is empty), leaving out the white fills
// of the operations marked in leftOut (one mark for each operation, or none).
void drawPage(QPainter& painter, const PageDrawing& drawing, const Picture& picture,
              const QRectF& firstFill, const std::vector<char>& leftOut);

// Draws one page on any device (printer, PDF, preview image). The painter's origin must be the
// sheet's top-left corner.
void paintPage(QPainter& painter, const ReportDef& report, const ReportContent& content,
               const PageLayout& page);

// Draws every page on a paged device (a PDF writer or a printer), starting a new page between
// them. The device must already be on the report's page (setReportPage).
void paintReport(QPagedPaintDevice& device, const ReportDef& report, const ReportContent& content);

}  // namespace invoice
