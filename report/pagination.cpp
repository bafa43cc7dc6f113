/*
 * Decides which bands go on which page and where: a Placer fills pages from the top margin down
 * and starts a page, with its header, whenever a band would not fit. paginate feeds it one detail
 * band per row, then the summary.
 */
#include "pagination.h"

namespace invoice {
namespace {

struct Placer {
    const ReportDef& report;
    std::vector<PageLayout> pages;
    double y = 0;

    double pageBottom() const { return report.page.paperLengthMm - report.page.bottomMarginMm; }
    double printableHeight() const { return pageBottom() - report.page.topMarginMm; }

    void newPage(int row) {
        pages.emplace_back();
        y = report.page.topMarginMm;
        place(report.pageHeader, row);
    }

    void place(const BandDef& band, int row) {
        pages.back().push_back({&band, y, row});
        // y moves down by the band's advance (bandAdvanceMm), while print tests fit against
        // bandHeightMm.
        y += bandAdvanceMm(band);
    }

    void print(const BandDef& band, int row) {
        const double height = bandHeightMm(band);
        // A small tolerance keeps the comparison free of binary rounding of the tenths.
        const double spaceLeft = pageBottom() - y + 1e-9;
        // A page starts when none exists yet, or when the band overflows the space left but fits
        // an empty page. A band taller than the printable height stays put. Example: with bottom
        // 269.4 and y 265, a band 5 high starts a page.
        if (pages.empty() || (height > spaceLeft && height <= printableHeight())) {
            newPage(row);
        }
        place(band, row);
    }
};

}  // namespace

std::vector<PageLayout> paginate(const ReportDef& report, int rowCount) {
    Placer placer{report, {}, 0};
    if (rowCount <= 0) {
        placer.print(report.detail, -1);
        placer.print(report.summary, -1);
        return std::move(placer.pages);
    }
    for (int row = 0; row < rowCount; ++row) {
        placer.print(report.detail, row);
    }
    // The summary carries the last row's index.
    placer.print(report.summary, rowCount - 1);
    return std::move(placer.pages);
}

}  // namespace invoice
