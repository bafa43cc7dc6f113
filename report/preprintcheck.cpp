/*
 * Lays out the report's pages on the layout device without drawing them, returning only the
 * findings.
 */
#include "preprintcheck.h"

#include "layout.h"

namespace invoice {

std::vector<Finding> checkReport(const ReportDef& report, const ReportContent& content) {
    return layOutPages(report, content, &layoutDevice(), nullptr);
}

}  // namespace invoice
