#include "pagesetup.h"

#include <QPagedPaintDevice>

namespace invoice {

QPageLayout reportPageLayout() {
    QPageLayout layout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
    layout.setMode(QPageLayout::FullPageMode);
    return layout;
}

bool setReportPage(QPagedPaintDevice& device) {
    const QPageLayout page = reportPageLayout();
    if (device.setPageLayout(page)) {
        return true;
    }
    // A printer refuses a whole layout whose margins lie inside its unprintable edges, even in
    // full-page mode; it takes the paper, the orientation and the margins one by one.
    return device.setPageSize(page.pageSize()) && device.setPageOrientation(page.orientation()) &&
           device.setPageMargins(page.margins(), page.units()) &&
           device.pageLayout().isEquivalentTo(page);
}

}  // namespace invoice
