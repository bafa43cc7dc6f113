#pragma once

#include <vector>

#include "content.h"
#include "definition.h"
#include "findings.h"

namespace invoice {

// The pre-print check: lays out every page and returns what they lose (texts cut by their
// boxes, numbers drawn smaller than their font, characters without a glyph, a clipped picture,
// empty amount in words) and an amount in words that reads another amount than the total or
// cannot be read, in page order. The same as the pages of the preview, the PDF and the
// printer find.
std::vector<Finding> checkReport(const ReportDef& report, const ReportContent& content);

}  // namespace invoice
