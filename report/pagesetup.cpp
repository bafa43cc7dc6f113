#include "pagesetup.h"

#include <QPagedPaintDevice>
#include <algorithm>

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

QTransform SheetFit::transform(double dpi) const {
    const double toDevice = dpi / 72.0;
    QTransform t;
    t.translate(offsetPt.x() * toDevice, offsetPt.y() * toDevice);
    t.scale(scale, scale);
    return t;
}

SheetFit fitReportPage(QSizeF sheetPt, QMarginsF unprintablePt) {
    const QSizeF page = reportPageLayout().fullRectPoints().size();
    const QRectF area = QRectF(QPointF(0, 0), sheetPt).marginsRemoved(unprintablePt);
    SheetFit fit;
    if (area.width() <= 0 || area.height() <= 0) {
        return fit;
    }
    fit.scale = std::min({1.0, area.width() / page.width(), area.height() / page.height()});
    // A page that fits whole on the sheet stays at the sheet's corner when the edges allow it,
    // as on Letter paper; otherwise it is centred on the printable area.
    const QSizeF scaled = page * fit.scale;
    if (fit.scale == 1.0 && area.contains(QRectF(QPointF(0, 0), scaled))) {
        fit.offsetPt = QPointF(0, 0);
    } else {
        fit.offsetPt = area.center() - QPointF(scaled.width() / 2, scaled.height() / 2);
    }
    return fit;
}

}  // namespace invoice
